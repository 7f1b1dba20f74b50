// Convert and crop: streams a rectangle of the probed input into a new output file.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ombrix {

namespace {

void Fail(TOmbrix& om, const char* text)
{
    om.DoShowError(text);
    om.Aborted = true;
}

// KRO and RAW are read strictly in sequence: the lines above the rectangle are skipped by
// reading them. A TIFF is read by line number and skips nothing.
void SkipLines(TOmbrix& om, int32_t top)
{
    if (top <= 0 || om.InInfo.ImageType == TIF)
        return;
    for (int32_t i = 0; i < top && !om.Aborted; ++i) {
        const int32_t n = om.ReadInLine(i);
        if (i % 50 == 0)
            om.DoUpdateProgress(i);
        om.DoShowStatus(msg::SkippingLines + std::to_string(top - i) + ")");
        if (om.InError() || n == 0)
            Fail(om, msg::ReadError);
    }
}

void CopyLines(TOmbrix& om, int32_t left, int32_t top, int32_t width, int32_t height)
{
    for (int32_t j = 0; j < height && !om.Aborted; ++j) {
        const int32_t r = top + j;
        const int32_t n = om.ReadInLine(r);
        // A line that is not whole (the end of a short KRO or RAW file) is not an image line.
        if (om.InError() || n == 0 || static_cast<uint32_t>(n) != om.InInfo.ScanLineSize) {
            Fail(om, msg::ReadError);
            return;
        }
        TOmbrix::ConvertLine(om.InInfo, left, om.OutInfo, 0, static_cast<uint32_t>(width));
        const int32_t w = om.WriteOutLine(j);
        if (om.OutError() || static_cast<uint32_t>(w) != om.OutInfo.ScanLineSize) {
            Fail(om, msg::WriteError);
            return;
        }
        if (r % 7 == 0)
            om.DoUpdateProgress(r);
        om.DoShowStatus(msg::SavingLines + std::to_string(height - j) + ")");
    }
}

}  // namespace

void TOmbrix::ConvertAndCrop(int32_t left, int32_t top, int32_t width, int32_t height, const std::string& outPrefix,
                             const std::string& caption)
{
    DoShowStatus("");
    // An input replaced by a folder or a pipe since it was chosen says what it now is.
    const std::string notAFile = NotARegularFileText(InInfo.FileName);
    if (!notAFile.empty()) {
        Fail(*this, notAFile.c_str());
        return;
    }
    const bool found = ::access(InInfo.FileName.c_str(), F_OK) == 0;
    if (!found || !InInfo.ImageIsOk) {
        if (!found && !InInfo.FileName.empty())
            Reason = InInfo.FileName + ": " + std::strerror(errno);
        Fail(*this, msg::FileNotFound);
        return;
    }
    if (!OpenInFile(InInfo.FileName)) {
        Fail(*this, msg::ErrorOpeningInput);
        return;
    }
    OutInfo.Width = static_cast<uint32_t>(width);
    OutInfo.Height = static_cast<uint32_t>(height);
    std::string name = outPrefix + BaseNameOf(InInfo.FileName);
    if (OutInfo.ImageType == RAW)
        name = SizedName(name, uint64_t(width), uint64_t(height));
    OverwriteAll = false;

    if (CreateOutFile(name)) {
        DoShowProgress(top + height, caption);
        SkipLines(*this, top);
        CopyLines(*this, left, top, width, height);
        DoHideProgress();
        // A stopped or failed output is removed; a complete one takes its final name.
        if (Aborted)
            CloseOutFile();
        else if (!FinishOutFile())
            Fail(*this, msg::WriteError);
    } else if (!OutDeclined) {
        // The output could not be made (it would be the input, no space, no memory, a creation
        // error) and the user was told why: the job failed and must not end as a success. A
        // declined overwrite is the user's own choice and leaves Aborted as it was.
        Aborted = true;
    }
    CloseInFile();
}

}  // namespace ombrix

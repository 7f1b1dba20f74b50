// Convert and crop: streams a rectangle of the probed input into a new output file.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "engine/TileNames.h"

#include <unistd.h>

namespace ombrix {

void TOmbrix::ConvertAndCrop(int32_t left, int32_t top, int32_t width, int32_t height, const std::string& outPrefix,
                             const std::string& caption)
{
    DoShowStatus("");
    if (::access(InInfo.FileName.c_str(), F_OK) != 0 || !InInfo.ImageIsOk) {
        DoShowError(msg::FileNotFound);
        Aborted = true;
        return;
    }
    if (!OpenInFile(InInfo.FileName)) {
        DoShowError(msg::ErrorOpeningInput);
        Aborted = true;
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
        // KRO and RAW are read strictly in sequence: the lines above the rectangle are skipped by
        // reading them. A TIFF is read by line number.
        if (top > 0 && InInfo.ImageType != TIF) {
            for (int32_t i = 0; i < top && !Aborted; ++i) {
                const int32_t n = ReadInLine(i);
                if (i % 50 == 0)
                    DoUpdateProgress(i);
                DoShowStatus(msg::SkippingLines + std::to_string(top - i) + ")");
                if (InError() || n == 0) {
                    DoShowError(msg::ReadError);
                    Aborted = true;
                }
            }
        }
        for (int32_t j = 0; j < height && !Aborted; ++j) {
            const int32_t r = top + j;
            const int32_t n = ReadInLine(r);
            // A line that is not whole (the end of a short KRO or RAW file) is not an image line.
            if (InError() || n == 0 || static_cast<uint32_t>(n) != InInfo.ScanLineSize) {
                DoShowError(msg::ReadError);
                Aborted = true;
                break;
            }
            ConvertLine(InInfo, left, OutInfo, 0, static_cast<uint32_t>(width));
            const int32_t w = WriteOutLine(j);
            if (OutError() || static_cast<uint32_t>(w) != OutInfo.ScanLineSize) {
                DoShowError(msg::WriteError);
                Aborted = true;
                break;
            }
            if (r % 7 == 0)
                DoUpdateProgress(r);
            DoShowStatus(msg::SavingLines + std::to_string(height - j) + ")");
        }
        DoHideProgress();
        if (!CloseOutFile() && !Aborted) {
            DoShowError(msg::WriteError);
            Aborted = true;
        }
        if (Aborted)
            ::unlink(OutInfo.FileName.c_str());
    } else if (!OutDeclined) {
        // The output could not be made (it would be the input, no space, no memory, a creation
        // error) and the user was told why: the job failed and must not end as a success. A
        // declined overwrite is the user's own choice and leaves Aborted as it was.
        Aborted = true;
    }
    CloseInFile();
}

}  // namespace ombrix

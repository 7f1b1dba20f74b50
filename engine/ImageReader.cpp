// What the readers share: the choice of a reader for a probed file, the texts of their
// messages, and whether the JPEG codecs use a second thread.
#include "engine/ImageReader.h"

#include "engine/BandPipe.h"
#include "engine/OmbrixUtils.h"

#include <atomic>
#include <thread>

namespace ombrix {

namespace {

std::atomic<TCodecThread> codecThread{TCodecThread::ByCores};

}  // namespace

void SetCodecThread(TCodecThread use) { codecThread = use; }

bool CodecThread()
{
    const TCodecThread wanted = codecThread.load();
    return wanted == TCodecThread::ByCores ? std::thread::hardware_concurrency() > 1 : wanted == TCodecThread::Always;
}

std::unique_ptr<TLineReader> OpenLineReader(const TFileInfo& info, const std::string& fileName)
{
    TFileInfo file = info;
    file.FileName = fileName;
    switch (info.ImageType) {
    case JPG: return OpenJpegReader(file);
    case PNG: return OpenPngReader(file);
    case TIF: return OpenTiffReader(file);
    default: return nullptr;
    }
}

const char* OrientationName(uint16_t o)
{
    static const char* const names[] = {"top-left",    "top-right",    "bottom-right", "bottom-left",
                                        "left-top",    "right-top",    "right-bottom", "left-bottom"};
    return o >= 1 && o <= 8 ? names[o - 1] : "unknown";
}

std::string MegabytesText(uint64_t bytes)
{
    constexpr uint64_t mb = 1024 * 1024;
    return FormatThousands(int64_t((bytes + mb - 1) / mb));
}

}  // namespace ombrix

// What the readers share: the choice of a reader for a probed file, the texts of their
// messages, and whether the JPEG codecs use a second thread.
#include "engine/ImageReader.h"

#include "engine/BandPipe.h"
#include "engine/OmbrixUtils.h"

#include <atomic>
#include <climits>
#include <thread>

namespace ombrix {

namespace {

// The mode every later ClaimCodecThread reads; until SetCodecThread changes it, a second thread is
// allowed only on machines with at least two cores.
std::atomic<TCodecThread> codecThread{TCodecThread::ByCores};
// Threads claimed and not yet given back; each successful ClaimCodecThread must be matched by one
// ReturnCodecThread, or the count only grows.
std::atomic<unsigned> codecThreadsTaken{0};

}  // namespace

void SetCodecThread(TCodecThread use) { codecThread = use; }

bool ClaimCodecThread()
{
    const TCodecThread wanted = codecThread.load();
    if (wanted == TCodecThread::Never)
        return false;
    const unsigned cores = std::thread::hardware_concurrency();
    if (wanted == TCodecThread::ByCores && cores < 2)
        return false;
    // With ByCores on 4 cores, at most 4 claims can be held at once; Always puts no practical
    // limit.
    const unsigned most = wanted == TCodecThread::Always ? UINT_MAX : cores;
    unsigned taken = codecThreadsTaken.load();
    // On failure compare_exchange_weak reloads `taken`, so the limit is checked again against the
    // current count and two threads cannot both take the last place.
    do {
        if (taken >= most)
            return false;
    } while (!codecThreadsTaken.compare_exchange_weak(taken, taken + 1));
    return true;
}

void ReturnCodecThread() { --codecThreadsTaken; }

std::unique_ptr<TLineReader> OpenLineReader(const TFileInfo& info, const std::string& fileName)
{
    // A copy, so the reader opens `fileName` while the caller's description keeps its own name.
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
    // 0 and anything above 8 give "unknown" instead of reading outside the table.
    return o >= 1 && o <= 8 ? names[o - 1] : "unknown";
}

std::string MegabytesText(uint64_t bytes)
{
    constexpr uint64_t mb = 1024 * 1024;
    // Rounds up: 1 byte gives "1", 1,048,577 bytes give "2".
    return FormatThousands(int64_t((bytes + mb - 1) / mb));
}

}  // namespace ombrix

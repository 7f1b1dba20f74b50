// The tile resize worker. Its thread touches only the worker's fields, its image and its two
// files; the creator reads the results after the finished flag (release/acquire) or a join.
#include "resize/RawResizeTh.h"

#include "engine/OmbrixUtils.h"
#include "resize/ImageData.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace ombrix {

namespace {

// Frees the image on every way out of the resize.
struct TImageOwner {
    TImageData Image;
    TImageOwner() { ClearImageData(Image); }
    ~TImageOwner() { ReleaseImageData(Image); }
    TImageOwner(const TImageOwner&) = delete;
    TImageOwner& operator=(const TImageOwner&) = delete;
};

// Writes the image under a temporary name and renames it into place, so that a failed write
// leaves nothing behind, and a tile rewritten under its own name (divider 1) is never lost.
void WriteRawReplacing(const std::string& fileName, const TImageData& image)
{
    const std::string part = fileName + ".part";
    try {
        WriteRawPixels(part, image);
        std::filesystem::rename(part, fileName);
    } catch (...) {
        std::remove(part.c_str());
        throw;
    }
}

}  // namespace

int64_t DividedSide(uint32_t side, long double divider)
{
    const long double q = std::nearbyint(static_cast<long double>(side) / divider);  // halves to even
    if (!std::isfinite(q) || q < 0 || q > static_cast<long double>(std::numeric_limits<int32_t>::max()))
        return -1;
    return static_cast<int64_t>(q);
}

TRawResize::~TRawResize()
{
    if (thread_.joinable())
        thread_.join();
}

void TRawResize::Init(const std::string& InFile, long double aDivider, bool Fast, uint8_t nBits)
{
    SrcFileName = InFile;
    Bits = nBits;
    OutFileName.clear();
    Divider = aDivider;
    FastMethod = Fast;
    Error = false;
}

void TRawResize::Start()
{
    if (thread_.joinable())
        throw std::logic_error("TRawResize started twice");
    finished_.store(false, std::memory_order_relaxed);
    thread_ = std::thread([this] { Execute(); });
}

void TRawResize::WaitFor()
{
    if (thread_.joinable())
        thread_.join();
}

void TRawResize::Execute() noexcept
{
    pthread_setname_np(pthread_self(), "TRawResizeTh");  // for debuggers
    try {
        ResizeTile();
    } catch (...) {
        OutFileName.clear();
        Error = true;  // the creator reports it; nothing leaves the thread
    }
    finished_.store(true, std::memory_order_release);  // publishes OutFileName and Error
}

void TRawResize::ResizeTile()
{
    uint32_t width = 0, height = 0;
    SizeFromName(SrcFileName, width, height);
    if (width == 0 || height == 0) {
        OutFileName.clear();  // no size in the name: nothing to read
        return;
    }
    const int64_t newWidth = DividedSide(width, Divider);
    const int64_t newHeight = DividedSide(height, Divider);
    // A side that would vanish (or a divider of 0 or less) cannot be resized into a file.
    if (newWidth < 1 || newHeight < 1 || width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        height > uint32_t(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument("TRawResize: no size to resize to");

    const TTileNameParts parts = SplitTileName(SrcFileName);
    int32_t col = 0, row = 0;
    TileCoordsFromName(SrcFileName, col, row);
    const std::string base = DirectoryOf(SrcFileName) + parts.BaseName;

    TImageOwner owner;
    TImageData& image = owner.Image;
    ReadRawPixels(SrcFileName, int32_t(width), int32_t(height), Bits == 8 ? ifR8G8B8 : ifR16G16B16, image);
    ResampleImage(image, int32_t(newWidth), int32_t(newHeight), FastMethod ? rfNearest : rfLanczos);

    std::string out = base + "_" + std::to_string(image.Width) + "X" + std::to_string(image.Height);
    if (col != 0)
        out += "_x" + std::to_string(col) + "y" + std::to_string(row);
    out += "." + parts.Ext;
    WriteRawReplacing(out, image);
    OutFileName = out;
}

}  // namespace ombrix

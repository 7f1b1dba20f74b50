// The tile resize worker. Its thread touches only the worker's fields, its image and its two
// files; the creator reads the results after the finished flag (release/acquire) or a join.
#include "resize/RawResizeTh.h"

#include "engine/OmbrixUtils.h"
#include "engine/PartFile.h"
#include "engine/TileNames.h"
#include "image/ImageData.h"
#include "image/ImageResample.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace ombrix {

namespace {

// The first `bytes` bytes of a file, mapped read-only and faulted in at once; empty when the
// file is shorter or cannot be mapped. Resampling straight from the page cache spares a tile
// the copy into a fresh buffer (and the zeroing of that buffer), which cost the tiled passes
// more than the resampling itself. Tiles are the job's own files in its temporary folder:
// nothing else shortens them while a worker runs.
class TMappedFile {
public:
    TMappedFile(const std::string& fileName, uint64_t bytes)
    {
        const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        if (bytes > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= bytes) {
            void* p = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                base_ = p;
                size_ = size_t(bytes);
            }
        }
        ::close(fd);
    }
    ~TMappedFile()
    {
        if (base_)
            ::munmap(base_, size_);
    }
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;

    const uint8_t* Data() const noexcept { return static_cast<const uint8_t*>(base_); }

private:
    void* base_ = nullptr;
    size_t size_ = 0;
};

// Writes the image under a temporary name and renames it into place, so that a failed write
// leaves nothing behind, and a tile rewritten under its own name (divider 1) is never lost.
void WriteRawReplacing(const std::string& fileName, const TImageData& image)
{
    TPartFile part(fileName);  // removed on every way out but a successful rename
    WriteRawPixels(part.TempPath(), image);
    std::string reason;
    if (!part.Commit(&reason))
        throw std::runtime_error("Cannot rename to " + fileName + ": " + reason);
}

// The worker's output name: the source's base name, the new size, the source's tile position.
std::string OutName(const std::string& base, int32_t width, int32_t height, int32_t col, int32_t row,
                    const std::string& ext)
{
    return (col != 0 ? TileName(base, uint32_t(width), uint32_t(height), col, row)
                     : SizedName(base, uint32_t(width), uint32_t(height))) + "." + ext;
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
    TargetWidth = 0;
    TargetHeight = 0;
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
    if (OnFinished)
        OnFinished();
}

void TRawResize::ResizeTile()
{
    uint32_t width = 0, height = 0;
    SizeFromName(SrcFileName, width, height);
    if (width == 0 || height == 0) {
        OutFileName.clear();  // no size in the name: nothing to read
        return;
    }
    const int64_t newWidth = TargetWidth > 0 ? TargetWidth : DividedSide(width, Divider);
    const int64_t newHeight = TargetHeight > 0 ? TargetHeight : DividedSide(height, Divider);
    // A side that would vanish (or a divider of 0 or less) cannot be resized into a file.
    if (newWidth < 1 || newHeight < 1 || newWidth > std::numeric_limits<int32_t>::max() ||
        newHeight > std::numeric_limits<int32_t>::max() || width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        height > uint32_t(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument("TRawResize: no size to resize to");

    const TTileNameParts parts = SplitTileName(SrcFileName);
    int32_t col = 0, row = 0;
    TileCoordsFromName(SrcFileName, col, row);
    const std::string base = DirectoryOf(SrcFileName) + parts.BaseName;

    const TImageFormat format = Bits == 8 ? ifR8G8B8 : ifR16G16B16;
    const TResizeFilter filter = FastMethod ? rfNearest : rfLanczos;
    const uint64_t srcBytes = uint64_t(width) * height * uint64_t(FormatBytes(format));
    // Divider 1 on a whole tile that already carries its size: the tile is its own result.
    if (newWidth == int64_t(width) && newHeight == int64_t(height) &&
        OutName(base, int32_t(width), int32_t(height), col, row, parts.Ext) == SrcFileName) {
        struct stat st {};
        if (::stat(SrcFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= srcBytes) {
            OutFileName = SrcFileName;
            return;
        }
    }
    TImageOwner owner;
    TImageData& image = *owner;
    const TMappedFile mapped(SrcFileName, srcBytes <= uint64_t(std::numeric_limits<int32_t>::max()) ? srcBytes : 0);
    if (mapped.Data()) {
        // The map is a view: the image built on it is never released, only the target is.
        TImageData view;
        view.Width = int32_t(width);
        view.Height = int32_t(height);
        view.Format = format;
        view.Size = int32_t(srcBytes);
        view.Bits = const_cast<uint8_t*>(mapped.Data());  // read only: StretchImage takes it as const
        if (newWidth == view.Width && newHeight == view.Height) {
            const std::string out = OutName(base, view.Width, view.Height, col, row, parts.Ext);
            WriteRawReplacing(out, view);  // divider 1: the tile as it is
            OutFileName = out;
            return;
        }
        if (!AllocImageData(int32_t(newWidth), int32_t(newHeight), format, image))
            throw std::runtime_error("TRawResize: the target does not fit one buffer");
        StretchImage(view, image, filter);
    } else {
        // A short file (its missing rows stay black) or one that cannot be mapped.
        ReadRawPixels(SrcFileName, int32_t(width), int32_t(height), format, image);
        ResampleImage(image, int32_t(newWidth), int32_t(newHeight), filter);
    }

    const std::string out = OutName(base, image.Width, image.Height, col, row, parts.Ext);
    WriteRawReplacing(out, image);
    OutFileName = out;
}

}  // namespace ombrix

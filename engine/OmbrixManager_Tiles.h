// What split and merge share: the engines they keep, one per tile column.
#pragma once

#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ombrix {

// Column engines are made when a column is first reached, so a grid that is refused early (a
// missing tile, too many files open) costs nothing for the columns it never reached.
class TTileEngines {
public:
    explicit TTileEngines(uint32_t cols) : bufferBytes_(BufferFor(cols)) {}
    TTileEngines(const TTileEngines&) = delete;
    TTileEngines& operator=(const TTileEngines&) = delete;

    // Engine of column k, counted from 1; a fresh, closed engine the first time.
    TOmbrix& operator[](uint32_t k)
    {
        if (engines_.size() < k)
            engines_.resize(k);
        auto& e = engines_[k - 1];
        if (!e) {
            e = std::make_unique<TOmbrix>();
            e->StreamBufferBytes = bufferBytes_;
        }
        return *e;
    }
    // The engines made so far, in column order (a slot may be empty).
    std::vector<std::unique_ptr<TOmbrix>>& All() { return engines_; }

private:
    // All columns together buffer at most about 16 MiB, each between 4 KiB and the buffer of a
    // single file.
    static size_t BufferFor(uint32_t cols)
    {
        const size_t share = (size_t(16) << 20) / std::max<uint32_t>(cols, 1);
        return std::clamp<size_t>(share, size_t(4) << 10, kDefaultStreamBufferBytes);
    }
    size_t bufferBytes_;
    std::vector<std::unique_ptr<TOmbrix>> engines_;
};

// Closing a band of tiles. Finishing a tile writes its last bytes (and a TIFF's directory): a
// failure there is a failed write like any other. The tiles of a band take their final names only
// when the whole band was written; a failed or stopped band leaves none of its tiles.
// EndBandGroup ends the pending outputs of the tile engines and keeps them, still under their
// temporary names, in `pending`, so that the engines can take the band's next group of columns;
// a failure drops them all and reports the write error with its reason (unless the job was
// stopped). CommitBand renames the pending tiles; when any of them fails, or the job failed or
// was stopped, the ones renamed are taken back, the rest removed, grid.Names goes back to
// bandStart and a write error is reported unless the job was stopped already. CloseBand does both
// for a band written in one pass.
void EndBandGroup(TOmbrix& om, TTileEngines& tiles, std::vector<TPartFile>& pending);
void CommitBand(TOmbrix& om, TTileGrid& grid, size_t bandStart, std::vector<TPartFile>& pending);
void CloseBand(TOmbrix& om, TTileEngines& tiles, TTileGrid& grid, size_t bandStart);

// Files kept free of the open-file limit when a grid is worked on in groups of columns: the
// band file below, and what the libraries and the window open for a moment while a job runs.
inline constexpr uint64_t kSpareFilesForTiles = 8;

// How many tile columns may have a file open at once: the room the open-file limit leaves, less
// the spare files. 0 when not even one column fits.
inline uint32_t ColumnsAtOnce(uint32_t cols)
{
    const uint64_t room = OpenFileRoom();
    const uint64_t fit = room > kSpareFilesForTiles ? room - kSpareFilesForTiles : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(fit, cols));
}

// A file without a name in the output folder, gone when closed: a band's lines, written once and
// read back by every group of columns after the first. It takes one band at most: every band
// writes over the one before.
class TBandFile {
public:
    explicit TBandFile(const std::string& folder)
    {
        const std::string dir = folder.empty() ? std::string(".") : folder;
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            // A file system without unnamed files: a hidden name, removed at once.
            std::string path = dir + (dir.ends_with('/') ? "" : "/") + ".ombrix-band-XXXXXX";
            fd_ = ::mkostemp(path.data(), O_CLOEXEC);
            if (fd_ >= 0)
                ::unlink(path.c_str());
        }
        if (fd_ < 0)
            Reason = std::strerror(errno);
    }
    ~TBandFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TBandFile(const TBandFile&) = delete;
    TBandFile& operator=(const TBandFile&) = delete;

    bool IsOpen() const noexcept { return fd_ >= 0; }
    // Writes or reads `size` bytes at `offset`; false (Reason set) when not all of them went.
    bool Put(uint64_t offset, const uint8_t* data, size_t size) { return Move(offset, const_cast<uint8_t*>(data), size, true); }
    bool Get(uint64_t offset, uint8_t* data, size_t size) { return Move(offset, data, size, false); }

    std::string Reason;

private:
    bool Move(uint64_t offset, uint8_t* data, size_t size, bool write)
    {
        while (size > 0) {
            const ssize_t n = write ? ::pwrite(fd_, data, size, static_cast<off_t>(offset))
                                    : ::pread(fd_, data, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                Reason = n < 0 ? std::strerror(errno) : std::strerror(EIO);
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        return true;
    }
    int fd_ = -1;
};

}  // namespace ombrix

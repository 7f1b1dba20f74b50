// What split and merge share: the engines they keep, one per tile column.
#pragma once

#include "engine/OmbrixManager.h"

#include <algorithm>
#include <cstddef>
#include <memory>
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

}  // namespace ombrix

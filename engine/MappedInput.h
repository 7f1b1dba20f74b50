// A read-only memory map of an input file that another program may cut short while we read it.
// Touching a page of a shared file map past the file's current end raises SIGBUS, which would end
// the program with no message and a partial output. The handler installed here looks the faulting
// address up among the maps in use: inside one, it puts a page of zeros where the file's page was
// and marks that map damaged, so that the reader fails the line it was reading with the read error
// of its job; anywhere else, SIGBUS keeps its default action.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrix {

// What an input file was when it was opened: its size and the time it was last written. A file
// cut short, or written over in place, since then no longer matches.
struct TFileStamp {
    int64_t Size = -1;  // -1: nothing taken
    int64_t ModifiedNs = 0;

    static TFileStamp Of(int fd);
    bool Matches(int fd) const;
};

class TMappedInput {
public:
    TMappedInput() = default;
    ~TMappedInput() { Unmap(); }
    TMappedInput(const TMappedInput&) = delete;
    TMappedInput& operator=(const TMappedInput&) = delete;

    // Maps the first `bytes` bytes of the open file `fd`. False, with nothing mapped, when the
    // file cannot be mapped or every guarded place is taken: the caller then reads through the
    // descriptor instead.
    bool Map(int fd, uint64_t bytes);
    void Unmap();

    void* Base() const { return base_; }
    size_t Size() const { return size_; }

    // False once a page of the map was found missing, or when the file behind `fd` (the one that
    // was mapped) was cut or written to since: what the map gives is no longer that file.
    bool StillWhole(int fd) const;
    // Hands the pages read so far back to the system; they fault back in from the page cache.
    void DropPages();

private:
    int slot_ = -1;
    TFileStamp stamp_;
    void* base_ = nullptr;
    size_t size_ = 0;
};

// Installs the SIGBUS handler (once per process; TMappedInput::Map does it before it maps).
void GuardMappedInputs();

}  // namespace ombrix

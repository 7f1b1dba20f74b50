/*
 * Sends TIFF library warnings nowhere and keeps each error's text in a per-thread string, which
 * TakeTiffError hands out and clears. InstallTiffHandlers sets both handlers once per process,
 * whatever the number of calls or threads. ReadTiffFd and SeekTiffFd give descriptor reads and
 * seeks to the library's client I/O.
 */
#include "engine/LibTiff4.h"

#include <tiffio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <mutex>

namespace ombrix {

namespace {

// Per thread: the resize workers and the window's thread each see only their own failures.
thread_local std::string lastError;

void WarningHandler(const char*, const char*, va_list) {}

void ErrorHandler(const char* module, const char* fmt, va_list ap)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // vsnprintf cuts the text at 1,023 characters; each error replaces the one before.
    lastError = module && *module ? std::string(module) + ": " + text : std::string(text);
}

}  // namespace

void InstallTiffHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(WarningHandler);
        TIFFSetErrorHandler(ErrorHandler);
    });
}

std::string TakeTiffError()
{
    std::string text;
    text.swap(lastError);
    return text;
}

tmsize_t ReadTiffFd(int fd, void* buf, tmsize_t n)
{
    tmsize_t done = 0;
    while (done < n) {
        // Short reads add up until n bytes; the end of file or an error returns fewer.
        const ssize_t got = ::read(fd, static_cast<char*>(buf) + done, size_t(n - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

toff_t SeekTiffFd(int fd, toff_t off, int whence)
{
    const off_t pos = ::lseek(fd, static_cast<off_t>(off), whence);
    // A failed lseek becomes toff_t(-1).
    return pos < 0 ? toff_t(-1) : toff_t(pos);
}

}  // namespace ombrix

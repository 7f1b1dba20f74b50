// Replaces the TIFF library's warning and error handlers. The library's own texts never show as
// messages of their own: failures show through the results of the library calls (a null handle,
// a failed line), and the engine reports those in its own words, with the library's last error
// text as the reason.
#pragma once

#include <tiffio.h>

#include <string>

namespace ombrix {

// Installs the two handlers once; safe to call from anywhere, any number of times.
void InstallTiffHandlers();

// The last error text the TIFF library reported on this thread, cleared by the call; "" when it
// reported none since.
std::string TakeTiffError();

// Reading and seeking for the library's client I/O over a file descriptor: a read goes on until
// n bytes, the end of the file or an error (an interrupted call is repeated); a failed seek is
// toff_t(-1).
tmsize_t ReadTiffFd(int fd, void* buf, tmsize_t n);
toff_t SeekTiffFd(int fd, toff_t off, int whence);

}  // namespace ombrix

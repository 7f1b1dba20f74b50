#include "engine/LibTiff4.h"

#include <tiffio.h>

#include <cstdarg>
#include <mutex>

namespace ombrix {

namespace {

void Silence(const char*, const char*, va_list) {}

}  // namespace

void InstallTiffHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(Silence);
        TIFFSetErrorHandler(Silence);
    });
}

}  // namespace ombrix

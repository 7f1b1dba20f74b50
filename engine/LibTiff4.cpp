#include "engine/LibTiff4.h"

#include <tiffio.h>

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

}  // namespace ombrix

#include "engine/LibTiff4.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace ombrix {

TTiffMessageHook TiffWarningHook = nullptr;
TTiffMessageHook TiffErrorHook = nullptr;

namespace {

void Forward(TTiffMessageHook hook, const char* module, const char* fmt, va_list ap)
{
    if (!hook)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, ap);
    hook(module ? module : "", text);
}

void WarningHandler(const char* module, const char* fmt, va_list ap) { Forward(TiffWarningHook, module, fmt, ap); }
void ErrorHandler(const char* module, const char* fmt, va_list ap) { Forward(TiffErrorHook, module, fmt, ap); }

}  // namespace

void InstallTiffHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetWarningHandler(WarningHandler);
        TIFFSetErrorHandler(ErrorHandler);
    });
}

}  // namespace ombrix

// The settings reader on arbitrary file contents: any bytes give a window position and a check
// box state, and what Save writes from them reads back to the very same state.
#include "fuzz/FuzzSupport.h"

#include "settings/Setup.h"

#include <cstdlib>
#include <sstream>

using namespace ombrix;
using namespace ombrix::fuzz;

namespace {

struct TWindow final : TSetupWindow {
    int32_t left = -7, top = -7;
    bool check = false;
    int32_t Left() const override { return left; }
    int32_t Top() const override { return top; }
    void SetLeft(int32_t v) override { left = v; }
    void SetTop(int32_t v) override { top = v; }
    bool CheckForUpdates() const override { return check; }
    void SetCheckForUpdates(bool v) override { check = v; }
};

}  // namespace

void OmbrixFuzzSeeds()
{
    EmitSeed("written", Text("WindowPosX=400\r\nWindowPosY=100\r\nCheckForUpdates=True\r\n"));
    EmitSeed("lf-only", Text("windowposx=-20\nWINDOWPOSY=+35\ncheckforupdates= false \n"));
    EmitSeed("later-wins", Text("WindowPosX=1\r\nWindowPosX=2\r\nCheckForUpdates=TRUE=x\r\n"));
    EmitSeed("overflow", Text("WindowPosX=99999999999\rWindowPosY= -2147483648\r"));
    EmitSeed("no-equals", Text("WindowPosX\r\n=\r\nCheckForUpdates\r\n"));
    EmitSeed("empty", Text(""));
    EmitSeed("binary", TBytes{0, 'W', 0xFF, '=', '\r', 0x80, '\n'});
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = Scratch() + "ombrix.ini";
    WriteFile(path, data, size);
    std::ostringstream err;
    TSetup setup;
    setup.Create(path);
    TWindow window;
    setup.Load(window, err);
    // Written back and read again, the state is the same.
    if (!setup.Save(window, err))
        std::abort();
    TSetup again;
    again.Create(path);
    TWindow reread;
    again.Load(reread, err);
    if (reread.left != window.left || reread.top != window.top || reread.check != window.check)
        std::abort();
    (void)TSetup::ValueAsInteger(std::string(reinterpret_cast<const char*>(data), size));
    (void)TSetup::ValueAsBoolean(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

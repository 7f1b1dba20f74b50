// The update server's answer on arbitrary bodies: the first line is the version, and a new
// version is announced exactly when that line differs from ours, ignoring case.
#include "fuzz/FuzzSupport.h"

#include "engine/OmbrixUtils.h"
#include "update/CheckVersionTh.h"

#include <cstdlib>

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    EmitSeed("same", Text("fuzz\r\n"));
    EmitSeed("newer", Text("2.7.0\r\nrelease notes\r\n"));
    EmitSeed("case", Text("FUZZ"));
    EmitSeed("empty-line", Text("\r\n2.7.0"));
    EmitSeed("html", Text("<html><body>Not found</body></html>\n"));
    EmitSeed("binary", TBytes{0, 1, 2, 0xFF, '\n'});
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string answer, error;
    bool newVersion = true;
    const bool ok = ReadVersionAnswer(body, "fuzz", answer, newVersion, error);
    const std::string first = body.substr(0, body.find_first_of("\r\n"));
    if (ok != !first.empty() || answer != first || (!ok && (newVersion || error.empty())))
        std::abort();
    if (ok && newVersion != (UpperCase(first) != "FUZZ"))
        std::abort();
    return 0;
}

// The update server's answer on arbitrary bodies: the first line, trimmed, is the version when it
// is dotted numbers, and a new version is announced exactly when it is newer than ours.
#include "fuzz/FuzzSupport.h"

#include "update/CheckVersionTh.h"

#include <cstdlib>

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    EmitSeed("same", Text("2.6.1\r\n"));
    EmitSeed("newer", Text("2.7.0\r\nrelease notes\r\n"));
    EmitSeed("bom", Text("\xEF\xBB\xBF 2.6.10 \n"));
    EmitSeed("zeros", Text("02.006.0001.0"));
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
    const bool ok = ReadVersionAnswer(body, "2.6.1", answer, newVersion, error);
    if (ok != IsVersion(answer) || (!ok && (newVersion || error.empty() || !answer.empty())))
        std::abort();
    if (ok && body.find(answer) == std::string::npos)
        std::abort();
    // The order is a total one: antisymmetric, and "newer" is exactly "greater than ours".
    if (ok && (newVersion != (CompareVersions(answer, "2.6.1") > 0) ||
               CompareVersions(answer, "2.6.1") != -CompareVersions("2.6.1", answer) ||
               CompareVersions(answer, answer) != 0))
        std::abort();
    return 0;
}

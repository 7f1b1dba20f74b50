// UnpackViewerAssets on arbitrary archives: a broken archive or entry ends in an exception,
// never a crash, and no entry lands outside the destination folder, whatever its name says
// (absolute paths, ".." components). Files are held to 16 MiB here, so an archive that
// inflates without end fails its write instead of filling the disk.
#include "fuzz/FuzzSupport.h"

#include "viewer/webViewer.h"

#include <sys/resource.h>
#include <zip.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

using namespace ombrix;
using namespace ombrix::fuzz;
namespace fs = std::filesystem;

namespace {

// A zip made with libzip from (name, content) pairs; a name ending in '/' is a folder.
TBytes MakeZip(const std::vector<std::pair<std::string, std::string>>& entries, bool store)
{
    const std::string path = Scratch() + "seed.zip";
    fs::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        std::abort();
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
        const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (i >= 0 && store)
            zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0)
        std::abort();
    return ReadFile(path);
}

// True when the entry's name would leave the destination: absolute, or with a ".." component.
bool Escapes(const std::string& name)
{
    if (name.empty())
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void OmbrixFuzzSeeds()
{
    const std::string page = "<html>@@@1@@@ x @@@2@@@, @@@3@@@ @@@4@@@</html>\r\n";
    EmitSeed("assets.zip", MakeZip({{"index.html", page}, {"js/", ""}, {"js/viewer.js", std::string(3000, 'v')},
                                    {"images/", ""}, {"images/home.png", "\x89PNG"}},
                                   false));
    EmitSeed("stored.zip", MakeZip({{"a.txt", "stored"}, {"dir/b.txt", "b"}}, true));
    EmitSeed("dotdot.zip", MakeZip({{"../evil.txt", "x"}, {"ok.txt", "y"}}, false));
    EmitSeed("absolute.zip", MakeZip({{"/tmp/evil.txt", "x"}}, true));
    EmitSeed("inner-dotdot.zip", MakeZip({{"a/../../b.txt", "x"}}, false));
    EmitSeed("bomb.zip", MakeZip({{"zeros.bin", std::string(1 << 20, '\0')}}, false));
    EmitSeed("empty.zip", MakeZip({}, false));
    EmitSeed("not-a-zip", Text("PK\x03\x04 but nothing else"));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{16u << 20, 16u << 20};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string assets = Scratch() + "assets/";
    const std::string box = Scratch() + "box/";
    const std::string dest = box + "dest/";
    std::error_code ec;
    fs::remove_all(box, ec);
    fs::create_directories(assets);
    fs::create_directories(dest);
    WriteFile(assets + "fuzz.zip", data, size);

    bool threw = false;
    try {
        UnpackViewerAssets("fuzz.zip", dest, assets);
    } catch (const std::runtime_error&) {
        threw = true;
    }
    // Nothing beside the destination folder in the box.
    for (const auto& e : fs::directory_iterator(box, ec))
        if (e.path().filename() != "dest")
            std::abort();
    // An archive with an escaping entry must have been refused.
    if (!threw) {
        int err = 0;
        if (zip_t* z = zip_open((assets + "fuzz.zip").c_str(), ZIP_RDONLY, &err)) {
            const zip_int64_t n = zip_get_num_entries(z, 0);
            for (zip_int64_t i = 0; i < n; ++i) {
                const char* name = zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW);
                if (name && Escapes(name))
                    std::abort();
            }
            zip_discard(z);
        }
    }
    fs::remove_all(box, ec);
    return 0;
}

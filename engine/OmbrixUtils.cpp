// Formatting, file and path helpers.
#include "engine/OmbrixUtils.h"

#include "engine/Messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace ombrix {

namespace {

// Each entry is 1000 times the one before; the last one caps the scaling, so larger counts stay in
// its unit.
const char* const kPixelUnits[] = {"Pixels",     "Kilopixels", "Megapixels", "Gigapixels",
                                   "Terapixels", "Petapixels", "Exapixels"};

// Compares ASCII codes directly, so the result does not depend on the locale.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Position of the start of the last path component.
size_t LastComponentStart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // For "a/b.c" this gives 2; with no slash it gives 0; with a trailing slash it gives
    // path.size(), an empty last component.
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string UpperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string FormatPixelCount(int64_t count)
{
    double value = static_cast<double>(count);
    size_t steps = 0;
    // Divides by 1000 until the value drops below 1000 or the units run out: 1500000 becomes "1.50
    // Megapixels". Negative counts never divide and stay in Pixels.
    while (value >= 1000.0 && steps + 1 < std::size(kPixelUnits)) {
        value /= 1000.0;
        ++steps;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %s", value, kPixelUnits[steps]);
    return buf;
}

std::string FormatThousands(int64_t value)
{
    const lconv* lc = std::localeconv();
    // A null or empty locale separator, as in the C locale, falls back to a comma.
    const std::string sep = (lc && lc->thousands_sep && *lc->thousands_sep) ? lc->thousands_sep : ",";
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that INT64_MIN does not overflow.
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(mag);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes before each digit whose remaining count is a multiple of 3: with 7
        // digits that is before i=1 and i=4, so 1234567 becomes "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

// Only leading spaces and tabs are skipped; any other non-digit gives 0, so "0" and bad input give
// the same result.
int32_t StrToIntOrZero(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i == text.size())
        return 0;
    size_t j = i;
    if (text[j] == '+' || text[j] == '-')
        ++j;
    if (j == text.size())
        return 0;
    for (size_t k = j; k < text.size(); ++k)
        if (!IsDigit(text[k]))
            return 0;
    // More than 11 digits could overflow strtoll, so they are refused first. "-2147483649" passes
    // this check and is refused by the range check below.
    if (text.size() - j > 11)
        return 0;
    const long long v = std::strtoll(text.c_str() + i, nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX)
        return 0;
    return static_cast<int32_t>(v);
}

int64_t FileSizeOf(const std::string& path)
{
    struct stat st {};
    // Gives -1 for an empty path, a failed stat or a directory; other non-regular files report
    // their st_size.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string NotARegularFileText(const std::string& path)
{
    struct stat st {};
    // An empty result covers both a regular file and a path that cannot be stat'ed.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    const char* what = S_ISDIR(st.st_mode)                          ? msg::InputIsDirectory
                       : S_ISFIFO(st.st_mode)                       ? msg::InputIsFifo
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? msg::InputIsDevice
                                                                    : msg::InputIsSpecial;
    return what + path;
}

int64_t FreeDiskSpace(const std::string& dirPath)
{
    struct statvfs vfs {};
    const std::string dir = dirPath.empty() ? "." : dirPath;
    if (::statvfs(dir.c_str(), &vfs) != 0)
        return 0;
    // f_bavail counts the blocks open to unprivileged users. A failed statvfs gives 0, the same as
    // a full disk.
    const uint64_t bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

std::string UpperExtension(const std::string& path)
{
    const size_t compStart = LastComponentStart(path);
    const size_t dot = path.find_last_of('.');
    // A dot in a folder name is ignored, so "d.x/f" gives "". The dot is kept, and ".bashrc" gives
    // ".BASHRC".
    if (dot == std::string::npos || dot < compStart)
        return "";
    return UpperCase(path.substr(dot));
}

std::string DirectoryOf(const std::string& path)
{
    const size_t start = LastComponentStart(path);
    // The trailing slash is kept: "a/b" gives "a/" and "b" gives "".
    return path.substr(0, start);
}

std::string FileNameOf(const std::string& path) { return path.substr(LastComponentStart(path)); }

void RaiseOpenFileLimit()
{
    rlimit lim {};
    // Raises the soft limit to the hard one; a failed setrlimit is ignored and the old limit
    // stands.
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

uint64_t OpenFileRoom()
{
    RaiseOpenFileLimit();
    rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 0;
    // New descriptors take the lowest free numbers: what counts is how many below the limit are
    // taken. An unlimited or huge limit is looked at up to a number no process reaches.
    const uint64_t limit = lim.rlim_cur == RLIM_INFINITY ? uint64_t(1) << 30 : uint64_t(lim.rlim_cur);
    uint64_t used = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (const dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const unsigned long fd = std::strtoul(e->d_name, &end, 10);
            // "." and "..", the listing's own descriptor and numbers at or above the limit are not
            // counted.
            if (end != e->d_name && *end == '\0' && static_cast<int>(fd) != own && fd < limit)
                ++used;
        }
        ::closedir(d);
    } else if (errno == EMFILE || errno == ENFILE) {
        // Failing for lack of descriptors means no room is left.
        return 0;
    } else {
        // Without /proc, at most 65536 descriptor numbers are probed one by one.
        const uint64_t probe = std::min<uint64_t>(limit, uint64_t(1) << 16);
        for (uint64_t fd = 0; fd < probe; ++fd)
            if (::fcntl(static_cast<int>(fd), F_GETFD) != -1)
                ++used;
    }
    return used < limit ? limit - used : 0;
}

}  // namespace ombrix

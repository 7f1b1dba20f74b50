#include "engine/PartFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ombrix {

namespace {

constexpr const char* kSuffix = ".part";

std::atomic<unsigned long> g_sequence{0};

// Folder (with its separator, possibly empty) and name of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool AllDigits(const std::string& s, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The final name a temporary name stands for, or empty when the name is not of our pattern.
std::string FinalNameOf(const std::string& name)
{
    const size_t suffix = std::strlen(kSuffix);
    if (name.size() < 1 + suffix + 4 || name[0] != '.' || !name.ends_with(kSuffix))
        return {};
    const size_t end = name.size() - suffix;      // the end of "<pid>-<seq>"
    const size_t dash = name.rfind('-', end - 1);
    if (dash == std::string::npos || !AllDigits(name, dash + 1, end))
        return {};
    const size_t dot = name.rfind('.', dash);
    if (dot == std::string::npos || dot < 2 || !AllDigits(name, dot + 1, dash))
        return {};
    return name.substr(1, dot - 1);
}

}  // namespace

std::string PartNameFor(const std::string& finalPath)
{
    const auto [dir, name] = SplitPath(finalPath);
    return dir + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(++g_sequence) + kSuffix;
}

bool IsPartName(const std::string& fileName) { return !FinalNameOf(fileName).empty(); }

TPartFile::TPartFile(std::string finalPath) : final_(std::move(finalPath)), temp_(PartNameFor(final_)) {}

TPartFile::TPartFile(TPartFile&& other) noexcept
    : final_(std::move(other.final_)), temp_(std::exchange(other.temp_, std::string()))
{
}

TPartFile& TPartFile::operator=(TPartFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        final_ = std::move(other.final_);
        temp_ = std::exchange(other.temp_, std::string());
    }
    return *this;
}

bool TPartFile::Commit(std::string* reason)
{
    if (temp_.empty())
        return false;
    if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
        if (reason)
            *reason = std::strerror(errno);
        Discard();
        return false;
    }
    temp_.clear();
    return true;
}

void TPartFile::Discard() noexcept
{
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

namespace {

// A folder's stale temporaries by the final name they stand for. A split or a viewer creates
// thousands of outputs in one folder: the folder is read once, not once per output. What a
// killed run left is already old when a job starts, so a scan stays good for as long as anything
// it did not see would still be too fresh to remove: for an age of 0, not at all.
struct TStaleScan {
    std::time_t When = 0;
    std::map<std::string, std::vector<std::string>> ByFinal;
};

std::mutex g_scanLock;
std::map<std::pair<std::string, long long>, TStaleScan> g_scans;  // by folder and age

// The file system stamps a file with a finer clock than the one time() reads, so a file written a
// moment ago may carry the next second: an age of 0 takes every file, whatever its stamp.
bool OldEnough(const struct stat& st, std::time_t now, std::chrono::seconds age)
{
    return age.count() <= 0 || now - st.st_mtime >= age.count();
}

TStaleScan ScanFolder(const std::string& dir, std::time_t now, std::chrono::seconds age)
{
    TStaleScan scan;
    scan.When = now;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return scan;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        const std::string final = FinalNameOf(entry);
        if (final.empty())
            continue;
        struct stat st {};
        const std::string path = dir + entry;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OldEnough(st, now, age))
            scan.ByFinal[final].push_back(path);
    }
    ::closedir(d);
    return scan;
}

}  // namespace

int RemoveStaleParts(const std::string& finalPath, std::chrono::seconds age)
{
    const auto [dir, name] = SplitPath(finalPath);
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> found;
    {
        const std::lock_guard lock(g_scanLock);
        const auto key = std::pair{dir, static_cast<long long>(age.count())};
        auto it = g_scans.find(key);
        if (it == g_scans.end() || now - it->second.When >= age.count() || now < it->second.When)
            it = g_scans.insert_or_assign(key, ScanFolder(dir, now, age)).first;
        const auto hit = it->second.ByFinal.find(name);
        if (hit == it->second.ByFinal.end())
            return 0;
        found = std::move(hit->second);
        it->second.ByFinal.erase(hit);
    }
    int removed = 0;
    for (const std::string& path : found) {
        // Checked again: the name may have been touched since the folder was read.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !OldEnough(st, now, age))
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

}  // namespace ombrix

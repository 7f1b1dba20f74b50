// The settings file: reading rules, the three-line writer and where the file lives.
#include "settings/Setup.h"

#include "engine/OmbrixUtils.h"
#include "engine/PartFile.h"
#include "settings/SettingsMessages.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace ombrix {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kDefaultLeft = 400;
constexpr int32_t kDefaultTop = 100;

// An open file descriptor, closed on every path.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    void Reset(int fd) noexcept
    {
        Close();
        fd_ = fd;
    }
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // The explicit close whose result counts (a full disk may show only here).
    bool Close() noexcept
    {
        if (fd_ < 0)
            return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

std::error_code LastError() { return {errno, std::generic_category()}; }

// The whole file; false with the reason in `ec`, ENOENT when there is no such file.
bool ReadWholeFile(const fs::path& path, std::string& text, std::error_code& ec)
{
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        ec = LastError();
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ec = LastError();
            return false;
        }
        text.append(buf, size_t(n));
    }
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// CR LF, LF and a lone CR all end a line, as in any text file an editor may have touched.
// A UTF-8 byte order mark in front of the first line is not part of it.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size()) {
        const size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) {
            lines.push_back(text.substr(i));
            break;
        }
        lines.push_back(text.substr(i, end - i));
        i = end + 1;
        if (text[end] == '\r' && i < text.size() && text[i] == '\n')
            ++i;
    }
    return lines;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string HomeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

void TSetup::Create(std::filesystem::path fileName)
{
    Lines.clear();
    FileName = std::move(fileName);
}

void TSetup::Load(TSetupWindow& window) { Load(window, std::cerr); }

void TSetup::Load(TSetupWindow& window, std::ostream& err)
{
    window.SetCheckForUpdates(false);
    std::string text;
    std::error_code ec;
    if (!ReadWholeFile(FileName, text, ec)) {
        if (ec != std::errc::no_such_file_or_directory)
            err << msg::CannotReadSettings << FileName.string() << ": " << ec.message() << '\n';
        window.SetLeft(kDefaultLeft);
        window.SetTop(kDefaultTop);
        window.SetCheckForUpdates(true);
    } else {
        Lines = SplitLines(text);
        // Keys match in any case at the very first character; a later line for a key wins.
        for (const std::string& line : Lines) {
            const std::string upper = UpperCase(line);
            if (StartsWith(upper, "WINDOWPOSX"))
                window.SetLeft(ValueAsInteger(upper));
            else if (StartsWith(upper, "WINDOWPOSY"))
                window.SetTop(ValueAsInteger(upper));
            else if (StartsWith(upper, "CHECKFORUPDATES"))
                window.SetCheckForUpdates(ValueAsBoolean(upper));
        }
    }
}

bool TSetup::Save(const TSetupWindow& window) { return Save(window, std::cerr); }

bool TSetup::Save(const TSetupWindow& window, std::ostream& err)
{
    Lines.clear();
    Lines.push_back("WindowPosX=" + std::to_string(window.Left()));
    Lines.push_back("WindowPosY=" + std::to_string(window.Top()));
    Lines.push_back(std::string("CheckForUpdates=") + (window.CheckForUpdates() ? "True" : "False"));
    std::string text;
    for (const std::string& line : Lines)
        text += line + "\r\n";

    const auto fail = [&](const std::error_code& ec) {
        err << msg::CannotWriteSettings << FileName.string() << ": " << ec.message() << '\n';
        return false;
    };

    // A settings file that is a link (kept with the user's other dotfiles) stays a link: the
    // text replaces the file it points to.
    std::error_code ec;
    fs::path target = FileName;
    if (fs::is_symlink(FileName, ec)) {
        const fs::path resolved = fs::weakly_canonical(FileName, ec);
        if (!ec)
            target = resolved;
    }
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return fail(ec);
    }

    // Written under a temporary name of the outputs' pattern beside the file and renamed over it:
    // two instances closing at once each write their own, and what a killed run left goes with
    // the next save.
    RemoveStaleParts(target.string());
    TPartFile part(target.string());
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    TFd fd(::open(part.TempPath().c_str(), flags, 0666));
    if (!fd.Valid() && errno == EEXIST) {  // left by a crashed run with the same id
        ::unlink(part.TempPath().c_str());
        fd.Reset(::open(part.TempPath().c_str(), flags, 0666));
    }
    if (!fd.Valid())
        return fail(LastError());
    if (!WriteAll(fd.Get(), text) || !fd.Close())
        return fail(LastError());  // the temporary file goes with `part`
    std::string reason;
    if (!part.Commit(&reason)) {
        err << msg::CannotWriteSettings << FileName.string() << ": " << reason << '\n';
        return false;
    }
    return true;
}

void TSetup::Release()
{
    Lines.clear();
    Lines.shrink_to_fit();
}

int32_t TSetup::ValueAsInteger(const std::string& line)
{
    const size_t eq = line.find('=');
    return eq == std::string::npos ? 0 : StrToIntOrZero(line.substr(eq + 1));
}

bool TSetup::ValueAsBoolean(const std::string& line)
{
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    size_t first = eq + 1;
    size_t last = line.size();
    while (first < last && IsBlank(line[first]))
        ++first;
    while (last > first && IsBlank(line[last - 1]))
        --last;
    return UpperCase(line.substr(first, last - first)) == "TRUE";
}

std::filesystem::path SettingsFileName(const TSettingsPlaces& places)
{
    fs::path beside = places.Program;
    beside.replace_extension(".ini");
    if (places.ProgramDirWritable)
        return beside;
    // The XDG rules ignore a relative $XDG_CONFIG_HOME.
    fs::path base;
    if (!places.XdgConfigHome.empty() && fs::path(places.XdgConfigHome).is_absolute())
        base = places.XdgConfigHome;
    else if (!places.Home.empty())
        base = fs::path(places.Home) / ".config";
    else
        return beside;       // nowhere better: closing will say it cannot write there
    return base / places.Program.stem() / beside.filename();
}

std::filesystem::path SettingsFileName()
{
    TSettingsPlaces places;
    std::error_code ec;
    places.Program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        places.Program = fs::current_path(ec) / "ombrix";
    places.ProgramDirWritable = ::access(places.Program.parent_path().c_str(), W_OK) == 0;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
        places.XdgConfigHome = xdg;
    places.Home = HomeDirectory();
    return SettingsFileName(places);
}

}  // namespace ombrix

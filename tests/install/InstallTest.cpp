// make run, make install and make deb, run as a user runs them on this build tree: what make run
// asks apt for, which files land where, whether the desktop's own checkers accept them, whether
// the man pages and the bash completion say what the programs' help texts say, and whether the
// package holds the same files and its programs run.
#include "../cli/CliRunner.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

using namespace ombrix::test;

namespace {

const fs::path kSource = OMBRIX_SOURCE_DIR;
const fs::path kBuild = OMBRIX_BUILD_DIR;
const std::string kVersion = OMBRIX_VERSION;
const std::string kAppId = "example.ombrix.ombrix";

std::string Quote(const fs::path& p)
{
    return "'" + p.string() + "'";
}

TRun Sh(const std::string& script)
{
    return Exec("bash", {"-c", "set -o pipefail; " + script});
}

// make in the source tree, as a user runs it. When ctest itself runs under make (make test), that
// make's job server must not leak into this one.
TRun Make(const std::vector<std::string>& args)
{
    std::vector<std::string> a{"-u", "MAKEFLAGS", "-u", "MFLAGS", "-u", "MAKELEVEL", "make", "--no-print-directory",
                               "-C", kSource.string()};
    a.insert(a.end(), args.begin(), args.end());
    return Exec("env", a);
}

// make on this build tree, which it finds up to date.
TRun MakeHere(const std::string& target, const std::vector<std::string>& vars)
{
    std::vector<std::string> args{target, "BUILD=" + kBuild.string(), std::string("BUILD_TYPE=") + OMBRIX_BUILD_TYPE};
    args.insert(args.end(), vars.begin(), vars.end());
    return Make(args);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);)
        lines.push_back(l);
    return lines;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream s(text);
    for (std::string w; s >> w;)
        words.push_back(w);
    return words;
}

// Runs of white space made one space, none at the ends.
std::string Squeeze(const std::string& text)
{
    std::string out;
    for (const std::string& w : Words(text))
        out += (out.empty() ? "" : " ") + w;
    return out;
}

// Regular files under root, relative to it.
std::set<std::string> FilesUnder(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), root).string());
    return files;
}

// The packages a deps/*.txt list names.
std::set<std::string> DepsList(const std::string& name)
{
    std::set<std::string> packages;
    std::ifstream f(kSource / "deps" / (name + ".txt"));
    EXPECT_TRUE(f) << name;
    for (std::string line; std::getline(f, line);) {
        const std::vector<std::string> w = Words(line);
        if (!w.empty() && w[0][0] != '#')
            packages.insert(w[0]);
    }
    return packages;
}

// One entry of a help text: its section ("Options", "Subcommands", ...), the names with their
// argument, and the description. An entry starts two spaces in; deeper lines continue it.
struct TEntry {
    std::string Section, FlagText, Desc;
};

std::vector<TEntry> HelpEntries(const std::string& help)
{
    std::vector<TEntry> entries;
    std::string section;
    for (const std::string& line : Lines(help)) {
        if (line.empty())
            continue;
        if (line[0] != ' ') {
            section = line.back() == ':' ? line.substr(0, line.size() - 1) : "";
            continue;
        }
        if (section.empty())
            continue;
        if (line.find_first_not_of(' ') == 2) {
            const size_t gap = line.find("  ", 2);
            entries.push_back({section, line.substr(2, gap == std::string::npos ? gap : gap - 2),
                               gap == std::string::npos ? "" : Squeeze(line.substr(gap))});
        } else if (!entries.empty() && entries.back().Section == section) {
            entries.back().Desc = Squeeze(entries.back().Desc + " " + line);
        }
    }
    return entries;
}

std::vector<std::string> Subcommands(const std::string& help)
{
    std::vector<std::string> subs;
    for (const TEntry& e : HelpEntries(help))
        if (e.Section == "Subcommands")
            subs.push_back(e.FlagText);
    return subs;
}

// The option names of a help text: "-q,--quiet TEXT" gives -q and --quiet.
std::set<std::string> OptionNames(const std::string& help)
{
    std::set<std::string> names;
    for (const TEntry& e : HelpEntries(help)) {
        if (e.Section != "Options")
            continue;
        std::istringstream flags(Words(e.FlagText).front());
        for (std::string name; std::getline(flags, name, ',');)
            names.insert(Squeeze(name));
    }
    return names;
}

// Every entry of the help text (but the subcommand list) is in the text, as the help says it.
void ExpectDocumented(const std::string& help, const std::string& text, const std::string& where)
{
    const std::string page = Squeeze(text);
    int entries = 0;
    for (const TEntry& e : HelpEntries(help)) {
        if (e.Section == "Subcommands")
            continue;
        ++entries;
        EXPECT_NE(page.find(Squeeze(e.FlagText)), std::string::npos) << where << " lacks " << e.FlagText;
        EXPECT_NE(page.find(e.Desc), std::string::npos) << where << " lacks " << e.Desc;
    }
    EXPECT_GE(entries, 2) << where << ": the help text has no entries";
}

// A man page as a terminal shows it, without emphasis.
std::string RenderMan(const fs::path& gz)
{
    const TRun r = Sh("zcat " + Quote(gz) + " | groff -man -Tascii -P-cbou -ww");
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "") << gz;  // groff's warnings: a malformed page
    return r.Out;
}

// The subsections of a rendered ombrix-cli(1), one per subcommand: "   ombrix-cli info" heads one.
std::map<std::string, std::string> ManSubsections(const std::string& page)
{
    std::map<std::string, std::string> sections;
    std::string current;
    const std::regex head("^   ombrix-cli ([a-z-]+)$");
    for (const std::string& line : Lines(page)) {
        std::smatch m;
        if (std::regex_match(line, m, head)) {
            current = m[1];
            sections[current];
            continue;
        }
        if (!line.empty() && line[0] != ' ')
            current.clear();
        if (!current.empty())
            sections[current] += line + "\n";
    }
    return sections;
}

// The words bash completion offers for a command line whose last word is `cur`.
std::set<std::string> Complete(const fs::path& script, const std::vector<std::string>& words)
{
    std::string array;
    for (const std::string& w : words)
        array += " '" + w + "'";
    const TRun r = Sh("source " + Quote(script) +
                      "; f=$(complete -p ombrix-cli | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p'); COMP_WORDS=(" + array +
                      "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                      "; \"$f\" ombrix-cli; printf '%s\\n' \"${COMPREPLY[@]}\"");
    EXPECT_EQ(r.Code, 0) << r.Err;
    const std::vector<std::string> got = Words(r.Out);
    return {got.begin(), got.end()};
}

// Width and height from a PNG file's header.
std::pair<uint32_t, uint32_t> PngSize(const fs::path& p)
{
    const std::vector<uint8_t> b = ReadBytes(p);
    if (b.size() < 24 || std::memcmp(b.data(), "\x89PNG", 4) != 0)
        return {0, 0};
    auto be = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | b[at + 2] << 8 | b[at + 3]; };
    return {be(16), be(20)};
}

std::string KeyOf(const std::string& desktopEntry, const std::string& key)
{
    for (const std::string& line : Lines(desktopEntry))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

} // namespace

// make run asks apt only for what building and running the window needs; make test adds the
// rest. Read from what make would run (make -n), with the package script's --list.
TEST(MakeTargets, AptIsAskedOnlyForWhatTheTargetNeeds)
{
    std::set<std::string> testOnly = {"chromium", "libgtest-dev", "libgmock-dev", "googletest", "xvfb",
                                      "libvips-tools", "desktop-file-utils", "lintian", "appstream"};
    for (const char* list : {"test", "browser"})
        for (const std::string& p : DepsList(list))
            testOnly.insert(p);

    struct TCase {
        const char* Target;
        std::set<std::string> MustAsk;
        bool TestOnlyAllowed;
    };
    const TCase cases[] = {
        {"run", {"cmake", "qt6-base-dev", "libtiff-dev", "libcli11-dev", "nodejs", "npm"}, false},
        {"install", {"cmake", "qt6-base-dev"}, false},
        {"deb", {"qt6-base-dev", "dpkg-dev"}, false},
        {"test", {"qt6-base-dev", "libgtest-dev", "chromium", "xvfb", "desktop-file-utils", "lintian"}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Target);
        const TRun dry = Make({"-n", c.Target});
        ASSERT_EQ(dry.Code, 0) << dry.Err;
        std::set<std::string> asked;
        int calls = 0;
        const std::string script = "tools/install-deps.sh";
        for (const std::string& line : Lines(dry.Out)) {
            const size_t at = line.find(script);
            if (at == std::string::npos)
                continue;
            ++calls;
            const std::string listing =
                line.substr(0, at) + script + " --list" + line.substr(at + script.size());
            const TRun l = Sh("cd " + Quote(kSource) + " && " + listing);
            ASSERT_EQ(l.Code, 0) << listing << "\n" << l.Err;
            for (const std::string& p : Words(l.Out))
                asked.insert(p);
        }
        ASSERT_GE(calls, 1) << "make -n " << c.Target << " runs no " << script;
        for (const std::string& p : c.MustAsk)
            EXPECT_EQ(asked.count(p), 1u) << p;
        if (!c.TestOnlyAllowed) {
            for (const std::string& p : testOnly)
                EXPECT_EQ(asked.count(p), 0u) << p << " serves only the tests";
        }
    }
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        destDir_ = std::make_unique<TTempDir>();
        install_ = MakeHere("install", {"DESTDIR=" + destDir_->Path().string()});
    }
    static void TearDownTestSuite() { destDir_.reset(); }

    void SetUp() override { ASSERT_EQ(install_.Code, 0) << install_.Out << install_.Err; }
    static fs::path Prefix() { return destDir_->Path() / "usr/local"; }

    static std::unique_ptr<TTempDir> destDir_;
    static TRun install_;
};

std::unique_ptr<TTempDir> Installed::destDir_;
TRun Installed::install_;

TEST_F(Installed, TheFilesLandUnderThePrefix)
{
    const std::set<std::string> files = FilesUnder(Prefix());
    for (const std::string& f : std::vector<std::string>{"bin/ombrix", "bin/ombrix-cli", "share/ombrix/Viewer/OpenSeadragon.zip", "share/ombrix/Viewer/PanoJS.zip",
          "share/applications/" + kAppId + ".desktop", "share/metainfo/" + kAppId + ".metainfo.xml",
          std::string("share/icons/hicolor/scalable/apps/ombrix.svg"), std::string("share/man/man1/ombrix.1.gz"),
          std::string("share/man/man1/ombrix-cli.1.gz"), std::string("share/bash-completion/completions/ombrix-cli"),
          std::string("share/doc/ombrix/copyright")})
        EXPECT_EQ(files.count(f), 1u) << f;
    // Nothing lands outside the prefix.
    EXPECT_EQ(FilesUnder(destDir_->Path()).size(), files.size());
    // PNG icons rendered at the size their folder names.
    int pngs = 0;
    const std::regex sized("share/icons/hicolor/([0-9]+)x([0-9]+)/apps/ombrix\\.png");
    for (const std::string& f : files) {
        std::smatch m;
        if (!std::regex_match(f, m, sized))
            continue;
        ++pngs;
        const auto [w, h] = PngSize(Prefix() / f);
        EXPECT_EQ(w, uint32_t(std::stoul(m[1]))) << f;
        EXPECT_EQ(h, uint32_t(std::stoul(m[2]))) << f;
    }
    EXPECT_GE(pngs, 4);
    for (const char* program : {"bin/ombrix", "bin/ombrix-cli"})
        EXPECT_EQ(fs::status(Prefix() / program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(Installed, DesktopEntryAndMetainfoPassTheirCheckers)
{
    const fs::path desktop = Prefix() / "share/applications" / (kAppId + ".desktop");
    const TRun d = Exec("desktop-file-validate", {desktop.string()});
    EXPECT_EQ(d.Code, 0) << d.Out << d.Err;
    EXPECT_EQ(d.Out.find("error"), std::string::npos) << d.Out;

    const std::string entry = Slurp(desktop);
    EXPECT_EQ(KeyOf(entry, "Exec"), "ombrix %F");
    EXPECT_TRUE(fs::exists(Prefix() / "bin" / Words(KeyOf(entry, "Exec")).front()));
    EXPECT_EQ(KeyOf(entry, "Categories"), "Graphics;");
    EXPECT_NE(KeyOf(entry, "MimeType").find("image/tiff;"), std::string::npos);
    const std::string icon = KeyOf(entry, "Icon");
    EXPECT_TRUE(fs::exists(Prefix() / "share/icons/hicolor/scalable/apps" / (icon + ".svg"))) << icon;
    EXPECT_TRUE(fs::exists(Prefix() / "share/icons/hicolor/48x48/apps" / (icon + ".png"))) << icon;

    const fs::path metainfo = Prefix() / "share/metainfo" / (kAppId + ".metainfo.xml");
    const TRun a = Exec("appstreamcli", {"validate", "--no-net", metainfo.string()});
    EXPECT_EQ(a.Code, 0) << a.Out << a.Err;
    const std::string xml = Slurp(metainfo);
    EXPECT_NE(xml.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"), std::string::npos);
    EXPECT_NE(xml.find("<release version=\"" + kVersion + "\""), std::string::npos);
}

// The man pages say what the programs' help texts say: every subcommand has its section, with
// every argument and flag of its --help, and no section names a subcommand that is gone.
TEST_F(Installed, ManPagesAgreeWithTheHelpTexts)
{
    const std::string cli = (Prefix() / "bin/ombrix-cli").string();
    const TRun help = Exec(cli, {"--help"});
    ASSERT_EQ(help.Code, 0);
    const std::vector<std::string> subs = Subcommands(help.Out);
    ASSERT_GE(subs.size(), 5u);

    const std::string page = RenderMan(Prefix() / "share/man/man1/ombrix-cli.1.gz");
    const std::map<std::string, std::string> sections = ManSubsections(page);
    EXPECT_EQ(sections.size(), subs.size());
    for (const std::string& sub : subs) {
        SCOPED_TRACE(sub);
        ASSERT_EQ(sections.count(sub), 1u);
        const TRun subHelp = Exec(cli, {sub, "--help"});
        ASSERT_EQ(subHelp.Code, 0);
        ExpectDocumented(subHelp.Out, sections.at(sub), "ombrix-cli(1) " + sub);
        EXPECT_NE(Squeeze(sections.at(sub)).find(Squeeze(Lines(subHelp.Out).front())), std::string::npos);
    }
    ExpectDocumented(help.Out, page, "ombrix-cli(1)");

    const TRun window = Exec((Prefix() / "bin/ombrix").string(), {"--help"});
    ASSERT_EQ(window.Code, 0) << window.Err;
    ExpectDocumented(window.Out, RenderMan(Prefix() / "share/man/man1/ombrix.1.gz"), "ombrix(1)");
}

// Completion offers each subcommand's flags as its --help lists them, and the fixed values of
// those that have them.
TEST_F(Installed, BashCompletionFollowsTheHelpTexts)
{
    const fs::path script = Prefix() / "share/bash-completion/completions/ombrix-cli";
    const std::string cli = (Prefix() / "bin/ombrix-cli").string();
    const std::string help = Exec(cli, {"--help"}).Out;
    std::set<std::string> top = OptionNames(help);
    for (const std::string& sub : Subcommands(help))
        top.insert(sub);
    EXPECT_EQ(Complete(script, {"ombrix-cli", ""}), top);

    int valueSets = 0;
    for (const std::string& sub : Subcommands(help)) {
        SCOPED_TRACE(sub);
        const std::string subHelp = Exec(cli, {sub, "--help"}).Out;
        EXPECT_EQ(Complete(script, {"ombrix-cli", sub, "in.tif", "-"}), OptionNames(subHelp));
        for (const TEntry& e : HelpEntries(subHelp)) {
            std::smatch m;
            if (e.Section != "Options" || !std::regex_search(e.FlagText, m, std::regex("\\{([^}]*)\\}")))
                continue;
            ++valueSets;
            std::set<std::string> values;
            std::istringstream list(m[1].str());
            for (std::string v; std::getline(list, v, ',');)
                values.insert(v);
            const std::string flag = Words(e.FlagText).front().substr(Words(e.FlagText).front().rfind(',') + 1);
            EXPECT_EQ(Complete(script, {"ombrix-cli", sub, "in.tif", flag, ""}), values) << flag;
        }
    }
    EXPECT_GE(valueSets, 3);
}

// The installed ombrix-cli finds the viewer archives under its prefix, and only there.
TEST_F(Installed, ViewerFindsItsArchivesThroughThePrefix)
{
    TTempDir work;
    WriteTiff(work / "small.tif", MakePattern(300, 200, 3, 8));
    const std::string cli = (Prefix() / "bin/ombrix-cli").string();
    fs::create_directory(work / "a");
    const TRun ok = Exec(cli, {"viewer", (work / "small.tif").string(), "--out", (work / "a").string()});
    EXPECT_EQ(ok.Code, 0) << ok.Err;
    EXPECT_TRUE(fs::exists(work / "a/OpenSeadragon.html"));
    EXPECT_TRUE(fs::exists(work / "a/openseadragon/openseadragon.min.js"));

    const fs::path archives = Prefix() / "share/ombrix/Viewer";
    fs::rename(archives, Prefix() / "share/ombrix/Elsewhere");
    fs::create_directory(work / "b");
    const TRun without = Exec(cli, {"viewer", (work / "small.tif").string(), "--out", (work / "b").string()});
    fs::rename(Prefix() / "share/ombrix/Elsewhere", archives);
    EXPECT_NE(without.Code, 0);
    EXPECT_FALSE(fs::exists(work / "b/OpenSeadragon.html"));
}

// make deb: a package of the same files under /usr, depending on runtime libraries only, whose
// programs run from an unpacked copy, and which lintian finds no error in.
TEST_F(Installed, DebianPackageHoldsTheSameFilesAndRuns)
{
    TTempDir out;
    const TRun deb = MakeHere("deb", {"DEB_DIR=" + out.Path().string()});
    ASSERT_EQ(deb.Code, 0) << deb.Out << deb.Err;
    std::vector<fs::path> debs;
    for (const auto& e : fs::directory_iterator(out.Path()))
        debs.push_back(e.path());
    ASSERT_EQ(debs.size(), 1u);
    const fs::path package = debs.front();
    EXPECT_EQ(package.filename().string().rfind("ombrix_" + kVersion + "_", 0), 0u) << package;

    const TRun contents = Exec("dpkg-deb", {"-c", package.string()});
    ASSERT_EQ(contents.Code, 0) << contents.Err;
    std::set<std::string> packaged;
    for (const std::string& line : Lines(contents.Out)) {
        const std::vector<std::string> w = Words(line);
        const std::string& path = w.back();
        if (path.back() != '/') {
            ASSERT_EQ(path.rfind("./usr/", 0), 0u) << path;
            packaged.insert(path.substr(6));
        }
    }
    EXPECT_EQ(packaged, FilesUnder(Prefix()));

    const TRun depends = Exec("dpkg-deb", {"-f", package.string(), "Depends"});
    ASSERT_EQ(depends.Code, 0);
    for (const char* lib : {"libtiff", "libjpeg", "libpng", "libzip", "libcurl", "libqt6widgets6"})
        EXPECT_NE(depends.Out.find(lib), std::string::npos) << lib << " in " << depends.Out;
    for (const char* notRuntime : {"-dev", "chromium", "googletest", "xvfb", "vips", "nodejs", "npm", "cmake"})
        EXPECT_EQ(depends.Out.find(notRuntime), std::string::npos) << notRuntime << " in " << depends.Out;

    TTempDir root;
    const TRun x = Exec("dpkg", {"-x", package.string(), root.Path().string()});
    ASSERT_EQ(x.Code, 0) << x.Err;
    const std::string cli = (root / "usr/bin/ombrix-cli").string();
    const std::string window = (root / "usr/bin/ombrix").string();
    for (const std::string& program : {cli, window}) {
        const TRun version = Exec(program, {"--version"});
        EXPECT_EQ(version.Code, 0) << program << version.Err;
        EXPECT_NE(version.Out.find(kVersion), std::string::npos) << program << version.Out;
        const TRun help = Exec(program, {"--help"});
        EXPECT_EQ(help.Code, 0) << program << help.Err;
        EXPECT_NE(help.Out.find("Usage:"), std::string::npos) << program;
    }

    const TRun lintian = Exec("lintian", {"--no-tag-display-limit", package.string()});
    EXPECT_NE(lintian.Code, 127) << "lintian is missing (make test installs it: deps/test.txt)";
    for (const std::string& line : Lines(lintian.Out))
        EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

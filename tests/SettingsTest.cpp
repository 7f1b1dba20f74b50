// The settings file: the reading rules over hand-written files, the three-line writer, where the
// file lives, and what happens when it cannot be read or written.
#include "settings/Setup.h"
#include "settings/SettingsMessages.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace ombrix {
namespace {

using test::TTempDir;
namespace fs = std::filesystem;

// The main window as the settings see it, where the form places it before Load.
struct TFakeWindow final : TSetupWindow {
    // Both start at zero, which is what the cases expect for a key the file lacks or a value Load
    // rejects.
    int32_t left = 0, top = 0;
    // Starting true means any case that ends false shows Load cleared the box rather than leaving
    // it as it was.
    bool checked = true;        // Load must clear it first
    int32_t Left() const override { return left; }
    int32_t Top() const override { return top; }
    void SetLeft(int32_t v) override { left = v; }
    void SetTop(int32_t v) override { top = v; }
    bool CheckForUpdates() const override { return checked; }
    void SetCheckForUpdates(bool v) override { checked = v; }
};

// Binary mode sends CR, LF and the byte order mark to disk unchanged; the temporary stream is
// flushed and closed at the end of the statement.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file byte for byte so line endings can be compared exactly; a file that cannot
// be opened gives an empty string, because the failed stream's iterator already equals the end
// iterator.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The position and check box Load should leave in the fake window for one file text.
struct TLoadCase {
    const char* name;
    const char* text;           // nullptr: no file
    int32_t left, top;
    bool checked;
};

TEST(Settings, LoadAppliesTheReadingRules)
{
    // Only the case with no file gives 400, 100 and true; any file that exists, even an empty one,
    // gives zero for each position it does not set and an unchecked box unless a line says true.
    const TLoadCase cases[] = {
        {"no file: defaults", nullptr, 400, 100, true},
        {"as written", "WindowPosX=120\r\nWindowPosY=-40\r\nCheckForUpdates=True\r\n", 120, -40, true},
        {"check off", "WindowPosX=1\r\nWindowPosY=2\r\nCheckForUpdates=False\r\n", 1, 2, false},
        {"empty file", "", 0, 0, false},
        {"lower-case key, negative left", "windowposx=-1200\r\n", -1200, 0, false},
        {"no check line clears the box", "WindowPosX=5\r\nWindowPosY=6\r\n", 5, 6, false},
        {"any order, mixed case", "cHeCkFoRuPdAtEs=True\r\nWINDOWPOSY=7\r\nwindowPosX=8\r\n", 8, 7, true},
        {"later line wins", "WindowPosX=10\r\nCheckForUpdates=True\r\nWindowPosX=20\r\nCheckForUpdates=No\r\n",
         20, 0, false},
        {"true in lower case with blanks", "CheckForUpdates=  true \t\r\n", 0, 0, true},
        {"1 is not true", "CheckForUpdates=1\r\n", 0, 0, false},
        {"yes is not true", "CheckForUpdates=yes\r\n", 0, 0, false},
        {"text after true", "CheckForUpdates=true=\r\n", 0, 0, false},
        {"blank before the key: ignored", " WindowPosX=300\r\n\tWindowPosY=300\r\n CheckForUpdates=True\r\n", 0, 0,
         false},
        {"letters after the number", "WindowPosX=50px\r\nWindowPosY=60\r\n", 0, 60, false},
        {"leading blank in the value", "WindowPosX= 50\r\nWindowPosY=\t60\r\n", 50, 60, false},
        {"trailing blank in the value", "WindowPosX=50 \r\nWindowPosY=+60\r\n", 0, 60, false},
        {"no value or no equals sign", "WindowPosX=\r\nWindowPosY 60\r\n", 0, 0, false},
        {"second equals sign", "WindowPosX==5\r\n", 0, 0, false},
        {"outside 32 bits", "WindowPosX=2147483648\r\nWindowPosY=-2147483648\r\n", 0, INT32_MIN, false},
        {"section header and comments ignored", "[Main]\r\n;WindowPosX=9\r\nWindowPosY=9\r\n", 0, 9, false},
        {"LF endings, no final newline", "WindowPosX=11\nWindowPosY=12\nCheckForUpdates=True", 11, 12, true},
        {"lone CR endings", "WindowPosX=13\rWindowPosY=14\rCheckForUpdates=True\r", 13, 14, true},
        {"byte order mark", "\xEF\xBB\xBFWindowPosX=15\r\nWindowPosY=16\r\n", 15, 16, false},
    };
    // Each case gets its own temporary folder, so a file written by one case never reaches the
    // next.
    for (const TLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        const fs::path file = dir / "ombrix.ini";
        if (c.text)
            WriteText(file, c.text);
        TSetup setup;
        setup.Create(file);
        TFakeWindow w;
        std::ostringstream err;
        // Every case expects an empty error stream, so malformed, unknown or duplicate lines are
        // passed over without a message.
        setup.Load(w, err);
        EXPECT_EQ(w.left, c.left);
        EXPECT_EQ(w.top, c.top);
        EXPECT_EQ(w.checked, c.checked);
        EXPECT_EQ(err.str(), "");
        // Fails only when the case wrote no file and one exists after Load.
        EXPECT_FALSE(fs::exists(file) && !c.text) << "Load must not create the file";
    }
}

// Both readers take the text after the first equals sign; a line without one gives 0 or false, and
// a lone minus or a hexadecimal prefix is not a number.
TEST(Settings, ValuesAfterTheFirstEqualsSign)
{
    EXPECT_EQ(TSetup::ValueAsInteger("X=-17"), -17);
    EXPECT_EQ(TSetup::ValueAsInteger("X=2147483647"), 2147483647);
    EXPECT_EQ(TSetup::ValueAsInteger("X17"), 0);
    EXPECT_EQ(TSetup::ValueAsInteger("X=-"), 0);
    EXPECT_EQ(TSetup::ValueAsInteger("X=0x10"), 0);
    EXPECT_TRUE(TSetup::ValueAsBoolean("X=TRUE"));
    EXPECT_TRUE(TSetup::ValueAsBoolean("X= True "));
    EXPECT_FALSE(TSetup::ValueAsBoolean("TRUE"));
    EXPECT_FALSE(TSetup::ValueAsBoolean("X=TRUEX"));
    EXPECT_FALSE(TSetup::ValueAsBoolean("X="));
}

TEST(Settings, UnreadableFileGivesDefaultsAndSaysSo)
{
    TTempDir dir;
    // A folder at the file's path cannot be read as a file, so Load takes its failure path rather
    // than the no-file path.
    fs::create_directory(dir / "ombrix.ini");      // a folder where the file should be
    TSetup setup;
    setup.Create(dir / "ombrix.ini");
    TFakeWindow w;
    std::ostringstream err;
    setup.Load(w, err);
    EXPECT_EQ(w.left, 400);
    EXPECT_EQ(w.top, 100);
    EXPECT_TRUE(w.checked);
    // rfind with a start of 0 matches only at the beginning, so this checks that the message
    // starts with the prefix, the path and a colon.
    EXPECT_EQ(err.str().rfind(std::string(msg::CannotReadSettings) + (dir / "ombrix.ini").string() + ": ", 0), 0u)
        << err.str();
}

TEST(Settings, SaveLeavesExactlyThreeCrLfLinesThatLoadBack)
{
    struct TCase { int32_t left, top; bool checked; const char* text; };
    const TCase cases[] = {
        {-1200, 35, true, "WindowPosX=-1200\r\nWindowPosY=35\r\nCheckForUpdates=True\r\n"},
        {0, -2147483647 - 1, false, "WindowPosX=0\r\nWindowPosY=-2147483648\r\nCheckForUpdates=False\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        TTempDir dir;
        const fs::path file = dir / "ombrix.ini";
        // The old file mixes a section header, a lower-case key, a blank before a key, a repeated
        // key and a junk line; Save must replace all of it with the three lines.
        WriteText(file, "[Old]\nwindowposx=1\n WindowPosY=2\nCheckForUpdates=True\nWindowPosX=3\nJunk\n");
        TSetup setup;
        setup.Create(file);
        TFakeWindow w;
        // The overload without a stream is used here; the load result does not matter, because
        // every field is set just after.
        setup.Load(w);
        w.left = c.left;
        w.top = c.top;
        w.checked = c.checked;
        std::ostringstream err;
        EXPECT_TRUE(setup.Save(w, err));
        EXPECT_EQ(err.str(), "");
        // Release empties the lines read from the file, which the next line checks.
        setup.Release();
        EXPECT_TRUE(setup.Lines.empty());
        EXPECT_EQ(ReadText(file), c.text);
        // The temporary file that Save writes has been renamed over the settings file, so the
        // folder holds only that file.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1)
            << "no temporary file may stay behind";

        TSetup again;
        again.Create(file);
        TFakeWindow back;
        again.Load(back);
        EXPECT_EQ(back.left, c.left);
        EXPECT_EQ(back.top, c.top);
        EXPECT_EQ(back.checked, c.checked);
        // The saved file loads back as three lines, so Save left no extra or duplicate line
        // behind.
        EXPECT_EQ(again.Lines.size(), 3u);
    }
}

TEST(Settings, SaveCreatesThePerUserFolderAndKeepsALink)
{
    TTempDir dir;
    TFakeWindow w;
    w.left = 7;
    TSetup setup;
    // None of the folders on this path exist; Save must create them before it writes the file.
    setup.Create(dir / "config" / "ombrix" / "ombrix.ini");    // nothing of it exists yet
    EXPECT_TRUE(setup.Save(w));
    EXPECT_EQ(ReadText(dir / "config/ombrix/ombrix.ini"), "WindowPosX=7\r\nWindowPosY=0\r\nCheckForUpdates=True\r\n");

    fs::create_directory(dir / "dotfiles");
    WriteText(dir / "dotfiles/ombrix.ini", "old");
    // Saving through a symbolic link must write the file it points to and leave the link in place
    // rather than replace it with a plain file.
    fs::create_symlink(dir / "dotfiles/ombrix.ini", dir / "link.ini");
    setup.Create(dir / "link.ini");
    w.checked = false;
    EXPECT_TRUE(setup.Save(w));
    EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadText(dir / "dotfiles/ombrix.ini"), "WindowPosX=7\r\nWindowPosY=0\r\nCheckForUpdates=False\r\n");
}

TEST(Settings, FailedSaveIsReportedAndLeavesWhatWasThere)
{
    TTempDir dir;
    WriteText(dir / "plain-file", "keep");
    fs::create_directory(dir / "taken.ini");
    WriteText(dir / "taken.ini/inside", "keep");
    // One path cannot be created because a parent is a plain file, the other because a folder
    // already has the file's name.
    const fs::path places[] = {dir / "plain-file" / "ombrix.ini",    // the folder is a file
                               dir / "taken.ini"};                   // the name is a folder
    for (const fs::path& file : places) {
        SCOPED_TRACE(file.string());
        TSetup setup;
        setup.Create(file);
        TFakeWindow w;
        std::ostringstream err;
        EXPECT_FALSE(setup.Save(w, err));
        const std::string prefix = std::string(msg::CannotWriteSettings) + file.string() + ": ";
        EXPECT_EQ(err.str().rfind(prefix, 0), 0u) << err.str();
        // The message must be longer than the prefix and the newline, so a reason follows the
        // colon.
        EXPECT_GT(err.str().size(), prefix.size() + 1) << "the reason is missing";
        EXPECT_EQ(err.str().back(), '\n');
    }
    EXPECT_EQ(ReadText(dir / "plain-file"), "keep");
    EXPECT_EQ(ReadText(dir / "taken.ini/inside"), "keep");
    // Only the two entries made above remain: a failed save leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

// The settings file is written the way every output is: under a temporary name that a later
// save cleans up when a killed run left it, never touching anything else beside it.
TEST(Settings, SaveGoesThroughATemporaryNameAndCleansUpAKilledRunsOne)
{
    TTempDir dir;
    // Two minutes back: the leftover part file dated this way is old enough to count as left
    // behind, while the one written just now still counts as in use.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    WriteText(dir / ".ombrix.ini.4242-1.part", "left by a killed run");
    fs::last_write_time(dir / ".ombrix.ini.4242-1.part", old);
    WriteText(dir / ".ombrix.ini.4242-2.part", "another instance still writing");
    WriteText(dir / "ombrix.ini.tmp", "the user's");
    fs::last_write_time(dir / "ombrix.ini.tmp", old);
    TSetup setup;
    setup.Create(dir / "ombrix.ini");
    TFakeWindow w;
    EXPECT_TRUE(setup.Save(w));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the old part file in the temporary name's pattern is deleted; the recent one and the
    // user's file, which does not follow that pattern even though it is old, are kept.
    EXPECT_EQ(names, (std::vector<std::string>{".ombrix.ini.4242-2.part", "ombrix.ini", "ombrix.ini.tmp"}));
    // The fake window's defaults: zero positions and a checked box.
    EXPECT_EQ(ReadText(dir / "ombrix.ini"), "WindowPosX=0\r\nWindowPosY=0\r\nCheckForUpdates=True\r\n");
}

TEST(Settings, FileLivesBesideTheProgramOrInTheUsersConfig)
{
    struct TCase { TSettingsPlaces places; const char* expected; };
    // The program's own folder wins when its flag is true; otherwise an absolute config-home
    // folder is used, then .config under the home folder, and beside the program when both are
    // empty. A relative config home is passed over, and the program's extension is replaced by
    // .ini.
    const TCase cases[] = {
        {{"/opt/ombrix/ombrix", true, "/xdg", "/home/ann"}, "/opt/ombrix/ombrix.ini"},
        {{"/opt/ombrix/ombrix.bin", true, "", ""}, "/opt/ombrix/ombrix.ini"},
        {{"/usr/bin/ombrix", false, "/xdg", "/home/ann"}, "/xdg/ombrix/ombrix.ini"},
        {{"/usr/bin/ombrix", false, "", "/home/ann"}, "/home/ann/.config/ombrix/ombrix.ini"},
        {{"/usr/bin/ombrix", false, "relative/cfg", "/home/ann"}, "/home/ann/.config/ombrix/ombrix.ini"},
        {{"/usr/bin/ombrix", false, "", ""}, "/usr/bin/ombrix.ini"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SettingsFileName(c.places), fs::path(c.expected)) << c.places.Program << " " << c.places.XdgConfigHome;

    // This process: its own executable, whose folder the tests can write.
    const fs::path mine = SettingsFileName();
    EXPECT_EQ(mine.extension(), ".ini");
    // /proc/self/exe is the Linux link to the running executable, so the file name must follow the
    // test binary's own name.
    EXPECT_EQ(mine.stem(), fs::read_symlink("/proc/self/exe").stem());
}

}  // namespace
}  // namespace ombrix

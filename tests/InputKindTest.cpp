// An input that exists but is no file to read (a folder, a named pipe, a device) is named for what
// it is when probed, instead of being opened (a pipe would wait for a writer) or called missing.
#include "engine/Messages.h"
#include "engine/OmbrixManager.h"
#include "engine/OmbrixUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrix;
using namespace ombrix::test;

namespace {

TEST(InputKind, FoldersPipesAndDevicesAreNamedForWhatTheyAre)
{
    TTempDir dir;
    fs::create_directories(dir / "folder.tif");
    ASSERT_EQ(::mkfifo((dir / "pipe.kro").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe_4X3.raw").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "device.rgb");
    WriteTiff(dir / "real.tif", MakePattern(2, 2, 3, 8));
    fs::create_symlink(dir / "real.tif", dir / "link.tif");

    const struct {
        const char* Name;
        const char* Text;  // nullptr: a file the probe reads as before
    } cases[] = {
        {"folder.tif", msg::InputIsDirectory},
        {"pipe.kro", msg::InputIsFifo},
        {"pipe_4X3.raw", msg::InputIsFifo},
        {"device.rgb", msg::InputIsDevice},
        {"real.tif", nullptr},
        {"link.tif", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = (dir / c.Name).string();
        EXPECT_EQ(NotARegularFileText(path), c.Text ? c.Text + path : "");
        TScriptedDialogs dialogs;
        dialogs.RawAccept = true;
        dialogs.RawAnswer = TRawParams{4, 3, 8};
        TOmbrix om;
        om.Boxes = &dialogs;
        const bool ok = Probe(om, path, true);
        if (c.Text) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(dialogs.Messages, std::vector<std::string>{c.Text + path});
            EXPECT_TRUE(dialogs.RawAsks.empty()) << "the RAW dialog has nothing to ask about";
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(dialogs.Messages, std::vector<std::string>{});
        }
    }
    // A missing file is left to the caller's own "File not found".
    EXPECT_EQ(NotARegularFileText((dir / "gone.tif").string()), "");
    EXPECT_EQ(NotARegularFileText(""), "");
}

}  // namespace

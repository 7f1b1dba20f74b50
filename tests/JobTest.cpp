// Jobs as the front ends run them: a request and a context in, an outcome out. What the outcome
// says must match what is on disk, and the rules the front ends share are applied once.
#include "app/JobRunner.h"
#include "engine/Messages.h"
#include "resize/ResizeMessages.h"
#include "support/TestSupport.h"
#include "viewer/ViewerMessages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ombrix::test {
namespace {

// A context reporting to a recorder and showing its boxes through scripted ones.
struct TContext {
    TScriptedDialogs Boxes;
    TRecorder Rec;
    TJobContext Ctx;
    TContext()
    {
        Rec.Attach(Ctx);
        Ctx.Dialogs = &Boxes;
    }
};

TFileInfo Probed(const fs::path& path)
{
    TOmbrix om;
    EXPECT_TRUE(Probe(om, path));
    return om.InInfo;
}

std::vector<std::string> Listing(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TConvertRequest WholeImage(const TFileInfo& in, FileType kind, const std::string& dir)
{
    TConvertRequest r;
    r.Input = in;
    r.Output = TOutputSpec{dir, kind, false};
    r.Width = int32_t(in.Width);
    r.Height = int32_t(in.Height);
    return r;
}

// Each kind of outcome, with what it leaves on disk.
TEST(JobOutcome, ConvertEndsInEachKind)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(9, 40, 3, 8));
    const TFileInfo in = Probed(dir / "in.tif");
    fs::create_directories(dir / "out");
    const std::string out = (dir / "out" / "in.kro").string();

    {
        TContext c;
        const TOutcome o = ConvertAndCrop(WholeImage(in, KRO4, dir.Prefix() + "out/"), c.Ctx);
        EXPECT_EQ(o.Kind, TOutcome::Completed);
        EXPECT_EQ(o.Written, std::vector<std::string>{out});
        EXPECT_EQ(ReadKro(out), WithChannels(MakePattern(9, 40, 3, 8), 4));
    }
    {   // the user says No to replacing it
        WriteBytes(out, {1});
        TContext c;
        c.Boxes.Answers = {TAnswer::No};
        const TOutcome o = ConvertAndCrop(WholeImage(in, KRO4, dir.Prefix() + "out/"), c.Ctx);
        EXPECT_EQ(o.Kind, TOutcome::Declined);
        EXPECT_TRUE(o.Written.empty());
        EXPECT_TRUE(c.Rec.Errors.empty());
        EXPECT_EQ(ReadBytes(out), std::vector<uint8_t>{1});
        fs::remove(out);
    }
    {   // the user stops it: no output, and no message
        TContext c;
        c.Ctx.UpdateProgress = [&c](int32_t current) {
            if (current >= 14)
                c.Ctx.StopRequested = true;
        };
        const TOutcome o = ConvertAndCrop(WholeImage(in, KRO4, dir.Prefix() + "out/"), c.Ctx);
        EXPECT_EQ(o.Kind, TOutcome::Stopped);
        EXPECT_TRUE(o.Written.empty());
        EXPECT_TRUE(c.Rec.Errors.empty());
        EXPECT_TRUE(c.Ctx.StopRequested) << "a job never clears the user's stop request";
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
    {   // the input went away after it was probed
        fs::rename(dir / "in.tif", dir / "gone.tif");
        TContext c;
        const TOutcome o = ConvertAndCrop(WholeImage(in, KRO4, dir.Prefix() + "out/"), c.Ctx);
        EXPECT_EQ(o.Kind, TOutcome::Failed);
        EXPECT_EQ(o.Message, msg::FileNotFound);
        const std::string why = dir.Prefix() + "in.tif: No such file or directory";
        EXPECT_EQ(o.Reason, why);
        EXPECT_EQ(c.Rec.Errors, std::vector<std::string>{msg::FileNotFound + std::string("\n") + why});
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
    {   // a folder now stands where the input was
        fs::create_directories(dir / "in.tif");
        TContext c;
        const TOutcome o = ConvertAndCrop(WholeImage(in, KRO4, dir.Prefix() + "out/"), c.Ctx);
        EXPECT_EQ(o.Kind, TOutcome::Failed);
        EXPECT_EQ(c.Rec.Errors, std::vector<std::string>{msg::InputIsDirectory + dir.Prefix() + "in.tif"});
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}

// The grid a split returns is the grid on disk, and merging it gives the image back.
TEST(JobOutcome, SplitReturnsItsGridAndMergeJoinsIt)
{
    TTempDir dir;
    const TPixels pixels = MakePattern(25, 12, 3, 16);
    WriteRaw(dir / "pano_25X12.raw", pixels);
    fs::create_directories(dir / "tiles");
    TContext c;
    TSplitRequest split;
    split.Input = Probed(dir / "pano_25X12.raw");
    split.Output = TOutputSpec{dir.Prefix() + "tiles/", KRO4, false};
    split.TileWidth = 10;
    split.TileHeight = 10;
    const TOutcome s = SplitIntoTiles(split, c.Ctx);
    ASSERT_EQ(s.Kind, TOutcome::Completed);
    const TTileGrid& g = s.Grid;
    EXPECT_EQ(g.Cols, 3u);
    EXPECT_EQ(g.Rows, 2u);
    EXPECT_EQ(g.WidthOf(1), 10u);
    EXPECT_EQ(g.WidthOf(3), 5u);
    EXPECT_EQ(g.HeightOf(1), 10u);
    EXPECT_EQ(g.HeightOf(2), 2u);
    const std::string t = dir.Prefix() + "tiles/pano_";
    EXPECT_EQ(g.Names, (std::vector<std::string>{t + "10X10_x1y1.kro", t + "10X10_x2y1.kro", t + "5X10_x3y1.kro",
                                                 t + "10X2_x1y2.kro", t + "10X2_x2y2.kro", t + "5X2_x3y2.kro"}));
    EXPECT_EQ(s.Written, g.Names);
    EXPECT_EQ(Listing(dir / "tiles").size(), g.Names.size());

    TMergeRequest merge;
    merge.Tiles = g.Names;
    std::reverse(merge.Tiles.begin(), merge.Tiles.end());
    merge.Cols = g.Cols;
    merge.Rows = g.Rows;
    merge.Output = TOutputSpec{dir.Prefix(), TIF, true};
    const TOutcome m = MergeTiles(merge, c.Ctx);
    ASSERT_EQ(m.Kind, TOutcome::Completed);
    EXPECT_EQ(m.Written, std::vector<std::string>{dir.Prefix() + "pano.tif"});
    EXPECT_EQ(ReadTiff(dir / "pano.tif"), pixels);
}

// A tile that cannot be created fails the split with the file's name, and the reason the system
// gave travels in the outcome (a tile engine has no one to tell it to).
TEST(JobOutcome, SplitFailureCarriesTheSystemsReason)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(20, 10, 3, 8));
    fs::create_directories(dir / "t" / "in_10X10_x2y1.raw");  // a folder where a tile should go
    TContext c;
    c.Boxes.Answers = {TAnswer::All};
    TSplitRequest split;
    split.Input = Probed(dir / "in.tif");
    split.Output = TOutputSpec{dir.Prefix() + "t/", RAW, false};
    split.TileWidth = 10;
    split.TileHeight = 10;
    const TOutcome o = SplitIntoTiles(split, c.Ctx);
    EXPECT_EQ(o.Kind, TOutcome::Failed);
    const std::string name = dir.Prefix() + "t/in_10X10_x2y1.raw";
    EXPECT_EQ(o.Message, msg::CantCreateFile + name);
    EXPECT_EQ(o.Reason, name + ": Is a directory");
    EXPECT_TRUE(o.ReasonShown);
    // The tile engine's own box comes first; the message that ends the job carries the reason.
    EXPECT_EQ(c.Boxes.Messages, std::vector<std::string>{msg::WriteError});
    EXPECT_EQ(c.Rec.Errors, std::vector<std::string>{msg::CantCreateFile + name + "\n" + name + ": Is a directory"});
    // The band it failed in is not finished: nothing of it stays, and nothing is named.
    EXPECT_TRUE(o.Grid.Names.empty());
    EXPECT_FALSE(fs::exists(dir / "t" / "in_10X10_x1y1.raw"));
}

// A TIFF that cannot be created: the system's words come with the failure.
TEST(JobOutcome, TiffFailureCarriesTheSystemsReason)
{
    TTempDir dir;
    WriteRaw(dir / "in_6X4.raw", MakePattern(6, 4, 3, 8));
    fs::create_directories(dir / "out" / "in.tif");  // a folder where the output should go
    TContext c;
    c.Boxes.Answers = {TAnswer::Yes};
    const TOutcome o = ConvertAndCrop(WholeImage(Probed(dir / "in_6X4.raw"), TIF, dir.Prefix() + "out/"), c.Ctx);
    EXPECT_EQ(o.Kind, TOutcome::Failed);
    EXPECT_EQ(o.Message, msg::WriteError);
    const std::string name = dir.Prefix() + "out/in.tif";
    EXPECT_EQ(o.Reason, name + ": Is a directory");
    // The box that ends the job shows the file and the reason on its next line.
    EXPECT_EQ(c.Boxes.Messages, std::vector<std::string>{msg::WriteError + std::string("\n") + name + ": Is a directory"});
    EXPECT_TRUE(fs::is_directory(dir / "out" / "in.tif"));
}

// A stop holds for the rest of the job: the viewer's later phases do not start.
TEST(JobOutcome, StopDuringTheFirstPhaseEndsAMultiPhaseJob)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(600, 600, 3, 8));
    fs::create_directories(dir / "out");
    TContext c;
    c.Ctx.UpdateProgress = [&c](int32_t) { c.Ctx.StopRequested = true; };
    TViewerRequest r;
    r.Input = Probed(dir / "in.tif");
    r.Params.OutputDir = dir.Prefix() + "out/";
    r.Params.AssetDir = OMBRIX_VIEWER_ASSET_DIR;
    const TOutcome o = CreateWebViewer(r, c.Ctx);
    EXPECT_EQ(o.Kind, TOutcome::Stopped);
    ASSERT_FALSE(c.Rec.Shows.empty());
    for (const auto& show : c.Rec.Shows)
        EXPECT_EQ(show.second, msg::CreatingTiles);
    EXPECT_FALSE(fs::exists(dir / "out" / "img_files" / "9"));
}

// A viewer over an earlier one asks through the context's boxes, as the window's; No ends the job
// as declined with nothing touched.
TEST(JobOutcome, AViewerOverAnEarlierOneAsksFirst)
{
    TTempDir dir;
    WriteTiff(dir / "in.tif", MakePattern(300, 200, 3, 8));
    fs::create_directories(dir / "out");
    TViewerRequest r;
    r.Input = Probed(dir / "in.tif");
    r.Params.OutputDir = dir.Prefix() + "out/";
    r.Params.AssetDir = OMBRIX_VIEWER_ASSET_DIR;
    {
        TContext c;
        ASSERT_EQ(CreateWebViewer(r, c.Ctx).Kind, TOutcome::Completed);
        EXPECT_TRUE(c.Boxes.Questions.empty());
    }
    const auto page = ReadBytes(dir / "out" / "OpenSeadragon.html");
    const auto mtime = fs::last_write_time(dir / "out" / "img_files" / "9" / "0_0.jpg");
    {
        TContext c;
        c.Boxes.Answers = {TAnswer::No};
        const TOutcome o = CreateWebViewer(r, c.Ctx);
        EXPECT_EQ(o.Kind, TOutcome::Declined);
        EXPECT_EQ(c.Boxes.Questions, (std::vector<std::string>{msg::OutputExists}));
        EXPECT_TRUE(c.Rec.Shows.empty());
        EXPECT_EQ(fs::last_write_time(dir / "out" / "img_files" / "9" / "0_0.jpg"), mtime);
    }
    {
        TContext c;
        c.Boxes.Answers = {TAnswer::All};
        EXPECT_EQ(CreateWebViewer(r, c.Ctx).Kind, TOutcome::Completed);
        EXPECT_EQ(c.Boxes.Questions.size(), size_t(1));
    }
    EXPECT_EQ(ReadBytes(dir / "out" / "OpenSeadragon.html"), page);
}

// The rules both front ends share, applied to what they read from their fields or flags.
TEST(JobRunner, BuildsTheRequestOnce)
{
    TTempDir dir;
    TJobInputs in;
    in.Input.FileName = dir.Prefix() + "pano.tif";
    in.Input.Width = 40000;
    in.Input.Height = 30000;

    in.Kind = TJobKind::Viewer;
    in.PanoJs = true;
    in.ViewerTileSize = 512;
    in.Png = true;
    in.JpgQuality = 70;
    {
        const TViewerRequest r = std::get<TViewerRequest>(BuildRequest(in).Request);
        EXPECT_EQ(r.Params.TileSize, 256);  // PanoJS reads 256-pixel JPEG tiles only
        EXPECT_FALSE(r.Params.Png);
        EXPECT_TRUE(r.Params.PanoJs && !r.Params.OpenSeadragon);
        EXPECT_EQ(int(r.Params.JpgQuality), 70);
        EXPECT_EQ(r.Params.OutputDir, dir.Prefix());
    }
    in.PanoJs = false;
    {
        const TViewerRequest r = std::get<TViewerRequest>(BuildRequest(in).Request);
        EXPECT_EQ(r.Params.TileSize, 512);
        EXPECT_TRUE(r.Params.Png && !r.Params.Jpg);
        EXPECT_TRUE(r.Params.OpenSeadragon);
    }

    in.Kind = TJobKind::Resize;
    in.NewWidth = 4000;
    in.Output = TOutputChoice::TiffLzw;
    in.OutputDir = (dir / "missing").string();  // a field naming no directory is ignored
    {
        const TResizeRequest r = std::get<TResizeRequest>(BuildRequest(in).Request);
        EXPECT_EQ(r.NewHeight, 3000u);
        EXPECT_EQ(r.Output.Kind, TIF);
        EXPECT_TRUE(r.Output.Lzw);
        EXPECT_EQ(r.Output.Dir, dir.Prefix());
    }

    in.Kind = TJobKind::Crop;
    in.CropX = 39990;
    in.CropWidth = 20;
    in.CropHeight = 1;
    EXPECT_EQ(BuildRequest(in).Refusal, std::string(msg::CropWidth) + "10");
    in.CropWidth = 10;
    {
        const TBuiltRequest b = BuildRequest(in);
        EXPECT_EQ(b.Refusal, "");
        const TConvertRequest r = std::get<TConvertRequest>(b.Request);
        EXPECT_EQ(r.Left, 39990);
        EXPECT_EQ(r.Width, 10);
    }
    in.Kind = TJobKind::Convert;
    {
        const TConvertRequest r = std::get<TConvertRequest>(BuildRequest(in).Request);
        EXPECT_EQ(r.Left, 0);
        EXPECT_EQ(r.Width, 40000);
        EXPECT_EQ(r.Height, 30000);
    }

    // A refused request is reported through the context and fails before anything starts.
    in.Kind = TJobKind::Merge;
    in.Tiles = {dir.Prefix() + "a_x1y1.tif"};
    in.MergeCols = 2;
    in.MergeRows = 1;
    TContext c;
    int starts = 0;
    c.Ctx.Starting = [&starts] { ++starts; };
    const TOutcome o = RunJob(in, c.Ctx);
    const std::string missing = std::string(msg::FilesMissing) + "2" + msg::FilesSuffix;
    EXPECT_EQ(o.Kind, TOutcome::Failed);
    EXPECT_EQ(o.Message, missing);
    EXPECT_EQ(c.Rec.Errors, std::vector<std::string>{missing});
    EXPECT_EQ(starts, 0);
}

}  // namespace
}  // namespace ombrix::test

// A TIFF input cut short by another program while ombrix-cli reads it, at moments spread over
// the job: convert, crop, split and viewer, on LZW in one strip, LZW in strips of 64 rows and
// uncompressed strips. The program never dies by a signal (SIGBUS from its memory map of the
// input was the danger); a job that meets the cut says so with its read error and ends
// "Operation aborted" with exit status 1, and a convert or crop leaves no output. (What a split or
// a viewer keeps of an unfinished run is the business of their own fault tests.)
#include "CliChild.h"
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <random>

using namespace ombrix::test;

namespace {

constexpr uint32_t kWidth = 2400, kHeight = 1600;

// An RGB image of noise on a gradient: it compresses badly, so its LZW strips are long.
void WriteNoisyTiff(const fs::path& path, bool lzw, uint32_t rowsPerStrip)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(lzw ? COMPRESSION_LZW : COMPRESSION_NONE));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::mt19937 rng(4);
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i / 7 + y / 3 + rng() % 64);
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
}

struct TLayout {
    const char* Name;
    bool Lzw;
    uint32_t RowsPerStrip;
};

struct TJob {
    const char* Name;
    std::vector<std::string> Args;  // after the input
    bool SingleOutput;              // convert and crop: nothing may be left when they fail
    const char* ReadError;          // what the job says when its input fails it
};

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string());
    return names;
}

// The messages of a run: its stderr without progress lines.
std::vector<std::string> Messages(const TRun& r)
{
    std::vector<std::string> lines;
    for (const std::string& l : r.ErrLines())
        if (l.rfind("{\"job\"", 0) != 0)
            lines.push_back(l);
    return lines;
}

} // namespace

TEST(CliCutInput, NeverASignalAlwaysAMessage)
{
    const TLayout layouts[] = {
        {"LZW in one strip", true, kHeight},
        {"LZW in strips of 64 rows", true, 64},
        {"uncompressed", false, 16},
    };
    const TJob jobs[] = {
        {"convert", {"--format", "kro"}, true, "Read file error"},
        {"crop", {"--x", "100", "--y", "50", "--width", "2000", "--height", "1500", "--format", "tiff"}, true,
         "Read file error"},
        {"split", {"--tile", "800x800"}, false, "Input file read error"},
        {"viewer", {}, false, "Input file read error"},
    };
    constexpr int kTimings = 4;
    TTempDir dir;
    std::mt19937 rng(2026);
    int runs = 0, stoppedByTheCut = 0;
    for (const TLayout& layout : layouts) {
        const fs::path original = dir / "original.tif";
        WriteNoisyTiff(original, layout.Lzw, layout.RowsPerStrip);
        const uintmax_t size = fs::file_size(original);
        for (const TJob& job : jobs) {
            // A run on the whole file first: it must succeed, and it measures how long the job
            // goes on after its first progress line, the span the cuts are spread over.
            double span = 0;
            for (int timing = -1; timing < kTimings; ++timing) {
                const fs::path run = dir / "run";
                fs::remove_all(run);
                fs::create_directories(run / "out");
                const fs::path in = run / "pano.tif";
                fs::copy_file(original, in);
                std::vector<std::string> args{job.Name, in.string()};
                args.insert(args.end(), job.Args.begin(), job.Args.end());
                for (const char* a : {"--out", "", "--progress", "json"})
                    args.push_back(*a ? a : (run / "out").string());
                const std::string what = std::string(job.Name) + ", " + layout.Name + ", timing " +
                                         std::to_string(timing);

                TCliChild child(args);
                const bool underWay = child.WaitForErrLine(IsProgressUnderWay);
                const auto seen = std::chrono::steady_clock::now();
                uintmax_t cutTo = size;
                if (timing >= 0 && underWay) {
                    const auto delay = std::chrono::duration<double>(span * (rng() % 1000) / 1000.0);
                    std::this_thread::sleep_for(delay);
                    cutTo = rng() % size;
                    fs::resize_file(in, cutTo);
                }
                const TRun r = child.Wait();
                const std::vector<std::string> messages = Messages(r);
                ASSERT_LT(r.Code, 128) << what << ": killed by signal " << r.Code - 128 << " (cut to " << cutTo
                                       << " of " << size << " bytes)";
                if (timing < 0) {
                    ASSERT_EQ(r.Code, 0) << what << "\n" << r.Err;
                    span = std::chrono::duration<double>(std::chrono::steady_clock::now() - seen).count();
                    continue;
                }
                ++runs;
                if (r.Code == 0) {
                    // the cut came after the job had read its last line
                    EXPECT_FALSE(r.Out.empty()) << what;
                    continue;
                }
                ++stoppedByTheCut;
                EXPECT_EQ(r.Code, 1) << what << "\n" << r.Err;
                ASSERT_GE(messages.size(), 2u) << what << ": no message\n" << r.Err;
                EXPECT_EQ(messages.back(), "Operation aborted") << what;
                EXPECT_NE(std::find(messages.begin(), messages.end(), job.ReadError), messages.end())
                    << what << "\n" << r.Err;
                if (job.SingleOutput) {
                    EXPECT_EQ(Entries(run / "out"), std::vector<std::string>{}) << what;
                }
            }
        }
    }
    std::cout << runs << " cuts at random moments: " << stoppedByTheCut << " stopped the job with a message, "
              << runs - stoppedByTheCut << " came after its last read, none ended by a signal\n";
}

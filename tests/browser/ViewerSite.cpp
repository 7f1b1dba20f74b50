// Builds the site the browser tests open: both viewers of one generated image in one folder,
// and "pattern.json" naming where the image's markers are.
//
// The image is a grey checkerboard of 64-pixel squares with a red and a blue 120-pixel marker,
// so that a misplaced, flipped or missing tile shows as a wrong colour at a known place.
#include "support/TestSupport.h"
#include "viewer/webViewer.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>

using namespace ombrix;
using namespace ombrix::test;

namespace {

constexpr uint32_t kWidth = 3000;
constexpr uint32_t kHeight = 2000;
struct TMarker { const char* Name; uint32_t Left, Top, Size; uint16_t R, G, B; };
constexpr TMarker kMarkers[] = {{"red", 2100, 500, 120, 255, 0, 0}, {"blue", 500, 1500, 120, 0, 0, 255}};

TPixels Pattern()
{
    TPixels p{kWidth, kHeight, 3, 8, {}};
    p.Samples.resize(size_t(kWidth) * kHeight * 3);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint16_t rgb[3];
            const uint16_t grey = ((x / 64 + y / 64) % 2) ? 160 : 96;
            rgb[0] = rgb[1] = rgb[2] = grey;
            for (const TMarker& m : kMarkers)
                if (x >= m.Left && x < m.Left + m.Size && y >= m.Top && y < m.Top + m.Size) {
                    rgb[0] = m.R;
                    rgb[1] = m.G;
                    rgb[2] = m.B;
                }
            for (uint32_t c = 0; c < 3; ++c)
                p.Samples[(size_t(y) * kWidth + x) * 3 + c] = rgb[c];
        }
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: viewer_site ASSET_DIR OUTPUT_DIR\n";
        return 2;
    }
    try {
        const fs::path site = fs::absolute(argv[2]);
        fs::remove_all(site);
        fs::create_directories(site);
        TTempDir in;
        WriteTiff(in / "pattern.tif", Pattern());

        TOmbrix om;
        om.OnShowError = [](const std::string& m) { std::cerr << "error: " << m << "\n"; };
        om.OnShowProgress = [&om](int32_t, const std::string&) { om.Aborted = false; };
        if (!Probe(om, in / "pattern.tif"))
            throw std::runtime_error("cannot probe the generated image");
        TViewerParams params;
        params.AssetDir = argv[1];
        params.PanoJs = true;
        params.OpenSeadragon = true;
        params.OutputDir = site.string() + "/";
        CreateWebViewer(om, params);
        if (om.Aborted)
            throw std::runtime_error("the viewer job failed");

        std::ofstream json(site / "pattern.json");
        json << "{\"width\": " << kWidth << ", \"height\": " << kHeight << ", \"tileSize\": 256, \"markers\": [";
        for (size_t i = 0; i < std::size(kMarkers); ++i) {
            const TMarker& m = kMarkers[i];
            json << (i ? ", " : "") << "{\"name\": \"" << m.Name << "\", \"left\": " << m.Left << ", \"top\": " << m.Top
                 << ", \"size\": " << m.Size << ", \"rgb\": [" << m.R << ", " << m.G << ", " << m.B << "]}";
        }
        json << "]}\n";
        if (!json.flush())
            throw std::runtime_error("cannot write pattern.json");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}

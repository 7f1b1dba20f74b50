// LoadEncodedImage on arbitrary JPEG and PNG bytes: a file either loads into a valid image or
// leaves the record empty (or as it was, when no codec takes it). What loads is resampled as
// the pyramid builder does and saved again, and what is saved loads back at the same size.
#include "fuzz/FuzzSupport.h"

#include "image/ImageCodecs.h"

#include <cstdlib>
#include <cstring>

using namespace ombrix;
using namespace ombrix::fuzz;

void OmbrixFuzzSeeds()
{
    TImageData image;
    for (const auto& [w, h] : {std::pair{7, 5}, std::pair{1, 1}, std::pair{33, 17}}) {
        if (!AllocImageData(w, h, ifR8G8B8, image))
            std::abort();
        for (int32_t i = 0; i < image.Size; ++i)
            image.Bits[i] = static_cast<uint8_t>(i * 37 + w);
        for (const char* ext : {".jpg", ".png"}) {
            const std::string path = Scratch() + "seed" + ext;
            if (!SaveEncodedImage(path, image))
                std::abort();
            EmitSeed(std::to_string(w) + "x" + std::to_string(h) + ext, ReadFile(path));
        }
        ReleaseImageData(image);
    }
    if (!AllocImageData(9, 4, ifR16G16B16, image))
        std::abort();
    std::memset(image.Bits, 0x5C, size_t(image.Size));
    if (!SaveEncodedImage(Scratch() + "seed16.png", image))
        std::abort();
    EmitSeed("9x4-16bit.png", ReadFile(Scratch() + "seed16.png"));
    ReleaseImageData(image);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The extension comes from the file's length, so that its bytes stay a JPEG or PNG; a wrong
    // extension makes the loader fall back on the signature.
    const char* exts[] = {".jpg", ".png", ".jpeg", ".PNG", ".tif"};
    const std::string path = Scratch() + "in" + exts[size % 5];
    WriteFile(path, data, size);

    TImageData image;
    if (!AllocImageData(2, 2, ifR8G8B8, image))  // a record holding something before the load
        std::abort();
    const TImageData before = image;
    const bool loaded = LoadEncodedImage(path, image);
    if (loaded) {
        if (!IsValidImage(image) || image.Format != ifR8G8B8)
            std::abort();
        const int32_t w = image.Width, h = image.Height;
        // Shrink to half as the pyramid builder does, then save and load again.
        if (uint64_t(w) * uint64_t(h) <= (1u << 20)) {
            if (w > 1 && h > 1)
                (void)ResampleImage(image, (w + 1) / 2, (h + 1) / 2, rfBilinear);
            const std::string out = Scratch() + (size % 2 ? "out.png" : "out.jpg");
            if (!SaveEncodedImage(out, image))
                std::abort();
            TImageData again;
            if (!LoadEncodedImage(out, again) || again.Width != image.Width || again.Height != image.Height)
                std::abort();
            ReleaseImageData(again);
        }
        ReleaseImageData(image);
    } else if (image.Bits == before.Bits) {
        ReleaseImageData(image);  // no codec took it: the record is as it was
    } else if (image.Bits != nullptr || image.Width != 0 || image.Height != 0 || image.Size != 0) {
        std::abort();             // a failed decode leaves the record empty
    }
    return 0;
}

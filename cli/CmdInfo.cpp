// ombrix-cli info FILE: what the window's information panel shows about an input.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include "app/FrontEndChecks.h"
#include "engine/OmbrixUtils.h"
#include "engine/TiffMeta.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace ombrix::cli {

namespace {

struct TInfoOptions {
    std::vector<std::string> Inputs;
    bool Json = false;
    TCommonOptions Common;
};

const char* KindName(FileType kind)
{
    switch (kind) {
    case TIF: return "tiff";
    case RAW: return "raw";
    case KRO4: return "kro";
    case JPG: return "jpeg";
    case PNG: return "png";
    case NV: break;
    }
    return "unknown";
}

// One line, one object: what the engine's probe knows about the file. Bits and channels are what
// the file holds, as in the text form; compression and layout only where the kind has them.
void PrintJson(const std::string& path, const TFileInfo& in)
{
    std::printf("{\"path\":%s,\"kind\":\"%s\",\"width\":%u,\"height\":%u,\"bits\":%u,\"channels\":%u,"
                "\"pixel_count\":%llu,\"file_size\":%lld",
                JsonString(path).c_str(), KindName(in.ImageType), unsigned(in.Width), unsigned(in.Height),
                unsigned(in.StoredBits), unsigned(in.StoredChannels),
                static_cast<unsigned long long>(uint64_t(in.Width) * in.Height), static_cast<long long>(in.FileSize));
    if (!in.Compression.empty())
        std::printf(",\"compression\":%s", JsonString(in.Compression).c_str());
    if (!in.Layout.empty())
        std::printf(",\"layout\":%s", JsonString(in.Layout).c_str());
    std::printf(",\"pages\":%u", unsigned(in.Pages > 0 ? in.Pages : 1));
    // Resolution and colour profile: what TIFF outputs carry over (other kinds have none here).
    const TImageMeta meta = ReadImageMeta(path);
    if (meta.HasResolution) {
        const char* unit = meta.ResolutionUnit == 3 ? "centimeter" : meta.ResolutionUnit == 1 ? "none" : "inch";
        std::printf(",\"resolution\":{\"x\":%g,\"y\":%g,\"unit\":\"%s\"}", double(meta.XResolution),
                    double(meta.YResolution), unit);
    } else {
        std::printf(",\"resolution\":null");
    }
    std::printf(",\"icc_profile\":%s", meta.IccProfile.empty() ? "false" : "true");
    if (!meta.IccProfile.empty())
        std::printf(",\"icc_description\":%s", JsonString(IccDescription(meta.IccProfile)).c_str());
    std::printf("}\n");
}

int RunInfo(const TInfoOptions& o, const std::string& input)
{
    TCliSession session(o.Common, "Info");
    if (!session.ProbeInput(input))
        return kExitFailed;
    const TFileInfo& in = session.Engine().InInfo;
    if (o.Json) {
        PrintJson(input, in);
        return kExitOk;
    }
    if (o.Inputs.size() > 1)
        std::printf("File: %s\n", input.c_str());  // which file the lines below describe
    std::printf("File size: %s\n", FormatThousands(in.FileSize).c_str());
    std::printf("Width: %s\n", FormatThousands(in.Width).c_str());
    std::printf("Height: %s\n", FormatThousands(in.Height).c_str());
    // What the file holds, not the lines it is read as (grey is read as RGB).
    std::printf("Bits: %u\n", unsigned(in.StoredBits));
    std::printf("Channels: %u\n", unsigned(in.StoredChannels));
    std::printf("Image: %s\n", FormatPixelCount(int64_t(uint64_t(in.Width) * in.Height)).c_str());
    if (!in.Compression.empty())
        std::printf("Compression: %s\n", in.Compression.c_str());
    if (!in.Layout.empty())
        std::printf("Layout: %s\n", in.Layout.c_str());
    if (in.Pages > 1)
        std::printf("Pages: %u (the first is read)\n", unsigned(in.Pages));
    if (!o.Common.Quiet)
        session.Error(msg::ImageIsValid);
    return kExitOk;
}

}  // namespace

void RegisterInfo(CLI::App& app, TAction& action)
{
    auto o = std::make_shared<TInfoOptions>();
    CLI::App* sub = app.add_subcommand("info", "Show the size, depth and channels of an image");
    sub->add_option("FILE", o->Inputs, "TIFF, JPEG, PNG, RAW or KRO images, described in turn")->required();
    sub->add_flag("--json", o->Json, "Print one JSON object (path, kind, width, height, bits, channels, "
                                     "pixel_count, file_size, compression, layout, pages, resolution, "
                                     "icc_profile, icc_description) on one line instead of the text");
    AddCommonFlags(*sub, o->Common, false);
    AddKeepGoingFlag(*sub, o->Common);
    sub->callback([o, &action] {
        action = [o] { return RunEach(o->Inputs, o->Common, [o](const std::string& in) { return RunInfo(*o, in); }); };
    });
}

}  // namespace ombrix::cli

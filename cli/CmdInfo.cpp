// ombrix-cli info FILE: what the window's information panel shows about an input.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include "app/FrontEndChecks.h"
#include "engine/OmbrixUtils.h"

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
    case NV: break;
    }
    return "unknown";
}

// One line, one object: what the engine's probe knows about the file.
void PrintJson(const std::string& path, const TFileInfo& in)
{
    std::printf("{\"path\":%s,\"kind\":\"%s\",\"width\":%u,\"height\":%u,\"bits\":%u,\"channels\":%u,"
                "\"pixel_count\":%llu,\"file_size\":%lld}\n",
                JsonString(path).c_str(), KindName(in.ImageType), unsigned(in.Width), unsigned(in.Height),
                unsigned(in.Bits), unsigned(in.Channels),
                static_cast<unsigned long long>(uint64_t(in.Width) * in.Height), static_cast<long long>(in.FileSize));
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
    std::printf("Bits: %u\n", unsigned(in.Bits));
    std::printf("Channels: %u\n", unsigned(in.Channels));
    std::printf("Image: %s\n", FormatPixelCount(int64_t(uint64_t(in.Width) * in.Height)).c_str());
    if (!o.Common.Quiet)
        session.Error(msg::ImageIsValid);
    return kExitOk;
}

}  // namespace

void RegisterInfo(CLI::App& app, TAction& action)
{
    auto o = std::make_shared<TInfoOptions>();
    CLI::App* sub = app.add_subcommand("info", "Show the size, depth and channels of an image");
    sub->add_option("FILE", o->Inputs, "TIFF, RAW or KRO images, described in turn")->required();
    sub->add_flag("--json", o->Json, "Print one JSON object (path, kind, width, height, bits, channels, "
                                     "pixel_count, file_size) on one line instead of the text");
    AddCommonFlags(*sub, o->Common, false);
    AddKeepGoingFlag(*sub, o->Common);
    sub->callback([o, &action] {
        action = [o] { return RunEach(o->Inputs, o->Common, [o](const std::string& in) { return RunInfo(*o, in); }); };
    });
}

}  // namespace ombrix::cli

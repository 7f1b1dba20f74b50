// ombrix-cli convert FILE and ombrix-cli crop FILE --x --y --width --height: the whole image or
// a rectangle of it, rewritten in the chosen kind.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include "app/FrontEndChecks.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <memory>

namespace ombrix::cli {

namespace {

struct TConvertOptions {
    std::string Input;
    int64_t X = 0, Y = 0, Width = 0, Height = 0;
    bool Crop = false;
    TCommonOptions Common;
};

int RunConvert(const TConvertOptions& o)
{
    TCliSession session(o.Common, o.Crop ? "Cropping" : "Converting");
    TOmbrix& om = session.Engine();
    if (!session.ProbeInput(o.Input))
        return session.Refuse("");
    std::string outPrefix;
    if (!session.PrepareOutput(o.Input, outPrefix))
        return session.Refuse("");
    int64_t x = 0, y = 0, w = om.InInfo.Width, h = om.InInfo.Height;
    if (o.Crop) {
        const std::string refusal = CheckCropRect(o.X, o.Y, o.Width, o.Height, om.InInfo.Width, om.InInfo.Height);
        if (!refusal.empty())
            return session.Refuse(refusal);
        x = o.X, y = o.Y, w = o.Width, h = o.Height;
    }
    session.Progress().PixelsPerStep = uint64_t(w);
    om.OutInfo.FileName.clear();
    om.ConvertAndCrop(int32_t(x), int32_t(y), int32_t(w), int32_t(h), outPrefix, "");
    // A refused output (the input's own name, no space, no file) leaves Aborted as it was and
    // writes nothing; that is no success.
    struct stat st {};
    if (!om.Aborted && (om.OutInfo.FileName.empty() || ::stat(om.OutInfo.FileName.c_str(), &st) != 0))
        om.Aborted = true;
    if (!om.Aborted)
        session.Result(om.OutInfo.FileName);
    return session.Finish();
}

void Register(CLI::App& app, TAction& action, bool crop)
{
    auto o = std::make_shared<TConvertOptions>();
    o->Crop = crop;
    CLI::App* sub = crop ? app.add_subcommand("crop", "Cut a rectangle out of an image")
                         : app.add_subcommand("convert", "Rewrite an image in another file kind");
    sub->add_option("FILE", o->Input, "TIFF, RAW or KRO image")->required();
    if (crop) {
        sub->add_option("--x", o->X, "First column of the rectangle, from 0")->required();
        sub->add_option("--y", o->Y, "First line of the rectangle, from 0")->required();
        sub->add_option("--width", o->Width, "Columns in the rectangle")->required();
        sub->add_option("--height", o->Height, "Lines in the rectangle")->required();
    }
    AddCommonFlags(*sub, o->Common);
    sub->callback([o, &action] { action = [o] { return RunConvert(*o); }; });
}

}  // namespace

void RegisterConvert(CLI::App& app, TAction& action) { Register(app, action, false); }

void RegisterCrop(CLI::App& app, TAction& action) { Register(app, action, true); }

}  // namespace ombrix::cli

// ombrix-cli convert FILE and ombrix-cli crop FILE --x --y --width --height: the whole image or
// a rectangle of it, rewritten in the chosen kind.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

namespace ombrix::cli {

namespace {

// Options shared by convert and crop: Crop picks the job kind, and X, Y, Width and Height get
// values only from the crop flags, staying 0 for convert.
struct TConvertOptions {
    std::vector<std::string> Inputs;  // crop: one
    int64_t X = 0, Y = 0, Width = 0, Height = 0;
    bool Crop = false;
    TCommonOptions Common;
};

// Runs the job for one input; convert calls it once per file through RunEach, crop once for its
// single file.
int RunConvert(const TConvertOptions& o, const std::string& input)
{
    TCliSession session(o.Common, o.Crop ? "Cropping" : "Converting");
    // An unreadable input or an unusable output folder ends this file's run before any job input
    // is built.
    if (!session.ProbeInput(input) || !session.CheckOutputDir({input}))
        return session.Refuse("");
    TJobInputs in = session.Inputs(o.Crop ? TJobKind::Crop : TJobKind::Convert);
    // The rectangle is copied for both kinds; for convert it is all zeros.
    in.CropX = o.X, in.CropY = o.Y, in.CropWidth = o.Width, in.CropHeight = o.Height;
    // A progress step is one output line: the rectangle's width for crop, clamped so a negative
    // --width gives 0 rather than a huge unsigned count, or the input's full width for convert.
    session.Progress().PixelsPerStep = o.Crop ? uint64_t(std::max<int64_t>(o.Width, 0)) : in.Input.Width;
    return session.Run(in);
}

void Register(CLI::App& app, TAction& action, bool crop)
{
    // Held by shared_ptr because the callback and the action it sets both capture the options and
    // outlive this function.
    auto o = std::make_shared<TConvertOptions>();
    o->Crop = crop;
    CLI::App* sub = crop ? app.add_subcommand("crop", "Cut a rectangle out of an image")
                         : app.add_subcommand("convert", "Rewrite an image in another file kind");
    // Crop accepts exactly one FILE; convert accepts any number.
    if (crop)
        sub->add_option("FILE", o->Inputs, "TIFF, RAW or KRO image")->required()->expected(1);
    else
        sub->add_option("FILE", o->Inputs, "TIFF, RAW or KRO images, converted in turn")->required();
    if (crop) {
        sub->add_option("--x", o->X, "First column of the rectangle, from 0")->required();
        sub->add_option("--y", o->Y, "First line of the rectangle, from 0")->required();
        sub->add_option("--width", o->Width, "Columns in the rectangle")->required();
        sub->add_option("--height", o->Height, "Lines in the rectangle")->required();
    }
    AddCommonFlags(*sub, o->Common, true, true);
    AddOutputFileFlag(*sub, o->Common);
    // Only convert takes several inputs, so only it gets the flag to go on past a failed file.
    if (!crop)
        AddKeepGoingFlag(*sub, o->Common);
    // Parsing only stores the action; the files are converted later, when the action is called.
    sub->callback([o, &action] {
        action = [o] {
            return RunEach(o->Inputs, o->Common, [o](const std::string& in) { return RunConvert(*o, in); });
        };
    });
}

}  // namespace

void RegisterConvert(CLI::App& app, TAction& action) { Register(app, action, false); }

void RegisterCrop(CLI::App& app, TAction& action) { Register(app, action, true); }

}  // namespace ombrix::cli

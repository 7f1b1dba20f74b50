// The parameter fields' shared change handler and the viewer choices.
#include "ui/Main.h"

#include "engine/OmbrixManager.h"
#include "app/WindowRules.h"
#include "resize/ResizePlan.h"
#include "ui/NumberEdit.h"

#include <QRadioButton>

namespace ombrix::ui {

namespace {

// A tile side must lie between these two; a typed count giving a side outside them shows "Error"
// in the size field, and a side below kMinTile turns its count to "?".
constexpr int64_t kMinTile = 256;
constexpr int64_t kMaxTile = 10'000'000;

} // namespace

// One handler serves every parameter field and does nothing until the input image is known. Steps,
// in this order: a size field is capped to its image side and to kMaxTile; a count typed into
// focus sets the matching size; a size sets both counts; a resize width sets the height.
void TFrmMain::jvSplitWidthChange(TNumberEdit* field)
{
    const TFileInfo& in = Ombrix.InInfo;
    if (!in.ImageIsOk) return;
    const int64_t w = in.Width;
    const int64_t h = in.Height;

    if (field == jvSplitWidth) {
        if (jvSplitWidth->Value() > w) jvSplitWidth->SetValue(w);
        if (jvSplitWidth->Value() > kMaxTile) jvSplitWidth->SetValue(kMaxTile);
    }
    if (field == jvSplitHeight) {
        if (jvSplitHeight->Value() > h) jvSplitHeight->SetValue(h);
        if (jvSplitHeight->Value() > kMaxTile) jvSplitHeight->SetValue(kMaxTile);
    }
    // A typed number of tiles gives the tile size; its own change then sets both counts.
    const struct {
        TNumberEdit* Count;
        TNumberEdit* Size;
        int64_t Side;
    } counts[] = {{jvSplitX, jvSplitWidth, w}, {jvSplitY, jvSplitHeight, h}};
    for (const auto& c : counts) {
        // Only a count with focus drives its size. When the size's own change sets the counts, the
        // count fields lack focus, so the two never call each other in a loop. Example: width
        // 1000, count 3 gives tile 334, and the size's change then sets the count to CeilDiv(1000,
        // 334) = 3; count 5 gives 200, below kMinTile, so "Error". A count of 0 changes nothing.
        if (field != c.Count || !c.Count->hasFocus()) continue;
        const int64_t n = c.Count->Value();
        if (n > 0) {
            const int64_t tile = CeilDiv(c.Side, n);
            if (tile < kMinTile || tile > kMaxTile)
                c.Size->SetText(QStringLiteral("Error"));
            else
                c.Size->SetValue(tile);
        }
    }
    if (field == jvSplitWidth || field == jvSplitHeight) {
        const int64_t tw = jvSplitWidth->Value();
        const int64_t th = jvSplitHeight->Value();
        // "?" goes through SetText, which keeps no digits, so the count field shows its lower
        // limit.
        if (tw >= kMinTile && th >= kMinTile) {
            jvSplitX->SetValue(CeilDiv(w, tw));
            jvSplitY->SetValue(CeilDiv(h, th));
        } else {
            if (tw < kMinTile) jvSplitX->SetText(QStringLiteral("?"));
            if (th < kMinTile) jvSplitY->SetText(QStringLiteral("?"));
        }
    }
    // The height comes from the image's sides and the new width through ResizeHeightFor; a width
    // below kMinTile leaves the height as it is.
    if (field == jvResizeW && jvResizeW->Value() >= kMinTile)
        jvResizeH->SetValue(ResizeHeightFor(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                            static_cast<uint32_t>(jvResizeW->Value())));
}

void TFrmMain::rbViewerOpenSeaDragonClick()
{
    JvveViewerTileSize->setEnabled(true);
    rbViewerPng->setEnabled(true);
    JvveViewerPngCompression->setEnabled(true);
}

// PanoJS takes no tile size or PNG choice, so these are greyed and the tile size goes back to 256.
void TFrmMain::rbViewerPanoJSClick()
{
    JvveViewerTileSize->setEnabled(false);
    rbViewerPng->setEnabled(false);
    JvveViewerPngCompression->setEnabled(false);
    JvveViewerTileSize->SetValue(256);
}

} // namespace ombrix::ui

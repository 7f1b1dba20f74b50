// The engine's modal boxes shown with Qt: OK messages, the Yes / No / Yes to All overwrite
// question, the normal cursor, and the RAW parameters dialog.
#pragma once

#include "engine/Dialogs.h"

namespace ombrix::ui {

class TFrmRawInfo;

class TQtDialogs final : public TDialogs {
  public:
    explicit TQtDialogs(TFrmRawInfo& rawInfo) : rawInfo_(rawInfo) {}
    void ShowMessage(const std::string& msg) override;
    TAnswer AskYesNoAll(const std::string& msg) override;
    void ResetCursor() override;
    bool AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out) override;

  private:
    TFrmRawInfo& rawInfo_;
};

} // namespace ombrix::ui

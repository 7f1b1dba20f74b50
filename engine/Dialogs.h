// The engine's modal boxes: an OK message, the Yes/No/All overwrite question, resetting the
// mouse pointer, and the RAW parameters dialog. The window and the command-line front end hand
// their own to the engine (TOmbrix::Boxes) and to the jobs (TJobContext::Dialogs); the engine
// never talks to a toolkit.
#pragma once

#include <cstdint>
#include <string>

namespace ombrix {

enum class TAnswer { Yes, No, All };

// What the RAW parameters dialog returns on accept.
struct TRawParams {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t Bits = 8;  // 8 or 16
};

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // A modal box with the text and an OK button.
    virtual void ShowMessage(const std::string& msg) = 0;
    // A confirmation with the buttons Yes, No and All; Escape answers No.
    virtual TAnswer AskYesNoAll(const std::string& msg) = 0;
    // Puts the mouse pointer back to the normal arrow.
    virtual void ResetCursor() = 0;
    // The RAW parameters dialog, prepared with the file size and the size parsed from the name
    // (0 when absent). False when it was closed any other way than by its accept button.
    virtual bool AskRawParams(int64_t fileSize, uint32_t width, uint32_t height, TRawParams& out) = 0;
};

// The dialogs of an engine or a job given none: messages go to standard error, the overwrite
// question answers No and the RAW dialog is cancelled.
class TConsoleDialogs final : public TDialogs {
public:
    void ShowMessage(const std::string& msg) override;
    TAnswer AskYesNoAll(const std::string&) override { return TAnswer::No; }
    void ResetCursor() override {}
    bool AskRawParams(int64_t, uint32_t, uint32_t, TRawParams&) override { return false; }
};

}  // namespace ombrix

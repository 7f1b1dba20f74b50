#include "engine/Dialogs.h"

#include <cstdio>

namespace ombrix {

namespace {

class TDefaultDialogs final : public TDialogs {
public:
    void ShowMessage(const std::string& msg) override { std::fprintf(stderr, "%s\n", msg.c_str()); }
    TAnswer AskYesNoAll(const std::string&) override { return TAnswer::No; }
    void ResetCursor() override {}
    bool AskRawParams(int64_t, uint32_t, uint32_t, TRawParams&) override { return false; }
};

TDefaultDialogs defaultDialogs;
TDialogs* current = nullptr;

}  // namespace

TDialogs& Dialogs() { return current ? *current : defaultDialogs; }

TDialogs* SetDialogs(TDialogs* dialogs)
{
    TDialogs* previous = current;
    current = dialogs;
    return previous;
}

}  // namespace ombrix

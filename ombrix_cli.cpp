// ombrix-cli: the headless front end. It drives the same engine as the window from a shell:
// messages on stderr, a progress bar on a terminal, Ctrl-C as the Abort button.
#include "app/StopSignals.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
try {
    using namespace ombrix::cli;
    CLI::App app{"Ombrix Tools " OMBRIX_VERSION " - images too large for ordinary editors", "ombrix-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", OMBRIX_VERSION);

    TAction action;
    for (const auto reg :
         {RegisterInfo, RegisterConvert, RegisterCrop, RegisterSplit, RegisterMerge, RegisterResize, RegisterViewer})
        reg(app, action);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A misspelt subcommand or flag is named, with the nearest valid one, before any other
        // complaint it caused.
        if (e.get_exit_code() != 0 && ReportUnknownName(app, argc, argv)) {
            std::fprintf(stderr, "Run with --help for more information.\n");
            return kExitUsage;
        }
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    if (!action)
        return kExitUsage;
    // From here on SIGHUP, SIGINT, SIGQUIT and SIGTERM stop the job as Abort does.
    const ombrix::TStopSignals signals;
    return action();
} catch (const std::exception& e) {
    // What a job did not report itself (a library that raised) ends it with its text.
    std::fprintf(stderr, "%s\nOperation aborted\n", e.what());
    return ombrix::cli::kExitFailed;
}

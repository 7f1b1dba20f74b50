// The subcommands of ombrix-cli. Each registers itself on the application: it adds its CLI11
// subcommand with its arguments and, when the subcommand is chosen, sets the action that main
// runs after parsing. A new subcommand is a new file with one more Register function here and
// one more line in main.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace ombrix::cli {

// Runs the chosen subcommand; returns the exit status.
using TAction = std::function<int()>;

void RegisterInfo(CLI::App& app, TAction& action);
void RegisterConvert(CLI::App& app, TAction& action);
void RegisterCrop(CLI::App& app, TAction& action);
void RegisterSplit(CLI::App& app, TAction& action);
void RegisterMerge(CLI::App& app, TAction& action);
void RegisterResize(CLI::App& app, TAction& action);
void RegisterViewer(CLI::App& app, TAction& action);

}  // namespace ombrix::cli

#!/usr/bin/env bash
# Starts the desktop window when there is one and a display to show it on;
# otherwise says how to use what the build made.
set -euo pipefail
build="${1:-build}"
if [[ -x "$build/ombrix" ]]; then
    if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
        exec "$build/ombrix"
    fi
    echo "No display found. Start the window on a desktop with: $build/ombrix"
    echo "or on a virtual display:   xvfb-run -a $build/ombrix"
fi
if [[ -x "$build/ombrix-cli" ]]; then
    echo "The command-line front end: $build/ombrix-cli --help"
fi
if [[ ! -x "$build/ombrix" && ! -x "$build/ombrix-cli" ]]; then
    echo "Built the engine library and its tests ($build/tests/ombrix_tests)."
    echo "Run the tests with: make test"
fi

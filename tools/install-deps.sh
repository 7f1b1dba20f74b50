#!/usr/bin/env bash
# Installs the Debian packages listed in the given deps/*.txt files, when any is missing.
# With --list first, only prints every package those lists ask for, one a line, installed or not
# (Node.js and npm included: the build always needs them), and installs nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
list_only=false
if [[ "${1:-}" == "--list" ]]; then
    list_only=true
    shift
fi
want=()
for list in "$@"; do
    while read -r pkg _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        want+=("$pkg")
    done < "$here/deps/$list.txt"
done
if $list_only; then
    [[ ${#want[@]} -gt 0 ]] && printf '%s\n' "${want[@]}"
    # What the build itself needs whatever list was named: see below.
    printf '%s\n' nodejs npm
    exit 0
fi
missing=()
for pkg in "${want[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# The viewer's asset archive takes OpenSeadragon from the npm registry at build time: use the
# machine's Node.js and npm when there are any, Debian's otherwise.
if ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi
[[ ${#missing[@]} -eq 0 ]] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

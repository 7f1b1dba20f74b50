#!/usr/bin/env bash
# Makes the man pages and the bash completion from the programs' own help texts, so that they
# always say what the programs accept:
#   from-help.sh man-cli    OMBRIX_CLI VERSION OUT   ombrix-cli(1): one section per subcommand
#   from-help.sh man-window OMBRIX     VERSION OUT   ombrix(1)
#   from-help.sh completion OMBRIX_CLI OUT           bash completion of ombrix-cli
set -euo pipefail

# The entries of a help text as tab-separated records: section, names and argument, description.
# An entry starts two spaces in; a line indented further continues the description.
entries() {
    awk '
        function flush() { if (flagtext != "") print section "\t" flagtext "\t" desc; flagtext = ""; desc = "" }
        /^[A-Za-z][A-Za-z ]*:$/ { flush(); section = substr($0, 1, length($0) - 1); next }
        section != "" && /^  [^ ]/ {
            flush(); line = substr($0, 3)
            if (match(line, /  +/)) { flagtext = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
            else { flagtext = line; desc = "" }
            next
        }
        section != "" && flagtext != "" && /^   +[^ ]/ {
            d = $0; sub(/^ +/, "", d); desc = (desc == "" ? d : desc " " d); next
        }
        /^$/ { flush() }
        END { flush() }'
}

# Text made safe for roff: backslashes, minus signs and a control character at a line's start.
roff() {
    sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}

# .TP items for the entries of one section of a help text (on stdin).
items() {
    local want="$1" section flagtext desc
    while IFS=$'\t' read -r section flagtext desc; do
        [[ "$section" == "$want" ]] || continue
        printf '.TP\n\\fB%s\\fR\n%s\n' "$(roff <<<"$flagtext")" "$(roff <<<"$desc")"
    done
}

# The first line of a help text: what the program or subcommand does.
summary() { head -n 1; }
usage() { sed -n 's/^Usage: *//p' | head -n 1; }

man_cli() {
    local cli="$1" version="$2" help sub subhelp
    help="$("$cli" --help)"
    cat <<HEAD
.TH OMBRIX\\-CLI 1 "" "Ombrix Tools $version" "User Commands"
.nh
.ad l
.SH NAME
ombrix\\-cli \\- convert, crop, resize, split and merge images too large for ordinary editors
.SH SYNOPSIS
.B ombrix\\-cli
\\fISUBCOMMAND\\fR [\\fIOPTIONS\\fR] \\fIFILE\\fR...
.SH DESCRIPTION
$(summary <<<"$help" | roff)
.PP
The headless front end of Ombrix Tools: it runs the same jobs as the window \\fBombrix\\fR(1),
streaming the image one scan line at a time, so that inputs of many gigapixels need little memory.
Messages go to standard error, ending with "Operation completed successfully" or
"Operation aborted"; the names of the files a job writes go to standard output. On a terminal a
progress bar shows the phase, the percentage done and the time left. Ctrl\\-C aborts the job as the
window's Abort button does; a second Ctrl\\-C ends the program at once.
.SH OPTIONS
$(entries <<<"$help" | items Options)
.SH SUBCOMMANDS
HEAD
    for sub in $(entries <<<"$help" | awk -F'\t' '$1 == "Subcommands" { print $2 }'); do
        subhelp="$("$cli" "$sub" --help)"
        printf '.SS ombrix\\-cli %s\n' "$sub"
        summary <<<"$subhelp" | roff
        printf '.PP\n\\fBombrix\\-cli %s\\fR %s\n' "$sub" "$(usage <<<"$subhelp" | sed "s/^[^ ]* $sub *//" | roff)"
        entries <<<"$subhelp" | items Positionals
        entries <<<"$subhelp" | items Options
    done
    cat <<'TAIL'
.SH EXIT STATUS
.TP
.B 0
The job completed.
.TP
.B 1
The job failed or was aborted; a failed or aborted convert, crop, merge or resize leaves no
partial output.
.TP
.B 2
The command line could not be understood.
.SH FILES
.TP
.I <prefix>/share/ombrix/Viewer/OpenSeadragon.zip, <prefix>/share/ombrix/Viewer/PanoJS.zip
The pages and scripts of the two web viewers, used by the \fBviewer\fR subcommand. A
\fIViewer\fR folder beside the program is used first when there is one.
.SH SEE ALSO
.BR ombrix (1)
TAIL
}

man_window() {
    local prog="$1" version="$2" help
    help="$("$prog" --help)"
    cat <<HEAD
.TH OMBRIX 1 "" "Ombrix Tools $version" "User Commands"
.nh
.ad l
.SH NAME
ombrix \\- the desktop window of Ombrix Tools, for images too large for ordinary editors
.SH SYNOPSIS
.B ombrix
[\\fIOPTIONS\\fR] [\\fIFILE\\fR...]
.SH DESCRIPTION
$(sed -n '2p' <<<"$help" | roff)
.PP
One mode button each for Convert, Crop, Resize, Split, Merge and Viewer; every job shows its
progress and can be paused and aborted. Inputs are TIFF, RAW (headerless RGB whose size is in the
name, as in \\fIpano_12000X6000.raw\\fR) and KRO files; a set of tiles named by Split is merged
back into one image. Files can also be dropped onto the window.
.SH OPTIONS
$(entries <<<"$help" | items Options)
.SH ARGUMENTS
$(entries <<<"$help" | items Arguments)
.SH FILES
.TP
.I ombrix.ini
The window's position and the update-check choice, beside the program; where the program's folder
cannot be written, \\fI\$XDG_CONFIG_HOME/ombrix/ombrix.ini\\fR (normally
\\fI~/.config/ombrix/ombrix.ini\\fR).
.TP
.I <prefix>/share/ombrix/Viewer
The asset archives of the two web viewers.
.SH SEE ALSO
.BR ombrix\\-cli (1)
HEAD
}

completion() {
    local cli="$1" help sub subhelp subs
    help="$("$cli" --help)"
    subs="$(entries <<<"$help" | awk -F'\t' '$1 == "Subcommands" { print $2 }' | tr '\n' ' ')"
    # Option names and the values of options with a fixed set, per subcommand ("" is none yet).
    local opt_cases="" value_cases=""
    for sub in "" $subs; do
        if [[ -z "$sub" ]]; then subhelp="$help"; else subhelp="$("$cli" "$sub" --help)"; fi
        local names="" section flagtext desc
        while IFS=$'\t' read -r section flagtext desc; do
            [[ "$section" == "Options" ]] || continue
            local flags="${flagtext%% *}" arg="" values=""
            [[ "$flagtext" == *" "* ]] && arg="${flagtext#* }"
            names+="${flags//,/ } "
            [[ -n "$arg" ]] || continue
            local pattern="\"$sub:${flags//,/\"|\"$sub:}\""
            if [[ "$arg" =~ \{([^}]*)\} ]]; then
                values="${BASH_REMATCH[1]//,/ }"
                value_cases+="        $pattern) COMPREPLY=(\$(compgen -W \"$values\" -- \"\$cur\")); return ;;"$'\n'
            elif [[ "$desc" == *[Dd]irectory* ]]; then
                value_cases+="        $pattern) COMPREPLY=(\$(compgen -d -- \"\$cur\")); return ;;"$'\n'
            else
                value_cases+="        $pattern) COMPREPLY=(); return ;;"$'\n'
            fi
        done < <(entries <<<"$subhelp")
        [[ -z "$sub" ]] && names+="$subs"
        opt_cases+="        \"$sub\") opts=\"${names% }\" ;;"$'\n'
    done
    cat <<EOF2
# bash completion for ombrix-cli, made from its help texts when it was built.
_ombrix_cli()
{
    local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]} sub="" opts="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case " $subs" in
            *" \${COMP_WORDS[i]} "*) sub=\${COMP_WORDS[i]}; break ;;
        esac
    done
    case "\$sub:\$prev" in
$value_cases    esac
    case "\$sub" in
$opt_cases    esac
    if [[ -z "\$sub" || "\$cur" == -* ]]; then
        COMPREPLY=(\$(compgen -W "\$opts" -- "\$cur"))
    else
        compopt -o filenames 2>/dev/null
        COMPREPLY=(\$(compgen -f -- "\$cur"))
    fi
}
complete -F _ombrix_cli ombrix-cli
EOF2
}

case "${1:-}" in
    man-cli) man_cli "$2" "$3" >"$4" ;;
    man-window) man_window "$2" "$3" >"$4" ;;
    completion) completion "$2" >"$3" ;;
    *) echo "usage: $0 man-cli|man-window|completion ..." >&2; exit 2 ;;
esac

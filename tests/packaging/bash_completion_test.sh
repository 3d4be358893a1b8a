#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tab completion, driven as bash drives it, against the built command line.
# Usage: bash_completion_test.sh COMPLETION_FILE CLI
set -uo pipefail
source "$1"
cli=$2
export QT_QPA_PLATFORM=offscreen
# An empty models folder: the catalogue's names are listed all the same.
XDG_CACHE_HOME=$(mktemp -d)
export XDG_CACHE_HOME
trap 'rm -rf "$XDG_CACHE_HOME"' EXIT
failed=0

# expect "WORDS..." "EXPECTED WORD" [absent]: completing the last word offers (or not) EXPECTED.
expect()
{
    local words=$1 want=$2 absent=${3-}
    read -r -a COMP_WORDS <<<"$words"
    [[ $words == *" " ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$cli
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vela_divud_cli
    local got=" ${COMPREPLY[*]} "
    if [[ -z $absent && $got != *" $want "* ]] || [[ -n $absent && $got == *" $want "* ]]; then
        echo "FAIL: '$words' offers [${COMPREPLY[*]}], ${absent:+not }expected '$want'"
        failed=1
    fi
}

expect "vela-divud-cli " separate
expect "vela-divud-cli " stem-file
expect "vela-divud-cli sep" separate
expect "vela-divud-cli separate --st" --stems
expect "vela-divud-cli separate --sh" --shard
expect "vela-divud-cli separate --stems vocals,dr" vocals,drums
expect "vela-divud-cli separate --stems " lead_vocals
expect "vela-divud-cli separate --volume ba" bass=
expect "vela-divud-cli separate --format " flac
expect "vela-divud-cli mix --te" --tempo
# Options belong to their command: mix has no --shard.
expect "vela-divud-cli mix --sh" --shard absent
expect "vela-divud-cli stem-file --co" --codec
expect "vela-divud-cli probe --" --json
expect "vela-divud-cli models " download
expect "vela-divud-cli models download " htdemucs
expect "vela-divud-cli models remove htdemucs_" htdemucs_ft
exit $failed

# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the tests that start the program as a user does: it must keep running and say
# nothing on stderr.

# start_program STDERR_FILE COMMAND...: starts COMMAND in the background, its standard error
# into STDERR_FILE (variables set before the call reach it); its id is in program_pid.
start_program() {
    program_stderr=$1
    shift
    "$@" 2> "$program_stderr" &
    program_pid=$!
}

# Ends the program started last, if it still runs.
stop_program() {
    kill "${program_pid:-}" 2> /dev/null || true
    wait "${program_pid:-}" 2> /dev/null || true
}

# program_stays_up SECONDS: after SECONDS, the program must still run; then it is ended and
# must have said nothing on stderr. Says what it found; fails if either check does.
program_stays_up() {
    local ok=0
    sleep "$1"
    if kill -0 "$program_pid" 2> /dev/null; then
        echo "still running after $1 s"
    else
        echo "ended early"
        ok=1
    fi
    stop_program
    if [ -s "$program_stderr" ]; then
        echo "stderr:"
        cat "$program_stderr"
        ok=1
    else
        echo "nothing on stderr"
    fi
    return $ok
}

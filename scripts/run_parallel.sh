# Sourced by the sanitizer stages: run_parallel JOBS DIR PROGRAM[:GTEST_FILTER]... runs the
# test programs of DIR, JOBS at a time (in the order given: put the longest first), each with
# its output in a log of its own that is printed whole when it ends, so that the logs of
# programs running side by side never mix. Returns non-zero when any program failed.
run_parallel() {
  local jobs=$1 dir=$2
  shift 2
  local logs
  logs=$(mktemp -d "${TMPDIR:-/tmp}/pevtestsXXXXXX")
  local -A pids=()
  local failed=0 spec prog
  local -a filter
  finish_one() {
    local done_pid rc=0
    wait -n -p done_pid "${!pids[@]}" || rc=$?
    local name=${pids[$done_pid]}
    unset "pids[$done_pid]"
    echo "-- ${name%%:*}"
    cat "$logs/${name%%:*}.log"
    if [ "$rc" -ne 0 ]; then
      echo "-- ${name%%:*} FAILED"
      failed=1
    fi
  }
  for spec in "$@"; do
    while [ "${#pids[@]}" -ge "$jobs" ]; do finish_one; done
    prog=${spec%%:*}
    filter=()
    if [ "$spec" != "$prog" ]; then filter=("--gtest_filter=${spec#*:}"); fi
    "$dir/$prog" "${filter[@]}" >"$logs/$prog.log" 2>&1 &
    pids[$!]=$spec
  done
  while [ "${#pids[@]}" -gt 0 ]; do finish_one; done
  rm -rf "$logs"
  return $failed
}

# stage_note TEXT: a line for the test command's summary, under this stage's own line.
stage_note() {
  if [ -n "${PEVOLA_STAGE_NOTES:-}" ]; then echo "$*" >>"$PEVOLA_STAGE_NOTES"; fi
  echo "-- $*"
}

# seconds_since START: the time since START (date +%s) as 1m05s.
seconds_since() {
  local s=$(( $(date +%s) - $1 ))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}

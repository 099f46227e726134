# Sourced by the test scripts: runs the named stages of a run and prints each one's wall time at
# the end of the run, whether it passed or failed.
#
#   stage NAME COMMAND [ARGS...]   prints "== NAME", runs COMMAND, records its time under NAME
#                                  and returns COMMAND's status
#   stage_record NAME SECONDS      records a stage that ran in the background
#   stage_at_exit COMMAND          runs COMMAND (eval'd) when the sourcing script exits
#   stage_background NAME LOG COMMAND [ARGS...]
#                                  runs COMMAND as the stage "NAME (background)" in a process
#                                  group of its own, its output in LOG; ended if the script exits
#   stage_wait NAME                waits for that stage (recorded as "waiting for NAME"); on
#                                  failure prints the end of its log and returns its status
#
# The first script of a run that sources this file owns the list (a temporary file named by
# TELVANE_STAGE_TIMES, exported to the scripts it starts) and prints it when it exits; scripts it
# starts add their stages to the same list, so .ci/run prints one table for the whole run.
telvane_stage_owner=""
if [ -z "${TELVANE_STAGE_TIMES:-}" ]; then
  TELVANE_STAGE_TIMES="$(mktemp "${TMPDIR:-/tmp}/telvane-stages.XXXXXX")"
  export TELVANE_STAGE_TIMES
  telvane_stage_owner=1
fi
telvane_stage_started=$SECONDS
telvane_stage_hooks=()

telvane_stage_exit() {
  local status=$? hook total
  for hook in "${telvane_stage_hooks[@]}"; do eval "$hook" || true; done
  if [ -n "$telvane_stage_owner" ]; then
    if [ -s "$TELVANE_STAGE_TIMES" ]; then
      echo
      echo "Stage times:"
      awk -F '\t' '{ printf "  %-44s %3d:%02d  %s\n", $1, $2 / 60, $2 % 60, $3 }' "$TELVANE_STAGE_TIMES"
      total=$((SECONDS - telvane_stage_started))
      printf '  %-44s %3d:%02d\n' "whole run" $((total / 60)) $((total % 60))
    fi
    rm -f "$TELVANE_STAGE_TIMES"
  fi
  return $status
}
trap telvane_stage_exit EXIT

stage_at_exit() {
  telvane_stage_hooks+=("$1")
}

stage_record() {
  printf '%s\t%d\t%s\n' "$1" "$2" "${3:-passed}" >>"$TELVANE_STAGE_TIMES"
}

declare -A telvane_stage_bg_pid telvane_stage_bg_log

stage_background() {
  local name="$1" log="$2" pid
  shift 2
  echo "== $name: in the background (log: $log)"
  export -f stage stage_record
  setsid bash -c 'stage "$@"' bash "$name (background)" "$@" >"$log" 2>&1 </dev/null &
  pid=$!
  telvane_stage_bg_pid[$name]=$pid
  telvane_stage_bg_log[$name]=$log
  stage_at_exit "kill -TERM -- -$pid 2>/dev/null || kill -TERM $pid 2>/dev/null"
}

telvane_stage_wait() {
  local name="$1" status=0
  wait "${telvane_stage_bg_pid[$name]}" || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "${telvane_stage_bg_log[$name]}"
    echo "$name failed (exit $status): see ${telvane_stage_bg_log[$name]}" >&2
  fi
  return "$status"
}

stage_wait() {
  stage "waiting for $1" telvane_stage_wait "$1"
}

stage() {
  local name="$1" started=$SECONDS status=0 result=passed
  shift
  echo "== $name"
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then result="FAILED (exit $status)"; fi
  stage_record "$name" $((SECONDS - started)) "$result"
  return "$status"
}

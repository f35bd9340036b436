# Stages of a set-up script: one line each on the console, their whole output in one log file.
# Sourced by the scripts:
#   stages_log FILE             starts the log (emptied) and says where it is
#   stage TITLE CMD...          runs CMD with its output in the log and prints "TITLE ... ok";
#                               when CMD fails, prints FAILED and the log's tail, and exits 1
#   test_stage TITLE CMD...     the same, and prints the test runner's summary lines (CTest's,
#                               Node's test runner's, "N passed, N failed") from CMD's output

STAGES_LOG=
# The closing lines of the test runners, and CTest's list of the tests that failed.
STAGES_SUMMARY='^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+|^The following tests (FAILED|did not run):|^[[:space:]]+[0-9]+ - .+ \(.+\)$|^# (tests|pass|fail|cancelled|skipped) [0-9]+$|^[0-9]+ passed, [0-9]+ failed'

stages_log() {
  STAGES_LOG=$1
  mkdir -p "$(dirname "$STAGES_LOG")"
  : >"$STAGES_LOG"
  echo "full output in $STAGES_LOG"
}

stages_run() {
  local summaries=$1 title=$2
  shift 2
  local began=$SECONDS from status=0
  from=$(($(wc -l <"$STAGES_LOG") + 1))
  printf '%s ... ' "$title"
  printf '\n==== %s: %s\n' "$title" "$*" >>"$STAGES_LOG"
  "$@" >>"$STAGES_LOG" 2>&1 </dev/null || status=$?
  if [ "$status" -eq 0 ]; then
    echo "ok ($((SECONDS - began)) s)"
  else
    echo "FAILED (status $status, $((SECONDS - began)) s)"
  fi
  if [ "$summaries" = yes ]; then
    tail -n +"$from" "$STAGES_LOG" | grep -a -E "$STAGES_SUMMARY" || true
  fi
  if [ "$status" -ne 0 ]; then
    echo "---- the last lines of $STAGES_LOG:"
    tail -n 80 "$STAGES_LOG"
    echo "---- $title failed; the whole output is in $STAGES_LOG"
    exit 1
  fi
}

stage() { stages_run no "$@"; }
test_stage() { stages_run yes "$@"; }

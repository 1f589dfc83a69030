#!/bin/sh
# Many processes on one service for a while, again and again: two writers
# (one committing small transactions, one 3 000-record transactions, every
# third rolled back), four loops of logins and a loop of `check`, each for
# SECONDS, then the check of what they left. Each round prints what every
# process did; the run fails when any process was refused or the service was
# not sound afterwards.
#
#   tools/log-stress.sh [TEST_PROGRAM] [ROUNDS] [SECONDS]
#
# TEST_PROGRAM defaults to build/test/bin/test_qordbcli (make build), ROUNDS
# to 5, SECONDS to 60.
program=${1:-build/test/bin/test_qordbcli}
rounds=${2:-5}
seconds=${3:-60}
test -x "$program" || { echo "log-stress: no test program $program (make build)" >&2; exit 2; }

failed=0
round=1
while [ "$round" -le "$rounds" ]; do
  out=$(QORDB_STRESS_SECONDS=$seconds "$program" \
        --gtest_filter='SharedLog.NoProcessIsRefusedWhileOthersWriteAndTheServiceStaysSound' 2>&1)
  if printf '%s\n' "$out" | grep -q '^\[  PASSED  \] 1 test'; then
    verdict=sound
  else
    verdict=FAILED
    failed=$((failed + 1))
  fi
  echo "round $round of $rounds ($seconds s): $verdict"
  printf '%s\n' "$out" | grep -E ' done, |refused with|Failure|damaged' | sed 's/^/  /'
  round=$((round + 1))
done
echo "$failed of $rounds rounds failed"
[ "$failed" -eq 0 ]

#!/bin/sh
# make demo: builds a demo service under the build tree from the fixture files
# (data with items missing), configures it in a registry file of its own and
# runs the tools against it. Nothing outside the build tree is touched.
#
#   sh tools/demo.sh <release build dir>
set -eu
build=${1:-build/release}
bin=$build/bin
demo=$build/demo

rm -rf "$demo"
mkdir -p "$demo/home"
QORDB_HOME=$demo/home
QOR_REGISTRY=$demo/registry
export QORDB_HOME QOR_REGISTRY

# configure_service KEY SERVICE: the registry key the tools connect by.
configure_service() {
  printf '[software\\qodbclients\\%s]\nserver=text:localhost\nservice=text:%s\n' "$1" "$2" \
    >>"$QOR_REGISTRY"
}

# run TITLE PROGRAM ARGS...: runs a tool and shows its output and exit code.
run() {
  title=$1
  shift
  printf '\n== %s\n$ %s\n' "$title" "$*"
  status=0
  "$bin/$@" || status=$?
  printf '\n(exit code %s)\n' "$status"
}

demo_tomrek() {
  fx=tests/fixtures/tomrek
  "$bin/qordb-admin" build --service TOMREKDEMO "$fx/service.fixture" \
    "$fx/store.fixture" "$fx/damaged/store.rows" \
    "$fx/work.fixture" "$fx/damaged/work.rows" \
    "$fx/ciktorzs.fixture" "$fx/damaged/ciktorzs.rows"
  configure_service TOMREKDEMO TOMREKDEMO
  echo "Demo service TOMREKDEMO in $QORDB_HOME: 6 work-sheet items are missing."
  run "Tomrek recreates the missing items" Tomrek KEZELO/JELSZO@TOMREKDEMO
  if command -v sqlite3 >/dev/null 2>&1; then
    printf '\nThe items it created (table, item, type, work sheet, article, time stamp):\n'
    sqlite3 -separator '  ' -cmd ".load $build/lib/libqordbfields" \
      "$QORDB_HOME/localhost.srv/tomrekdemo.qdb" "
      SELECT 'munkatetel', mut_id, MTT_ID, ML_ID, MUT_NEV, printf('%.0f', \"CREATE\")
        FROM \"WORK.MUNKATETEL\" WHERE CREATOR = 2
      UNION ALL
      SELECT 'munkatetellog', mut_id, MTT_ID, ML_ID, MUT_NEV, printf('%.0f', \"CREATE\")
        FROM \"WORK.MUNKATETELLOG\" WHERE CREATOR = 2" | iconv -f CP1250 -t UTF-8
  fi
  run "Tomrek again: nothing is missing any more" Tomrek KEZELO/JELSZO@TOMREKDEMO
}

demo_tomrek

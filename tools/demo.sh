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

# show SERVICE TITLE SQL: the rows of a query on a demo service (texts
# converted from code page 1250), when the sqlite3 shell is there.
show() {
  command -v sqlite3 >/dev/null 2>&1 || return 0
  printf '\n%s\n' "$2"
  sqlite3 -separator '  ' -cmd ".load $build/lib/libqordbfields" \
    "$QORDB_HOME/localhost.srv/$1.qdb" "$3" | iconv -f CP1250 -t UTF-8
}

demo_kordan() {
  ar=tests/fixtures/appright
  fx=tests/fixtures/kordan
  "$bin/qordb-admin" build --service KORDANDEMO "$ar/service.fixture" \
    "$ar/appright.fixture" "$ar/appright.rows" \
    "$fx/car.fixture" "$fx/alap.fixture" "$fx/old.rows"
  configure_service KORDANDEMO KORDANDEMO
  echo
  echo "Demo service KORDANDEMO in $QORDB_HOME: the old list of 16 vehicle types."
  vehicles='SELECT GJ_ID, RENDSZAM, JMF_ID FROM "CAR.GEPJARMU" ORDER BY GJ_ID'
  show kordandemo "Vehicles before (id, plate, type):" "$vehicles"
  run "Kordan renumbers the vehicles and loads the 46 new types" \
    Kordan -seKORDANDEMO -usrADMIN -pswTITOK -appDARNOK7
  show kordandemo "Vehicles after (id, plate, type):" "$vehicles"
  show kordandemo "Some of the new types (id, name, code), and the default type:" "
    SELECT JMF_ID, JMF_NEV, JMF_KOD FROM \"CAR.JARMFAJ\" WHERE JMF_ID IN (7, 9, 10, 14, 16)
    UNION ALL
    SELECT DED_ID, DED_NEV, DED_DEFCODE FROM \"ALAP.DEFAULTDATAS\" WHERE DED_ID = 5"
  run "Kordan again: the types are already upgraded" \
    Kordan -seKORDANDEMO -usrADMIN -pswTITOK -appDARNOK7
}

demo_pelvar() {
  if [ ! -x "$bin/Pelvar" ]; then
    printf '\n== Pelvar is not built yet: no demo run.\n'
    return 0
  fi
  ar=tests/fixtures/appright
  fx=tests/fixtures/pelvar
  "$bin/qordb-admin" build --service PELVARDEMO "$ar/service.fixture" \
    "$ar/appright.fixture" "$ar/appright.rows" \
    "$fx/ciktorzs.fixture" "$fx/damaged/ciktorzs.rows" \
    "$fx/store.fixture" "$fx/damaged/store.rows"
  configure_service PELVARDEMO PELVARDEMO
  echo
  echo "Demo service PELVARDEMO in $QORDB_HOME: article logs with damaged Create stamps."
  stamps='SELECT ct_id, Ctl_Id, printf('"'"'%.0f'"'"', "Create") FROM "CIKTORZS.CIKKLOG"
    ORDER BY ct_id, Ctl_Id'
  show pelvardemo "Article log before (article, log row, Create):" "$stamps"
  run "Pelvar repairs the Create stamps" Pelvar -sePELVARDEMO -usrADMIN -pswTITOK -appDARNOK7
  show pelvardemo "Article log after (article, log row, Create):" "$stamps"
  # Article 4's log had two rows with its LastMDT: the later one keeps that
  # stamp, so the log still looks shifted and a second run shifts it again
  # (its count shows from article 5 on, as a line counts the articles before it).
  run "Pelvar again: only article 4, whose log ended in a tie on its LastMDT, is shifted again" \
    Pelvar -sePELVARDEMO -usrADMIN -pswTITOK -appDARNOK7
  show pelvardemo "Article log after the second run (article, log row, Create):" "$stamps"
  run "Pelvar a third time: nothing is left to repair" \
    Pelvar -sePELVARDEMO -usrADMIN -pswTITOK -appDARNOK7
}

demo_tomrek
demo_kordan
demo_pelvar

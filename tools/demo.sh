#!/bin/sh
# make demo: builds one damaged demo service per tool under the build tree from
# the test fixture files, configures it in a registry file of its own, and
# shows for each tool the damage, the tool's run and what it changed, then a
# second run. Nothing outside the build tree is touched.
#
#   sh tools/demo.sh <build dir>      (make demo passes build/release)
set -eu
build=${1:-build/release}
bin=$build/bin
demo=$build/demo

rm -rf "$demo"
mkdir -p "$demo/home"
QORDB_HOME=$demo/home
QOR_REGISTRY=$demo/registry
export QORDB_HOME QOR_REGISTRY

# configure_service KEY: the registry key the tools connect by, naming the
# service of the same name on this machine.
configure_service() {
  "$bin/qordb-admin" configure "$1" >/dev/null
}

# say TEXT...: a paragraph of the demo's own explanation.
say() {
  printf '\n'
  printf '%s\n' "$@"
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

# run_kept FILE TITLE PROGRAM ARGS...: runs a tool with its output kept in
# FILE; the caller shows a summary of it.
run_kept() {
  file=$1
  title=$2
  shift 2
  printf '\n== %s\n$ %s\n' "$title" "$*"
  status=0
  "$bin/$@" >"$file" 2>&1 || status=$?
}

# show SERVICE TITLE SQL: the rows of a query on a demo service as a table,
# texts converted from code page 1250.
show() {
  printf '\n%s\n' "$2"
  sqlite3 -column -header -cmd ".load $build/lib/libqordbfields" \
    "$QORDB_HOME/localhost.srv/$1.qdb" "$3" | iconv -f CP1250 -t UTF-8 | sed 's/ *$//'
}

# A stamp YYYYMMDDhhmmss (a number) as YYYY-MM-DD hh:mm, in SQL.
stamp() {
  printf "substr(printf('%%.0f', %s), 1, 4) || '-' || substr(printf('%%.0f', %s), 5, 2) || '-' ||
    substr(printf('%%.0f', %s), 7, 2) || ' ' || substr(printf('%%.0f', %s), 9, 2) || ':' ||
    substr(printf('%%.0f', %s), 11, 2)" "$1" "$1" "$1" "$1" "$1"
}

demo_tomrek() {
  fx=tests/fixtures/tomrek
  "$bin/qordb-admin" build --service TOMREKDEMO "$fx/service.fixture" \
    "$fx/store.fixture" "$fx/damaged/store.rows" \
    "$fx/work.fixture" "$fx/damaged/work.rows" \
    "$fx/ciktorzs.fixture" "$fx/damaged/ciktorzs.rows"
  configure_service TOMREKDEMO
  say "=== Tomrek: work-sheet items that are missing for their links" \
    "" \
    "Demo service TOMREKDEMO (in $QORDB_HOME). Its database STORE links each" \
    "work-sheet item (database WORK) to the store movement, reservation or" \
    "advance booking it came from. Some items were lost; Tomrek recreates an item" \
    "from its source and article when the link's work sheet, source and article" \
    "still exist, and leaves the other links alone. Item 108 is linked twice: the" \
    "movement pass recreates it, the reservation pass then finds it."
  show tomrekdemo "The links before the run:" "
    WITH links(pass, item, sheet, source, article) AS (
      SELECT 'movement', l.mut_id, l.ml_id, l.mt_id, s.ct_id
        FROM \"STORE.MKTET_MOZTL\" l LEFT JOIN \"STORE.MOZGASTETEL\" s ON s.mt_id = l.mt_id
      UNION ALL
      SELECT 'reservation', l.mut_id, l.ml_id, l.fogl_id, s.ct_id
        FROM \"STORE.MUT_FOGLL\" l LEFT JOIN \"STORE.FOGLALASLOG\" s ON s.fogl_id = l.fogl_id
      UNION ALL
      SELECT 'booking', l.mut_id, l.ml_id, l.eljl_id, s.ct_id
        FROM \"STORE.MUT_ELJL\" l LEFT JOIN \"STORE.ELOJEGYZESLOG\" s ON s.eljl_id = l.eljl_id)
    SELECT pass, item, sheet AS 'work sheet', source, CASE
      WHEN item IN (SELECT mut_id FROM \"WORK.MUNKATETEL\" UNION SELECT mut_id FROM \"WORK.MUNKATETELLOG\")
        THEN 'item present'
      WHEN sheet NOT IN (SELECT ml_id FROM \"WORK.MUNKALAP\") THEN 'missing; so is its work sheet'
      WHEN article IS NULL THEN 'missing; so is its source'
      WHEN article NOT IN (SELECT ct_id FROM \"CIKTORZS.CIKKTORZS\") THEN 'missing; so is its article'
      ELSE 'MISSING: to be recreated' END AS 'its item'
    FROM links"
  run "Tomrek recreates the missing items" Tomrek KEZELO/JELSZO@TOMREKDEMO
  show tomrekdemo "The items it created (those of a closed work sheet go to the item log):" "
    SELECT 'munkatetel' AS 'table', mut_id AS item, MTT_ID AS type, ML_ID AS 'work sheet',
           MUT_NEV AS article, $(stamp '"CREATE"') AS 'time stamp'
      FROM \"WORK.MUNKATETEL\" WHERE CREATOR = 2
    UNION ALL
    SELECT 'munkatetellog', mut_id, MTT_ID, ML_ID, MUT_NEV, $(stamp '"CREATE"')
      FROM \"WORK.MUNKATETELLOG\" WHERE CREATOR = 2"
  run "Tomrek again: nothing is missing any more" Tomrek KEZELO/JELSZO@TOMREKDEMO
}

demo_kordan() {
  ar=tests/fixtures/appright
  fx=tests/fixtures/kordan
  "$bin/qordb-admin" build --service KORDANDEMO "$ar/service.fixture" \
    "$ar/appright.fixture" "$ar/appright.rows" \
    "$fx/car.fixture" "$fx/alap.fixture" "$fx/old.rows"
  configure_service KORDANDEMO
  say "=== Kordan: the old vehicle-type list" \
    "" \
    "Demo service KORDANDEMO (in $QORDB_HOME) still has the old list of 16" \
    "vehicle types in database CAR. Kordan replaces it with the new list of 46," \
    "which numbers the types differently, and moves every vehicle to the new" \
    "number of its type; a type the old list does not hold (-1, 0, 17) is kept." \
    "Its SQL batch empties the usages of the types and loads 64 new ones, empties" \
    "the types and loads the 46 new ones, and sets the default type in ALAP."
  vehicles='SELECT v.GJ_ID AS id, v.RENDSZAM AS plate, v.JMF_ID AS type, t.JMF_KOD AS code,
      substr(t.JMF_NEV, 1, 40) AS name
    FROM "CAR.GEPJARMU" v LEFT JOIN "CAR.JARMFAJ" t ON t.JMF_ID = v.JMF_ID ORDER BY v.GJ_ID'
  show kordandemo "The vehicles and their types before:" "$vehicles"
  out=$demo/kordan-run.txt
  run_kept "$out" "Kordan renumbers the vehicles and loads the new types" \
    Kordan -seKORDANDEMO -usrADMIN -pswTITOK -appDARNOK7
  lines=$(grep -c ' record ' "$out" || true)
  grep -v ' record ' "$out" | sed '/^$/d'
  printf '(and %s lines, one per statement of its batch, all in %s; in short:)\n' \
    "$lines" "$out"
  grep ' record ' "$out" | uniq -c | sed 's/^ *\([0-9]*\) \(.*\)/  \1 x "\2"/'
  printf '\n(exit code %s)\n' "$status"
  show kordandemo "The vehicles and their types after:" "$vehicles"
  show kordandemo "The default vehicle type in database ALAP:" \
    'SELECT DED_ID AS id, DED_NEV AS setting, DED_DEFCODE AS value FROM "ALAP.DEFAULTDATAS" WHERE DED_ID = 5'
  run "Kordan again: the types are already upgraded, nothing changes" \
    Kordan -seKORDANDEMO -usrADMIN -pswTITOK -appDARNOK7
}

# pelvar_logs CONDITION: the query of the article and price logs (those whose
# rows meet CONDITION) with the stamps of their owners.
pelvar_logs() {
  printf '%s' "SELECT 'article' AS log, l.ct_id AS article, '' AS store, l.Ctl_Id AS entry,
        $(stamp 'l."Create"') AS 'Create', $(stamp 'o.LastMDT') AS 'owner LastMDT',
        $(stamp 'o."Create"') AS 'owner Create',
        CASE WHEN l.\"Create\" = o.LastMDT THEN '<- LastMDT' ELSE '' END AS ''
      FROM \"CIKTORZS.CIKKLOG\" l JOIN \"CIKTORZS.CIKKTORZS\" o ON o.ct_id = l.ct_id
      WHERE $1
    UNION ALL
    SELECT 'price', l.ct_id, l.rak_id, l.ctla_id, $(stamp 'l."Create"'), $(stamp 'o.LastMDT'),
        $(stamp 'o."Create"'), CASE WHEN l.\"Create\" = o.LastMDT THEN '<- LastMDT' ELSE '' END
      FROM \"CIKTORZS.CIKKLOGAR\" l JOIN \"CIKTORZS.CIKKAR\" o
        ON o.ct_id = l.ct_id AND o.Rak_Id = l.rak_id
      WHERE $1
    ORDER BY 1, 2, 3, 5, 4"
}

# pelvar N TITLE: a run of Pelvar on the demo service, its output kept in a file.
pelvar() {
  out=$demo/pelvar-run$1.txt
  run_kept "$out" "$2" Pelvar -sePELVARDEMO -usrADMIN -pswTITOK -appDARNOK7
  # Progress lines end in a carriage return, each overwriting the one before.
  tr '\r' '\n' <"$out" | sed '/^ *$/d' | tail -n 1
  printf '(the last of its progress lines, all in %s; "javítva: N cikk":\n' "$out"
  printf ' N articles repaired before the one shown)\n\n(exit code %s)\n' "$status"
}

demo_pelvar() {
  ar=tests/fixtures/appright
  fx=tests/fixtures/pelvar
  "$bin/qordb-admin" build --service PELVARDEMO "$ar/service.fixture" \
    "$ar/appright.fixture" "$ar/appright.rows" \
    "$fx/ciktorzs.fixture" "$fx/damaged/ciktorzs.rows" \
    "$fx/store.fixture" "$fx/damaged/store.rows"
  configure_service PELVARDEMO
  say "=== Pelvar: Create stamps shifted by one log entry" \
    "" \
    "Demo service PELVARDEMO (in $QORDB_HOME). Each article, and each of its prices" \
    "(one per store, store 0 the base price), has a log whose entries carry a" \
    "Create stamp; the owner carries its own Create and LastMDT, the time it was" \
    "last changed. A log whose newest entry has the owner's LastMDT was stamped one" \
    "entry late: Pelvar moves every stamp of it one entry along, the oldest entry" \
    "taking the owner's Create, and the LastMDT stamp leaves the log. Other logs" \
    "are left alone, such as article 2's, whose LastMDT is on an older entry."
  show pelvardemo "The logs before, oldest entry first:" "$(pelvar_logs 1)"
  pelvar 1 "Pelvar repairs the logs of articles 1, 3, 4 and 5"
  show pelvardemo "The logs after the run:" "$(pelvar_logs 1)"
  say "Article 4's log had LastMDT twice, on entries 401 and 403. Moved one entry" \
    "along, its stamps leave 403 with the LastMDT that 401 had: the log again ends" \
    "in its owner's LastMDT, so by the same rule a second run shifts it once more." \
    "That is the rule at work, not a fault: Pelvar judges a log by its stamps alone" \
    "and keeps no record of what it repaired, so run it once per damage."
  pelvar 2 "Pelvar again: article 4's log is shifted once more"
  show pelvardemo "Article 4's log after the second run:" "$(pelvar_logs 'l.ct_id = 4')"
  pelvar 3 "Pelvar a third time: no log ends in its owner's LastMDT, nothing changes"
}

say "Three demo services with damaged data, one per tool, each built by" \
  "qordb-admin from the fixture files of tests/fixtures in $QORDB_HOME and" \
  "configured in the registry file $QOR_REGISTRY."
demo_tomrek
demo_kordan
demo_pelvar

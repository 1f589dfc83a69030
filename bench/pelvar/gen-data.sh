#!/bin/sh
# Generates a data set for Pelvar's repair: ciktorzs.rows and store.rows in the
# qordb-admin fixture format, to be read after the schema files of
# tests/fixtures/pelvar (each database's rows right after its schema).
#
#   sh gen-data.sh ARTICLES OUTDIR
#
# 20 stores. Every article has three log rows (written out of stamp order) and
# three prices: the base price (store 0) and two stores, each price with two
# log rows. Every second article log has its newest stamp equal to the
# article's LastMDT (it is shifted), every tenth with a tie on that stamp; in
# three articles of five one price log is shifted. The data depend only on
# ARTICLES.
set -eu
articles=${1:?articles}
[ "$articles" -ge 1 ] || { echo "gen-data.sh: at least 1 article" >&2; exit 2; }
out=${2:?output folder}
mkdir -p "$out"

awk -v articles="$articles" -v out="$out" '
# A valid YYYYMMDDhhmmss stamp of 2020: month m, the day, hour and minute from a.
function stamp(a, m) { return sprintf("2020%02d%02d%02d%02d00", m, 1 + a % 28, a % 24, a % 60) }
BEGIN {
    art = out "/ciktorzs.rows"; store = out "/store.rows"
    for (s = 1; s <= 20; s++)
        printf "row raktar Rak_Id=%d Rak_Nev=\"Rakt\\xe1r %d\"\n", s, s > store
    logId = 0; priceLogId = 0
    for (a = 1; a <= articles; a++) {
        newest = stamp(a, 4)
        last = (a % 2 == 0) ? newest : stamp(a, 5)
        printf "row cikktorzs ct_id=%d ct_nev1=\"Cikk %d\" Create=%s LastMDT=%s\n", a, a, stamp(a, 1), last > art
        # Months 4, 2, 3: not in stamp order; a tie makes the middle one 4 too.
        split("4 2 3", month, " ")
        if (a % 10 == 5) month[2] = 4
        for (j = 1; j <= 3; j++)
            printf "row cikklog Ctl_Id=%d ct_id=%d Create=%s\n", ++logId, a, stamp(a, month[j]) > art
        split(0 " " 1 + a % 20 " " 1 + (a + 7) % 20, stores, " ")
        for (p = 1; p <= 3; p++) {
            newest = stamp(a, 8)
            last = ((a + p) % 5 == 0) ? newest : stamp(a, 9)
            printf "row cikkar ct_id=%d Rak_Id=%d Create=%s LastMDT=%s\n", a, stores[p], stamp(a, 6), last > art
            printf "row cikklogar ctla_id=%d ct_id=%d rak_id=%d Create=%s\n", ++priceLogId, a, stores[p], stamp(a, 7) > art
            printf "row cikklogar ctla_id=%d ct_id=%d rak_id=%d Create=%s\n", ++priceLogId, a, stores[p], newest > art
        }
    }
}'

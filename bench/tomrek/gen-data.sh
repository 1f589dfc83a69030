#!/bin/sh
# Generates a data set for Tomrek's repair: store.rows, work.rows and
# ciktorzs.rows in the qordb-admin fixture format, to be read after the schema
# files of tests/fixtures/tomrek (each database's rows right after its schema).
#
#   sh gen-data.sh LINKS OUTDIR
#
# LINKS links in all: half to store movements, a quarter each to reservations
# and advance bookings. Of every 20 links, 12 lost their item (4 of them on a
# closed sheet, whose items live in the log table), 3 still have it in the item
# table and 1 in the log table, 1 points to a missing work sheet, 1 to a
# missing source record and 1 to a missing article; the last one shares its
# item with a link of an earlier pass. The data depend only on LINKS.
set -eu
links=${1:?links}
[ "$links" -ge 40 ] || { echo "gen-data.sh: at least 40 links" >&2; exit 2; }
out=${2:?output folder}
mkdir -p "$out"

awk -v links="$links" -v out="$out" '
function articleOf(i) { return 1 + i % 5000 }
BEGIN {
    store = out "/store.rows"; work = out "/work.rows"; art = out "/ciktorzs.rows"
    sheets = int(links / 10) + 4
    for (a = 1; a <= 5000; a++)
        printf "row cikktorzs ct_id=%d ct_nev1=\"Cikk %d\" ct_vtsz=\"8421 %02d 00\" ct_cikksz=C-%05d ct_mertegys=db\n", a, a, a % 100, a > art
    # Sheet s is closed (state 3) when s % 4 == 0.
    for (s = 1; s <= sheets; s++)
        printf "row munkalap ml_id=%d ml_szam=M-%06d ml_allapot=%d\n", s, s, (s % 4 == 0) ? 3 : (s % 3) > work
    split("mktet_moztl mut_fogll mut_eljl", linkTable, " ")
    split("mozgastetel foglalaslog elojegyzeslog", sourceTable, " ")
    split("mt_id fogl_id eljl_id", key, " ")
    split("mt_mozgido fog_hatarido elj_hatarido", stamp, " ")
    split("mt_ar fog_ar elj_ar", price, " ")
    split("mt_menny fog_mennyi elj_mennyi", qty, " ")
    for (i = 0; i < links; i++) {
        p = (i % 4 < 2) ? 1 : (i % 4 == 2 ? 2 : 3)
        k = i % 20
        item = 1000000 + i
        sheet = 1 + i % sheets
        if (k < 4) while (sheet % 4 != 0) sheet = 1 + sheet % sheets
        else if (k < 12) while (sheet % 4 == 0) sheet = 1 + sheet % sheets
        source = 2000000 + i
        article = articleOf(i)
        if (k == 12 || k == 13 || k == 14)
            printf "row munkatetel mut_id=%d ML_ID=%d MTT_ID=%d MUT_SOURCEID=%d CT_ID=%d\n", item, sheet, p + 2, source, article > work
        if (k == 15)
            printf "row munkatetellog mut_id=%d ML_ID=%d MTT_ID=%d MUT_SOURCEID=%d CT_ID=%d\n", item, sheet, p + 2, source, article > work
        if (k == 16) sheet = sheets + 1000
        if (k == 18) article = 900000
        # Link i - 9 is of the reservation pass and gets its item recreated.
        if (k == 19) item = 1000000 + i - 9
        printf "row %s mut_id=%d ml_id=%d %s=%d\n", linkTable[p], item, sheet, key[p], source > store
        if (k != 17)
            printf "row %s %s=%d ct_id=%d %s=%.0f rak_id=%d car_beszer=%d.25 %s=%d.5 val_id=%d %s=%d afa_id=27\n",
                sourceTable[p], key[p], source, article, stamp[p], 20240101000000 + (i % 2400) * 100,
                1 + i % 7, 100 + i % 900, price[p], 150 + i % 1300, 1 + i % 2, qty[p], 1 + i % 9 > store
    }
}'

// What Pelvar's repair prints and leaves on the fixture data sets of
// tests/fixtures/pelvar, shared by the in-process and the end-to-end tests:
// its progress lines (UTF-8, as the console shows them) and its logs' stamps.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qortest::pelvar {

inline constexpr char kArticleLog[] =
    "SELECT Ctl_Id, \"Create\" FROM \"CIKTORZS.cikklog\" ORDER BY Ctl_Id";
inline constexpr char kPriceLog[] =
    "SELECT ctla_id, \"Create\" FROM \"CIKTORZS.cikklogar\" ORDER BY ctla_id";

inline constexpr char kStart[] = "cikkek feldolgozása\r\n";
inline constexpr char kArticle[] =
    "%d/%d cikk vizsgálata...                             (javítva: %d cikk)   \r";
inline constexpr char kArticleRow[] =
    "%d/%d cikk %d/%d állapot javítása...                 (javítva: %d cikk)   \r";
inline constexpr char kStore[] =
    "%d/%d cikk %d/%d raktár ár vizsgálata...             (javítva: %d cikk)   \r";
inline constexpr char kStoreRow[] =
    "%d/%d cikk %d/%d raktár ár %d/%d állapot javítása... (javítva: %d cikk)   \r";
inline constexpr char kBase[] =
    "%d/%d cikk alapár vizsgálata...                      (javítva: %d cikk)   \r";
inline constexpr char kBaseRow[] =
    "%d/%d cikkár alapár %d/%d állapot javítása...        (javítva: %d cikk)   \r";

// The progress line of a text with its numbers.
inline std::string Line(const char* format, int a, int b, int c = 0, int d = 0, int e = 0,
                        int f = 0, int g = 0) {
    char out[200];
    std::snprintf(out, sizeof out, format, a, b, c, d, e, f, g);
    return out;
}

// The progress of the first run over the data set "damaged".
inline std::string DamagedProgress() {
    return std::string(kStart) + Line(kArticle, 1, 6, 0) + Line(kArticleRow, 1, 6, 1, 3, 0) +
           Line(kArticleRow, 1, 6, 2, 3, 0) + Line(kArticleRow, 1, 6, 3, 3, 0) +
           Line(kBase, 1, 6, 0) + Line(kBaseRow, 1, 6, 1, 2, 0) + Line(kBaseRow, 1, 6, 2, 2, 0) +
           Line(kArticle, 2, 6, 1) + Line(kStore, 2, 6, 1, 3, 1) + Line(kArticle, 3, 6, 1) +
           Line(kArticleRow, 3, 6, 1, 1, 1) + Line(kArticle, 4, 6, 2) +
           Line(kArticleRow, 4, 6, 1, 3, 2) + Line(kArticleRow, 4, 6, 2, 3, 2) +
           Line(kArticleRow, 4, 6, 3, 3, 2) + Line(kArticle, 5, 6, 3) +
           Line(kStore, 5, 6, 1, 3, 3) + Line(kStoreRow, 5, 6, 1, 3, 1, 2, 3) +
           Line(kStoreRow, 5, 6, 1, 3, 2, 2, 3) + Line(kBase, 5, 6, 3) +
           Line(kStore, 5, 6, 2, 3, 3) + Line(kArticle, 6, 6, 4);
}

// The logs' stamps after the first run over "damaged", record by record.
inline std::vector<std::string> DamagedArticleLogRepaired() {
    return {
        "101|20200101080000.0",  // the article's Create
        "102|20200201100000.0",  // 103's
        "103|20200115090000.0",  // 101's
        "201|20200220000000.0",  // unchanged: the newest is not LastMDT
        "202|20200225000000.0",
        "301|20200103000000.0",  // one row
        "401|20200204000000.0",  // tie: 402's
        "402|20200104000000.0",
        "403|20200304000000.0",  // the later of the tie keeps the shared stamp
        "900|0.0",               // no article's row
    };
}
inline std::vector<std::string> DamagedPriceLogRepaired() {
    return {
        "1001|20200101080000.0",  // the base price's Create
        "1002|20200105000000.0",
        "2001|20200102000000.0",  // unchanged
        "5001|20200106000000.0",  // store 2's price
        "5002|20200107000000.0",
        "5101|20200406000000.0",  // store 1: unchanged
        "9000|0.0",
    };
}

}  // namespace qortest::pelvar

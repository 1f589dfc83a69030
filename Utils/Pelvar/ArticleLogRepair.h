// Pelvar's job: the "Create" stamps of the article log and of the price log.
//
// Every article keeps a log of its states (cikklog) and, for each of its
// prices (cikkar: one row per store, store 0 for the base price), a log of the
// price's states (cikklogar). A log whose newest entry carries the stamp of
// its owner's last modification ("LastMDT") is one entry out of step: the
// repair moves every "Create" stamp of that log one entry along, the oldest
// entry taking the owner's own "Create" stamp. All changes of one article are
// one transaction "GOODS_U", begun by the first rewrite and committed before
// the next article; a failure rolls back the article being repaired and goes
// on to the caller, the articles before it staying committed.
//
// Progress goes to standard output with the program's texts 19-26.
#pragma once

#include <cstdint>

class DbDesc;
class DbDescMap;

// Walks every article of "ciktorzs" in id order and repairs its logs.
// Library exceptions pass through after the article's rollback.
void RepairArticleLog(DbDescMap& map);

// Repairs the price logs of one article of `db` ("ciktorzs") as the walk's
// price step does, reading the store names for it; the numbers are those the
// progress lines show. True when it rewrote a stamp.
bool RepairArticlePrices(DbDescMap& map, DbDesc& db, int32_t articleId, int32_t articleNumber,
                         int32_t articleTotal, int32_t repaired);

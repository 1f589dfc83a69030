/*
 * Implements the reuse cycle of an executor's result views. Retire, before a statement, parks the
 * view the previous one built when SetReusable marked it fit and it is still the current view,
 * then makes a new empty view current. Reuse can then hand back a parked view of the same
 * database, table and map copy, emptied; otherwise the statement builds one and records it with
 * Built. SearchTable keeps one RecTable on its own DbDesc copy and rebuilds it only when the
 * database, table or map copy changes.
 */
#include "GenModules/QorCliStl/RecSqlViewCache.h"

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecTable.h"

RecSqlViewCache::RecSqlViewCache() : current_(std::make_shared<RecView>()) {}

RecSqlViewCache::~RecSqlViewCache() = default;

bool RecSqlViewCache::Retire() {
    opened_ = false;
    // Parked only while built_ still holds the current view; after a Renew the two differ and the
    // view is not parked.
    const bool park = reusable_ && built_.view == current_;
    reusable_ = false;
    if (park) {
        // Oldest first out: with four parked, the first goes before the fifth is added.
        if (parked_.size() >= kParkedViews)
            parked_.erase(parked_.begin());
        parked_.push_back(std::move(built_));
    }
    built_ = ParkedView();
    if (park)
        Renew();
    return park;
}

bool RecSqlViewCache::Reuse(const std::string& database, const std::string& table,
                            uint64_t mapCopy) {
    // Searched from the newest. A use count of 1 means only the parked entry holds the view.
    for (auto it = parked_.end(); it != parked_.begin();) {
        --it;
        if (it->database != database || it->table != table || it->mapCopy != mapCopy ||
            it->view.use_count() != 1)
            continue;
        ParkedView parked = std::move(*it);
        parked_.erase(it);
        // The entry is already out of the list, so a view that fails to reset here is dropped from
        // the cache.
        try {
            RecStoreTab& master = parked.view->GetMaster();
            parked.view->ResetRows();
            master.ClearStoreTree();
            master.ClearRecord();
            // Puts back the key recorded by Built, should a statement have changed it.
            if (master.GetKey() != parked.key)
                master.SetKey(parked.key);
        } catch (const QorExceptBase&) {
            // Not fit to serve again: a fresh one is built instead.
            return false;
        }
        current_ = parked.view;
        built_ = std::move(parked);
        opened_ = true;
        return true;
    }
    return false;
}

void RecSqlViewCache::Built(const std::string& database, const std::string& table,
                            uint64_t mapCopy) {
    // The master's key at build time is what Reuse restores later.
    built_ = {current_, database, table, current_->GetMaster().GetKey(), mapCopy};
    opened_ = true;
}

RecTable& RecSqlViewCache::SearchTable(DbDescMap& map, const std::string& database,
                                       const std::string& table, uint64_t mapCopy) {
    if (!search_.records || search_.database != database || search_.table != table ||
        search_.mapCopy != mapCopy) {
        // The old table goes before the DbDesc it was built on is replaced.
        search_.records.reset();
        search_.db = std::make_unique<DbDesc>(map.GetDbDesc(database));
        search_.records = std::make_unique<RecTable>(*search_.db, table);
        search_.database = database;
        search_.table = table;
        search_.mapCopy = mapCopy;
    }
    // Cleared on every call, for a kept table as for a new one.
    search_.records->ClearRecord();
    return *search_.records;
}

// RecStoreTab: moves, key finds, list queries, bookmarks and cursors
// through the database, their results kept as stored rows.
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabRowsKeeper.h"

namespace {

// The base operations every query passes: a failed find clears the record
// buffer, a list query leaves the position before the first row.
constexpr int32_t kBaseCode = 5;

enum Find { kFindRec, kFindNext, kFindPrev };
enum List { kList, kListOr, kGreater, kLess, kBetween, kBetweenIds };

}  // namespace

struct RecStoreTab::QuerySpec {
    QueryKind kind;
    int32_t code;
    bool load;
    int32_t direction = 0;             // a move answered from the stored rows
    bool fromStore = true;             // a detail table in sync mode answers from its rows
    bool guard = true;                 // refused on a detail table
    bool linkValues = true;            // the link values go into the record buffer first
    const std::string* key = nullptr;  // the navigation key a find defines first
};

bool RecStoreTab::RunQuery(const QuerySpec& query, const std::function<bool()>& base) {
    if (query.fromStore && syncMode_ && parent_) {
        if (query.key)
            RecTable::SetKey(*query.key);
        return query.kind == QueryKind::Move ? MoveRow(query.direction, query.code)
                                             : GetRowCount() > 0;
    }
    // A refused query changes nothing, its key included.
    if (query.guard && parent_)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    AllowRowsToGo(RowsGo::Load);
    if (query.key)
        RecTable::SetKey(*query.key);
    if (query.linkValues && query.kind != QueryKind::Move)
        ApplyLinkValues();
    if (!base())
        return false;
    {
        // The tree is stored with every row below it, or stays as it was.
        RowsKeeper kept(*this, query.load);
        if (query.load)
            ResetStores(true, RowsGo::Load);
        if (query.kind == QueryKind::List)
            StoreFetched();
        else
            StoreCurrent();
        CascadeLoad();
    }
    if (query.kind != QueryKind::List || query.load) {
        SetRowIndex(0);
        const int32_t direction = query.kind == QueryKind::List ? query.code : DbDesc::kFirst;
        MoveRow(direction, query.code);
    }
    return true;
}

// ---- Moves ------------------------------------------------------------------------------

bool RecStoreTab::Move(int32_t direction, int32_t code) {
    return RunQuery({QueryKind::Move, code, true, direction},
                    [&] { return RecTable::Move(direction, kBaseCode); });
}

bool RecStoreTab::MoveByKey(int32_t direction, const std::string& key, int32_t code) {
    return RunQuery({QueryKind::Move, code, true, direction},
                    [&] { return RecTable::MoveByKey(direction, key, kBaseCode); });
}

// ---- Key finds ----------------------------------------------------------------------------

bool RecStoreTab::FindRecImpl(int which, const std::string* key, int32_t code, bool load) {
    QuerySpec query{QueryKind::Single, code, load};
    query.key = key;
    return RunQuery(query, [&] {
        switch (which) {
            case kFindNext:
                return RecTable::FindRecNext(code);
            case kFindPrev:
                return RecTable::FindRecPrev(code);
            default:
                return RecTable::FindRec(code);
        }
    });
}

bool RecStoreTab::FindRec(int32_t code) {
    return FindRecImpl(kFindRec, nullptr, code, true);
}

bool RecStoreTab::FindRecByKey(const std::string& key, int32_t code) {
    return FindRecImpl(kFindRec, &key, code, true);
}

bool RecStoreTab::FindRecNext(int32_t code) {
    return FindRecImpl(kFindNext, nullptr, code, true);
}

bool RecStoreTab::FindRecNextByKey(const std::string& key, int32_t code) {
    return FindRecImpl(kFindNext, &key, code, true);
}

bool RecStoreTab::FindRecPrev(int32_t code) {
    return FindRecImpl(kFindPrev, nullptr, code, true);
}

bool RecStoreTab::FindRecPrevByKey(const std::string& key, int32_t code) {
    return FindRecImpl(kFindPrev, &key, code, true);
}

bool RecStoreTab::FindRecNoLoad(int32_t code) {
    return FindRecImpl(kFindRec, nullptr, code, false);
}

bool RecStoreTab::FindRecByKeyNoLoad(const std::string& key, int32_t code) {
    return FindRecImpl(kFindRec, &key, code, false);
}

bool RecStoreTab::FindRecNextNoLoad(int32_t code) {
    return FindRecImpl(kFindNext, nullptr, code, false);
}

bool RecStoreTab::FindRecNextByKeyNoLoad(const std::string& key, int32_t code) {
    return FindRecImpl(kFindNext, &key, code, false);
}

bool RecStoreTab::FindRecPrevNoLoad(int32_t code) {
    return FindRecImpl(kFindPrev, nullptr, code, false);
}

bool RecStoreTab::FindRecPrevByKeyNoLoad(const std::string& key, int32_t code) {
    return FindRecImpl(kFindPrev, &key, code, false);
}

// ---- List queries ---------------------------------------------------------------------------

bool RecStoreTab::FindListImpl(int which, const std::string& key, int32_t code, bool load) {
    return RunQuery({QueryKind::List, code, load}, [&] {
        switch (which) {
            case kListOr:
                return RecTable::FindListOr(key, kBaseCode);
            case kGreater:
                return RecTable::FindGreater(key, kBaseCode);
            case kLess:
                return RecTable::FindLess(key, kBaseCode);
            case kBetween:
                return RecTable::FindBetween(key, kBaseCode);
            case kBetweenIds:
                return RecTable::FindBetweenIds(key, kBaseCode);
            default:
                return RecTable::FindList(key, kBaseCode);
        }
    });
}

bool RecStoreTab::FindList(const std::string& key, int32_t code) {
    return FindListImpl(kList, key, code, true);
}

bool RecStoreTab::FindListOr(const std::string& key, int32_t code) {
    return FindListImpl(kListOr, key, code, true);
}

bool RecStoreTab::FindGreater(const std::string& key, int32_t code) {
    return FindListImpl(kGreater, key, code, true);
}

bool RecStoreTab::FindLess(const std::string& key, int32_t code) {
    return FindListImpl(kLess, key, code, true);
}

bool RecStoreTab::FindBetween(const std::string& key, int32_t code) {
    return FindListImpl(kBetween, key, code, true);
}

bool RecStoreTab::FindBetweenIds(const std::string& key, int32_t code) {
    return FindListImpl(kBetweenIds, key, code, true);
}

bool RecStoreTab::FindListAppend(const std::string& key) {
    return FindListImpl(kList, key, kChildrenNone, false);
}

bool RecStoreTab::FindListOrAppend(const std::string& key) {
    return FindListImpl(kListOr, key, kChildrenNone, false);
}

bool RecStoreTab::FindGreaterAppend(const std::string& key) {
    return FindListImpl(kGreater, key, kChildrenNone, false);
}

bool RecStoreTab::FindLessAppend(const std::string& key) {
    return FindListImpl(kLess, key, kChildrenNone, false);
}

bool RecStoreTab::FindBetweenAppend(const std::string& key) {
    return FindListImpl(kBetween, key, kChildrenNone, false);
}

bool RecStoreTab::FindBetweenIdsAppend(const std::string& key) {
    return FindListImpl(kBetweenIds, key, kChildrenNone, false);
}

// ---- Bookmarks and cursors --------------------------------------------------------------------

bool RecStoreTab::GoToBookmarkLoad(const std::string& name, int32_t code) {
    QuerySpec query{QueryKind::Single, code, true};
    query.fromStore = query.guard = query.linkValues = false;
    // Going to a bookmark moves the database's current record only; reading
    // it again brings it into the record buffer, which is what is stored.
    return RunQuery(query, [&] {
        return RecTable::GoToBookmark(name) && RecTable::Move(DbDesc::kReread, kBaseCode);
    });
}

bool RecStoreTab::CursorMove(const std::string& name, int32_t operation, int32_t code) {
    QuerySpec query{QueryKind::Single, code, true};
    query.fromStore = query.linkValues = false;
    // The record the cursor reaches is the base table's only fetched row;
    // it is loaded into the record buffer before it is stored.
    return RunQuery(query, [&] {
        return RecTable::CursorMove(name, operation, kBaseCode) && RecTable::SetRowIndex(0);
    });
}

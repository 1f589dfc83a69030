// RecView: moves, finds and list queries on the master, grouped mode of
// single tables, bookmarks and cursors, option codes of the whole tree, and
// editing under a record lock.
#include <exception>

#include "GenModules/QorCliStl/RecStoreTabImage.h"
#include "GenModules/QorCliStl/RecView.h"

namespace {

// The values of `fields` in a stored row of `table`.
StrVector KeyValues(RecStoreTab& table, const StrVector& fields, const StoredRow& row) {
    StrVector values;
    for (const std::string& field : fields)
        values.push_back(ImageField(table, field).Text(row.data));
    return values;
}

// Finds the database record of the master's table whose unique-key fields
// hold `values`, which makes it the table's current record in the database
// (where locks act), and runs `action` on it. The search goes through a
// table of its own on a copy of the master's database, so the master's
// record buffer and rows stay as they are; the key the master had defined is
// defined again. False when there is no such record.
template <class Action>
bool AtRecord(RecStoreTab& master, const StrVector& fields, const StrVector& values,
              Action action) {
    DbDesc db(*master.GetDbDesc());
    const std::string name = master.RecTable::GetName();
    const std::string key = db.GetKey(name);
    RecTable table(db, name);
    for (size_t i = 0; i < fields.size() && i < values.size(); ++i)
        table.GetFld(fields[i]).SetString(values[i]);
    bool found = false;
    try {
        table.SetUniqueKey();
        found = table.FindRec();
        if (found)
            action(table);
    } catch (...) {
        try {
            db.DefineKey(name, key);
        } catch (...) {
            // The error that ended the search is the one to report.
        }
        throw;
    }
    db.DefineKey(name, key);
    return found;
}

}  // namespace

// ---- The master's moves, finds and list queries -----------------------------------------------

template <class Op>
bool RecView::OnMaster(const ExceptLocation& where, Op op) {
    RecStoreTab& master = MasterOr2008(where);
    // A refused move leaves the walk where it was.
    const bool result = op(master);
    rowsStarted_ = false;
    return result;
}

bool RecView::Move(int32_t direction, int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.Move(direction, code); });
}
bool RecView::MoveByKey(int32_t direction, const std::string& key, int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.MoveByKey(direction, key, code); });
}
bool RecView::FindRec(int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.FindRec(code); });
}
bool RecView::FindRecByKey(const std::string& key, int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.FindRecByKey(key, code); });
}
bool RecView::FindRecNext(int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.FindRecNext(code); });
}
bool RecView::FindRecNextByKey(const std::string& key, int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.FindRecNextByKey(key, code); });
}
bool RecView::FindRecPrev(int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.FindRecPrev(code); });
}
bool RecView::FindRecPrevByKey(const std::string& key, int32_t code) {
    return OnMaster(QOR_HERE, [&](RecStoreTab& m) { return m.FindRecPrevByKey(key, code); });
}

bool RecView::FindList(const std::string& key, int32_t code) {
    return MasterOr2008(QOR_HERE).FindList(key, code);
}
bool RecView::FindListOr(const std::string& key, int32_t code) {
    return MasterOr2008(QOR_HERE).FindListOr(key, code);
}
bool RecView::FindGreater(const std::string& key, int32_t code) {
    return MasterOr2008(QOR_HERE).FindGreater(key, code);
}
bool RecView::FindLess(const std::string& key, int32_t code) {
    return MasterOr2008(QOR_HERE).FindLess(key, code);
}
bool RecView::FindBetween(const std::string& key, int32_t code) {
    return MasterOr2008(QOR_HERE).FindBetween(key, code);
}
bool RecView::FindBetweenIds(const std::string& key, int32_t code) {
    return MasterOr2008(QOR_HERE).FindBetweenIds(key, code);
}
bool RecView::FindListAppend(const std::string& key) {
    return MasterOr2008(QOR_HERE).FindListAppend(key);
}
bool RecView::FindListOrAppend(const std::string& key) {
    return MasterOr2008(QOR_HERE).FindListOrAppend(key);
}
bool RecView::FindGreaterAppend(const std::string& key) {
    return MasterOr2008(QOR_HERE).FindGreaterAppend(key);
}
bool RecView::FindBetweenAppend(const std::string& key) {
    return MasterOr2008(QOR_HERE).FindBetweenAppend(key);
}
bool RecView::FindBetweenIdsAppend(const std::string& key) {
    return MasterOr2008(QOR_HERE).FindBetweenIdsAppend(key);
}

// ---- Grouped mode, bookmarks, cursors --------------------------------------------------------

bool RecView::IsGrouped(const std::string& table) {
    return TableNoPrefix(table, dberr::kNotInitialized, QOR_HERE).IsGrouped();
}

void RecView::SetGrouped(const std::string& table, bool grouped) {
    TableNoPrefix(table, dberr::kNotInitialized, QOR_HERE).SetGrouped(grouped);
}

void RecView::CreateBookmark(const std::string& name) {
    RequireMaster(QOR_HERE).CreateBookmark(name);
}
void RecView::DropBookmark(const std::string& name) {
    RequireMaster(QOR_HERE).DropBookmark(name);
}
bool RecView::GoToBookmark(const std::string& name) {
    return RequireMaster(QOR_HERE).GoToBookmarkLoad(name, RecStoreTab::kChildrenNone);
}
bool RecView::GoToBookmark2(const std::string& name) {
    return RequireMaster(QOR_HERE).GoToBookmarkLoad2(name, RecStoreTab::kChildrenNone);
}
bool RecView::CreateCursor(const std::string& name, const std::string& key) {
    return RequireMaster(QOR_HERE).CreateCursor(name, key);
}
void RecView::DropCursor(const std::string& name) {
    RequireMaster(QOR_HERE).DropCursor(name);
}
bool RecView::CursorMove(const std::string& name, int32_t operation, int32_t code) {
    return RequireMaster(QOR_HERE).CursorMove(name, operation, code);
}

// ---- Option codes and stored rows of the tree --------------------------------------------------

void RecView::SetClearOnFail(int32_t code) {
    RequireMaster(QOR_HERE).SetClearOnFailTree(code);
}
void RecView::ResetClearOnFail(int32_t code) {
    RequireMaster(QOR_HERE).ResetClearOnFailTree(code);
}
void RecView::SetClearOnFailSetAll(const OptionSet& options) {
    if (master_)
        master_->SetTableMapTree(options);
}
void RecView::SaveClearOnFailSets(OptionSets& sets) {
    if (master_)
        master_->SaveTableMaps(sets);
}
void RecView::RestoreClearOnFailSets(const OptionSets& sets) {
    if (master_)
        master_->RestoreTableMaps(sets);
}
void RecView::ClearAllRows() {
    if (master_)
        master_->ClearStoreTree();
}

// ---- Record lock -------------------------------------------------------------------------------

bool RecView::LockMasterRow(int32_t mode, std::string& holder) {
    RecStoreTab& master = *master_;
    const int32_t rowId = master.GetCurrentRowId();
    if (rowId == -1)
        Raise(dberr::kNotFound, QOR_HERE, master.GetName());
    const std::string key = master.GetUniqueKeyName();
    if (key.empty())
        Raise(dberr::kNoUniqueKey, QOR_HERE, master.GetName());
    StrVector fields;
    master.GetKeyMembers(key, fields);
    const StrVector values = KeyValues(master, fields, *master.GetLiveRows().Find(rowId));
    bool locked = false;
    AtRecord(master, fields, values,
             [&](RecTable& record) { locked = record.LockRecord(mode, holder); });
    if (!locked)
        return false;
    lockMode_ = mode;
    lockedRowId_ = rowId;
    lockedFields_ = fields;
    lockedValues_ = values;
    return true;
}

void RecView::UnlockMasterRow(int32_t mode) {
    RecStoreTab& master = *master_;
    bool released = false;
    const auto unlock = [&](RecTable& record) { released = record.UnlockRecord(mode); };
    // The row as it is now (the edit may have changed its key), then as it was locked.
    if (const StoredRow* row = master.GetLiveRows().Find(lockedRowId_)) {
        const StrVector values = KeyValues(master, lockedFields_, *row);
        if (values != lockedValues_)
            AtRecord(master, lockedFields_, values, unlock);
    }
    if (!released)
        AtRecord(master, lockedFields_, lockedValues_, unlock);
}

void RecView::ReleaseLock() {
    if (lockMode_ == -1)
        return;
    const int32_t mode = lockMode_;
    lockMode_ = -1;
    if (master_)
        UnlockMasterRow(mode);
    lockedRowId_ = -1;
    lockedFields_.clear();
    lockedValues_.clear();
}

// ---- Editing -------------------------------------------------------------------------------

bool RecView::BeginEdit(int32_t lockMode, std::string& holder, const OptionSet& options) {
    if (!master_)
        return false;
    if (editing_)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    RecStoreTab& master = *master_;
    if (lockMode != -1 && !LockMasterRow(lockMode, holder))
        return false;
    savedSets_.clear();
    try {
        master.SaveTableMaps(savedSets_);
        master.SetTableMapTree(options);
        const bool result = master.RefreshRow(false);
        master.SetDeferred(true);
        editing_ = true;
        return result;
    } catch (...) {
        // Deferred-write mode is the last step: when anything failed, the
        // tree is in the mode it was in.
        try {
            master.RestoreTableMaps(savedSets_);
            savedSets_.clear();
            ReleaseLock();
        } catch (...) {
            // The error that ended the edit is the one to report.
        }
        throw;
    }
}

bool RecView::CommitEdit() {
    if (!master_)
        return false;
    if (!editing_)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    RecStoreTab& master = *master_;
    bool result = false;
    if (master.GetOptionSet().count(RecStoreTab::kCodeUniqueKeyCommit) != 0) {
        const std::string key = master.GetKey();
        if (!master.SetUniqueKey())
            Raise(dberr::kNoUniqueKey, QOR_HERE, master.GetName());
        try {
            result = master.CommitGroup(-1);
        } catch (...) {
            try {
                master.SetKey(key);
            } catch (...) {
                // The commit's error is the one to report.
            }
            throw;
        }
        master.SetKey(key);
    } else {
        result = master.CommitGroup(-1);
    }
    if (!result)
        return false;
    master.EndEdit(true);
    master.SetDeferred(false);
    master.RestoreTableMaps(savedSets_);
    savedSets_.clear();
    editing_ = false;
    ReleaseLock();
    return true;
}

bool RecView::CancelEdit() {
    if (!editing_)
        return true;
    if (master_) {
        master_->EndEdit(false);
        master_->SetDeferred(false);
        master_->RestoreTableMaps(savedSets_);
    }
    savedSets_.clear();
    editing_ = false;
    ReleaseLock();
    return false;
}

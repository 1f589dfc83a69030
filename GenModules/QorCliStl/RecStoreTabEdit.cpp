// RecStoreTab: inserting, modifying and deleting rows (directly or in deferred-write mode),
// committing and cancelling, re-reading rows and dropping rows from memory.
#include <algorithm>
#include <exception>
#include <unordered_set>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabImage.h"
#include "GenModules/QorCliStl/RecStoreTabRowsKeeper.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

constexpr const char* kCommitTransaction = "STORED";

// Runs `work` with the table's unique key as its navigation key and defines
// the key it had again afterwards, also when `work` fails. 10028 (`name`)
// when the table has no unique key.
template <class Work>
bool WithUniqueKey(RecTable& table, const std::string& name, Work work) {
    const std::string key = table.GetKey();
    if (!table.SetUniqueKey())
        dberr::Raise(dberr::kNoUniqueKey, QOR_HERE, StrVector(name));
    bool result = false;
    try {
        result = work();
    } catch (...) {
        try {
            table.SetKey(key);
        } catch (...) {
        }
        throw;
    }
    table.SetKey(key);
    return result;
}

}  // namespace

// ---- Adding, modifying, deleting ------------------------------------------------------------

void RecStoreTab::TakeSnapshot() {
    if (snapshotMade_)
        return;
    snapshot_.Assign(live_);
    snapshotMade_ = true;
}

void RecStoreTab::NewRec() {
    // A detail row is filed under the parent's current row, the row whose
    // link values it takes and below which a commit writes it, whether the
    // table shows that row's group or all rows. A table showing the group
    // of another row could not make the new row current.
    int32_t groupKey = groupKey_;
    if (parent_) {
        groupKey = parent_->GetCurrentRowId();
        if (groupKey == -1 || (grouped_ && groupKey != groupKey_))
            Raise(dberr::kNoMasterTable, QOR_HERE);
    }
    if (deferred_)
        TakeSnapshot();
    if (HasOption(kCodeLinkFields))
        CopyLinkFieldsFromParent();
    if (!deferred_)
        RecTable::NewRec();
    // Taken after the insert: the row holds the record as the database gave it back.
    const std::vector<char> image = RecordImage();
    const StoredRow& row = live_.Add(groupKey, image.data());
    if (deferred_)
        log_.Add(RowChangeEntry::kInserted, row.id, image.data());
    GoToRow(GetRowCount() - 1, kChildrenNone);
}

bool RecStoreTab::ModRec(bool strict) {
    if (!CanEditRows()) {
        if (strict)
            Raise(dberr::kNotAllowedHere, QOR_HERE);
        return false;
    }
    StoredRow* row = GetCurrentRow();
    if (!row)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    if (ChangesLinkOfDependentRows(*row)) {
        if (strict)
            Raise(dberr::kNotAllowedHere, QOR_HERE);
        return false;
    }
    // The row as read, which the log keeps with its first change.
    std::vector<char> read;
    if (deferred_) {
        TakeSnapshot();
        read.assign(row->data, row->data + recordLength_);
    }
    const bool result = deferred_ || RecTable::ModRec(strict);
    if (result)
        SaveRecordTo(*row);
    if (deferred_)
        log_.Add(RowChangeEntry::kModified, row->id, row->data, read.data());
    return result;
}

bool RecStoreTab::DelRec(bool strict) {
    if (!CanEditRows() || ChildrenBlockDelete()) {
        if (strict)
            Raise(dberr::kNotAllowedHere, QOR_HERE);
        return false;
    }
    RowRefs* list = GetCurrentList();
    if (!list)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    const StoredRow* row = GetCurrentRow();
    if (!row) {
        if (strict)
            Raise(dberr::kNotFound, QOR_HERE);
        return false;
    }
    const int32_t rowId = row->id;
    if (deferred_) {
        TakeSnapshot();
        const RowChangeEntry* logged = log_.Find(rowId);
        // A row inserted in this edit leaves nothing to write.
        if (logged && logged->Has(RowChangeEntry::kInserted))
            log_.Remove(rowId);
        else
            log_.Add(RowChangeEntry::kDeleted, rowId, row->data, row->data);
    } else if (!RecTable::DelRec(strict)) {
        return false;
    }
    live_.Remove(rowId);
    // The row that took the deleted one's place, or the new last one.
    int32_t& index = IndexInUse();
    list = GetCurrentList();
    if (!list || index >= static_cast<int32_t>(list->size()))
        index = list ? static_cast<int32_t>(list->size()) - 1 : -1;
    RevalidatePosition(rowId);
    return true;
}

bool RecStoreTab::CanEditRows() {
    return !(HasOption(kCodeLinkFields) && LinkKeyCoversUniqueKey());
}

bool RecStoreTab::LinkKeyCoversUniqueKey() {
    if (linkKey_.empty())
        return false;
    const std::string unique = GetUniqueKeyName();
    if (unique.empty())
        return false;
    if (EqualNoCase(linkKey_, unique))
        return true;
    return IsCompoundKey(linkKey_) && IsKeyMember(linkKey_, unique);
}

bool RecStoreTab::LinkKeyIsUnique() {
    return !linkKey_.empty() && IsUniqueKey(linkKey_);
}

bool RecStoreTab::HoldsDependentRows(int32_t parentRowId, bool inEdit, bool direct) {
    if (LinkKeyIsUnique())
        return false;
    // In an edit the rows filed under the parent row are what the database
    // holds there or what the edit logged, whatever the table shows. A
    // parent writing at once meets the database as it is, which still holds
    // the rows whose deletion is only logged (the snapshot's).
    if (inEdit) {
        const auto holds = [&](const RowStore& rows) {
            const RowGroup* group = parentRowId == -1 ? nullptr : rows.FindGroup(parentRowId);
            return group && !group->rows.empty();
        };
        return holds(live_) || (direct && snapshotMade_ && holds(snapshot_));
    }
    return grouped_ && !IsEmpty();
}

bool RecStoreTab::ChildrenBlockDelete() {
    const int32_t rowId = GetCurrentRowId();
    const bool inEdit = TreeInEdit();
    return std::any_of(children_.begin(), children_.end(), [&](const auto& entry) {
        return entry.second->HoldsDependentRows(rowId, inEdit, !deferred_);
    });
}

bool RecStoreTab::ChangesLinkOfDependentRows(const StoredRow& row) {
    const std::vector<char> record = RecordImage();
    const bool inEdit = TreeInEdit();
    for (const auto& [name, child] : children_) {
        if (!child->HoldsDependentRows(row.id, inEdit, !deferred_))
            continue;
        for (const auto& [parentField, childField] : child->linkPairs_) {
            const ImageField field(*this, parentField);
            if (field.Text(row.data) != field.Text(record.data()))
                return true;
        }
    }
    return false;
}

void RecStoreTab::SetDeferred(bool deferred) {
    // An edit opened above this table is ended there: changes written here
    // at once would stay in the database when it is cancelled.
    if (EditAbove())
        Raise(dberr::kWriteCacheNotEmpty, QOR_HERE);
    // Nor do later changes go to the database while a cancel would still
    // bring back the rows as they were before the first change.
    if (!deferred &&
        AnyBelow([](const RecStoreTab& t) { return t.snapshotMade_ || !t.log_.IsEmpty(); }))
        Raise(dberr::kWriteCacheNotEmpty, QOR_HERE);
    SetDeferredTree(deferred);
}

void RecStoreTab::SetDeferredTree(bool deferred) {
    for (const auto& [name, child] : children_)
        child->SetDeferredTree(deferred);
    deferred_ = deferred;
}

bool RecStoreTab::EditAbove() const {
    for (const RecStoreTab* table = parent_; table; table = table->parent_)
        if (table->deferred_ || table->snapshotMade_ || !table->log_.IsEmpty())
            return true;
    return false;
}

// ---- Commit -----------------------------------------------------------------------------------

// One commit: the logs of the subtree as they were, and the transaction the
// commit runs in (an open one is joined). Unless Done is reached, the
// transaction (when begun here) is rolled back and the logs are put back, so
// that nothing is half written and a later commit or cancel still sees every
// change. The logs are taken before the transaction begins, and a begin that
// fails leaves them as they are.
class RecStoreTab::CommitScope {
  public:
    explicit CommitScope(RecStoreTab& table)
        : transaction_(table, kCommitTransaction, QOR_HERE,
                       {.join = true, .lazy = true, .calls = TransactionOptions::Calls::Own}) {
        table.CollectTables(tables_);
        for (RecStoreTab* t : tables_)
            logs_.push_back(t->log_);
        transaction_.Begin();
    }
    ~CommitScope() {
        if (done_)
            return;
        transaction_.Rollback();
        for (size_t i = 0; i < tables_.size(); ++i)
            tables_[i]->log_.Assign(logs_[i]);
    }
    CommitScope(const CommitScope&) = delete;
    CommitScope& operator=(const CommitScope&) = delete;

    // A commit that fails leaves the transaction to the rollback and the
    // logs to be put back.
    void Done() {
        transaction_.Commit();
        done_ = true;
    }

  private:
    std::vector<RecStoreTab*> tables_;
    std::vector<RowChangeLog> logs_;
    // Lazy, so that it begins once the logs are taken; rolled back (when
    // begun here) before they are put back.
    TransactionScope transaction_;
    bool done_ = false;
};

bool RecStoreTab::Commit() {
    const auto write = [&] { return CommitGroup(groupKey_); };
    const bool result =
        HasOption(kCodeUniqueKeyCommit) ? WithUniqueKey(*this, qualifiedName_, write) : write();
    // Changes of other groups keep the snapshot for a cancel.
    if (result && LogsEmpty())
        EndEdit(true);
    return result;
}

bool RecStoreTab::CommitGroup(int32_t groupKey) {
    // Rows below a row the database does not hold yet would hang on nothing.
    if (parent_ && !parent_->RowWritten(groupKey))
        return false;
    // The rows take their link values from the parent's row of the key,
    // wherever the parent stands and whatever its record holds; without such
    // a row they would take another row's.
    const StoredRow* parentRow = parent_ ? parent_->RowOrDeleted(groupKey) : nullptr;
    if (parent_ && !parentRow && HasOption(kCodeLinkFields))
        return false;
    CommitScope scope(*this);
    bool result = false;
    if (parentRow)
        parent_->KeepingRecord([&] {
            parent_->LoadRecord(parentRow);
            result = WriteGroup(groupKey);
        });
    else
        result = WriteGroup(groupKey);
    // A master writes the rows of its whole tree: a change still logged
    // (under a key that names no row above it) was not written, so the
    // commit did not do what it was asked and leaves nothing written.
    if (result && !parent_ && !LogsEmpty())
        result = false;
    if (!result)
        return false;
    scope.Done();
    if (parent_)
        KeepWritten(groupKey);
    else
        EndEdit(true);
    return true;
}

const StoredRow* RecStoreTab::RowOrDeleted(int32_t rowId) const {
    // A row this edit deleted has left the live rows; the snapshot still holds it.
    const StoredRow* row = live_.Find(rowId);
    if (!row && snapshotMade_)
        row = snapshot_.Find(rowId);
    return row;
}

bool RecStoreTab::CommitChildren(int32_t rowId) {
    const StoredRow* row = RowOrDeleted(rowId);
    if (!row || !RowWritten(rowId))
        return false;
    CommitScope scope(*this);
    // The children take their link fields from the row they belong to.
    KeepingRecord([&] {
        LoadRecord(row);
        WriteChildren(rowId);
    });
    scope.Done();
    for (const auto& [name, child] : children_)
        child->KeepWritten(rowId);
    return true;
}

bool RecStoreTab::RowWritten(int32_t rowId) {
    const RowChangeEntry* entry = log_.Find(rowId);
    if (!entry)
        return true;
    if (entry->Has(RowChangeEntry::kInserted))
        return false;
    if (!entry->Has(RowChangeEntry::kModified) || !entry->read)
        return true;
    for (const auto& [name, child] : children_)
        for (const auto& [parentField, childField] : child->linkPairs_) {
            const ImageField field(*this, parentField);
            if (field.Text(entry->read.get()) != field.Text(entry->data.get()))
                return false;
        }
    return true;
}

void RecStoreTab::KeepWritten(int32_t groupKey) {
    // The rows under the key, as they are and as the snapshot had them: the
    // rows below both were written.
    std::vector<int32_t> ids;
    for (const RowStore* rows : {&live_, &snapshot_})
        if (const RowGroup* group = rows->FindGroup(groupKey))
            for (const StoredRow* row : group->rows)
                ids.push_back(row->id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (snapshotMade_)
        snapshot_.ReplaceGroup(live_, groupKey);
    for (const auto& [name, child] : children_)
        for (const int32_t id : ids)
            child->KeepWritten(id);
}

void RecStoreTab::KeepingRecord(const std::function<void()>& work) {
    const std::vector<char> image = RecordImage();
    try {
        work();
    } catch (...) {
        try {
            LoadImage(image.data());
        } catch (...) {
            // The work's error is the one to report.
        }
        throw;
    }
    LoadImage(image.data());
}

bool RecStoreTab::WriteGroup(int32_t groupKey) {
    TablePositionKeeper keeper(*this);
    const RowGroup* group = live_.FindGroup(groupKey);
    if (!group)
        return false;
    // Each row is loaded before its children are written, so that children
    // taking their link fields from it (option 3) get their own parent's.
    const auto write = [&](const StoredRow& row) {
        LoadRecord(&row);
        if (const RowChangeEntry* entry = log_.Find(row.id)) {
            ApplyLogEntry(*entry);
            log_.Remove(row.id);
        }
        WriteChildren(row.id);
    };
    // The rows are loaded one by one; the record buffer comes back after.
    KeepingRecord([&] {
        for (const StoredRow* row : group->rows)
            write(*row);
        // Rows deleted in this edit are no longer live: the snapshot has them.
        if (const RowGroup* before = snapshotMade_ ? snapshot_.FindGroup(groupKey) : nullptr) {
            std::unordered_set<int32_t> live;
            for (const StoredRow* row : group->rows)
                live.insert(row->id);
            for (const StoredRow* row : before->rows)
                if (live.count(row->id) == 0)
                    write(*row);
        }
    });
    return true;
}

void RecStoreTab::WriteChildren(int32_t rowId) {
    const bool uniqueKey = HasOption(kCodeUniqueKeyCommit);
    for (const auto& [name, child] : children_) {
        RecStoreTab& table = *child;
        if (uniqueKey)
            WithUniqueKey(table, table.qualifiedName_, [&] { return table.WriteGroup(rowId); });
        else
            table.WriteGroup(rowId);
    }
}

bool RecStoreTab::ApplyLogEntry(const RowChangeEntry& entry) {
    Db().SetRecord(entry.data.get(), RecTable::GetName());
    if (entry.Has(RowChangeEntry::kInserted)) {
        if (entry.Has(RowChangeEntry::kDeleted))
            return true;
        if (HasOption(kCodeLinkFields))
            CopyLinkFieldsFromParent();
        RecTable::NewRec();
    } else if (entry.Has(RowChangeEntry::kDeleted)) {
        WriteAsRead(entry, [&] { RecTable::DelRec(true); });
    } else if (entry.Has(RowChangeEntry::kModified)) {
        if (HasOption(kCodeLinkFields))
            CopyLinkFieldsFromParent();
        WriteAsRead(entry, [&] { RecTable::ModRec(true); });
    }
    return true;
}

// A logged row is written over the database record it was read from, which
// its unique-key values as read name (10028 for a table without a unique
// key: no record can be told from another). Under its unique key (the
// navigation key, or option 0) with those values unchanged, the record
// buffer names that record itself. Otherwise the record is found by them
// and written as the current record, with no key defined meanwhile: it
// takes the new values (10005 when another record holds them), and no other
// record, such as the one the table last stood on, is written instead.
// 10002 when the record is gone.
void RecStoreTab::WriteAsRead(const RowChangeEntry& entry, const std::function<void()>& write) {
    const std::string unique = GetUniqueKeyName();
    if (unique.empty())
        Raise(dberr::kNoUniqueKey, QOR_HERE);
    const char* read = entry.read ? entry.read.get() : entry.data.get();
    const std::string key = GetKey();
    const OptionSet options = GetOptionSet();
    const std::vector<char> image = RecordImage();
    StrVector members;
    GetKeyMembers(unique, members);
    const bool same = std::all_of(members.begin(), members.end(), [&](const std::string& member) {
        const ImageField field(*this, member);
        return field.Text(read) == field.Text(image.data());
    });
    if (same && (EqualNoCase(key, unique) || options.count(kCodeUniqueKeyCommit) != 0)) {
        write();
        return;
    }
    OptionSet current = options;
    current.erase(kCodeUniqueKeyCommit);
    const auto restore = [&] {
        SetOptionSet(options);
        RecTable::SetKey(key);
    };
    try {
        SetOptionSet(current);
        RecTable::SetKey(unique);
        LoadImage(read);
        if (!RecTable::FindRec(kChildrenNone))
            Raise(dberr::kNotFound, QOR_HERE);
        LoadImage(image.data());
        RecTable::SetKey("");
        write();
    } catch (...) {
        try {
            restore();
        } catch (...) {
            // The write's error is the one to report.
        }
        throw;
    }
    restore();
}

void RecStoreTab::EndEdit(bool keep) {
    // Kept with changes unwritten, the rows could be neither written in
    // full (a deletion is found through the snapshot) nor brought back.
    if (keep && !LogsEmpty())
        Raise(dberr::kWriteCacheNotEmpty, QOR_HERE);
    // Cancelled below the top of the edit, rows would come back under parent
    // rows the edit has deleted or given other link values, and the
    // changes that took them away would be lost to the commit.
    if (!keep && EditAbove())
        Raise(dberr::kWriteCacheNotEmpty, QOR_HERE);
    EndEditBelow(keep);
}

void RecStoreTab::EndEditBelow(bool keep) {
    if (snapshotMade_ && !keep) {
        TablePositionKeeper keeper(*this);
        const int32_t before = GetCurrentRowId();
        live_.Assign(snapshot_);
        RevalidatePosition(before);
    }
    if (!keep)
        log_.Clear();
    if (snapshotMade_) {
        snapshot_.Clear();
        snapshotMade_ = false;
    }
    for (const auto& [name, child] : children_)
        child->EndEditBelow(keep);
}

bool RecStoreTab::LogsEmpty() const {
    return log_.IsEmpty() && std::all_of(children_.begin(), children_.end(), [](const auto& entry) {
               return entry.second->LogsEmpty();
           });
}

// ---- Re-reading -------------------------------------------------------------------------------

bool RecStoreTab::RefreshRow(bool refresh) {
    // Rows read again get new ids, which neither the snapshot nor the log knows.
    AllowRowsToGo(RowsGo::Refresh);
    // Made first, so that it puts the rows back after the keeper has moved.
    RowsKeeper kept(*this, false);
    TablePositionKeeper keeper(*this);
    if (parent_) {
        if (groupKey_ != -1) {
            const int32_t before = GetCurrentRowId();
            // The group's rows, and those below them, go only once the
            // parent's row of the key is found to read them again by.
            ReloadGroup(groupKey_, RowsGo::Refresh);
            RevalidatePosition(before);
        }
        return true;
    }
    if (const int32_t id = GetCurrentRowId(); id != -1)
        DropChildRowsOf(id, RowsGo::Refresh);
    return RereadCurrentRow(refresh);
}

bool RecStoreTab::RereadCurrentRow(bool refresh) {
    AllowRowsToGo(RowsGo::Refresh);
    if (!GetCurrentList())
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    StoredRow* current = GetCurrentRow();
    if (!current)
        return true;
    RowsKeeper kept(*this, false);
    StoredRow& row = *current;
    LoadRecord(&row);
    const std::string sortField = GetSortField();
    const std::string sortValue = sortField.empty() ? std::string() : GetFld(sortField).GetString();
    const std::string key = GetKey();
    const std::string unique = GetUniqueKeyName();
    const bool otherKey = !EqualNoCase(key, unique);
    bool found = false;
    try {
        RecTable::SetKey(unique);
        found = RecTable::FindRec(kChildrenNone);
    } catch (...) {
        if (otherKey)
            try {
                RecTable::SetKey(key);
            } catch (...) {
            }
        throw;
    }
    if (otherKey)
        RecTable::SetKey(key);
    if (!found)
        return false;
    SaveRecordTo(row);
    if (!sortField.empty() && GetFld(sortField).GetString() != sortValue)
        SortRows(sortField, false, 1);
    return RefreshChildrenOf(refresh, row.id);
}

bool RecStoreTab::RefreshChildrenOf(bool refresh, int32_t rowId) {
    AllowRowsToGo(RowsGo::Refresh);
    RowsKeeper kept(*this, false);
    bool refreshed = true;
    for (const auto& [name, child] : children_) {
        if (child->groupKey_ == rowId) {
            if (refreshed)
                refreshed = child->RefreshRow(refresh);
        } else {
            child->ReloadGroup(rowId, RowsGo::Refresh);
        }
    }
    return refreshed;
}

// ---- Dropping rows from memory ------------------------------------------------------------

bool RecStoreTab::DropRow(int32_t position) {
    // The one way into DropRowAt.
    AllowRowsToGo(RowsGo::Drop);
    RowRefs* list = GetCurrentList();
    return list && DropRowAt(position, *list, IndexInUse());
}

bool RecStoreTab::DropRowAt(int32_t position, RowRefs& list, int32_t& index) {
    if (position < 0 || position >= static_cast<int32_t>(list.size()))
        return false;
    const int32_t rowId = list[static_cast<size_t>(position)]->id;
    const int32_t current = GetCurrentRowId();
    DropChildRowsOf(rowId, RowsGo::Drop);
    live_.Remove(rowId);
    // The current row stays current; when it was the one dropped, the row
    // that took its place (or the new last one) follows it.
    if (position < index) {
        --index;
    } else if (position == index) {
        if (index >= static_cast<int32_t>(list.size()))
            index = static_cast<int32_t>(list.size()) - 1;
        RevalidatePosition(current);
    }
    return true;
}

int32_t RecStoreTab::DropMatchField(const std::string& field, const std::string& value,
                                    int32_t start) {
    AllowRowsToGo(RowsGo::Drop);
    const int32_t position = FindMatchField(field, value, start);
    if (position != -1)
        DropRow(position);
    return position;
}

void RecStoreTab::DropAllMatchField(const std::string& field, const std::string& value, int32_t) {
    AllowRowsToGo(RowsGo::Drop);
    for (int32_t position = FindMatchField(field, value, 0); position != -1;
         position = FindMatchField(field, value, position))
        DropRow(position);
}

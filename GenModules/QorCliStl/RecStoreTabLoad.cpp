// RecStoreTab: filling the stored rows from the records the database gives,
// and emptying them, as far as an edit of the tree allows.
#include <algorithm>
#include <cstring>
#include <exception>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabImage.h"
#include "GenModules/QorCliStl/RecStoreTabRowsKeeper.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

// ---- Record buffer ---------------------------------------------------------------------

void RecStoreTab::LoadRecord(const StoredRow* row) {
    LoadImage(row ? row->data : nullptr);
}

void RecStoreTab::LoadImage(const char* image) {
    std::vector<char>& buffer = Db().RecordBuffer(GetTableId());
    if (image)
        std::memcpy(buffer.data(), image, buffer.size());
    else
        std::fill(buffer.begin(), buffer.end(), 0);
}

std::vector<char> RecStoreTab::RecordImage() const {
    return Db().RecordBuffer(GetTableId());
}

void RecStoreTab::SaveRecordTo(StoredRow& row) const {
    const std::vector<char>& buffer = Db().RecordBuffer(GetTableId());
    std::memcpy(row.data, buffer.data(), buffer.size());
}

// ---- What an edit allows ----------------------------------------------------------------

const RecStoreTab& RecStoreTab::Master() const {
    const RecStoreTab* master = this;
    while (master->parent_)
        master = master->parent_;
    return *master;
}

bool RecStoreTab::AnyBelow(bool (*what)(const RecStoreTab&)) const {
    return what(*this) || std::any_of(children_.begin(), children_.end(), [&](const auto& entry) {
               return entry.second->AnyBelow(what);
           });
}

bool RecStoreTab::TreeChanged() const {
    return Master().AnyBelow(
        [](const RecStoreTab& t) { return t.snapshotMade_ || !t.log_.IsEmpty(); });
}

bool RecStoreTab::TreeInEdit() const {
    return Master().AnyBelow(
        [](const RecStoreTab& t) { return t.deferred_ || t.snapshotMade_ || !t.log_.IsEmpty(); });
}

void RecStoreTab::AllowRowsToGo(RowsGo why) const {
    // Reading the tree anew waits for the edit's first change; the others
    // are refused from its start.
    const bool fromStart = why == RowsGo::LoadOne || why == RowsGo::Drop;
    if (fromStart ? TreeInEdit() : TreeChanged())
        Raise(why == RowsGo::Load || why == RowsGo::LoadOne ? dberr::kNotAllowedHere
                                                            : dberr::kWriteCacheNotEmpty,
              QOR_HERE);
}

// ---- Putting back what a failed read replaced ---------------------------------------

RecStoreTab::RowsKeeper::RowsKeeper(RecStoreTab& top, bool take, bool subtree)
    : uncaught_(std::uncaught_exceptions()) {
    if (top.rowsKept_)
        return;
    std::vector<RecStoreTab*> tables;
    if (subtree)
        top.CollectTables(tables);
    else
        tables.push_back(&top);
    // Everything that can fail comes before any table changes.
    kept_.reserve(tables.size());
    for (RecStoreTab* table : tables) {
        Kept& kept = kept_.emplace_back();
        kept.table = table;
        kept.rows.SetRecordLength(table->live_.GetRecordLength());
        if (!take)
            kept.rows.AssignAll(table->live_);
        kept.record = table->RecordImage();
        kept.sortField = table->sortField_;
        kept.flat = table->flatIndex_;
        kept.group = table->groupIndex_;
        kept.groupKey = table->groupKey_;
    }
    for (Kept& kept : kept_) {
        if (take)
            kept.rows.Swap(kept.table->live_);
        kept.table->rowsKept_ = true;
    }
}

RecStoreTab::RowsKeeper::~RowsKeeper() {
    const bool failed = std::uncaught_exceptions() > uncaught_;
    for (Kept& kept : kept_) {
        RecStoreTab& table = *kept.table;
        table.rowsKept_ = false;
        if (!failed)
            continue;
        // The rows read meanwhile go with the keeper.
        table.live_.Swap(kept.rows);
        table.sortField_.swap(kept.sortField);
        table.flatIndex_ = kept.flat;
        table.groupIndex_ = kept.group;
        table.groupKey_ = kept.groupKey;
        try {
            table.LoadImage(kept.record.data());
        } catch (...) {
            // The read's error is the one to report.
        }
    }
}

// ---- Loading --------------------------------------------------------------------------

void RecStoreTab::TakeFetched(RowsGo why, bool filtered,
                              const std::function<void(const char*)>& store) {
    AllowRowsToGo(why);
    std::vector<std::pair<ImageField, std::string>> filter;
    if (filtered)
        for (const auto& [field, value] : rowFilter_)
            filter.emplace_back(ImageField(*this, field), value);
    // The fetched rows are read in place; the base table ends past its last
    // row with a cleared record buffer, as stepping through them leaves it.
    RowList& fetched = Db().ActiveRows(GetTableId() - DbStruct::kFirstTableId);
    const int32_t count = fetched.RowCount();
    for (int32_t i = std::max(fetched.current + 1, 0); i < count; ++i) {
        const char* image = fetched.Row(i);
        bool keep = true;
        for (const auto& [field, value] : filter)
            if (!EqualNoCase(field.Text(image), value)) {
                keep = false;
                break;
            }
        if (keep)
            store(image);
    }
    fetched.current = count;
    RecTable::ClearRecord();
}

void RecStoreTab::LoadAll() {
    AllowRowsToGo(RowsGo::LoadOne);
    StoreFetched();
}

void RecStoreTab::StoreFetched() {
    TakeFetched(RowsGo::Load, false, [&](const char* image) { live_.Add(-1, image); });
    groupKey_ = -1;
    SetRowIndex(-1);
}

void RecStoreTab::LoadCurrent() {
    AllowRowsToGo(RowsGo::LoadOne);
    StoreCurrent();
}

void RecStoreTab::StoreCurrent() {
    ClearStore(RowsGo::Load);
    live_.Add(-1, RecordImage().data());
    groupKey_ = -1;
    flatIndex_ = groupIndex_ = -1;
    SetRowIndex(-1);
}

void RecStoreTab::CascadeLoad() {
    RowsKeeper kept(*this, false);
    if (parent_)
        LoadGroups(RowsGo::Load);
    for (const auto& [name, child] : children_)
        child->CascadeLoad();
}

RecStoreTab::LinkSources RecStoreTab::CollectLinkSources() {
    LinkSources sources;
    const RowRefs& rows = parent_->live_.Rows();
    sources.ids.reserve(rows.size());
    for (const StoredRow* row : rows)
        sources.ids.push_back(row->id);
    for (const auto& [name, value] : linkValues_)
        if (!IsLinkField(name, true))
            sources.others.emplace_back(&GetFld(name), value);
    for (const auto& [parentField, childField] : linkPairs_) {
        sources.targets.push_back(&GetFld(childField));
        const ImageField field(*parent_, parentField);
        std::vector<std::string>& values = sources.values.emplace_back();
        values.reserve(rows.size());
        for (const StoredRow* row : rows)
            values.push_back(field.Text(row->data));
    }
    return sources;
}

void RecStoreTab::SetLinkFieldsFor(const LinkSources& sources, size_t row) {
    for (size_t pair = 0; pair < sources.targets.size(); ++pair)
        sources.targets[pair]->SetString(sources.values[pair][row]);
    for (const auto& [field, value] : sources.others)
        field->SetString(value);
}

void RecStoreTab::LoadChildRows() {
    AllowRowsToGo(RowsGo::LoadOne);
    RowsKeeper kept(*this, true, false);
    LoadGroups(RowsGo::LoadOne);
}

void RecStoreTab::LoadGroups(RowsGo why) {
    ClearStore(why);
    if (!parent_)
        return;
    // Every parent row gets its own query, also without link pairs (then
    // the link values alone select).
    const LinkSources sources = CollectLinkSources();
    for (size_t i = 0; i < sources.ids.size(); ++i) {
        SetLinkFieldsFor(sources, i);
        if (RecTable::FindList(linkKey_, DbDesc::kBeforeFirst)) {
            const int32_t groupKey = sources.ids[i];
            TakeFetched(why, true, [&](const char* image) { live_.Add(groupKey, image); });
        }
    }
    RecTable::ClearRecord();
}

void RecStoreTab::ReloadGroup(int32_t groupKey) {
    ReloadGroup(groupKey, RowsGo::Load);
}

void RecStoreTab::ReloadGroup(int32_t groupKey, RowsGo why) {
    // The link values come from the parent's row of that id, wherever the
    // parent stands; a key that names no row of the parent has none, and
    // rows filed under it would hang on nothing.
    const StoredRow* parentRow = parent_ ? parent_->live_.Find(groupKey) : nullptr;
    if (parent_ && !parentRow)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    AllowRowsToGo(why);
    RowsKeeper kept(*this, false);
    // The rows filed under the key go, also in a table that is not grouped,
    // so that a reload never doubles them.
    DropRowTree(groupKey, why);
    if (parentRow)
        parent_->KeepingRecord([&] {
            parent_->LoadRecord(parentRow);
            CopyLinkFieldsFromParent();
        });
    else
        CopyLinkFieldsFromParent();
    if (RecTable::FindList(linkKey_, DbDesc::kBeforeFirst))
        TakeFetched(why, false, [&](const char* image) { live_.Add(groupKey, image); });
    if (RowGroup* group = live_.FindGroup(groupKey)) {
        const RowRefs rows = group->rows;
        for (const StoredRow* row : rows) {
            LoadRecord(row);
            RefreshChildrenOf(true, row->id);
        }
    }
}

// ---- Clearing -------------------------------------------------------------------------

void RecStoreTab::ClearStore() {
    ClearStore(RowsGo::Drop);
}

void RecStoreTab::ClearStore(RowsGo why) {
    AllowRowsToGo(why);
    live_.Clear();
    snapshot_.Clear();
    log_.Clear();
    snapshotMade_ = false;
    flatIndex_ = groupIndex_ = groupKey_ = -1;
    sortField_.clear();
}

void RecStoreTab::ResetStores(bool self) {
    // Refused during an edit also where there is nothing to drop.
    AllowRowsToGo(RowsGo::Drop);
    ResetStores(self, RowsGo::Drop);
}

void RecStoreTab::ResetStores(bool self, RowsGo why) {
    if (self)
        ClearStore(why);
    for (const auto& [name, child] : children_)
        child->ResetStores(true, why);
}

void RecStoreTab::ClearStoreTree() {
    ClearStoreTree(RowsGo::Drop);
}

void RecStoreTab::ClearStoreTree(RowsGo why) {
    ClearStore(why);
    RecTable::ClearRows();
    for (const auto& [name, child] : children_)
        child->ClearStoreTree(why);
}

bool RecStoreTab::ClearRows() {
    AllowRowsToGo(RowsGo::Drop);
    if (parent_ && grouped_)
        DropGroupRows(groupKey_, true, true, RowsGo::Drop);
    else
        ClearStoreTree(RowsGo::Drop);
    return true;
}

void RecStoreTab::ClearRecordTree() {
    LoadRecord(nullptr);
    for (const auto& [name, child] : children_)
        child->ClearRecordTree();
}

void RecStoreTab::DropGroupRows(int32_t groupKey, bool remove, bool recurse) {
    if (remove || recurse)
        AllowRowsToGo(RowsGo::Drop);
    DropGroupRows(groupKey, remove, recurse, RowsGo::Drop);
}

void RecStoreTab::DropGroupRows(int32_t groupKey, bool remove, bool recurse, RowsGo why) {
    if (!grouped_ || !live_.FindGroup(groupKey))
        return;
    if (remove && !recurse)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    if (remove) {
        DropRowTree(groupKey, why);
        return;
    }
    if (recurse) {
        AllowRowsToGo(why);
        for (const StoredRow* row : live_.FindGroup(groupKey)->rows)
            DropChildRowsOf(row->id, why);
    }
}

void RecStoreTab::DropRowTree(int32_t groupKey) {
    DropRowTree(groupKey, RowsGo::Drop);
}

void RecStoreTab::DropRowTree(int32_t groupKey, RowsGo why) {
    AllowRowsToGo(why);
    const RowGroup* group = live_.FindGroup(groupKey);
    if (!group)
        return;
    // Rows below a row that is gone would stay under an id no row has any more.
    for (const StoredRow* row : group->rows)
        DropChildRowsOf(row->id, why);
    const int32_t current = GetCurrentRowId();
    live_.ClearGroups(groupKey);
    AfterRowsRemoved(current);
}

void RecStoreTab::DropChildRowsOf(int32_t rowId) {
    DropChildRowsOf(rowId, RowsGo::Drop);
}

void RecStoreTab::DropChildRowsOf(int32_t rowId, RowsGo why) {
    AllowRowsToGo(why);
    for (const auto& [name, child] : children_)
        child->DropRowTree(rowId, why);
}

void RecStoreTab::DropCurrentChildRows() {
    AllowRowsToGo(RowsGo::Drop);
    const int32_t id = GetCurrentRowId();
    if (id != -1)
        DropChildRowsOf(id, RowsGo::Drop);
}

void RecStoreTab::AfterRowsRemoved(int32_t previousId) {
    if (!live_.FindGroup(groupKey_))
        groupIndex_ = -1;
    if (flatIndex_ >= live_.GetRowCount())
        flatIndex_ = -1;
    if (previousId == -1)
        return;
    // The current row where it stands now; when it went, the table has no
    // current row and its children no rows, so that no child keeps the
    // vanished row's id as its group key.
    int32_t& index = IndexInUse();
    const RowRefs* list = GetCurrentList();
    index = -1;
    for (size_t i = 0; list && i < list->size(); ++i)
        if ((*list)[i]->id == previousId)
            index = static_cast<int32_t>(i);
    if (index == -1) {
        LoadRecord(nullptr);
        SyncChildren(kChildrenNone, -1);
    }
}

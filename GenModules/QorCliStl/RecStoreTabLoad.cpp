// RecStoreTab: filling the stored rows from the records the database gives,
// and emptying them.
#include <algorithm>
#include <cstring>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabImage.h"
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

void RecStoreTab::TakeFetched(bool filtered, const std::function<void(const char*)>& store) {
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

// ---- Loading --------------------------------------------------------------------------

void RecStoreTab::LoadAll() {
    TakeFetched(false, [&](const char* image) { live_.Add(-1, image); });
    groupKey_ = -1;
    SetRowIndex(-1);
}

void RecStoreTab::LoadCurrent() {
    ClearStore();
    live_.Add(-1, RecordImage().data());
    groupKey_ = -1;
    flatIndex_ = groupIndex_ = -1;
    SetRowIndex(-1);
}

void RecStoreTab::CascadeLoad() {
    if (parent_)
        LoadChildRows();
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
    ClearStore();
    if (!parent_)
        return;
    // Every parent row gets its own query, also without link pairs (then
    // the link values alone select).
    const LinkSources sources = CollectLinkSources();
    for (size_t i = 0; i < sources.ids.size(); ++i) {
        SetLinkFieldsFor(sources, i);
        if (RecTable::FindList(linkKey_, DbDesc::kBeforeFirst)) {
            const int32_t groupKey = sources.ids[i];
            TakeFetched(true, [&](const char* image) { live_.Add(groupKey, image); });
        }
    }
    RecTable::ClearRecord();
}

void RecStoreTab::ReloadGroup(int32_t groupKey) {
    // The rows filed under the key go, also in a table that is not grouped,
    // so that a reload never doubles them.
    DropRowTree(groupKey);
    CopyLinkFieldsFromParent();
    if (RecTable::FindList(linkKey_, DbDesc::kBeforeFirst))
        TakeFetched(false, [&](const char* image) { live_.Add(groupKey, image); });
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
    live_.Clear();
    snapshot_.Clear();
    log_.Clear();
    snapshotMade_ = false;
    flatIndex_ = groupIndex_ = groupKey_ = -1;
    sortField_.clear();
}

void RecStoreTab::ResetStores(bool self) {
    if (self)
        ClearStore();
    for (const auto& [name, child] : children_)
        child->ResetStores(true);
}

void RecStoreTab::ClearStoreTree() {
    ClearStore();
    RecTable::ClearRows();
    for (const auto& [name, child] : children_)
        child->ClearStoreTree();
}

bool RecStoreTab::ClearRows() {
    if (!parent_) {
        RefuseReloadDuringEdit();
        ClearStoreTree();
        return true;
    }
    if (grouped_) {
        DropGroupRows(groupKey_, true, true);
        return true;
    }
    // Rows a commit has yet to write stay, and so do the rows above them.
    if (!LogsEmpty())
        Raise(dberr::kWriteCacheNotEmpty, QOR_HERE);
    if (deferred_) {
        // Row by row, so that the snapshot keeps them for a cancel.
        std::vector<int32_t> keys;
        for (const auto& [key, group] : live_.Groups())
            keys.push_back(key);
        for (const int32_t key : keys)
            DropRowTree(key);
    } else {
        ClearStoreTree();
    }
    return true;
}

void RecStoreTab::ClearRecordTree() {
    LoadRecord(nullptr);
    for (const auto& [name, child] : children_)
        child->ClearRecordTree();
}

void RecStoreTab::DropGroupRows(int32_t groupKey, bool remove, bool recurse) {
    if (!grouped_ || !live_.FindGroup(groupKey))
        return;
    if (remove && !recurse)
        Raise(dberr::kNotAllowedHere, QOR_HERE);
    if (remove) {
        DropRowTree(groupKey);
        return;
    }
    if (recurse)
        for (const StoredRow* row : live_.FindGroup(groupKey)->rows)
            DropChildRowsOf(row->id);
}

void RecStoreTab::DropRowTree(int32_t groupKey) {
    const RowGroup* group = live_.FindGroup(groupKey);
    if (!group)
        return;
    // Rows a commit has yet to write stay, and so do the rows above them.
    if (ChangesUnder(groupKey))
        Raise(dberr::kWriteCacheNotEmpty, QOR_HERE);
    // Rows below a row that is gone would stay under an id no row has any more.
    for (const StoredRow* row : group->rows)
        DropChildRowsOf(row->id);
    if (deferred_)
        TakeSnapshot();
    const int32_t current = GetCurrentRowId();
    live_.ClearGroups(groupKey);
    AfterRowsRemoved(current);
}

void RecStoreTab::DropChildRowsOf(int32_t rowId) {
    for (const auto& [name, child] : children_)
        if (child->ChangesUnder(rowId))
            Raise(dberr::kWriteCacheNotEmpty, QOR_HERE);
    for (const auto& [name, child] : children_)
        child->DropRowTree(rowId);
}

void RecStoreTab::DropCurrentChildRows() {
    const int32_t id = GetCurrentRowId();
    if (id != -1)
        DropChildRowsOf(id);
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

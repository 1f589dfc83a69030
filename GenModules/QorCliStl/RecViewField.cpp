// RecView: fields of the whole tree by alias, the tree's field names, and
// the link values and row filters of single tables.
#include <utility>

#include "GenModules/QorCliStl/RecView.h"

// ---- Field index ------------------------------------------------------------------------------

void RecView::RefreshFieldIndex() const {
    // Nothing to do without a master, or when the index is current and no table of the tree
    // reports fields built since the last pass; either a stale flag or a built mark alone forces a
    // rebuild.
    if (!master_ || (!fieldsStale_ && !master_->AnyFldsBuilt()))
        return;
    // Built apart and taken only when whole: after a failure (an alias two
    // tables know) the flags stay set, and the next call builds it again.
    fieldIndex_.clear();
    fieldList_.clear();
    fieldsStale_ = true;
    QoMap<std::string, RecFld*> index;
    std::vector<RecFld*> list;
    master_->IndexAliasesTree(index);
    master_->ListAliasFieldsTree(list);
    // The built marks are cleared only after both collections have succeeded, and the swaps cannot
    // throw, so the cached index and list change together.
    master_->SetFldsBuiltTree(false);
    fieldIndex_.swap(index);
    fieldList_.swap(list);
    fieldsStale_ = false;
}

// Looks the alias up in the tree-wide index, rebuilding it first when needed; an unknown alias
// raises kNoField with the alias rather than giving back null.
RecFld& RecView::GetField(const std::string& alias) {
    RequireMaster(QOR_HERE);
    RefreshFieldIndex();
    const auto it = fieldIndex_.find(alias);
    if (it == fieldIndex_.end())
        Raise(dberr::kNoField, QOR_HERE, alias);
    return *it->second;
}

// Shares the non-const lookup, including its refresh of the cached index and its error for an
// unknown alias.
const RecFld& RecView::GetField(const std::string& alias) const {
    return const_cast<RecView*>(this)->GetField(alias);
}

// Positions follow the order ListAliasFieldsTree produced; with three fields, index 3 or above
// raises kNoField with the index.
RecFld& RecView::GetFieldAt(uint32_t index) {
    RequireMaster(QOR_HERE);
    RefreshFieldIndex();
    if (index >= fieldList_.size())
        Raise(dberr::kNoField, QOR_HERE, index);
    return *fieldList_[index];
}

const RecFld& RecView::GetFieldAt(uint32_t index) const {
    return const_cast<RecView*>(this)->GetFieldAt(index);
}

// ---- The tree's fields ------------------------------------------------------------------------

RecStoreTab& RecView::MasterOr2008(const ExceptLocation& where) const {
    // The caller's location is passed in, so the kMissingItem error is reported at the public
    // method that needed the master.
    if (!master_)
        Raise(dberr::kMissingItem, where);
    return *master_;
}

void RecView::GetFldNames(StrVector& names) {
    RecStoreTab& master = MasterOr2008(QOR_HERE);
    // Resets rowsStarted_ in the same way the master's moves do, before the names are collected.
    rowsStarted_ = false;
    master.CollectFldNames(names);
}

void RecView::GetFldEntries(QoVector<DbdFieldEntry>& entries) {
    RecStoreTab& master = MasterOr2008(QOR_HERE);
    rowsStarted_ = false;
    master.CollectFldEntries(entries);
}

// CountFlds adds to the counter it is given, so it must start at zero.
int32_t RecView::GetFieldCount() const {
    int32_t count = 0;
    MasterOr2008(QOR_HERE).CountFlds(count);
    return count;
}

// Searches with an empty prefix, unlike HasFieldAlias, which uses prefix_; `missingCode` lets each
// caller choose the error for a missing master (kNotInitialized for grouped mode, kMissingItem for
// AddField).
RecStoreTab& RecView::TableNoPrefix(const std::string& table, int32_t missingCode,
                                    const ExceptLocation& where) const {
    if (!master_)
        Raise(missingCode, where);
    RecStoreTab* found = master_->FindTable(table, "");
    if (!found)
        Raise(dberr::kNoTable, where, table);
    return *found;
}

void RecView::AddField(const std::string& table, const std::string& field, char type, uint16_t size,
                       uint8_t isUnsigned) {
    // Any non-zero `isUnsigned` byte counts as unsigned.
    TableNoPrefix(table, dberr::kMissingItem, QOR_HERE)
        .AddField(field, type, size, isUnsigned != 0);
}

bool RecView::IsLinkField(const std::string& table, const std::string& field, bool own) {
    return GetTable(table).IsLinkField(field, own);
}

bool RecView::HasFieldAlias(const std::string& table, const std::string& alias) {
    // Answers false instead of raising when there is no master or no such table.
    RecStoreTab* found = master_ ? master_->FindTable(table, prefix_) : nullptr;
    return found && found->HasAlias(alias, false);
}

// ---- Link values and row filters ----------------------------------------------------------------

void RecView::SetLinkValue(const std::string& table, const std::string& field,
                           const std::string& value) {
    GetTable(table).SetLinkValue(field, value);
}

void RecView::RemoveLinkValue(const std::string& table, const std::string& field) {
    GetTable(table).RemoveLinkValue(field);
}

void RecView::ClearLinkValues(const std::string& table) {
    GetTable(table).ClearLinkValues();
}

// Covers the master and its children, whereas ClearLinkValues acts on one named table.
void RecView::ClearAllLinkValues() {
    RequireMaster(QOR_HERE).ClearLinkValuesWithChildren();
}

void RecView::SetRowFilter(const std::string& table, const TextPairs& filter) {
    GetTable(table).SetRowFilter(filter);
}

TextPairs& RecView::GetRowFilter(const std::string& table) {
    return GetTable(table).GetRowFilter();
}

void RecView::SetFilterValue(const std::string& table, const std::string& field,
                             const std::string& value) {
    GetTable(table).SetFilterValue(field, value);
}

std::string RecView::GetFilterValue(const std::string& table, const std::string& field) {
    return GetTable(table).GetFilterValue(field);
}

void RecView::RemoveFilterValue(const std::string& table, const std::string& field) {
    GetTable(table).RemoveFilterValue(field);
}

void RecView::ClearRowFilter(const std::string& table) {
    GetTable(table).ClearRowFilter();
}

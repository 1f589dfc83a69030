// RecStoreTab: construction, copies, the registry of children, the link
// model and the operations over a whole subtree.
#include <algorithm>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

// Every error a table raises carries its upper-cased qualified name as the only message argument.
void RecStoreTab::Raise(int32_t code, const ExceptLocation& where) const {
    dberr::Raise(code, where, StrVector(qualifiedName_));
}

// GetOptionSet asks the database for the table's current set on each call, so the membership test
// always sees the live options.
bool RecStoreTab::HasOption(int32_t code) const {
    return GetOptionSet().count(code) != 0;
}

// ---- Construction, copy and ownership ---------------------------------------------------

RecStoreTab::RecStoreTab() = default;

RecStoreTab::RecStoreTab(RecStoreTab* parent, DbDesc& db, const std::string& table,
                         const std::string& qualifiedName, bool syncMode)
    : RecTable(db, table), syncMode_(syncMode) {
    // The name is upper-cased before AddChild runs, because the parent files the child under
    // qualifiedName_ and lookups in FindTable upper-case as well.
    qualifiedName_ = ToUpper(qualifiedName);
    const DbdRecordEntry record = GetRecordEntry();
    // The row width is the record length less the data offset, floored at zero. A length of 120
    // with an offset of 8 gives 112, and an offset past the length gives 0.
    recordLength_ = std::max(0, record.length - record.dataOffset);
    live_.SetRecordLength(recordLength_);
    log_.SetRecordLength(recordLength_);
    if (parent)
        parent->AddChild(this);
    // parent_ is set only once AddChild has accepted the table, so a duplicate name that raises
    // leaves no parent link.
    parent_ = parent;
}

// The sync-mode flag is copied only here; Assign and CopyState never change it.
RecStoreTab::RecStoreTab(const RecStoreTab& other) : RecTable(other), syncMode_(other.syncMode_) {
    Assign(other);
}

RecStoreTab& RecStoreTab::Assign(const RecStoreTab& other) {
    if (this == &other)
        return *this;
    // Refused before the name or the table part changes.
    AllowRowsToGo(RowsGo::Drop);
    // The parent files the table under its new name (2017, nothing changed,
    // when that name is taken), so that the registry never holds a name the
    // table no longer answers to.
    if (parent_ && other.qualifiedName_ != qualifiedName_)
        parent_->RenameChild(qualifiedName_, other.qualifiedName_);
    qualifiedName_ = other.qualifiedName_;
    RecTable::operator=(other);
    // This table's rows are dropped before the other's state is copied in, so nothing of the old
    // store survives next to the copied rows.
    ClearStore(RowsGo::Drop);
    // Both stores are given the other table's row width before CopyState assigns their rows, since
    // the two records may differ in length.
    recordLength_ = other.recordLength_;
    live_.SetRecordLength(recordLength_);
    log_.SetRecordLength(recordLength_);
    CopyState(other);
    return *this;
}

// Unlike Assign, this keeps this table's name, table part and record length, and takes only what
// CopyState copies.
void RecStoreTab::CopyStore(const RecStoreTab& other) {
    AllowRowsToGo(RowsGo::Drop);
    CopyState(other);
}

void RecStoreTab::CopyState(const RecStoreTab& other) {
    live_.Assign(other.live_);
    snapshot_.Assign(other.snapshot_);
    log_.Assign(other.log_);
    flatIndex_ = other.flatIndex_;
    groupIndex_ = other.groupIndex_;
    sortField_ = other.sortField_;
    groupKey_ = other.groupKey_;
    linkPairs_ = other.linkPairs_;
    linkKey_ = other.linkKey_;
    linkValues_ = other.linkValues_;
    deferred_ = other.deferred_;
    snapshotMade_ = other.snapshotMade_;
    grouped_ = other.grouped_;
    // The sync-mode flag stays: it tells who owns this table where it hangs
    // (its parent, or another view), which taking rows and links does not change.
    if (GetDbDesc() && other.GetDbDesc())
        SetOptionSet(other.GetOptionSet());
    // GetNextIdName is not const, hence the cast; it only returns the stored name.
    SetNextIdName(const_cast<RecStoreTab&>(other).GetNextIdName());
}

void RecStoreTab::CloneTree(const RecStoreTab& source, RecStoreTab& parent,
                            QoMap<std::string, DbDesc>& databases) {
    // Sync-mode children are skipped because this tree does not own them. Each owned child is
    // recreated under `parent` in the database found by the child's database name, always without
    // sync mode, and its grandchildren are then cloned under the copy.
    for (const auto& [name, child] : source.children_) {
        if (child->syncMode_)
            continue;
        DbDesc& db = databases.Get(child->GetDbName());
        // Owned by `parent` from here on.
        auto* copy =
            new RecStoreTab(&parent, db, child->RecTable::GetName(), child->qualifiedName_, false);
        copy->CopyState(*child);
        copy->CopyFlds(*child);
        CloneTree(*child, *copy, databases);
    }
}

RecStoreTab::~RecStoreTab() {
    // Children go first; each one then sees parent_ cleared and leaves this registry alone.
    ReleaseChildren();
    if (parent_) {
        const auto it = parent_->children_.find(qualifiedName_);
        // The entry is erased only if it still points at this object, so a different table now
        // filed under the same name stays registered.
        if (it != parent_->children_.end() && it->second == this)
            parent_->children_.erase(it);
    }
}

void RecStoreTab::DeleteChildren() {
    AllowRowsToGo(RowsGo::Drop);
    ReleaseChildren();
}

void RecStoreTab::ReleaseChildren() {
    Children children;
    // The registry is emptied by the swap before any child is deleted, so nothing walks it while
    // it is being taken apart. Sync-mode children are only unlinked and not deleted.
    children.swap(children_);
    for (const auto& [name, child] : children) {
        child->parent_ = nullptr;
        if (!child->syncMode_)
            delete child;
    }
}

// ---- Registry and names ---------------------------------------------------------------

void RecStoreTab::SetParent(RecStoreTab* parent) {
    // Leaving the old parent can raise kBadAlias when that parent no longer lists the table.
    if (parent_)
        parent_->RemoveChild(qualifiedName_);
    // Cleared before AddChild, so a refused registration leaves the table without a parent rather
    // than pointing at one that does not list it.
    parent_ = nullptr;
    if (parent)
        parent->AddChild(this);
    parent_ = parent;
}

void RecStoreTab::AddChild(RecStoreTab* child, const std::string& name) {
    // Both the given name and the child's own name are checked for duplicates, but the entry is
    // filed under the child's qualified name.
    const std::string& key = name.empty() ? child->qualifiedName_ : name;
    if (children_.count(key) != 0)
        dberr::Raise(dberr::kDuplicateField, QOR_HERE, StrVector(key));
    if (children_.count(child->qualifiedName_) != 0)
        dberr::Raise(dberr::kDuplicateField, QOR_HERE, StrVector(child->qualifiedName_));
    children_.emplace(child->qualifiedName_, child);
}

void RecStoreTab::RemoveChild(const std::string& name) {
    const auto it = children_.find(name);
    // An unknown name raises before the rows check, and the registry stays unchanged.
    if (it == children_.end())
        dberr::Raise(dberr::kBadAlias, QOR_HERE, StrVector(name));
    // The commit of the tree would no longer reach the child's rows.
    AllowRowsToGo(RowsGo::Drop);
    children_.erase(it);
}

void RecStoreTab::RenameChild(const std::string& oldName, const std::string& newName) {
    // Both names are checked before the entry moves, so on either error the registry is left as it
    // was.
    const auto it = children_.find(oldName);
    if (it == children_.end())
        dberr::Raise(dberr::kBadAlias, QOR_HERE, StrVector(oldName));
    if (children_.count(newName) != 0)
        dberr::Raise(dberr::kDuplicateField, QOR_HERE, StrVector(newName));
    RecStoreTab* child = it->second;
    children_.erase(it);
    children_.emplace(newName, child);
}

void RecStoreTab::Rename(const std::string& newName) {
    // The registry changes first; if it refuses, the table keeps its old name. `newName` is stored
    // exactly as given, without upper-casing.
    if (parent_)
        parent_->RenameChild(qualifiedName_, newName);
    qualifiedName_ = newName;
}

RecStoreTab* RecStoreTab::FindTable(const std::string& name, const std::string& prefix) {
    const std::string upper = ToUpper(name);
    // Matching is case-insensitive because both sides are upper-cased; prefix "a." and name "b"
    // match "A.B". Otherwise the subtree is searched for the bare name.
    if (qualifiedName_ == ToUpper(prefix) + upper)
        return this;
    return FindInTree(upper);
}

RecStoreTab* RecStoreTab::FindInTree(const std::string& name) {
    if (qualifiedName_ == name)
        return this;
    // The search is depth-first and returns the first hit; sync-mode children and everything below
    // them are not searched.
    for (const auto& [key, child] : children_)
        if (!child->syncMode_)
            if (RecStoreTab* found = child->FindInTree(name))
                return found;
    return nullptr;
}

void RecStoreTab::CountTables(int32_t& counter) const {
    // Adds onto the caller's counter, never resets it, and counts sync-mode children too.
    ++counter;
    for (const auto& [name, child] : children_)
        child->CountTables(counter);
}

// ---- Link model -----------------------------------------------------------------------

void RecStoreTab::SetLink(const LinkPairs& pairs, const std::string& linkKey) {
    linkPairs_ = pairs;
    linkKey_ = linkKey;
}

void RecStoreTab::AddLink(const std::string& parentField, const std::string& childField,
                          const std::string& linkKey) {
    linkPairs_.emplace_back(parentField, childField);
    linkKey_ = linkKey;
}

void RecStoreTab::SetLinkValue(const std::string& field, const std::string& value) {
    // Keys are upper-cased, so setting and removing link values ignore case.
    linkValues_[ToUpper(field)] = value;
}

void RecStoreTab::RemoveLinkValue(const std::string& field) {
    linkValues_.erase(ToUpper(field));
}

void RecStoreTab::ClearLinkValuesWithChildren() {
    // Only direct children are cleared, not grandchildren.
    ClearLinkValues();
    for (const auto& [name, child] : children_)
        child->ClearLinkValues();
}

bool RecStoreTab::IsLinkField(const std::string& field, bool own) const {
    // A field matches when either side of a link pair names it, ignoring case. When `own` is false
    // and there is no match, the parents are asked in turn up to the root.
    const bool mine = std::any_of(linkPairs_.begin(), linkPairs_.end(), [&](const auto& pair) {
        return EqualNoCase(pair.first, field) || EqualNoCase(pair.second, field);
    });
    if (mine || own)
        return mine;
    return parent_ && parent_->IsLinkField(field, false);
}

void RecStoreTab::RenameLinkField(const std::string& oldName, const std::string& newName) {
    // Only the parent-side field of each pair is renamed; the child side keeps its name.
    for (auto& pair : linkPairs_)
        if (EqualNoCase(pair.first, oldName))
            pair.first = newName;
}

bool RecStoreTab::RenameField(const std::string& newName, const std::string& field) {
    const bool renamed = RecTable::RenameField(newName, field);
    // After this table renames a field, each direct child rewrites the parent side of its links so
    // they follow the new name.
    if (renamed)
        for (const auto& [name, child] : children_)
            child->RenameLinkField(field, newName);
    return renamed;
}

std::string RecStoreTab::GetFilterValue(const std::string& field) const {
    // A linear, case-insensitive search that returns the first match. An absent field gives an
    // empty string, which looks the same as a stored empty value.
    for (const auto& [name, value] : rowFilter_)
        if (EqualNoCase(name, field))
            return value;
    return std::string();
}

void RecStoreTab::SetFilterValue(const std::string& field, const std::string& value) {
    // An existing entry keeps its place in the list; a new field is appended at the end.
    for (auto& [name, old] : rowFilter_)
        if (EqualNoCase(name, field)) {
            old = value;
            return;
        }
    rowFilter_.emplace_back(field, value);
}

void RecStoreTab::RemoveFilterValue(const std::string& field) {
    // Only the first case-insensitive match is removed.
    const auto it = std::find_if(rowFilter_.begin(), rowFilter_.end(),
                                 [&](const auto& pair) { return EqualNoCase(pair.first, field); });
    if (it != rowFilter_.end())
        rowFilter_.erase(it);
}

void RecStoreTab::ApplyLinkValues() {
    // A value is skipped when the parent has an alias of that name, so for that field the parent's
    // value wins.
    for (const auto& [name, value] : linkValues_)
        if (!parent_ || !parent_->HasAlias(name, false))
            GetFld(name).SetString(value);
}

void RecStoreTab::CopyLinkFieldsFromParent() {
    if (parent_)
        for (const auto& [parentField, childField] : linkPairs_)
            GetFld(childField).SetString(parent_->GetFld(parentField).GetString());
    ApplyLinkValues();
}

void RecStoreTab::AddField(const std::string& name, char type, uint16_t size, bool isUnsigned) {
    AddFld(RecFld(RecTable::GetName(), name, type, size, isUnsigned));
}

// ---- Subtree operations -----------------------------------------------------------------

void RecStoreTab::CollectTables(std::vector<RecStoreTab*>& tables) {
    // Pre-order, and sync-mode children are included, unlike the name and field collectors below.
    tables.push_back(this);
    for (const auto& [name, child] : children_)
        child->CollectTables(tables);
}

void RecStoreTab::CollectTableNames(QoMap<std::string, std::string>& names) {
    // Maps qualified name to plain table name and skips sync-mode children.
    names.Add(qualifiedName_, RecTable::GetName());
    for (const auto& [name, child] : children_)
        if (!child->syncMode_)
            child->CollectTableNames(names);
}

void RecStoreTab::CollectFldNames(StrVector& names) {
    StrVector own;
    GetFldNames(own);
    names.insert(names.end(), own.begin(), own.end());
    for (const auto& [name, child] : children_)
        if (!child->syncMode_)
            child->CollectFldNames(names);
}

void RecStoreTab::CollectFldEntries(QoVector<DbdFieldEntry>& entries) {
    QoVector<DbdFieldEntry> own;
    GetFldEntries(own);
    entries.insert(entries.end(), own.begin(), own.end());
    for (const auto& [name, child] : children_)
        if (!child->syncMode_)
            child->CollectFldEntries(entries);
}

// Adds each owned table's field count to the caller's counter.
void RecStoreTab::CountFlds(int32_t& counter) {
    counter += GetFldCount();
    for (const auto& [name, child] : children_)
        if (!child->syncMode_)
            child->CountFlds(counter);
}

bool RecStoreTab::AnyFldsBuilt() {
    // Returns at the first table whose fields are built, searching all children, sync-mode ones
    // included.
    if (IsFldsBuilt())
        return true;
    return std::any_of(children_.begin(), children_.end(),
                       [](const auto& entry) { return entry.second->AnyFldsBuilt(); });
}

void RecStoreTab::SetFldsBuiltTree(bool built) {
    SetFldsBuilt(built);
    for (const auto& [name, child] : children_)
        child->SetFldsBuiltTree(built);
}

namespace {

// alias -> field name of a table, in alias order.
std::map<std::string, std::string> AliasEntries(RecTable& table) {
    QoMap<std::string, std::string> byField;
    table.GetAliases(byField);
    std::map<std::string, std::string> byAlias;
    // The field-to-alias map is turned around, and std::map sorts it by alias. When two fields
    // share an alias, emplace keeps the first one met.
    for (const auto& [field, alias] : byField)
        byAlias.emplace(alias, ToUpper(field));
    return byAlias;
}

}  // namespace

void RecStoreTab::IndexAliases(QoMap<std::string, RecFld*>& index) {
    for (const auto& [alias, field] : AliasEntries(*this)) {
        // An alias already in the index raises kDuplicateField, naming the table that holds it,
        // this table and the alias.
        if (const auto it = index.find(alias); it != index.end())
            dberr::Raise(dberr::kDuplicateField, QOR_HERE,
                         StrVector(it->second->GetTableName()) << qualifiedName_ << alias);
        index.Add(alias, &GetFld(alias));
    }
}

void RecStoreTab::IndexAliasesTree(QoMap<std::string, RecFld*>& index) {
    // Unlike GetAliasesTree, this also indexes sync-mode children.
    IndexAliases(index);
    for (const auto& [name, child] : children_)
        child->IndexAliasesTree(index);
}

void RecStoreTab::GetAliasesTree(QoMap<std::string, std::string>& aliases) {
    GetAliases(aliases);
    for (const auto& [name, child] : children_)
        if (!child->syncMode_)
            child->GetAliasesTree(aliases);
}

void RecStoreTab::ListAliasFields(std::vector<RecFld*>& fields) {
    for (const auto& [alias, field] : AliasEntries(*this))
        fields.push_back(&GetFld(alias));
}

void RecStoreTab::ListAliasFieldsTree(std::vector<RecFld*>& fields) {
    ListAliasFields(fields);
    for (const auto& [name, child] : children_)
        child->ListAliasFieldsTree(fields);
}

void RecStoreTab::SetGroupedTree(bool grouped) {
    SetGrouped(grouped);
    for (const auto& [name, child] : children_)
        child->SetGroupedTree(grouped);
}

void RecStoreTab::SetClearOnFailTree(int32_t code) {
    SetClearOnFail(code);
    for (const auto& [name, child] : children_)
        child->SetClearOnFailTree(code);
}

void RecStoreTab::ResetClearOnFailTree(int32_t code) {
    ResetClearOnFail(code);
    for (const auto& [name, child] : children_)
        child->ResetClearOnFailTree(code);
}

void RecStoreTab::SetTableMapTree(const OptionSet& options) {
    // Every table in the subtree, sync-mode children included, gets the same option set.
    SetOptionSet(options);
    for (const auto& [name, child] : children_)
        child->SetTableMapTree(options);
}

void RecStoreTab::SaveTableMaps(OptionSets& sets) {
    // Sets are keyed by qualified name; when two tables share one, the later one in the walk
    // overwrites it.
    sets[qualifiedName_] = GetOptionSet();
    for (const auto& [name, child] : children_)
        child->SaveTableMaps(sets);
}

void RecStoreTab::RestoreTableMaps(const OptionSets& sets) {
    // Only tables whose name was saved get their options back; the others keep their current set.
    if (const auto it = sets.find(qualifiedName_); it != sets.end())
        SetOptionSet(it->second);
    for (const auto& [name, child] : children_)
        child->RestoreTableMaps(sets);
}

void RecStoreTab::SavePositions(Positions& positions) {
    positions[qualifiedName_] = Position{flatIndex_, groupIndex_, grouped_};
    for (const auto& [name, child] : children_)
        child->SavePositions(positions);
}

void RecStoreTab::RestorePositions(const Positions& positions) {
    if (const auto it = positions.find(qualifiedName_); it != positions.end()) {
        const Position& saved = it->second;
        grouped_ = saved.grouped;
        if (grouped_) {
            // The grouped flag is restored first, then the index for that mode is reached through
            // GoToRow. The other index is written afterwards, so the saved value stands whatever
            // the move did to it.
            GoToRow(saved.group, kChildrenNone);
            flatIndex_ = saved.flat;
        } else {
            GoToRow(saved.flat, kChildrenNone);
            groupIndex_ = saved.group;
        }
    }
    for (const auto& [name, child] : children_)
        child->RestorePositions(positions);
}

// RecView: life cycle and copies, database copies, the table tree, child
// views and the walk over row combinations.
#include "GenModules/QorCliStl/RecView.h"

#include <exception>
#include <utility>

#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

// ---- Life cycle ---------------------------------------------------------------------------

RecView::RecView() = default;

RecView::RecView(DbDescMap& map, const std::string& name, const OptionSet& options) {
    Open(map, name, options);
}

// The copy is filled but not opened, so opened_ stays false and a later Open first releases the
// tables and database copies CopyFrom put in.
RecView::RecView(const RecView& other) {
    CopyFrom(other);
}

RecView::~RecView() {
    try {
        // Close still releases the content when the unlock throws, because it rethrows only after
        // ReleaseContent.
        Close();
    } catch (...) {
        // A destructor reports nothing; Close shows the error to a caller who wants it.
    }
}

RecView& RecView::Assign(const RecView& other) {
    if (this == &other)
        return *this;
    // Copied before anything of this view goes: `other` may be one of its child views.
    RecView copy;
    copy.CopyFrom(other);
    // The lock goes first, while the old master still exists; ReleaseContent below deletes the
    // tree the unlock works on.
    ReleaseLock();
    editing_ = false;
    savedSets_.clear();
    // ReleaseContent also runs ContentChanged, so a view this one hangs under loses its cached
    // tables and fields too.
    ReleaseContent();
    name_ = std::move(copy.name_);
    prefix_ = std::move(copy.prefix_);
    // Only the pointer is taken: both views then draw further database copies from the same map.
    map_ = copy.map_;
    rowsStarted_ = copy.rowsStarted_;
    // The tables keep pointing at their database copies: the map nodes move along.
    databases_.swap(copy.databases_);
    master_ = std::move(copy.master_);
    childViews_.swap(copy.childViews_);
    // The child views were made with the temporary as owner; without this loop their owner_ would
    // point at a destroyed view once Assign returns.
    for (const auto& [key, child] : childViews_)
        child->owner_ = this;
    return *this;
}

void RecView::CopyFrom(const RecView& other) {
    name_ = other.name_;
    prefix_ = other.prefix_;
    map_ = other.map_;
    rowsStarted_ = other.rowsStarted_;
    // The database copies come first: the master's clone below, and CloneTree, look their
    // databases up by name in databases_.
    for (const auto& [name, db] : other.databases_)
        databases_.emplace(name, db);
    if (other.master_) {
        const RecStoreTab& source = *other.master_;
        DbDesc& db = databases_.Get(source.GetDbDesc()->GetDbName());
        // Built with no parent; a child view's master gets its parent set by the view that holds
        // it (see the loop below and AttachChild).
        auto master = std::make_unique<RecStoreTab>(nullptr, db, source.RecTable::GetName(),
                                                    source.GetName(), true);
        master->Rename(source.GetName());  // as it is spelled, prefix included
        master->CopyFlds(source);
        master->CopyStore(source);
        // Passing databases_ binds each cloned detail table to this view's database copies, not to
        // `other`'s.
        RecStoreTab::CloneTree(source, *master, databases_);
        master->SetOptionSet(source.GetOptionSet());
        master_ = std::move(master);
    }
    for (const auto& [key, child] : other.childViews_) {
        // Recursive: the child's own copy constructor copies its tree and its child views in turn.
        auto copy = std::make_unique<RecView>(*child);
        // Under the copy of the table the original hangs under, when there is one.
        const RecStoreTab* parent = child->master_ ? child->master_->GetParent() : nullptr;
        // When the original parent's name is not found in this copy's tree, the child's master
        // stays without a parent.
        if (parent && master_ && copy->master_)
            if (RecStoreTab* table = master_->FindTable(parent->GetName(), ""))
                copy->master_->SetParent(table);
        copy->owner_ = this;
        childViews_.emplace(key, std::move(copy));
    }
    // Marking the caches stale is enough here; RebuildTableCaches empties the table lists at their
    // next use.
    cachesStale_ = true;
}

bool RecView::Open(DbDescMap& map, const std::string& name, const OptionSet&) {
    if (opened_)
        return false;
    // A view filled without being opened (a copy) gives its tables up here.
    ReleaseLock();
    editing_ = false;
    savedSets_.clear();
    ReleaseContent();
    rowsStarted_ = false;
    // Upper-cased, so a child view filed under its name (an empty key in AddChildView) is found by
    // FindChildView, which upper-cases the key it is given.
    name_ = ToUpper(name);
    prefix_.clear();
    map_ = &map;
    opened_ = true;
    return true;
}

bool RecView::Reopen(DbDescMap& map, const std::string& name, const OptionSet& options) {
    // If Close throws, Open is not reached and the view stays closed.
    if (opened_)
        Close();
    return Open(map, name, options);
}

void RecView::Close() {
    std::exception_ptr failure;
    // The unlock error is held so that the edit state and the content are dropped in every case;
    // it is rethrown only at the end.
    try {
        ReleaseLock();
    } catch (...) {
        failure = std::current_exception();
    }
    editing_ = false;
    savedSets_.clear();
    ReleaseContent();
    opened_ = false;
    if (failure)
        std::rethrow_exception(failure);
}

void RecView::ReleaseContent() {
    // The master deletes its tree; the masters of child views are only detached.
    master_.reset();
    childViews_.clear();
    databases_.clear();
    ContentChanged();
}

void RecView::ContentChanged() {
    fieldIndex_.clear();
    fieldList_.clear();
    fieldsStale_ = true;
    tableList_.clear();
    tableNames_.clear();
    cachesStale_ = true;
    // The view this one hangs under holds its tables and fields in its caches too.
    if (owner_)
        owner_->ContentChanged();
}

void RecView::SetPrefix(const std::string& prefix) {
    RecStoreTab& master = RequireMaster(QOR_HERE);
    // The prefix is prepended to the master's current name; for example, a master "ORDERS" with
    // prefix "X" becomes "XORDERS", which is how LookupTable and HasTable then find it.
    master.Rename(prefix + master.GetName());
    prefix_ = prefix;
    ContentChanged();
}

// ---- Database copies -----------------------------------------------------------------------

DbDesc& RecView::GetDbDesc(const std::string& dbName, const ExceptLocation& where) {
    const std::string name = ToUpper(dbName);
    // A copy the view already has wins; the map is asked only on first use of a name.
    if (const auto it = databases_.find(name); it != databases_.end())
        return it->second;
    if (map_ && map_->HasDbDesc(name))
        return databases_.emplace(name, map_->GetDbDescRef(name)).first->second;
    // When the location is empty, this function's own location is used; the argument is the name
    // exactly as the caller spelled it.
    dberr::Raise(dberr::kNoTablespace, where.IsSet() ? where : QOR_HERE, StrVector(dbName));
}

void RecView::UseDbMap(DbDescMap* map) noexcept {
    map_ = map;
    // Copies already made are kept; the new map serves only databases first used from now on.
    for (const auto& [key, child] : childViews_)
        child->UseDbMap(map);
}

std::string RecView::GetDbNameByHandle(int32_t handle) const {
    // A linear scan; for a handle shared by two copies, the first name in the map's order wins.
    for (const auto& [name, db] : databases_)
        if (db.GetDbHandle() == handle)
            return name;
    return std::string();
}

// ---- Tables -------------------------------------------------------------------------------

RecView& RecView::AddTable(const std::string& qualifiedName, const std::string& dbName,
                           const std::string& table, const std::string& childField,
                           const std::string& parentTable, const std::string& parentField,
                           const std::string& linkKey) {
    // Once there is a master, every further table must name a parent; the first call is the only
    // way to make the master.
    if (master_ && parentTable.empty())
        Raise(dberr::kNoTable, QOR_HERE);
    const std::string qualified = qualifiedName.empty() ? table : qualifiedName;
    const std::string key = linkKey.empty() ? childField : linkKey;
    const std::string db = ToUpper(dbName);
    if (!master_) {
        // The link arguments are ignored on this path: the master has no parent to link to.
        master_ = std::make_unique<RecStoreTab>(nullptr, GetDbDesc(db), table, qualified, true);
    } else {
        // Parents and the taken-name check use an empty prefix, unlike LookupTable, which applies
        // the view's prefix.
        RecStoreTab* parent = master_->FindTable(parentTable, "");
        if (!parent)
            Raise(dberr::kNoTable, QOR_HERE, parentTable);
        if (master_->FindTable(qualified, ""))
            Raise(dberr::kNoTable, QOR_HERE, qualified);
        // Owned by the parent from here on.
        auto* detail = new RecStoreTab(parent, GetDbDesc(db), table, qualified, false);
        // The link key defaults to the child field, for example ("ORDER_ID", "ORDER_ID",
        // "ORDER_ID") when only the fields are given.
        detail->AddLink(parentField, childField, key);
    }
    ContentChanged();
    return *this;
}

RecView& RecView::AddTable(const std::string& qualifiedName, const std::string& dbName,
                           const std::string& table, const std::string& parentTable,
                           const LinkPairs& pairs, const std::string& linkKey) {
    if (!master_)
        Raise(dberr::kNotInitialized, QOR_HERE);
    if (parentTable.empty())
        Raise(dberr::kNoTable, QOR_HERE, qualifiedName);
    if (pairs.empty())
        Raise(dberr::kNoField, QOR_HERE, qualifiedName);
    if (linkKey.empty())
        Raise(dberr::kNoKeyGiven, QOR_HERE, qualifiedName);
    const std::string qualified = qualifiedName.empty() ? table : qualifiedName;
    RecStoreTab* parent = master_->FindTable(parentTable, "");
    if (!parent)
        Raise(dberr::kNoTable, QOR_HERE, parentTable);
    if (master_->FindTable(qualified, ""))
        Raise(dberr::kNoTable, QOR_HERE, qualified);
    // This form uses a database copy the view already has (QoMapExcept otherwise).
    auto* detail =
        new RecStoreTab(parent, databases_.Get(ToUpper(dbName)), table, qualified, false);
    detail->SetLink(pairs, linkKey);
    ContentChanged();
    return *this;
}

RecStoreTab* RecView::LookupTable(const std::string& name, bool raise,
                                  const ExceptLocation& where) {
    // Every error in this lookup is reported at the caller's location when one is set.
    const ExceptLocation at = where.IsSet() ? where : QOR_HERE;
    if (!master_)
        Raise(dberr::kNotInitialized, at);
    // The view's prefix is passed so that names under a prefixed master resolve.
    RecStoreTab* table = master_->FindTable(name, prefix_);
    if (!table && raise)
        Raise(dberr::kNoTable, at, name);
    return table;
}

RecStoreTab& RecView::GetTable(const std::string& name) {
    // With raise set, LookupTable either returns a table or throws, so the dereference needs no
    // null check.
    return *LookupTable(name, true, QOR_HERE);
}

const RecStoreTab& RecView::GetTable(const std::string& name) const {
    // LookupTable changes no member of the view, so the const overload reuses it.
    return *const_cast<RecView*>(this)->LookupTable(name, true, QOR_HERE);
}

RecStoreTab& RecView::RequireMaster(const ExceptLocation& where) const {
    if (!master_)
        Raise(dberr::kNotInitialized, where);
    // The unique_ptr does not pass on the view's constness, so a const view still hands out a
    // mutable master.
    return *master_;
}

RecStoreTab& RecView::GetMaster() const {
    return RequireMaster(QOR_HERE);
}

bool RecView::HasTable(const std::string& name) const {
    // Checks the master before searching, so a view without one answers false instead of raising.
    return master_ && master_->FindTable(name, prefix_);
}

bool RecView::IsMaster(const std::string& name) const {
    return master_ && master_->GetName() == name;
}

std::string RecView::GetMasterName() const {
    return master_ ? master_->GetName() : std::string();
}

int32_t RecView::GetTableCount() const {
    int32_t count = 0;
    // CountTables adds to `count`, so it must start at zero.
    RequireMaster(QOR_HERE).CountTables(count);
    return count;
}

void RecView::RebuildTableCaches() const {
    if (!cachesStale_)
        return;
    tableList_.clear();
    tableNames_.clear();
    // The caches are only emptied here; GetTableAt and GetTableName each refill their own list the
    // first time it is found empty.
    cachesStale_ = false;
}

RecStoreTab& RecView::GetTableAt(uint32_t index) {
    RecStoreTab& master = RequireMaster(QOR_HERE);
    RebuildTableCaches();
    // For example, index 0 is always the master, since the walk puts it first.
    if (tableList_.empty())
        master.CollectTables(tableList_);
    if (index >= tableList_.size())
        Raise(dberr::kNoTable, QOR_HERE, index);
    return *tableList_[index];
}

const RecStoreTab& RecView::GetTableAt(uint32_t index) const {
    return const_cast<RecView*>(this)->GetTableAt(index);
}

std::string RecView::GetTableName(const std::string& qualifiedName, bool raise) const {
    RecStoreTab& master = RequireMaster(QOR_HERE);
    RebuildTableCaches();
    // The name map is filled from the master's tree alone; the header leaves child views' tables
    // out.
    if (tableNames_.empty())
        master.CollectTableNames(tableNames_);
    if (const auto it = tableNames_.find(qualifiedName); it != tableNames_.end())
        return it->second;
    if (raise)
        Raise(dberr::kBadAlias, QOR_HERE, qualifiedName);
    return std::string();
}

// ---- Child views --------------------------------------------------------------------------

bool RecView::AddChildView(const RecView& child, const std::string& childField,
                           const std::string& parentTable, const std::string& parentField,
                           const std::string& linkKey, const std::string& key,
                           bool throwIfPresent) {
    // The key is computed before the checks so that the duplicate test and the filing below use
    // the same spelling.
    const std::string childKey = key.empty() ? child.name_ : ToUpper(key);
    if (!master_)
        Raise(dberr::kNotInitialized, QOR_HERE);
    if (!child.master_)
        dberr::Raise(dberr::kBadView, QOR_HERE);
    if (!child.master_->HasAlias(childField, false))
        Raise(dberr::kNoField, QOR_HERE, child.master_->GetName(), childField);
    if (childViews_.count(childKey) != 0) {
        if (throwIfPresent)
            Raise(dberr::kDuplicateKey, QOR_HERE, childKey);
        return false;
    }
    // An empty parent name skips the search and falls into the 2002 below.
    RecStoreTab* parent = parentTable.empty() ? nullptr : master_->FindTable(parentTable, "");
    if (!parent)
        Raise(dberr::kNoTable, QOR_HERE, parentTable);
    if (!parent->HasAlias(parentField, false))
        Raise(dberr::kNoField, QOR_HERE, parentTable, parentField);
    const std::string link = linkKey.empty() ? childField : linkKey;
    AttachChild(child, *parent, childKey,
                [&](RecStoreTab& master) { master.AddLink(parentField, childField, link); });
    return true;
}

bool RecView::AddChildView(const RecView& child, const std::string& parentTable,
                           const LinkPairs& pairs, const std::string& linkKey,
                           const std::string& key, bool throwIfPresent) {
    if (!master_ || parentTable.empty())
        Raise(dberr::kNoTable, QOR_HERE, parentTable);
    if (pairs.empty())
        Raise(dberr::kNoField, QOR_HERE);
    if (linkKey.empty())
        Raise(dberr::kNoKeyGiven, QOR_HERE);
    if (!child.master_)
        dberr::Raise(dberr::kBadView, QOR_HERE);
    // A second pair raises 10021, the same code as a missing link key.
    if (pairs.size() > 1)
        Raise(dberr::kNoKeyGiven, QOR_HERE);
    // The parent field is a field of the parent table.
    RecStoreTab* parent = master_->FindTable(parentTable, "");
    if (!parent)
        dberr::Raise(dberr::kNoTable, QOR_HERE, StrVector(parentTable));
    // In each pair, first names the parent table's field and second the child master's field.
    if (!parent->HasAlias(pairs[0].first, false))
        Raise(dberr::kNoField, QOR_HERE, pairs[0].first);
    if (!child.master_->HasAlias(pairs[0].second, false))
        Raise(dberr::kNoField, QOR_HERE, pairs[0].second);
    // Upper-cased as in the other form, so that the child can be found.
    const std::string childKey = key.empty() ? child.name_ : ToUpper(key);
    if (childViews_.count(childKey) != 0) {
        if (throwIfPresent)
            dberr::Raise(dberr::kDuplicateKey, QOR_HERE, StrVector(childKey));
        return false;
    }
    AttachChild(child, *parent, childKey,
                [&](RecStoreTab& master) { master.SetLink(pairs, linkKey); });
    return true;
}

void RecView::AttachChild(const RecView& child, RecStoreTab& parent, const std::string& key,
                          const std::function<void(RecStoreTab&)>& link) {
    // The caller has checked that `child` has a master, which SetPrefix and SetParent below
    // require.
    auto copy = std::make_unique<RecView>(child);
    // Renamed before it is filed under the parent, so that its prefixed name
    // is the one the parent's registry holds.
    if (!key.empty())
        copy->SetPrefix(key);
    copy->master_->SetParent(&parent);
    link(*copy->master_);
    // The owner is set after SetPrefix, so that rename emptied only the copy's caches; this view's
    // caches are emptied by ContentChanged below.
    copy->owner_ = this;
    childViews_.emplace(key, std::move(copy));
    ContentChanged();
}

RecView* RecView::FindChildView(const std::string& key) const {
    const auto it = childViews_.find(ToUpper(key));
    return it == childViews_.end() ? nullptr : it->second.get();
}

RecView& RecView::GetChildView(const std::string& key) const {
    RecView* child = FindChildView(key);
    if (!child)
        dberr::Raise(dberr::kBadView, QOR_HERE, StrVector(key));
    return *child;
}

// ---- Row combinations ------------------------------------------------------------------------

bool RecView::NextRow() {
    if (!master_)
        return false;
    // Row stepping starts lazily: the first NextRow after a reset or a move runs StartRows.
    if (!rowsStarted_)
        StartRows();
    bool found = false;
    master_->NextJoinedRow(-1, found);
    return found;
}

void RecView::StartRows() {
    if (rowsStarted_ || !master_)
        return;
    rowsStarted_ = true;
    // The flag is set first so that a second StartRows does nothing; SetGroupedAll moves every
    // table to its first row, then the master alone goes back before its first row, so the first
    // NextRow lands on the first combination.
    SetGroupedAll(true);
    master_->MoveRow(DbDesc::kBeforeFirst, RecStoreTab::kChildrenNone);
}

void RecView::ResetRows() {
    if (!rowsStarted_ || !master_)
        return;
    rowsStarted_ = false;
    // Only the master is moved; the rows of the tables below it are left where they are.
    master_->MoveRow(DbDesc::kBeforeFirst, RecStoreTab::kChildrenNone);
}

void RecView::SetGroupedAll(bool grouped) {
    RecStoreTab& master = RequireMaster(QOR_HERE);
    master.SetGroupedTree(grouped);
    master.MoveRow(DbDesc::kFirst, RecStoreTab::kChildrenFirst);
}

int32_t RecView::CountRows() {
    RecStoreTab& master = RequireMaster(QOR_HERE);
    RecStoreTab::Positions positions;
    // Positions are saved before the walk because counting moves every table.
    master.SavePositions(positions);
    const bool started = rowsStarted_;
    // Clearing the flag makes the first NextRow run StartRows, so the count always starts from the
    // first combination.
    rowsStarted_ = false;
    int32_t count = 0;
    try {
        while (NextRow())
            ++count;
    } catch (...) {
        // On failure the flag and the positions are put back as on success, and then the walk's
        // error is rethrown.
        rowsStarted_ = started;
        try {
            master.RestorePositions(positions);
        } catch (...) {
            // The walk's own error is the one to report.
        }
        throw;
    }
    rowsStarted_ = started;
    master.RestorePositions(positions);
    return count;
}

// RecView: a named tree of stored tables (RecStoreTab) for master/detail
// work, and the result of an SQL statement.
//
// A view has one master table; detail tables hang under tables of the tree,
// each joined to its parent by link fields; child views (whole views of their
// own) can be attached under a table of the tree. The view owns its tables,
// its child views and its own copies of the database descriptions (DbDesc)
// its tables work on, made from the connection's database map the first time
// a table needs one: its current records and fetched rows are its own.
//
// Tables are found by their qualified name (by default the database table's
// name, upper-cased). A child view's key is also its prefix: its master is
// known as KEY + name, its detail tables by their own names.
//
// NextRow steps through the row combinations of the whole tree (one row per
// table, every table grouped under its parent's row); CountRows counts them
// and leaves the positions as they were.
//
// Errors are DbDescError whose arguments begin with the view's name unless
// said otherwise. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorUtils/QoVector.h"

class DbDescMap;

class RecView {
  public:
    using LinkPairs = RecStoreTab::LinkPairs;
    using OptionSets = RecStoreTab::OptionSets;
    using Databases = QoMap<std::string, DbDesc>;

    // ---- Life cycle (RecView.cpp) ------------------------------------------------------

    // Empty: no master, no descriptor map, name and prefix "", not open.
    RecView();
    // Empty, then Open.
    RecView(DbDescMap& map, const std::string& name,
            const OptionSet& options = DbDesc::MakeDefaultClearOnFail());
    // A deep copy (Assign) of `other`.
    RecView(const RecView& other);
    RecView& operator=(const RecView& other) { return Assign(other); }
    // Replaces this view's tree, child views and database copies by copies
    // of `other`'s, sharing nothing with it; takes its name, prefix,
    // descriptor map and rows-started flag; the copy is not open.
    RecView& Assign(const RecView& other);
    // Close; errors are dropped (call Close to see them).
    virtual ~RecView();

    // False, with nothing changed, when the view is open. Otherwise forgets
    // the master (without deleting it: call Close first), keeps the map and
    // the upper-cased name, and opens. The option set is not kept.
    bool Open(DbDescMap& map, const std::string& name,
              const OptionSet& options = DbDesc::MakeDefaultClearOnFail());
    // Close when open, then Open.
    bool Reopen(DbDescMap& map, const std::string& name,
                const OptionSet& options = DbDesc::MakeDefaultClearOnFail());
    bool IsOpen() const { return opened_; }
    // Deletes the tree, the child views and the database copies. Name,
    // prefix and map stay.
    void Close();
    const char* GetName() const { return name_.c_str(); }
    std::string GetPrefix() const { return prefix_; }
    // Sets the prefix and renames the master to prefix + its name; 2011
    // without a master.
    void SetPrefix(const std::string& prefix);

    // ---- Database copies -----------------------------------------------------------------

    // The view's copy of a database (name upper-cased), made from the
    // descriptor map on first use; 2000 (the name alone) at `where` (the
    // view's own location when empty) when neither has it.
    DbDesc& GetDbDesc(const std::string& dbName, const ExceptLocation& where = ExceptLocation());
    Databases& GetDatabases() { return databases_; }
    // The name of the first copy (in name order) with that handle; "" when none.
    std::string GetDbNameByHandle(int32_t handle) const;

    // ---- Tables ----------------------------------------------------------------------------

    // The master (no master yet; the link arguments are not used), or a
    // detail table under `parentTable` with the link pair (parentField,
    // childField). An empty qualified name becomes the table name, an empty
    // link key the child field. 2002: a second table without a parent name
    // (view name alone), the parent missing, the qualified name taken.
    RecView& AddTable(const std::string& qualifiedName, const std::string& dbName,
                      const std::string& table, const std::string& childField,
                      const std::string& parentTable, const std::string& parentField,
                      const std::string& linkKey);
    // A detail table with a list of link pairs, on a database the view
    // already has a copy of (QoMapExcept otherwise). 2011 without a master,
    // 2002 (parent name empty or missing, qualified name taken), 2003 (no
    // pair), 10021 (no link key).
    RecView& AddTable(const std::string& qualifiedName, const std::string& dbName,
                      const std::string& table, const std::string& parentTable,
                      const LinkPairs& pairs, const std::string& linkKey);
    // The table of that name (with the view's prefix); 2011 without a
    // master, 2002 (name) when absent and `raise`, else null. Errors at
    // `where`, or at the view's own location when it is empty.
    RecStoreTab* LookupTable(const std::string& name, bool raise, const ExceptLocation& where);
    RecStoreTab* FindTable(const std::string& name) {
        return LookupTable(name, false, ExceptLocation());
    }
    RecStoreTab& GetTable(const std::string& name);
    const RecStoreTab& GetTable(const std::string& name) const;
    // 2011 at `where` without a master.
    RecStoreTab& RequireMaster(const ExceptLocation& where) const;
    RecStoreTab& GetMaster() const;
    // Never raises.
    bool HasTable(const std::string& name) const;
    // Whether the master's qualified name is exactly `name`.
    bool IsMaster(const std::string& name) const;
    std::string GetMasterName() const;
    // Every table of the tree, child views' tables included; 2011 without a master.
    int32_t GetTableCount() const;
    // Depth first, the master first, children in name order, child views'
    // tables included; 2002 (index) out of range.
    RecStoreTab& GetTableAt(uint32_t index);
    const RecStoreTab& GetTableAt(uint32_t index) const;
    // The database table behind a qualified name (exact spelling, child
    // views' tables left out); 2015 when unknown and `raise`, else "".
    std::string GetTableName(const std::string& qualifiedName, bool raise) const;

    // ---- Child views -------------------------------------------------------------------------

    // Attaches a copy of `child` under the table `parentTable` with the link
    // pair (parentField, childField) and the link key (the child field when
    // empty), under `key` (upper-cased; the child's name when empty), which
    // also becomes the copy's prefix. A key already present: false, or 10005
    // (view name, key) with `throwIfPresent`. 2011 (no master), 2016 (the
    // child has no master), 2003 (a link field its table does not know),
    // 2002 (parent table missing).
    bool AddChildView(const RecView& child, const std::string& childField,
                      const std::string& parentTable, const std::string& parentField,
                      const std::string& linkKey, const std::string& key, bool throwIfPresent);
    // The same with a list of link pairs (at most one), a required link key
    // (10021) and 10005 with the key alone.
    bool AddChildView(const RecView& child, const std::string& parentTable, const LinkPairs& pairs,
                      const std::string& linkKey, const std::string& key, bool throwIfPresent);
    // Under the upper-cased key; null when none.
    RecView* FindChildView(const std::string& key) const;
    // 2016 (the key alone) when none.
    RecView& GetChildView(const std::string& key) const;

    // ---- Row combinations ------------------------------------------------------------------

    // The next combination of one row per table; false when none is left or
    // there is no master. After a false answer it does not start again until
    // the rows are reset.
    bool NextRow();
    // Grouped mode everywhere, every table before its first row.
    void StartRows();
    // The next NextRow starts from the first combination.
    void ResetRows();
    // Grouped mode on or off for every table, then every table to its first
    // row; 2011 without a master.
    void SetGroupedAll(bool grouped);
    // The number of combinations; positions and rows-started stay as they
    // were. 2011 without a master.
    int32_t CountRows();

  private:
    // DbDescError with the view's name and `more` as arguments.
    template <class... More>
    [[noreturn]] void Raise(int32_t code, const ExceptLocation& where, const More&... more) const {
        StrVector args(name_);
        ((args << more), ...);
        throw DbDescError(code, where, args, nullptr);
    }
    // Deletes the tree, the child views and the database copies; the caches
    // go stale.
    void ReleaseContent();
    // Fills this empty view with copies of `other`'s tables, child views
    // and database copies.
    void CopyFrom(const RecView& other);
    // Attaches a copy of `child` under `parent` with the key (its prefix
    // when not empty); `link` gives the copy's master its link pairs.
    void AttachChild(const RecView& child, RecStoreTab& parent, const std::string& key,
                     const std::function<void(RecStoreTab&)>& link);
    void RebuildTableCaches() const;

    std::string name_;
    std::string prefix_;
    // Declared before the master, so that the tables go before their databases.
    Databases databases_;
    std::unique_ptr<RecStoreTab> master_;
    bool rowsStarted_ = false;
    bool opened_ = false;
    mutable bool cachesStale_ = true;
    std::map<std::string, std::unique_ptr<RecView>> childViews_;
    DbDescMap* map_ = nullptr;
    mutable std::vector<RecStoreTab*> tableList_;
    mutable QoMap<std::string, std::string> tableNames_;
};

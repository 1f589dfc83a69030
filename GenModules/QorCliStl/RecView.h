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
// An edit (BeginEdit .. CommitEdit or CancelEdit) runs the tree in
// deferred-write mode with a chosen option set, optionally under a record
// lock on the master's current row, which other connections then cannot
// write. The lock is taken on the row found again by its unique key, and
// released the same way. During the edit the tables refuse what would drop
// or replace rows the edit has to see (RecStoreTab.h); closing, reopening
// or assigning the view ends the edit with nothing written.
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
    // descriptor map and rows-started flag. This view's own record lock is
    // released first; the copy holds no lock, is not open and not editing.
    RecView& Assign(const RecView& other);
    // Close; errors are dropped (call Close to see them).
    virtual ~RecView();

    // False, with nothing changed, when the view is open. Otherwise gives up
    // what a copy left in it (lock, edit, tables), keeps the map and the
    // upper-cased name, and opens. The option set is not kept.
    bool Open(DbDescMap& map, const std::string& name,
              const OptionSet& options = DbDesc::MakeDefaultClearOnFail());
    // Close when open, then Open.
    bool Reopen(DbDescMap& map, const std::string& name,
                const OptionSet& options = DbDesc::MakeDefaultClearOnFail());
    bool IsOpen() const { return opened_; }
    // Releases a record lock still held, ends an edit, deletes the tree, the
    // child views and the database copies. Name, prefix and map stay.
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
    // Takes further database copies from `map` (null: none), for this view
    // and its child views; for a view that outlives the map it was opened on.
    void UseDbMap(DbDescMap* map) noexcept;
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

    // ---- Field access (RecViewField.cpp) -----------------------------------------------------

    // A field of any table of the tree (child views included) by its alias,
    // exactly as given; 2011 without a master, 2003 (alias) when none, 2017
    // (table of the first field, qualified name of the second table, alias)
    // when two tables know the alias.
    RecFld& GetField(const std::string& alias);
    const RecFld& GetField(const std::string& alias) const;
    // The same fields numbered table by table; 2003 (index) out of range.
    RecFld& GetFieldAt(uint32_t index);
    const RecFld& GetFieldAt(uint32_t index) const;
    // Rebuilds the alias index when a table reports rebuilt fields.
    void RefreshFieldIndex() const;
    // Field names, entries and count of the view's own tables (not of child
    // views); 2008 without a master. The first two restart row stepping.
    void GetFldNames(StrVector& names);
    void GetFldEntries(QoVector<DbdFieldEntry>& entries);
    int32_t GetFieldCount() const;
    // A detached field added to a table (found without the prefix); 2008
    // without a master, 2002 when the table is absent, 2006 for a bad type.
    void AddField(const std::string& table, const std::string& field, char type, uint16_t size,
                  uint8_t isUnsigned);
    // Whether the field belongs to one of the table's link pairs (`own`), or
    // to one of its ancestors' too.
    bool IsLinkField(const std::string& table, const std::string& field, bool own);
    // Whether the table knows the alias; false without a master or table.
    bool HasFieldAlias(const std::string& table, const std::string& alias);
    // Constant values a table writes into its fields before each query.
    void SetLinkValue(const std::string& table, const std::string& field, const std::string& value);
    void RemoveLinkValue(const std::string& table, const std::string& field);
    void ClearLinkValues(const std::string& table);
    // Of the master and its direct children; 2011 without a master.
    void ClearAllLinkValues();
    // The pairs (field, value) a detail record must match (without regard to
    // case) to be kept when a table loads its rows.
    void SetRowFilter(const std::string& table, const TextPairs& filter);
    TextPairs& GetRowFilter(const std::string& table);
    void SetFilterValue(const std::string& table, const std::string& field,
                        const std::string& value);
    // "" when the field has no pair.
    std::string GetFilterValue(const std::string& table, const std::string& field);
    void RemoveFilterValue(const std::string& table, const std::string& field);
    void ClearRowFilter(const std::string& table);

    // ---- Navigation and queries on the master (RecViewEdit.cpp) ----------------------------
    // 2008 without a master. Moves and finds restart row stepping; list
    // queries do not. During an edit, once a table of the tree has its
    // snapshot made (at its first change), each of these and the bookmark
    // and cursor moves raise 2012 (the master's qualified name) and change
    // nothing, the key a find names included.

    bool Move(int32_t direction, int32_t code = 0);
    bool MoveByKey(int32_t direction, const std::string& key, int32_t code = 0);
    bool FindRec(int32_t code = 0);
    bool FindRecByKey(const std::string& key, int32_t code = 0);
    bool FindRecNext(int32_t code = 0);
    bool FindRecNextByKey(const std::string& key, int32_t code = 0);
    bool FindRecPrev(int32_t code = 0);
    bool FindRecPrevByKey(const std::string& key, int32_t code = 0);
    bool FindList(const std::string& key, int32_t code);
    bool FindListOr(const std::string& key, int32_t code);
    bool FindGreater(const std::string& key, int32_t code);
    bool FindLess(const std::string& key, int32_t code);
    bool FindBetween(const std::string& key, int32_t code);
    bool FindBetweenIds(const std::string& key, int32_t code);
    bool FindListAppend(const std::string& key);
    bool FindListOrAppend(const std::string& key);
    bool FindGreaterAppend(const std::string& key);
    bool FindBetweenAppend(const std::string& key);
    bool FindBetweenIdsAppend(const std::string& key);

    // Grouped mode of one table (found without the prefix); 2011 without a
    // master, 2002 (table) when absent.
    bool IsGrouped(const std::string& table);
    void SetGrouped(const std::string& table, bool grouped);

    // Bookmarks and cursors of the master; 2011 without one.
    void CreateBookmark(const std::string& name);
    void DropBookmark(const std::string& name);
    // The bookmarked record becomes the master's only row.
    bool GoToBookmark(const std::string& name);
    bool GoToBookmark2(const std::string& name);
    bool CreateCursor(const std::string& name, const std::string& key);
    void DropCursor(const std::string& name);
    bool CursorMove(const std::string& name, int32_t operation, int32_t code = 0);

    // Option codes of every table of the tree.
    void SetClearOnFail(int32_t code);
    void ResetClearOnFail(int32_t code);
    void SetClearOnFailSetAll(const OptionSet& options);
    void SaveClearOnFailSets(OptionSets& sets);
    void RestoreClearOnFailSets(const OptionSets& sets);
    // {0, 1, 2, 3}: unique key while committing, positions kept, link fields
    // from the parent row.
    static OptionSet MakeClearOnFailSet() { return {0, 1, 2, 3}; }
    // Empties the stored and fetched rows of every table; 2014 (the
    // master's qualified name) during an edit.
    void ClearAllRows();

    // ---- Editing -------------------------------------------------------------------------------

    // Opens an edit: with a lock mode other than -1 the master's current row
    // is locked first (false, with the holder's name in `holder`, when
    // another connection holds it; false too when the row is no longer in
    // the database; 10002 without a current row, 10028 without a unique
    // key); then every table takes `options` (its own set is kept for the
    // end of the edit), the master's row is read again and the tree goes
    // into deferred-write mode. Returns the result of the re-read. 2012
    // while an edit is open. On an error nothing stays changed or locked.
    bool BeginEdit(int32_t lockMode, std::string& holder, const OptionSet& options);
    // Writes the changes of the tree in one transaction (begun here unless
    // one is open) and ends the edit: deferred mode off, lock released, the
    // tables' own sets back. With option 0 on the master the unique key is
    // the navigation key while writing (10028 when none). False (the edit
    // stays open, nothing written) when the master has no rows or a change
    // could not be written (a row under no row of its parent). 2012 outside an edit. After
    // an error the edit stays open with its changes, to retry or cancel.
    bool CommitEdit();
    // Drops the changes and ends the edit; false. True outside an edit.
    bool CancelEdit();
    bool IsEditing() const { return editing_; }

  private:
    // DbDescError with the view's name and `more` as arguments.
    template <class... More>
    [[noreturn]] void Raise(int32_t code, const ExceptLocation& where, const More&... more) const {
        StrVector args(name_);
        ((args << more), ...);
        dberr::Raise(code, where, args);
    }
    // The master, or 2008 (view name) without one.
    RecStoreTab& MasterOr2008(const ExceptLocation& where) const;
    // Found without the prefix; 2011 / 2002 (view name, table).
    RecStoreTab& TableNoPrefix(const std::string& table, int32_t missingCode,
                               const ExceptLocation& where) const;
    // Moves and finds: clears rows-started and forwards.
    template <class Op>
    bool OnMaster(const ExceptLocation& where, Op op);
    // Deletes the tree, the child views and the database copies; the caches
    // go stale.
    void ReleaseContent();
    // Empties the caches of tables and fields, here and in the views above.
    void ContentChanged();
    // Fills this empty view with copies of `other`'s tables, child views
    // and database copies.
    void CopyFrom(const RecView& other);
    // Attaches a copy of `child` under `parent` with the key (its prefix
    // when not empty); `link` gives the copy's master its link pairs.
    void AttachChild(const RecView& child, RecStoreTab& parent, const std::string& key,
                     const std::function<void(RecStoreTab&)>& link);
    void RebuildTableCaches() const;
    // Locks / unlocks the master's row by its unique key (RecViewEdit.cpp).
    bool LockMasterRow(int32_t mode, std::string& holder);
    void UnlockMasterRow(int32_t mode);
    // Unlocks when a lock is held; the view forgets the lock first.
    void ReleaseLock();

    std::string name_;
    std::string prefix_;
    // Declared before the master, so that the tables go before their databases.
    Databases databases_;
    std::unique_ptr<RecStoreTab> master_;
    OptionSets savedSets_;
    bool rowsStarted_ = false;
    bool editing_ = false;
    bool opened_ = false;
    mutable bool cachesStale_ = true;
    mutable bool fieldsStale_ = true;
    int32_t lockMode_ = -1;
    // The locked row: its stored row id and its unique key as locked.
    int32_t lockedRowId_ = -1;
    StrVector lockedFields_;
    StrVector lockedValues_;
    std::map<std::string, std::unique_ptr<RecView>> childViews_;
    // The view this one is a child view of (not owned; null for a view of its own).
    RecView* owner_ = nullptr;
    DbDescMap* map_ = nullptr;
    mutable QoMap<std::string, RecFld*> fieldIndex_;
    mutable std::vector<RecFld*> fieldList_;
    mutable std::vector<RecStoreTab*> tableList_;
    mutable QoMap<std::string, std::string> tableNames_;
};

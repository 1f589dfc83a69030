// RecStoreTab: a table (RecTable) whose query results are kept in memory as
// stored rows (RowStore), and which can be linked into a master/detail tree.
//
// The master of a tree is positioned through the database: its moves, finds
// and list queries fetch records, store them and load the detail rows of the
// whole tree. Every detail (child) table keeps, for each stored row of its
// parent, the detail records that match that row through the link fields,
// filed under the parent row's id. Moving a table to another stored row makes
// its grouped children show the rows filed under that row. Rows are
// addressed per group (grouped, the default) or as one list of all stored rows.
//
// Changes go to the database at once (direct mode) or, in deferred-write
// mode, to the rows and a change log (RowChangeLog) that a commit writes in
// one transaction; a cancel restores the rows as they were before the first
// change (the snapshot), or as a commit of part of the tree wrote them.
//
// An edit of a tree runs from the moment a table of it goes into
// deferred-write mode until none is left in it. Rows leave memory during an
// edit only through a logged deletion or a load from the database that
// brings the rows below along, so that what a table shows below a row is
// what the database holds there or what the edit logged; and once a table
// of the tree holds a change, nothing loads rows at all. Every call that
// replaces or drops rows is refused, before anything of the tree changes:
//   - reading rows from the database (the master's moves, finds, list
//     queries, bookmarks and cursors, CascadeLoad, ReloadGroup): 2012 once a
//     table of the tree has its snapshot made; refreshing them (RefreshRow,
//     RereadCurrentRow, RefreshChildrenOf): 2014 then;
//   - storing rows of one table alone (LoadAll, LoadCurrent, LoadChildRows,
//     LoadChildRowsBulk), which leaves the rows below it, or above it, out
//     of step: 2012 during the whole edit;
//   - dropping rows, or tables, without reading the database (ClearStore,
//     ResetStores, ClearStoreTree, ClearRows, the Drop* calls, CopyStore,
//     Assign, DeleteChildren, RemoveChild and so SetParent away from the
//     tree): 2014 during the whole edit;
//   - ending the edit, or leaving deferred-write mode, below the table that
//     opened it (EndEdit without keeping the rows, SetDeferred on a table
//     with a parent): 2014 during the whole edit; the master leaves
//     deferred-write mode only once the tree holds no change.
// Outside an edit the guards against deleting a row with rows below it and
// against changing the values they hang on look at the rows in memory only.
// So a read from the database that fails part-way (a query, RefreshRow,
// RereadCurrentRow, RefreshChildrenOf, ReloadGroup, CascadeLoad,
// LoadChildRows, LoadChildRowsBulk) puts back every table it had begun to
// replace rows of as it was: its rows with their ids, positions, sort field
// and record buffer; none of the rows it read stays, and no row stays
// without the rows below it.
//
// Ownership: a table built with a parent registers itself under its
// qualified name and is owned (deleted) by the parent, unless it is in sync
// mode (the master of another view attached under this tree, owned by that
// view). Build such tables with `new`. A table leaving its parent otherwise
// is detached with SetParent(nullptr). The master is owned by its holder
// (the view). The DbDesc must outlive every table on it.
//
// Option codes (the table's clear-on-fail set, RecTable::GetOptionSet):
//   0 commits write with the unique key as navigation key;
//   2 refresh, commit, sort and the end of an edit return to the row with
//     the same unique-key values;
//   3 new and written rows take their link fields from the parent's current
//     row, and tables whose link key covers the unique key refuse changes;
//   4 the row walk skips parent rows for which a child has no row;
//   5 (base behaviour) a failed key find clears the record buffer.
// Child codes: 0 moves grouped children to their first row, 5 leaves them
// without a current row; other codes raise 2005.
//
// Errors are DbDescError with the qualified name as argument unless said
// otherwise. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorCliStl/RowChangeLog.h"
#include "GenModules/QorCliStl/RowStore.h"

class RecStoreTab : public RecTable {
  public:
    // (parent field, child field) pairs.
    using LinkPairs = std::vector<std::pair<std::string, std::string>>;
    // A table's position, as SavePositions records it.
    struct Position {
        int32_t flat = -1;
        int32_t group = -1;
        bool grouped = true;
    };
    using Positions = std::map<std::string, Position>;
    using OptionSets = std::map<std::string, OptionSet>;
    using Children = std::map<std::string, RecStoreTab*>;

    static constexpr int32_t kCodeUniqueKeyCommit = 0;
    static constexpr int32_t kCodeKeepPosition = 2;
    static constexpr int32_t kCodeLinkFields = 3;
    static constexpr int32_t kCodeInnerJoin = 4;
    static constexpr int32_t kChildrenFirst = 0;
    static constexpr int32_t kChildrenNone = 5;

    // ---- Construction, copy and ownership (RecStoreTabTree.cpp) --------------------

    // Unattached: no DbDesc, record length 0.
    RecStoreTab();
    // The table `table` of `db`, known in its tree as `qualifiedName`
    // (upper-cased); registered with `parent` when there is one (2017 when
    // the parent has a child of that name).
    RecStoreTab(RecStoreTab* parent, DbDesc& db, const std::string& table,
                const std::string& qualifiedName, bool syncMode = false);
    // No parent and no children, the sync-mode flag of `other`; then Assign.
    RecStoreTab(const RecStoreTab& other);
    RecStoreTab& operator=(const RecStoreTab& other) { return Assign(other); }
    // The table part, the qualified name and the stored state (CopyStore);
    // parent and children stay this table's. The parent files the table
    // under its new name (2017, nothing changed, when that name is taken).
    // 2014, nothing changed, during an edit of this table's tree.
    RecStoreTab& Assign(const RecStoreTab& other);
    // Rows, snapshot, log, positions, sort field, group key, links, link
    // values, flags, option set and sequence name of `other`; not its row
    // filter, nor its sync-mode flag (which says who owns this table).
    // 2014, nothing changed, during an edit of this table's tree.
    void CopyStore(const RecStoreTab& other);
    // Copies of the children of `source` that are not in sync mode (and their
    // subtrees) under `parent`, each on the DbDesc `databases` holds for its
    // database (QoMapExcept 8 when none).
    static void CloneTree(const RecStoreTab& source, RecStoreTab& parent,
                          QoMap<std::string, DbDesc>& databases);
    // Clears the stores, deletes the children it owns and leaves its parent.
    ~RecStoreTab() override;
    // Deletes every child not in sync mode; every child is detached. 2014
    // during an edit of the tree.
    void DeleteChildren();

    // ---- Registry and names ---------------------------------------------------------

    // The qualified name (RecTable::GetName gives the table's own name).
    const std::string& GetName() const { return qualifiedName_; }
    RecStoreTab* GetParent() const { return parent_; }
    const Children& GetChildren() const { return children_; }
    bool GetSyncMode() const { return syncMode_; }
    // Leaves the current parent (RemoveChild) and registers with the new one (or none).
    void SetParent(RecStoreTab* parent);
    // Files `child` under its qualified name; 2017 (the name) when `name`
    // (the qualified name when empty) is taken.
    void AddChild(RecStoreTab* child, const std::string& name = std::string());
    // 2015 (the name) when absent; 2014 during an edit of the tree, whose
    // commit would no longer reach the child's changes.
    void RemoveChild(const std::string& name);
    // 2015 (old name) when absent, 2017 (new name) when taken.
    void RenameChild(const std::string& oldName, const std::string& newName);
    // Renames in the parent's registry, then takes the name as given (no upper-casing).
    void Rename(const std::string& newName);
    // This table when its qualified name is PREFIX + NAME (upper-cased);
    // else the first table of the subtree named NAME (FindInTree); null when none.
    RecStoreTab* FindTable(const std::string& name, const std::string& prefix);
    // This table, then the children in name order, depth first, passing over
    // sync-mode children; `name` as given.
    RecStoreTab* FindInTree(const std::string& name);
    void CountTables(int32_t& counter) const;

    // ---- Link model ---------------------------------------------------------------------

    void SetLink(const LinkPairs& pairs, const std::string& linkKey);
    void AddLink(const std::string& parentField, const std::string& childField,
                 const std::string& linkKey);
    const LinkPairs& GetLinkPairs() const { return linkPairs_; }
    const std::string& GetLinkKey() const { return linkKey_; }
    // Constant values written into fields before a query (names any case).
    void SetLinkValue(const std::string& field, const std::string& value);
    void RemoveLinkValue(const std::string& field);
    void ClearLinkValues() { linkValues_.clear(); }
    // On this table and its direct children.
    void ClearLinkValuesWithChildren();
    const std::map<std::string, std::string>& GetLinkValues() const { return linkValues_; }
    // `own`: whether the field is a member of one of this table's link pairs;
    // otherwise also of one of its ancestors' (false past the master).
    bool IsLinkField(const std::string& field, bool own) const;
    // Link pairs whose parent field is `oldName` take `newName`.
    void RenameLinkField(const std::string& oldName, const std::string& newName);
    // The base rename; on success the direct children rename their link
    // pairs' parent field from `field` to `newName`.
    bool RenameField(const std::string& newName, const std::string& field) override;
    // The row filter: a detail record is kept only when each field's text
    // equals the value, without regard to case.
    TextPairs& GetRowFilter() { return rowFilter_; }
    void SetRowFilter(const TextPairs& filter) { rowFilter_ = filter; }
    std::string GetFilterValue(const std::string& field) const;
    void SetFilterValue(const std::string& field, const std::string& value);
    void RemoveFilterValue(const std::string& field);
    void ClearRowFilter() { rowFilter_.clear(); }
    // Writes the link values into the record buffer; in a detail table, not
    // those whose name the parent table knows.
    void ApplyLinkValues();
    // Link fields from the parent's current record, then ApplyLinkValues.
    void CopyLinkFieldsFromParent();
    // A detached field of a type letter and size.
    void AddField(const std::string& name, char type, uint16_t size, bool isUnsigned);

    // ---- Loading and clearing (RecStoreTabLoad.cpp) ----------------------------------
    // Each refused during an edit of the tree as the top of this file says.

    // Appends the records the base table fetched and has not stepped past,
    // under group key -1; no current row afterwards.
    void LoadAll();
    // The record buffer becomes the only stored row (group key -1); no current row.
    void LoadCurrent();
    // A detail table loads its rows (LoadChildRows); then every child cascades.
    void CascadeLoad();
    // For every stored row of the parent (insertion order), the detail
    // records matching it through the link fields and link values, one list
    // query each, kept by the row filter and filed under the parent row's id.
    void LoadChildRows();
    // The same in one any-of query on the link key for all parent rows,
    // mapped back to them by a LinkKeyCache.
    void LoadChildRowsBulk();
    // Reloads the rows filed under a parent row id, by the link values of
    // the parent's row of that id, and, below them, the children's rows.
    // The row filter is not applied. 2012, nothing changed, on a detail
    // table for a key that names no stored row of the parent.
    void ReloadGroup(int32_t groupKey);
    // Empties the rows, the snapshot and the log; no position, no sort field.
    void ClearStore();
    // ClearStore on this table (when `self`) and on every descendant.
    void ResetStores(bool self);
    // ClearStore and the base table's fetched rows, on the whole subtree.
    void ClearStoreTree();
    // A grouped detail table drops its current group's rows and the rows
    // below them at every level; any other table clears its subtree
    // (ClearStoreTree). True.
    bool ClearRows() override;
    void ClearRecordTree();
    // Rows of a group: `recurse` drops the children's rows under them first;
    // `remove` drops the group's rows (2012 without `recurse`). Nothing for a
    // table that is not grouped or lacks the group.
    void DropGroupRows(int32_t groupKey, bool remove, bool recurse);
    // Every child drops its rows filed under the row id, and the rows below
    // them at every level, grouped or not (DropRowTree).
    void DropChildRowsOf(int32_t rowId);
    void DropCurrentChildRows();
    // Removes the rows filed under the key from memory, the rows filed under
    // each of them in the children first, at every level.
    void DropRowTree(int32_t groupKey);

    // ---- Subtree operations (RecStoreTabTree.cpp) ----------------------------------------
    // Each works on this table, then on the children in name order; those
    // marked "skips sync" pass over sync-mode children and their subtrees.

    void CollectTables(std::vector<RecStoreTab*>& tables);
    // Qualified name -> table name; skips sync.
    void CollectTableNames(QoMap<std::string, std::string>& names);
    // Skip sync.
    void CollectFldNames(StrVector& names);
    void CollectFldEntries(QoVector<DbdFieldEntry>& entries);
    void CountFlds(int32_t& counter);
    bool AnyFldsBuilt();
    void SetFldsBuiltTree(bool built);
    // alias -> field object; 2017 (table of the indexed field, this table's
    // qualified name, alias) for an alias already indexed.
    void IndexAliases(QoMap<std::string, RecFld*>& index);
    void IndexAliasesTree(QoMap<std::string, RecFld*>& index);
    // Skips sync.
    void GetAliasesTree(QoMap<std::string, std::string>& aliases);
    // The field object of each alias, in alias order.
    void ListAliasFields(std::vector<RecFld*>& fields);
    void ListAliasFieldsTree(std::vector<RecFld*>& fields);
    void SetGroupedTree(bool grouped);
    void SetClearOnFailTree(int32_t code);
    void ResetClearOnFailTree(int32_t code);
    void SetTableMapTree(const OptionSet& options);
    void SaveTableMaps(OptionSets& sets);
    void RestoreTableMaps(const OptionSets& sets);
    void SavePositions(Positions& positions);
    void RestorePositions(const Positions& positions);

    // ---- Queries through the database (RecStoreTabQuery.cpp) ----------------------------
    // A master fetches, stores the result (a move or find: the one record; a
    // list query: every record), loads the detail rows of the tree and
    // stands on its first row with the children following `code` (list
    // queries: on the first row for code 0, before it for code 5). A detail
    // table in sync mode answers from its stored rows; any other detail
    // table raises 2012, and so does every one of them (bookmarks too) while
    // a table of the tree has its snapshot made, before anything is loaded.
    // False (rows unchanged) when the database finds nothing.

    bool Move(int32_t direction, int32_t code = 0) override;
    bool MoveByKey(int32_t direction, const std::string& key, int32_t code = 0) override;
    bool FindRec(int32_t code = 0) override;
    bool FindRecByKey(const std::string& key, int32_t code = 0) override;
    bool FindRecNext(int32_t code = 0) override;
    bool FindRecNextByKey(const std::string& key, int32_t code = 0) override;
    bool FindRecPrev(int32_t code = 0) override;
    bool FindRecPrevByKey(const std::string& key, int32_t code = 0) override;
    // The same without emptying the subtree's stores first.
    bool FindRecNoLoad(int32_t code = 0);
    bool FindRecByKeyNoLoad(const std::string& key, int32_t code = 0);
    bool FindRecNextNoLoad(int32_t code = 0);
    bool FindRecNextByKeyNoLoad(const std::string& key, int32_t code = 0);
    bool FindRecPrevNoLoad(int32_t code = 0);
    bool FindRecPrevByKeyNoLoad(const std::string& key, int32_t code = 0);
    bool FindList(const std::string& key, int32_t code) override;
    bool FindListOr(const std::string& key, int32_t code) override;
    bool FindGreater(const std::string& key, int32_t code) override;
    bool FindLess(const std::string& key, int32_t code) override;
    bool FindBetween(const std::string& key, int32_t code) override;
    bool FindBetweenIds(const std::string& key, int32_t code) override;
    // Append the result to the stored rows; the position is not set.
    bool FindListAppend(const std::string& key) override;
    bool FindListOrAppend(const std::string& key) override;
    bool FindGreaterAppend(const std::string& key) override;
    bool FindLessAppend(const std::string& key) override;
    bool FindBetweenAppend(const std::string& key) override;
    bool FindBetweenIdsAppend(const std::string& key) override;
    // The bookmarked record becomes the only stored row.
    bool GoToBookmarkLoad(const std::string& name, int32_t code);
    bool GoToBookmarkLoad2(const std::string& name, int32_t code) {
        return GoToBookmarkLoad(name, code);
    }
    bool CursorMove(const std::string& name, int32_t operation, int32_t code = 0) override;

    // ---- Position within the stored rows (RecStoreTabNav.cpp) ---------------------------

    bool IsGrouped() const { return grouped_; }
    void SetGrouped(bool grouped) { grouped_ = grouped; }
    int32_t GetGroupKey() const { return groupKey_; }
    // The rows in use: the current group (null when the group does not
    // exist) or, not grouped, all rows.
    RowRefs* GetCurrentList();
    // The current row and its id; null and -1 when none.
    StoredRow* GetCurrentRow();
    int32_t GetCurrentRowId();
    int32_t GetRowIndex() override;
    int32_t GetRowCount() override;
    // Moves to a position (-1: none) without moving the children.
    bool SetRowIndex(int32_t position) override;
    // Moves to a position; the grouped children follow with `code`.
    bool GoToRow(int32_t position, int32_t code = 0) override;
    // 0 first, 1 previous, 2 next, 3 last, 5 none; others 2005.
    bool MoveRow(int32_t direction, int32_t code = 0) override;
    // The next row, children without a current row.
    bool NextStoredRow() override;
    // Every child follows the row id with `code` (0 or 5, else 2005).
    bool SyncChildren(int32_t code, int32_t rowId);
    // A grouped table shows the group of `rowId` and moves with `code`.
    void FollowParentRow(int32_t rowId, int32_t code);
    // Position of a row id among all rows / in the current group; -1 when absent.
    int32_t IndexOfId(int32_t rowId) const;
    int32_t IndexOfIdInGroup(int32_t rowId) const;

    // ---- Walking the row combinations of the tree ----------------------------------------

    // Advances this table and its subtree to the next combination of one row
    // per table within the group `groupKey` (children are the faster wheels,
    // the child with the greatest name the fastest); `found` tells whether
    // it advanced. The caller clears `found` before each call.
    void NextJoinedRow(int32_t groupKey, bool& found);
    // The next row of the group, each child on its first combination for it;
    // with code 4 rows for which the last child has no row are skipped.
    bool NextRowInGroup(RowGroup& group);

    // ---- Searching, sorting and aggregating stored rows --------------------------------

    // Position of the first row from `start` whose field equals the value; -1 when none.
    int32_t FindMatchField(const std::string& field, const std::string& value,
                           int32_t start) override;
    int32_t FindMatch(const TextPairs& pairs, int32_t start) override;
    // The found row becomes current, children on their first row.
    bool GoToMatchField(const std::string& field, const std::string& value, int32_t start) override;
    bool GoToMatch(const TextPairs& pairs, int32_t start) override;
    // By the field's typed value; ascending keeps ties in order, descending
    // reverses them. Not grouped: all rows; grouped: the current group, or
    // every group when `allGroups`.
    void SortRows(const std::string& field, bool descending, int32_t allGroups = 0) override;
    std::string GetSortField() override;
    // 0 count, 1 sum, 2 average, 3 maximum, 4 minimum over the rows in use; others 2007.
    std::string Aggregate(const std::string& field, int32_t kind) override;
    // Makes current the last row of the rows in use (the current group, or
    // all rows when not grouped) whose key fields hold the values, without
    // moving the children; false (nothing changed) when none does.
    bool GoToKeyValues(const StrVector& fields, const StrVector& values);

    // ---- Editing and commit (RecStoreTabEdit.cpp) ---------------------------------------

    // Adds the record buffer as a new row and makes it current (children
    // without a current row). Direct: inserted first (the row keeps what the
    // database gave back). A detail table files it under the parent's
    // current row, whose link values it takes (option 3), shown grouped or
    // not; 2013, nothing stored, when the parent has no current row or a
    // grouped table shows the group of another row.
    void NewRec() override;
    // Writes (direct) or logs (deferred) the record buffer as the current
    // row. 2012 without a current row; refused (2012 with `strict`, else
    // false; nothing written or logged) by option 3, or when it changes a
    // parent field of a child's link pair while that child shows rows of
    // the row, as DelRec is refused (those rows would stay under the old
    // values).
    bool ModRec(bool strict) override;
    // Deletes (direct) or logs the deletion of the current row and removes
    // it from the rows; the next row (or the new last) becomes current and
    // the children follow it. Refused (2012 with `strict`) by option 3 or
    // while a grouped child shows rows under a non-unique link key.
    bool DelRec(bool strict) override;
    bool CanEditRows();
    bool LinkKeyCoversUniqueKey();
    bool LinkKeyIsUnique();
    // A child grouped, showing rows and linked by a key that is not unique
    // keeps the current row from being deleted or its link values changed;
    // in an edit of the tree, a child so linked that holds rows filed under
    // the current row, whether it shows them or not, and, for a table that
    // writes at once, rows whose deletion the child has only logged.
    bool ChildrenBlockDelete();
    // On the whole subtree. 2014, nothing changed, while a table above is in
    // an edit (it is ended there), and, turning it off, while a table of the
    // subtree holds a snapshot or a logged change.
    void SetDeferred(bool deferred);
    bool IsDeferred() const { return deferred_; }
    bool IsSnapshotMade() const { return snapshotMade_; }
    // Writes the logged changes of the current group and below (CommitGroup),
    // then, with no change left in the subtree, ends the edit keeping the
    // rows; false when the group does not exist.
    bool Commit() override;
    // Writes the logged changes of the rows filed under the key and of their
    // descendants, in one transaction (begun here unless one is open). In a
    // detail table the rows are written with the parent's row of the key in
    // the parent's record buffer (a live row, or one the edit deleted), so
    // that with option 3 they take that row's link values, wherever the
    // parent stands; the parent's record buffer and position stay as they
    // were. On a failure nothing of it stays written (a transaction begun
    // here is rolled back) and every log of the subtree is as it was. False,
    // the same way, when the group does not exist, when a master leaves a
    // change of its tree unwritten, when the parent's row of the key is not
    // in the database as its children hang on it (RowWritten), or, with
    // option 3, when the parent has no row of the key. Written, the rows are
    // what a cancel returns to; a master that wrote its whole tree ends the
    // edit keeping the rows (EndEdit).
    bool CommitGroup(int32_t groupKey);
    // Writes the logged changes below the row `rowId` (a live row, or one
    // the edit removed, which the snapshot has): each child's group for it,
    // with that row in the record buffer for the children's link fields;
    // written, they are what a cancel returns to. False, nothing written,
    // for another row id or a row not in the database as its children hang
    // on it (RowWritten). The record buffer and the position stay as they were.
    bool CommitChildren(int32_t rowId);
    // Performs one logged change on the database.
    bool ApplyLogEntry(const RowChangeEntry& entry);
    // Ends the edit on the subtree: `keep` keeps the rows (2014, nothing
    // changed, while a change of the subtree is logged), otherwise they
    // return to the snapshot and the log is emptied (2014, nothing changed,
    // while a table above is in an edit: only the whole edit is cancelled).
    void EndEdit(bool keep);
    // Re-reads rows from the database: a detail table its current group, a
    // master its current row (by the unique key) and the rows below it.
    // 2014, nothing changed, once a table of the tree has its snapshot made
    // (the rows read again would not be those the snapshot and the log know);
    // 2012, nothing changed, for a detail table whose parent has no row of
    // its group (ReloadGroup).
    bool RefreshRow(bool refresh) override;
    bool RereadCurrentRow(bool refresh);
    bool RefreshChildrenOf(bool refresh, int32_t rowId);
    // Removes a stored row (and the rows below it) from memory only.
    bool DropRow(int32_t position) override;
    int32_t DropMatchField(const std::string& field, const std::string& value,
                           int32_t start) override;
    void DropAllMatchField(const std::string& field, const std::string& value,
                           int32_t start) override;

    // ---- State for inspection -----------------------------------------------------------

    const RowStore& GetLiveRows() const { return live_; }
    const RowStore& GetSnapshotRows() const { return snapshot_; }
    const RowChangeLog& GetChangeLog() const { return log_; }
    int32_t GetStoredRecordLength() const { return recordLength_; }

  private:
    friend class TablePositionKeeper;
    enum class QueryKind { Move, Single, List };
    struct QuerySpec;
    class CommitScope;
    class RowsKeeper;

    // Why rows are about to leave memory or be replaced; see the top of this file.
    enum class RowsGo {
        Load,     // read again from the database with the rows below: 2012 once changed
        Refresh,  // the same, asked as a refresh: 2014 once changed
        LoadOne,  // stored for one table alone: 2012 during an edit
        Drop,     // dropped without reading the database: 2014 during an edit
    };
    // Refuses what an edit of the tree does not allow, before anything changes.
    void AllowRowsToGo(RowsGo why) const;
    // Whether a table of the tree, from its master down, holds an edit
    // (deferred-write mode, a snapshot or a change) / a change (a snapshot
    // made, or a logged change).
    bool TreeInEdit() const;
    bool TreeChanged() const;
    const RecStoreTab& Master() const;

    [[noreturn]] void Raise(int32_t code, const ExceptLocation& where) const;
    bool HasOption(int32_t code) const;
    DbDesc& Db() const { return *GetDbDescChecked(QOR_HERE); }
    int32_t& IndexInUse() { return grouped_ ? groupIndex_ : flatIndex_; }
    // Loads a row (a record image) into the record buffer (null: clears it).
    void LoadRecord(const StoredRow* row);
    void LoadImage(const char* image);
    // A copy of the record buffer.
    std::vector<char> RecordImage() const;
    // Copies the record buffer into a row.
    void SaveRecordTo(StoredRow& row) const;

    // Loading: the ids of the parent's rows (insertion order) and, per
    // link pair, the parent's value of its field in each of them.
    struct LinkSources {
        std::vector<int32_t> ids;
        std::vector<std::vector<std::string>> values;
        std::vector<RecFld*> targets;                         // the child field of each pair
        std::vector<std::pair<RecFld*, std::string>> others;  // link values of other fields
    };
    LinkSources CollectLinkSources();
    // Writes the link values of parent row `row` and the other link values
    // into the record buffer.
    void SetLinkFieldsFor(const LinkSources& sources, size_t row);
    // The records the base table fetched and has not stepped past; each one
    // the row filter keeps (when `filtered`) is handed to `store`.
    void TakeFetched(RowsGo why, bool filtered, const std::function<void(const char*)>& store);

    // Loading and clearing, for a reason.
    void StoreFetched();
    void StoreCurrent();
    void LoadGroups(RowsGo why);
    void ClearStore(RowsGo why);
    void ResetStores(bool self, RowsGo why);
    void ClearStoreTree(RowsGo why);
    void DropGroupRows(int32_t groupKey, bool remove, bool recurse, RowsGo why);
    void DropChildRowsOf(int32_t rowId, RowsGo why);
    void DropRowTree(int32_t groupKey, RowsGo why);
    void ReloadGroup(int32_t groupKey, RowsGo why);
    // Deletes the children it owns and detaches the others, unguarded.
    void ReleaseChildren();
    // CopyStore, unguarded: for a table made to take the copy.
    void CopyState(const RecStoreTab& other);

    // Queries.
    bool RunQuery(const QuerySpec& query, const std::function<bool()>& base);
    bool FindRecImpl(int which, const std::string* key, int32_t code, bool load);
    bool FindListImpl(int which, const std::string& key, int32_t code, bool load);

    // Positions.
    bool SetIndexInList(int32_t position, RowRefs& list, int32_t& index);
    bool GoToIndexInList(int32_t position, RowRefs& list, int32_t code, int32_t& index);
    bool MoveInList(int32_t direction, RowRefs& list, int32_t code, int32_t& index);
    // Keeps a valid position (loading its row) or none; the children follow
    // when the current row is no longer `previousId`.
    void RevalidatePosition(int32_t previousId);
    // No row list or an empty one: no current row here, none below.
    void LeaveRows();
    // After the rows of a group were removed: the current row (it was
    // `previousId`) where it stands now, or none, with no rows below.
    void AfterRowsRemoved(int32_t previousId);
    int32_t FindMatchInList(const TextPairs& pairs, int32_t start);
    void SortList(RowRefs& list, const std::string& field, bool descending);

    // Editing.
    void TakeSnapshot();
    bool LogsEmpty() const;
    // Whether this child's rows keep its parent's row `parentRowId` from
    // being deleted (ChildrenBlockDelete); `inEdit`: the tree is in an edit;
    // `direct`: the parent writes at once.
    bool HoldsDependentRows(int32_t parentRowId, bool inEdit, bool direct);
    void EndEditBelow(bool keep);
    // Whether a table above this one is in an edit (deferred-write mode, a
    // snapshot or a logged change): an edit opened there ends there.
    bool EditAbove() const;
    void SetDeferredTree(bool deferred);
    // Whether the record buffer holds other values than `row` in a parent
    // field of a link pair of a child that ChildrenBlockDelete names.
    bool ChangesLinkOfDependentRows(const StoredRow& row);
    bool WriteGroup(int32_t groupKey);
    void WriteChildren(int32_t rowId);
    // Runs `write` (a modify or delete of the record buffer) on the database
    // record the logged row was read from.
    void WriteAsRead(const RowChangeEntry& entry, const std::function<void()>& write);
    // Runs `work` and puts the record buffer back as it was, also on an error.
    void KeepingRecord(const std::function<void()>& work);
    bool DropRowAt(int32_t position, RowRefs& list, int32_t& index);
    // The row of the id: a live row, or one this edit deleted (the
    // snapshot's); null when neither holds it.
    const StoredRow* RowOrDeleted(int32_t rowId) const;
    // Whether the row stands in the database as its children hang on it:
    // not inserted by the edit, nor a parent field of a child's link pair
    // changed by it.
    bool RowWritten(int32_t rowId);
    // After the rows filed under `groupKey` and below them were written: the
    // snapshot holds them as written, so that a cancel shows what the database holds.
    void KeepWritten(int32_t groupKey);
    // Whether `what` holds for this table or one below it.
    bool AnyBelow(bool (*what)(const RecStoreTab&)) const;

    int32_t recordLength_ = 0;
    int32_t flatIndex_ = -1;
    int32_t groupIndex_ = -1;
    int32_t groupKey_ = -1;
    bool grouped_ = true;
    RowStore live_;
    RowStore snapshot_;
    RecStoreTab* parent_ = nullptr;
    Children children_;
    std::string qualifiedName_;
    LinkPairs linkPairs_;
    std::string linkKey_;
    std::map<std::string, std::string> linkValues_;  // upper-case field name -> value
    TextPairs rowFilter_;
    std::string sortField_;
    RowChangeLog log_;
    bool deferred_ = false;
    bool snapshotMade_ = false;
    bool syncMode_ = false;
    // A RowsKeeper puts this table back should the read under way fail.
    bool rowsKept_ = false;
};

// Brings a table back to the row with the same unique-key values when it
// goes out of scope, when option 2 is set and the table had a current row as
// it was made; with no such row left the table ends without a current row
// (its children without rows). Once back on its row, the table's grouped
// children move to their first rows as GoToRow with code 0 moves them, and
// each child that option 2 keeps goes back to its own row the same way, down
// the tree. A table the keeper does not keep stays where it is; below it,
// the children return to their rows only when it still stands on the row it
// stood on. An error while restoring is thrown on, unless another exception
// is already on its way.
class TablePositionKeeper {
  public:
    explicit TablePositionKeeper(RecStoreTab& table);
    ~TablePositionKeeper() noexcept(false);
    TablePositionKeeper(const TablePositionKeeper&) = delete;
    TablePositionKeeper& operator=(const TablePositionKeeper&) = delete;

  private:
    // Where one table of the subtree stood.
    struct Mark {
        RecStoreTab* table = nullptr;
        int32_t rowId = -1;
        bool active = false;  // option 2, a current row and unique-key fields
        StrVector fields;
        StrVector values;
        std::vector<Mark> children;
    };
    static Mark Remember(RecStoreTab& table);
    static void Restore(const Mark& mark);

    Mark mark_;
    int uncaught_;
};

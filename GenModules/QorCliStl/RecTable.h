// RecTable: one table of an open database. It names the table, owns one
// field object (RecFld) per field, knows the fields' aliases, the table's id
// sequence name and its named bookmarks and cursors, and forwards every
// record operation to the DbDesc of the database. It holds no record data:
// the current record and the fetched rows live in the DbDesc, so two tables
// on the same table of one DbDesc see the same record and rows.
//
// A table is attached when it has a DbDesc (constructed from one, or assigned
// from an attached table); every forwarding operation of an unattached table
// raises DbDescError 2011 at its own location. The DbDesc must outlive every
// table attached to it.
//
// Names: field names and key names are compared upper-cased. A key argument
// that is a name the alias map knows is replaced by the field it reaches;
// any other key goes on as the caller passed it. A field argument must name
// a field object of the table (2003 otherwise).
//
// The 84 virtual operations follow in slot order; stored tables derive from
// this class and replace some of them. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecSrvObject.h"
#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorExceptBase.h"
#include "Platform/AsciiText.h"

// Pairs of texts in the caller's order: (field, value) for the match
// operations, (new name, field) for SetAliases.
using TextPairs = std::vector<std::pair<std::string, std::string>>;

class RecTable {
  public:
    // Unattached: empty name, table id -1, no DbDesc.
    RecTable();
    // The table `name` of `db`; 2002 with [database, name] when the dictionary
    // does not hold it. The id sequence name keeps the name's case
    // ("SYSDB_dbuser_NextID"); the table's name is upper-cased.
    RecTable(DbDesc& db, const std::string& name);
    // Copies share the DbDesc and the server handles of bookmarks and
    // cursors; a copy starts with the fields-built flag false, an assigned
    // table keeps its own.
    RecTable(const RecTable& other) = default;
    RecTable& operator=(const RecTable& other) = default;

    // ---- Field access ------------------------------------------------------

    // The field reached by a name or alias (any case); 2003 with [table, name].
    RecFld& GetFld(const std::string& name) { return FindFld(name); }
    const RecFld& GetFld(const std::string& name) const { return FindFld(name); }
    RecFld& GetFld(const char* name) { return FindFld(name ? name : ""); }
    const RecFld& GetFld(const char* name) const { return FindFld(name ? name : ""); }
    // The field at a position of the dictionary order; 2003 with [table, index].
    RecFld& GetFldAt(int32_t index);
    const RecFld& GetFldAt(int32_t index) const;
    int32_t GetFldCount() const;
    void GetFldNames(StrVector& names) const;
    // Every field entry of the table, group and compound-key fields included.
    void GetFldEntries(QoVector<DbdFieldEntry>& entries) const;
    // Adds a field object built elsewhere (result tables of SQL statements).
    void AddFld(const RecFld& field);
    // Adds the field, then sets the table's field of its name from the text.
    void AddFieldValue(const RecFld& field, const std::string& value);
    // Adds a detached character field of the size holding the value.
    void AddTextField(const std::string& field, const std::string& value, uint16_t size);
    // Rebuilds the field set as bound fields of the listed names (kept as listed).
    void SetFldList(const StrVector& names);
    // Takes the field set and aliases of another table.
    void CopyFlds(const RecTable& other);
    bool IsFldsBuilt() const { return fieldsBuilt_.value; }
    void SetFldsBuilt(bool built) { fieldsBuilt_.value = built; }
    // Whether the name reaches a field (realOnly false) or is a field's own
    // name (realOnly true); any case.
    bool HasAlias(const std::string& name, bool realOnly) const;

    // ---- Names ---------------------------------------------------------------

    const char* GetName() const { return name_.c_str(); }
    int32_t GetTableId() const { return tableId_; }
    DbDesc* GetDbDesc() const { return db_; }
    const char* GetDbName() const;
    // "database.table".
    std::string GetFullName() const;
    DbdRecordEntry GetRecordEntry() const { return recordEntry_; }
    // The DbDesc, or 2011 at `where` for an unattached table.
    DbDesc* GetDbDescChecked(const ExceptLocation& where) const;

    // ---- Other forwarding operations -----------------------------------------

    void AppendCurrentRow();
    bool AppendRowsForValues(const std::string& field, const StrVector& values);
    bool AppendRowsFromMap(const QoMap<std::string, StrVector>& values);
    bool LockRecord(int32_t mode, std::string& holder);
    bool UnlockRecord(int32_t mode);
    bool WhoMadeLock(int32_t mode, std::string& holder);
    bool BeginTransaction(const std::string& name, bool required);
    void EndTransaction(bool commit);
    void SetRows(const void* data, int32_t length);
    void SetOptionSet(const OptionSet& options);
    OptionSet GetOptionSet() const;
    void SetClearOnFail(int32_t code);
    void ResetClearOnFail(int32_t code);
    // The table's compound key of exactly these members; "" when none.
    std::string FindCompoundKey(const StrVector& names) const;
    SqlFieldInfo GetSqlFieldInfoById(int32_t fieldId) const;
    SqlFieldInfo GetSqlFieldInfo(const std::string& field) const;

    // ---- The virtual operations, in slot order ----------------------------------
    // Trailing `extra` numbers are ignored here; derived tables use them.

    virtual ~RecTable();
    // Record moves: 0 first, 1 previous, 2 next, 3 last, 4 re-read.
    virtual bool Move(int32_t direction, int32_t extra = 0);
    // Defines the key (as passed, no alias) and moves.
    virtual bool MoveByKey(int32_t direction, const std::string& key, int32_t extra = 0);
    virtual bool GoToRow(int32_t index, int32_t extra = 0);
    // Moves within the fetched rows: 0 first, 1 previous, 2 next, 3 last, 5 before the first.
    virtual bool MoveRow(int32_t direction, int32_t extra = 0);
    virtual void SetKey(const std::string& key);
    // The key last defined, under the name that reaches it.
    virtual std::string GetKey();
    virtual std::string GetUniqueKeyName();
    virtual bool SetUniqueKey();
    virtual bool IsUniqueKeyField(const std::string& field);
    virtual bool IsUniqueKey(const std::string& field);
    // Key finds by the key value in the record buffer: the plain forms
    // replace the rows by the found record, the Append forms add it.
    virtual bool FindRec(int32_t extra = 0);
    virtual bool FindRecByKey(const std::string& key, int32_t extra = 0);
    virtual bool FindRecNext(int32_t extra = 0);
    virtual bool FindRecNextByKey(const std::string& key, int32_t extra = 0);
    virtual bool FindRecPrev(int32_t extra = 0);
    virtual bool FindRecPrevByKey(const std::string& key, int32_t extra = 0);
    virtual bool FindRecAppend(int32_t extra = 0);
    virtual bool FindRecAppendByKey(const std::string& key, int32_t extra = 0);
    virtual bool FindRecNextAppend(int32_t extra = 0);
    virtual bool FindRecNextAppendByKey(const std::string& key, int32_t extra = 0);
    virtual bool FindRecPrevAppend(int32_t extra = 0);
    virtual bool FindRecPrevAppendByKey(const std::string& key, int32_t extra = 0);
    virtual void UseSecondaryRows();
    // List queries: replace the rows and move by `move` in them (5: before
    // the first row); the Append forms add to the rows.
    virtual bool FindList(const std::string& key, int32_t move);
    virtual bool FindListOr(const std::string& key, int32_t move);
    virtual bool FindGreater(const std::string& key, int32_t move);
    virtual bool FindLess(const std::string& key, int32_t move);
    virtual bool FindBetween(const std::string& key, int32_t move);
    virtual bool FindBetweenIds(const std::string& key, int32_t move);
    virtual bool FindListAppend(const std::string& key);
    virtual bool FindListOrAppend(const std::string& key);
    virtual bool FindGreaterAppend(const std::string& key);
    virtual bool FindLessAppend(const std::string& key);
    virtual bool FindBetweenAppend(const std::string& key);
    virtual bool FindBetweenIdsAppend(const std::string& key);
    virtual bool NextStoredRow();
    virtual std::string Aggregate(const std::string& field, int32_t operation);
    virtual void NewRec();
    virtual bool ModRec(bool strict);
    virtual bool DelRec(bool strict);
    virtual void TruncateFile();
    virtual bool SaveRow(bool strict);
    virtual bool DropCurrentRow();
    virtual int32_t GetRowIndex();
    virtual bool SetRowIndex(int32_t index);
    virtual void ClearRecord();
    virtual bool ClearRows();
    virtual int32_t GetRecordLength();
    // The field name is passed as it is (no alias).
    virtual uint32_t GetFldLength(const std::string& field, bool asText);
    virtual bool RefreshRow(bool strict);
    virtual int32_t GetRowCount();
    virtual bool IsEmpty();
    virtual void SortRows(const std::string& field, bool descending, int32_t extra = 0);
    virtual std::string GetSortField();
    virtual void GetCompoundKeyMembers(const std::string& key, StrVector& members);
    virtual bool IsCompoundKey(const std::string& field);
    virtual bool IsKeyMember(const std::string& key, const std::string& field);
    virtual void GetKeyMembers(const std::string& key, StrVector& members);
    virtual void GetFldTexts(const StrVector& names, StrVector& texts);
    virtual bool GoToMatch(const TextPairs& pairs, int32_t start);
    virtual bool GoToMatchField(const std::string& field, const std::string& value, int32_t start);
    virtual int32_t FindMatch(const TextPairs& pairs, int32_t start);
    virtual int32_t FindMatchField(const std::string& field, const std::string& value,
                                   int32_t start);
    virtual bool DropRow(int32_t index);
    virtual int32_t DropMatchField(const std::string& field, const std::string& value,
                                   int32_t start);
    virtual void DropAllMatchField(const std::string& field, const std::string& value,
                                   int32_t start);
    virtual const std::string& GetNextIdName();
    virtual void SetNextIdName(const std::string& name);
    virtual int32_t GetNextId();
    // Records of the table in the database (not the fetched rows).
    virtual int32_t GetCount();
    // Makes a field reachable under a new name only; 2015 when that name
    // reaches another field, 2003 when the field is not reachable.
    virtual bool RenameField(const std::string& newName, const std::string& field);
    virtual bool SetAliases(const TextPairs& pairs);
    // The name under which a field is reachable; "" or 2003 when none.
    virtual std::string GetFieldAlias(const std::string& name, bool raise);
    // Nothing to commit in a base table: 10038.
    virtual bool Commit();
    // Adds field -> name for every alias (the first name of each field wins).
    virtual void GetAliases(QoMap<std::string, std::string>& aliases);
    // Position of the reached field in the byte order of the field names.
    virtual int16_t GetFldIndex(const std::string& name);
    virtual void CreateBookmark(const std::string& name);
    virtual void DropBookmark(const std::string& name);
    virtual bool GoToBookmark(const std::string& name);
    virtual bool SetBookmark(const std::string& name);
    virtual bool CreateCursor(const std::string& name, const std::string& key);
    virtual void DropCursor(const std::string& name);
    virtual bool CursorMove(const std::string& name, int32_t direction, int32_t extra = 0);

    // The fields of a table object (RecTable.cpp): their keys in the order
    // the table lists them, each key's field object as the table starts with
    // it, and the aliases (upper-case name to key). A table object built
    // from the dictionary shares the set of its table's layout; copies share
    // their original's; a change of fields or aliases gives the table a set
    // of its own first.
    struct FieldSet;

  private:
    // The table's own field objects, by the set's slot: one made from the
    // set's field when first used (a field bound to this table's DbDesc), so
    // a table object costs little until it is used. Copies copy the field
    // objects made; each stays where it is until the field set is replaced.
    class FieldObjects {
      public:
        FieldObjects() = default;
        FieldObjects(const FieldObjects& other);
        FieldObjects& operator=(const FieldObjects& other);
        FieldObjects(FieldObjects&&) noexcept = default;
        FieldObjects& operator=(FieldObjects&&) noexcept = default;
        std::vector<std::unique_ptr<RecFld>> slots;
    };

    // GetFld: the field set's own names, the names remembered, else ResolveFld.
    const RecFld& FindFld(std::string_view name) const;
    // By the upper-cased name through the aliases; remembers ASCII names.
    [[gnu::noinline]] const RecFld& ResolveFld(std::string_view name) const;
    RecFld& FindFld(std::string_view name) {
        return const_cast<RecFld&>(std::as_const(*this).FindFld(name));
    }
    // The field object of a slot, made when first used.
    RecFld& FieldAt(int32_t slot) const;
    // Makes every field object of the set, then gives the table a set of its
    // own unless it has one; the set to change.
    FieldSet& OwnFields();
    // Takes a new set whose field objects are all made (`fields`, by slot).
    void TakeFields(std::shared_ptr<FieldSet> set, std::vector<std::unique_ptr<RecFld>> fields);
    // The DbDesc through the attached check; each caller passes its own location.
    DbDesc& Db(CallSite where) const {
        if (!db_)
            GetDbDescChecked(where.Location());
        return *db_;
    }
    // Key argument: the field a known name reaches, otherwise the key as passed.
    std::string KeyName(const std::string& key) const;
    // Field argument: the own name of the field object it reaches (2003).
    std::string FieldName(const std::string& field) const;
    // Pairs of (field, value) with each field resolved, as one alternating list.
    StrVector MatchList(const TextPairs& pairs) const;
    // Replaces every name of a list by the name that reaches it.
    void ToAliases(StrVector& names);
    [[noreturn]] void RaiseNoField(const std::string& what) const;

    std::string name_;
    int32_t tableId_ = -1;
    // The id the DbDesc finds for name_, for the record calls made most often.
    DbDesc::TableIdHint idHint_;
    DbDesc* db_ = nullptr;
    std::shared_ptr<FieldSet> fieldSet_;
    mutable FieldObjects fields_;
    DbdRecordEntry recordEntry_{};
    std::string nextIdName_;
    // Each table object's own: a copy starts without it, an assignment keeps
    // the target's.
    struct BuiltFlag {
        bool value = false;
        BuiltFlag() = default;
        BuiltFlag(const BuiltFlag&) {}
        BuiltFlag& operator=(const BuiltFlag&) { return *this; }
    };
    BuiltFlag fieldsBuilt_;
    // Names as callers give them (ASCII ones, whose upper case no locale
    // changes), to the field they reach, for a table whose set has no index
    // of its names (one whose fields or aliases changed): filled by GetFld,
    // emptied whenever the fields or aliases change; a copy, move or
    // assignment starts empty.
    // Field names are short and differ early or late: their length and a few
    // of their bytes spread them well for much less than every byte. With
    // `foldCase`, ASCII letters of either case hash alike.
    template <bool foldCase>
    struct NameHash {
        using is_transparent = void;
        // Not noexcept: a map then keeps each name's hash with it.
        size_t operator()(std::string_view name) const {
            const size_t n = name.size();
            if (n == 0)
                return 0;
            const auto at = [&](size_t i) {
                const char c = name[i];
                return static_cast<size_t>(uint8_t(foldCase ? platform::AsciiUpper(c) : c));
            };
            return (n | at(0) << 8 | at(n / 2) << 16 | at(n - 1) << 24 | at(n * 3 / 4) << 32 |
                    at(n / 4) << 40) *
                   0x9E3779B97F4A7C15ull;
        }
    };
    struct FieldLookup {
        std::unordered_map<std::string, const RecFld*, NameHash<false>, std::equal_to<>> byName;
        FieldLookup() = default;
        FieldLookup(const FieldLookup&) {}
        FieldLookup(FieldLookup&& other) noexcept { other.byName.clear(); }
        FieldLookup& operator=(const FieldLookup&) {
            byName.clear();
            return *this;
        }
        FieldLookup& operator=(FieldLookup&& other) noexcept {
            byName.clear();
            other.byName.clear();
            return *this;
        }
    };
    mutable FieldLookup lookup_;
    std::map<std::string, RecBookmark> bookmarks_;
    std::map<std::string, RecCursor> cursors_;
};

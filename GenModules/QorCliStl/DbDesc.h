// DbDesc: one open database as seen by one connection of the client library.
//
// It holds a pointer to the database's dictionary (DbStruct, shared by every
// copy and owned elsewhere), the connection handle, and per table of the
// dictionary: the current record (the record buffer), a primary and a
// secondary list of fetched records (RowList) and a small entry of settings
// (DbTableEntry). Every record-level call of the client library goes through
// it; tables (RecTable) and field objects (RecFld) refer to a DbDesc and keep
// no record data of their own.
//
// Ids: a table's id is 10000 + its position in the dictionary (its table
// index is id - 10000); a field's id is table index x 1000 + ordinal. Table
// names are looked up upper-cased.
//
// Every access to a record buffer or a row list checks the table index and
// that the buffer still has the table's data length: a DbDesc that was never
// opened, or whose shared dictionary was re-read with another layout, raises
// DbDescError 2011 instead of touching memory it does not have.
//
// Failures are DbDescError (codes of DbDescError.h) unless an operation says
// otherwise. Single-threaded.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbStruct.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorBuf.h"
#include "GenModules/QorUtils/QorExceptBase.h"

class LibraryBlock;
class RecFld;

// A table's option codes.
using OptionSet = std::set<int32_t>;

// One list of fetched records of one table: consecutive records of the
// table's data length.
struct RowList {
    std::vector<char> data;    // the rows, no gaps
    int32_t recordLength = 0;  // the table's data length, fixed at opening
    int32_t current = -1;      // current row; -1 none; may equal the row count after the last

    int32_t ByteLength() const { return static_cast<int32_t>(data.size()); }
    int32_t RowCount() const { return recordLength > 0 ? ByteLength() / recordLength : 0; }
    char* Row(int32_t i) { return data.data() + static_cast<size_t>(i) * recordLength; }
    const char* Row(int32_t i) const { return data.data() + static_cast<size_t>(i) * recordLength; }
};

// Per-table settings of a DbDesc.
struct DbTableEntry {
    int32_t keyFieldId = -1;  // the key last defined for navigation; -1 natural order
    std::string sortField;    // the field the rows were last sorted by
    OptionSet options;        // see DbDesc::kOption...
};

// A blob operation by field, queued under option 6 until the table's next
// insert, modify or delete.
struct PendingBlobOp {
    uint8_t mode = 0;   // DbDesc::kBlobDelete, kBlobWrite or kBlobReplace
    std::string table;  // upper-case table name
    std::string field;  // field name as given
    QorBuf data;        // the bytes to store (write and replace)
};

class DbDesc {
  public:
    static constexpr int32_t kNoConnection = dberr::kNoConnection;

    // Option codes of a table.
    static constexpr int32_t kOptionUniqueKeyAround = 0;  // modify/delete by the unique key
    static constexpr int32_t kOptionClearOnFail = 5;      // failed loading find zero-fills
    static constexpr int32_t kOptionQueueBlobs = 6;       // blob writes wait for the next write

    // Move codes within fetched rows (MoveRow) and, 0 to 4, record moves (MoveRec).
    static constexpr int32_t kFirst = 0;
    static constexpr int32_t kPrevious = 1;
    static constexpr int32_t kNext = 2;
    static constexpr int32_t kLast = 3;
    static constexpr int32_t kReread = 4;       // MoveRec only
    static constexpr int32_t kBeforeFirst = 5;  // MoveRow only

    // Aggregate kinds.
    static constexpr int32_t kCount = 0;
    static constexpr int32_t kSum = 1;
    static constexpr int32_t kAverage = 2;
    static constexpr int32_t kMaximum = 3;
    static constexpr int32_t kMinimum = 4;

    // Modes of queued blob operations.
    static constexpr uint8_t kBlobDelete = 1;
    static constexpr uint8_t kBlobWrite = 2;
    static constexpr uint8_t kBlobReplace = 4;

    // ---- Lifetime (DbDesc.cpp) ----------------------------------------------------------

    // Version -1 each, no tables, connection 10014, the default dictionary.
    DbDesc();
    // A copy shares the dictionary and has its own buffers and rows; the
    // secondary selection and queued blob operations are not copied.
    DbDesc(const DbDesc& other);
    DbDesc& operator=(const DbDesc& other);
    ~DbDesc();

    // The process-wide empty dictionary every new DbDesc points to.
    static DbStruct& DefaultDictionary();
    // Points the object at a dictionary (the database map's cached one); not owned.
    void SetDictionary(DbStruct* dictionary);
    DbStruct* GetDictionary() const { return dict_; }
    DbDesc& Self() { return *this; }

    // ---- Opening (DbDesc.cpp) -----------------------------------------------------------

    // ParseImage, then the dictionary takes the database id and the name
    // (upper-cased). Returns 0. A refused image raises (DbStruct::Parse) and
    // leaves the object as it was.
    int32_t OpenFromImage(const char* image, int32_t length, const std::string& dbName,
                          int32_t dbId, const DbDesc* sysDb = nullptr);
    // Parses the image into the dictionary and builds one zero-filled record
    // buffer, two empty row lists and (when new) one table entry per table.
    // Table entries of known names, the secondary selection and queued blob
    // operations survive.
    void ParseImage(const char* image, int32_t length, const DbDesc* sysDb, int32_t dbId);
    // Opens from a description file: 0, 10011 (cannot be read), 10016 (no
    // memory) or the refusal of its image (10070); only 0 changes the object.
    int32_t OpenFromFile(const std::string& path, const std::string& dbName, int32_t dbId);
    // Writes the dictionary to directory + database name + ".dbd": 0 or 10006.
    int32_t SaveDbd(const std::string& directory) const;
    // The dictionary's image in a new malloc block the caller frees.
    int32_t GetImage(char*& image, int32_t& length) const;
    // Serialises the dictionary once; a non-zero result raises. False.
    bool CheckImage() const;
    // Frees every record buffer and both row lists of every table.
    int32_t FreeBuffers();

    // ---- Connection and version (DbDesc.cpp) --------------------------------------------

    void SetConnHandle(int32_t handle) { conn_ = handle; }
    int32_t GetConnHandle() const { return conn_; }
    void SetVersion(int32_t major, int32_t minor, int32_t sub, int32_t build);
    // The four numbers SetVersion stored (-1 each until then).
    void GetVersion(int32_t& major, int32_t& minor, int32_t& sub, int32_t& build) const;
    // The handle under which the client library knows the database: its id.
    int32_t GetDbHandle() const { return GetDbId(); }

    // ---- Dictionary (DbDesc.cpp) --------------------------------------------------------

    DbdHeader GetHeader() const;
    int32_t GetDbId() const;
    const char* GetDbName() const;
    DbdFileEntry GetFileEntry(int16_t pos) const;
    QoVector<DbdFileEntry> GetFileEntries() const;
    QoVector<DbdRecordEntry> GetRecordEntries() const;
    QoVector<DbdFieldEntry> GetFieldEntryTable() const;
    StrVector GetRecordNames() const;
    StrVector GetAllFieldNames() const;
    DbdRecordEntry GetRecordEntry(int32_t tableId) const;
    DbdRecordEntry GetRecordEntryAt(int16_t pos) const;
    DbdRecordEntry GetRecordEntryByName(const std::string& table) const;
    DbdFieldEntry GetFieldEntry(int32_t fieldId) const;
    DbdFieldEntry GetFieldEntryAt(int16_t pos) const;
    DbdFieldEntry GetFieldEntryByName(const std::string& table, const std::string& field) const;
    int32_t GetTableId(const std::string& table) const;
    // A table id kept by a caller that passes one table name again and again
    // (RecTable), with the state of the dictionary it was found under.
    struct TableIdHint {
        uint64_t stamp = 0;  // the dictionary's stamp; 0: not found yet
        int32_t id = -1;
    };
    // GetTableId(table), taken from the hint while the dictionary is as it was.
    int32_t GetTableId(const std::string& table, TableIdHint& hint) const {
        return hint.stamp == dict_->Stamp() ? hint.id : FindTableId(table, hint);
    }
    std::string GetTableName(int32_t tableId) const;
    int32_t GetFieldId(const std::string& table, const std::string& field) const;
    std::string GetFieldName(int32_t fieldId, std::string* tableName = nullptr) const;
    void GetKeyEntries(int32_t fieldId, QoVector<DbdKeyEntry>& out) const;
    void GetCompoundKeyMemberEntries(int32_t fieldId, QoVector<DbdFieldEntry>& out) const;
    void GetCompoundKeyMemberNames(int32_t fieldId, StrVector& names) const;
    // The member names of a compound key given by names (appended).
    void GetCompoundKeyMembers(const std::string& table, const std::string& key,
                               StrVector& names) const;
    std::string FindCompoundKey(const std::string& table, const StrVector& fields) const;
    int32_t GetUniqueKeyId(int32_t tableId) const;
    int32_t GetUniqueKeyIdByName(const std::string& table) const;
    // The name of the table's first unique-key field; "" when none.
    std::string GetUniqueKeyName(const std::string& table) const;
    // Its entry; 2003 when the table has none.
    DbdFieldEntry GetUniqueKeyEntry(const std::string& table) const;
    bool IsUniqueKey(const std::string& table, const std::string& field) const;
    // Whether `field` is (exactly) the table's first unique key or one of its
    // members when that key is compound; 2003 for a table without one.
    bool IsUniqueKeyField(const std::string& table, const std::string& field) const;
    bool IsCompoundKey(const std::string& table, const std::string& field) const;
    bool IsCompoundKeyId(int32_t fieldId) const;
    bool IsKeyMemberId(int32_t keyId, const std::string& name) const;
    bool IsKeyMember(const std::string& table, const std::string& key,
                     const std::string& field) const;
    // A compound key's member names, or the field's own name, appended.
    void GetKeyMembers(const std::string& table, const std::string& field, StrVector& names) const;
    void GetFieldEntries(int32_t tableId, QoVector<DbdFieldEntry>& out, bool all) const;
    void GetFieldEntries(const std::string& table, QoVector<DbdFieldEntry>& out, bool all) const;
    void GetFieldNames(int32_t tableId, StrVector& out, bool all) const;
    void GetFieldNames(const std::string& table, StrVector& out, bool all) const;
    SqlFieldInfo GetSqlFieldInfo(int32_t fieldId) const;
    SqlFieldInfo GetSqlFieldInfoByName(const std::string& table, const std::string& field) const;
    int32_t GetRecordLength(const std::string& table) const;
    int32_t GetFieldLength(const std::string& table, const std::string& field, bool asText) const;
    bool HasTable(const std::string& table) const { return GetTableId(table) != -1; }
    bool HasField(const std::string& table, const std::string& field) const {
        return GetFieldId(table, field) != -1;
    }
    int32_t CheckedTableId(const std::string& table, const ExceptLocation& where) const;
    int32_t CheckedFieldId(const std::string& table, const std::string& field,
                           const ExceptLocation& where) const;
    std::pair<int32_t, int32_t> GetCheckedIds(const std::string& table, const std::string& field,
                                              const ExceptLocation& where) const;
    // The field's position inside the table's record buffer.
    int32_t GetFieldOffset(const std::string& table, const std::string& field) const;

    // ---- Record buffers (DbDescRecord.cpp) ----------------------------------------------

    // False for an unknown table; otherwise copies the table's data length of bytes in.
    bool SetRecord(const void* image, const std::string& table);
    // A malloc copy of the record buffer for the caller to free; false for an
    // unknown table or when the block cannot be had.
    bool GetRecordCopy(char*& copy, const std::string& table) const;
    bool ClearRecord(const std::string& table);
    // The record buffer of a table id, checked (2011), for callers that move
    // many records through one table's buffer without its name.
    std::vector<char>& RecordBuffer(int32_t tableId) {
        return Buffer(tableId - DbStruct::kFirstTableId);
    }
    const std::vector<char>& RecordBuffer(int32_t tableId) const {
        return Buffer(tableId - DbStruct::kFirstTableId);
    }
    // Raw bytes of a field in a record image the caller holds (not the record
    // buffer); "k" and "g" fields raise 2003.
    void GetFieldBytes(const void* image, void* bytes, int32_t fieldId) const;
    void PutFieldBytes(void* image, const void* bytes, int32_t fieldId) const;
    void GetFieldBytes(const void* image, void* bytes, const std::string& table,
                       const std::string& field) const;
    void PutFieldBytes(void* image, const void* bytes, const std::string& table,
                       const std::string& field) const;
    // A field's value in its table's record buffer as text.
    std::string GetFieldValueById(int32_t fieldId) const;
    std::string GetFieldValue(const std::string& table, const std::string& field) const;
    // Converts the text into the field of its table's record buffer.
    bool SetFieldValueById(const std::string& text, int32_t fieldId);
    bool SetFieldValue(const std::string& text, const std::string& table, const std::string& field);
    // The values of the named fields, in order.
    void GetFieldTexts(const std::string& table, const StrVector& fields, StrVector& out) const;

    // Where a field lies in its table's record buffer (DbStruct.h), resolved
    // once from the dictionary so that a field value reaches its bytes without
    // looking up the dictionary again.
    using FieldPlace = DbFieldPlace;
    // Raises as GetFieldValueById does for a field it cannot place.
    FieldPlace PlaceOf(int32_t fieldId) const;
    // The field's bytes in the record buffer, after one check that the
    // dictionary and the buffer are as the place was resolved for; null when
    // they are not (the text path then reads the field anew or reports it).
    // The fast path needs the place resolved under the dictionary as it
    // stands and the table cache's word that every buffer and row list still
    // has its table's data length; anything else is looked at field by field.
    char* FieldData(const FieldPlace& place) {
        const size_t i = static_cast<size_t>(place.index);
        if (place.stamp == tables_.stamp && tables_.fits && place.stamp == dict_->Stamp() &&
            i < buffers_.size()) {
            std::vector<char>& buffer = buffers_.data()[i];
            if (buffer.size() == static_cast<size_t>(place.dataLen))
                return buffer.data() + place.pos;
        }
        return FieldDataSlow(place);
    }
    char* FieldDataSlow(const FieldPlace& place);

    // ---- Field text conversion (DbDescRecord.cpp) ---------------------------------------

    // The field's stored bytes as text, by its type letter; false (text "")
    // for group and compound-key fields.
    bool FieldToText(const void* bytes, std::string& text, int32_t fieldId) const;
    // The text stored into the field's bytes by its type letter; false for
    // group and compound-key fields. A text too long for a "c" field raises
    // 2040, a bad one-byte text 2004.
    bool TextToField(void* bytes, const std::string& text, int32_t fieldId) const;
    // "0x" and two upper-case hex digits.
    static std::string ByteToHex(uint8_t byte);
    // "", one character (its code), two hex digits or "0x" and two hex digits; else 2004.
    static uint8_t HexToByte(const std::string& text);

    // ---- Row lists: choosing and filling (DbDescRowList.cpp) ----------------------------

    // Makes the table's secondary (or primary) list the active one; false for an id out of range.
    bool SelectRowList(int32_t tableId, bool secondary);
    void SelectRowListByName(const std::string& table, bool secondary);
    bool UsesSecondaryRows(int32_t tableIndex) const {
        return !secondarySelection_.empty() && secondarySelection_.count(tableIndex) != 0;
    }
    RowList& ActiveRows(int32_t tableIndex) {
        return const_cast<RowList&>(std::as_const(*this).ActiveRows(tableIndex));
    }
    const RowList& ActiveRows(int32_t tableIndex) const {
        return RowsAt(CheckedIndex(tableIndex + DbStruct::kFirstTableId, std::string()));
    }
    // Selects the secondary list and clears it.
    void UseSecondaryRows(const std::string& table);
    // The active list becomes a copy of the data, current index 0.
    void SetRowsAt(int32_t tableIndex, const void* data, int32_t length);
    void AppendRowsAt(int32_t tableIndex, const void* data, int32_t length);
    void SetRows(const std::string& table, const void* data, int32_t length);
    void AppendRows(const std::string& table, const void* data, int32_t length);
    void AppendCurrentRecord(const std::string& table);
    // One zero-filled row per value, the value set into the field; false for no values.
    bool AppendRowsForValues(const std::string& table, const std::string& field,
                             const StrVector& values);
    // Rows from lists of values per field; the row count is the length of the
    // first list; false for an empty map or a first list without values.
    bool AppendRowsFromMap(const std::string& table, const QoMap<std::string, StrVector>& values);
    // Empties the active list (index -1) and forgets the sort field.
    void ClearRows(int32_t tableIndex);
    bool ClearRowsByName(const std::string& table);

    // ---- Row lists: queries through the client library (DbDescRowList.cpp) --------------
    //
    // `replace` true: the result replaces the primary list and `move` positions
    // in it; false: the result is appended and position and record buffer stay.
    // Each query makes the primary list active again. Not found answers false.

    // Records whose key equals the record buffer's value; every record for an empty key.
    bool FindList(const std::string& table, const std::string& key, int32_t move, bool replace);
    bool FindList(const std::string& table, const std::string& key, int32_t move) {
        return FindList(table, key, move, true);
    }
    bool FindList(const std::string& table, const std::string& key) {
        return FindList(table, key, kBeforeFirst, false);
    }
    // Records whose key equals the value of any row of the active list.
    bool FindListOr(const std::string& table, const std::string& key, int32_t move, bool replace);
    bool FindListOr(const std::string& table, const std::string& key, int32_t move) {
        return FindListOr(table, key, move, true);
    }
    bool FindListOr(const std::string& table, const std::string& key) {
        return FindListOr(table, key, kBeforeFirst, false);
    }
    // Both with the caller's table id hint (RecTable, which passes one table
    // name again and again); the same answers and errors as by name alone.
    bool FindList(const std::string& table, TableIdHint& hint, const std::string& key, int32_t move,
                  bool replace);
    bool FindListOr(const std::string& table, TableIdHint& hint, const std::string& key,
                    int32_t move, bool replace);
    // Records whose key is at least / at most the record buffer's value.
    bool FindGreater(const std::string& table, const std::string& key, int32_t move, bool replace);
    bool FindGreater(const std::string& table, const std::string& key, int32_t move) {
        return FindGreater(table, key, move, true);
    }
    bool FindGreater(const std::string& table, const std::string& key) {
        return FindGreater(table, key, kBeforeFirst, false);
    }
    bool FindLess(const std::string& table, const std::string& key, int32_t move, bool replace);
    bool FindLess(const std::string& table, const std::string& key, int32_t move) {
        return FindLess(table, key, move, true);
    }
    bool FindLess(const std::string& table, const std::string& key) {
        return FindLess(table, key, kBeforeFirst, false);
    }
    // Every record whose field value differs from the record buffer's value.
    bool FindBetween(const std::string& table, const std::string& field, int32_t move,
                     bool replace);
    bool FindBetween(const std::string& table, const std::string& field, int32_t move) {
        return FindBetween(table, field, move, true);
    }
    bool FindBetween(const std::string& table, const std::string& field) {
        return FindBetween(table, field, kBeforeFirst, false);
    }
    // Records whose key lies between the active list's first and second row.
    bool FindBetweenIds(const std::string& table, const std::string& key, int32_t move,
                        bool replace);
    bool FindBetweenIds(const std::string& table, const std::string& key, int32_t move) {
        return FindBetweenIds(table, key, move, true);
    }
    bool FindBetweenIds(const std::string& table, const std::string& key) {
        return FindBetweenIds(table, key, kBeforeFirst, false);
    }
    static bool HasFindListOr();

    // ---- Row lists: position (DbDescRowList.cpp) ----------------------------------------

    // Steps to the next row and loads it; false past the last.
    bool NextRow(const std::string& table);
    bool NextRow(const std::string& table, TableIdHint& hint);
    // Moves by a move code (0 first, 1 previous, 2 next, 3 last, 5 before the first).
    bool MoveRow(int32_t move, const std::string& table);
    bool MoveRow(int32_t move, const std::string& table, TableIdHint& hint);
    int32_t GetRowIndex(const std::string& table) const;
    int32_t GetRowIndex(const std::string& table, TableIdHint& hint) const;
    // -1 stands before the first row (record buffer zero-filled).
    bool SetRowIndex(const std::string& table, int32_t index);
    bool SetRowIndex(int32_t index, const std::string& table) { return SetRowIndex(table, index); }
    bool SetRowIndex(const std::string& table, TableIdHint& hint, int32_t index);
    int32_t GetRowCount(const std::string& table) const;
    int32_t GetRowCount(const std::string& table, TableIdHint& hint) const;
    bool IsEmpty(const std::string& table) const { return GetRowCount(table) == 0; }

    // ---- Row lists: changes, sorting, searching, summaries (DbDescRowList.cpp) ----------

    // Copies the record buffer over the current row; without one false, or 10002 when strict.
    bool SaveRow(const std::string& table, bool strict);
    bool DropRow(const std::string& table, int32_t index);
    bool DropCurrentRow(const std::string& table);
    // Stable sort by the field ("" = the last sort field); descending walks
    // the order backwards.
    void SortRows(const std::string& table, const std::string& field, bool descending);
    void SortRows(const std::string& table, TableIdHint& hint, const std::string& field,
                  bool descending);
    std::string GetSortField(const std::string& table) const;
    // The first row from `start` whose field equals the value; -1 when none.
    int32_t FindMatchField(const std::string& table, const std::string& field,
                           const std::string& value, int32_t start);
    // `pairs`: field name, value text, field name, value text, ...
    int32_t FindMatch(const std::string& table, const StrVector& pairs, int32_t start);
    bool GoToMatchField(const std::string& table, const std::string& field,
                        const std::string& value, int32_t start);
    bool GoToMatch(const std::string& table, const StrVector& pairs, int32_t start);
    int32_t DropMatchField(const std::string& table, const std::string& field,
                           const std::string& value, int32_t start);
    void DropAllMatchField(const std::string& table, const std::string& field,
                           const std::string& value, int32_t start);
    // Count ("*" allowed), sum, average, maximum or minimum of the rows' field values.
    std::string Aggregate(const std::string& table, const std::string& field, int32_t kind);

    // ---- Records through the client library (DbDescNavigation.cpp) ----------------------
    //
    // These talk to the database record by record. qordbcli keeps the key
    // last defined and the current record per connection and table; a move or
    // a loading find leaves the record reached as the table's only row and in
    // its record buffer. Not found (10002) is a false answer where the
    // operation says so; every other non-zero result is raised.

    // 0 first, 1 previous, 2 next, 3 last, 4 re-read the current record.
    bool MoveRec(int32_t direction, const std::string& table);
    bool MoveRec(int32_t direction, const std::string& table, TableIdHint& hint);
    bool MoveByKey(int32_t direction, const std::string& key, const std::string& table);
    // Defines the table's navigation key ("" = natural order); 2009 for a field that is no key.
    void DefineKey(const std::string& table, const std::string& key);
    void DefineKey(const std::string& table, TableIdHint& hint, const std::string& key);
    // The key last defined, "" when none.
    std::string GetKey(const std::string& table) const;
    // Defines the table's first unique key; false when it has none.
    bool SetUniqueKey(const std::string& table);
    // The record whose key (last defined) equals the record buffer's value.
    // `load` true: it replaces the rows and fills the record buffer; false: it
    // is appended to the rows. A failed find always empties the rows.
    bool FindRec(const std::string& table, bool load = true);
    bool FindRecNext(const std::string& table, bool load = true);
    bool FindRecPrev(const std::string& table, bool load = true);
    // The same with the caller's table id hint.
    bool FindRec(const std::string& table, TableIdHint& hint, bool load);
    bool FindRecNext(const std::string& table, TableIdHint& hint, bool load);
    bool FindRecPrev(const std::string& table, TableIdHint& hint, bool load);
    bool FindRecAppend(const std::string& table) { return FindRec(table, false); }
    bool FindRecNextAppend(const std::string& table) { return FindRecNext(table, false); }
    bool FindRecPrevAppend(const std::string& table) { return FindRecPrev(table, false); }
    // DefineKey, then the find.
    bool FindRecByKey(const std::string& table, const std::string& key);
    bool FindRecByKeyAppend(const std::string& table, const std::string& key);
    bool FindRecNextByKey(const std::string& table, const std::string& key);
    bool FindRecNextByKeyAppend(const std::string& table, const std::string& key);
    bool FindRecPrevByKey(const std::string& table, const std::string& key);
    bool FindRecPrevByKeyAppend(const std::string& table, const std::string& key);
    // Inserts the record buffer (queued blob operations first); values the
    // database fills in come back into the record buffer.
    void NewRec(const std::string& table);
    void NewRec(const std::string& table, TableIdHint& hint);
    // Modifies / deletes qordbcli's record of the table (queued blob
    // operations first). Not found answers false, or raises 10002 when strict.
    // Under option 0 the table's unique key is defined around the call and
    // the previous key defined again afterwards.
    bool ModRec(const std::string& table, bool strict);
    bool DelRec(const std::string& table, bool strict);
    bool ModRec(const std::string& table, TableIdHint& hint, bool strict);
    bool DelRec(const std::string& table, TableIdHint& hint, bool strict);
    // Deletes every record of the table.
    void TruncateFile(const std::string& table);
    // Re-reads the current record into the record buffer; rows untouched.
    bool ReadCurrentRec(const std::string& table, bool strict);
    // The next value of a sequence.
    int32_t GetNextId(const std::string& sequence);
    // The number of records of the table in the database.
    int32_t GetCount(const std::string& table);
    // Passed through to the library; a database id of -1 means this database.
    void FindData(int32_t first, int32_t second, QorBuf& out, uint8_t mode, int32_t dbId = -1);
    void WriteData(int32_t first, int32_t second, int32_t third, uint8_t mode, int32_t dbId = -1);

    // ---- Transactions and server parameters (of the connection; DbDescServer.cpp) -------

    // Every begin and end of a transaction the client makes goes through these
    // two, which number the transactions begun on each connection: whoever
    // began one can so tell whether it is still the one open (another holder
    // may have ended it and begun its own). The results are the library's.
    static int32_t CallBeginTransaction(int32_t conn, const std::string& name, CallSite where);
    static int32_t CallEndTransaction(int32_t conn, bool commit, CallSite where);
    // The serial of the transaction open on the connection; 0 when none is.
    static uint64_t OpenTransactionSerial(int32_t conn);
    // False when a transaction is already open and `required` is not set.
    bool BeginTransaction(const std::string& name, bool required);
    // Commits (true) or rolls back the open transaction.
    void EndTransaction(bool commit);
    void GetServerParam(const std::string& name, std::string& value);
    void SetServerParam(const std::string& name, const std::string& value);

    // ---- Locks (the table's current record in qordbcli; DbDescServer.cpp) ---------------

    // False when another holder has the lock; its user name goes to `holder`.
    bool LockRecord(const std::string& table, int32_t mode, std::string& holder);
    bool UnlockRecord(const std::string& table, int32_t mode);
    bool WhoMadeLock(const std::string& table, int32_t mode, std::string& holder);
    void GetLockList(QoVector<LockListEntry>& locks);

    // ---- Blobs (DbDescServer.cpp) -------------------------------------------------------

    // A blob's bytes in a malloc block the caller frees; false for id -1 or none.
    bool FindBlob(int32_t blobId, char*& block, int32_t& length);
    bool FindBlob(int32_t blobId, QorBuf& data);
    // Stores [start, end) as a new blob and sets `blobId` to it; with
    // `replace`, the blob the id named before is deleted once the new one is stored.
    bool NewBlob(int32_t& blobId, const char* start, const char* end, bool replace);
    bool NewBlob(int32_t& blobId, const QorBuf& data, bool replace);
    // Deletes the blob (-1: nothing to do, true); the id becomes -1.
    bool DelBlob(int32_t& blobId);
    // The same through a field of the record buffer that holds the blob id.
    // Under option 6 writes and deletes are queued until the table's next
    // insert, modify or delete.
    bool FindFieldBlob(const std::string& table, const std::string& field, char*& block,
                       int32_t& length);
    bool NewFieldBlob(const std::string& table, const std::string& field, const char* start,
                      const char* end, bool replace);
    bool DelFieldBlob(const std::string& table, const std::string& field);
    // Queues (or merges into the queued entry of the field) one operation; true.
    bool QueueFieldBlob(const std::string& table, const std::string& field, const char* start,
                        const char* end, uint8_t mode);
    // Carries out the table's queued operations in order.
    void FlushFieldBlobs(const std::string& table);
    const std::vector<PendingBlobOp>& GetPendingBlobs() const { return pending_; }

    // Blob streams: values passed through. ReadBlobStream answers false at
    // the end of the stream; its block is the caller's to free.
    void CreateBlobStream(int32_t first, int32_t second);
    void WriteBlobStream(int32_t first, int32_t second, int32_t third);
    bool ReadBlobStream(int32_t first, int32_t& length, char*& block);
    void CloseBlobStream(int32_t first, uint8_t flag);
    void DestroyBlobStream(int32_t first);

    // ---- Bookmarks and cursors (results returned as they are; DbDescServer.cpp) ---------

    int32_t BookmarkCreate(int32_t& handle, const std::string& table);
    int32_t BookmarkDrop(int32_t handle);
    // 0 sets the bookmark to the current record, 1 goes to it.
    int32_t BookmarkOperation(int32_t handle, int32_t operation);
    int32_t CursorCreate(int32_t& handle, const std::string& table, const std::string& key);
    int32_t CursorDrop(int32_t handle);
    // The record the cursor reaches becomes the table's only row (index 0);
    // the record buffer is not loaded.
    bool CursorOperation(int32_t handle, const std::string& table, int32_t operation);

    // ---- Option sets (DbDesc.cpp) -------------------------------------------------------

    void SetClearOnFail(const std::string& table, int32_t code);
    void ResetClearOnFail(const std::string& table, int32_t code);
    void AddOptions(const std::string& table, const OptionSet& options);
    void RemoveOptions(const std::string& table, const OptionSet& options);
    void SetOptionSet(const std::string& table, const OptionSet& options);
    OptionSet GetOptionSet(const std::string& table) const;
    void SetClearOnFailAll(int32_t code);
    void ResetClearOnFailAll(int32_t code);
    void AddOptionsAll(const OptionSet& options);
    void RemoveOptionsAll(const OptionSet& options);
    void SetOptionSetAll(const OptionSet& options);
    // {5}: the set every new table entry starts with.
    static OptionSet MakeDefaultClearOnFail();

  private:
    // The active list of a table index that CheckedIndex has passed.
    RowList& RowsAt(int32_t index) {
        return UsesSecondaryRows(index) ? secondary_.data()[index] : primary_.data()[index];
    }
    const RowList& RowsAt(int32_t index) const {
        return UsesSecondaryRows(index) ? secondary_.data()[index] : primary_.data()[index];
    }
    // GetTableId(table), kept in the hint with the dictionary's stamp.
    int32_t FindTableId(const std::string& table, TableIdHint& hint) const;
    // One record buffer, two row lists and (when new) one entry per table.
    void BuildTables(const DbDesc* sysDb, int32_t dbId);
    // The record buffers as a copy takes them: each of the data length the
    // dictionary gives, the bytes that fit copied, the rest zero.
    QoVector<std::vector<char>> CopyBuffers() const;
    // The table index of a table id, checked against the opened tables (2011).
    int32_t CheckedIndex(int32_t tableId, const std::string& table) const {
        const int32_t index = tableId - DbStruct::kFirstTableId;
        return Fits(index) ? index : CheckedIndexSlow(tableId, table);
    }
    int32_t CheckedIndexSlow(int32_t tableId, const std::string& table) const;
    // Whether the table index has its buffer and row lists, all of the data
    // length the dictionary gives, as the cache already knows it.
    bool Fits(int32_t index) const {
        const size_t i = static_cast<size_t>(index);
        if (tables_.stamp != dict_->Stamp() || i >= tables_.dataLength.size() ||
            i >= buffers_.size())
            return false;
        const int32_t length = tables_.dataLength.data()[i];
        if (buffers_.data()[i].size() != static_cast<size_t>(length))
            return false;
        return tables_.fits || (i < primary_.size() && i < secondary_.size() &&
                                primary_.data()[i].recordLength == length &&
                                secondary_.data()[i].recordLength == length);
    }
    // What every record call needs of the dictionary, kept for one state of
    // it (its stamp) and of this object's table entries: each table's data
    // length and entry, and the table and field ids of names as callers gave
    // them.
    struct TableCache {
        uint64_t stamp = 0;  // 0: to be built
        std::vector<int32_t> dataLength;
        // Every table has its buffer and both row lists, all of its data
        // length (they keep their lengths until they are rebuilt or freed).
        bool fits = false;
        std::vector<DbTableEntry*> entries;  // null where no entry has the name
        std::unordered_map<std::string, int32_t> ids;
        // By table index, the field ids of field names.
        std::vector<std::unordered_map<std::string, int32_t>> fieldIds;
    };
    // The cache for the dictionary as it stands now.
    const TableCache& Tables() const {
        return tables_.stamp == dict_->Stamp() ? tables_ : BuildTableCache();
    }
    const TableCache& BuildTableCache() const;
    // The entry of a table index (QoMapExcept 8 when none), as Entry finds it by name.
    DbTableEntry& EntryAt(int32_t tableIndex);
    // The record buffer of a table index, checked (2011).
    std::vector<char>& Buffer(int32_t tableIndex);
    const std::vector<char>& Buffer(int32_t tableIndex) const;
    // The table's data length by the dictionary.
    int32_t DataLength(int32_t tableIndex) const;
    // Position and width of a field inside its record, checked against the
    // record's data length; 2003 for "k" fields.
    std::pair<int32_t, int32_t> FieldSpan(const DbdFieldEntry& entry) const;
    // The same for a field that holds a value of its own: 2003 also for "g".
    std::pair<int32_t, int32_t> ValueFieldSpan(int32_t fieldId) const;
    // The table id of a name, 2002 with (table) when unknown.
    int32_t TableIdOrRaise(const std::string& table, CallSite where) const;
    // The same for an id already looked up.
    int32_t TableIdOrRaise(int32_t tableId, const std::string& table, CallSite where) const;
    // The field id of a key name; -1 for an empty name, 2003 with (table,
    // key) for a name the table lacks.
    int32_t KeyIdOrRaise(const std::string& table, const std::string& key, CallSite where) const;
    // The table's entry under its upper-case name (QoMapExcept 8 when none).
    DbTableEntry& Entry(const std::string& table);
    const DbTableEntry& Entry(const std::string& table) const;
    // Loads a row of the active list into the record buffer.
    void LoadRow(int32_t tableIndex, int32_t row);
    // The sort numbers of the active list's rows by an "F" field, read from
    // the rows as a bound field reads them; false where the field must read
    // them itself.
    bool DoubleSortKeys(int32_t tableIndex, int32_t fieldId,
                        std::pmr::vector<std::pair<double, int32_t>>& keys);
    void ZeroRecord(int32_t tableIndex);
    // The shared step of the list queries after their call: the primary list
    // becomes active; 10002 and failures clear the rows, success puts the
    // records in place, releases the block and (replacing) moves.
    bool FinishListQuery(int32_t tableId, const std::string& table, const std::string& key,
                         int32_t result, LibraryBlock& block, int32_t length, int32_t move,
                         bool replace, CallSite where);
    // FindList or FindListOr (every record for an empty key) on a table id
    // as GetTableId gives it for the name.
    template <Export E>
    bool FindKeyList(const std::string& table, int32_t tableId, const std::string& key,
                     int32_t move, bool replace);
    // The field id of a key name in a checked table index, as KeyIdOrRaise
    // gives it for the table's name.
    int32_t KeyIdAt(int32_t tableIndex, const std::string& table, const std::string& key,
                    CallSite where) const;
    // GetFieldId for a table index as GetTableId gives it for the name.
    int32_t FieldIdAt(int32_t tableIndex, const std::string& table, const std::string& field) const;
    // FindGreater or FindLess.
    template <Export E>
    bool FindRange(const std::string& table, const std::string& key, int32_t move, bool replace);
    // A find of the family (FindRec, FindRecNext, FindRecPrev).
    template <Export E>
    bool FindRecBy(const std::string& table, int32_t tableId, bool load);
    // NewRec and NextRow for the id looked up for the name.
    void NewRecAt(const std::string& table, int32_t tableId);
    bool NextRowAt(const std::string& table, int32_t tableId);
    // The modify or delete of ModRec / DelRec, on a table id as GetTableId
    // gives it for the name.
    template <Export E>
    bool ChangeRec(const std::string& table, int32_t tableId, bool strict);
    // MoveRec, SortRows and DefineKey on a table id as GetTableId gives it.
    bool MoveRecAt(int32_t direction, const std::string& table, int32_t tableId);
    void SortRowsAt(const std::string& table, int32_t tableId, const std::string& field,
                    bool descending);
    void DefineKeyAt(const std::string& table, int32_t tableId, const std::string& key);
    // Drops a row (the list's checked index) and repositions.
    void DropRowAt(int32_t tableIndex, int32_t index);
    // ClearRows; the list keeps its block when that holds `keep` bytes and
    // not more than twice as many.
    void EmptyRows(int32_t tableIndex, size_t keep);
    // The same for the active list of a checked table index.
    void EmptyRowList(RowList& rows, int32_t tableIndex, size_t keep);
    // MoveRow on a checked table index; `table` names it in errors.
    bool MoveRowAt(int32_t tableIndex, int32_t move, const std::string& table);

    // The caller-held copy of a record buffer that finds and writes hand to
    // the library: one malloc block kept from call to call, so that a call
    // allocates nothing; the library neither replaces nor frees it. A copy of
    // the DbDesc starts without one.
    class RecordBlock {
      public:
        RecordBlock() = default;
        RecordBlock(const RecordBlock&) = delete;
        RecordBlock& operator=(const RecordBlock&) = delete;
        ~RecordBlock();
        // The bytes of `buffer` in the block; null when no block can be had.
        char* CopyOf(const std::vector<char>& buffer);

      private:
        char* data_ = nullptr;
        size_t size_ = 0;
    };

    int32_t version_[4] = {-1, -1, -1, -1};
    QoVector<std::vector<char>> buffers_;
    QoVector<RowList> primary_;
    QoVector<RowList> secondary_;
    std::set<int32_t> secondarySelection_;
    QoMap<std::string, DbTableEntry> entries_;
    int32_t conn_ = kNoConnection;
    std::vector<PendingBlobOp> pending_;
    DbStruct* dict_;
    // Emptied whenever the buffers or entries are rebuilt; never copied.
    mutable TableCache tables_;
    RecordBlock record_;
};

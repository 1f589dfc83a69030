// DbDesc: lifetime, opening description images and files, dictionary
// lookups, checked access to tables and buffers, option sets.
#include "GenModules/QorCliStl/DbDesc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescInternal.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorUtils/File.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;
using namespace dbdesc_detail;

// ---- Lifetime ---------------------------------------------------------------

DbStruct& DbDesc::DefaultDictionary() {
    // A function-local static, built on the first call. The reference in the anonymous namespace
    // below makes that first call during static initialisation, so the dictionary exists before
    // any DbDesc is constructed.
    static DbStruct dictionary;
    return dictionary;
}

namespace {
// The default dictionary exists before the program's entry point.
[[maybe_unused]] const DbStruct& kDefaultDictionaryAtStartUp = DbDesc::DefaultDictionary();

// True when every byte has its high bit clear. An empty name counts as ASCII.
bool IsAscii(const std::string& name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
}
}  // namespace

// dict_ is never null: the constructor sets it, and SetDictionary falls back to the default
// dictionary when given null.
DbDesc::DbDesc() : dict_(&DefaultDictionary()) {}

// A copy shares the dictionary and takes the version, entries, connection,
// row lists and record buffers (each of the data length the dictionary
// gives); it starts with no secondary selection, pending blob operations or
// record block of its own.
DbDesc::DbDesc(const DbDesc& other)
    : buffers_(other.CopyBuffers()),
      primary_(other.primary_),
      secondary_(other.secondary_),
      entries_(other.entries_),
      conn_(other.conn_),
      dict_(other.dict_) {
    // version_ is a plain array, so it is copied element by element, all four numbers.
    std::copy(std::begin(other.version_), std::end(other.version_), std::begin(version_));
}

// The copy is made first: when it throws, this object is left as it was.
// The secondary selection and pending blob operations stay this object's.
DbDesc& DbDesc::operator=(const DbDesc& other) {
    // Self-assignment returns early. Without this, the copy below would swap this object's state
    // with an identical copy and then drop its table cache for no reason.
    if (this == &other)
        return *this;
    // Copy-and-swap: only building the copy can throw. The swaps that follow only exchange
    // members, so a failed copy leaves this object as it was.
    DbDesc copy(other);
    std::swap(version_, copy.version_);
    std::swap(buffers_, copy.buffers_);
    std::swap(primary_, copy.primary_);
    std::swap(secondary_, copy.secondary_);
    std::swap(entries_, copy.entries_);
    std::swap(conn_, copy.conn_);
    std::swap(dict_, copy.dict_);
    // The cache is reset to stamp 0, which Tables() reads as "to be built", so remembered names
    // and entry pointers from before are not reused against the new buffers.
    tables_ = TableCache();
    return *this;
}

// count is the smaller of the dictionary's table count and the buffer count, so an object holding
// fewer buffers than tables yields fewer copies. Example: record length 120 with data offset 8
// gives a 112-byte copy. A 100-byte source fills the first 100 bytes and leaves 12 zero bytes; a
// 150-byte source copies only 112.
QoVector<std::vector<char>> DbDesc::CopyBuffers() const {
    const QoVector<DbdRecordEntry>& records = dict_->RecordEntries();
    const size_t count = std::min(records.size(), buffers_.size());
    QoVector<std::vector<char>> copies;
    for (size_t i = 0; i < count; ++i) {
        // Clamped at 0 so that a record whose data offset exceeds its length gives an empty buffer
        // instead of a negative size.
        const int32_t length = std::max(0, records[i].length - records[i].dataOffset);
        std::vector<char> buffer(static_cast<size_t>(length), 0);
        const std::vector<char>& source = buffers_[i];
        std::memcpy(buffer.data(), source.data(), std::min(buffer.size(), source.size()));
        copies.push_back(std::move(buffer));
    }
    return copies;
}

DbDesc::~DbDesc() {
    FreeBuffers();
}

void DbDesc::SetDictionary(DbStruct* dictionary) {
    // A null argument selects the default dictionary, which keeps dict_ non-null for every other
    // member.
    dict_ = dictionary ? dictionary : &DefaultDictionary();
}

// ---- Opening --------------------------------------------------------------------

int32_t DbDesc::OpenFromImage(const char* image, int32_t length, const std::string& dbName,
                              int32_t dbId, const DbDesc* sysDb) {
    // A refused image raises here and leaves dictionary and buffers as they were.
    dict_->LoadImage(image, length, dbName, dbId);
    // BuildTables runs only after LoadImage has returned. A refused image therefore raises before
    // the existing buffers are freed.
    BuildTables(sysDb, dbId);
    return 0;
}

void DbDesc::ParseImage(const char* image, int32_t length, const DbDesc* sysDb, int32_t dbId) {
    dict_->Parse(image, length);
    BuildTables(sysDb, dbId);
}

void DbDesc::BuildTables(const DbDesc* sysDb, int32_t dbId) {
    // Every buffer and both row lists are dropped first, so that index i of all three vectors
    // lines up with dictionary table i after the loop.
    FreeBuffers();
    const QoVector<DbdRecordEntry>& records = dict_->RecordEntries();
    const StrVector& names = dict_->RecordNames();
    for (size_t i = 0; i < records.size(); ++i) {
        DbTableEntry entry;
        // Each entry starts with option 5 only. Whether Add keeps an entry already stored under
        // that name is decided by QoMap.
        entry.options = MakeDefaultClearOnFail();
        entries_.Add(names[i], entry);
        const int32_t dataLength = std::max(0, records[i].length - records[i].dataOffset);
        buffers_.emplace_back(static_cast<size_t>(dataLength), 0);
        RowList rows;
        // Both lists get the data length at opening. They start empty, with current row -1, and
        // keep this length until the next rebuild.
        rows.recordLength = dataLength;
        primary_.push_back(rows);
        secondary_.push_back(rows);
    }
    // The cache is dropped because entry pointers and data lengths from the previous layout no
    // longer apply.
    tables_ = TableCache();
    // The SQL information of the fields comes from the system catalogue.
    dict_->ReadSqlInfo(dbId, sysDb);
}

// Only bad_alloc and DbDescError are turned into codes: a file that cannot be read gives
// kReadError, no memory gives kNoMemory, and a refused image gives its own error code. Any other
// exception passes through to the caller.
int32_t DbDesc::OpenFromFile(const std::string& path, const std::string& dbName, int32_t dbId) {
    try {
        QorBuf bytes;
        if (!LoadFileToBuf(path, bytes, false))
            return dberr::kReadError;
        return OpenFromImage(bytes.GetData(), bytes.GetSize(), dbName, dbId);
    } catch (const std::bad_alloc&) {
        return dberr::kNoMemory;
    } catch (const DbDescError& e) {
        return e.GetErrCode();
    }
}

int32_t DbDesc::SaveDbd(const std::string& directory) const {
    return dict_->SaveDbd(directory);
}

int32_t DbDesc::GetImage(char*& image, int32_t& length) const {
    return dict_->GetImage(image, length);
}

bool DbDesc::CheckImage() const {
    char* image = nullptr;
    int32_t length = 0;
    const int32_t result = GetImage(image, length);
    // The image is freed before the result is checked, so the raise below leaves no block
    // allocated. Without a raise the answer is always false.
    std::free(image);
    if (result != 0)
        Raise(result, QOR_HERE);
    return false;
}

int32_t DbDesc::FreeBuffers() {
    buffers_.clear();
    primary_.clear();
    secondary_.clear();
    // Clearing fits stops FieldData's fast path. Fits() also refuses here because the buffers are
    // now empty, so every access goes through CheckedIndexSlow and raises 2011 until the tables
    // are rebuilt.
    tables_.fits = false;
    return 0;
}

void DbDesc::SetVersion(int32_t major, int32_t minor, int32_t sub, int32_t build) {
    version_[0] = major;
    version_[1] = minor;
    version_[2] = sub;
    version_[3] = build;
}

void DbDesc::GetVersion(int32_t& major, int32_t& minor, int32_t& sub, int32_t& build) const {
    major = version_[0];
    minor = version_[1];
    sub = version_[2];
    build = version_[3];
}

// ---- Dictionary -------------------------------------------------------------------

DbdHeader DbDesc::GetHeader() const {
    return dict_->GetHeader();
}
int32_t DbDesc::GetDbId() const {
    return dict_->GetDbId();
}
const char* DbDesc::GetDbName() const {
    return dict_->GetName();
}
DbdFileEntry DbDesc::GetFileEntry(int16_t pos) const {
    return dict_->GetFileEntry(pos);
}
QoVector<DbdFileEntry> DbDesc::GetFileEntries() const {
    return dict_->GetFileEntries();
}
QoVector<DbdRecordEntry> DbDesc::GetRecordEntries() const {
    return dict_->GetRecordEntries();
}
QoVector<DbdFieldEntry> DbDesc::GetFieldEntryTable() const {
    return dict_->GetFieldEntries();
}
StrVector DbDesc::GetRecordNames() const {
    return dict_->GetRecordNames();
}
StrVector DbDesc::GetAllFieldNames() const {
    return dict_->GetFieldNames();
}
DbdRecordEntry DbDesc::GetRecordEntry(int32_t tableId) const {
    return dict_->GetRecordEntry(tableId);
}
DbdRecordEntry DbDesc::GetRecordEntryAt(int16_t pos) const {
    return dict_->GetRecordEntryAt(pos);
}
DbdRecordEntry DbDesc::GetRecordEntryByName(const std::string& table) const {
    return dict_->GetRecordEntry(table);
}
DbdFieldEntry DbDesc::GetFieldEntry(int32_t fieldId) const {
    return dict_->GetFieldEntry(fieldId);
}
DbdFieldEntry DbDesc::GetFieldEntryAt(int16_t pos) const {
    return dict_->GetFieldEntryAt(pos);
}
DbdFieldEntry DbDesc::GetFieldEntryByName(const std::string& table,
                                          const std::string& field) const {
    return dict_->GetFieldEntry(table, field);
}
int32_t DbDesc::GetTableId(const std::string& table) const {
    // The cache is keyed by the name exactly as given, so "abc" and "ABC" are stored as two
    // entries. Tables() may rebuild the cache first, which empties ids.
    const TableCache& cache = Tables();
    if (const auto it = cache.ids.find(table); it != cache.ids.end())
        return it->second;
    const int32_t id = dict_->GetTableId(table);
    // Only names whose upper case no locale changes (ASCII) are remembered.
    constexpr size_t kRememberedNames = 64;
    // Unknown names (-1) are never remembered, so they are looked up in the dictionary on every
    // call. Once 64 names are stored, further names are looked up each time instead.
    if (id != -1 && cache.ids.size() < kRememberedNames && IsAscii(table))
        tables_.ids.emplace(table, id);
    return id;
}
int32_t DbDesc::FindTableId(const std::string& table, TableIdHint& hint) const {
    const int32_t id = GetTableId(table);
    // The hint keeps the dictionary's stamp even when id is -1, so an unknown name is answered
    // from the hint until the dictionary changes.
    hint = TableIdHint{dict_->Stamp(), id};
    return id;
}
std::string DbDesc::GetTableName(int32_t tableId) const {
    return dict_->GetTableName(tableId);
}
int32_t DbDesc::GetFieldId(const std::string& table, const std::string& field) const {
    // Example: table id 10003 gives index 3. An unknown table gives -1 - 10000, a negative index,
    // so FieldIdAt skips its cache and asks the dictionary.
    return FieldIdAt(GetTableId(table) - kFirstTableId, table, field);
}
int32_t DbDesc::FieldIdAt(int32_t index, const std::string& table, const std::string& field) const {
    const TableCache& cache = Tables();
    if (index >= 0 && static_cast<size_t>(index) < cache.fieldIds.size()) {
        const auto& ids = cache.fieldIds[static_cast<size_t>(index)];
        if (const auto it = ids.find(field); it != ids.end())
            return it->second;
    }
    const int32_t id = dict_->GetFieldId(table, field);
    // As with tables, only names whose upper case no locale changes are remembered.
    constexpr size_t kRememberedFields = 256;
    // The per-table maps grow on demand: index 3 with only one map present resizes the vector to
    // 4. Each table remembers at most 256 field names.
    if (id != -1 && index >= 0 && IsAscii(field)) {
        if (tables_.fieldIds.size() <= static_cast<size_t>(index))
            tables_.fieldIds.resize(static_cast<size_t>(index) + 1);
        auto& ids = tables_.fieldIds[static_cast<size_t>(index)];
        if (ids.size() < kRememberedFields)
            ids.emplace(field, id);
    }
    return id;
}
std::string DbDesc::GetFieldName(int32_t fieldId, std::string* tableName) const {
    return dict_->GetFieldName(fieldId, tableName);
}
void DbDesc::GetKeyEntries(int32_t fieldId, QoVector<DbdKeyEntry>& out) const {
    dict_->GetKeyEntries(fieldId, out);
}
void DbDesc::GetCompoundKeyMemberEntries(int32_t fieldId, QoVector<DbdFieldEntry>& out) const {
    dict_->GetKeyMemberFields(fieldId, out);
}
void DbDesc::GetCompoundKeyMemberNames(int32_t fieldId, StrVector& names) const {
    dict_->GetKeyMemberNames(fieldId, names);
}
void DbDesc::GetCompoundKeyMembers(const std::string& table, const std::string& key,
                                   StrVector& names) const {
    dict_->GetKeyMemberNames(table, key, names);
}
std::string DbDesc::FindCompoundKey(const std::string& table, const StrVector& fields) const {
    return dict_->FindCompoundKey(table, fields);
}
int32_t DbDesc::GetUniqueKeyId(int32_t tableId) const {
    return dict_->GetUniqueKeyField(tableId);
}
int32_t DbDesc::GetUniqueKeyIdByName(const std::string& table) const {
    return dict_->GetUniqueKeyField(GetTableId(table));
}
std::string DbDesc::GetUniqueKeyName(const std::string& table) const {
    const int32_t id = GetUniqueKeyIdByName(table);
    // -1 means the table has no unique key, and the answer is then an empty string.
    return id == -1 ? std::string() : GetFieldName(id);
}
DbdFieldEntry DbDesc::GetUniqueKeyEntry(const std::string& table) const {
    return dict_->GetUniqueKeyFieldEntry(table);
}
bool DbDesc::IsUniqueKey(const std::string& table, const std::string& field) const {
    return dict_->IsUniqueKey(table, field);
}
bool DbDesc::IsUniqueKeyField(const std::string& table, const std::string& field) const {
    const DbdFieldEntry key = GetUniqueKeyEntry(table);
    const int32_t keyId = GetUniqueKeyIdByName(table);
    // Type 'k' marks a compound key, whose member names are searched. Any other key is compared
    // with the field by exact, case-sensitive name.
    if (key.type == 'k') {
        StrVector members;
        GetCompoundKeyMemberNames(keyId, members);
        return std::find(members.begin(), members.end(), field) != members.end();
    }
    return GetFieldName(keyId) == field;
}
bool DbDesc::IsCompoundKey(const std::string& table, const std::string& field) const {
    return dict_->IsCompoundKey(table, field);
}
bool DbDesc::IsCompoundKeyId(int32_t fieldId) const {
    return dict_->IsCompoundKey(fieldId);
}
bool DbDesc::IsKeyMemberId(int32_t keyId, const std::string& name) const {
    return dict_->IsKeyMember(keyId, name);
}
bool DbDesc::IsKeyMember(const std::string& table, const std::string& key,
                         const std::string& field) const {
    // The table and field names are upper-cased here but the key name is not.
    const int32_t keyId = GetFieldId(ToUpper(table), key);
    return keyId != -1 && IsKeyMemberId(keyId, ToUpper(field));
}
void DbDesc::GetKeyMembers(const std::string& table, const std::string& field,
                           StrVector& names) const {
    dict_->GetKeyMembersOrSelf(table, field, names);
}
void DbDesc::GetFieldEntries(int32_t tableId, QoVector<DbdFieldEntry>& out, bool all) const {
    dict_->GetTableFieldEntries(tableId, out, all);
}
void DbDesc::GetFieldEntries(const std::string& table, QoVector<DbdFieldEntry>& out,
                             bool all) const {
    dict_->GetTableFieldEntries(table, out, all);
}
void DbDesc::GetFieldNames(int32_t tableId, StrVector& out, bool all) const {
    dict_->GetTableFieldNames(tableId, out, all);
}
void DbDesc::GetFieldNames(const std::string& table, StrVector& out, bool all) const {
    dict_->GetTableFieldNames(table, out, all);
}
SqlFieldInfo DbDesc::GetSqlFieldInfo(int32_t fieldId) const {
    return dict_->GetSqlFieldInfo(fieldId);
}
SqlFieldInfo DbDesc::GetSqlFieldInfoByName(const std::string& table,
                                           const std::string& field) const {
    return dict_->GetSqlFieldInfo(table, field);
}
int32_t DbDesc::GetRecordLength(const std::string& table) const {
    return dict_->GetRecordLength(table);
}
int32_t DbDesc::GetFieldLength(const std::string& table, const std::string& field,
                               bool asText) const {
    return dict_->GetFieldLength(table, field, asText);
}
int32_t DbDesc::CheckedTableId(const std::string& table, const ExceptLocation& where) const {
    return dict_->CheckedTableId(table, where);
}
int32_t DbDesc::CheckedFieldId(const std::string& table, const std::string& field,
                               const ExceptLocation& where) const {
    return dict_->CheckedFieldId(table, field, where);
}
std::pair<int32_t, int32_t> DbDesc::GetCheckedIds(const std::string& table,
                                                  const std::string& field,
                                                  const ExceptLocation& where) const {
    return dict_->CheckedIds(table, field, where);
}

int32_t DbDesc::GetFieldOffset(const std::string& table, const std::string& field) const {
    // The table is checked first so that an unknown table raises its own error before the field is
    // looked up.
    CheckedTableId(table, QOR_HERE);
    const int32_t fieldId = CheckedFieldId(table, field, QOR_HERE);
    // The answer is relative to the start of the record's data (offset minus data offset), which
    // is how the record buffer is laid out.
    return FieldSpan(GetFieldEntry(fieldId)).first;
}

// ---- Checked access ------------------------------------------------------------------

int32_t DbDesc::DataLength(int32_t tableIndex) const {
    const DbdRecordEntry record = dict_->GetRecordEntryAt(static_cast<int16_t>(tableIndex));
    return std::max(0, record.length - record.dataOffset);
}

const DbDesc::TableCache& DbDesc::BuildTableCache() const {
    TableCache cache;
    const QoVector<DbdRecordEntry>& records = dict_->RecordEntries();
    const StrVector& names = dict_->RecordNames();
    // The entries of a const object are only handed out by non-const EntryAt.
    auto& entries = const_cast<QoMap<std::string, DbTableEntry>&>(entries_);
    // fits starts from the three vector sizes. Inside the loop, && short-circuits, so buffers_[i]
    // and the row lists are read only while fits is still true, which means only while the sizes
    // match. After FreeBuffers on a non-empty dictionary, fits is false at once.
    cache.fits = buffers_.size() == records.size() && primary_.size() == records.size() &&
                 secondary_.size() == records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        const int32_t length = std::max(0, records[i].length - records[i].dataOffset);
        cache.dataLength.push_back(length);
        // A name list shorter than the record list, or a name with no entry, stores null. EntryAt
        // turns that null into QoMapExcept.
        const auto entry = i < names.size() ? entries.find(names[i]) : entries.end();
        cache.entries.push_back(entry == entries.end() ? nullptr : &entry->second);
        cache.fits = cache.fits && buffers_[i].size() == static_cast<size_t>(length) &&
                     primary_[i].recordLength == length && secondary_[i].recordLength == length;
    }
    // The stamp is set last. The remembered ids and fieldIds start empty in the new cache, so a
    // rebuild forgets every name looked up before it.
    cache.stamp = dict_->Stamp();
    tables_ = std::move(cache);
    return tables_;
}

DbTableEntry& DbDesc::EntryAt(int32_t tableIndex) {
    const TableCache& cache = Tables();
    // An index out of range and a table without an entry both raise the same QoMapExcept.
    if (tableIndex < 0 || static_cast<size_t>(tableIndex) >= cache.entries.size() ||
        !cache.entries[tableIndex])
        throw QoMapExcept();
    return *cache.entries[tableIndex];
}

int32_t DbDesc::CheckedIndexSlow(int32_t tableId, const std::string& table) const {
    // Example: id 10003 gives index 3. The table counts as opened only if the buffer vector and
    // both row-list vectors each have more than 3 elements.
    const int32_t index = tableId - kFirstTableId;
    const bool opened = index >= 0 && static_cast<size_t>(index) < buffers_.size() &&
                        static_cast<size_t>(index) < primary_.size() &&
                        static_cast<size_t>(index) < secondary_.size();
    // A buffer of another length belongs to a layout the dictionary no longer
    // has; a table it no longer has at all raises as the dictionary does.
    int32_t length = -1;
    if (opened) {
        const TableCache& cache = Tables();
        length = static_cast<size_t>(index) < cache.dataLength.size() ? cache.dataLength[index]
                                                                      : DataLength(index);
    }
    // || short-circuits, so buffers_[index] and the lists are read only once opened is true.
    // Length is still -1 when the table is not opened, and it never matches a size. When no name
    // was given, the error names the table by its dictionary name.
    if (!opened || static_cast<int32_t>(buffers_[index].size()) != length ||
        primary_[index].recordLength != length || secondary_[index].recordLength != length)
        Raise(dberr::kNotInitialized, QOR_HERE,
              Args(table.empty() ? GetTableName(tableId) : table));
    return index;
}

std::vector<char>& DbDesc::Buffer(int32_t tableIndex) {
    // CheckedIndex takes a table id, so kFirstTableId is added back to the index here.
    return buffers_[CheckedIndex(tableIndex + kFirstTableId, std::string())];
}

const std::vector<char>& DbDesc::Buffer(int32_t tableIndex) const {
    return buffers_[CheckedIndex(tableIndex + kFirstTableId, std::string())];
}

std::pair<int32_t, int32_t> DbDesc::FieldSpan(const DbdFieldEntry& entry) const {
    const DbdRecordEntry record = dict_->GetRecordEntryAt(entry.record);
    // Example: offset 20 and data offset 8 give position 12. With width 4 and record length 120,
    // 12 + 4 is within the 112 data bytes, so the span is accepted.
    const int32_t pos = entry.offset - record.dataOffset;
    const int32_t width = DbStruct::FieldWidth(entry);
    // Compound keys, non-positive widths, negative positions and spans ending past the data all
    // raise the same 2003.
    if (entry.type == 'k' || width <= 0 || pos < 0 ||
        pos + width > record.length - record.dataOffset)
        Raise(dberr::kNoField, QOR_HERE);
    return {pos, width};
}

int32_t DbDesc::TableIdOrRaise(const std::string& table, CallSite where) const {
    return TableIdOrRaise(GetTableId(table), table, where);
}

int32_t DbDesc::TableIdOrRaise(int32_t tableId, const std::string& table, CallSite where) const {
    if (tableId == -1)
        Raise(dberr::kNoTable, where.Location(), Args(table));
    return tableId;
}

int32_t DbDesc::KeyIdOrRaise(const std::string& table, const std::string& key,
                             CallSite where) const {
    return KeyIdAt(GetTableId(table) - kFirstTableId, table, key, where);
}

int32_t DbDesc::KeyIdAt(int32_t index, const std::string& table, const std::string& key,
                        CallSite where) const {
    // An empty key means natural order and answers -1 without consulting the dictionary.
    if (key.empty())
        return -1;
    const int32_t keyId = FieldIdAt(index, table, key);
    if (keyId == -1)
        Raise(dberr::kNoField, where.Location(), Args(table, key));
    return keyId;
}

DbTableEntry& DbDesc::Entry(const std::string& table) {
    // Names are upper-cased before the lookup, so "abc" and "ABC" reach the same entry.
    return entries_.Get(ToUpper(table));
}

const DbTableEntry& DbDesc::Entry(const std::string& table) const {
    return entries_.Get(ToUpper(table));
}

void DbDesc::ZeroRecord(int32_t tableIndex) {
    // Buffer performs the 2011 check, so a table that was never opened raises instead of filling
    // memory.
    std::vector<char>& buffer = Buffer(tableIndex);
    std::fill(buffer.begin(), buffer.end(), 0);
}

void DbDesc::LoadRow(int32_t tableIndex, int32_t row) {
    const int32_t index = CheckedIndex(tableIndex + kFirstTableId, std::string());
    std::vector<char>& buffer = buffers_.data()[index];
    // After the check, the active list has the buffer's length as its record length, so exactly
    // one whole row is copied. The caller must pass a row within the list.
    std::memcpy(buffer.data(), RowsAt(index).Row(row), buffer.size());
}

// ---- Option sets -------------------------------------------------------------------------

OptionSet DbDesc::MakeDefaultClearOnFail() {
    return OptionSet{kOptionClearOnFail};
}

void DbDesc::SetClearOnFail(const std::string& table, int32_t code) {
    // The set ignores a code that is already present. An unknown table raises from Entry.
    Entry(table).options.insert(code);
}

void DbDesc::ResetClearOnFail(const std::string& table, int32_t code) {
    Entry(table).options.erase(code);
}

void DbDesc::AddOptions(const std::string& table, const OptionSet& options) {
    Entry(table).options.insert(options.begin(), options.end());
}

void DbDesc::RemoveOptions(const std::string& table, const OptionSet& options) {
    // Entry is looked up once per code, so an empty set never looks the table up and does not
    // raise for an unknown table.
    for (int32_t code : options)
        Entry(table).options.erase(code);
}

void DbDesc::SetOptionSet(const std::string& table, const OptionSet& options) {
    Entry(table).options = options;
}

OptionSet DbDesc::GetOptionSet(const std::string& table) const {
    return Entry(table).options;
}

void DbDesc::SetClearOnFailAll(int32_t code) {
    // Every stored entry is changed; with no entries nothing happens.
    for (auto& [name, entry] : entries_)
        entry.options.insert(code);
}

void DbDesc::ResetClearOnFailAll(int32_t code) {
    for (auto& [name, entry] : entries_)
        entry.options.erase(code);
}

void DbDesc::AddOptionsAll(const OptionSet& options) {
    for (auto& [name, entry] : entries_)
        entry.options.insert(options.begin(), options.end());
}

void DbDesc::RemoveOptionsAll(const OptionSet& options) {
    for (auto& [name, entry] : entries_)
        for (int32_t code : options)
            entry.options.erase(code);
}

void DbDesc::SetOptionSetAll(const OptionSet& options) {
    // The whole set is replaced in each entry, so codes missing from options are removed
    // everywhere.
    for (auto& [name, entry] : entries_)
        entry.options = options;
}

#include "GenModules/QorCliStl/DbDesc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorUtils/File.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

constexpr int32_t kFirstTableId = 10000;
constexpr int32_t kNotFound = 10002;

[[noreturn]] void Raise(int32_t code, const ExceptLocation& where, const StrVector& args = {}) {
    throw DbDescError(code, where, args, nullptr);
}

StrVector Args(const std::string& a) {
    return StrVector(a);
}

StrVector Args(const std::string& a, const std::string& b) {
    StrVector v(a);
    v << b;
    return v;
}

}  // namespace

namespace {

// A malloc copy of a record buffer that the client library fills in place.
class RecordCopy {
  public:
    RecordCopy() = default;
    RecordCopy(const RecordCopy&) = delete;
    RecordCopy& operator=(const RecordCopy&) = delete;
    ~RecordCopy() { std::free(data_); }
    char*& Ref() { return data_; }
    void** Address() { return reinterpret_cast<void**>(&data_); }
    char* Data() const { return data_; }

  private:
    char* data_ = nullptr;
};

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

std::string FormatDouble(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

// ---- Lifetime ---------------------------------------------------------------

DbStruct& DbDesc::DefaultDictionary() {
    static DbStruct dictionary;
    return dictionary;
}

namespace {
// The default dictionary exists before the program's entry point.
[[maybe_unused]] const DbStruct& kDefaultDictionaryAtStartUp = DbDesc::DefaultDictionary();
}  // namespace

DbDesc::DbDesc() : dict_(&DefaultDictionary()) {}

DbDesc::DbDesc(const DbDesc& other) : dict_(&DefaultDictionary()) {
    *this = other;
}

DbDesc& DbDesc::operator=(const DbDesc& other) {
    if (this == &other)
        return *this;
    FreeBuffers();
    dict_ = other.dict_;
    std::copy(std::begin(other.version_), std::end(other.version_), std::begin(version_));
    entries_ = other.entries_;
    conn_ = other.conn_;
    const QoVector<DbdRecordEntry> records = dict_->GetRecordEntries();
    const size_t count = std::min(records.size(), other.buffers_.size());
    for (size_t i = 0; i < count; ++i) {
        const int32_t length = std::max(0, records[i].length - records[i].dataOffset);
        std::vector<char> buffer(static_cast<size_t>(length), 0);
        const std::vector<char>& source = other.buffers_[i];
        std::memcpy(buffer.data(), source.data(), std::min(buffer.size(), source.size()));
        buffers_.push_back(std::move(buffer));
    }
    primary_ = other.primary_;
    secondary_ = other.secondary_;
    return *this;
}

DbDesc::~DbDesc() {
    FreeBuffers();
}

void DbDesc::SetDictionary(DbStruct* dictionary) {
    dict_ = dictionary ? dictionary : &DefaultDictionary();
}

// ---- Opening --------------------------------------------------------------------

int32_t DbDesc::OpenFromImage(const char* image, int32_t length, const std::string& dbName,
                              int32_t dbId, const DbDesc* sysDb) {
    // A refused image raises here and leaves dictionary and buffers as they were.
    dict_->LoadImage(image, length, dbName, dbId);
    BuildTables(sysDb, dbId);
    return 0;
}

void DbDesc::ParseImage(const char* image, int32_t length, const DbDesc* sysDb, int32_t dbId) {
    dict_->Parse(image, length);
    BuildTables(sysDb, dbId);
}

void DbDesc::BuildTables(const DbDesc* sysDb, int32_t dbId) {
    FreeBuffers();
    const QoVector<DbdRecordEntry> records = dict_->GetRecordEntries();
    const StrVector names = dict_->GetRecordNames();
    for (size_t i = 0; i < records.size(); ++i) {
        DbTableEntry entry;
        entry.options = MakeDefaultClearOnFail();
        entries_.Add(names[i], entry);
        const int32_t dataLength = std::max(0, records[i].length - records[i].dataOffset);
        buffers_.emplace_back(static_cast<size_t>(dataLength), 0);
        RowList rows;
        rows.recordLength = dataLength;
        primary_.push_back(rows);
        secondary_.push_back(rows);
    }
    // The SQL information of the fields comes from the system catalogue.
    dict_->ReadSqlInfo(dbId, sysDb);
}

int32_t DbDesc::OpenFromFile(const std::string& path, const std::string& dbName, int32_t dbId) {
    try {
        QorBuf bytes;
        if (!LoadFileToBuf(path, bytes, false))
            return 10011;
        return OpenFromImage(bytes.GetData(), bytes.GetSize(), dbName, dbId);
    } catch (const std::bad_alloc&) {
        return 10016;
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
    std::free(image);
    if (result != 0)
        Raise(result, QOR_HERE);
    return false;
}

int32_t DbDesc::FreeBuffers() {
    buffers_.clear();
    primary_.clear();
    secondary_.clear();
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
    return dict_->GetTableId(table);
}
std::string DbDesc::GetTableName(int32_t tableId) const {
    return dict_->GetTableName(tableId);
}
int32_t DbDesc::GetFieldId(const std::string& table, const std::string& field) const {
    return dict_->GetFieldId(table, field);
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
    CheckedTableId(table, QOR_HERE);
    const int32_t fieldId = CheckedFieldId(table, field, QOR_HERE);
    return FieldSpan(GetFieldEntry(fieldId)).first;
}

// ---- Checked access ------------------------------------------------------------------

int32_t DbDesc::DataLength(int32_t tableIndex) const {
    const DbdRecordEntry record = dict_->GetRecordEntryAt(static_cast<int16_t>(tableIndex));
    return std::max(0, record.length - record.dataOffset);
}

int32_t DbDesc::CheckedIndex(int32_t tableId, const std::string& table) const {
    const int32_t index = tableId - kFirstTableId;
    const bool opened = index >= 0 && static_cast<size_t>(index) < buffers_.size() &&
                        static_cast<size_t>(index) < primary_.size() &&
                        static_cast<size_t>(index) < secondary_.size();
    // A buffer of another length belongs to a layout the dictionary no longer has.
    if (!opened || static_cast<int32_t>(buffers_[index].size()) != DataLength(index) ||
        primary_[index].recordLength != DataLength(index) ||
        secondary_[index].recordLength != DataLength(index))
        Raise(2011, QOR_HERE, Args(table.empty() ? GetTableName(tableId) : table));
    return index;
}

std::vector<char>& DbDesc::Buffer(int32_t tableIndex) {
    return buffers_[CheckedIndex(tableIndex + kFirstTableId, std::string())];
}

const std::vector<char>& DbDesc::Buffer(int32_t tableIndex) const {
    return buffers_[CheckedIndex(tableIndex + kFirstTableId, std::string())];
}

std::pair<int32_t, int32_t> DbDesc::FieldSpan(const DbdFieldEntry& entry) const {
    const DbdRecordEntry record = dict_->GetRecordEntryAt(entry.record);
    const int32_t pos = entry.offset - record.dataOffset;
    const int32_t width = DbStruct::FieldWidth(entry);
    if (entry.type == 'k' || width <= 0 || pos < 0 ||
        pos + width > record.length - record.dataOffset)
        Raise(2003, QOR_HERE);
    return {pos, width};
}

int32_t DbDesc::TableIdOrRaise(const std::string& table, const ExceptLocation& where) const {
    const int32_t id = GetTableId(table);
    if (id == -1)
        Raise(2002, where, Args(table));
    return id;
}

DbTableEntry& DbDesc::Entry(const std::string& table) {
    return entries_.Get(ToUpper(table));
}

const DbTableEntry& DbDesc::Entry(const std::string& table) const {
    return entries_.Get(ToUpper(table));
}

void DbDesc::ZeroRecord(int32_t tableIndex) {
    std::vector<char>& buffer = Buffer(tableIndex);
    std::fill(buffer.begin(), buffer.end(), 0);
}

void DbDesc::LoadRow(int32_t tableIndex, int32_t row) {
    std::vector<char>& buffer = Buffer(tableIndex);
    const RowList& rows = ActiveRows(tableIndex);
    std::memcpy(buffer.data(), rows.Row(row), buffer.size());
}

// ---- Record buffers ---------------------------------------------------------------------

bool DbDesc::SetRecord(const void* image, const std::string& table) {
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    std::vector<char>& buffer = buffers_[CheckedIndex(id, table)];
    std::memcpy(buffer.data(), image, buffer.size());
    return true;
}

bool DbDesc::GetRecordCopy(char*& copy, const std::string& table) const {
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    const std::vector<char>& buffer = buffers_[CheckedIndex(id, table)];
    char* block = static_cast<char*>(std::malloc(std::max<size_t>(buffer.size(), 1)));
    if (!block)
        return false;
    std::memcpy(block, buffer.data(), buffer.size());
    copy = block;
    return true;
}

bool DbDesc::ClearRecord(const std::string& table) {
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    std::vector<char>& buffer = buffers_[CheckedIndex(id, table)];
    std::fill(buffer.begin(), buffer.end(), 0);
    return true;
}

void DbDesc::GetFieldBytes(const void* image, void* bytes, int32_t fieldId) const {
    const auto [pos, width] = FieldSpan(GetFieldEntry(fieldId));
    std::memcpy(bytes, static_cast<const char*>(image) + pos, static_cast<size_t>(width));
}

void DbDesc::PutFieldBytes(void* image, const void* bytes, int32_t fieldId) const {
    const auto [pos, width] = FieldSpan(GetFieldEntry(fieldId));
    std::memcpy(static_cast<char*>(image) + pos, bytes, static_cast<size_t>(width));
}

void DbDesc::GetFieldBytes(const void* image, void* bytes, const std::string& table,
                           const std::string& field) const {
    GetFieldBytes(image, bytes, CheckedFieldId(table, field, QOR_HERE));
}

void DbDesc::PutFieldBytes(void* image, const void* bytes, const std::string& table,
                           const std::string& field) const {
    PutFieldBytes(image, bytes, CheckedFieldId(table, field, QOR_HERE));
}

std::string DbDesc::GetFieldValueById(int32_t fieldId) const {
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const int32_t index = fieldId / 1000;
    if (index < 0 || static_cast<size_t>(index) >= buffers_.size())
        Raise(2003, QOR_HERE);
    std::string text;
    if (entry.type == 'g' || entry.type == 'k')
        return text;
    const std::vector<char>& buffer = Buffer(index);
    FieldToText(buffer.data() + FieldSpan(entry).first, text, fieldId);
    return text;
}

std::string DbDesc::GetFieldValue(const std::string& table, const std::string& field) const {
    const int32_t fieldId = GetFieldId(table, field);
    if (fieldId == -1)
        Raise(2003, QOR_HERE, Args(table, field));
    return GetFieldValueById(fieldId);
}

bool DbDesc::SetFieldValueById(const std::string& text, int32_t fieldId) {
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const int32_t index = fieldId / 1000;
    // A write that has no buffer to go to is an error, never a silent loss.
    if (index < 0 || static_cast<size_t>(index) >= buffers_.size())
        Raise(2003, QOR_HERE);
    if (entry.type == 'g' || entry.type == 'k')
        return false;
    std::vector<char>& buffer = Buffer(index);
    return TextToField(buffer.data() + FieldSpan(entry).first, text, fieldId);
}

bool DbDesc::SetFieldValue(const std::string& text, const std::string& table,
                           const std::string& field) {
    const int32_t fieldId = GetFieldId(table, field);
    if (fieldId == -1)
        Raise(2003, QOR_HERE, Args(table, field));
    return SetFieldValueById(text, fieldId);
}

void DbDesc::GetFieldTexts(const std::string& table, const StrVector& fields,
                           StrVector& out) const {
    out.clear();
    for (const std::string& field : fields)
        out.push_back(GetFieldValue(table, field));
}

// ---- Field text conversion ------------------------------------------------------------

bool DbDesc::FieldToText(const void* bytes, std::string& text, int32_t fieldId) const {
    text.clear();
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const char* p = static_cast<const char*>(bytes);
    const bool isUnsigned = (entry.flags & kDbdFieldUnsigned) != 0;
    switch (entry.type) {
        case 'F': {
            double v;
            std::memcpy(&v, p, sizeof v);
            text = ToString(v, -1);
            return true;
        }
        case 'f': {
            float v;
            std::memcpy(&v, p, sizeof v);
            text = ToString(static_cast<double>(v), -1);
            return true;
        }
        case 'c':
            if (entry.length <= 1) {
                if (isUnsigned || p[0] != 0)
                    text.assign(1, p[0]);
            } else {
                text.assign(p, strnlen(p, static_cast<size_t>(entry.length)));
            }
            return true;
        case 'd':
        case 'i':
        case 'l':
        case 's':
            text = fieldtext::IntegerText(p, entry.type, isUnsigned);
            return true;
        default:
            return false;
    }
}

bool DbDesc::TextToField(void* bytes, const std::string& text, int32_t fieldId) const {
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    char* p = static_cast<char*>(bytes);
    switch (entry.type) {
        case 'F': {
            const double v = ToDouble(text, true);
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        case 'f': {
            const float v = static_cast<float>(ToDouble(text, true));
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        case 'c':
            if (entry.length <= 1) {
                try {
                    p[0] = static_cast<char>(HexToByte(text));
                } catch (const DbDescError& e) {
                    if (e.GetErrCode() != 2004)
                        throw;
                    std::string table;
                    const std::string field = GetFieldName(fieldId, &table);
                    Raise(2004, QOR_HERE, Args(table, field));
                }
                return true;
            }
            if (text.size() > static_cast<size_t>(entry.length - 1)) {
                std::string table;
                const std::string field = GetFieldName(fieldId, &table);
                Raise(2040, QOR_HERE, Args(table, field));
            }
            std::memcpy(p, text.data(), text.size());
            p[text.size()] = 0;
            return true;
        case 'd':
        case 'l':
        case 'i': {
            // Values written unsigned are read in 64 bits so that they keep their bits.
            const bool isUnsigned =
                entry.type == 'd' || (entry.type == 'l' && (entry.flags & kDbdFieldUnsigned));
            const uint32_t v = isUnsigned ? fieldtext::ParseUnsigned32(text)
                                          : static_cast<uint32_t>(fieldtext::ParseSigned32(text));
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        case 's': {
            const int16_t v = static_cast<int16_t>(fieldtext::ParseSigned32(text));
            std::memcpy(p, &v, sizeof v);
            return true;
        }
        default:
            return false;
    }
}

std::string DbDesc::ByteToHex(uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

uint8_t DbDesc::HexToByte(const std::string& text) {
    if (text.empty())
        return 0;
    if (text.size() == 1)
        return static_cast<uint8_t>(text[0]);
    std::string digits = ToUpper(text);
    if (digits.size() == 4) {
        if (digits.compare(0, 2, "0X") != 0)
            Raise(2004, QOR_HERE);
        digits = digits.substr(2);
    }
    if (digits.size() != 2 || !IsHexDigit(digits[0]) || !IsHexDigit(digits[1]))
        Raise(2004, QOR_HERE);
    return static_cast<uint8_t>(HexValue(digits[0]) * 16 + HexValue(digits[1]));
}

// ---- Row lists: choosing and filling -------------------------------------------------------

bool DbDesc::SelectRowList(int32_t tableId, bool secondary) {
    const int32_t index = tableId - kFirstTableId;
    if (index < 0 || static_cast<size_t>(index) >= primary_.size())
        return false;
    if (secondary)
        secondarySelection_.insert(index);
    else
        secondarySelection_.erase(index);
    return true;
}

void DbDesc::SelectRowListByName(const std::string& table, bool secondary) {
    SelectRowList(CheckedTableId(table, QOR_HERE), secondary);
}

bool DbDesc::UsesSecondaryRows(int32_t tableIndex) const {
    return secondarySelection_.count(tableIndex) != 0;
}

RowList& DbDesc::ActiveRows(int32_t tableIndex) {
    const int32_t index = CheckedIndex(tableIndex + kFirstTableId, std::string());
    return UsesSecondaryRows(index) ? secondary_[index] : primary_[index];
}

const RowList& DbDesc::ActiveRows(int32_t tableIndex) const {
    const int32_t index = CheckedIndex(tableIndex + kFirstTableId, std::string());
    return UsesSecondaryRows(index) ? secondary_[index] : primary_[index];
}

void DbDesc::UseSecondaryRows(const std::string& table) {
    const int32_t id = CheckedTableId(table, QOR_HERE);
    SelectRowList(id, true);
    ClearRows(id - kFirstTableId);
}

void DbDesc::ClearRows(int32_t tableIndex) {
    RowList& rows = ActiveRows(tableIndex);
    rows.data.clear();
    rows.data.shrink_to_fit();
    rows.current = -1;
    auto entry = entries_.find(GetTableName(tableIndex + kFirstTableId));
    if (entry != entries_.end())
        entry->second.sortField.clear();
}

bool DbDesc::ClearRowsByName(const std::string& table) {
    const int32_t id = GetTableId(table);
    if (id == -1)
        return false;
    ClearRows(id - kFirstTableId);
    return true;
}

void DbDesc::SetRowsAt(int32_t tableIndex, const void* data, int32_t length) {
    ClearRows(tableIndex);
    RowList& rows = ActiveRows(tableIndex);
    if (length > 0)
        rows.data.assign(static_cast<const char*>(data), static_cast<const char*>(data) + length);
    rows.current = 0;
}

void DbDesc::AppendRowsAt(int32_t tableIndex, const void* data, int32_t length) {
    RowList& rows = ActiveRows(tableIndex);
    if (length > 0)
        rows.data.insert(rows.data.end(), static_cast<const char*>(data),
                         static_cast<const char*>(data) + length);
}

void DbDesc::SetRows(const std::string& table, const void* data, int32_t length) {
    SetRowsAt(TableIdOrRaise(table, QOR_HERE) - kFirstTableId, data, length);
}

void DbDesc::AppendRows(const std::string& table, const void* data, int32_t length) {
    AppendRowsAt(TableIdOrRaise(table, QOR_HERE) - kFirstTableId, data, length);
}

void DbDesc::AppendCurrentRecord(const std::string& table) {
    const int32_t index = TableIdOrRaise(table, QOR_HERE) - kFirstTableId;
    const std::vector<char> record = Buffer(index);
    AppendRowsAt(index, record.data(), static_cast<int32_t>(record.size()));
}

bool DbDesc::AppendRowsForValues(const std::string& table, const std::string& field,
                                 const StrVector& values) {
    const int32_t pos = GetFieldOffset(table, field);
    const int32_t fieldId = CheckedFieldId(table, field, QOR_HERE);
    if (values.empty())
        return false;
    const int32_t index = TableIdOrRaise(table, QOR_HERE) - kFirstTableId;
    const size_t length = Buffer(index).size();
    std::vector<char> block(length * values.size(), 0);
    for (size_t k = 0; k < values.size(); ++k)
        TextToField(block.data() + k * length + pos, values[k], fieldId);
    AppendRowsAt(index, block.data(), static_cast<int32_t>(block.size()));
    return true;
}

bool DbDesc::AppendRowsFromMap(const std::string& table,
                               const QoMap<std::string, StrVector>& values) {
    if (values.empty())
        return false;
    std::vector<std::pair<int32_t, int32_t>> fields;  // (field id, position)
    for (const auto& [field, list] : values)
        fields.emplace_back(CheckedFieldId(table, field, QOR_HERE), GetFieldOffset(table, field));
    const size_t rowCount = values.begin()->second.size();
    if (rowCount == 0)
        return false;
    const int32_t index = TableIdOrRaise(table, QOR_HERE) - kFirstTableId;
    const size_t length = Buffer(index).size();
    std::vector<char> block(length * rowCount, 0);
    size_t f = 0;
    for (const auto& [field, list] : values) {
        const size_t n = std::min(rowCount, list.size());
        for (size_t r = 0; r < n; ++r)
            TextToField(block.data() + r * length + fields[f].second, list[r], fields[f].first);
        ++f;
    }
    AppendRowsAt(index, block.data(), static_cast<int32_t>(block.size()));
    return true;
}

// ---- Row lists: queries ----------------------------------------------------------------

bool DbDesc::HasFindListOr() {
    return Binder().Get<Export::FindListOr_28>() != nullptr;
}

bool DbDesc::FinishListQuery(int32_t tableId, const std::string& table, const std::string& key,
                             int32_t result, LibraryBlock& block, int32_t length, int32_t move,
                             bool replace, const ExceptLocation& where) {
    SelectRowList(tableId, false);
    const int32_t index = tableId - kFirstTableId;
    if (result == kNotFound) {
        if (replace) {
            ClearRows(index);
            ZeroRecord(index);
        }
        return false;
    }
    if (result != 0) {
        ClearRows(index);
        ZeroRecord(index);
        Raise(result, where, Args(table, key));
    }
    if (!block.Data() || length < 0)
        length = 0;
    if (replace)
        SetRowsAt(index, block.Data(), length);
    else
        AppendRowsAt(index, block.Data(), length);
    block.Release(where);
    if (replace)
        MoveRow(move, table);
    return true;
}

template <Export E>
bool DbDesc::FindKeyList(const std::string& table, const std::string& key, int32_t move,
                         bool replace) {
    const FunctionLoader& binder = Binder();
    auto* find = binder.Require<E>(QOR_HERE);
    binder.Require<Export::FreePtr_4>(QOR_HERE);
    auto* getAllRec = binder.Require<Export::GetAllRec_20>(QOR_HERE);
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    const int32_t index = CheckedIndex(tableId, table);
    int32_t keyId = -1;
    if (!key.empty()) {
        keyId = GetFieldId(table, key);
        if (keyId == -1)
            Raise(2003, QOR_HERE, Args(table, key));
    }
    LibraryBlock block;
    int32_t length = static_cast<int32_t>(Buffer(index).size());
    int32_t result;
    if (keyId == -1) {
        result = getAllRec(conn_, GetDbId(), tableId, &length, block.Out());
    } else if constexpr (E == Export::FindListOr_28) {
        // One key value per row of the active list.
        RowList& values = ActiveRows(index);
        length = values.ByteLength();
        void* data = values.data.empty() ? nullptr : values.data.data();
        result = find(conn_, &length, &data, block.Out(), GetDbId(), tableId, keyId);
    } else {
        RecordCopy search;
        GetRecordCopy(search.Ref(), table);
        result = find(conn_, &length, search.Address(), block.Out(), GetDbId(), tableId, keyId);
    }
    return FinishListQuery(tableId, table, key, result, block, length, move, replace, QOR_HERE);
}

bool DbDesc::FindList(const std::string& table, const std::string& key, int32_t move,
                      bool replace) {
    return FindKeyList<Export::FindList_28>(table, key, move, replace);
}

bool DbDesc::FindListOr(const std::string& table, const std::string& key, int32_t move,
                        bool replace) {
    return FindKeyList<Export::FindListOr_28>(table, key, move, replace);
}

template <Export E>
bool DbDesc::FindRange(const std::string& table, const std::string& key, int32_t move,
                       bool replace) {
    auto* find = Binder().Require<E>(QOR_HERE);
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    const int32_t keyId = GetFieldId(table, key);
    if (keyId == -1)
        Raise(2003, QOR_HERE, Args(table, key));
    const int32_t index = CheckedIndex(tableId, table);
    ClearRows(index);
    LibraryBlock block;
    int32_t length = static_cast<int32_t>(Buffer(index).size());
    int32_t result;
    {
        RecordCopy search;
        GetRecordCopy(search.Ref(), table);
        result = find(conn_, &length, search.Address(), block.Out(), GetDbId(), tableId, keyId);
    }
    return FinishListQuery(tableId, table, key, result, block, length, move, replace, QOR_HERE);
}

bool DbDesc::FindGreater(const std::string& table, const std::string& key, int32_t move,
                         bool replace) {
    return FindRange<Export::FindGreater_28>(table, key, move, replace);
}

bool DbDesc::FindLess(const std::string& table, const std::string& key, int32_t move,
                      bool replace) {
    return FindRange<Export::FindLess_28>(table, key, move, replace);
}

bool DbDesc::FindBetween(const std::string& table, const std::string& field, int32_t move,
                         bool replace) {
    RecFld value(this, table, field);
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    const int32_t index = CheckedIndex(tableId, table);
    auto* getAllRec = Binder().Require<Export::GetAllRec_20>(QOR_HERE);
    LibraryBlock block;
    const int32_t recordLength = static_cast<int32_t>(Buffer(index).size());
    int32_t length = recordLength;
    const int32_t result = getAllRec(conn_, GetDbId(), tableId, &length, block.Out());
    SelectRowList(tableId, false);
    if (result == kNotFound) {
        if (replace) {
            ClearRows(index);
            ZeroRecord(index);
        }
        return false;
    }
    if (result != 0) {
        ClearRows(index);
        ZeroRecord(index);
        Raise(result, QOR_HERE, Args(table, field));
    }
    // The value the caller left in the record buffer.
    const std::string compared = value.GetString();
    std::vector<char> kept;
    const int32_t count = block.Data() && recordLength > 0 ? length / recordLength : 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* record = block.Data() + static_cast<size_t>(i) * recordLength;
        SetRecord(record, table);
        if (value != compared)
            kept.insert(kept.end(), record, record + recordLength);
    }
    const int32_t keptLength = static_cast<int32_t>(kept.size());
    block.Release(QOR_HERE);
    if (replace) {
        SetRowsAt(index, kept.data(), keptLength);
        MoveRow(move, table);
    } else {
        AppendRowsAt(index, kept.data(), keptLength);
    }
    return true;
}

bool DbDesc::FindBetweenIds(const std::string& table, const std::string& key, int32_t move,
                            bool replace) {
    const FunctionLoader& binder = Binder();
    auto* findBetween = binder.Require<Export::FindBetween_32>(QOR_HERE);
    binder.Require<Export::FreePtr_4>(QOR_HERE);
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    const int32_t keyId = GetFieldId(table, key);
    if (keyId == -1)
        Raise(2003, QOR_HERE, Args(table, key));
    const int32_t index = CheckedIndex(tableId, table);
    const RowList& bounds = ActiveRows(index);
    if (bounds.ByteLength() < 2 * bounds.recordLength || bounds.recordLength == 0)
        Raise(2039, QOR_HERE, Args(table, key));
    LibraryBlock block;
    int32_t length = bounds.recordLength;
    const int32_t result = findBetween(conn_, GetDbId(), tableId, bounds.Row(0), bounds.Row(1),
                                       block.Out(), keyId, &length);
    return FinishListQuery(tableId, table, key, result, block, length, move, replace, QOR_HERE);
}

// ---- Row lists: position ------------------------------------------------------------------

bool DbDesc::MoveRow(int32_t move, const std::string& table) {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    ZeroRecord(index);
    RowList& rows = ActiveRows(index);
    if (rows.ByteLength() == 0)
        return false;
    const int32_t count = rows.RowCount();
    switch (move) {
        case kFirst:
            rows.current = 0;
            break;
        case kPrevious:
            if (rows.current < 1)
                return false;
            --rows.current;
            break;
        case kNext:
            if (rows.current >= count - 1)
                return false;
            ++rows.current;
            break;
        case kLast:
            rows.current = count - 1;
            break;
        case kBeforeFirst:
            rows.current = -1;
            return true;
        default:
            Raise(2005, QOR_HERE, Args(table));
    }
    if (rows.current < 0 || rows.current >= count)
        return false;
    LoadRow(index, rows.current);
    return true;
}

bool DbDesc::NextRow(const std::string& table) {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    ZeroRecord(index);
    RowList& rows = ActiveRows(index);
    const int32_t count = rows.RowCount();
    rows.current = std::min(rows.current + 1, count);
    if (rows.current >= count)
        return false;
    LoadRow(index, rows.current);
    return true;
}

int32_t DbDesc::GetRowIndex(const std::string& table) const {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    return ActiveRows(index).current;
}

bool DbDesc::SetRowIndex(const std::string& table, int32_t rowIndex) {
    if (rowIndex < -1)
        return false;
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    RowList& rows = ActiveRows(index);
    if (rowIndex >= rows.RowCount())
        return false;
    rows.current = rowIndex;
    if (rowIndex == -1)
        ZeroRecord(index);
    else
        LoadRow(index, rowIndex);
    return true;
}

int32_t DbDesc::GetRowCount(const std::string& table) const {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    return ActiveRows(index).RowCount();
}

// ---- Row lists: changes, sorting, searching, summaries ---------------------------------------

bool DbDesc::SaveRow(const std::string& table, bool strict) {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    RowList& rows = ActiveRows(index);
    if (rows.current < 0 || rows.current >= rows.RowCount()) {
        if (strict)
            Raise(kNotFound, QOR_HERE, Args(table));
        return false;
    }
    const std::vector<char>& buffer = Buffer(index);
    std::memcpy(rows.Row(rows.current), buffer.data(), buffer.size());
    return true;
}

void DbDesc::DropRowAt(int32_t tableIndex, int32_t dropped) {
    RowList& rows = ActiveRows(tableIndex);
    const auto first = rows.data.begin() + static_cast<ptrdiff_t>(dropped) * rows.recordLength;
    rows.data.erase(first, first + rows.recordLength);
    const int32_t count = rows.RowCount();
    if (count == 0) {
        ZeroRecord(tableIndex);
        rows.current = std::min(rows.current, 0);
        return;
    }
    if (rows.current == count) {
        // The current row was the last one (dropped, or moved up into the last
        // place): the new last row is loaded, and the index names it.
        rows.current = count - 1;
        LoadRow(tableIndex, rows.current);
    } else if (rows.current > count) {
        rows.current = count;
    } else if (rows.current == dropped) {
        LoadRow(tableIndex, rows.current);
    } else if (rows.current > dropped) {
        --rows.current;
    }
}

bool DbDesc::DropRow(const std::string& table, int32_t rowIndex) {
    if (rowIndex < 0)
        return false;
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    const RowList& rows = ActiveRows(index);
    if (rows.ByteLength() == 0 || rowIndex >= rows.RowCount())
        return false;
    DropRowAt(index, rowIndex);
    return true;
}

bool DbDesc::DropCurrentRow(const std::string& table) {
    return DropRow(table, GetRowIndex(table));
}

void DbDesc::SortRows(const std::string& table, const std::string& field, bool descending) {
    const std::string name = ToUpper(field.empty() ? Entry(table).sortField : field);
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    const int32_t fieldId = GetFieldId(table, name);
    if (fieldId == -1)
        Raise(2003, QOR_HERE, Args(table, name));
    const int32_t index = CheckedIndex(tableId, table);
    RowList& rows = ActiveRows(index);
    const int32_t count = rows.RowCount();
    if (count > 0) {
        const DbdFieldEntry entry = GetFieldEntry(fieldId);
        const int32_t pos = entry.type == 'g' || entry.type == 'k' ? -1 : FieldSpan(entry).first;
        RecFld key(this, table, name, true);
        std::multiset<RowSortEntry> order;
        for (int32_t i = 0; i < count; ++i) {
            std::string text;
            if (pos >= 0)
                FieldToText(rows.Row(i) + pos, text, fieldId);
            key.SetString(text);
            order.insert(RowSortEntry(key, rows.Row(i)));
        }
        std::vector<char> sorted;
        sorted.reserve(rows.data.size());
        const auto append = [&](const RowSortEntry& e) {
            sorted.insert(sorted.end(), e.row, e.row + rows.recordLength);
        };
        if (descending)
            std::for_each(order.rbegin(), order.rend(), append);
        else
            std::for_each(order.begin(), order.end(), append);
        rows.data.swap(sorted);
        if (rows.current >= 0 && rows.current < count)
            LoadRow(index, rows.current);
        else
            ZeroRecord(index);
    }
    Entry(table).sortField = name;
}

std::string DbDesc::GetSortField(const std::string& table) const {
    auto entry = entries_.find(ToUpper(table));
    if (entry == entries_.end())
        Raise(2002, QOR_HERE, Args(table));
    return entry->second.sortField;
}

int32_t DbDesc::FindMatch(const std::string& table, const StrVector& pairs, int32_t start) {
    if (start < 0)
        return -1;
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    ZeroRecord(index);
    RowList& rows = ActiveRows(index);
    const int32_t count = rows.RowCount();
    if (rows.ByteLength() == 0 || start >= count)
        return -1;
    std::vector<std::pair<RecFld, std::string>> conditions;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        conditions.emplace_back(RecFld(this, table, pairs[i]), pairs[i + 1]);
    int32_t found = -1;
    for (int32_t row = start; row < count && found == -1; ++row) {
        LoadRow(index, row);
        const bool match = std::all_of(conditions.begin(), conditions.end(),
                                       [](const auto& c) { return c.first == c.second; });
        if (match)
            found = row;
    }
    if (rows.current >= 0 && rows.current < count)
        LoadRow(index, rows.current);
    return found;
}

int32_t DbDesc::FindMatchField(const std::string& table, const std::string& field,
                               const std::string& value, int32_t start) {
    StrVector pair(field);
    pair << value;
    return FindMatch(table, pair, start);
}

bool DbDesc::GoToMatchField(const std::string& table, const std::string& field,
                            const std::string& value, int32_t start) {
    const int32_t row = FindMatchField(table, field, value, start);
    return row != -1 && SetRowIndex(table, row);
}

bool DbDesc::GoToMatch(const std::string& table, const StrVector& pairs, int32_t start) {
    const int32_t row = FindMatch(table, pairs, start);
    return row != -1 && SetRowIndex(table, row);
}

int32_t DbDesc::DropMatchField(const std::string& table, const std::string& field,
                               const std::string& value, int32_t start) {
    const int32_t row = FindMatchField(table, field, value, start);
    if (row != -1)
        DropRow(table, row);
    return row;
}

void DbDesc::DropAllMatchField(const std::string& table, const std::string& field,
                               const std::string& value, int32_t start) {
    for (int32_t row = FindMatchField(table, field, value, start); row != -1;
         row = FindMatchField(table, field, value, row))
        DropRow(table, row);
}

std::string DbDesc::Aggregate(const std::string& table, const std::string& field, int32_t kind) {
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    const int32_t fieldId = GetFieldId(table, field);
    if (fieldId == -1 && !(kind == kCount && field == "*"))
        Raise(2003, QOR_HERE, Args(table, field));
    const RowList& rows = ActiveRows(index);
    const int32_t count = rows.RowCount();
    if (kind == kCount)
        return std::to_string(count);
    if (kind < kSum || kind > kMinimum)
        Raise(2007, QOR_HERE, Args(table));
    RecFld kept(this, table, field, true);
    RecFld current(this, table, field, true);
    const DbdFieldEntry entry = GetFieldEntry(fieldId);
    const int32_t pos = entry.type == 'g' || entry.type == 'k' ? 0 : FieldSpan(entry).first;
    if (kind == kSum || kind == kAverage) {
        double sum = 0;
        for (int32_t i = 0; i < count; ++i) {
            current.Assign(rows.Row(i) + pos);
            sum += current.GetDouble();
        }
        if (count == 0)
            return "0";
        return FormatDouble(kind == kSum ? sum : sum / count);
    }
    if (count == 0) {
        kept.SetInt(0);
        return kept.GetString();
    }
    // Maximum and minimum start from the first row.
    kept.Assign(rows.Row(0) + pos);
    for (int32_t i = 1; i < count; ++i) {
        current.Assign(rows.Row(i) + pos);
        if (kind == kMaximum ? kept < current : kept > current)
            kept = current;
    }
    return kept.GetString();
}

// ---- Option sets -------------------------------------------------------------------------

OptionSet DbDesc::MakeDefaultClearOnFail() {
    return OptionSet{kOptionClearOnFail};
}

void DbDesc::SetClearOnFail(const std::string& table, int32_t code) {
    Entry(table).options.insert(code);
}

void DbDesc::ResetClearOnFail(const std::string& table, int32_t code) {
    Entry(table).options.erase(code);
}

void DbDesc::AddOptions(const std::string& table, const OptionSet& options) {
    Entry(table).options.insert(options.begin(), options.end());
}

void DbDesc::RemoveOptions(const std::string& table, const OptionSet& options) {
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
    for (auto& [name, entry] : entries_)
        entry.options = options;
}

// ---- Records through the client library -------------------------------------------------

bool DbDesc::MoveRec(int32_t direction, const std::string& table) {
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    SelectRowList(tableId, false);
    const int32_t index = CheckedIndex(tableId, table);
    int32_t length = static_cast<int32_t>(Buffer(index).size());
    LibraryBlock block;
    int32_t result;
    const FunctionLoader& binder = Binder();
    switch (direction) {
        case kFirst:
            result = binder.Call<Export::FirstRec_20>(QOR_HERE, conn_, GetDbId(), tableId, length,
                                                      block.Out());
            break;
        case kPrevious:
            result = binder.Call<Export::PrevRec_20>(QOR_HERE, conn_, GetDbId(), tableId, length,
                                                     block.Out());
            break;
        case kNext:
            result = binder.Call<Export::NextRec_20>(QOR_HERE, conn_, GetDbId(), tableId, length,
                                                     block.Out());
            break;
        case kLast:
            result = binder.Call<Export::LastRec_20>(QOR_HERE, conn_, GetDbId(), tableId, length,
                                                     block.Out());
            break;
        case kReread:
            result = binder.Call<Export::ReadCurrentRec_20>(QOR_HERE, conn_, GetDbId(), tableId,
                                                            length, block.Out());
            break;
        default:
            Raise(2005, QOR_HERE, Args(table));
    }
    if (result == kNotFound) {
        if (direction == kFirst || direction == kLast) {
            ZeroRecord(index);
            ClearRows(index);
        }
        return false;
    }
    if (result != 0)
        Raise(result, QOR_HERE);
    SetRowsAt(index, block.Data(), block.Data() ? length : 0);
    MoveRow(kFirst, table);
    block.Release(QOR_HERE);
    return true;
}

bool DbDesc::MoveByKey(int32_t direction, const std::string& key, const std::string& table) {
    DefineKey(table, key);
    return MoveRec(direction, table);
}

void DbDesc::DefineKey(const std::string& table, const std::string& key) {
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    int32_t keyId = -1;
    if (!key.empty()) {
        keyId = GetFieldId(table, key);
        if (keyId == -1)
            Raise(2003, QOR_HERE, Args(table, key));
        if (GetFieldEntry(keyId).keyKind == 'n')
            Raise(2009, QOR_HERE, Args(table, key));
    }
    CheckResult(Binder().Call<Export::DefineKey_16>(QOR_HERE, conn_, GetDbId(), tableId, keyId),
                QOR_HERE);
    Entry(table).keyFieldId = keyId;
}

std::string DbDesc::GetKey(const std::string& table) const {
    const std::string name = ToUpper(table);
    auto entry = entries_.find(name);
    if (entry == entries_.end())
        Raise(2002, QOR_HERE, Args(name));
    return entry->second.keyFieldId == -1 ? std::string() : GetFieldName(entry->second.keyFieldId);
}

bool DbDesc::SetUniqueKey(const std::string& table) {
    const int32_t keyId = GetUniqueKeyIdByName(table);
    if (keyId == -1)
        return false;
    DefineKey(table, GetFieldName(keyId));
    return true;
}

template <Export E>
bool DbDesc::FindRecBy(const std::string& table, bool load) {
    const std::string name = ToUpper(table);
    const int32_t tableId = TableIdOrRaise(name, QOR_HERE);
    const int32_t index = CheckedIndex(tableId, name);
    RecordCopy copy;
    GetRecordCopy(copy.Ref(), name);
    const int32_t length = static_cast<int32_t>(Buffer(index).size());
    const int32_t result =
        Binder().Call<E>(QOR_HERE, conn_, GetDbId(), tableId, length, copy.Address());
    SelectRowList(tableId, false);
    if (result != 0) {
        if (load && Entry(name).options.count(kOptionClearOnFail))
            ZeroRecord(index);
        ClearRows(index);
        if (result == kNotFound)
            return false;
        Raise(result, QOR_HERE, Args(name));
    }
    if (load) {
        SetRowsAt(index, copy.Data(), length);
        MoveRow(kFirst, name);
    } else {
        AppendRowsAt(index, copy.Data(), length);
    }
    return true;
}

bool DbDesc::FindRec(const std::string& table, bool load) {
    return FindRecBy<Export::FindRec_20>(table, load);
}
bool DbDesc::FindRecNext(const std::string& table, bool load) {
    return FindRecBy<Export::FindRecNext_20>(table, load);
}
bool DbDesc::FindRecPrev(const std::string& table, bool load) {
    return FindRecBy<Export::FindRecPrev_20>(table, load);
}
bool DbDesc::FindRecByKey(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRec(table, true);
}
bool DbDesc::FindRecByKeyAppend(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRec(table, false);
}
bool DbDesc::FindRecNextByKey(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecNext(table, true);
}
bool DbDesc::FindRecNextByKeyAppend(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecNext(table, false);
}
bool DbDesc::FindRecPrevByKey(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecPrev(table, true);
}
bool DbDesc::FindRecPrevByKeyAppend(const std::string& table, const std::string& key) {
    DefineKey(table, key);
    return FindRecPrev(table, false);
}

void DbDesc::NewRec(const std::string& table) {
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    const int32_t index = CheckedIndex(tableId, table);
    FlushFieldBlobs(ToUpper(table));
    RecordCopy copy;
    GetRecordCopy(copy.Ref(), table);
    const int32_t result = Binder().Call<Export::NewRec_20>(
        QOR_HERE, conn_, GetDbId(), tableId, static_cast<int32_t>(Buffer(index).size()),
        copy.Address());
    if (result != 0)
        Raise(result, QOR_HERE, Args(table));
    SetRecord(copy.Data(), table);
}

template <Export E>
bool DbDesc::ChangeRec(const std::string& table, bool strict) {
    const std::string name = ToUpper(table);
    const OptionSet options = entries_.Get(name).options;
    const bool aroundUniqueKey = options.count(kOptionUniqueKeyAround) != 0;
    const std::string previousKey = GetKey(name);
    if (aroundUniqueKey && !SetUniqueKey(table))
        Raise(10028, QOR_HERE, Args(table));
    // Defines the remembered key again; a failure of that never hides the
    // error that ended the change.
    const auto restoreKey = [&](bool quiet) {
        if (!aroundUniqueKey)
            return;
        if (!quiet) {
            DefineKey(table, previousKey);
            return;
        }
        try {
            DefineKey(table, previousKey);
        } catch (const QorExceptBase&) {
        }
    };
    int32_t result;
    try {
        const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
        const int32_t index = CheckedIndex(tableId, table);
        FlushFieldBlobs(name);
        RecordCopy copy;
        GetRecordCopy(copy.Ref(), table);
        result = Binder().Call<E>(QOR_HERE, conn_, GetDbId(), tableId,
                                  static_cast<int32_t>(Buffer(index).size()), copy.Address());
        if (E == Export::ModRec_20 && result == 0)
            SetRecord(copy.Data(), table);
    } catch (...) {
        restoreKey(true);
        throw;
    }
    const bool failed = result != 0 && (result != kNotFound || strict);
    restoreKey(failed);
    if (failed)
        Raise(result, QOR_HERE, Args(table));
    return result == 0;
}

bool DbDesc::ModRec(const std::string& table, bool strict) {
    return ChangeRec<Export::ModRec_20>(table, strict);
}

bool DbDesc::DelRec(const std::string& table, bool strict) {
    return ChangeRec<Export::DelRec_20>(table, strict);
}

void DbDesc::TruncateFile(const std::string& table) {
    const int32_t tableId = table.empty() ? -1 : GetTableId(ToUpper(table));
    if (tableId == -1 && !table.empty())
        Raise(2002, QOR_HERE, Args(table));
    CheckResult(Binder().Call<Export::TruncateFile_12>(QOR_HERE, conn_, GetDbId(), tableId),
                QOR_HERE);
}

bool DbDesc::ReadCurrentRec(const std::string& table, bool strict) {
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    const int32_t index = CheckedIndex(tableId, table);
    LibraryBlock block;
    const int32_t result = Binder().Call<Export::ReadCurrentRec_20>(
        QOR_HERE, conn_, GetDbId(), tableId, static_cast<int32_t>(Buffer(index).size()),
        block.Out());
    if (result == kNotFound && !strict)
        return false;
    if (result != 0)
        Raise(result, QOR_HERE, Args(table));
    if (block.Data())
        SetRecord(block.Data(), table);
    block.Release(QOR_HERE);
    return true;
}

int32_t DbDesc::GetNextId(const std::string& sequence) {
    int32_t value = 0;
    CheckResult(Binder().Call<Export::GetNextId_12>(QOR_HERE, conn_, sequence.c_str(), &value),
                QOR_HERE, Args(sequence));
    return value;
}

int32_t DbDesc::GetCount(const std::string& table) {
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    auto* getCount = Binder().Require<Export::GetCount_16>(QOR_HERE);
    Binder().Require<Export::FreePtr_4>(QOR_HERE);
    int32_t count = 0;
    const int32_t result = getCount(conn_, GetDbId(), tableId, &count);
    if (result == kNotFound)
        return 0;
    CheckResult(result, QOR_HERE);
    return count;
}

void DbDesc::FindData(int32_t first, int32_t second, QorBuf& out, uint8_t mode, int32_t dbId) {
    if (mode == 2 && dbId == -1)
        Raise(2003, QOR_HERE, Args("-1"));
    if (dbId == -1)
        dbId = GetDbId();
    LibraryBlock block;
    int32_t length = 0;
    CheckResult(Binder().Call<Export::FindData_28>(QOR_HERE, conn_, &length, block.Out(), second,
                                                   first, dbId, mode),
                QOR_HERE);
    out.Assign(block.Data(), block.Data() && length > 0 ? static_cast<uint32_t>(length) : 0);
    block.Release(QOR_HERE);
}

void DbDesc::WriteData(int32_t first, int32_t second, int32_t third, uint8_t mode, int32_t dbId) {
    if (mode == 2 && dbId == -1)
        Raise(2003, QOR_HERE, Args("-1"));
    if (dbId == -1)
        dbId = GetDbId();
    CheckResult(
        Binder().Call<Export::WriteData_24>(QOR_HERE, conn_, second, &first, third, dbId, mode),
        QOR_HERE);
}

// ---- Transactions and server parameters ----------------------------------------------

bool DbDesc::BeginTransaction(const std::string& name, bool required) {
    const int32_t result =
        Binder().Call<Export::BeginTransaction_16>(QOR_HERE, conn_, name.c_str(), 0, 0);
    if (result == 10023 && !required)
        return false;
    CheckResult(result, QOR_HERE, Args(name));
    return true;
}

void DbDesc::EndTransaction(bool commit) {
    CheckResult(Binder().Call<Export::EndTransaction_8>(QOR_HERE, conn_,
                                                        static_cast<uint8_t>(commit ? 1 : 0)),
                QOR_HERE);
}

void DbDesc::GetServerParam(const std::string& name, std::string& value) {
    LibraryBlock block;
    char* text = nullptr;
    const int32_t result =
        Binder().Call<Export::GetServerParam_12>(QOR_HERE, conn_, name.c_str(), &text);
    *block.Out() = text;
    CheckResult(result, QOR_HERE);
    value = text ? std::string(text) : std::string();
    block.Release(QOR_HERE);
}

void DbDesc::SetServerParam(const std::string& name, const std::string& value) {
    CheckResult(
        Binder().Call<Export::SetServerParam_12>(QOR_HERE, conn_, name.c_str(), value.c_str()),
        QOR_HERE, Args(name));
}

// ---- Locks ----------------------------------------------------------------------------------

bool DbDesc::LockRecord(const std::string& table, int32_t mode, std::string& holder) {
    const int32_t result =
        Binder().Call<Export::LockRecord_16>(QOR_HERE, conn_, GetDbId(), GetTableId(table), mode);
    if (result == 10005) {
        WhoMadeLock(table, mode, holder);
        return false;
    }
    CheckResult(result, QOR_HERE, Args(table));
    return true;
}

bool DbDesc::UnlockRecord(const std::string& table, int32_t mode) {
    const int32_t result =
        Binder().Call<Export::UnlockRecord_16>(QOR_HERE, conn_, GetDbId(), GetTableId(table), mode);
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE, Args(table));
    return true;
}

bool DbDesc::WhoMadeLock(const std::string& table, int32_t mode, std::string& holder) {
    char name[32] = {};
    const int32_t result = Binder().Call<Export::WhoMadeLock_20>(QOR_HERE, conn_, GetDbId(),
                                                                 GetTableId(table), mode, name);
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE, Args(table));
    // At most the buffer's 32 bytes, whether or not the library ended the name.
    holder.assign(name, strnlen(name, sizeof name));
    return true;
}

void DbDesc::GetLockList(QoVector<LockListEntry>& locks) {
    auto* getRecLocks = Binder().Require<Export::GetRecLocks_12>(QOR_HERE);
    Binder().Require<Export::FreePtr_4>(QOR_HERE);
    LibraryBlock block;
    int32_t length = 0;
    CheckResult(getRecLocks(conn_, &length, block.Out()), QOR_HERE);
    const uint32_t count = block.Data() ? static_cast<uint32_t>(length) / sizeof(LockListEntry) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        LockListEntry entry;
        std::memcpy(&entry, block.Data() + i * sizeof(LockListEntry), sizeof entry);
        locks.push_back(entry);
    }
    block.Release(QOR_HERE);
}

// ---- Blobs ------------------------------------------------------------------------------------

bool DbDesc::FindBlob(int32_t blobId, char*& data, int32_t& length) {
    if (blobId == -1)
        return false;
    LibraryBlock block;
    int32_t size = 0;
    const int32_t result =
        Binder().Call<Export::FindBlob_16>(QOR_HERE, conn_, blobId, &size, block.Out());
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE);
    if (!block.Data() || size < 0)
        size = 0;
    char* copy = static_cast<char*>(std::malloc(std::max<size_t>(static_cast<size_t>(size), 1)));
    if (!copy)
        Raise(10016, QOR_HERE);
    std::memcpy(copy, block.Data(), static_cast<size_t>(size));
    try {
        block.Release(QOR_HERE);
    } catch (...) {
        std::free(copy);
        throw;
    }
    data = copy;
    length = size;
    return true;
}

bool DbDesc::FindBlob(int32_t blobId, QorBuf& data) {
    char* block = nullptr;
    int32_t length = 0;
    if (!FindBlob(blobId, block, length))
        return false;
    try {
        data.Assign(block, static_cast<uint32_t>(length));
    } catch (...) {
        std::free(block);
        throw;
    }
    std::free(block);
    return true;
}

bool DbDesc::NewBlob(int32_t& blobId, const char* start, const char* end, bool replace) {
    // The new blob is stored first, so a failure leaves the old one in place.
    int32_t newId = -1;
    CheckResult(
        Binder().Call<Export::NewBlob_16>(QOR_HERE, conn_, &newId, static_cast<const void*>(end),
                                          static_cast<const void*>(start)),
        QOR_HERE);
    const int32_t oldId = blobId;
    blobId = newId;
    if (replace && oldId != -1) {
        // Its answer does not matter: at worst the old blob stays behind.
        int32_t old = oldId;
        try {
            DelBlob(old);
        } catch (const DbDescError&) {
        }
    }
    return true;
}

bool DbDesc::NewBlob(int32_t& blobId, const QorBuf& data, bool replace) {
    const char* start = data.GetData();
    return NewBlob(blobId, start, start ? start + data.GetSize() : start, replace);
}

bool DbDesc::DelBlob(int32_t& blobId) {
    if (blobId == -1)
        return true;
    const int32_t result = Binder().Call<Export::DelBlob_8>(QOR_HERE, conn_, blobId);
    if (result == kNotFound)
        return false;
    CheckResult(result, QOR_HERE);
    blobId = -1;
    return true;
}

bool DbDesc::FindFieldBlob(const std::string& table, const std::string& field, char*& block,
                           int32_t& length) {
    return FindBlob(RecFld(this, table, field).GetLong(), block, length);
}

bool DbDesc::NewFieldBlob(const std::string& table, const std::string& field, const char* start,
                          const char* end, bool replace) {
    if (Entry(table).options.count(kOptionQueueBlobs))
        return QueueFieldBlob(table, field, start, end, replace ? kBlobReplace : kBlobWrite);
    RecFld holder(this, table, field);
    int32_t blobId = holder.GetLong();
    const bool answer = NewBlob(blobId, start, end, replace);
    holder.SetLong(blobId);
    return answer;
}

bool DbDesc::DelFieldBlob(const std::string& table, const std::string& field) {
    if (Entry(table).options.count(kOptionQueueBlobs))
        return QueueFieldBlob(table, field, nullptr, nullptr, kBlobDelete);
    RecFld holder(this, table, field);
    int32_t blobId = holder.GetLong();
    const bool answer = DelBlob(blobId);
    holder.SetLong(blobId);
    return answer;
}

bool DbDesc::QueueFieldBlob(const std::string& table, const std::string& field, const char* start,
                            const char* end, uint8_t mode) {
    const std::string name = ToUpper(table);
    auto op = std::find_if(pending_.begin(), pending_.end(), [&](const PendingBlobOp& p) {
        return p.table == name && p.field == field;
    });
    if (op == pending_.end()) {
        pending_.push_back(PendingBlobOp{0, name, field, QorBuf()});
        op = pending_.end() - 1;
    }
    op->mode = mode == kBlobWrite && (op->mode & kBlobDelete) ? kBlobReplace : mode;
    if (start && end)
        op->data.Assign(start, static_cast<uint32_t>(end - start));
    return true;
}

void DbDesc::FlushFieldBlobs(const std::string& table) {
    if (pending_.empty())
        return;
    const std::string name = ToUpper(table);
    DbTableEntry& entry = Entry(name);
    const OptionSet saved = entry.options;
    entry.options.erase(kOptionQueueBlobs);
    try {
        for (size_t i = 0; i < pending_.size();) {
            if (pending_[i].table != name) {
                ++i;
                continue;
            }
            const PendingBlobOp& op = pending_[i];
            const char* start = op.data.GetData();
            const char* end = start ? start + op.data.GetSize() : start;
            if (op.mode == kBlobDelete)
                DelFieldBlob(name, op.field);
            else if (op.mode == kBlobWrite || op.mode == kBlobReplace)
                NewFieldBlob(name, op.field, start, end, op.mode == kBlobReplace);
            pending_.erase(pending_.begin() + static_cast<ptrdiff_t>(i));
        }
    } catch (...) {
        Entry(name).options = saved;
        throw;
    }
    Entry(name).options = saved;
}

void DbDesc::CreateBlobStream(int32_t first, int32_t second) {
    CheckResult(Binder().Call<Export::CreateBlobStream_12>(QOR_HERE, conn_, first, second),
                QOR_HERE);
}

void DbDesc::WriteBlobStream(int32_t first, int32_t second, int32_t third) {
    CheckResult(Binder().Call<Export::WriteBlobStream_16>(QOR_HERE, conn_, first, second, third),
                QOR_HERE);
}

bool DbDesc::ReadBlobStream(int32_t first, int32_t& length, char*& data) {
    auto* readBlobStream = Binder().Require<Export::ReadBlobStream_16>(QOR_HERE);
    Binder().Require<Export::FreePtr_4>(QOR_HERE);
    LibraryBlock block;
    const int32_t result = readBlobStream(conn_, first, &length, block.Out());
    if (result == 10073)
        return false;
    CheckResult(result, QOR_HERE);
    const size_t size = block.Data() && length > 0 ? static_cast<size_t>(length) : 0;
    char* copy = static_cast<char*>(std::malloc(std::max<size_t>(size, 1)));
    if (!copy)
        Raise(10016, QOR_HERE);
    std::memcpy(copy, block.Data(), size);
    block.Release(QOR_HERE);
    data = copy;
    length = static_cast<int32_t>(size);
    return true;
}

void DbDesc::CloseBlobStream(int32_t first, uint8_t flag) {
    CheckResult(Binder().Call<Export::CloseBlobStream_12>(QOR_HERE, conn_, first, flag), QOR_HERE);
}

void DbDesc::DestroyBlobStream(int32_t first) {
    CheckResult(Binder().Call<Export::DestroyBlobStream_8>(QOR_HERE, conn_, first), QOR_HERE);
}

// ---- Bookmarks and cursors ---------------------------------------------------------------------

int32_t DbDesc::BookmarkCreate(int32_t& handle, const std::string& table) {
    handle = -1;
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    return Binder().Call<Export::BookmarkCreate_16>(QOR_HERE, conn_, GetDbId(), tableId, &handle);
}

int32_t DbDesc::BookmarkDrop(int32_t handle) {
    return Binder().Call<Export::BookmarkDrop_8>(QOR_HERE, conn_, handle);
}

int32_t DbDesc::BookmarkOperation(int32_t handle, int32_t operation) {
    return Binder().Call<Export::BookmarkOperation_12>(QOR_HERE, conn_, handle, operation);
}

int32_t DbDesc::CursorCreate(int32_t& handle, const std::string& table, const std::string& key) {
    handle = -1;
    const int32_t tableId = TableIdOrRaise(table, QOR_HERE);
    int32_t keyId = -1;
    if (!key.empty()) {
        keyId = GetFieldId(table, key);
        if (keyId == -1)
            Raise(2003, QOR_HERE, Args(table, key));
    }
    return Binder().Call<Export::CursorCreate_20>(QOR_HERE, conn_, GetDbId(), tableId, keyId,
                                                  &handle);
}

int32_t DbDesc::CursorDrop(int32_t handle) {
    return Binder().Call<Export::CursorDrop_8>(QOR_HERE, conn_, handle);
}

bool DbDesc::CursorOperation(int32_t handle, const std::string& table, int32_t operation) {
    auto* cursorOperation = Binder().Require<Export::CursorOperation_20>(QOR_HERE);
    const int32_t index = CheckedIndex(TableIdOrRaise(table, QOR_HERE), table);
    RecordCopy copy;
    GetRecordCopy(copy.Ref(), table);
    const int32_t length = static_cast<int32_t>(Buffer(index).size());
    const int32_t result = cursorOperation(conn_, handle, operation, length, copy.Data());
    if (result == kNotFound) {
        if (operation == kFirst || operation == kLast) {
            ZeroRecord(index);
            ClearRows(index);
        }
        return false;
    }
    CheckResult(result, QOR_HERE);
    SetRowsAt(index, copy.Data(), length);
    return true;
}

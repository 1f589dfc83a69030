/*
 * Turns a database description image into an in-memory dictionary, writes it back out, and answers
 * lookups on it. Parse checks the whole image in a scratch DbStruct and moves it into place only
 * when it is sound, so LoadImage and LoadFile replace everything or nothing. Image and GetImage
 * write the same layout that Parse reads, and SaveDbd writes it to disk through a temporary file.
 * Id lookups go through RecordIndex and FieldIndex, which use fieldRuns_, built by Parse, to bound
 * each record's fields. Name lookups resolve to ids first and then reuse the id forms.
 */
#include "GenModules/QorCliStl/DbStruct.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/File.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/NameCheck.h"

using namespace qorutils;

namespace {

constexpr int32_t kMaxFieldsPerRecord = 1000;  // field ids end at ordinal 999
constexpr int32_t kWriteError = dberr::kWriteError;
constexpr int32_t kReadError = dberr::kReadError;
constexpr int32_t kNoMemory = dberr::kNoMemory;

// Raises the bad-image error with the reason as its only argument; being noreturn, the validation
// checks in Parse need no return after a refusal.
[[noreturn]] void RefuseImage(const std::string& why) {
    dberr::Raise(DbStruct::kBadImage, QOR_HERE, StrVector(why));
}

// An empty name is returned as it is, without calling ToUpper.
std::string Upper(const std::string& name) {
    return name.empty() ? name : ToUpper(name);
}

// Copies `count` packed entries starting at `pos` and advances `pos` past them. Parse has already
// checked that the image holds them all and that `count` is not negative.
template <class T>
void ReadTable(const char* image, size_t& pos, int16_t count, QoVector<T>& out) {
    out.resize(static_cast<size_t>(count));
    // With zero entries the vector's data may be null, so the memcpy is skipped.
    if (count > 0)
        std::memcpy(out.data(), image + pos, out.size() * sizeof(T));
    pos += out.size() * sizeof(T);
}

template <class T>
void WriteTable(std::string& image, const QoVector<T>& table) {
    // Appends the entries' raw bytes in memory order, which is the inverse of ReadTable.
    image.append(reinterpret_cast<const char*>(table.data()), table.size() * sizeof(T));
}

// Builds a refusal reason that names the failing table, record, field or key by its index, e.g.
// "bad key entry 3".
std::string Where(const char* what, size_t index) {
    return std::string(what) + " " + std::to_string(index);
}

}  // namespace

// For example, type 'F' with length 3 gives 8, and type 'i' with length 6 gives 6. A letter not
// listed here gives the entry's own length.
int32_t DbStruct::FieldWidth(const DbdFieldEntry& field) {
    int32_t fixed = 0;
    switch (field.type) {
        case 'F':
            fixed = 8;
            break;
        case 'd':
        case 'f':
        case 'i':
        case 'l':
            fixed = 4;
            break;
        case 's':
            fixed = 2;
            break;
        default:
            break;
    }
    return std::max<int32_t>(fixed, field.length);
}

DbStruct::DbStruct() = default;

// A process-wide counter, so two dictionaries never share a stamp. The first call returns 1, so no
// dictionary ever carries stamp 0.
uint64_t DbStruct::NextStamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

// Takes a fresh stamp, so lookups cached against the old contents stop matching.
int32_t DbStruct::Clear() {
    files_.clear();
    records_.clear();
    fields_.clear();
    keys_.clear();
    sets_.clear();
    members_.clear();
    sorts_.clear();
    recordNames_.clear();
    fieldNames_.clear();
    sqlInfo_.clear();
    fieldRuns_.clear();
    name_.clear();
    dbId_ = -1;
    stamp_ = NextStamp();
    return 0;
}

// With a null image no name is read, but `pos` still advances by one, so each call moves past one
// name slot.
std::string DbStruct::ReadName(uint32_t& pos, int32_t length, const char* image) {
    std::string name;
    if (image) {
        // Once `pos` reaches `length`, the loop stops and the name comes back empty. This is how
        // names missing at the end of the image become "".
        while (static_cast<int64_t>(pos) < length && image[pos] != '\n')
            name += image[pos++];
    }
    // Guards against `pos` wrapping to 0 when it already holds the largest uint32_t value.
    if (pos != std::numeric_limits<uint32_t>::max())
        ++pos;
    return Upper(name);
}

void DbStruct::Parse(const char* image, int32_t length) {
    if (length < static_cast<int32_t>(sizeof(DbdHeader)) || !image)
        RefuseImage("image shorter than its header");

    // The scratch dictionary has an empty name, id -1 and its own fresh stamp, and all of these
    // replace this dictionary's values on the final move.
    DbStruct next;
    std::memcpy(&next.header_, image, sizeof(DbdHeader));
    const DbdHeader& h = next.header_;
    // The counts and sizes are listed in the order the tables lie in the image, and the ReadTable
    // calls below follow that same order.
    const int16_t counts[] = {h.files, h.records, h.fields, h.sets, h.members, h.sorts, h.keys};
    const size_t sizes[] = {sizeof(DbdFileEntry), sizeof(DbdRecordEntry), sizeof(DbdFieldEntry),
                            sizeof(DbdSetEntry),  sizeof(DbdMemberEntry), sizeof(DbdSortEntry),
                            sizeof(DbdKeyEntry)};
    size_t need = sizeof(DbdHeader);
    for (size_t i = 0; i < std::size(counts); ++i) {
        if (counts[i] < 0)
            RefuseImage(Where("negative count of table", i));
        // Each count is at most 32767, so this sum cannot overflow size_t before it is compared
        // with `length`.
        need += static_cast<size_t>(counts[i]) * sizes[i];
    }
    if (need > static_cast<size_t>(length))
        RefuseImage("image shorter than its tables");

    size_t pos = sizeof(DbdHeader);
    ReadTable(image, pos, h.files, next.files_);
    ReadTable(image, pos, h.records, next.records_);
    ReadTable(image, pos, h.fields, next.fields_);
    ReadTable(image, pos, h.sets, next.sets_);
    ReadTable(image, pos, h.members, next.members_);
    ReadTable(image, pos, h.sorts, next.sorts_);
    ReadTable(image, pos, h.keys, next.keys_);

    const int32_t recordCount = h.records;
    const int32_t fieldCount = h.fields;
    const int32_t keyCount = h.keys;
    for (int32_t r = 0; r < recordCount; ++r) {
        const DbdRecordEntry& rec = next.records_[r];
        // The data area runs from dataOffset to length. Both bounds are checked here because field
        // offsets are measured against them further down.
        if (rec.dataOffset < 0 || rec.length < rec.dataOffset)
            RefuseImage(Where("data offset outside record", r));
        // firstField may equal fieldCount; such a record has no fields and a run of 0.
        if (rec.firstField < 0 || rec.firstField > fieldCount)
            RefuseImage(Where("first field outside the field table, record", r));
        int32_t run = 0;
        // Counts the consecutive field entries from firstField that name record r. For example, if
        // the fields name records 0, 0, 1 and record 1 starts at field 2, its run is 1.
        while (rec.firstField + run < fieldCount && next.fields_[rec.firstField + run].record == r)
            ++run;
        if (run > kMaxFieldsPerRecord)
            RefuseImage(Where("more than 1000 fields in record", r));
        // fieldRuns_ gets one entry per record, at the same index as records_, and FieldIndex
        // relies on this.
        next.fieldRuns_.push_back(run);
    }
    for (int32_t i = 0; i < fieldCount; ++i) {
        const DbdFieldEntry& f = next.fields_[i];
        if (f.record < 0 || f.record >= recordCount)
            RefuseImage(Where("no record for field", i));
        if (f.length < 0 || (f.type == 'c' && f.length < 1))
            RefuseImage(Where("bad length of field", i));
        // For a compound-key field, offset is an index into the key table rather than a byte
        // position, so the record bounds check does not apply to it.
        if (f.type == 'k') {
            if (f.offset < 0 || f.offset >= keyCount)
                RefuseImage(Where("key entry outside the key table, field", i));
            continue;
        }
        const DbdRecordEntry& rec = next.records_[f.record];
        // Worked example: dataOffset 4, length 20, and field offset 10 with type 'i' give start 6
        // and width 4. Since 6 + 4 = 10 is at most 16, the field fits.
        const int32_t start = f.offset - rec.dataOffset;
        if (start < 0 || start + FieldWidth(f) > rec.length - rec.dataOffset)
            RefuseImage(Where("field outside its record, field", i));
    }
    for (int32_t k = 0; k < keyCount; ++k) {
        const DbdKeyEntry& key = next.keys_[k];
        // Both fields of a key entry must lie in the same record, so a key's members always come
        // from its own table.
        if (key.keyField < 0 || key.keyField >= fieldCount || key.memberField < 0 ||
            key.memberField >= fieldCount ||
            next.fields_[key.memberField].record != next.fields_[key.keyField].record)
            RefuseImage(Where("bad key entry", k));
    }

    // The names follow the last table: one line per record, then one line per field.
    uint32_t namePos = static_cast<uint32_t>(pos);
    for (int32_t r = 0; r < recordCount; ++r)
        next.recordNames_.push_back(ReadName(namePos, length, image));
    for (int32_t i = 0; i < fieldCount; ++i)
        next.fieldNames_.push_back(ReadName(namePos, length, image));
    // Every field starts with zeroed SQL information.
    next.sqlInfo_.assign(static_cast<size_t>(fieldCount), SqlFieldInfo{});

    *this = std::move(next);
}

int32_t DbStruct::LoadImage(const char* image, int32_t length, const std::string& name,
                            int32_t dbId) {
    // Parse throws on a bad image. In that case neither the id nor the name below is set, and the
    // dictionary stays as it was.
    Parse(image, length);
    dbId_ = dbId;
    name_ = Upper(name);
    return 0;
}

std::string DbStruct::Image() const {
    // The header is written as stored and its counts are not recomputed from the table sizes. The
    // tables follow in the order that Parse reads them.
    std::string image(reinterpret_cast<const char*>(&header_), sizeof header_);
    WriteTable(image, files_);
    WriteTable(image, records_);
    WriteTable(image, fields_);
    WriteTable(image, sets_);
    WriteTable(image, members_);
    WriteTable(image, sorts_);
    WriteTable(image, keys_);
    // Every name ends in a line feed, which is the terminator ReadName stops at.
    for (const StrVector* names : {&recordNames_, &fieldNames_}) {
        for (const std::string& name : *names) {
            image += name;
            image += '\n';
        }
    }
    return image;
}

int32_t DbStruct::GetImage(char*& image, int32_t& length) const {
    const std::string bytes = Image();
    // The length goes back to the caller as an int32_t, so a larger image is refused as out of
    // memory.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        dberr::Raise(kNoMemory, QOR_HERE);
    // The caller releases the block with free.
    char* block = static_cast<char*>(std::malloc(bytes.size()));
    if (!block)
        dberr::Raise(kNoMemory, QOR_HERE);
    std::memcpy(block, bytes.data(), bytes.size());
    image = block;
    length = static_cast<int32_t>(bytes.size());
    return 0;
}

int32_t DbStruct::LoadFile(const std::string& path, const std::string& name, int32_t dbId) {
    File file;
    if (!file.Open(path, 'r', false))
        return kReadError;
    const uint32_t size = file.GetSize(false);
    // Parse takes an int32_t length, so a larger file is refused before anything is allocated.
    if (size == File::kInvalid || size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return kReadError;
    std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::malloc(size > 0 ? size : 1)), &std::free);
    if (!buffer)
        return kNoMemory;
    uint32_t read = 0;
    const bool ok =
        size == 0 || (file.ReadAt(buffer.get(), size, 0, &read, false) == 0 && read == size);
    file.Close(false);
    if (!ok)
        return kReadError;
    // Only description errors become return codes; any other exception passes on to the caller.
    try {
        Parse(buffer.get(), static_cast<int32_t>(size));
    } catch (const DbDescError& e) {
        return e.GetErrCode();
    }
    // Unlike LoadImage, the name is kept as given, without upper-casing.
    name_ = name;
    dbId_ = dbId;
    return 0;
}

int32_t DbStruct::SaveDbd(const std::string& directory) const {
    // The name is checked first because it becomes part of the path, so a name that would leave
    // the directory is refused.
    if (!platform::IsSafeName(name_))
        return kWriteError;
    const std::string path = directory + name_ + ".dbd";
    // As an open for writing would, a read-only file refuses the save; an
    // existing file keeps its permissions.
    struct stat old {};
    // The old file's mode is kept so that the replacement can be given the same permission bits.
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists && IsReadOnly(path))
        return kWriteError;

    // The new contents go to a fresh file beside the old one, which they
    // replace only once they are written whole.
    const std::string image = Image();
    if (image.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return kWriteError;
    File file;
    std::string temp;
    // The temporary name carries the process id and an attempt number. An open failure with EEXIST
    // moves on to the next suffix, any other open failure ends the save, and the search gives up
    // after 100 tries.
    for (int attempt = 0; attempt < 100 && !file.IsValid(); ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        if (!file.OpenMode(temp, "w", false, false) && errno != EEXIST)
            return kWriteError;
    }
    if (!file.IsValid())
        return kWriteError;
    uint32_t written = 0;
    bool ok =
        file.WriteAt(image.data(), 0, static_cast<uint32_t>(image.size()), &written, false) == 0;
    // The file is closed even after a failed write, and a failed close also fails the save.
    ok = file.Close(false) && ok;
    ok = ok && (!exists || ::chmod(temp.c_str(), old.st_mode & 07777) == 0);
    // The temp file lies in the same directory as the target, so rename swaps the whole file in at
    // once, and readers see either the old file or the new one.
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        // On any failure the temporary file is removed, and an existing target is left untouched.
        RemoveFile(temp, true, false);
        return kWriteError;
    }
    return 0;
}

// ---- lookups by position and id ----

int32_t DbStruct::RecordIndex(int32_t tableId) const {
    // The arithmetic is done in 64 bits so that an id near the int32_t minimum cannot overflow.
    // For example, 10002 gives record 2.
    const int64_t r = static_cast<int64_t>(tableId) - kFirstTableId;
    return r >= 0 && r < static_cast<int64_t>(recordNames_.size()) ? static_cast<int32_t>(r) : -1;
}

int32_t DbStruct::FieldIndex(int32_t fieldId) const {
    // Negative ids are refused before the division, because / and % would give negative parts.
    if (fieldId < 0)
        return -1;
    // For example, field id 2005 gives record 2 and ordinal 5. It is valid only when record 2 has
    // more than 5 fields, and it maps to that record's firstField + 5.
    const int32_t r = fieldId / 1000;
    const int32_t ordinal = fieldId % 1000;
    if (r >= static_cast<int32_t>(records_.size()) || ordinal >= fieldRuns_[r])
        return -1;
    return records_[r].firstField + ordinal;
}

DbdFileEntry DbStruct::GetFileEntry(int16_t pos) const {
    if (pos < 0 || static_cast<size_t>(pos) >= files_.size())
        dberr::Raise(dberr::kNoDataFile, QOR_HERE);
    return files_[pos];
}

DbdRecordEntry DbStruct::GetRecordEntryAt(int16_t pos) const {
    // The range is checked against recordNames_, which Parse fills with one name per record.
    if (pos < 0 || static_cast<size_t>(pos) >= recordNames_.size())
        dberr::Raise(dberr::kNoTable, QOR_HERE);
    return records_[pos];
}

DbdFieldEntry DbStruct::GetFieldEntryAt(int16_t pos) const {
    if (pos < 0 || static_cast<size_t>(pos) >= fields_.size())
        dberr::Raise(dberr::kNoField, QOR_HERE);
    return fields_[pos];
}

DbdRecordEntry DbStruct::GetRecordEntry(int32_t tableId) const {
    const int32_t r = RecordIndex(tableId);
    if (r < 0)
        dberr::Raise(dberr::kNoTable, QOR_HERE);
    return records_[r];
}

std::string DbStruct::GetTableName(int32_t tableId) const {
    const int32_t r = RecordIndex(tableId);
    return r < 0 ? std::string() : recordNames_[r];
}

DbdFieldEntry DbStruct::GetFieldEntry(int32_t fieldId) const {
    const int32_t i = FieldIndex(fieldId);
    if (i < 0)
        dberr::Raise(dberr::kNoField, QOR_HERE);
    return fields_[i];
}

std::string DbStruct::GetFieldName(int32_t fieldId, std::string* tableName) const {
    const int32_t i = FieldIndex(fieldId);
    if (i < 0)
        return std::string();
    if (tableName)
        *tableName = recordNames_[fieldId / 1000];
    return fieldNames_[i];
}

SqlFieldInfo DbStruct::GetSqlFieldInfo(int32_t fieldId) const {
    const int32_t i = FieldIndex(fieldId);
    if (i < 0)
        dberr::Raise(dberr::kNoField, QOR_HERE);
    return sqlInfo_[i];
}

bool DbStruct::IsCompoundKey(int32_t fieldId) const {
    // An unknown id raises the no-field error through GetFieldEntry instead of returning false.
    return GetFieldEntry(fieldId).type == 'k';
}

void DbStruct::GetKeyEntries(int32_t fieldId, QoVector<DbdKeyEntry>& out) const {
    out.clear();
    const int32_t i = FieldIndex(fieldId);
    if (i < 0 || fields_[i].type != 'k')
        return;
    // The key's entries start at its field offset and continue while they name this key field.
    // Parse has checked that the starting offset lies inside the key table.
    for (size_t k = static_cast<size_t>(fields_[i].offset);
         k < keys_.size() && keys_[k].keyField == i; ++k)
        out.push_back(keys_[k]);
}

void DbStruct::GetKeyMemberFields(int32_t fieldId, QoVector<DbdFieldEntry>& out) const {
    out.clear();
    QoVector<DbdKeyEntry> keys;
    GetKeyEntries(fieldId, keys);
    for (const DbdKeyEntry& key : keys)
        out.push_back(fields_[key.memberField]);
}

void DbStruct::GetKeyMemberNames(int32_t fieldId, StrVector& names) const {
    // Existing names are kept and new ones appended. If anything throws, including an allocation
    // failure, the list is emptied instead.
    try {
        QoVector<DbdKeyEntry> keys;
        GetKeyEntries(fieldId, keys);
        for (const DbdKeyEntry& key : keys)
            names.push_back(fieldNames_[key.memberField]);
    } catch (...) {
        names.clear();
    }
}

bool DbStruct::IsKeyMember(int32_t fieldId, const std::string& name) const {
    if (!IsCompoundKey(fieldId))
        return false;
    StrVector members;
    GetKeyMemberNames(fieldId, members);
    // Member names come from the image and are already upper-cased, so the caller's name must be
    // upper-case to match.
    return std::find(members.begin(), members.end(), name) != members.end();
}

int32_t DbStruct::GetUniqueKeyField(int32_t tableId) const {
    const int32_t r = RecordIndex(tableId);
    if (r < 0)
        return -1;
    for (int32_t ordinal = 0; ordinal < fieldRuns_[r]; ++ordinal) {
        // Fields are scanned in record order, so the first unique-key field wins. Its id is
        // rebuilt as record × 1000 + ordinal.
        if (fields_[records_[r].firstField + ordinal].keyKind == 'u')
            return r * 1000 + ordinal;
    }
    return -1;
}

void DbStruct::GetTableFieldEntries(int32_t tableId, QoVector<DbdFieldEntry>& out, bool all) const {
    out.clear();
    for (int32_t i : TableFields(tableId, all))
        out.push_back(fields_[i]);
}

void DbStruct::GetTableFieldNames(int32_t tableId, StrVector& out, bool all) const {
    out.clear();
    for (int32_t i : TableFields(tableId, all))
        out.push_back(fieldNames_[i]);
}

std::vector<int32_t> DbStruct::TableFields(int32_t tableId, bool all) const {
    std::vector<int32_t> indexes;
    const int32_t r = RecordIndex(tableId);
    if (r < 0)
        return indexes;
    for (int32_t ordinal = 0; ordinal < fieldRuns_[r]; ++ordinal) {
        const int32_t i = records_[r].firstField + ordinal;
        // Group ('g') and compound-key ('k') fields are left out unless `all` is set.
        if (all || (fields_[i].type != 'g' && fields_[i].type != 'k'))
            indexes.push_back(i);
    }
    return indexes;
}

// ---- lookups by name ----

int32_t DbStruct::GetTableId(const std::string& tableName) const {
    if (recordNames_.empty())
        return -1;
    const std::string upper = Upper(tableName);
    // The search is linear, and with duplicate names the first record wins.
    const auto it = std::find(recordNames_.begin(), recordNames_.end(), upper);
    return it == recordNames_.end()
               ? -1
               : kFirstTableId + static_cast<int32_t>(it - recordNames_.begin());
}

int32_t DbStruct::GetFieldId(const std::string& tableName, const std::string& fieldName) const {
    const std::string upper = Upper(fieldName);
    // An unknown table gives -1 here, and RecordIndex(-1) also gives -1, so one check covers both
    // cases.
    const int32_t r = RecordIndex(GetTableId(tableName));
    if (r < 0)
        return -1;
    for (int32_t ordinal = 0; ordinal < fieldRuns_[r]; ++ordinal) {
        if (fieldNames_[records_[r].firstField + ordinal] == upper)
            return r * 1000 + ordinal;
    }
    return -1;
}

DbdRecordEntry DbStruct::GetRecordEntry(const std::string& tableName) const {
    const int32_t r = RecordIndex(GetTableId(tableName));
    if (r < 0)
        throw QorExceptBaseArg(dberr::kNoTable, StrVector(tableName), nullptr);
    return records_[r];
}

DbdFieldEntry DbStruct::GetFieldEntry(const std::string& tableName,
                                      const std::string& fieldName) const {
    // CheckedFieldId raises for unknown names, so FieldIndex here always gets a valid id.
    return fields_[FieldIndex(CheckedFieldId(tableName, fieldName, QOR_HERE))];
}

SqlFieldInfo DbStruct::GetSqlFieldInfo(const std::string& tableName,
                                       const std::string& fieldName) const {
    return sqlInfo_[FieldIndex(CheckedFieldId(tableName, fieldName, QOR_HERE))];
}

int32_t DbStruct::GetRecordLength(const std::string& tableName) const {
    const DbdRecordEntry rec = GetRecordEntry(tableName);
    return rec.length - rec.dataOffset;
}

int32_t DbStruct::GetFieldLength(const std::string& tableName, const std::string& fieldName,
                                 bool asText) const {
    const DbdFieldEntry f = GetFieldEntry(tableName, fieldName);
    // For example, a 'c' field of length 10 with flag 4 clear reports 9 when `asText` is set.
    if (asText && f.type == 'c' && !(f.flags & 4) && f.length >= 2)
        return f.length - 1;
    return f.length;
}

bool DbStruct::IsUniqueKey(const std::string& tableName, const std::string& fieldName) const {
    // An empty field name returns false without a lookup, so nothing is raised for it.
    if (fieldName.empty())
        return false;
    return GetFieldEntry(tableName, fieldName).keyKind == 'u';
}

bool DbStruct::IsCompoundKey(const std::string& tableName, const std::string& fieldName) const {
    return GetFieldEntry(tableName, fieldName).type == 'k';
}

bool DbStruct::IsKeyMember(const std::string& tableName, const std::string& keyFieldName,
                           const std::string& memberName) const {
    // GetFieldId returning -1 is checked before IsKeyMember(id, …), whose IsCompoundKey would
    // otherwise raise. Upper-casing the member name matches the stored names.
    const int32_t id = GetFieldId(Upper(tableName), keyFieldName);
    return id != -1 && IsKeyMember(id, Upper(memberName));
}

void DbStruct::GetKeyMemberNames(const std::string& tableName, const std::string& fieldName,
                                 StrVector& names) const {
    GetKeyMemberNames(CheckedFieldId(tableName, fieldName, QOR_HERE), names);
}

void DbStruct::GetKeyMembersOrSelf(const std::string& tableName, const std::string& fieldName,
                                   StrVector& names) const {
    const int32_t id = GetFieldId(tableName, fieldName);
    // For unknown names the id is -1, and IsCompoundKey(-1) raises the no-field error.
    if (IsCompoundKey(id))
        GetKeyMemberNames(id, names);
    else
        names.push_back(fieldName);
}

int32_t DbStruct::GetUniqueKeyField(const std::string& tableName) const {
    return GetUniqueKeyField(GetTableId(tableName));
}

DbdFieldEntry DbStruct::GetUniqueKeyFieldEntry(const std::string& tableName) const {
    // A table without a unique key gives -1, which GetFieldEntry turns into the no-field error.
    return GetFieldEntry(GetUniqueKeyField(tableName));
}

void DbStruct::GetTableFieldEntries(const std::string& tableName, QoVector<DbdFieldEntry>& out,
                                    bool all) const {
    GetTableFieldEntries(GetTableId(tableName), out, all);
}

void DbStruct::GetTableFieldNames(const std::string& tableName, StrVector& out, bool all) const {
    GetTableFieldNames(GetTableId(tableName), out, all);
}

std::string DbStruct::FindCompoundKey(const std::string& tableName,
                                      const StrVector& fieldNames) const {
    StrVector wanted;
    // Upper-cased to match the member names, which ReadName stores upper-cased.
    for (const std::string& name : fieldNames)
        wanted.push_back(Upper(name));
    const int32_t tableId = GetTableId(tableName);
    const int32_t r = RecordIndex(tableId);
    if (r < 0)
        return std::string();
    for (int32_t ordinal = 0; ordinal < fieldRuns_[r]; ++ordinal) {
        const int32_t i = records_[r].firstField + ordinal;
        if (fields_[i].type != 'k')
            continue;
        StrVector members;
        GetKeyMemberNames(r * 1000 + ordinal, members);
        // The count must match exactly, so a key with extra members is not taken.
        if (members.size() != wanted.size())
            continue;
        const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
            return std::find(members.begin(), members.end(), w) != members.end();
        });
        if (all)
            return fieldNames_[i];
    }
    return std::string();
}

// ---- checked forms ----

int32_t DbStruct::CheckedTableId(const std::string& tableName, const ExceptLocation& where) const {
    const int32_t id = GetTableId(tableName);
    if (id == -1)
        dberr::Raise(dberr::kNoTable, where, StrVector(tableName));
    return id;
}

int32_t DbStruct::CheckedFieldId(const std::string& tableName, const std::string& fieldName,
                                 const ExceptLocation& where) const {
    const int32_t id = GetFieldId(tableName, fieldName);
    if (id == -1)
        dberr::Raise(dberr::kNoField, where, StrVector(tableName) << fieldName);
    return id;
}

std::pair<int32_t, int32_t> DbStruct::CheckedIds(const std::string& tableName,
                                                 const std::string& fieldName,
                                                 const ExceptLocation& where) const {
    // The table is checked first, so an unknown table raises the no-table error rather than the
    // no-field error.
    const int32_t tableId = CheckedTableId(tableName, where);
    return {tableId, CheckedFieldId(tableName, fieldName, where)};
}

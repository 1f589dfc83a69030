#include "GenModules/QorCliStl/RecTable.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

constexpr int32_t kNoTable = dberr::kNoTable;
constexpr int32_t kNoField = dberr::kNoField;
constexpr int32_t kNotAttached = dberr::kNotInitialized;
constexpr int32_t kBadAlias = dberr::kBadAlias;
constexpr int32_t kNoBookmark = dberr::kNoBookmark;
constexpr int32_t kBookmarkExists = dberr::kBookmarkExists;
constexpr int32_t kNoCursor = dberr::kNoCursor;
constexpr int32_t kCursorExists = dberr::kCursorExists;
constexpr int32_t kNotFound = dberr::kNotFound;

using dberr::Raise;

// The fields of one table as a table object starts with them, looked up by
// name in the dictionary once and kept under the dictionary's stamp, so that
// every later table object of that table copies them. The fields are bound
// to the DbDesc they were first built on; a copy is bound to its own.
struct TableLayout {
    DbdRecordEntry record{};
    StrVector names;
    QoMap<std::string, RecFld> fields;
    QoMap<std::string, std::string> aliases;
};

std::shared_ptr<const TableLayout> LayoutOf(DbDesc& db, int32_t id, const std::string& name) {
    using Key = std::tuple<uint64_t, int32_t, std::string>;
    static std::mutex guard;
    static std::map<Key, std::shared_ptr<const TableLayout>> layouts;
    const DbStruct* dictionary = db.GetDictionary();
    Key key{dictionary ? dictionary->Stamp() : 0, id, name};
    if (dictionary) {
        const std::lock_guard<std::mutex> lock(guard);
        if (const auto it = layouts.find(key); it != layouts.end())
            return it->second;
    }
    auto layout = std::make_shared<TableLayout>();
    layout->record = db.GetRecordEntry(id);
    QoVector<DbdFieldEntry> entries;
    StrVector names;
    db.GetFieldEntries(id, entries, false);
    db.GetFieldNames(id, names, false);
    layout->names = names;
    for (size_t i = 0; i < entries.size() && i < names.size(); ++i) {
        layout->fields.Add(names[i], RecFld(&db, name, names[i], false));
        layout->aliases.Add(names[i], names[i]);
    }
    if (!dictionary)
        return layout;
    const std::lock_guard<std::mutex> lock(guard);
    // Dictionaries come and go (each parse makes a new stamp): the kept
    // layouts stay few.
    if (layouts.size() >= 256)
        layouts.clear();
    layouts.emplace(std::move(key), layout);
    return layout;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------

// The field's constructor from a table stands here, on the tables' side: a
// field is part of the client core and knows no table.
RecFld::RecFld(const RecTable& table, const std::string& field, bool detached)
    : RecFld(table.GetDbDescChecked(QOR_HERE), table.GetName(), field, detached) {}

RecTable::RecTable() = default;

RecTable::RecTable(DbDesc& db, const std::string& name) {
    const int32_t id = db.GetTableId(name);
    if (id == -1)
        Raise(kNoTable, QOR_HERE, StrVector(db.GetDbName()) << name);
    db_ = &db;
    nextIdName_ = std::string(GetDbName()) + "_" + name + "_NextID";
    name_ = ToUpper(name);
    tableId_ = id;
    const std::shared_ptr<const TableLayout> layout = LayoutOf(db, id, name_);
    recordEntry_ = layout->record;
    fieldNames_ = layout->names;
    for (const auto& [field, prototype] : layout->fields)
        fields_.emplace_hint(fields_.end(), field, RecFld(&db, prototype));
    aliases_ = layout->aliases;
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
}

RecTable::~RecTable() = default;

// ---- Field access ---------------------------------------------------------------

void RecTable::RaiseNoField(const std::string& what) const {
    Raise(kNoField, QOR_HERE, StrVector(name_) << what);
}

const RecFld& RecTable::FindFld(std::string_view name) const {
    if (const auto it = lookup_.byName.find(name); it != lookup_.byName.end())
        return *it->second;
    return ResolveFld(name);
}

const RecFld& RecTable::ResolveFld(std::string_view name) const {
    const std::string upper = ToUpper(std::string(name));
    const RecFld* field = nullptr;
    try {
        field = &fields_.Get(aliases_.Get(upper));
    } catch (const QorExceptBase&) {
        RaiseNoField(upper);
    }
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
        lookup_.byName.emplace(name, field);
    return *field;
}

const RecFld& RecTable::GetFldAt(int32_t index) const {
    // The whole index is checked: a position the list does not hold is no field.
    if (index >= 0 && index < GetFldCount()) {
        try {
            return fields_.Get(fieldNames_[static_cast<size_t>(index)]);
        } catch (const QorExceptBase&) {
        }
    }
    RaiseNoField(std::to_string(index));
}

RecFld& RecTable::GetFldAt(int32_t index) {
    return const_cast<RecFld&>(std::as_const(*this).GetFldAt(index));
}

void RecTable::GetFldEntries(QoVector<DbdFieldEntry>& entries) const {
    Db(QOR_SITE).GetFieldEntries(name_, entries, true);
}

bool RecTable::HasAlias(const std::string& name, bool realOnly) const {
    const std::string upper = ToUpper(name);
    return realOnly ? fields_.count(upper) != 0 : aliases_.count(upper) != 0;
}

void RecTable::AddFld(const RecFld& field) {
    const std::string value = field.GetString();
    if (HasAlias(value, false))
        Raise(kNoField, QOR_HERE, StrVector(field.GetName()));
    if (field.GetName().empty())
        Raise(kNoField, QOR_HERE);
    const std::string upper = ToUpper(field.GetName());
    fields_.Add(upper, field);
    fieldNames_ << upper;
    aliases_.Add(upper, upper);
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
}

void RecTable::AddFieldValue(const RecFld& field, const std::string& value) {
    AddFld(field);
    GetFld(field.GetName()).SetCStr(value.c_str());
}

void RecTable::AddTextField(const std::string& field, const std::string& value, uint16_t size) {
    AddFieldValue(RecFld(name_, field, 'c', size), value);
}

void RecTable::SetFldList(const StrVector& names) {
    // Bound fields need the table's database. The new set replaces the old
    // one only when every field could be built.
    DbDesc& db = Db(QOR_SITE);
    QoMap<std::string, RecFld> fields;
    QoMap<std::string, std::string> aliases;
    for (const std::string& name : names) {
        fields.Add(name, RecFld(&db, name_, name, false));
        aliases.Add(name, name);
    }
    fields_.swap(fields);
    aliases_.swap(aliases);
    fieldNames_ = names;
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
}

void RecTable::CopyFlds(const RecTable& other) {
    // Built aside (`other` may be this table) and taken only when complete.
    // Each field keeps the key the other table holds it under, which its
    // names list and aliases use.
    QoMap<std::string, RecFld> fields;
    for (int32_t i = 0; i < other.GetFldCount(); ++i) {
        const RecFld& field = other.GetFldAt(i);
        const std::string& key = other.fieldNames_[static_cast<size_t>(i)];
        if (field.IsDetached()) {
            // A detached field holds its value itself: the copy takes it along.
            const DbdFieldEntry entry = field.GetDescriptor();
            RecFld copy(name_, field.GetName(), entry.type, static_cast<uint16_t>(entry.length),
                        entry.flags == 4);
            copy.SetString(field.GetString());
            fields.Add(key, copy);
        } else {
            fields.Add(key, RecFld(&Db(QOR_SITE), name_, field.GetName(), false));
        }
    }
    QoMap<std::string, std::string> aliases = other.aliases_;
    StrVector names = other.fieldNames_;
    fields_.swap(fields);
    aliases_.swap(aliases);
    fieldNames_.swap(names);
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
}

// ---- Names ------------------------------------------------------------------------

const char* RecTable::GetDbName() const {
    return Db(QOR_SITE).GetDbName();
}

std::string RecTable::GetFullName() const {
    return std::string(GetDbName()) + "." + name_;
}

DbDesc* RecTable::GetDbDescChecked(const ExceptLocation& where) const {
    if (!db_)
        Raise(kNotAttached, where);
    return db_;
}

std::string RecTable::KeyName(const std::string& key) const {
    const auto alias = aliases_.find(ToUpper(key));
    return alias != aliases_.end() ? alias->second : key;
}

std::string RecTable::FieldName(const std::string& field) const {
    return GetFld(field).GetName();
}

StrVector RecTable::MatchList(const TextPairs& pairs) const {
    StrVector list;
    for (const auto& [field, value] : pairs)
        list << FieldName(field) << value;
    return list;
}

void RecTable::ToAliases(StrVector& names) {
    for (std::string& name : names)
        name = GetFieldAlias(name, true);
}

// ---- Other forwarding operations -------------------------------------------------

void RecTable::AppendCurrentRow() {
    Db(QOR_SITE).AppendCurrentRecord(name_);
}

bool RecTable::AppendRowsForValues(const std::string& field, const StrVector& values) {
    return Db(QOR_SITE).AppendRowsForValues(name_, field, values);
}

bool RecTable::AppendRowsFromMap(const QoMap<std::string, StrVector>& values) {
    return Db(QOR_SITE).AppendRowsFromMap(name_, values);
}

bool RecTable::LockRecord(int32_t mode, std::string& holder) {
    return Db(QOR_SITE).LockRecord(name_, mode, holder);
}

bool RecTable::UnlockRecord(int32_t mode) {
    return Db(QOR_SITE).UnlockRecord(name_, mode);
}

bool RecTable::WhoMadeLock(int32_t mode, std::string& holder) {
    return Db(QOR_SITE).WhoMadeLock(name_, mode, holder);
}

bool RecTable::BeginTransaction(const std::string& name, bool required) {
    return Db(QOR_SITE).BeginTransaction(name, required);
}

void RecTable::EndTransaction(bool commit) {
    Db(QOR_SITE).EndTransaction(commit);
}

void RecTable::SetRows(const void* data, int32_t length) {
    Db(QOR_SITE).SetRows(name_, data, length);
}

void RecTable::SetOptionSet(const OptionSet& options) {
    Db(QOR_SITE).SetOptionSet(name_, options);
}

OptionSet RecTable::GetOptionSet() const {
    return Db(QOR_SITE).GetOptionSet(name_);
}

void RecTable::SetClearOnFail(int32_t code) {
    Db(QOR_SITE).SetClearOnFail(name_, code);
}

void RecTable::ResetClearOnFail(int32_t code) {
    Db(QOR_SITE).ResetClearOnFail(name_, code);
}

std::string RecTable::FindCompoundKey(const StrVector& names) const {
    return Db(QOR_SITE).FindCompoundKey(name_, names);
}

SqlFieldInfo RecTable::GetSqlFieldInfoById(int32_t fieldId) const {
    return Db(QOR_SITE).GetSqlFieldInfo(fieldId);
}

SqlFieldInfo RecTable::GetSqlFieldInfo(const std::string& field) const {
    return Db(QOR_SITE).GetSqlFieldInfoByName(name_, field);
}

// ---- Slots 1 to 23: navigation and key finds ----------------------------------------

bool RecTable::Move(int32_t direction, int32_t) {
    return Db(QOR_SITE).MoveRec(direction, name_);
}

bool RecTable::MoveByKey(int32_t direction, const std::string& key, int32_t) {
    return Db(QOR_SITE).MoveByKey(direction, key, name_);
}

bool RecTable::GoToRow(int32_t index, int32_t) {
    return SetRowIndex(index);
}

bool RecTable::MoveRow(int32_t direction, int32_t) {
    return Db(QOR_SITE).MoveRow(direction, name_);
}

void RecTable::SetKey(const std::string& key) {
    Db(QOR_SITE).DefineKey(name_, KeyName(key));
}

std::string RecTable::GetKey() {
    const std::string key = Db(QOR_SITE).GetKey(name_);
    if (!key.empty() && HasAlias(key, true))
        return GetFieldAlias(key, false);
    return key;
}

std::string RecTable::GetUniqueKeyName() {
    return Db(QOR_SITE).GetUniqueKeyName(name_);
}

bool RecTable::SetUniqueKey() {
    return Db(QOR_SITE).SetUniqueKey(name_);
}

bool RecTable::IsUniqueKeyField(const std::string& field) {
    DbDesc& db = Db(QOR_SITE);
    return db.IsUniqueKeyField(name_, FieldName(field));
}

bool RecTable::IsUniqueKey(const std::string& field) {
    DbDesc& db = Db(QOR_SITE);
    const std::string key = KeyName(field);
    return !key.empty() && db.IsUniqueKey(name_, key);
}

bool RecTable::FindRec(int32_t) {
    return Db(QOR_SITE).FindRec(name_, idHint_, true);
}

bool RecTable::FindRecByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, KeyName(key));
    return db.FindRec(name_, idHint_, true);
}

bool RecTable::FindRecNext(int32_t) {
    return Db(QOR_SITE).FindRecNext(name_, idHint_, true);
}

bool RecTable::FindRecNextByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, KeyName(key));
    return db.FindRecNext(name_, idHint_, true);
}

bool RecTable::FindRecPrev(int32_t) {
    return Db(QOR_SITE).FindRecPrev(name_, idHint_, true);
}

bool RecTable::FindRecPrevByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, KeyName(key));
    return db.FindRecPrev(name_, idHint_, true);
}

bool RecTable::FindRecAppend(int32_t) {
    return Db(QOR_SITE).FindRec(name_, idHint_, false);
}

bool RecTable::FindRecAppendByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, KeyName(key));
    return db.FindRec(name_, idHint_, false);
}

bool RecTable::FindRecNextAppend(int32_t) {
    return Db(QOR_SITE).FindRecNext(name_, idHint_, false);
}

bool RecTable::FindRecNextAppendByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, KeyName(key));
    return db.FindRecNext(name_, idHint_, false);
}

bool RecTable::FindRecPrevAppend(int32_t) {
    return Db(QOR_SITE).FindRecPrev(name_, idHint_, false);
}

bool RecTable::FindRecPrevAppendByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, KeyName(key));
    return db.FindRecPrev(name_, idHint_, false);
}

void RecTable::UseSecondaryRows() {
    Db(QOR_SITE).UseSecondaryRows(name_);
}

// ---- Slots 24 to 37: list queries --------------------------------------------------

bool RecTable::FindList(const std::string& key, int32_t move) {
    return Db(QOR_SITE).FindList(name_, KeyName(key), move, true);
}

bool RecTable::FindListOr(const std::string& key, int32_t move) {
    return Db(QOR_SITE).FindListOr(name_, KeyName(key), move, true);
}

bool RecTable::FindGreater(const std::string& key, int32_t move) {
    return Db(QOR_SITE).FindGreater(name_, KeyName(key), move, true);
}

bool RecTable::FindLess(const std::string& key, int32_t move) {
    return Db(QOR_SITE).FindLess(name_, KeyName(key), move, true);
}

bool RecTable::FindBetween(const std::string& key, int32_t move) {
    return Db(QOR_SITE).FindBetween(name_, KeyName(key), move, true);
}

bool RecTable::FindBetweenIds(const std::string& key, int32_t move) {
    return Db(QOR_SITE).FindBetweenIds(name_, KeyName(key), move, true);
}

bool RecTable::FindListAppend(const std::string& key) {
    return Db(QOR_SITE).FindList(name_, KeyName(key), DbDesc::kBeforeFirst, false);
}

bool RecTable::FindListOrAppend(const std::string& key) {
    return Db(QOR_SITE).FindListOr(name_, KeyName(key), DbDesc::kBeforeFirst, false);
}

bool RecTable::FindGreaterAppend(const std::string& key) {
    return Db(QOR_SITE).FindGreater(name_, KeyName(key), DbDesc::kBeforeFirst, false);
}

bool RecTable::FindLessAppend(const std::string& key) {
    return Db(QOR_SITE).FindLess(name_, KeyName(key), DbDesc::kBeforeFirst, false);
}

bool RecTable::FindBetweenAppend(const std::string& key) {
    return Db(QOR_SITE).FindBetween(name_, KeyName(key), DbDesc::kBeforeFirst, false);
}

bool RecTable::FindBetweenIdsAppend(const std::string& key) {
    return Db(QOR_SITE).FindBetweenIds(name_, KeyName(key), DbDesc::kBeforeFirst, false);
}

bool RecTable::NextStoredRow() {
    return Db(QOR_SITE).NextRow(name_, idHint_);
}

std::string RecTable::Aggregate(const std::string& field, int32_t operation) {
    DbDesc& db = Db(QOR_SITE);
    return db.Aggregate(name_, FieldName(field), operation);
}

// ---- Slots 38 to 52: changes and rows ----------------------------------------------

void RecTable::NewRec() {
    Db(QOR_SITE).NewRec(name_, idHint_);
}

bool RecTable::ModRec(bool strict) {
    return Db(QOR_SITE).ModRec(name_, strict);
}

bool RecTable::DelRec(bool strict) {
    return Db(QOR_SITE).DelRec(name_, strict);
}

void RecTable::TruncateFile() {
    Db(QOR_SITE).TruncateFile(name_);
}

bool RecTable::SaveRow(bool strict) {
    return Db(QOR_SITE).SaveRow(name_, strict);
}

bool RecTable::DropCurrentRow() {
    return Db(QOR_SITE).DropCurrentRow(name_);
}

int32_t RecTable::GetRowIndex() {
    return Db(QOR_SITE).GetRowIndex(name_);
}

bool RecTable::SetRowIndex(int32_t index) {
    return Db(QOR_SITE).SetRowIndex(name_, index);
}

void RecTable::ClearRecord() {
    Db(QOR_SITE).ClearRecord(name_);
}

bool RecTable::ClearRows() {
    return Db(QOR_SITE).ClearRowsByName(name_);
}

int32_t RecTable::GetRecordLength() {
    return Db(QOR_SITE).GetRecordLength(name_);
}

uint32_t RecTable::GetFldLength(const std::string& field, bool asText) {
    return static_cast<uint32_t>(Db(QOR_SITE).GetFieldLength(name_, field, asText));
}

bool RecTable::RefreshRow(bool strict) {
    return Db(QOR_SITE).ReadCurrentRec(name_, strict);
}

int32_t RecTable::GetRowCount() {
    return Db(QOR_SITE).GetRowCount(name_);
}

bool RecTable::IsEmpty() {
    return GetRowCount() == 0;
}

// ---- Slots 53 to 66: sorting, keys and searching the rows ----------------------------

void RecTable::SortRows(const std::string& field, bool descending, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.SortRows(name_, FieldName(field), descending);
}

std::string RecTable::GetSortField() {
    return Db(QOR_SITE).GetSortField(name_);
}

void RecTable::GetCompoundKeyMembers(const std::string& key, StrVector& members) {
    DbDesc& db = Db(QOR_SITE);
    members.clear();
    db.GetCompoundKeyMembers(name_, KeyName(key), members);
    ToAliases(members);
}

bool RecTable::IsCompoundKey(const std::string& field) {
    return Db(QOR_SITE).IsCompoundKey(name_, KeyName(field));
}

bool RecTable::IsKeyMember(const std::string& key, const std::string& field) {
    return Db(QOR_SITE).IsKeyMember(name_, KeyName(key), field);
}

void RecTable::GetKeyMembers(const std::string& key, StrVector& members) {
    DbDesc& db = Db(QOR_SITE);
    members.clear();
    db.GetKeyMembers(name_, KeyName(key), members);
    ToAliases(members);
}

void RecTable::GetFldTexts(const StrVector& names, StrVector& texts) {
    DbDesc& db = Db(QOR_SITE);
    StrVector fields;
    for (const std::string& name : names)
        fields << FieldName(name);
    db.GetFieldTexts(name_, fields, texts);
}

bool RecTable::GoToMatch(const TextPairs& pairs, int32_t start) {
    DbDesc& db = Db(QOR_SITE);
    return db.GoToMatch(name_, MatchList(pairs), start);
}

bool RecTable::GoToMatchField(const std::string& field, const std::string& value, int32_t start) {
    DbDesc& db = Db(QOR_SITE);
    return db.GoToMatchField(name_, FieldName(field), value, start);
}

int32_t RecTable::FindMatch(const TextPairs& pairs, int32_t start) {
    DbDesc& db = Db(QOR_SITE);
    return db.FindMatch(name_, MatchList(pairs), start);
}

int32_t RecTable::FindMatchField(const std::string& field, const std::string& value,
                                 int32_t start) {
    DbDesc& db = Db(QOR_SITE);
    return db.FindMatchField(name_, FieldName(field), value, start);
}

bool RecTable::DropRow(int32_t index) {
    return Db(QOR_SITE).DropRow(name_, index);
}

int32_t RecTable::DropMatchField(const std::string& field, const std::string& value,
                                 int32_t start) {
    DbDesc& db = Db(QOR_SITE);
    return db.DropMatchField(name_, FieldName(field), value, start);
}

void RecTable::DropAllMatchField(const std::string& field, const std::string& value,
                                 int32_t start) {
    DbDesc& db = Db(QOR_SITE);
    db.DropAllMatchField(name_, FieldName(field), value, start);
}

// ---- Slots 67 to 70: id sequence and count -----------------------------------------

const std::string& RecTable::GetNextIdName() {
    return nextIdName_;
}

void RecTable::SetNextIdName(const std::string& name) {
    nextIdName_ = name;
}

int32_t RecTable::GetNextId() {
    return Db(QOR_SITE).GetNextId(nextIdName_);
}

int32_t RecTable::GetCount() {
    return Db(QOR_SITE).GetCount(name_);
}

// ---- Slots 71 to 76: aliases --------------------------------------------------------

bool RecTable::RenameField(const std::string& newName, const std::string& field) {
    const std::string alias = ToUpper(newName);
    const std::string target = ToUpper(field);
    if (alias == target)
        return true;
    if (const auto it = aliases_.find(alias); it != aliases_.end()) {
        if (it->second == target)
            return true;
        Raise(kBadAlias, QOR_HERE, StrVector(alias));
    }
    if (aliases_.count(target) == 0)
        Raise(kNoField, QOR_HERE, StrVector(target));
    aliases_.Remove(target);
    const bool added = aliases_.Add(alias, target);
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
    return added;
}

bool RecTable::SetAliases(const TextPairs& pairs) {
    for (const auto& [newName, field] : pairs)
        if (!RenameField(newName, field))
            return false;
    return true;
}

std::string RecTable::GetFieldAlias(const std::string& name, bool raise) {
    const std::string upper = ToUpper(name);
    for (const auto& [alias, field] : aliases_)
        if (field == upper)
            return alias;
    if (raise)
        RaiseNoField(upper);
    return "";
}

bool RecTable::Commit() {
    Raise(DbDescError::kNotAvailable, QOR_HERE);
}

void RecTable::GetAliases(QoMap<std::string, std::string>& aliases) {
    for (const auto& [alias, field] : aliases_)
        aliases.Add(field, alias);
}

int16_t RecTable::GetFldIndex(const std::string& name) {
    const std::string upper = ToUpper(name);
    const auto alias = aliases_.find(upper);
    const auto field = alias == aliases_.end() ? fields_.end() : fields_.find(alias->second);
    if (field == fields_.end())
        Raise(kNoField, QOR_HERE, StrVector(upper));
    return static_cast<int16_t>(std::distance(fields_.begin(), field));
}

// ---- Slots 77 to 83: bookmarks and cursors ------------------------------------------

void RecTable::CreateBookmark(const std::string& name) {
    if (bookmarks_.count(name))
        Raise(kBookmarkExists, QOR_HERE, StrVector(name));
    RecBookmark bookmark;
    DbDesc& db = Db(QOR_SITE);
    if (const int32_t code = bookmark.Assign(&db, name_))
        Raise(code, QOR_HERE, StrVector(name));
    bookmarks_.emplace(name, bookmark);
}

void RecTable::DropBookmark(const std::string& name) {
    bookmarks_.erase(name);
}

bool RecTable::GoToBookmark(const std::string& name) {
    const auto it = bookmarks_.find(name);
    if (it == bookmarks_.end())
        Raise(kNoBookmark, QOR_HERE, StrVector(name));
    if (const int32_t code = it->second.GoTo())
        Raise(code, QOR_HERE, StrVector(name));
    return true;
}

bool RecTable::SetBookmark(const std::string& name) {
    const auto it = bookmarks_.find(name);
    if (it == bookmarks_.end())
        Raise(kNoBookmark, QOR_HERE, StrVector(name));
    if (const int32_t code = it->second.Set())
        Raise(code, QOR_HERE, StrVector(name));
    return true;
}

bool RecTable::CreateCursor(const std::string& name, const std::string& key) {
    if (cursors_.count(name))
        Raise(kCursorExists, QOR_HERE, StrVector(name));
    const std::string cursorKey = KeyName(key);
    RecCursor cursor;
    DbDesc& db = Db(QOR_SITE);
    if (const int32_t code = cursor.Assign(&db, name_, cursorKey))
        Raise(code, QOR_HERE, StrVector(name));
    cursors_.emplace(name, cursor);
    return true;
}

void RecTable::DropCursor(const std::string& name) {
    cursors_.erase(name);
}

bool RecTable::CursorMove(const std::string& name, int32_t direction, int32_t) {
    const auto it = cursors_.find(name);
    if (it == cursors_.end())
        Raise(kNoCursor, QOR_HERE, StrVector(name));
    const int32_t code = it->second.Position(direction);
    if (code == kNotFound)
        return false;
    if (code != 0)
        Raise(code, QOR_HERE);
    return true;
}

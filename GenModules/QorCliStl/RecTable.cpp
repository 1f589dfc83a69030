/*
 * RecTable is a thin handle on one table of a DbDesc. Almost every method fetches the database
 * with Db(QOR_SITE) and forwards the call with the table's name_, often with idHint_ as well.
 * Caller-facing field and key names are first turned into the database's names by FieldName and
 * KeyName, and results are turned back into aliases where the code does so. The object itself
 * keeps only a few things: the field set, named bookmarks and cursors, and the name of the id
 * sequence. Failures are reported as dberr codes through Raise.
 */
#include "GenModules/QorCliStl/RecTable.h"

#include <memory>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecTableFieldSet.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

// Short local names for the dberr codes used by the attach check, bookmarks and cursors;
// CursorMove compares against kNotFound rather than raising it.
constexpr int32_t kNotAttached = dberr::kNotInitialized;
constexpr int32_t kNoBookmark = dberr::kNoBookmark;
constexpr int32_t kBookmarkExists = dberr::kBookmarkExists;
constexpr int32_t kNoCursor = dberr::kNoCursor;
constexpr int32_t kCursorExists = dberr::kCursorExists;
constexpr int32_t kNotFound = dberr::kNotFound;

using dberr::Raise;

}  // namespace

// ---- Construction ---------------------------------------------------------------

// The field's constructor from a table stands here, on the tables' side: a
// field is part of the client core and knows no table.
RecFld::RecFld(const RecTable& table, const std::string& field, bool detached)
    : RecFld(table.GetDbDescChecked(QOR_HERE), table.GetName(), field, detached) {}

RecTable::~RecTable() = default;

// ---- Field access ---------------------------------------------------------------

void RecTable::GetFldEntries(QoVector<DbdFieldEntry>& entries) const {
    // The database fills `entries` with the descriptors of this table's fields; what the trailing
    // true selects is decided by DbDesc.
    Db(QOR_SITE).GetFieldEntries(name_, entries, true);
}

// A name listed twice builds only one field, but every occurrence still gets an alias entry and
// stays in `names`; for {"A","B","A"} the set has two fields and a names list of three. A RecFld
// that cannot be built throws before TakeFields, so the old set stays in place.
void RecTable::SetFldList(const StrVector& names) {
    // Bound fields need the table's database. The new set replaces the old
    // one only when every field could be built.
    DbDesc& db = Db(QOR_SITE);
    auto set = std::make_shared<FieldSet>();
    for (const std::string& name : names) {
        if (set->slots.count(name) == 0)
            set->Add(name, RecFld(&db, name_, name, false));
        set->aliases.Add(name, name);
    }
    set->names = names;
    // Each field in the finished set gets its own heap copy, and TakeFields takes these together
    // with the set.
    std::vector<std::unique_ptr<RecFld>> fields;
    for (const RecFld& field : set->fields)
        fields.push_back(std::make_unique<RecFld>(field));
    TakeFields(std::move(set), std::move(fields));
}

// The key is read from the other table's names list at the same index as the field, so the method
// relies on that list lining up with field order. A key that is already in the new set is skipped,
// which means the first field under a key wins.
void RecTable::CopyFlds(const RecTable& other) {
    // Built aside (`other` may be this table) and taken only when complete.
    // Each field keeps the key the other table holds it under, which its
    // names list and aliases use.
    auto set = std::make_shared<FieldSet>();
    for (int32_t i = 0; i < other.GetFldCount(); ++i) {
        const RecFld& field = other.GetFldAt(i);
        const std::string& key = other.fieldSet_->names[static_cast<size_t>(i)];
        if (set->slots.count(key) != 0)
            continue;
        if (field.IsDetached()) {
            // A detached field holds its value itself: the copy takes it along.
            const DbdFieldEntry entry = field.GetDescriptor();
            // The copy is rebuilt from the descriptor with the same type and length; the last
            // argument is the unsigned flag of the RecFld constructor, set when the descriptor's
            // flags equal 4.
            RecFld copy(name_, field.GetName(), entry.type, static_cast<uint16_t>(entry.length),
                        entry.flags == 4);
            copy.SetString(field.GetString());
            set->Add(key, copy);
        } else {
            // A bound field is not copied. It is rebuilt against this table's database under this
            // table's name, so it reads this table's record and not the other one's.
            set->Add(key, RecFld(&Db(QOR_SITE), name_, field.GetName(), false));
        }
    }
    // Aliases and the names list come over whole, including any key that was skipped above as a
    // duplicate.
    set->aliases = other.fieldSet_->aliases;
    set->names = other.fieldSet_->names;
    std::vector<std::unique_ptr<RecFld>> fields;
    for (const RecFld& field : set->fields)
        fields.push_back(std::make_unique<RecFld>(field));
    TakeFields(std::move(set), std::move(fields));
}

// ---- Names ------------------------------------------------------------------------

const char* RecTable::GetDbName() const {
    return Db(QOR_SITE).GetDbName();
}

// Joins the database name and the table name with a dot; database "SALES" and table "ORDERS" give
// "SALES.ORDERS".
std::string RecTable::GetFullName() const {
    return std::string(GetDbName()) + "." + name_;
}

// Raises kNotAttached at the caller's `where` when no database is attached; otherwise it returns
// the pointer, never null.
DbDesc* RecTable::GetDbDescChecked(const ExceptLocation& where) const {
    if (!db_)
        Raise(kNotAttached, where);
    return db_;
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

// Transactions are opened and closed on the whole database by name and do not involve name_; this
// table only serves as the path to the DbDesc.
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
    return Db(QOR_SITE).MoveRec(direction, name_, idHint_);
}

bool RecTable::MoveByKey(int32_t direction, const std::string& key, int32_t) {
    return Db(QOR_SITE).MoveByKey(direction, key, name_);
}

// Unlike Move, this does not go to the database directly: it reuses SetRowIndex, which passes
// idHint_ along with the index.
bool RecTable::GoToRow(int32_t index, int32_t) {
    return SetRowIndex(index);
}

bool RecTable::MoveRow(int32_t direction, int32_t) {
    return Db(QOR_SITE).MoveRow(direction, name_, idHint_);
}

void RecTable::SetKey(const std::string& key) {
    Db(QOR_SITE).DefineKey(name_, idHint_, KeyName(key));
}

// An empty key is returned as it stands. Otherwise a key that has an alias is given back under
// that alias, so callers see the same name they pass to SetKey.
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
    // When KeyName yields an empty name the answer is false, and the database is not asked.
    const std::string key = KeyName(field);
    return !key.empty() && db.IsUniqueKey(name_, key);
}

// Every plain find passes true as its last flag, while the Append variants below pass false and
// are otherwise the same calls.
bool RecTable::FindRec(int32_t) {
    return Db(QOR_SITE).FindRec(name_, idHint_, true);
}

// The key is defined on the database before the find and is not reset afterwards. A later FindRec
// without a key therefore searches on this key.
bool RecTable::FindRecByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, idHint_, KeyName(key));
    return db.FindRec(name_, idHint_, true);
}

bool RecTable::FindRecNext(int32_t) {
    return Db(QOR_SITE).FindRecNext(name_, idHint_, true);
}

bool RecTable::FindRecNextByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, idHint_, KeyName(key));
    return db.FindRecNext(name_, idHint_, true);
}

bool RecTable::FindRecPrev(int32_t) {
    return Db(QOR_SITE).FindRecPrev(name_, idHint_, true);
}

bool RecTable::FindRecPrevByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, idHint_, KeyName(key));
    return db.FindRecPrev(name_, idHint_, true);
}

// Same search as FindRec, but with the last flag false.
bool RecTable::FindRecAppend(int32_t) {
    return Db(QOR_SITE).FindRec(name_, idHint_, false);
}

bool RecTable::FindRecAppendByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, idHint_, KeyName(key));
    return db.FindRec(name_, idHint_, false);
}

bool RecTable::FindRecNextAppend(int32_t) {
    return Db(QOR_SITE).FindRecNext(name_, idHint_, false);
}

bool RecTable::FindRecNextAppendByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, idHint_, KeyName(key));
    return db.FindRecNext(name_, idHint_, false);
}

bool RecTable::FindRecPrevAppend(int32_t) {
    return Db(QOR_SITE).FindRecPrev(name_, idHint_, false);
}

bool RecTable::FindRecPrevAppendByKey(const std::string& key, int32_t) {
    DbDesc& db = Db(QOR_SITE);
    db.DefineKey(name_, idHint_, KeyName(key));
    return db.FindRecPrev(name_, idHint_, false);
}

void RecTable::UseSecondaryRows() {
    Db(QOR_SITE).UseSecondaryRows(name_);
}

// ---- Slots 24 to 37: list queries --------------------------------------------------

bool RecTable::FindList(const std::string& key, int32_t move) {
    // The list queries pass the caller's move through. Their Append counterparts always start from
    // DbDesc::kBeforeFirst and pass false.
    return Db(QOR_SITE).FindList(name_, idHint_, KeyName(key), move, true);
}

bool RecTable::FindListOr(const std::string& key, int32_t move) {
    return Db(QOR_SITE).FindListOr(name_, idHint_, KeyName(key), move, true);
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
    return Db(QOR_SITE).FindList(name_, idHint_, KeyName(key), DbDesc::kBeforeFirst, false);
}

bool RecTable::FindListOrAppend(const std::string& key) {
    return Db(QOR_SITE).FindListOr(name_, idHint_, KeyName(key), DbDesc::kBeforeFirst, false);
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

// The field name is translated before the call; `operation` goes to the database untouched, and
// the result comes back as text.
std::string RecTable::Aggregate(const std::string& field, int32_t operation) {
    DbDesc& db = Db(QOR_SITE);
    return db.Aggregate(name_, FieldName(field), operation);
}

// ---- Slots 38 to 52: changes and rows ----------------------------------------------

void RecTable::NewRec() {
    Db(QOR_SITE).NewRec(name_, idHint_);
}

bool RecTable::ModRec(bool strict) {
    return Db(QOR_SITE).ModRec(name_, idHint_, strict);
}

bool RecTable::DelRec(bool strict) {
    return Db(QOR_SITE).DelRec(name_, idHint_, strict);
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
    return Db(QOR_SITE).GetRowIndex(name_, idHint_);
}

bool RecTable::SetRowIndex(int32_t index) {
    return Db(QOR_SITE).SetRowIndex(name_, idHint_, index);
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
    return Db(QOR_SITE).GetRowCount(name_, idHint_);
}

// Derived from GetRowCount, so it costs one row-count query to the database.
bool RecTable::IsEmpty() {
    return GetRowCount() == 0;
}

// ---- Slots 53 to 66: sorting, keys and searching the rows ----------------------------

void RecTable::SortRows(const std::string& field, bool descending, int32_t) {
    // The third argument is ignored; the sort field is translated from alias to field name before
    // it reaches the database.
    DbDesc& db = Db(QOR_SITE);
    db.SortRows(name_, idHint_, FieldName(field), descending);
}

std::string RecTable::GetSortField() {
    return Db(QOR_SITE).GetSortField(name_);
}

// `members` is cleared first, so stale entries never mix in. The database's field names are then
// replaced by aliases in place through ToAliases.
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

// Each requested name is translated to a field name before the lookup. `texts` is not cleared
// here; filling it is left to the database.
void RecTable::GetFldTexts(const StrVector& names, StrVector& texts) {
    DbDesc& db = Db(QOR_SITE);
    StrVector fields;
    for (const std::string& name : names)
        fields << FieldName(name);
    db.GetFieldTexts(name_, fields, texts);
}

// The pairs are turned into the database's match list by MatchList before the search from `start`.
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

bool RecTable::Commit() {
    Raise(DbDescError::kNotAvailable, QOR_HERE);
}

// ---- Slots 77 to 83: bookmarks and cursors ------------------------------------------

void RecTable::CreateBookmark(const std::string& name) {
    // A name that is already taken raises kBookmarkExists. The bookmark is stored only after
    // Assign returns 0, and any nonzero code is raised together with the bookmark's name.
    if (bookmarks_.count(name))
        Raise(kBookmarkExists, QOR_HERE, StrVector(name));
    RecBookmark bookmark;
    DbDesc& db = Db(QOR_SITE);
    if (const int32_t code = bookmark.Assign(&db, name_))
        Raise(code, QOR_HERE, StrVector(name));
    bookmarks_.emplace(name, bookmark);
}

void RecTable::DropBookmark(const std::string& name) {
    // Erasing an unknown name does nothing.
    bookmarks_.erase(name);
}

// An unknown name raises kNoBookmark, and a failing GoTo raises its code, so the method only ever
// returns true.
bool RecTable::GoToBookmark(const std::string& name) {
    const auto it = bookmarks_.find(name);
    if (it == bookmarks_.end())
        Raise(kNoBookmark, QOR_HERE, StrVector(name));
    if (const int32_t code = it->second.GoTo())
        Raise(code, QOR_HERE, StrVector(name));
    return true;
}

// Same checks as GoToBookmark, applied to Set on the stored bookmark.
bool RecTable::SetBookmark(const std::string& name) {
    const auto it = bookmarks_.find(name);
    if (it == bookmarks_.end())
        Raise(kNoBookmark, QOR_HERE, StrVector(name));
    if (const int32_t code = it->second.Set())
        Raise(code, QOR_HERE, StrVector(name));
    return true;
}

// The key is translated through KeyName before the cursor is bound. The cursor is added to
// cursors_ only when Assign returns 0.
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
    // A result of kNotFound becomes false and is not treated as an error. Any other nonzero code
    // is raised, without the cursor's name, and 0 gives true.
    const int32_t code = it->second.Position(direction);
    if (code == kNotFound)
        return false;
    if (code != 0)
        Raise(code, QOR_HERE);
    return true;
}

// RecTable: the field set of a table object: the layout it shares with the
// other table objects of its table, the field objects it makes on first use,
// and field names and aliases.
#include "GenModules/QorCliStl/RecTable.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecTableFieldSet.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;
using namespace rectable_detail;

namespace {

// Builds and serves a table object's field set. The constructor takes a layout that LayoutOf
// shares across every table object with the same dictionary stamp, table id and name, holds its
// FieldSet by shared_ptr and leaves one empty slot per field, which FieldAt fills on first use
// with a RecFld bound to this table's DbDesc. FindFld tries the set's index (or its short list),
// then the names kept in lookup_, then ResolveFld through the upper-cased aliases. Every change of
// fields or aliases first calls OwnFields, then drops the index and clears lookup_, so no stale
// name or pointer survives.
constexpr int32_t kNoTable = dberr::kNoTable;
constexpr int32_t kNoField = dberr::kNoField;
constexpr int32_t kBadAlias = dberr::kBadAlias;

using dberr::Raise;

// The fields of one table as a table object starts with them, looked up by
// name in the dictionary once and kept under the dictionary's stamp, so that
// every later table object of that table shares them. The fields are bound
// to the DbDesc they were first built on; each table object makes its own,
// bound to its DbDesc, from them.
struct TableLayout {
    DbdRecordEntry record{};
    std::shared_ptr<RecTable::FieldSet> fields;
};

// Without a dictionary the key would carry stamp 0, so the layout is built on each call and not
// kept. The lock is released while building: two callers may build the same layout, emplace keeps
// the one stored first, and the later caller returns its own.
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
    auto set = std::make_shared<RecTable::FieldSet>();
    QoVector<DbdFieldEntry> entries;
    StrVector names;
    db.GetFieldEntries(id, entries, false);
    db.GetFieldNames(id, names, false);
    set->names = names;
    // Entries and names are walked together up to the shorter list, and each name is its own
    // alias. For a name listed twice, Add returns the existing slot, so the name keeps one slot
    // while names still lists it twice.
    for (size_t i = 0; i < entries.size() && i < names.size(); ++i) {
        set->Add(names[i], RecFld(&db, name, names[i], false));
        set->aliases.Add(names[i], names[i]);
    }
    // Only aliases with no small letter and no zero or non-ASCII byte are indexed: "CUST_ID" is,
    // while a name with a byte above 127 is found through ResolveFld.
    for (const auto& [alias, field] : set->aliases)
        if (IsPlainName(alias) && std::none_of(alias.begin(), alias.end(),
                                               [](char c) { return c != platform::AsciiUpper(c); }))
            set->index.emplace(alias, set->slots.Get(field));
    // With at most 12 entries the list copy is made; Indexed searches the list whenever it is
    // non-empty, so the hash index is then kept but not searched.
    if (set->index.size() <= RecTable::FieldSet::kFew)
        set->few.assign(set->index.begin(), set->index.end());
    layout->fields = std::move(set);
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

// The field set of a table object without fields.
std::shared_ptr<RecTable::FieldSet> NoFields() {
    // One static empty set for every unattached table; use_count is above one, so OwnFields copies
    // it before any change.
    static const auto none = std::make_shared<RecTable::FieldSet>();
    return none;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------

RecTable::FieldObjects::FieldObjects(const FieldObjects& other) {
    // Field objects already made are copied; empty slots stay empty and are made from the set when
    // used.
    slots.reserve(other.slots.size());
    for (const std::unique_ptr<RecFld>& field : other.slots)
        slots.push_back(field ? std::make_unique<RecFld>(*field) : nullptr);
}

RecTable::FieldObjects& RecTable::FieldObjects::operator=(const FieldObjects& other) {
    if (this != &other) {
        // Copy first, then swap: if a copy throws, this object keeps its slots.
        FieldObjects copy(other);
        slots.swap(copy.slots);
    }
    return *this;
}

RecTable::RecTable() : fieldSet_(NoFields()) {}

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
    fieldSet_ = layout->fields;
    // Every slot starts null, so building a table object makes no RecFld.
    fields_.slots.resize(fieldSet_->fields.size());
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
}

// ---- Field access ---------------------------------------------------------------

void RecTable::RaiseNoField(const std::string& what) const {
    Raise(kNoField, QOR_HERE, StrVector(name_) << what);
}

RecFld& RecTable::FieldAt(int32_t slot) const {
    std::unique_ptr<RecFld>& field = fields_.slots[static_cast<size_t>(slot)];
    if (!field) {
        // Only a set built from the dictionary leaves fields to be made.
        const RecFld& start = fieldSet_->fields[static_cast<size_t>(slot)];
        field = std::make_unique<RecFld>(db_, start);
    }
    return *field;
}

RecTable::FieldSet& RecTable::OwnFields() {
    for (size_t slot = 0; slot < fields_.slots.size(); ++slot)
        FieldAt(static_cast<int32_t>(slot));
    // A count above one means another table object or the layout cache holds the set; changing a
    // copy leaves theirs as it is. All field objects are made first, so none has to be made later
    // from the copied set's fields.
    if (fieldSet_.use_count() > 1)
        fieldSet_ = std::make_shared<FieldSet>(*fieldSet_);
    return *fieldSet_;
}

void RecTable::TakeFields(std::shared_ptr<FieldSet> set,
                          std::vector<std::unique_ptr<RecFld>> fields) {
    fieldSet_ = std::move(set);
    fields_.slots = std::move(fields);
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
}

int32_t RecTable::GetFldCount() const {
    return static_cast<int32_t>(fieldSet_->fields.size());
}

void RecTable::GetFldNames(StrVector& names) const {
    names = fieldSet_->names;
}

const RecFld& RecTable::FindFld(std::string_view name) const {
    if (const int32_t slot = fieldSet_->Indexed(name); slot >= 0)
        return FieldAt(slot);
    // Reached for sets without an index or for names the index lacks; keys are names as callers
    // spelled them.
    if (const auto it = lookup_.byName.find(name); it != lookup_.byName.end())
        return *it->second;
    return ResolveFld(name);
}

const RecFld& RecTable::ResolveFld(std::string_view name) const {
    const std::string upper = ToUpper(std::string(name));
    const RecFld* field = nullptr;
    try {
        // A QorExceptBase from either lookup becomes 2003 with the upper-cased name.
        field = &FieldAt(fieldSet_->slots.Get(fieldSet_->aliases.Get(upper)));
    } catch (const QorExceptBase&) {
        RaiseNoField(upper);
    }
    // Only ASCII names are remembered, as spelled, so "cust_id" and "CUST_ID" become two entries
    // for one field. The pointer stays valid because slot objects do not move until TakeFields or
    // a copy replaces them, and lookup_ is cleared then too.
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
        lookup_.byName.emplace(name, field);
    return *field;
}

const RecFld& RecTable::GetFldAt(int32_t index) const {
    // The whole index is checked: a position the list does not hold is no field.
    if (index >= 0 && index < GetFldCount()) {
        try {
            // index is a position in names (which may list a key twice), turned into a slot
            // through slots.
            return FieldAt(fieldSet_->slots.Get(fieldSet_->names[static_cast<size_t>(index)]));
        } catch (const QorExceptBase&) {
        }
    }
    RaiseNoField(std::to_string(index));
}

RecFld& RecTable::GetFldAt(int32_t index) {
    return const_cast<RecFld&>(std::as_const(*this).GetFldAt(index));
}

bool RecTable::HasAlias(const std::string& name, bool realOnly) const {
    const std::string upper = ToUpper(name);
    return realOnly ? fieldSet_->slots.count(upper) != 0 : fieldSet_->aliases.count(upper) != 0;
}

void RecTable::AddFld(const RecFld& field) {
    const std::string value = field.GetString();
    if (HasAlias(value, false))
        Raise(kNoField, QOR_HERE, StrVector(field.GetName()));
    if (field.GetName().empty())
        Raise(kNoField, QOR_HERE);
    const std::string upper = ToUpper(field.GetName());
    FieldSet& set = OwnFields();
    const int32_t slot = set.Add(upper, field);
    // A new key gets slot fields_.slots.size() and a field object is stored for it. A duplicate
    // key returns its old slot and keeps the old field object, while its name is still appended to
    // names.
    if (static_cast<size_t>(slot) == fields_.slots.size())
        fields_.slots.push_back(std::make_unique<RecFld>(field));
    set.names << upper;
    set.aliases.Add(upper, upper);
    // The set no longer matches the dictionary: lookups now go through lookup_ and ResolveFld.
    set.DropIndex();
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
}

void RecTable::AddFieldValue(const RecFld& field, const std::string& value) {
    AddFld(field);
    // For a duplicate name this sets the field object already held, not the one passed.
    GetFld(field.GetName()).SetCStr(value.c_str());
}

void RecTable::AddTextField(const std::string& field, const std::string& value, uint16_t size) {
    AddFieldValue(RecFld(name_, field, 'c', size), value);
}

// ---- Names and aliases ------------------------------------------------------------

std::string RecTable::KeyName(const std::string& key) const {
    // The index holds every alias of ASCII capitals and signs, so a plain
    // name it lacks reaches no field.
    if (!fieldSet_->index.empty() && IsPlainName(key)) {
        const int32_t slot = fieldSet_->Indexed(key);
        return slot >= 0 ? fieldSet_->keys[static_cast<size_t>(slot)] : key;
    }
    // Covers sets without an index and names with bytes the index cannot fold.
    const auto alias = fieldSet_->aliases.find(ToUpper(key));
    return alias != fieldSet_->aliases.end() ? alias->second : key;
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

// For example, renaming CUST to CLIENT while the aliases hold CUST->CUST removes CUST and adds
// CLIENT->CUST, so the field's own name no longer reaches it.
bool RecTable::RenameField(const std::string& newName, const std::string& field) {
    const std::string alias = ToUpper(newName);
    const std::string target = ToUpper(field);
    if (alias == target)
        return true;
    const QoMap<std::string, std::string>& aliases = fieldSet_->aliases;
    if (const auto it = aliases.find(alias); it != aliases.end()) {
        if (it->second == target)
            return true;
        Raise(kBadAlias, QOR_HERE, StrVector(alias));
    }
    if (aliases.count(target) == 0)
        Raise(kNoField, QOR_HERE, StrVector(target));
    FieldSet& set = OwnFields();
    set.aliases.Remove(target);
    const bool added = set.aliases.Add(alias, target);
    set.DropIndex();
    fieldsBuilt_.value = true;
    lookup_.byName.clear();
    return added;
}

// Stops at the first false; renames already made stay.
bool RecTable::SetAliases(const TextPairs& pairs) {
    for (const auto& [newName, field] : pairs)
        if (!RenameField(newName, field))
            return false;
    return true;
}

std::string RecTable::GetFieldAlias(const std::string& name, bool raise) {
    // Searches the aliases by target in the map's byte order, so the byte-smallest alias of a
    // field is returned.
    const std::string upper = ToUpper(name);
    for (const auto& [alias, field] : fieldSet_->aliases)
        if (field == upper)
            return alias;
    if (raise)
        RaiseNoField(upper);
    return "";
}

void RecTable::GetAliases(QoMap<std::string, std::string>& aliases) {
    for (const auto& [alias, field] : fieldSet_->aliases)
        aliases.Add(field, alias);
}

int16_t RecTable::GetFldIndex(const std::string& name) {
    const std::string upper = ToUpper(name);
    const QoMap<std::string, int32_t>& slots = fieldSet_->slots;
    const auto alias = fieldSet_->aliases.find(upper);
    const auto field = alias == fieldSet_->aliases.end() ? slots.end() : slots.find(alias->second);
    if (field == slots.end())
        Raise(kNoField, QOR_HERE, StrVector(upper));
    // The position in the slots map (byte order of keys), not the slot number: with keys added as
    // B, then A, A gives 0 and B gives 1.
    return static_cast<int16_t>(std::distance(slots.begin(), field));
}

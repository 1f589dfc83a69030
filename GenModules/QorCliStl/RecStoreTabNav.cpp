// RecStoreTab: the position within the stored rows and the children that
// follow it, the walk over the row combinations of a tree, and searching,
// sorting and aggregating stored rows without the database.
#include <algorithm>
#include <cstdio>
#include <exception>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabImage.h"
#include "GenModules/QorUtils/QorUtils.h"

using namespace qorutils;

namespace {

// Caps the text of a maximum or minimum taken over a field whose descriptor type is not 'c'; a 'c'
// field is cut at its own descriptor length instead.
constexpr int32_t kAggregateTextMax = 100;

// Only these two codes say what children do when their parent's row changes: take their first row,
// or none; any other code passed as a child code raises kBadDirection.
bool IsChildCode(int32_t code) {
    return code == RecStoreTab::kChildrenFirst || code == RecStoreTab::kChildrenNone;
}

// %.15g gives at most 15 significant digits with no trailing zeros, so a sum of 7 prints as 7 and
// the average 7/3 as 2.33333333333333; 64 bytes hold any such text.
std::string FormatDouble(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// A detached copy of a field, to hold values read from record images.
RecFld ValueHolder(const ImageField& field) {
    // Searching, sorting and aggregating set each row's text into such a holder and compare
    // holders, so values compare as RecFld defines it, not as plain strings.
    RecFld holder = field.Field();
    holder.SetDetached();
    return holder;
}

}  // namespace

// ---- Position ---------------------------------------------------------------------------

RowRefs* RecStoreTab::GetCurrentList() {
    // An ungrouped table lists all its live rows; a grouped one only those filed under groupKey_,
    // and null when no group has that key (for example groupKey_ -1 after a flat load), which
    // callers treat as no rows.
    if (!grouped_)
        return &live_.Rows();
    RowGroup* group = live_.FindGroup(groupKey_);
    return group ? &group->rows : nullptr;
}

StoredRow* RecStoreTab::GetCurrentRow() {
    const RowRefs* list = GetCurrentList();
    const int32_t index = IndexInUse();
    // Null both before the first row (index -1) and when the index is beyond a list that has
    // shrunk.
    if (!list || index < 0 || index >= static_cast<int32_t>(list->size()))
        return nullptr;
    return (*list)[static_cast<size_t>(index)];
}

int32_t RecStoreTab::GetCurrentRowId() {
    const StoredRow* row = GetCurrentRow();
    // Id -1 is the code-wide mark for no current row; children given -1 have no group to show.
    return row ? row->id : -1;
}

int32_t RecStoreTab::GetRowIndex() {
    return IndexInUse();
}

int32_t RecStoreTab::GetRowCount() {
    const RowRefs* list = GetCurrentList();
    // A grouped table whose key names no group counts 0 rows.
    return list ? static_cast<int32_t>(list->size()) : 0;
}

bool RecStoreTab::SetIndexInList(int32_t position, RowRefs& list, int32_t& index) {
    // -1 is the one out-of-range position accepted and it clears the record buffer; any other
    // position outside the list returns false leaving index and buffer unchanged. Children are not
    // moved here.
    if (position != -1 && (position < 0 || position >= static_cast<int32_t>(list.size())))
        return false;
    index = position;
    LoadRecord(position == -1 ? nullptr : list[static_cast<size_t>(position)]);
    return true;
}

bool RecStoreTab::GoToIndexInList(int32_t position, RowRefs& list, int32_t code, int32_t& index) {
    // The code is checked before anything moves, so a bad code changes neither position nor
    // record.
    if (!IsChildCode(code))
        Raise(dberr::kBadDirection, QOR_HERE);
    if (!SetIndexInList(position, list, index))
        return false;
    // Children follow the new row's id, or -1 when the table now stands before its first row.
    SyncChildren(code, position == -1 ? -1 : list[static_cast<size_t>(position)]->id);
    return true;
}

bool RecStoreTab::MoveInList(int32_t direction, RowRefs& list, int32_t code, int32_t& index) {
    const int32_t count = static_cast<int32_t>(list.size());
    // On an empty list the table leaves its rows; FollowParentRow passes the same value as
    // direction and code, so a child told kChildrenNone reports success on an empty group, while
    // kChildrenFirst reports failure.
    if (count == 0) {
        LeaveRows();
        return direction == kChildrenNone && code == kChildrenNone;
    }
    int32_t position = -1;
    switch (direction) {
        case DbDesc::kFirst:
            position = 0;
            break;
        case DbDesc::kPrevious:
            // At the ends Previous and Next fail without moving: with 3 rows and index 2, kNext
            // gives false and index stays 2.
            if (index < 1)
                return false;
            position = index - 1;
            break;
        case DbDesc::kNext:
            if (index + 1 >= count)
                return false;
            position = index + 1;
            break;
        case DbDesc::kLast:
            position = count - 1;
            break;
        case DbDesc::kBeforeFirst:
            position = -1;
            break;
        default:
            Raise(dberr::kBadDirection, QOR_HERE);
    }
    return GoToIndexInList(position, list, code, index);
}

void RecStoreTab::LeaveRows() {
    IndexInUse() = -1;
    // Clears the buffers of this table and every table below before the children, and through them
    // their grouped descendants, are pointed at group -1 with no current row.
    ClearRecordTree();
    // The children have no parent row to show rows of either.
    for (const auto& [name, child] : children_)
        child->FollowParentRow(-1, kChildrenNone);
}

bool RecStoreTab::SetRowIndex(int32_t position) {
    RowRefs* list = GetCurrentList();
    // Moves and loads the record but leaves children where they are; false without a list.
    return list && SetIndexInList(position, *list, IndexInUse());
}

bool RecStoreTab::GoToRow(int32_t position, int32_t code) {
    RowRefs* list = GetCurrentList();
    // Without a list the only request that counts as success is to stand before the first row with
    // no child rows.
    if (!list) {
        LeaveRows();
        return position == -1 && code == kChildrenNone;
    }
    return GoToIndexInList(position, *list, code, IndexInUse());
}

bool RecStoreTab::MoveRow(int32_t direction, int32_t code) {
    RowRefs* list = GetCurrentList();
    if (!list) {
        LeaveRows();
        return direction == kChildrenNone && code == kChildrenNone;
    }
    return MoveInList(direction, *list, code, IndexInUse());
}

bool RecStoreTab::NextStoredRow() {
    RowRefs* list = GetCurrentList();
    if (!list)
        return false;
    const int32_t next = IndexInUse() + 1;
    if (next >= static_cast<int32_t>(list->size()))
        return false;
    // Children are sent to no row rather than their first; the combination walk steps them itself
    // afterwards.
    return GoToIndexInList(next, *list, kChildrenNone, IndexInUse());
}

bool RecStoreTab::SyncChildren(int32_t code, int32_t rowId) {
    // The code is checked even when there are no children; ungrouped children ignore the call in
    // FollowParentRow.
    if (!IsChildCode(code))
        Raise(dberr::kBadDirection, QOR_HERE);
    for (const auto& [name, child] : children_)
        child->FollowParentRow(rowId, code);
    return true;
}

void RecStoreTab::FollowParentRow(int32_t rowId, int32_t code) {
    // An ungrouped child keeps its rows and position whatever the parent does.
    if (!grouped_)
        return;
    groupKey_ = rowId;
    groupIndex_ = -1;
    // The code is used both as direction and as child code, so kChildrenFirst takes this table's
    // first row and passes kChildrenFirst on down.
    MoveRow(code, code);
}

void RecStoreTab::RevalidatePosition(int32_t previousId) {
    RowRefs* list = GetCurrentList();
    int32_t& index = IndexInUse();
    // An index still inside the list is kept even though the list may now hold another row there;
    // anything else becomes -1.
    if (!list || index < -1 || index >= static_cast<int32_t>(list->size()))
        index = -1;
    const StoredRow* row = index == -1 ? nullptr : (*list)[static_cast<size_t>(index)];
    LoadRecord(row);
    const int32_t id = row ? row->id : -1;
    // Children resync only when the row now current differs from previousId: a sort that moves a
    // different row under the same index resyncs them, an unchanged row does not.
    if (id != previousId)
        SyncChildren(row ? kChildrenFirst : kChildrenNone, id);
}

int32_t RecStoreTab::IndexOfId(int32_t rowId) const {
    // Searches all live rows regardless of groups; -1 when no row has the id.
    const RowRefs& rows = live_.Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->id == rowId)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t RecStoreTab::IndexOfIdInGroup(int32_t rowId) const {
    // -1 also when groupKey_ names no group.
    const RowGroup* group = live_.FindGroup(groupKey_);
    return group ? group->IndexOf(rowId) : -1;
}

// ---- Walking the row combinations ---------------------------------------------------------

void RecStoreTab::NextJoinedRow(int32_t groupKey, bool& found) {
    // grouped_ is forced on for the walk and set back on every exit, early returns and exceptions
    // alike.
    struct Restore {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{grouped_, grouped_};
    grouped_ = true;
    RowGroup* group = live_.FindGroup(groupKey);
    if (!group) {
        found = false;
        return;
    }
    // groupIndex_ -1 means the walk has not yet begun in this group, so the first step is simply
    // the group's next stored row.
    if (groupIndex_ == -1) {
        found = NextRowInGroup(*group);
        return;
    }
    // The fastest wheel is the child with the greatest name; a wheel that
    // runs out goes back to its first row and the next one turns.
    const int32_t rowId = GetCurrentRowId();
    // If found comes in true no wheel turns; each wheel that runs out is put back on its first row
    // with its own children on their first rows before the next wheel is tried.
    for (auto it = children_.rbegin(); it != children_.rend() && !found; ++it) {
        it->second->NextJoinedRow(rowId, found);
        if (!found)
            it->second->MoveRow(DbDesc::kFirst, kChildrenFirst);
    }
    // Only when every child wheel ran out does this table step to its next row.
    if (!found)
        found = NextRowInGroup(*group);
}

// The group argument is not read: stepping uses the current list, chosen by groupKey_. With
// kCodeInnerJoin rows whose children give no row are skipped; without it the first next row is
// taken regardless.
bool RecStoreTab::NextRowInGroup(RowGroup&) {
    bool childResult = true;
    bool advanced = false;
    do {
        advanced = NextStoredRow();
        if (!advanced)
            break;
        const int32_t rowId = GetCurrentRowId();
        for (const auto& [name, child] : children_)
            child->NextJoinedRow(rowId, childResult);
        // Asked only when a child has no row: the rows with children come fast.
    } while (!childResult && HasOption(kCodeInnerJoin));
    return advanced;
}

// ---- Searching ----------------------------------------------------------------------------

int32_t RecStoreTab::FindMatchInList(const TextPairs& pairs, int32_t start) {
    const RowRefs* list = GetCurrentList();
    // No list, or a start outside it, means no match.
    if (!list || start < 0 || start >= static_cast<int32_t>(list->size()))
        return -1;
    struct Condition {
        ImageField field;
        RecFld holder;
        // value refers into pairs, which outlives the search.
        const std::string& value;
    };
    std::vector<Condition> conditions;
    for (const auto& [name, value] : pairs) {
        ImageField field(*this, name);
        conditions.push_back({field, ValueHolder(field), value});
    }
    // Every condition must hold; the first matching index at or after start wins, so start 2 never
    // returns rows 0 or 1.
    for (size_t i = static_cast<size_t>(start); i < list->size(); ++i) {
        const char* image = (*list)[i]->data;
        const bool match = std::all_of(conditions.begin(), conditions.end(), [&](Condition& c) {
            // The row's text goes through the holder so the comparison follows the field, not the
            // raw image bytes.
            c.holder.SetString(c.field.Text(image));
            return c.holder == c.value;
        });
        if (match)
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t RecStoreTab::FindMatchField(const std::string& field, const std::string& value,
                                    int32_t start) {
    return FindMatchInList({{field, value}}, start);
}

int32_t RecStoreTab::FindMatch(const TextPairs& pairs, int32_t start) {
    return FindMatchInList(pairs, start);
}

bool RecStoreTab::GoToMatchField(const std::string& field, const std::string& value,
                                 int32_t start) {
    return GoToMatch({{field, value}}, start);
}

bool RecStoreTab::GoToMatch(const TextPairs& pairs, int32_t start) {
    const int32_t position = FindMatchInList(pairs, start);
    // Children follow to their first row; false when nothing matched or the move failed.
    return position != -1 && GoToRow(position, kChildrenFirst);
}

// Unlike FindMatch this compares raw image text with == and moves without syncing children;
// TablePositionKeeper::Restore syncs them afterwards.
bool RecStoreTab::GoToKeyValues(const StrVector& fields, const StrVector& values) {
    RowRefs* list = GetCurrentList();
    if (!list || fields.size() != values.size())
        return false;
    std::vector<ImageField> keys;
    for (const std::string& name : fields)
        keys.emplace_back(*this, name);
    const auto matches = [&](const StoredRow& row) {
        for (size_t k = 0; k < keys.size(); ++k)
            if (keys[k].Text(row.data) != values[k])
                return false;
        return true;
    };
    // A row of another group is not this table's row while it shows its group.
    int32_t position = -1;
    // The loop does not stop at a match, so the last matching row wins: matches at 1 and 4 give 4.
    for (size_t i = 0; i < list->size(); ++i)
        if (matches(*(*list)[i]))
            position = static_cast<int32_t>(i);
    if (position == -1)
        return false;
    const StoredRow* winner = (*list)[static_cast<size_t>(position)];
    IndexInUse() = position;
    // The index not in use is kept pointing at the same row: a grouped table updates its flat
    // index, an ungrouped one its group index when the row lies in the shown group.
    if (grouped_) {
        flatIndex_ = IndexOfId(winner->id);
    } else if (const RowGroup* group = live_.FindGroup(groupKey_)) {
        const int32_t inGroup = group->IndexOf(winner->id);
        if (inGroup != -1)
            groupIndex_ = inGroup;
    } else {
        groupIndex_ = -1;
    }
    LoadRecord(winner);
    return true;
}

// ---- Sorting ------------------------------------------------------------------------------

void RecStoreTab::SortList(RowRefs& list, const std::string& field, bool descending) {
    const ImageField key(*this, field);
    std::vector<std::pair<RecFld, StoredRow*>> entries;
    entries.reserve(list.size());
    // One holder is reused; each entry takes its own copy holding that row's value.
    RecFld holder = ValueHolder(key);
    for (StoredRow* row : list) {
        holder.SetString(key.Text(row->data));
        entries.emplace_back(holder, row);
    }
    // Ties keep their order ascending; descending is the ascending order backwards.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Reversing after the stable sort reverses ties too: A(1), B(1), C(2) ascending becomes C, B,
    // A descending.
    if (descending)
        std::reverse(entries.begin(), entries.end());
    for (size_t i = 0; i < entries.size(); ++i)
        list[i] = entries[i].second;
}

// The field name is uppercased before use. Sorting changes which row sits at the index, so
// RevalidatePosition reloads and resyncs, and the keeper then restores the row by its unique key
// when kCodeKeepPosition is set. A nonzero allGroups sorts every group; otherwise only the shown
// group, and nothing when there is none.
void RecStoreTab::SortRows(const std::string& field, bool descending, int32_t allGroups) {
    const std::string name = ToUpper(field);
    TablePositionKeeper keeper(*this);
    const int32_t before = GetCurrentRowId();
    if (!grouped_) {
        SortList(live_.Rows(), name, descending);
        sortField_ = name;
    } else if (allGroups) {
        for (auto& [key, group] : live_.Groups()) {
            SortList(group.rows, name, descending);
            group.sortField = name;
        }
    } else if (RowGroup* group = live_.FindGroup(groupKey_)) {
        SortList(group->rows, name, descending);
        group->sortField = name;
    }
    RevalidatePosition(before);
}

std::string RecStoreTab::GetSortField() {
    // An ungrouped table keeps one sort field; a grouped one keeps one per group, empty when no
    // group is shown.
    if (!grouped_)
        return sortField_;
    const RowGroup* group = live_.FindGroup(groupKey_);
    return group ? group->sortField : std::string();
}

// ---- Aggregating --------------------------------------------------------------------------

std::string RecStoreTab::Aggregate(const std::string& field, int32_t kind) {
    // Kinds outside kCount to kMinimum raise kNoSummableField.
    if (kind < DbDesc::kCount || kind > DbDesc::kMinimum)
        Raise(dberr::kNoSummableField, QOR_HERE);
    const RowRefs* list = GetCurrentList();
    const RowRefs none;
    const RowRefs& rows = list ? *list : none;
    // Counts the current list, so a grouped table counts only its shown group.
    if (kind == DbDesc::kCount)
        return std::to_string(rows.size());
    const ImageField source(*this, field);
    RecFld value = ValueHolder(source);
    if (kind == DbDesc::kSum || kind == DbDesc::kAverage) {
        // An empty list gives "0" for sum and average, so no division by zero happens.
        if (rows.empty())
            return "0";
        double sum = 0;
        for (const StoredRow* row : rows) {
            value.SetString(source.Text(row->data));
            sum += value.GetDouble();
        }
        // Values 1, 2 and 4 give 7 as sum and 2.33333333333333 as average.
        return FormatDouble(kind == DbDesc::kSum ? sum : sum / static_cast<double>(rows.size()));
    }
    std::string result;
    if (rows.empty()) {
        // The value of a cleared record.
        result = source.Text(std::vector<char>(static_cast<size_t>(recordLength_) + 1).data());
    } else {
        // Maximum and minimum start from the first row.
        RecFld best = value;
        best.SetString(source.Text(rows.front()->data));
        // A later row replaces best only when strictly greater or smaller, so ties keep the
        // earlier value.
        for (size_t i = 1; i < rows.size(); ++i) {
            value.SetString(source.Text(rows[i]->data));
            if (kind == DbDesc::kMaximum ? best < value : value < best)
                best = value;
        }
        result = best.GetString();
    }
    const DbdFieldEntry entry = source.Field().GetDescriptor();
    // A negative descriptor length is taken as 0, giving an empty result.
    const size_t limit = entry.type == 'c' ? static_cast<size_t>(std::max<int16_t>(entry.length, 0))
                                           : static_cast<size_t>(kAggregateTextMax);
    return result.substr(0, limit);
}

// ---- Position keeping ---------------------------------------------------------------------

TablePositionKeeper::TablePositionKeeper(RecStoreTab& table)
    : mark_(Remember(table)), uncaught_(std::uncaught_exceptions()) {}

// The row id is recorded for every table with a current row; key fields and values only with
// kCodeKeepPosition and a unique key that has members. Children are recorded whatever this table
// holds.
TablePositionKeeper::Mark TablePositionKeeper::Remember(RecStoreTab& table) {
    Mark mark;
    mark.table = &table;
    if (const StoredRow* row = table.GetCurrentRow()) {
        mark.rowId = row->id;
        const std::string key = table.HasOption(RecStoreTab::kCodeKeepPosition)
                                    ? table.GetUniqueKeyName()
                                    : std::string();
        if (!key.empty()) {
            table.GetKeyMembers(key, mark.fields);
            for (const std::string& name : mark.fields)
                mark.values.push_back(ImageField(table, name).Text(row->data));
            mark.active = !mark.fields.empty();
        }
    }
    for (const auto& [name, child] : table.children_)
        mark.children.push_back(Remember(*child));
    return mark;
}

void TablePositionKeeper::Restore(const Mark& mark) {
    RecStoreTab& table = *mark.table;
    // With a key mark the row is found again by its values; if it is gone the table stands before
    // its first row with no child rows, and the children's marks are dropped.
    if (mark.active) {
        if (!table.GoToKeyValues(mark.fields, mark.values)) {
            table.GoToRow(-1, RecStoreTab::kChildrenNone);
            return;
        }
        table.SyncChildren(RecStoreTab::kChildrenFirst, table.GetCurrentRowId());
    } else if (mark.rowId == -1 || table.GetCurrentRowId() != mark.rowId) {
        return;
    }
    for (const Mark& child : mark.children)
        Restore(child);
}

// Restore errors propagate when no exception is in flight, but during unwinding they are swallowed
// so the first error stands and the program does not terminate.
TablePositionKeeper::~TablePositionKeeper() noexcept(false) {
    try {
        Restore(mark_);
    } catch (...) {
        if (std::uncaught_exceptions() > uncaught_)
            return;
        throw;
    }
}

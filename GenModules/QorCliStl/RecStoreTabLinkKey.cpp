// The link-key cache, and a detail table loading the rows of all its parent
// rows with one any-of query mapped back to the parent rows by the cache.
#include "GenModules/QorCliStl/RecStoreTabLinkKey.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabRowsKeeper.h"
#include "GenModules/QorUtils/QorUtils.h"

namespace {

// The number a field's text stands for; none for a text that is not one.
template <class Number>
std::optional<Number> ParseNumber(const std::string& text) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || text.empty())
        return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>)
        if (std::isnan(value))
            return std::nullopt;
    return value;
}

// Numbers in their order, then texts that are no number by their bytes: a
// strict order even over texts a number field would never give.
template <class Number>
bool NumberLess(const std::string& a, const std::string& b) {
    const std::optional<Number> x = ParseNumber<Number>(a);
    const std::optional<Number> y = ParseNumber<Number>(b);
    if (x && y)
        return *x < *y;
    if (x || y)
        return x.has_value();
    return a < b;
}

// Whether a text is an integer as a number field writes it: an optional
// minus, then digits without a leading zero ("-0" is not one).
bool IsPlainInteger(const std::string& text) {
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (first == text.size() || (text[first] == '0' && (first == 1 || text.size() > 1)))
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Integer texts by value; plain ones (every text a number field gives)
// without reading the numbers: by sign, then length, then digits.
bool IntegerLess(const std::string& a, const std::string& b) {
    if (!IsPlainInteger(a) || !IsPlainInteger(b))
        return NumberLess<int64_t>(a, b);
    const bool negativeA = a[0] == '-';
    const bool negativeB = b[0] == '-';
    if (negativeA != negativeB)
        return negativeA;
    if (a.size() != b.size())
        return negativeA ? a.size() > b.size() : a.size() < b.size();
    return negativeA ? b < a : a < b;
}

}  // namespace

// ---- Orders ------------------------------------------------------------------------------

LinkKeyLess::LinkKeyLess(RecTable& table, const std::string& field) {
    switch (table.GetFld(field).GetDescriptor().type) {
        case 'd':
        case 'i':
        case 'l':
        case 's':
            kind_ = Kind::Integer;
            break;
        case 'F':
        case 'f':
            kind_ = Kind::Real;
            break;
        default:
            kind_ = Kind::Text;
    }
}

bool LinkKeyLess::operator()(const std::string& a, const std::string& b) const {
    switch (kind_) {
        case Kind::Integer:
            return IntegerLess(a, b);
        case Kind::Real:
            return NumberLess<double>(a, b);
        case Kind::Text:
            break;
    }
    return a < b;
}

LinkKeyMembersLess::LinkKeyMembersLess(RecTable& table, const StrVector& members) {
    for (const std::string& member : members)
        members_.emplace_back(table, member);
}

bool LinkKeyMembersLess::operator()(const StrVector& a, const StrVector& b) const {
    for (size_t i = 0; i < members_.size() && i < a.size() && i < b.size(); ++i) {
        if (members_[i](a[i], b[i]))
            return true;
        if (members_[i](b[i], a[i]))
            return false;
    }
    return a.size() < b.size();
}

// ---- The cache ---------------------------------------------------------------------------

template <class Key, class Less>
void LinkKeyCache::Values<Key, Less>::Start(const Less& less) {
    rows = std::map<Key, Rows, Less>(less);
    last = nullptr;
}

template <class Key, class Less>
LinkKeyCache::Rows* LinkKeyCache::Values<Key, Less>::Find(const Key& key, bool file) {
    // Equal texts are one value; texts that differ but order as equal are
    // found through the map.
    if (last && last->first == key)
        return &last->second;
    auto it = rows.find(key);
    if (it == rows.end()) {
        if (!file)
            return nullptr;
        it = rows.emplace(key, Rows()).first;
    }
    last = &*it;
    return &it->second;
}

bool LinkKeyCache::Build(const std::string& linkKey, int32_t) {
    linkKey_ = linkKey;
    members_.clear();
    compound_ = table_.IsCompoundKey(linkKey);
    if (compound_)
        table_.GetKeyMembers(linkKey, members_);
    if (members_.empty())
        members_ << linkKey;
    const std::string unique = table_.GetUniqueKeyName();
    unique_ = !unique.empty() && qorutils::EqualNoCase(unique, linkKey);
    values_.Start(LinkKeyLess(table_, members_.front()));
    memberValues_.Start(LinkKeyMembersLess(table_, members_));
    return unique_;
}

std::string LinkKeyCache::KeyText() const {
    return table_.GetFld(members_.front()).GetString();
}

StrVector LinkKeyCache::MemberTexts() const {
    StrVector texts;
    table_.GetFldTexts(members_, texts);
    return texts;
}

bool LinkKeyCache::File(Rows& rows, int32_t parentRowId) {
    rows.ids.push_back(parentRowId);
    return rows.ids.size() == 1;
}

bool LinkKeyCache::AddUnique(int32_t parentRowId) {
    return File(*values_.Find(KeyText(), true), parentRowId);
}

bool LinkKeyCache::AddUniqueCompound(int32_t parentRowId) {
    return File(*memberValues_.Find(MemberTexts(), true), parentRowId);
}

bool LinkKeyCache::Add(int32_t parentRowId) {
    return AddUnique(parentRowId);
}

bool LinkKeyCache::AddCompound(int32_t parentRowId) {
    return AddUniqueCompound(parentRowId);
}

void LinkKeyCache::Reset() {
    for (auto& [value, rows] : values_.rows)
        rows.next = 0;
    for (auto& [values, rows] : memberValues_.rows)
        rows.next = 0;
}

void LinkKeyCache::Answer(const Rows* rows, std::vector<int32_t>& parentRowIds) {
    if (rows)
        parentRowIds = rows->ids;
    else
        parentRowIds.clear();
}

void LinkKeyCache::LookupUnique(std::vector<int32_t>& parentRowIds) {
    Answer(values_.Find(KeyText(), false), parentRowIds);
}

void LinkKeyCache::LookupUniqueCompound(std::vector<int32_t>& parentRowIds) {
    Answer(memberValues_.Find(MemberTexts(), false), parentRowIds);
}

int32_t LinkKeyCache::Next(Rows* rows) {
    if (!rows)
        return -1;
    if (rows->next < rows->ids.size())
        return rows->ids[rows->next++];
    rows->next = 0;
    return -1;
}

int32_t LinkKeyCache::Lookup() {
    return Next(values_.Find(KeyText(), false));
}

int32_t LinkKeyCache::LookupCompound() {
    return Next(memberValues_.Find(MemberTexts(), false));
}

// ---- Loading -----------------------------------------------------------------------------

void RecStoreTab::LoadChildRowsBulk() {
    AllowRowsToGo(RowsGo::LoadOne);
    RowsKeeper kept(*this, true, false);
    ClearStore(RowsGo::LoadOne);
    RecTable::ClearRows();
    if (!parent_)
        return;
    // Without a key there is nothing to ask for all rows at once.
    if (linkKey_.empty()) {
        LoadGroups(RowsGo::LoadOne);
        return;
    }
    const LinkSources sources = CollectLinkSources();
    LinkKeyCache cache(*this);
    const bool unique = cache.Build(linkKey_, static_cast<int32_t>(sources.ids.size()));
    const bool compound = cache.IsCompound();
    // One query row per distinct value: a value asked twice would be answered twice.
    std::vector<char> values;
    for (size_t i = 0; i < sources.ids.size(); ++i) {
        SetLinkFieldsFor(sources, i);
        const int32_t id = sources.ids[i];
        const bool added = unique ? (compound ? cache.AddUniqueCompound(id) : cache.AddUnique(id))
                                  : (compound ? cache.AddCompound(id) : cache.Add(id));
        if (added) {
            const std::vector<char> image = RecordImage();
            values.insert(values.end(), image.begin(), image.end());
        }
    }
    cache.Reset();
    if (!values.empty()) {
        RecTable::SetRows(values.data(), static_cast<int32_t>(values.size()));
        if (RecTable::FindListOr(linkKey_, DbDesc::kBeforeFirst)) {
            std::vector<int32_t> ids;
            TakeFetched(RowsGo::LoadOne, true, [&](const char* image) {
                LoadImage(image);
                if (unique) {
                    if (compound)
                        cache.LookupUniqueCompound(ids);
                    else
                        cache.LookupUnique(ids);
                    for (const int32_t id : ids)
                        live_.Add(id, image);
                    return;
                }
                for (int32_t id = compound ? cache.LookupCompound() : cache.Lookup(); id != -1;
                     id = compound ? cache.LookupCompound() : cache.Lookup())
                    live_.Add(id, image);
            });
        }
    }
    RecTable::ClearRecord();
}

// RecStoreTab: loading the detail rows of all parent rows with one any-of
// query, mapped back to their parent rows by the link-key cache.
#include "GenModules/QorCliStl/RecStoreTabLinkKey.h"

#include <cstring>

#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabImage.h"

void LinkKeyCache::Build(const std::string& linkKey) {
    members_.clear();
    ids_.clear();
    StrVector names;
    table_.GetKeyMembers(linkKey, names);
    DbDesc& db = *table_.GetDbDescChecked(QOR_HERE);
    for (const std::string& name : names) {
        const RecFld& field = table_.GetFld(name);
        const DbdFieldEntry entry = field.GetDescriptor();
        Member member;
        member.offset = db.GetFieldOffset(field.GetTableName(), field.GetName());
        member.width = DbStruct::FieldWidth(entry);
        member.text =
            entry.type == 'c' && entry.length > 1 && (entry.flags & kDbdFieldUnsigned) == 0;
        members_.push_back(member);
    }
}

std::string LinkKeyCache::KeyOf(const char* image) const {
    std::string key;
    for (const Member& member : members_) {
        const char* bytes = image + member.offset;
        if (member.text) {
            key.append(bytes, strnlen(bytes, static_cast<size_t>(member.width)));
            key.push_back('\0');
        } else {
            key.append(bytes, static_cast<size_t>(member.width));
        }
    }
    return key;
}

bool LinkKeyCache::Add(int32_t parentRowId, const char* image) {
    std::vector<int32_t>& ids = ids_[KeyOf(image)];
    ids.push_back(parentRowId);
    return ids.size() == 1;
}

const std::vector<int32_t>& LinkKeyCache::Lookup(const char* image) const {
    static const std::vector<int32_t> kNone;
    const auto it = ids_.find(KeyOf(image));
    return it == ids_.end() ? kNone : it->second;
}

void RecStoreTab::LoadChildRowsBulk() {
    ClearStore();
    RecTable::ClearRows();
    if (!parent_)
        return;
    // Without a key there is nothing to ask for all rows at once.
    if (linkKey_.empty()) {
        LoadChildRows();
        return;
    }
    const LinkSources sources = CollectLinkSources();
    LinkKeyCache cache(*this);
    cache.Build(linkKey_);
    // One query row per distinct key value.
    std::vector<char> values;
    for (size_t i = 0; i < sources.ids.size(); ++i) {
        SetLinkFieldsFor(sources, i);
        const std::vector<char> image = RecordImage();
        if (cache.Add(sources.ids[i], image.data()))
            values.insert(values.end(), image.begin(), image.end());
    }
    if (!values.empty()) {
        RecTable::SetRows(values.data(), static_cast<int32_t>(values.size()));
        if (RecTable::FindListOr(linkKey_, DbDesc::kBeforeFirst))
            TakeFetched(true, [&](const char* image) {
                for (const int32_t parentRowId : cache.Lookup(image))
                    live_.Add(parentRowId, image);
            });
    }
    RecTable::ClearRecord();
}

// LinkKeyCache: while a detail table loads the rows of all its parent rows
// with one any-of query on its link key, the cache files each parent row id
// under the key value it asks for and, for each record the query returns,
// answers the parent rows the record belongs to.
//
// Key values are the bytes of the key's member fields in the detail table's
// record image (a text up to its terminator), which is what the database
// matches, so two parent rows with the same value share one query value and
// every record is filed under each of them, whatever the order the
// database returns the records in.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class RecTable;

class LinkKeyCache {
  public:
    // The detail table whose record images the cache reads.
    explicit LinkKeyCache(RecTable& table) : table_(table) {}

    // The key (a field, or a compound key of member fields); 2003 when unknown.
    void Build(const std::string& linkKey);
    bool IsCompound() const { return members_.size() > 1; }
    // Files the parent row id under the key value of `image`; true when the
    // value was not filed before.
    bool Add(int32_t parentRowId, const char* image);
    // The parent row ids filed under the key value of `image`, in filing
    // order; empty when none.
    const std::vector<int32_t>& Lookup(const char* image) const;
    size_t GetValueCount() const { return ids_.size(); }

  private:
    struct Member {
        int32_t offset = 0;
        int32_t width = 0;
        bool text = false;  // the bytes up to the first zero count
    };
    std::string KeyOf(const char* image) const;

    RecTable& table_;
    std::vector<Member> members_;
    std::unordered_map<std::string, std::vector<int32_t>> ids_;
};

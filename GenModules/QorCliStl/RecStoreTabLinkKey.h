// LinkKeyCache: while a detail table (RecStoreTab) loads the rows of all its
// parent rows with one any-of query on its link key, the cache files each
// parent row id under the link-key value the query asks for and, for each
// record the query returns, answers the parent rows the record belongs to.
//
// Values are the texts of the key's fields in the detail table's record
// buffer. They compare as the database compares the fields (LinkKeyLess):
// texts byte by byte, so "abc" and "ABC" stay two values as they are two in
// the database, numbers as numbers (9 before 10). Every parent row of a value
// is answered for every record of that value, whatever the order the
// database returns the records in.
//
// A cache lives for one loading pass: Build, the Add calls, Reset, the
// Lookup calls. Single-threaded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GenModules/QorUtils/QoVector.h"

class RecTable;

// Orders the texts of one field as the database orders its values.
class LinkKeyLess {
  public:
    // Texts byte by byte.
    LinkKeyLess() = default;
    // By the type of the field (alias) of `table`; 2003 when it has none.
    LinkKeyLess(RecTable& table, const std::string& field);
    // Whether `a` comes before `b`.
    bool operator()(const std::string& a, const std::string& b) const;

  private:
    enum class Kind { Text, Integer, Real };
    Kind kind_ = Kind::Text;
};

// Orders lists of member texts of a compound key, member by member, each by
// its field's LinkKeyLess; equal lists answer false both ways.
class LinkKeyMembersLess {
  public:
    LinkKeyMembersLess() = default;
    LinkKeyMembersLess(RecTable& table, const StrVector& members);
    bool operator()(const StrVector& a, const StrVector& b) const;

  private:
    std::vector<LinkKeyLess> members_;
};

class LinkKeyCache {
  public:
    // The detail table whose record buffer, fields and keys the cache reads.
    explicit LinkKeyCache(RecTable& table) : table_(table) {}
    LinkKeyCache(const LinkKeyCache&) = delete;
    LinkKeyCache& operator=(const LinkKeyCache&) = delete;

    // Empties the cache and takes the link key: unique when it is the
    // table's unique key, compound when it has member fields. The count of
    // parent rows is not used. Answers the unique flag.
    bool Build(const std::string& linkKey, int32_t parentRowCount);
    bool IsUnique() const { return unique_; }
    bool IsCompound() const { return compound_; }

    // File the parent row id under the link-key value of the record buffer
    // (the member values for the compound forms). Each answers whether the
    // value was new, so that a loader asks the database for each value once.
    bool AddUnique(int32_t parentRowId);
    bool AddUniqueCompound(int32_t parentRowId);
    bool Add(int32_t parentRowId);
    bool AddCompound(int32_t parentRowId);

    // Every value starts its answers from its first parent row again.
    void Reset();
    // The parent row ids filed under the record buffer's value, in filing
    // order; none when the value was never filed.
    void LookupUnique(std::vector<int32_t>& parentRowIds);
    void LookupUniqueCompound(std::vector<int32_t>& parentRowIds);
    // Call after call, the next parent row id filed under the record
    // buffer's value, in filing order, then -1, after which that value
    // starts over (so the next record of the value gets every row again).
    int32_t Lookup();
    int32_t LookupCompound();

  private:
    struct Rows {
        std::vector<int32_t> ids;
        size_t next = 0;  // the next id Lookup answers
    };
    // Values and their parent rows. The value asked for last is found again
    // at once: the records of one value come one after another.
    template <class Key, class Less>
    struct Values {
        std::map<Key, Rows, Less> rows;
        std::pair<const Key, Rows>* last = nullptr;

        void Start(const Less& less);
        // The value's rows; null when it was never filed, unless `file`.
        Rows* Find(const Key& key, bool file);
    };
    std::string KeyText() const;
    StrVector MemberTexts() const;
    static bool File(Rows& rows, int32_t parentRowId);
    static int32_t Next(Rows* rows);
    static void Answer(const Rows* rows, std::vector<int32_t>& parentRowIds);

    RecTable& table_;
    std::string linkKey_;
    StrVector members_;
    bool unique_ = false;
    bool compound_ = false;
    Values<std::string, LinkKeyLess> values_;
    Values<StrVector, LinkKeyMembersLess> memberValues_;
};

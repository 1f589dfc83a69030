// RecSqlViewCache: the result views of one SQL executor and what it keeps so
// that it builds fewer of them: the current result view (shared with whoever
// asked for it), the views single INSERT, UPDATE and DELETE statements built
// for their table, parked to serve a later one on the same table and map
// copy, and UPDATE's search table. A view someone else holds is never changed
// or reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/RecView.h"

class DbDesc;
class DbDescMap;
class RecTable;

class RecSqlViewCache {
  public:
    RecSqlViewCache();
    ~RecSqlViewCache();
    RecSqlViewCache(const RecSqlViewCache&) = delete;
    RecSqlViewCache& operator=(const RecSqlViewCache&) = delete;

    RecView* Current() const { return current_.get(); }
    std::shared_ptr<RecView> Share() const { return current_; }
    // Whether someone else holds the current view.
    bool IsShared() const { return current_.use_count() > 1; }
    // A new empty view becomes the current one.
    void Renew() { current_ = std::make_shared<RecView>(); }

    // Before a statement: parks the view the last statement built when it
    // was left fit to serve again and makes a new empty one current (true);
    // otherwise forgets what it built (false: the caller empties the view).
    bool Retire();
    // Makes a parked view of the table on this map copy that nobody else
    // holds the current one, as a freshly built one would be: no stored or
    // fetched rows, a clear record, the key it was built with. False when
    // none serves.
    bool Reuse(const std::string& database, const std::string& table, uint64_t mapCopy);
    // The current view was built for the table on this map copy.
    void Built(const std::string& database, const std::string& table, uint64_t mapCopy);
    // After a statement: whether the view it opened may serve again.
    void SetReusable(bool fit) { reusable_ = opened_ && fit; }

    // UPDATE's second table, on its own copy of the database, kept for the
    // next UPDATE of the same table on the same map copy; its record cleared.
    RecTable& SearchTable(DbDescMap& map, const std::string& database, const std::string& table,
                          uint64_t mapCopy);

  private:
    struct ParkedView {
        std::shared_ptr<RecView> view;
        std::string database;
        std::string table;
        std::string key;  // the table's key as built
        uint64_t mapCopy = 0;
    };
    // At most this many are kept (two alternate while the runner holds the
    // last statement's view).
    static constexpr size_t kParkedViews = 4;

    struct SearchTableCopy {
        std::string database;
        std::string table;
        uint64_t mapCopy = 0;
        std::unique_ptr<DbDesc> db;
        std::unique_ptr<RecTable> records;
    };

    std::shared_ptr<RecView> current_;
    std::vector<ParkedView> parked_;
    // What the statement built or reused, and whether it leaves it fit to
    // serve again.
    ParkedView built_;
    bool opened_ = false;
    bool reusable_ = false;
    SearchTableCopy search_;
};

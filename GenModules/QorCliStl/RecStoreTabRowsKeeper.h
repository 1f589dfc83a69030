// RecStoreTab::RowsKeeper: made where a read of the database into stored rows
// starts; when an exception leaves its scope, the tables it covers get back
// their rows (with their ids), positions, sort field and record buffer as
// they were when it was made, and the rows read meanwhile are freed. Within
// the scope of another keeper of the same table it does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/RecStoreTab.h"

class RecStoreTab::RowsKeeper {
  public:
    // `take`: the covered tables' rows are about to be replaced, so they are
    // taken over (the tables left without rows) rather than copied.
    // `subtree`: the tables below are covered too, not the table alone.
    RowsKeeper(RecStoreTab& top, bool take, bool subtree = true);
    ~RowsKeeper();
    RowsKeeper(const RowsKeeper&) = delete;
    RowsKeeper& operator=(const RowsKeeper&) = delete;

  private:
    struct Kept {
        RecStoreTab* table = nullptr;
        RowStore rows;
        std::vector<char> record;
        std::string sortField;
        int32_t flat = -1;
        int32_t group = -1;
        int32_t groupKey = -1;
    };
    std::vector<Kept> kept_;
    int uncaught_;
};

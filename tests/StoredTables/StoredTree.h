// The tree most stored-table tests work on: MASTER, its DETAIL rows (linked
// by ID -> MASTER_ID) and their SUB rows (DID -> DETAIL_ID), with helpers
// that show stored rows and walked combinations as short texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/RecStoreTab.h"
#include "GenModules/QorCliStl/RecStoreTabImage.h"

namespace qortest {

struct StoredTree {
    explicit StoredTree(DbDesc& db, bool withSub = true)
        : master(std::make_unique<RecStoreTab>(nullptr, db, "MASTER", "MASTER")),
          detail(new RecStoreTab(master.get(), db, "DETAIL", "DETAIL")) {
        detail->AddLink("ID", "MASTER_ID", "MASTER_ID");
        if (withSub) {
            sub = new RecStoreTab(detail, db, "SUB", "SUB");
            sub->AddLink("DID", "DETAIL_ID", "DETAIL_ID");
        }
    }
    // Every master record, the tree loaded below it.
    bool LoadAll(int32_t code = RecStoreTab::kChildrenFirst) { return master->FindList("", code); }

    std::unique_ptr<RecStoreTab> master;
    RecStoreTab* detail;  // owned by the master
    RecStoreTab* sub = nullptr;
};

// A field of the current record.
inline std::string Value(RecStoreTab& table, const std::string& field) {
    return table.GetFld(field).GetString();
}

// The values of a field in the rows in use ("" when there is no row list),
// e.g. "11,12,13"; the table's state is not touched.
inline std::string Column(RecStoreTab& table, const std::string& field) {
    std::string out;
    if (const RowRefs* rows = table.GetCurrentList()) {
        const ImageField column(table, field);
        for (const StoredRow* row : *rows)
            out += (out.empty() ? "" : ",") + column.Text(row->data);
    }
    return out;
}

// The row combinations of a tree as a view steps through them: the tables'
// fields joined by "/" for each combination.
inline std::vector<std::string> Walk(
    RecStoreTab& master, const std::vector<std::pair<RecStoreTab*, std::string>>& columns) {
    master.SetGroupedTree(true);
    master.MoveRow(0, 0);
    master.MoveRow(5, 5);
    std::vector<std::string> rows;
    for (;;) {
        bool found = false;
        master.NextJoinedRow(-1, found);
        if (!found)
            return rows;
        std::string row;
        for (const auto& [table, field] : columns)
            row += (row.empty() ? "" : "/") + Value(*table, field);
        rows.push_back(row);
    }
}

}  // namespace qortest

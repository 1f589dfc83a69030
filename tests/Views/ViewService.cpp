/*
 * Builds the three-level orders tree the view tests share, reads a field from a table's current
 * record, and lists stored rows that no live parent row holds.
 */
#include "ViewService.h"

#include "GenModules/QorCliStl/DbDescMap.h"

namespace qortest {

void ViewServiceTest::BuildOrders(RecView& view, const std::string& name) {
    view.Open(Map(), name);
    view.AddTable("", "orders", "MASTER", "", "", "", "")
        .AddTable("", "orders", "DETAIL", "MASTER_ID", "MASTER", "ID", "")
        .AddTable("", "orders", "SUB", "DETAIL_ID", "DETAIL", "DID", "");
}

std::string Value(const RecView& view, const std::string& table, const std::string& field) {
    return view.GetTable(table).GetFld(field).GetString();
}

Lines Orphans(const RecView& view) {
    Lines orphans;
    for (uint32_t i = 0; i < static_cast<uint32_t>(view.GetTableCount()); ++i) {
        const RecStoreTab& table = view.GetTableAt(i);
        // A table without a parent, such as the master, has no rows that can be orphaned.
        if (!table.GetParent())
            continue;
        // A row is an orphan when its group key matches no live row of its parent.
        const RowStore& parentRows = table.GetParent()->GetLiveRows();
        for (const StoredRow* row : table.GetLiveRows().Rows())
            if (!parentRows.Find(row->groupKey))
                orphans.push_back(table.GetName() + " " + std::to_string(row->id) + "@" +
                                  std::to_string(row->groupKey));
    }
    return orphans;
}

}  // namespace qortest

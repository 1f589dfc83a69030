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

Lines Walk(RecView& view, const std::vector<std::string>& columns) {
    std::vector<const RecFld*> fields;
    for (const std::string& column : columns) {
        const std::string table = column.substr(0, column.find('.'));
        const size_t before = fields.size();
        for (uint32_t i = 0; i < static_cast<uint32_t>(view.GetTableCount()); ++i)
            if (view.GetTableAt(i).GetName() == table)
                fields.push_back(&view.GetTableAt(i).GetFld(column.substr(table.size() + 1)));
        EXPECT_EQ(fields.size(), before + 1) << "no table for " << column;
    }
    Lines rows;
    while (view.NextRow()) {
        std::string row;
        for (const RecFld* field : fields)
            row += (row.empty() ? "" : "/") + field->GetString();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace qortest

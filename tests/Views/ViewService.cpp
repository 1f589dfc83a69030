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

}  // namespace qortest

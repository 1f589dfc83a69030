/*
 * Resolves each "TABLE.FIELD" name to a field of the view's tables, then steps NextRow to the end,
 * one "/"-joined line per row.
 */
#include "ViewRows.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "GenModules/QorCliStl/RecView.h"

namespace qortest {

Lines JoinRows(RecView& view, const std::vector<std::string>& fields) {
    std::vector<const RecFld*> found;
    for (const std::string& name : fields) {
        // For "ORD.NUM", table is "ORD" and the field asked of that table is "NUM".
        const std::string table = name.substr(0, name.find('.'));
        const size_t before = found.size();
        for (uint32_t i = 0; i < static_cast<uint32_t>(view.GetTableCount()); ++i)
            if (view.GetTableAt(i).GetName() == table)
                found.push_back(&view.GetTableAt(i).GetFld(name.substr(table.size() + 1)));
        // Growth other than exactly one means no match or several matching tables.
        EXPECT_EQ(found.size(), before + 1) << "no single table for " << name;
    }
    Lines rows;
    while (view.NextRow()) {
        std::string row;
        for (const RecFld* field : found)
            row += (row.empty() ? "" : "/") + field->GetString();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace qortest

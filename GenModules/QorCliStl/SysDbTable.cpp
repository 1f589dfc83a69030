/*
 * Forwards each table operation to the DbDesc under the stored table name; the table's existence
 * is checked only once, at construction.
 */
#include "GenModules/QorCliStl/SysDbTable.h"

#include "GenModules/QorCliStl/DbDescError.h"

SysDbTable::SysDbTable(DbDesc& db, const std::string& table) : db_(&db), table_(table) {
    if (!db.HasTable(table))
        throw DbDescError(2002, QOR_HERE, StrVector(table), nullptr);
}

RecFld SysDbTable::GetFld(const std::string& field) const {
    return RecFld(db_, table_, field);
}

// The mode argument is ignored; the find goes by the table name alone.
bool SysDbTable::FindRecByKey(const std::string& key, int32_t) {
    return db_->FindRecByKey(table_, key);
}

bool SysDbTable::FindList(const std::string& key, int32_t) {
    return db_->FindList(table_, key, DbDesc::kBeforeFirst, true);
}

bool SysDbTable::NextStoredRow() {
    return db_->NextRow(table_);
}

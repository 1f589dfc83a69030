// The few table operations the connection and the database map need of the
// system database's tables ("dbuser", "tablespace"), done through the DbDesc
// that holds the table: a find by key, a fetch of every row and the walk
// through it, and field access. The names are those of the table object
// (RecTable), which takes this class's place once it exists.
#pragma once

#include <cstdint>
#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/RecFld.h"

class SysDbTable {
  public:
    // The table of `db` (which must outlive this object); 2002 when the
    // dictionary has no such table.
    SysDbTable(DbDesc& db, const std::string& table);

    // The field bound to the table's record buffer; 2003 when unknown.
    RecFld GetFld(const std::string& field) const;
    // The first record whose `key` equals the key value in the record buffer
    // becomes the record buffer; false when there is none.
    bool FindRecByKey(const std::string& key, int32_t mode);
    // Fetches the records whose `key` equals the record buffer's value (every
    // record for an empty key) and stands before the first; false for none.
    bool FindList(const std::string& key, int32_t mode);
    // Loads the next fetched record into the record buffer; false after the last.
    bool NextStoredRow();

  private:
    DbDesc* db_;
    std::string table_;
};

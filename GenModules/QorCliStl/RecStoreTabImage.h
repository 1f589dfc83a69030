// Field values read from record images a stored table holds (its rows, the
// records a query fetched) instead of from the record buffer, so that
// searching, sorting, filtering and linking leave the buffer alone.
#pragma once

#include <cstdint>
#include <string>

class DbDesc;
class RecFld;
class RecTable;

class ImageField {
  public:
    // The field a name or alias reaches in `table` (2003 when none).
    ImageField(RecTable& table, const std::string& name);

    // The field's value in a record image, as RecFld gives it from the
    // record buffer; a detached field gives its own value, group and
    // compound-key fields "".
    std::string Text(const char* image) const;
    // The table's field object.
    RecFld& Field() const { return *field_; }

  private:
    RecFld* field_;
    DbDesc* db_ = nullptr;
    int32_t fieldId_ = -1;
    int32_t offset_ = -1;  // -1: not stored in the record
};

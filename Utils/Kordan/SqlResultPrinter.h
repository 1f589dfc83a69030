// Kordan's report of every statement of its SQL batch: the statement's
// message and, after a SELECT, the selected rows as a text table with padded
// columns. All of it goes to standard output as it stands.
#pragma once

#include <functional>
#include <string>

#include "qordbcli/qordbcli_abi.h"

class RecFileImport;

// The runner's progress callback: the last statement's message and, when
// it selected rows, a header line of the column labels and a line per row
// combination of the result view. A library error stops it; its text is
// written (without a line end) unless it is 2011 (no table to show).
void PrintSqlResult(RecFileImport* importer);
// A column's width from its field's dictionary entry: "F"/"f" 16, "c" its
// length + 1, "i"/"l" 12, "s" 6, any other type 10.
int FieldDisplayWidth(const DbdFieldEntry& entry);
// The width of a column of that field under a label: raised to the label's
// length + 1 when the label is at least as long as the field's width.
int ColumnWidth(const DbdFieldEntry& entry, const std::string& label);
// Appends a cell: the text left-aligned and padded with blanks to `width`,
// then one blank. A longer text is written whole (nothing is cut).
void AppendCell(std::string& line, const std::string& text, int width);

// Called with a column's label before each lookup of the column's field, in
// the header and in every row; an exception it raises is the lookup's.
using FieldLookupHook = std::function<void(const std::string& label)>;

// Installs a hook for the lifetime of the object (tests only), so that the
// printer's failures can be reached.
class ScopedFieldLookupHook {
  public:
    explicit ScopedFieldLookupHook(FieldLookupHook hook);
    ~ScopedFieldLookupHook();
    ScopedFieldLookupHook(const ScopedFieldLookupHook&) = delete;
    ScopedFieldLookupHook& operator=(const ScopedFieldLookupHook&) = delete;

  private:
    FieldLookupHook previous_;
};

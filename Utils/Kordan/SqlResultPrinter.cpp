/*
 * Prints a statement's result to standard output: first the importer's message, then, only when
 * that message contains "row selected", a table of the result view. One pass over the select list
 * fixes each column's width from its field's dictionary entry and its label, and writes the
 * header. Every row of the view then reuses those widths, so cells stay under their labels. Each
 * field lookup first goes through the shared lookup hook. A library exception ends the printing
 * quietly when its code is kNotInitialized and otherwise writes its text.
 */
#include "Utils/Kordan/SqlResultPrinter.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "Platform/Console.h"

int FieldDisplayWidth(const DbdFieldEntry& entry) {
    switch (entry.type) {
        case 'F':
        case 'f':
            return 16;
        case 'c':
            return entry.length + 1;
        case 'i':
        case 'l':
            return 12;
        case 's':
            return 6;
        default:
            return 10;
    }
}

// For example, a 'c' field of length 8 is 9 wide: a 7-letter label keeps 9, while an 11-letter
// label makes it 12.
int ColumnWidth(const DbdFieldEntry& entry, const std::string& label) {
    const int width = FieldDisplayWidth(entry);
    const auto labelLength = static_cast<long long>(label.size());
    return labelLength >= width ? static_cast<int>(labelLength + 1) : width;
}

void AppendCell(std::string& line, const std::string& text, int width) {
    line += text;
    // A width of zero or less, or a text at least as wide as the column, adds no padding, only the
    // trailing blank.
    if (width > 0 && text.size() < static_cast<size_t>(width))
        line.append(static_cast<size_t>(width) - text.size(), ' ');
    line += ' ';
}

namespace {

void Write(const std::string& text) {
    platform::ConsoleWrite(stdout, text);
}

// A column's label: its alias, else its column name.
const std::string& Label(const SelectColumn& column) {
    return column.alias.empty() ? column.column : column.alias;
}

FieldLookupHook& Hook() {
    // A function-local static, so the printer and every ScopedFieldLookupHook share one hook, and
    // it exists before its first use.
    static FieldLookupHook hook;
    return hook;
}

// The field of a column's label in the view's table of the column.
RecFld& Field(RecView& view, const SelectColumn& column) {
    const std::string& label = Label(column);
    if (Hook())
        Hook()(label);
    return view.GetTable(column.table).GetFld(label);
}

}  // namespace

// The hook in force is saved before the new one is set, and the destructor puts it back, so nested
// scopes unwind in reverse order.
ScopedFieldLookupHook::ScopedFieldLookupHook(FieldLookupHook hook) : previous_(std::move(Hook())) {
    Hook() = std::move(hook);
}

ScopedFieldLookupHook::~ScopedFieldLookupHook() {
    Hook() = std::move(previous_);
}

void PrintSqlResult(RecFileImport* importer) {
    try {
        const std::string message = importer->GetResultMessage();
        Write(message + "\n");
        if (message.find("row selected") == std::string::npos)
            return;
        RecView& view = importer->GetResultView();
        const std::vector<SelectColumn> columns = importer->GetSelectList();
        // With no table in the view, only the message is printed, not even a header.
        if (view.GetTableCount() == 0)
            return;
        std::vector<int> widths;
        std::string line;
        for (const SelectColumn& column : columns) {
            const std::string& label = Label(column);
            const RecFld& field = Field(view, column);
            // Widths are fixed once from the header; a longer cell text later is not cut, so it
            // pushes that row's following columns right.
            widths.push_back(ColumnWidth(field.GetDescriptor(), label));
            AppendCell(line, label, widths.back());
        }
        Write(line + "\n");
        // Row cells follow the select list's order, the same order as the header.
        while (view.NextRow()) {
            line.clear();
            for (size_t i = 0; i < columns.size(); ++i)
                AppendCell(line, Field(view, columns[i]).GetCStr(), widths[i]);
            Write(line + "\n");
        }
    } catch (const QorExceptBase& e) {
        // A statement without a table to show (2011) is passed over.
        if (e.GetErrCode() != dberr::kNotInitialized)
            Write(e.what());
    }
}

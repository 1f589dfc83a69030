// RecSqlExec: DESCRIBE, PRINT, TRUNCATE TABLE and EXEC / EXECUTE.
#include <iterator>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecExtPackage.h"
#include "GenModules/QorCliStl/RecSqlExec.h"

namespace {

// Set before DESCRIBE and TRUNCATE touch the table, so it is the message left when they fail
// early.
constexpr const char* kInvalidObject = "Invalid object name";

// The column type DESCRIBE writes for a dictionary entry.
std::string DescribeType(const DbdFieldEntry& entry) {
    // Only 'c' shows its length; for example, length 30 gives " VARCHAR2(30)". An unknown letter
    // gives "invalid field" with no leading space.
    switch (entry.type) {
        case 'F':
            return " NUMBER(20,10)";
        case 'c':
            return " VARCHAR2(" + std::to_string(entry.length) + ")";
        case 'f':
            return " NUMBER(10,5)";
        case 'i':
        case 'l':
            return " NUMBER(10)";
        case 's':
            return " NUMBER(5)";
        default:
            return "invalid field";
    }
}

}  // namespace

// Writes a create table text for the named table, one line per field name in the order GetFldNames
// gives. Any error is raised again at the cursor with its code kept.
void RecSqlExec::ExecDescribe(Position& c) {
    status_ = "DESCRIBE";
    message_ = kInvalidObject;
    try {
        tableName_ = c == tokenEnd_ ? std::string() : c->text;
        OpenStatementTable(c);
        const RecTable table = StatementTable();
        if (c != tokenEnd_)
            ++c;
        StrVector names;
        table.GetFldNames(names);
        std::string text = "create table " + tableName_ + "(\r\n";
        for (size_t i = 0; i < names.size(); ++i) {
            // Each type starts with a space, so a field "id" of type 'i' becomes "  id
            // NUMBER(10)". The last field closes with ");" and the others end with ",", with CRLF
            // line ends.
            text += "  " + names[i] + " " + DescribeType(table.GetFld(names[i]).GetDescriptor());
            text += i + 1 < names.size() ? ",\r\n" : ");\r\n";
        }
        message_ = text;
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), c, QOR_HERE);
    }
}

// The statement's next token, if it is not the end, becomes the message unchanged; otherwise the
// message is empty.
void RecSqlExec::ExecPrint(Position& c) {
    status_ = "PRINT";
    message_.clear();
    if (c != tokenEnd_ && !c->IsStatementEnd()) {
        message_ = c->text;
        ++c;
    }
}

void RecSqlExec::ExecTruncate(Position& c) {
    status_ = "TRUNCATE";
    message_ = kInvalidObject;
    // Words after the table are refused before anything is committed or emptied.
    RequireStatementEnd(c == tokenEnd_ ? c : std::next(c));
    // Emptying a table is no transactional write: whatever transaction the
    // connection holds is committed first, the caller's included.
    dbMap_.CallEndTransaction(true);
    *transactionSerial_ = 0;
    try {
        tableName_ = c == tokenEnd_ ? std::string() : c->text;
        // Unlike DESCRIBE, the cursor steps past the name before the table is opened.
        if (c != tokenEnd_)
            ++c;
        OpenStatementTable(c);
        RecTable table = StatementTable();
        table.TruncateFile();
        message_ = "Table " + tableName_ + " truncated.";
    } catch (const QorExceptBase& e) {
        ThrowSqlErrorStr(e.GetErrCode(), e.what(), c, QOR_HERE);
    }
}

void RecSqlExec::ExecProcedure(Position& c) {
    status_ = "EXECUTE";
    message_ = "Cannot execute procedure";
    const std::string target = c == tokenEnd_ ? std::string() : c->text;
    // The split is at the first dot, and anything after a second dot is dropped. For example,
    // "a.b.c" calls function b of package a. A name without a dot, or with an empty part, is
    // refused with 2020.
    const size_t dot = target.find('.');
    const std::string package = target.substr(0, dot);
    const std::string function = dot == std::string::npos
                                     ? std::string()
                                     : target.substr(dot + 1, target.find('.', dot + 1) - dot - 1);
    if (package.empty() || function.empty())
        ThrowSqlErrorStr(dberr::kBadStatementEnd, target, c, QOR_HERE);
    ++c;
    RecExtPackage ext(dbMap_.GetHandler(), package);
    std::string data;
    while (c != tokenEnd_ && !c->IsStatementEnd()) {
        // The argument tokens up to the statement end are joined with no separator, so 1 and 2
        // pass "12".
        data += c->text;
        ++c;
    }
    // No data is passed as none: the library refuses an empty buffer.
    ext.CallExtFnc(function, data.empty() ? nullptr : data.data(),
                   static_cast<int32_t>(data.size()), true);
    message_ = package + "." + function + " executed.";
}

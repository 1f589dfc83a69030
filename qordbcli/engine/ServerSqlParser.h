// The statements the engine runs for _SqlOperation@12, read from their text:
//   SELECT * FROM [db.]table [WHERE col = value [AND col = value ...]] ;
//   INSERT INTO [db.]table [(col, ...)] VALUES (value, ...) ;
//   UPDATE [db.]table SET col = value [, col = value ...] [WHERE ...] ;
//   DELETE FROM [db.]table [WHERE ...] ;
// Values are literals only: numbers, or texts in single quotes where a
// backslash takes the next character as it is. Names are words or texts in
// double quotes (with the same escape); keywords are matched without regard
// to ASCII case. The closing ";" may be left out; nothing may follow it.
// Reading needs no database: names are resolved when the statement runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qordb {

struct SqlAssignment {
    std::string field;
    std::string value;  // the literal's text, quotes and escapes removed
};

struct ServerStatement {
    enum class Verb { Select, Insert, Update, Delete };
    Verb verb = Verb::Select;
    std::string database;  // empty when the table was not qualified
    std::string table;
    std::vector<std::string> columns;  // INSERT: the named fields (none: every value field)
    std::vector<std::string> values;   // INSERT: the values in order
    std::vector<SqlAssignment> set;    // UPDATE
    std::vector<SqlAssignment> where;  // every condition must hold
};

// False when the text is not one statement of the forms above.
bool ParseServerStatement(std::string_view text, ServerStatement& out);

// Any statement text as it is recorded: after every IDENTIFIED BY (words
// matched without regard to ASCII case, outside quotes and comments, with
// blanks or comments between them), everything from the first character
// after BY's blanks to the end of its statement (its ";" outside quotes and
// comments, or the end of the text) left out; inside a comment, what follows
// the comment's own IDENTIFIED BY up to its end. Everything else is kept as
// it stands.
std::string WithoutPasswords(std::string_view text);

}  // namespace qordb

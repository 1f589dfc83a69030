// Fuzzes the stand-in's reader of statements sent as text (_SqlOperation@12)
// and the recording of such texts. Checked: a statement the reader accepts,
// written out again with every name and value quoted, reads back as the same
// statement; the recorded text is the statement with bytes left out only, and
// no longer holds a password given after IDENTIFIED BY.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "qordbcli/engine/ServerSqlParser.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::string Quoted(const std::string& text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        if (c == quote || c == '\\')
            out += '\\';
        out += c;
    }
    return out + quote;
}

std::string Name(const std::string& name) {
    return Quoted(name, '"');
}

std::string Conditions(const char* word, const char* separator,
                       const std::vector<qordb::SqlAssignment>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? separator : word) + Name(list[i].field) + " = " + Quoted(list[i].value, '\'');
    return out;
}

// The statement as text, every name and value quoted.
std::string Written(const qordb::ServerStatement& s) {
    using Verb = qordb::ServerStatement::Verb;
    const std::string table = (s.database.empty() ? "" : Name(s.database) + ".") + Name(s.table);
    std::string out;
    switch (s.verb) {
        case Verb::Select:
            out = "SELECT * FROM " + table;
            break;
        case Verb::Insert: {
            out = "INSERT INTO " + table;
            if (!s.columns.empty()) {
                out += " (";
                for (size_t i = 0; i < s.columns.size(); ++i)
                    out += (i ? ", " : "") + Name(s.columns[i]);
                out += ")";
            }
            out += " VALUES (";
            for (size_t i = 0; i < s.values.size(); ++i)
                out += (i ? ", " : "") + Quoted(s.values[i], '\'');
            return out + ") ;";
        }
        case Verb::Update:
            out = "UPDATE " + table + Conditions(" SET ", ", ", s.set);
            break;
        case Verb::Delete:
            out = "DELETE FROM " + table;
            break;
    }
    return out + Conditions(" WHERE ", " AND ", s.where) + " ;";
}

bool Same(const qordb::ServerStatement& a, const qordb::ServerStatement& b) {
    auto same = [](const std::vector<qordb::SqlAssignment>& x,
                   const std::vector<qordb::SqlAssignment>& y) {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].field != y[i].field || x[i].value != y[i].value)
                return false;
        return true;
    };
    return a.verb == b.verb && a.database == b.database && a.table == b.table &&
           a.columns == b.columns && a.values == b.values && same(a.set, b.set) &&
           same(a.where, b.where);
}

// Whether `part` is `whole` with some bytes left out.
bool LeftOut(std::string_view part, std::string_view whole) {
    size_t at = 0;
    for (char c : part) {
        at = whole.find(c, at);
        if (at == std::string_view::npos)
            return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qordb::ServerStatement statement;
    if (qordb::ParseServerStatement(text, statement)) {
        qordb::ServerStatement again;
        Check(qordb::ParseServerStatement(Written(statement), again) && Same(statement, again));
    }
    const std::string recorded = qordb::WithoutPasswords(text);
    Check(recorded.size() <= text.size() && LeftOut(recorded, text));
    // A statement that gives a password the reader can tell apart.
    const std::string password = "pw" + std::to_string(size) + "x";
    const std::string create = "CREATE USER u IDENTIFIED BY '" + password + "' ; ";
    Check(qordb::WithoutPasswords(create + text).find(password) == std::string::npos ||
          text.find(password) != std::string::npos);
    return 0;
}

// Fuzzes the SQL statement base without a service: each statement of the
// input is read as "<select list> FROM <tables> [WHERE <conditions>];" over
// two databases built in memory from description images (no connection).
// The FROM list, the conditions, the master table, the joins with their link
// keys and the select list are parsed and the view is built, as a SELECT
// does before it queries; the value expressions that need no server are
// evaluated into fields of each type. Checked: every failure is a
// DbDescError of the SQL codes whose text carries a row and column; parsed
// conditions have a column on the left, joins compare two columns with "=";
// the view holds the master and every table
// the joins reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/DbStruct.h"
#include "GenModules/QorCliStl/RecSqlBase.h"
#include "qordbcli/image/ImageBuilder.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckError(const DbDescError& e) {
    static const std::set<int32_t> kCodes = {
        dberr::kNoTablespace,    dberr::kNoTable,           dberr::kNoField,
        dberr::kBadFieldValue,   dberr::kBadFieldOperation, dberr::kBadObjectName,
        dberr::kBadStatementEnd, dberr::kBadCondition,      dberr::kMissingCondition,
        dberr::kUnknownOperator, dberr::kNoMainTable,       dberr::kUnknownToken,
        dberr::kAmbiguousTable,  dberr::kAmbiguousField,    dberr::kEmptyFrom};
    Check(kCodes.count(e.GetErrCode()) == 1);
    // The tokenizer's errors carry "Error row:", the statement's "Error in the row".
    Check(e.GetArgs().size() == 1 && e.GetArgs()[0].find("rror") != std::string::npos);
}

// Two databases as the dictionary images describe them, kept for the run.
DbDescMap& Databases() {
    static DbStruct orders, shop;
    static DbDescMap map;
    static bool built = false;
    if (built)
        return map;
    built = true;
    const std::string ordersImage = qordb::ImageBuilder()
                                        .Table("MASTER")
                                        .Field("ID", 'l', 0, 'u')
                                        .Field("NAME", 'c', 20, 'd')
                                        .Field("AMOUNT", 'l', 0, 'd')
                                        .Field("PRICE", 'F')
                                        .Table("DETAIL")
                                        .Field("DID", 'l', 0, 'u')
                                        .Field("MASTER_ID", 'l', 0, 'd')
                                        .Field("KIND", 'c', 10)
                                        .Field("FLAG", 'c', 1)
                                        .Compound("BYKIND", 'd', {"MASTER_ID", "KIND"})
                                        .Table("SUB")
                                        .Field("SID", 'l', 0, 'u')
                                        .Field("DETAIL_ID", 'l', 0, 'd')
                                        .Field("WHEN", 'F')
                                        .Build();
    const std::string shopImage =
        qordb::ImageBuilder().Table("MASTER").Field("CODE", 'l', 0, 'u').Field("SECS", 'l').Build();
    DbDesc first;
    first.SetDictionary(&orders);
    first.OpenFromImage(ordersImage.data(), static_cast<int32_t>(ordersImage.size()), "ORDERS", 20);
    map.AddDbDesc(first);
    DbDesc second;
    second.SetDictionary(&shop);
    second.OpenFromImage(shopImage.data(), static_cast<int32_t>(shopImage.size()), "SHOP", 21);
    map.AddDbDesc(second);
    return map;
}

class Statement : public RecSqlBase {
  public:
    explicit Statement(DbDescMap& map) {
        SetDbDescMap(map);
        resultView_.Open(dbMap_, "SQLEXEC");
    }

    void Run(const SqlStatement& tokens) {
        SetStatement(tokens.begin(), tokens.end());
        const Position semicolon = std::prev(tokens.end());
        const Position from = FindKeyword(tokens.begin(), tokens.end(), "FROM");
        if (from == tokens.end())
            return;
        const Position where = FindKeyword(from, tokens.end(), "WHERE");
        const Position fromEnd = where == tokens.end() ? semicolon : where;
        const Position first = where == tokens.end() ? semicolon : std::next(where);
        // The FROM list and the view, as ParseFrom builds them up to its query.
        for (Position p = std::next(from); p != fromEnd;) {
            std::string database, table;
            ResolveTable(p->text, database, table, p);
            statementTables_.emplace_back(database, table);
            if (++p != fromEnd && p->Matches(","))
                ++p;
        }
        if (statementTables_.empty())
            return;
        ParseCondition(first, tokens.end());
        CheckConditions();
        TableRefs remaining = statementTables_;
        if (statementTables_.size() == 1) {
            dbName_ = remaining[0].first;
            tableName_ = remaining[0].second;
            remaining.clear();
        } else {
            FindMasterTable(remaining, first);
        }
        resultView_.AddTable("", dbName_, tableName_, "", "", "", "");
        const size_t before = remaining.size();
        BuildJoins(dbName_, tableName_, remaining);
        Check(resultView_.GetTableCount() == static_cast<int32_t>(1 + before - remaining.size()));
        ParseSelectList(std::next(tokens.begin()), from);
        Values(tokens);
    }

  private:
    void CheckConditions() const {
        for (const SqlCondition& c : GetConditions()) {
            Check(!c.left.table.empty() && !c.left.column.empty());
            Check(c.kind == SqlCondition::kJoin || c.kind == SqlCondition::kValue);
            if (c.kind == SqlCondition::kJoin)
                Check(!c.right.table.empty() && c.op.value == "=");
        }
        Check(GetJoinConditions().size() + GetValueConditions().size() == GetConditions().size());
    }

    // The value forms that need no server, into fields of each type.
    void Values(const SqlStatement& tokens) {
        static const RecFld kFields[] = {RecFld("T", "F", 'F', 8), RecFld("T", "L", 'l', 4),
                                         RecFld("T", "C", 'c', 12)};
        for (Position p = tokens.begin(); p != tokens.end(); ++p) {
            if (p->text == "SYSDATE" || p->text.find('.') != std::string::npos)
                continue;
            for (const RecFld& field : kFields) {
                std::string value = p->text;
                try {
                    EvalValue(value, field, p);
                } catch (const DbDescError& e) {
                    CheckError(e);
                }
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DbDescMap& map = Databases();
    SqlStatementList statements;
    try {
        RecSqlParser parser;
        parser.Parse(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), statements);
    } catch (const DbDescError& e) {
        CheckError(e);
    }
    for (const SqlStatement& tokens : statements) {
        Statement statement(map);
        try {
            statement.Run(tokens);
        } catch (const DbDescError& e) {
            CheckError(e);
        }
    }
    return 0;
}

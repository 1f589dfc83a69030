// Fuzzes the SQL tokenizer and statement splitter with any bytes, and the
// value helpers with the function calls and quoted texts it makes. Checked:
// errors are the tokenizer's three codes with a position text; a parse
// splits its tokens into statements that each end with their one ";"
// separator, all in text order, or, when tokens follow the last ";", refuses
// the text (2020) and appends none, the tokens after the last ";" left over;
// positions count from 1 and rows never go back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecSqlParser.h"
#include "GenModules/QorCliStl/RecSqlValue.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckError(const DbDescError& e) {
    const int32_t code = e.GetErrCode();
    Check(code == dberr::kBadFieldOperation || code == dberr::kBadObjectName ||
          code == dberr::kUnknownToken);
    Check(e.GetArgs().size() == 1 && e.GetArgs()[0].find("\r\nError row: ") != std::string::npos);
}

// The value helpers on the calls and texts the tokenizer made: they either
// answer or raise the library's exceptions.
void Values(const SqlToken& token) {
    using namespace sqlvalue;
    try {
        if (token.kind == SqlTokenKind::QuotedText) {
            StrVector list;
            ParseParamList(token.text, list, token);
            std::string value = token.text;
            IsSequenceValue(value);
        } else if (token.kind == SqlTokenKind::Function) {
            const std::string& call = token.text;
            if (call.rfind("TO_DATE", 0) == 0) {
                qorDate::QorDateTime value;
                ConvertToDate(call, value, token);
                std::string text;
                DateTimeFieldText(value, 'F', text);
                qorDate::QorDateTime back;
                Check(DateTimeFromFieldText(text, 'F', back) && back == value);
                FormatDateMask(value, call);
            } else if (call.rfind("TO_CHAR", 0) == 0) {
                ParseToChar(call, token);
            } else if (call.rfind("SUBSTR", 0) == 0) {
                const SubstrCall substr = ParseSubstr(call, token);
                Check(Substr(call, substr.start, substr.length).size() <= call.size());
            } else {
                Encode(call, token);
            }
        }
    } catch (const QorExceptBase&) {
        // An error raised as the library's exception is an answer.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    RecSqlParser tokenizer;
    try {
        tokenizer.Tokenize(text, size);
    } catch (const DbDescError& e) {
        CheckError(e);
        return 0;
    }
    const std::vector<SqlToken>& tokens = tokenizer.GetTokens();
    int row = 1;
    for (const SqlToken& token : tokens) {
        Check(token.row >= row && token.column >= 1);
        Check(token.kind == SqlTokenKind::QuotedText || !token.text.empty());
        row = token.row;
        Values(token);
    }

    // The statements are the tokens, in order; tokens after the last ";"
    // refuse the text and are left over.
    size_t ended = tokens.size();
    while (ended > 0 && !tokens[ended - 1].IsStatementEnd())
        --ended;
    RecSqlParser parser;
    SqlStatementList statements;
    try {
        parser.Parse(text, size, statements);
        Check(ended == tokens.size());
    } catch (const DbDescError& e) {
        Check(e.GetErrCode() == dberr::kBadStatementEnd && ended < tokens.size());
        Check(statements.empty());
        size_t at = ended;
        for (const SqlToken& left : parser.GetTokens())
            Check(at < tokens.size() && left == tokens[at++]);
        Check(at == tokens.size());
        return 0;
    }
    size_t at = 0;
    for (const SqlStatement& statement : statements) {
        Check(!statement.empty() && statement.back().IsStatementEnd());
        for (size_t i = 0; i < statement.size(); ++i) {
            Check(at < tokens.size() && statement[i] == tokens[at++]);
            Check(i + 1 == statement.size() || !statement[i].IsStatementEnd());
        }
    }
    Check(parser.GetTokens().empty());
    Check(at == tokens.size());
    return 0;
}

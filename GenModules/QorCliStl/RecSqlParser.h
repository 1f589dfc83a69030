// The SQL tokenizer: turns an SQL text (one statement or a whole script, in
// code page 1250) into tokens with their row and column, and splits the
// tokens into statements at every ";" separator token.
//
// Every token carries its kind. Whatever decides syntax looks at the kind, so
// quoted data is never taken for syntax: a quoted ';' ends no statement, and
// a quoted 'SELECT' is a text, never a keyword.
//
// The rules are tried in a fixed order at each place of the text (see
// RecSqlParser.cpp); that order decides what a piece of text becomes. Errors
// are DbDescError 2027 (unrecognised text), 2019 (a quoted text or name
// without its closing quote, an empty quoted name, a function name run into
// another word), 2006 (a function call cut short) and 2020 (the last
// statement without its ";", at its first word), each with the one argument
// "<message>\r\nError row: <row> col: <column>.". Where a password stands
// (after IDENTIFIED BY) the message shows none of the text read there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GenModules/QorUtils/QorExceptBase.h"

enum class SqlTokenKind : uint8_t {
    Word,        // a name, number or other bare text, case kept
    Keyword,     // one of the keywords, upper case
    QuotedText,  // '...' without its quotes, escapes resolved
    QuotedName,  // "..." without its quotes, upper case
    Separator,   // , ; ( ) and a stray double quote
    Operator,    // = <> @ <= >=
    Function,    // a whole call of TO_DATE, TO_CHAR, ENCODE or SUBSTR, name upper case
};

// One token and where it stands. Rows and columns count from 1. A word is
// stamped with the column just after its last character, a quoted text or
// name with the column of its closing quote, every other kind with its first
// column.
struct SqlToken {
    SqlToken() = default;
    SqlToken(std::string text, int row, int column, SqlTokenKind kind = SqlTokenKind::Word)
        : text(std::move(text)), row(row), column(column), kind(kind) {}
    SqlToken(const char* text, int row, int column, SqlTokenKind kind = SqlTokenKind::Word)
        : text(text ? text : ""), row(row), column(column), kind(kind) {}

    bool IsQuoted() const {
        return kind == SqlTokenKind::QuotedText || kind == SqlTokenKind::QuotedName;
    }
    // Syntax (not quoted) whose text equals the word without regard to case.
    bool Matches(std::string_view word) const;
    // The ";" separator that ends a statement.
    bool IsStatementEnd() const { return kind == SqlTokenKind::Separator && text == ";"; }

    std::string text;
    int row = 0;
    int column = 0;
    SqlTokenKind kind = SqlTokenKind::Word;
};

bool operator==(const SqlToken& a, const SqlToken& b);

// A statement: its tokens, the last one its ";".
using SqlStatement = std::vector<SqlToken>;
using SqlStatementList = std::vector<SqlStatement>;

class RecSqlParser {
  public:
    RecSqlParser() = default;
    virtual ~RecSqlParser() = default;

    // Tokenizes `length` bytes of `text` and appends one statement to the list
    // for every ";" separator token (the list is not cleared); the tokens move
    // into their statements. Tokens after the last ";" are a statement without
    // its end: 2020 at the first of them. A text of blanks and comments only
    // holds no statement. Throws DbDescError on the errors above and then
    // appends no statement; the tokens read since the last ";" stay in
    // GetTokens().
    void Parse(const char* text, size_t length, SqlStatementList& statements);
    void Parse(std::string_view text, SqlStatementList& statements) {
        Parse(text.data(), text.size(), statements);
    }
    // Only tokenizes: every token of the text stays in GetTokens(). Each
    // Tokenize or Parse starts over; the text is not kept.
    void Tokenize(const char* text, size_t length);
    void Tokenize(std::string_view text) { Tokenize(text.data(), text.size()); }
    // Tokenize, also giving for every token the bytes of the text it was
    // read from, [first, second), in token order (as far as the text could
    // be tokenized when it throws).
    void TokenizeSpans(std::string_view text, std::vector<std::pair<size_t, size_t>>& spans);

    // The tokens of the last Tokenize, or those a Parse left, in text order.
    const std::vector<SqlToken>& GetTokens() const { return tokens_; }

  private:
    void Run(const char* text, size_t length, SqlStatementList* statements);
    void Reset();
    void NextToken();
    void SkipBlanks();
    void SkipComment();
    void ReadQuotedName();
    void ReadString();
    bool ReadKeyword();
    bool ParseFunction();
    bool ReadSeparator();
    bool ReadWord();
    bool ReadOperator();
    size_t SkipTo(size_t scan, char wanted, const char* message) const;
    // Passes `count` characters, counting rows only when `rows` is set.
    void Pass(size_t count, bool rows);
    unsigned char At(size_t index) const {
        return index < text_.size() ? static_cast<unsigned char>(text_[index]) : 0;
    }
    // Raise `code` with "<message>\r\nError row: <row> col: <column>.", at
    // where reading stopped (an empty message where a password stands) or
    // at the place given.
    [[noreturn]] void RaiseError(int32_t code, const std::string& message) const;
    [[noreturn]] static void RaiseErrorAt(int32_t code, const std::string& message, int row,
                                          int column);
    // Records the span of the token just made, from `begin` to the position.
    void Spanned(size_t begin) {
        if (spans_)
            spans_->emplace_back(begin, position_);
    }

    int row_ = 1;
    int column_ = 1;
    std::string_view text_;  // the text being tokenized, during Tokenize only
    size_t position_ = 0;
    std::vector<SqlToken> tokens_;
    SqlStatementList* statements_ = nullptr;  // where Parse puts each statement ended
    std::vector<std::pair<size_t, size_t>>* spans_ = nullptr;  // TokenizeSpans only
};

// Whether tokens[i] (or the token that would come next, i == size) stands
// after IDENTIFIED BY: where a password stands.
bool FollowsIdentifiedBy(const std::vector<SqlToken>& tokens, size_t i);

// Raises DbDescError `code` whose one argument is
// "Error in the row <row>., column <column>.: <message>" with the token's
// place: the error form of the statement classes and the value expressions.
[[noreturn]] void ThrowSqlErrorAt(int32_t code, const std::string& message, const SqlToken& at,
                                  const ExceptLocation& location);

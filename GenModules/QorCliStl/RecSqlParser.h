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
// "<message>\r\nError row: <row> col: <column>.". A message shows none of
// the bytes where a password stands (PasswordMarks); rows and columns are
// counted on the text as it is.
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
    // The text as a message may show it: none of a password's.
    const std::string& ShownText() const;

    std::string text;
    int row = 0;
    int column = 0;
    SqlTokenKind kind = SqlTokenKind::Word;
    // Read where a password stands: its text is for the statement only,
    // never for a message, and is wiped when the run ends.
    bool secret = false;
};

bool operator==(const SqlToken& a, const SqlToken& b);

// A statement: its tokens, the last one its ";".
using SqlStatement = std::vector<SqlToken>;
using SqlStatementList = std::vector<SqlStatement>;

// The bytes of an SQL text where passwords stand, as ranges [first, second)
// in ascending order, apart. The text itself is never changed: the statements
// read it as it is; messages leave the marked bytes out and the runner
// overwrites them when its run ends.
class PasswordMarks {
  public:
    using Range = std::pair<size_t, size_t>;

    // The passwords of the text, read from its bytes whatever its tokens are
    // (an unclosed quote before them hides none): after every IDENTIFIED (any
    // case, a whole word) that blanks or comments and then BY (a whole word)
    // follow, from the first character after the blanks that follow BY to the
    // end of its statement, that is the first ";" outside a quote or a
    // comment (/* to */, -- to the line feed) opened after BY, or the end of
    // the text.
    static PasswordMarks Of(std::string_view text);

    void Add(size_t first, size_t second);
    bool Empty() const { return ranges_.empty(); }
    bool Contains(size_t at) const { return Intersects(at, at + 1); }
    bool Intersects(size_t first, size_t second) const;
    const std::vector<Range>& Ranges() const { return ranges_; }
    // The bytes [first, second) of the text, those marked left out.
    std::string Shown(std::string_view text, size_t first, size_t second) const;
    // Overwrites the marked bytes of the text with zero bytes.
    void Wipe(std::string& text) const;

  private:
    std::vector<Range> ranges_;
};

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

    // The tokens of the last Tokenize, or those a Parse left, in text order.
    const std::vector<SqlToken>& GetTokens() const { return tokens_; }
    // Where the passwords of the last text stand: its PasswordMarks, with the
    // whole of every token read there and of every token right after
    // IDENTIFIED BY (as far as the text was read when it threw). Every such
    // token is marked secret.
    const PasswordMarks& GetMarks() const { return marks_; }
    PasswordMarks TakeMarks() { return std::move(marks_); }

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
    // where reading stopped or at the place given.
    [[noreturn]] void RaiseError(int32_t code, const std::string& message) const;
    [[noreturn]] static void RaiseErrorAt(int32_t code, const std::string& message, int row,
                                          int column);
    // The bytes [first, second) of the text as a message shows them.
    std::string Shown(size_t first, size_t second) const {
        return marks_.Shown(text_, first, second);
    }
    // The token just made was read from `begin` to the position: marked
    // secret when a password stands there.
    void Spanned(size_t begin);

    int row_ = 1;
    int column_ = 1;
    std::string_view text_;  // the text being tokenized, during Tokenize only
    size_t position_ = 0;
    std::vector<SqlToken> tokens_;
    SqlStatementList* statements_ = nullptr;  // where Parse puts each statement ended
    PasswordMarks marks_;
};

// Raises DbDescError `code` whose one argument is
// "Error in the row <row>., column <column>.: <message>" with the token's
// place: the error form of the statement classes and the value expressions.
[[noreturn]] void ThrowSqlErrorAt(int32_t code, const std::string& message, const SqlToken& at,
                                  const ExceptLocation& location);

#include "GenModules/QorCliStl/RecSqlParser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/AsciiText.h"

using namespace qorutils;

namespace {

constexpr char kQuote = '\'';
constexpr char kNameQuote = '"';
constexpr char kEscape = '\\';

// Byte classes, indexed by the byte as an unsigned value.
enum : uint8_t {
    kBlank = 1,      // space, tab, CR, LF
    kSeparator = 2,  // , ; ( ) "
    kOneCharOp = 4,  // = @
};

constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> classes{};
    for (unsigned char c : {' ', '\t', '\r', '\n'})
        classes[c] = kBlank;
    for (unsigned char c : {',', ';', '(', ')', '"'})
        classes[c] = kSeparator;
    for (unsigned char c : {'=', '@'})
        classes[c] = kOneCharOp;
    return classes;
}
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

// The keywords, in ascending plain order. A text is a keyword when it spells
// one of them without regard to case and is followed by a blank or a separator.
const std::array<std::string, 54> kKeywords = {
    "ALTER",        "AND",           "ARCHIVE", "AS",       "BETWEEN",    "BY",         "CACHE",
    "COLLATE",      "COMMIT",        "CREATE",  "CYCLE",    "DATABASE",   "DBPATH",     "DELETE",
    "DESC",         "DESCRIBE",      "DROP",    "EXEC",     "EXECUTE",    "FROM",       "GRANT",
    "INCREMENT_BY", "INSERT",        "INTO",    "LIKE",     "LOGLEVEL",   "MAXVALUE",   "MINVALUE",
    "NETLOCK",      "NLS_TERRITORY", "NOCACHE", "NOCYCLE",  "NOMAXVALUE", "NOMINVALUE", "ON",
    "ORDER",        "PRINT",         "REVOKE",  "ROLLBACK", "SELECT",     "SEQUENCE",   "SESSION",
    "SET",          "START",         "SYSDATE", "SYSTEM",   "TABLE",      "TABLESPACE", "TO",
    "TRUNCATE",     "UPDATE",        "VALUES",  "WHERE",    "WITH",
};

// The functions, in ascending plain order (the order they are tried in).
const std::array<std::string, 4> kFunctions = {"ENCODE", "SUBSTR", "TO_CHAR", "TO_DATE"};

// The characters a call of each function is scanned for, in order, each with
// the message of a call that ends before it.
struct CallStep {
    char wanted;
    const char* message;
};
const std::vector<CallStep>& CallShape(const std::string& function) {
    static const std::vector<CallStep> kEncode = {
        {'(', "Missing open parenthesis in encode function."},
        {kQuote, "Bad string format in encode function."},
        {kQuote, "Bad string format in encode function."},
        {')', "Missing close parenthesis in encode function."}};
    static const std::vector<CallStep> kSubstr = {
        {'(', "Missing open parenthesis in substr function."},
        {',', "Bad parameter count in substr function."},
        {')', "Bad parameter count in substr function."}};
    static const std::vector<CallStep> kToChar = {
        {'(', "Missing open parenthesis in to_char function."},
        {',', "Bad parameter count in to_char function."},
        {kQuote, "Bad date-time format in to_char function."},
        {kQuote, "Bad date-time format in to_char function."},
        {')', "Missing close parenthesis in to_char function."}};
    static const std::vector<CallStep> kToDate = {
        {'(', "Missing open parenthesis in to_date function."},
        {kQuote, "Bad date-time format in to_date function."},
        {kQuote, "Bad date-time format in to_date function."},
        {',', "Bad parameter count in to_date function."},
        {kQuote, "Bad date-time format in to_date function."},
        {kQuote, "Bad date-time format in to_date function."},
        {')', "Missing close parenthesis in to_date function."}};
    if (function == "ENCODE")
        return kEncode;
    if (function == "SUBSTR")
        return kSubstr;
    if (function == "TO_CHAR")
        return kToChar;
    return kToDate;
}

const size_t kLongestName = 13;  // NLS_TERRITORY

// For each length, the first letters of the names of that length (bit
// letter - 'A'; '_' is bit 30), for a quick refusal of most words.
using FirstLetters = std::array<uint32_t, kLongestName + 1>;
template <size_t N>
FirstLetters FirstLettersOf(const std::array<std::string, N>& names) {
    FirstLetters letters{};
    for (const std::string& name : names)
        letters[name.size()] |= 1u << (name[0] - 'A');
    return letters;
}
const FirstLetters kKeywordLetters = FirstLettersOf(kKeywords);
const FirstLetters kFunctionLetters = FirstLettersOf(kFunctions);

// Whether the text, upper-cased, is one of the keywords or functions.
template <size_t N>
bool IsNameIn(const std::array<std::string, N>& names, const FirstLetters& letters,
              std::string_view text) {
    if (text.empty() || text.size() > kLongestName)
        return false;
    const char first = platform::AsciiUpper(text[0]);
    if ((first < 'A' || first > 'Z') && first != '_')
        return false;
    if (!(letters[text.size()] & (1u << (first - 'A'))))
        return false;
    // Every name is ASCII letters and underscores.
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return false;
    }
    // So their upper case is the ASCII one, compared in place.
    char upper[kLongestName];
    for (size_t i = 0; i < text.size(); ++i)
        upper[i] = platform::AsciiUpper(text[i]);
    return std::binary_search(
        names.begin(), names.end(), std::string_view(upper, text.size()),
        [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
}

bool IsBlank(unsigned char c) {
    return kClasses[c] & kBlank;
}
bool IsDelimiter(unsigned char c) {
    return kClasses[c] & (kBlank | kSeparator);
}
bool IsTwoCharOp(unsigned char a, unsigned char b) {
    return (a == '<' && (b == '>' || b == '=')) || (a == '>' && b == '=');
}
bool IsCommentOpener(unsigned char a, unsigned char b) {
    return (a == '/' && b == '*') || (a == '-' && b == '-');
}

}  // namespace

bool SqlToken::Matches(std::string_view word) const {
    if (IsQuoted() || text.size() != word.size())
        return false;
    // Words are matched on every token: ASCII letters are compared here, a
    // byte outside ASCII leaves the decision to the shared comparison.
    for (size_t i = 0; i < word.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80 ||
            static_cast<unsigned char>(word[i]) >= 0x80)
            return EqualNoCase(text, std::string(word));
        if (platform::AsciiUpper(text[i]) != platform::AsciiUpper(word[i]))
            return false;
    }
    return true;
}

bool operator==(const SqlToken& a, const SqlToken& b) {
    return a.text == b.text && a.row == b.row && a.column == b.column && a.kind == b.kind;
}

void ThrowSqlErrorAt(int32_t code, const std::string& message, const SqlToken& at,
                     const ExceptLocation& location) {
    const std::string text = "Error in the row " + std::to_string(at.row) + "., column " +
                             std::to_string(at.column) + ".: " + message;
    dberr::Raise(code, location, StrVector(text));
}

void RecSqlParser::Tokenize(const char* text, size_t length) {
    Run(text, length, nullptr);
}

void RecSqlParser::TokenizeSpans(std::string_view text,
                                 std::vector<std::pair<size_t, size_t>>& spans) {
    spans.clear();
    spans_ = &spans;
    try {
        Run(text.data(), text.size(), nullptr);
    } catch (...) {
        spans_ = nullptr;
        throw;
    }
    spans_ = nullptr;
}

void RecSqlParser::Parse(const char* text, size_t length, SqlStatementList& statements) {
    const size_t before = statements.size();
    try {
        Run(text, length, &statements);
        // A last statement without its ";" (a common slip) is reported, never
        // dropped or run in part.
        if (!tokens_.empty())
            RaiseErrorAt(dberr::kBadStatementEnd, "Missing ';' from end of command!",
                         tokens_.front().row, tokens_.front().column);
    } catch (...) {
        statements.resize(before);
        throw;
    }
}

void RecSqlParser::Run(const char* text, size_t length, SqlStatementList* statements) {
    Reset();
    if (length > INT_MAX - 2) {
        // Columns are counted in an int; no script comes near this.
        RaiseError(dberr::kUnknownToken, "The text is too long.");
    }
    text_ = length > 0 ? std::string_view(text, length) : std::string_view();
    statements_ = statements;
    try {
        while (position_ < text_.size())
            NextToken();
    } catch (...) {
        text_ = std::string_view();
        statements_ = nullptr;
        throw;
    }
    text_ = std::string_view();
    statements_ = nullptr;
}

void RecSqlParser::Reset() {
    row_ = 1;
    column_ = 1;
    position_ = 0;
    text_ = std::string_view();
    tokens_.clear();
}

void RecSqlParser::NextToken() {
    while (position_ < text_.size()) {
        const size_t start = position_;
        SkipBlanks();
        SkipComment();
        if (At(position_) == kNameQuote)
            ReadQuotedName();
        else if (At(position_) == kQuote)
            ReadString();
        const bool consumed =
            ReadKeyword() || ParseFunction() || ReadSeparator() || ReadWord() || ReadOperator();
        if (!consumed && position_ == start) {
            const size_t count = std::min<size_t>(20, text_.size() - position_);
            RaiseError(dberr::kUnknownToken, std::string(text_.substr(position_, count)) + "...");
        }
    }
}

void RecSqlParser::Pass(size_t count, bool rows) {
    const size_t end = std::min(position_ + count, text_.size());
    if (rows) {
        for (; position_ < end; ++position_) {
            if (text_[position_] == '\n') {
                ++row_;
                column_ = 1;
            } else {
                ++column_;
            }
        }
    } else {
        column_ += static_cast<int>(end - position_);
        position_ = end;
    }
}

void RecSqlParser::SkipBlanks() {
    size_t end = position_;
    while (end < text_.size() && IsBlank(At(end)))
        ++end;
    Pass(end - position_, true);
}

void RecSqlParser::SkipComment() {
    const unsigned char first = At(position_);
    if (!IsCommentOpener(first, At(position_ + 1)))
        return;
    // "--" runs to the end of its line (LF, so CR LF too); "/*" to "*/". A
    // comment without its end runs to the end of the text.
    const size_t from = position_ + 2;
    size_t end = first == '-' ? text_.find('\n', from) : text_.find("*/", from);
    if (end == std::string::npos)
        end = text_.size();
    else
        end += first == '-' ? 1 : 2;
    Pass(end - position_, true);
}

void RecSqlParser::ReadQuotedName() {
    const size_t begin = position_;
    Pass(1, false);
    const size_t close = text_.find(kNameQuote, position_);
    if (close == std::string::npos) {
        const std::string collected(text_.substr(position_));
        Pass(collected.size(), false);
        RaiseError(dberr::kBadObjectName, collected);
    }
    const std::string collected(text_.substr(position_, close - position_));
    Pass(collected.size(), false);
    if (collected.empty())
        RaiseError(dberr::kBadObjectName, collected);
    tokens_.emplace_back(ToUpper(collected), row_, column_, SqlTokenKind::QuotedName);
    Pass(1, false);
    Spanned(begin);
}

void RecSqlParser::ReadString() {
    // A backslash takes the next character as it is: \' is a quote, \\ one
    // backslash. The first quote not so taken ends the text.
    const size_t begin = position_;
    std::string collected;
    size_t at = begin + 1;
    for (; at < text_.size() && text_[at] != kQuote; ++at) {
        if (text_[at] == kEscape && at + 1 < text_.size())
            ++at;
        collected += text_[at];
    }
    if (at >= text_.size()) {
        Pass(text_.size() - begin, false);
        RaiseError(dberr::kBadObjectName, collected);
    }
    Pass(at - begin, false);
    tokens_.emplace_back(std::move(collected), row_, column_, SqlTokenKind::QuotedText);
    Pass(1, false);
    Spanned(begin);
}

bool RecSqlParser::ReadKeyword() {
    // The keyword must be followed by a blank or a separator; the end of the
    // text is neither.
    size_t end = position_;
    while (end < text_.size() && !IsDelimiter(At(end)))
        ++end;
    if (end == position_ || end >= text_.size())
        return false;
    const std::string_view run(text_.data() + position_, end - position_);
    if (!IsNameIn(kKeywords, kKeywordLetters, run))
        return false;
    // A keyword is ASCII (IsNameIn): its upper case is the ASCII one.
    tokens_.emplace_back(platform::AsciiUpper(run), row_, column_, SqlTokenKind::Keyword);
    Pass(run.size(), false);
    Spanned(end - run.size());
    return true;
}

bool RecSqlParser::ParseFunction() {
    // Every function name begins with E, S or T.
    const unsigned char first = At(position_) & ~0x20;
    if (first != 'E' && first != 'S' && first != 'T')
        return false;
    const std::string* name = nullptr;
    for (const std::string& candidate : kFunctions) {
        if (text_.size() - position_ >= candidate.size() &&
            EqualNoCase(std::string(text_.substr(position_, candidate.size())), candidate)) {
            name = &candidate;
            break;
        }
    }
    if (!name)
        return false;
    if (!IsDelimiter(At(position_ + name->size())))
        RaiseError(dberr::kBadObjectName, *name);
    size_t scan = position_ + name->size();
    for (const CallStep& step : CallShape(*name))
        scan = SkipTo(scan, step.wanted, step.message);
    const size_t length = scan - position_;
    tokens_.emplace_back(
        *name + std::string(text_.substr(position_ + name->size(), length - name->size())), row_,
        column_, SqlTokenKind::Function);
    Pass(length, false);
    Spanned(position_ - length);
    return true;
}

size_t RecSqlParser::SkipTo(size_t scan, char wanted, const char* message) const {
    const size_t found = text_.find(wanted, scan);
    if (found == std::string::npos)
        RaiseError(dberr::kBadFieldOperation, message);
    return found + 1;
}

bool RecSqlParser::ReadSeparator() {
    if (!(kClasses[At(position_)] & kSeparator))
        return false;
    tokens_.emplace_back(std::string(1, text_[position_]), row_, column_, SqlTokenKind::Separator);
    Pass(1, false);
    Spanned(position_ - 1);
    if (statements_ && tokens_.back().IsStatementEnd()) {
        // The statement's tokens move into it; the token list keeps its room.
        statements_->emplace_back(std::make_move_iterator(tokens_.begin()),
                                  std::make_move_iterator(tokens_.end()));
        tokens_.clear();
    }
    return true;
}

bool RecSqlParser::ReadWord() {
    if (At(position_) == kQuote)
        return false;
    // A blank, a separator or a one-character operator ends the word unless
    // a backslash stands before it; a comment opener or a two-character
    // operator always does. The backslash stays in the word.
    size_t end = position_;
    for (; end < text_.size(); ++end) {
        const unsigned char c = At(end);
        const bool escaped = end > 0 && text_[end - 1] == kEscape;
        if ((kClasses[c] & (kBlank | kSeparator | kOneCharOp)) && !escaped)
            break;
        if (IsCommentOpener(c, At(end + 1)) || IsTwoCharOp(c, At(end + 1)))
            break;
    }
    const std::string_view word(text_.data() + position_, end - position_);
    if (word.empty() || IsNameIn(kKeywords, kKeywordLetters, word) ||
        IsNameIn(kFunctions, kFunctionLetters, word))
        return false;
    Pass(word.size(), false);
    tokens_.emplace_back(std::string(word), row_, column_, SqlTokenKind::Word);
    Spanned(position_ - word.size());
    return true;
}

bool RecSqlParser::ReadOperator() {
    const unsigned char c = At(position_);
    size_t length = 0;
    if (kClasses[c] & kOneCharOp)
        length = 1;
    else if (IsTwoCharOp(c, At(position_ + 1)))
        length = 2;
    else
        return false;
    tokens_.emplace_back(std::string(text_.substr(position_, length)), row_, column_,
                         SqlTokenKind::Operator);
    Pass(length, false);
    Spanned(position_ - length);
    return true;
}

void RecSqlParser::RaiseError(int32_t code, const std::string& message) const {
    // Whatever was read where a password stands is not shown, not even as
    // the function name it begins with.
    const bool password = FollowsIdentifiedBy(tokens_, tokens_.size());
    RaiseErrorAt(code, password ? std::string() : message, row_, column_);
}

void RecSqlParser::RaiseErrorAt(int32_t code, const std::string& message, int row, int column) {
    const std::string text =
        message + "\r\nError row: " + std::to_string(row) + " col: " + std::to_string(column) + ".";
    dberr::Raise(code, QOR_HERE, StrVector(text));
}

bool FollowsIdentifiedBy(const std::vector<SqlToken>& tokens, size_t i) {
    return i >= 2 && i <= tokens.size() && tokens[i - 2].Matches("IDENTIFIED") &&
           tokens[i - 1].Matches("BY");
}

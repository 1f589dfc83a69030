#include "GenModules/QorCliStl/RecSqlParser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/AsciiText.h"
#include "Platform/Wipe.h"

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

// A byte of a word: an ASCII letter, digit or underscore.
bool IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether IDENTIFIED, a whole word in any case, begins at `at`.
bool IdentifiedAt(std::string_view text, size_t at) {
    constexpr std::string_view kWord = "IDENTIFIED";
    if (text.size() - at < kWord.size() || (at > 0 && IsWordByte(text[at - 1])))
        return false;
    for (size_t i = 0; i < kWord.size(); ++i)
        if (platform::AsciiUpper(text[at + i]) != kWord[i])
            return false;
    return at + kWord.size() == text.size() || !IsWordByte(text[at + kWord.size()]);
}

// Whether tokens[i] stands right after IDENTIFIED BY.
bool FollowsIdentifiedBy(const std::vector<SqlToken>& tokens, size_t i) {
    return i >= 2 && i < tokens.size() && tokens[i - 2].Matches("IDENTIFIED") &&
           tokens[i - 1].Matches("BY") && !tokens[i].IsStatementEnd();
}

}  // namespace

// ---- Where passwords stand ------------------------------------------------------------

PasswordMarks PasswordMarks::Of(std::string_view text) {
    PasswordMarks marks;
    const size_t n = text.size();
    // Nothing before the first IDENTIFIED matters.
    size_t p = 0;
    while (p < n && !((text[p] | 0x20) == 'i' && IdentifiedAt(text, p)))
        ++p;
    if (p == n)
        return marks;
    // One pass over the rest of the text. Every IDENTIFIED starts a reader of
    // "blanks or comments, BY, blanks", every reader that gets there a scan
    // of a password; readers (and scans) in the same state at the same byte
    // go on as one, so each set is a few bits and the pass stays linear.
    enum : unsigned {
        kGap = 1u << 0,        // between IDENTIFIED and BY
        kGapSlash = 1u << 1,   // "/" read there
        kGapDash = 1u << 2,    // "-" read there
        kBlock = 1u << 3,      // in a /* comment
        kBlockStar = 1u << 4,  // "*" read in it
        kLine = 1u << 5,       // in a -- comment
        kB = 1u << 6,          // "B" read
        kBy = 1u << 7,         // "BY" read: a word must not go on
        kAfterBy = 1u << 8,    // the blanks after BY
    };
    enum : unsigned {
        kPlain = 1u << 0,       // outside quotes and comments: ";" ends the password
        kSingle = 1u << 1,      // in '...'
        kEscaped = 1u << 2,     // a backslash read in '...'
        kDouble = 1u << 3,      // in "..."
        kBlockOpen = 1u << 4,   // the "*" of a "/*"
        kBlockText = 1u << 5,   // in a /* comment
        kBlockClose = 1u << 6,  // the "/" of its "*/"
        kLineOpen = 1u << 7,    // the second "-" of a "--"
        kLineText = 1u << 8,    // in a -- comment, to its line feed
    };
    constexpr size_t kWordLength = 10;  // IDENTIFIED
    unsigned reading = 0;
    unsigned scanning = 0;
    size_t gapAt = p + kWordLength;
    size_t open = std::string_view::npos;  // where the marked run began
    for (; p <= n; ++p) {
        const bool end = p == n;
        const unsigned char c = end ? 0 : static_cast<unsigned char>(text[p]);
        if (p == gapAt)
            reading |= kGap;
        if (reading & kBy) {
            reading &= ~kBy;
            if (!end && !IsWordByte(c))
                reading |= kAfterBy;
        }
        if ((reading & kAfterBy) && (end || !IsBlank(c))) {
            reading &= ~kAfterBy;
            if (!end)
                scanning |= kPlain;
        }
        // The scans: is this byte part of a password? A ";" in a comment
        // ends nothing: the tokenizer skips comments.
        unsigned next = 0;
        if (!end) {
            const unsigned char after = p + 1 < n ? static_cast<unsigned char>(text[p + 1]) : 0;
            if ((scanning & kPlain) && c != ';') {
                if (c == '/' && after == '*')
                    next |= kBlockOpen;
                else if (c == '-' && after == '-')
                    next |= kLineOpen;
                else
                    next |= c == kQuote ? kSingle : c == kNameQuote ? kDouble : kPlain;
            }
            if (scanning & kSingle)
                next |= c == kEscape ? kEscaped : c == kQuote ? kPlain : kSingle;
            if (scanning & kEscaped)
                next |= kSingle;
            if (scanning & kDouble)
                next |= c == kNameQuote ? kPlain : kDouble;
            if (scanning & kBlockOpen)
                next |= kBlockText;
            if (scanning & kBlockText)
                next |= c == '*' && after == '/' ? kBlockClose : kBlockText;
            if (scanning & kBlockClose)
                next |= kPlain;
            if (scanning & kLineOpen)
                next |= kLineText;
            if (scanning & kLineText)
                next |= c == '\n' ? kPlain : kLineText;
        }
        // Every scan but one ending at its ";" goes on through this byte.
        const bool marked = next != 0;
        scanning = next;
        if (marked && open == std::string_view::npos)
            open = p;
        if (!marked && open != std::string_view::npos) {
            marks.ranges_.emplace_back(open, p);
            open = std::string_view::npos;
        }
        if (end)
            break;
        // The readers.
        unsigned read = 0;
        if (reading & kGap) {
            if (IsBlank(c))
                read |= kGap;
            else if (c == '/')
                read |= kGapSlash;
            else if (c == '-')
                read |= kGapDash;
            else if ((c | 0x20) == 'b')
                read |= kB;
        }
        if ((reading & kGapSlash) && c == '*')
            read |= kBlock;
        if ((reading & kGapDash) && c == '-')
            read |= kLine;
        if (reading & kBlock)
            read |= c == '*' ? kBlockStar : kBlock;
        if (reading & kBlockStar)
            read |= c == '/' ? kGap : c == '*' ? kBlockStar : kBlock;
        if (reading & kLine)
            read |= c == '\n' ? kGap : kLine;
        if ((reading & kB) && (c | 0x20) == 'y')
            read |= kBy;
        // Still here, the blanks after BY go on.
        read |= reading & kAfterBy;
        reading = read;
        if ((c | 0x20) == 'i' && IdentifiedAt(text, p))
            gapAt = p + kWordLength;
    }
    return marks;
}

void PasswordMarks::Add(size_t first, size_t second) {
    if (first >= second)
        return;
    // The ranges that touch [first, second) become one.
    auto from = std::partition_point(ranges_.begin(), ranges_.end(),
                                     [&](const Range& r) { return r.second < first; });
    auto to = std::partition_point(from, ranges_.end(),
                                   [&](const Range& r) { return r.first <= second; });
    if (from != to) {
        first = std::min(first, from->first);
        second = std::max(second, std::prev(to)->second);
    }
    ranges_.insert(ranges_.erase(from, to), Range(first, second));
}

bool PasswordMarks::Intersects(size_t first, size_t second) const {
    auto r = std::partition_point(ranges_.begin(), ranges_.end(),
                                  [&](const Range& range) { return range.second <= first; });
    return r != ranges_.end() && r->first < second;
}

std::string PasswordMarks::Shown(std::string_view text, size_t first, size_t second) const {
    second = std::min(second, text.size());
    std::string shown;
    for (size_t at = first; at < second; ++at)
        if (!Contains(at))
            shown += text[at];
    return shown;
}

void PasswordMarks::Wipe(std::string& text) const {
    for (const Range& r : ranges_)
        if (r.first < text.size())
            platform::WipeBytes(text.data() + r.first, std::min(r.second, text.size()) - r.first);
}

const std::string& SqlToken::ShownText() const {
    static const std::string kNothing;
    return secret ? kNothing : text;
}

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
    marks_ = PasswordMarks::Of(text_);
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
    marks_ = PasswordMarks();
}

void RecSqlParser::Spanned(size_t begin) {
    // A token read where a password stands, or right after IDENTIFIED BY
    // (wherever its text ends), is marked whole.
    SqlToken& token = tokens_.back();
    if (marks_.Intersects(begin, position_) || FollowsIdentifiedBy(tokens_, tokens_.size() - 1)) {
        token.secret = true;
        marks_.Add(begin, position_);
    }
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
            RaiseError(dberr::kUnknownToken, Shown(position_, position_ + count) + "...");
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
        const size_t from = position_;
        Pass(text_.size() - from, false);
        RaiseError(dberr::kBadObjectName, Shown(from, text_.size()));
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
        // What was collected, but none of a password's bytes.
        std::string shown;
        for (at = begin + 1; at < text_.size(); ++at) {
            if (text_[at] == kEscape && at + 1 < text_.size())
                ++at;
            if (!marks_.Contains(at))
                shown += text_[at];
        }
        Pass(text_.size() - begin, false);
        RaiseError(dberr::kBadObjectName, shown);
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
    if (!IsDelimiter(At(position_ + name->size()))) {
        std::string shown;
        for (size_t i = 0; i < name->size(); ++i)
            if (!marks_.Contains(position_ + i))
                shown += (*name)[i];
        RaiseError(dberr::kBadObjectName, shown);
    }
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
    RaiseErrorAt(code, message, row_, column_);
}

void RecSqlParser::RaiseErrorAt(int32_t code, const std::string& message, int row, int column) {
    const std::string text =
        message + "\r\nError row: " + std::to_string(row) + " col: " + std::to_string(column) + ".";
    dberr::Raise(code, QOR_HERE, StrVector(text));
}

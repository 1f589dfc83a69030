#include "qordbcli/engine/ServerSqlParser.h"

#include "qordbcli/engine/Text.h"

namespace qordb {
namespace {

enum class Kind { Word, Number, Text, Name, Punct };

struct Token {
    Kind kind;
    std::string text;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsPunct(char c) {
    return c == '(' || c == ')' || c == ',' || c == ';' || c == '=' || c == '*' || c == '.';
}

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

size_t SkipDigits(std::string_view s, size_t i, size_t& count) {
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
        ++count;
    }
    return i;
}

// [+-] digits [. digits] [e [+-] digits], with a digit before or after the point.
bool IsNumber(std::string_view s) {
    size_t i = 0;
    size_t digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    i = SkipDigits(s, i, digits);
    if (i < s.size() && s[i] == '.') {
        i = SkipDigits(s, i + 1, digits);
    }
    if (digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        size_t exponent = 0;
        i = SkipDigits(s, i, exponent);
        if (exponent == 0) {
            return false;
        }
    }
    return i == s.size();
}

bool StartsNumber(std::string_view rest) {
    size_t i = 0;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) {
        ++i;
    }
    if (i < rest.size() && rest[i] == '.') {
        ++i;
    }
    return i < rest.size() && IsDigit(rest[i]);
}

// A quoted text from the quote at `i`: a backslash takes the next character as
// it is. False when the closing quote is missing.
bool ReadQuoted(std::string_view s, size_t& i, std::string& out) {
    const char quote = s[i++];
    while (i < s.size()) {
        char c = s[i++];
        if (c == quote) {
            return true;
        }
        if (c == '\\') {
            if (i == s.size()) {
                return false;
            }
            c = s[i++];
        }
        out += c;
    }
    return false;
}

bool Tokenize(std::string_view s, std::vector<Token>& out) {
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (IsBlank(c)) {
            ++i;
        } else if (IsQuote(c)) {
            Token t{c == '\'' ? Kind::Text : Kind::Name, {}};
            if (!ReadQuoted(s, i, t.text)) {
                return false;
            }
            out.push_back(std::move(t));
        } else if (StartsNumber(s.substr(i))) {
            size_t end = i;
            while (end < s.size() && !IsBlank(s[end]) && !IsQuote(s[end]) &&
                   (!IsPunct(s[end]) || s[end] == '.')) {
                ++end;
            }
            if (!IsNumber(s.substr(i, end - i))) {
                return false;
            }
            out.push_back(Token{Kind::Number, std::string(s.substr(i, end - i))});
            i = end;
        } else if (IsPunct(c)) {
            out.push_back(Token{Kind::Punct, std::string(1, c)});
            ++i;
        } else {
            size_t end = i;
            while (end < s.size() && !IsBlank(s[end]) && !IsQuote(s[end]) && !IsPunct(s[end])) {
                ++end;
            }
            out.push_back(Token{Kind::Word, std::string(s.substr(i, end - i))});
            i = end;
        }
    }
    return true;
}

class Reader {
  public:
    explicit Reader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    bool Keyword(std::string_view word) {
        return Take(
            [&](const Token& t) { return t.kind == Kind::Word && EqualNoCase(t.text, word); });
    }

    bool Punct(char c) {
        return Take([&](const Token& t) { return t.kind == Kind::Punct && t.text[0] == c; });
    }

    bool Name(std::string& out) {
        return Take(
            [&](const Token& t) {
                return (t.kind == Kind::Word || t.kind == Kind::Name) && !t.text.empty();
            },
            &out);
    }

    bool Literal(std::string& out) {
        return Take([](const Token& t) { return t.kind == Kind::Number || t.kind == Kind::Text; },
                    &out);
    }

    bool QualifiedName(std::string& database, std::string& table) {
        if (!Name(table)) {
            return false;
        }
        if (!Punct('.')) {
            return true;
        }
        database = std::move(table);
        table.clear();
        return Name(table);
    }

    bool Assignment(SqlAssignment& out) {
        return Name(out.field) && Punct('=') && Literal(out.value);
    }

    // Assignments separated by `separator` (a keyword, or "," for SET).
    bool Assignments(std::string_view separator, std::vector<SqlAssignment>& out) {
        do {
            if (!Assignment(out.emplace_back())) {
                return false;
            }
        } while (separator == "," ? Punct(',') : Keyword(separator));
        return true;
    }

    // After "(": items separated by "," up to ")".
    template <class Item>
    bool List(std::vector<std::string>& out, Item item) {
        do {
            if (!(this->*item)(out.emplace_back())) {
                return false;
            }
        } while (Punct(','));
        return Punct(')');
    }

    bool AtEnd() {
        Punct(';');
        return at_ == tokens_.size();
    }

  private:
    template <class Test>
    bool Take(Test test, std::string* text = nullptr) {
        if (at_ == tokens_.size() || !test(tokens_[at_])) {
            return false;
        }
        if (text) {
            *text = tokens_[at_].text;
        }
        ++at_;
        return true;
    }

    std::vector<Token> tokens_;
    size_t at_ = 0;
};

bool ParseBody(Reader& r, ServerStatement& s) {
    using Verb = ServerStatement::Verb;
    if (r.Keyword("SELECT")) {
        s.verb = Verb::Select;
        if (!(r.Punct('*') && r.Keyword("FROM") && r.QualifiedName(s.database, s.table))) {
            return false;
        }
    } else if (r.Keyword("INSERT")) {
        s.verb = Verb::Insert;
        if (!(r.Keyword("INTO") && r.QualifiedName(s.database, s.table))) {
            return false;
        }
        if (r.Punct('(') && !r.List(s.columns, &Reader::Name)) {
            return false;
        }
        return r.Keyword("VALUES") && r.Punct('(') && r.List(s.values, &Reader::Literal);
    } else if (r.Keyword("UPDATE")) {
        s.verb = Verb::Update;
        if (!(r.QualifiedName(s.database, s.table) && r.Keyword("SET") &&
              r.Assignments(",", s.set))) {
            return false;
        }
    } else if (r.Keyword("DELETE")) {
        s.verb = Verb::Delete;
        if (!(r.Keyword("FROM") && r.QualifiedName(s.database, s.table))) {
            return false;
        }
    } else {
        return false;
    }
    return !r.Keyword("WHERE") || r.Assignments("AND", s.where);
}

// The end of the quoted text whose quote is at `i` (past the closing quote,
// or the end of the text).
size_t QuotedEnd(std::string_view s, size_t i) {
    const char quote = s[i++];
    while (i < s.size()) {
        const char c = s[i++];
        if (c == quote)
            return i;
        if (c == '\\' && i < s.size())
            ++i;
    }
    return s.size();
}

// Whether a comment (/* to */, -- to the line feed) begins at `i`.
bool CommentAt(std::string_view s, size_t i) {
    return s.compare(i, 2, "/*") == 0 || s.compare(i, 2, "--") == 0;
}

// The end of the comment that begins at `i` (the end of the text when it is
// not closed).
size_t CommentEnd(std::string_view s, size_t i) {
    const bool block = s[i] == '/';
    const size_t close = s.find(block ? "*/" : "\n", i + 2);
    return close == std::string_view::npos ? s.size() : close + (block ? 2 : 1);
}

// The end of the word at `i`: up to a blank, a quote, a ";" or a comment.
size_t WordEnd(std::string_view s, size_t i) {
    while (i < s.size() && !IsBlank(s[i]) && !IsQuote(s[i]) && s[i] != ';' && !CommentAt(s, i))
        ++i;
    return i;
}

// The end of the statement that goes on at `i`: its ";" outside quotes and
// comments, or the end of the text.
size_t StatementEnd(std::string_view s, size_t i) {
    while (i < s.size() && s[i] != ';') {
        if (IsQuote(s[i]))
            i = QuotedEnd(s, i);
        else if (CommentAt(s, i))
            i = CommentEnd(s, i);
        else
            ++i;
    }
    return i;
}

// What a comment holds, up to the first word after IDENTIFIED BY (words
// split at blanks: quotes and comment marks mean nothing inside a comment).
std::string_view CommentWithoutPasswords(std::string_view body) {
    std::string_view before, last;
    size_t i = 0;
    while (i < body.size()) {
        if (IsBlank(body[i])) {
            ++i;
            continue;
        }
        if (EqualNoCase(before, "IDENTIFIED") && EqualNoCase(last, "BY"))
            return body.substr(0, i);
        size_t end = i;
        while (end < body.size() && !IsBlank(body[end]))
            ++end;
        before = last;
        last = body.substr(i, end - i);
        i = end;
    }
    return body;
}

}  // namespace

std::string WithoutPasswords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The last two words outside quotes and comments, as the text was walked.
    std::string_view before, last;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsBlank(c)) {
            out += c;
            ++i;
            continue;
        }
        if (c != ';' && EqualNoCase(before, "IDENTIFIED") && EqualNoCase(last, "BY")) {
            // The password and everything after it in its statement: a
            // password of several words, or in parentheses, is left out whole.
            i = StatementEnd(text, i);
            before = last = std::string_view();
            continue;
        }
        // A comment stands between words as a blank does; a statement
        // commented out in it keeps its password out of the record too.
        if (CommentAt(text, i)) {
            const size_t end = CommentEnd(text, i);
            const size_t close =
                text[i] == '/'
                    ? (end >= i + 4 && text.compare(end - 2, 2, "*/") == 0 ? end - 2 : end)
                    : (text[end - 1] == '\n' ? end - 1 : end);
            out += text.substr(i, 2);
            out += CommentWithoutPasswords(text.substr(i + 2, close - (i + 2)));
            out += text.substr(close, end - close);
            i = end;
            continue;
        }
        const size_t end = IsQuote(c) ? QuotedEnd(text, i) : c == ';' ? i + 1 : WordEnd(text, i);
        const std::string_view token = text.substr(i, end - i);
        out += token;
        before = last;
        last = IsQuote(c) ? std::string_view() : token;
        i = end;
    }
    return out;
}

bool ParseServerStatement(std::string_view text, ServerStatement& out) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens)) {
        return false;
    }
    Reader r(std::move(tokens));
    ServerStatement s;
    if (!ParseBody(r, s) || !r.AtEnd()) {
        return false;
    }
    out = std::move(s);
    return true;
}

}  // namespace qordb

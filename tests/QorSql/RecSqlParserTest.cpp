/*
 * Tests RecSqlParser, which splits code page 1250 SQL text into tokens with row and column and
 * groups them into statements ending at ';'. It covers the tokens each rule produces, errors that
 * carry a message and a position, statement splitting and what survives a failed parse, token
 * matching, the marking of password bytes after IDENTIFIED BY, and a full upgrade batch read from
 * a fixture file. Case texts are written in UTF-8 and converted with Cp1250 before parsing, and
 * Render turns a token list back into one comparable UTF-8 line.
 */
#include "GenModules/QorCliStl/RecSqlParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qortest::Cp1250;
using qortest::Utf8;

// Tokens as "<kind><row>:<column> <text>" joined by " | ", texts in UTF-8.
std::string Render(const std::vector<SqlToken>& tokens) {
    // One letter per SqlTokenKind, indexed by the kind's integer value; the cases read W as word,
    // K keyword, T quoted text, N quoted name, S separator, O operator and F function.
    static const char kKinds[] = "WKTNSOF";
    std::string out;
    for (const SqlToken& t : tokens) {
        if (!out.empty())
            out += " | ";
        out += kKinds[static_cast<int>(t.kind)];
        out += std::to_string(t.row) + ":" + std::to_string(t.column) + " " + Utf8(t.text);
    }
    return out;
}

// A fresh parser for each call, so tokens from earlier cases cannot mix in.
std::vector<SqlToken> Tokens(const std::string& text) {
    RecSqlParser parser;
    parser.Tokenize(text);
    return parser.GetTokens();
}

struct TokenCase {
    const char* text;  // UTF-8, parsed as code page 1250
    const char* tokens;
};

// The positions follow fixed rules. In "DESCRIBE x;" the x stands at column 10, so its word token
// reports 11, just after it, and the ';' reports its own column, 11. A keyword reports its first
// column, and a quoted text reports the column of its closing quote.
TEST(RecSqlParserTest, EachRuleMakesItsTokensWithRowAndColumn) {
    const TokenCase cases[] = {
        // Keywords (upper case, first column), the longer keyword where it fits.
        {"commit;", "K1:1 COMMIT | S1:7 ;"},
        {"DESCRIBE x;", "K1:1 DESCRIBE | W1:11 x | S1:11 ;"},
        {"desc x;", "K1:1 DESC | W1:7 x | S1:7 ;"},
        {"Insert InTo t(a,b) values(1, 'x');",
         "K1:1 INSERT | K1:8 INTO | W1:14 t | S1:14 ( | W1:16 a | S1:16 , | W1:18 b | S1:18 ) | "
         "K1:20 VALUES | S1:26 ( | W1:28 1 | S1:28 , | T1:32 x | S1:33 ) | S1:34 ;"},
        // Words: case kept, column just after the word; keywords inside words stay words.
        {"SELECTED ORDERS;", "W1:9 SELECTED | W1:16 ORDERS | S1:16 ;"},
        {"SELECTé;", "W1:8 SELECTé | S1:8 ;"},
        {"a\\ b c;", "W1:5 a\\ b | W1:7 c | S1:7 ;"},
        // Operators; a lone < or > is a word.
        {"NETLOCK = true;", "K1:1 NETLOCK | O1:9 = | W1:15 true | S1:15 ;"},
        {"a<b;", "W1:4 a<b | S1:4 ;"},
        {"a <> b;", "W1:2 a | O1:3 <> | W1:7 b | S1:7 ;"},
        {"a < b;", "W1:2 a | W1:4 < | W1:6 b | S1:6 ;"},
        {"a<=b@c>=d=e;",
         "W1:2 a | O1:2 <= | W1:5 b | O1:5 @ | W1:7 c | O1:7 >= | W1:10 d | O1:10 = | W1:12 e | "
         "S1:12 ;"},
        // Quoted texts: without quotes, escapes resolved, column of the closing quote.
        {"'it\\'s';", "T1:7 it's | S1:8 ;"},
        {"'a\\\\' '\\\\\\\\';", "T1:5 a\\ | T1:12 \\\\ | S1:13 ;"},
        {"x ';' y;", "W1:2 x | T1:5 ; | W1:8 y | S1:8 ;"},
        {"'a''b';", "T1:3 a | T1:6 b | S1:7 ;"},
        {"'a\nb' c;", "T1:5 a\nb | W1:8 c | S1:8 ;"},
        {"'árvíztűrő tükörfúrógép' x;", "T1:24 árvíztűrő tükörfúrógép | W1:27 x | S1:27 ;"},
        // Quoted names: upper case (ASCII letters), column of the closing quote.
        {"\"x\" \"Mixed Case\";", "N1:3 X | N1:16 MIXED CASE | S1:17 ;"},
        {"a\"b\" \"é\";", "W1:2 a | N1:4 B | N1:8 é | S1:9 ;"},
        // Function calls: one token, the name upper case, first column.
        {"TO_DATE('2012.01.25', 'YYYY.MM.DD');",
         "F1:1 TO_DATE('2012.01.25', 'YYYY.MM.DD') | S1:36 ;"},
        {"x=encode ('a');", "W1:2 x | O1:2 = | F1:3 ENCODE ('a') | S1:15 ;"},
        {"Substr(n, 1, 2) to_char(d, 'YYYY');",
         "F1:1 SUBSTR(n, 1, 2) | F1:17 TO_CHAR(d, 'YYYY') | S1:35 ;"},
        // Rows: blanks and comments count them.
        {"a\r\n  b\n\tc;", "W1:2 a | W2:4 b | W3:3 c | S3:3 ;"},
        {"-- note\r\nx;", "W2:2 x | S2:2 ;"},
        {"-- note\nx;", "W2:2 x | S2:2 ;"},
        {"/* one\ntwo */x;", "W2:8 x | S2:8 ;"},
        {"a/*c*/b--c\nd;", "W1:2 a | W1:8 b | W2:2 d | S2:2 ;"},
        {"x;/* never closed; y;", "W1:2 x | S1:2 ;"},
        {"x; -- last line", "W1:2 x | S1:2 ;"},
    };
    // The texts go through Cp1250 so accented letters reach the parser as single bytes, as the
    // column counts expect.
    for (const TokenCase& c : cases)
        EXPECT_EQ(Render(Tokens(Cp1250(c.text))), c.tokens) << c.text;
}

struct ErrorCase {
    const char* text;
    int32_t code;
    const char* message;  // the message before "\r\nError row: ..."
    int row;
    int column;
};

// The message is the case's text followed by "\r\nError row: R col: C.". For example, in "x;\n
// commit" the keyword stands on row 2 at column 3 with nothing after it, so 2027 reports
// "commit..." at 2:3. In the NETLOCK cases the message shows the text from the keyword on, cut off
// after "NETLOCK=123456789012" and ended with "...". After IDENTIFIED BY the message text is empty
// or "...".
TEST(RecSqlParserTest, ErrorsCarryTheirMessageAndPosition) {
    const ErrorCase cases[] = {
        // A keyword needs a blank or separator after it; the end of the text is neither.
        {"COMMIT", 2027, "COMMIT...", 1, 1},
        {"x;\n  commit", 2027, "commit...", 2, 3},
        {"NETLOCK=true;", 2027, "NETLOCK=true;...", 1, 1},
        {"x = 1; NETLOCK=123456789012345", 2027, "NETLOCK=123456789012...", 1, 8},
        {"ENCODED;", 2019, "ENCODE", 1, 1},
        {"x 'abc", 2019, "abc", 1, 7},
        {"'it\\';", 2019, "it';", 1, 7},
        {"\"\";", 2019, "", 1, 2},
        {"\"abc", 2019, "abc", 1, 5},
        {"v = TO_DATE('2012', 'YYYY';", 2006, "Missing close parenthesis in to_date function.", 1,
         5},
        {"v = to_date 2012;", 2006, "Missing open parenthesis in to_date function.", 1, 5},
        {"v = to_date('2012');", 2006, "Bad parameter count in to_date function.", 1, 5},
        {"\n SUBSTR(a);", 2006, "Bad parameter count in substr function.", 2, 2},
        {"SUBSTR(a, 1", 2006, "Bad parameter count in substr function.", 1, 1},
        {"to_char(d 'x');", 2006, "Bad parameter count in to_char function.", 1, 1},
        {"encode('abc;", 2006, "Bad string format in encode function.", 1, 1},
        // Nothing of what stands after IDENTIFIED BY is shown: it is a password.
        {"CREATE USER u IDENTIFIED BY 'topsecret9;", 2019, "", 1, 41},
        {"ALTER USER u IDENTIFIED BY \"topsecret9", 2019, "", 1, 39},
        {"CREATE USER u IDENTIFIED BY encodedpw;", 2019, "", 1, 29},
        {"CREATE USER u IDENTIFIED BY select", 2027, "...", 1, 29},
    };
    for (const ErrorCase& c : cases) {
        const std::string message = std::string(c.message) +
                                    "\r\nError row: " + std::to_string(c.row) +
                                    " col: " + std::to_string(c.column) + ".";
        // The whole message, position included, is the error's single argument.
        EXPECT_TRUE(qortest::ThrowsCode([&] { Tokens(c.text); }, c.code, StrVector(message)))
            << c.text;
    }
}

// The texts of a statement's tokens, in order.
std::vector<std::string> Texts(const SqlStatement& statement) {
    std::vector<std::string> texts;
    for (const SqlToken& t : statement)
        texts.push_back(t.text);
    return texts;
}

TEST(RecSqlParserTest, StatementsEndAtSeparatorTokensOnly) {
    RecSqlParser parser;
    // The list starts with one statement so that appending shows: a size of 3 means the two
    // statements of this text were added. The quoted ';' stays text and does not end the first
    // statement.
    SqlStatementList statements{{SqlToken("kept", 1, 1)}};
    parser.Parse("print ';' ; b; -- done\n/* end */ ", statements);
    ASSERT_EQ(statements.size(), 3u);  // appended to the list
    EXPECT_EQ(Texts(statements[1]), (std::vector<std::string>{"PRINT", ";", ";"}));
    EXPECT_EQ(statements[1][1].kind, SqlTokenKind::QuotedText);
    EXPECT_EQ(Texts(statements[2]), (std::vector<std::string>{"b", ";"}));
    // After a successful Parse the parser's own token list is empty.
    EXPECT_TRUE(parser.GetTokens().empty());

    // Words after the last ";" are a statement without its end, reported at
    // its first word; none of the text's statements is appended.
    const auto missingEnd = [](const char* place) {
        return StrVector(std::string("Missing ';' from end of command!\r\n") + place);
    };
    EXPECT_TRUE(qortest::ThrowsCode([&] { parser.Parse("print ';' ; b;\n c d", statements); }, 2020,
                                    missingEnd("Error row: 2 col: 3.")));
    EXPECT_EQ(statements.size(), 3u);
    EXPECT_TRUE(qortest::ThrowsCode([&] { parser.Parse("no statement here", statements); }, 2020,
                                    missingEnd("Error row: 1 col: 3.")));
    // The three word tokens are those of "no statement here" alone, so this parse began with no
    // tokens left from the previous one.
    EXPECT_EQ(parser.GetTokens().size(), 3u);  // a second parse starts over
    // A text of blanks and comments only holds no statement.
    for (const char* text : {"", " \r\n\t", "-- a note\n/* another */"}) {
        // Blank or comment-only text appends nothing and raises nothing.
        parser.Parse(text, statements);
        EXPECT_EQ(statements.size(), 3u) << text;
    }
}

TEST(RecSqlParserTest, AnErrorAppendsNoStatementAndKeepsTheTokensRead) {
    RecSqlParser parser;
    SqlStatementList statements{{SqlToken("kept", 1, 1)}};
    EXPECT_TRUE(qortest::ThrowsCode([&] { parser.Parse("a; b 'open", statements); }, 2019));
    EXPECT_EQ(statements.size(), 1u);
    // Parse failed in its second statement: the tokens of the finished statement "a;" are not
    // among those kept, only "b" from the unfinished one.
    EXPECT_EQ(Render(parser.GetTokens()), "W1:5 b");
    EXPECT_TRUE(qortest::ThrowsCode([&] { parser.Tokenize("a; b 'open"); }, 2019));
    // Tokenize keeps all the tokens read before the error.
    EXPECT_EQ(Render(parser.GetTokens()), "W1:2 a | S1:2 ; | W1:5 b");
}

TEST(RecSqlParserTest, MatchesComparesSyntaxWithoutRegardToCase) {
    // A keyword matches regardless of case, and a token built without a kind matches "*". Quoted
    // text matches no syntax, the whole text has to match ("ANDY" misses), and a quoted ';' does
    // not end a statement.
    EXPECT_TRUE(SqlToken("and", 1, 1, SqlTokenKind::Keyword).Matches("AND"));
    EXPECT_TRUE(SqlToken("*", 1, 2).Matches("*"));
    EXPECT_FALSE(SqlToken("AND", 1, 1, SqlTokenKind::QuotedText).Matches("AND"));
    EXPECT_FALSE(SqlToken("ANDY", 1, 1).Matches("AND"));
    EXPECT_FALSE(SqlToken(";", 1, 1, SqlTokenKind::QuotedText).IsStatementEnd());
}

// The text with every byte the marks hold shown as '#'.
std::string Marked(const std::string& text, const PasswordMarks& marks) {
    // The ranges are half-open byte offsets [first, second) into text.
    std::string shown = text;
    for (const auto& [first, second] : marks.Ranges())
        for (size_t at = first; at < second; ++at)
            shown[at] = '#';
    return shown;
}

// Marking starts at the first byte after the blanks that follow BY and runs to a ';' outside any
// quote or comment opened after BY. In "IDENTIFIED BY 'a;b' \"c;d\" e; f;" that covers 'a;b', a
// blank, "c;d", a blank and e: 5+1+5+1+1 = 13 bytes. "-;-" is no comment, so its ';' ends the mark
// after "pw -".
TEST(RecSqlParserTest, PasswordsAreMarkedByTheBytesAfterIdentifiedBy) {
    const struct {
        const char* text;
        const char* marked;
    } cases[] = {
        {"ALTER USER u IDENTIFIED BY pw; x;", "ALTER USER u IDENTIFIED BY ##; x;"},
        {"alter user u identified  by\t pw;", "alter user u identified  by\t ##;"},
        // Blanks and comments between the words.
        {"IDENTIFIED/* c */BY pw;", "IDENTIFIED/* c */BY ##;"},
        {"IDENTIFIED --c\nBY pw;", "IDENTIFIED --c\nBY ##;"},
        // To the ";" outside a quote or a comment opened after BY, or the end
        // of the text.
        {"IDENTIFIED BY 'a;b' \"c;d\" e; f;", "IDENTIFIED BY #############; f;"},
        {"IDENTIFIED BY 'a\\';b", "IDENTIFIED BY ######"},
        {"IDENTIFIED BY pw", "IDENTIFIED BY ##"},
        {"IDENTIFIED BY /*;*/pw; x;", "IDENTIFIED BY #######; x;"},
        {"IDENTIFIED BY pw/*/;*/ q; x;", "IDENTIFIED BY ##########; x;"},
        {"IDENTIFIED BY -- ;\npw; x;", "IDENTIFIED BY #######; x;"},
        {"IDENTIFIED BY pw -;- q; x;", "IDENTIFIED BY ####;- q; x;"},
        {"IDENTIFIED BY 'a/*' ; x; */;", "IDENTIFIED BY ######; x; */;"},
        // Wherever it stands: in a quote, in a comment.
        {"PRINT 'x; IDENTIFIED BY pw; y", "PRINT 'x; IDENTIFIED BY ##; y"},
        {"/* IDENTIFIED BY pw */ x;", "/* IDENTIFIED BY #######;"},
        // Whole words only, BY right after.
        {"XIDENTIFIED BY pw; IDENTIFIEDX BY pw; IDENTIFIED BYE pw; IDENTIFIED x BY pw;",
         "XIDENTIFIED BY pw; IDENTIFIEDX BY pw; IDENTIFIED BYE pw; IDENTIFIED x BY pw;"},
        {"IDENTIFIED BY", "IDENTIFIED BY"},
        {"IDENTIFIED BY ;", "IDENTIFIED BY ;"},
        {"x = 'IDENTIFIED' BY;", "x = 'IDENTIFIED' BY;"},
    };
    // PasswordMarks::Of reads the raw text without tokenizing it.
    for (const auto& c : cases)
        EXPECT_EQ(Marked(c.text, PasswordMarks::Of(c.text)), c.marked) << c.text;

    // The tokenizer marks also the whole of every token read there, and of
    // the token right after IDENTIFIED BY; those tokens are secret.
    const std::string text = "IDENTIFIED BY /*;*/ pw x; IDENTIFIED BY a\\;b c;";
    RecSqlParser parser;
    parser.Tokenize(text);
    EXPECT_EQ(Marked(text, parser.GetMarks()), "IDENTIFIED BY ##########; IDENTIFIED BY #### c;");
    std::string secret;
    for (const SqlToken& token : parser.GetTokens())
        if (token.secret)
            secret += token.text + " ";
    EXPECT_EQ(secret, "pw x a\\;b ");
}

std::string ReadFixture(const std::string& name) {
    // Read in binary mode so the bytes reach the parser exactly as they are in the file; the
    // directory comes from the QOR_SQL_FIXTURES macro.
    std::ifstream in(std::string(QOR_SQL_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecSqlParserTest, UpgradeBatchSplitsIntoItsStatements) {
    const std::string batch = ReadFixture("upgrade-batch.sql");
    // Pins the fixture's size; the last ';' is expected on row 1 at column 14393, the same number,
    // so that ';' is the file's last byte and the tokenizer counts no row break before it.
    ASSERT_EQ(batch.size(), 14393u);
    RecSqlParser parser;
    SqlStatementList statements;
    parser.Parse(batch, statements);
    ASSERT_EQ(statements.size(), 113u);
    // Each statement has exactly one end token, and it comes last.
    for (const SqlStatement& s : statements) {
        for (size_t i = 0; i + 1 < s.size(); ++i)
            EXPECT_FALSE(s[i].IsStatementEnd());
        EXPECT_TRUE(s.back().IsStatementEnd());
    }
    EXPECT_EQ(Texts(statements[0]),
              (std::vector<std::string>{"DELETE", "FROM", "Car.Jarmuf_Haszn", ";"}));
    EXPECT_EQ(Texts(statements[1]),
              (std::vector<std::string>{"INSERT", "INTO", "Car.JarmuF_Haszn", "(", "JMF_ID", ",",
                                        "HASZ_ID", ",", "TRANS_ID", ")", "VALUES", "(", "14", ",",
                                        "3", ",", "Car_JarmuF_Haszn_NextID.nextval", ")", ";"}));
    // Statement 66 has 27 tokens; its token 18 is quoted text with accented letters, compared
    // after Utf8, and token 20 keeps its text as written.
    const SqlStatement& firstType = statements[66];
    ASSERT_EQ(firstType.size(), 27u);
    EXPECT_EQ(firstType[18].kind, SqlTokenKind::QuotedText);
    EXPECT_EQ(Utf8(firstType[18].text),
              "traktor, lánctalpas, max. 40 km/ó, min. 601 kg, hasmagasság 601-1000 mm");
    EXPECT_EQ(firstType[20].text, "0x01");
    EXPECT_EQ(Texts(statements[112]),
              (std::vector<std::string>{"UPDATE", "Alap.DefaultDatas", "SET", "DED_DefCode", "=",
                                        "14", "WHERE", "DED_ID", "=", "5", ";"}));
    EXPECT_EQ(statements[112].back().row, 1);
    EXPECT_EQ(statements[112].back().column, 14393);
}

}  // namespace

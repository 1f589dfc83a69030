/*
 * Checks DbDescError's message texts and its IsError classification. Texts come from the library's
 * table, installed for a test's scope by qortest::LibraryTexts, and are chosen by error-code
 * range. The text is looked up each time what() is called, so a text that is missing at
 * construction appears once the table is present.
 */
#include "GenModules/QorCliStl/DbDescError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "TestSupport.h"

namespace {

using qortest::Cp1250;

// Builds an error at the current source location, with optional arguments and nullptr as the last
// constructor argument.
DbDescError Error(int32_t code, const StrVector& args = StrVector()) {
    return DbDescError(code, QOR_HERE, args, nullptr);
}

TEST(DbDescErrorTest, TextsByCodeRange) {
    qortest::LibraryTexts texts;
    struct Case {
        int32_t code;
        StrVector args;
        const char* utf8;
    } cases[] = {
        {10038, StrVector("pfFindRec"), "A függvény nem használható!\r\n (pfFindRec)"},
        {2018, StrVector("SELEC"), "Hibás kulcsszó: SELEC!"},
        {2000, {}, "Táblatér nem elérhető!"},
        {2045, {}, "Üres FROM utasítás!"},
        {10000, {}, "Lockolási hiba!"},
        {10073, {}, "Nincs több adat a listában."},
        {10072,
         {},
         "Adatbázis átalakítási hiba történt - az adatok nem tölthetőek át az új "
         "szerkezetbe!"},
        // Outside both ranges, 0 and the socket range's border included.
        {10044, {}, "Ismeretlen hibakód!"},
        {9999, {}, "Ismeretlen hibakód!"},
        {0, {}, "Ismeretlen hibakód!"},
        {1999, {}, "Ismeretlen hibakód!"},
        {2046, {}, "Ismeretlen hibakód!"},
        {10074, {}, "Ismeretlen hibakód!"},
        {-20000, {}, "Ismeretlen hibakód!"},
    };
    // Arguments are appended on a new line in parentheses, as the 10038 case shows; codes outside
    // 2000..2045 and 10000..10073 get the unknown-code text.
    for (const Case& c : cases) {
        DbDescError e = Error(c.code, c.args);
        EXPECT_EQ(qortest::Utf8(e.what()), c.utf8) << c.code;
    }
}

TEST(DbDescErrorTest, SocketErrorsTakeTheSystemText) {
    qortest::LibraryTexts texts;
    // Negative codes are socket errors, shown as the negated code less 10000: -20061 gives
    // WSA-10061, and INT32_MIN gives 2147483648 - 10000 = 2147473648.
    EXPECT_EQ(Error(-20061).GetText(), Cp1250("Connection refused\r\nHibakód: WSA-10061."));
    EXPECT_EQ(Error(INT32_MIN).GetText(),
              Cp1250("Unknown socket error\r\nHibakód: WSA-2147473648."));
}

TEST(DbDescErrorTest, TextIsLookedUpAtEveryCall) {
    // Without the library's table (a program that carries none): the built-in
    // missing-text message, then the argument.
    DbDescError e(2002, ExceptLocation(), StrVector("cikk"), nullptr);
    // Without LibraryTexts, the fallback message names the class and the code and is still
    // followed by the argument.
    EXPECT_STREQ(e.what(),
                 "Error text missing from module resource. Exception: DbDescError, ErrCode: "
                 "2002\r\n (cikk)");
    qortest::LibraryTexts texts;
    EXPECT_EQ(qortest::Utf8(e.what()), "Tábla nem elérhető!\r\n (cikk)");
}

TEST(DbDescErrorTest, IsErrorTable) {
    const int32_t errors[] = {
        10001, 10003, 10004, 10006, 10007, 10008, 10009, 10010, 10011, 10012, 10013, 10014, 10015,
        10016, 10017, 10018, 10021, 10022, 10023, 10024, 10025, 10026, 10027, 10028, 10029, 10030,
        10031, 10032, 10033, 10034, 10035, 10036, 10037, 10039, 10042, 10043, 10044, 10045, 10046,
        10047, 10048, 10049, 10050, 10051, 10052, 10053, 10055, 10057, 10065, 10070,
    };
    // Inside 10000..10073, only the listed codes make IsError return true; every other code in
    // that range makes it return false.
    for (int32_t code = 10000; code <= 10073; ++code) {
        bool listed = std::find(std::begin(errors), std::end(errors), code) != std::end(errors);
        EXPECT_EQ(Error(code).IsError(), listed) << code;
    }
    // Outside that range, any nonzero code, negative or positive, is an error; 0 alone is not.
    for (int32_t code : {-20061, -1, 1, 2018, 9999, 10074, INT32_MAX})
        EXPECT_TRUE(Error(code).IsError()) << code;
    EXPECT_FALSE(Error(0).IsError());
}

}  // namespace

/*
 * Tests the ArgHlpUtl command-line parser. Options are registered as aliases grouped under names,
 * together with required groups, exclusive sets and dependencies. Parse then either records which
 * groups were given and their values, or throws ArgHelperException carrying a code, a
 * code-page-1250 message and the name of the check that failed. Most cases pass through Expect,
 * which adds "prog" as the program name and compares values or the exception. The tests pin down
 * the order of the checks: unknown or malformed arguments first, then help, exclusive sets,
 * required groups and dependencies.
 */
#include "GenModules/apputils/ArgHlpUtl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qortest::Cp1250;
using Values = std::map<std::string, std::string>;

// Each of these, given alone, parses successfully and marks the group "HELP" as given with an
// empty value.
const char* const kHelpAliases[] = {"-?", "-h", "-H", "-help", "-HELP", "-Help"};

// The options of a program that connects: three required, one optional.
ArgHlpUtl ConnectOptions() {
    ArgHlpUtl args;
    args.AddArg("Service", "-se", "service help", 1);
    args.AddArg("User", "-usr", "user help", 1);
    args.AddArg("Password", "-psw", "password help", 1);
    args.AddArg("Application", "-app", "application help", 1);
    // With nothing given, the error names -psw, because the first missing group is taken in group
    // order (Password), not in the order the groups were added here.
    for (const char* group : {"Service", "User", "Password"})
        args.AddRequired(group);
    return args;
}

// A small set with an exclusive pair and a dependency (group names in code page 1250).
ArgHlpUtl ModeOptions() {
    ArgHlpUtl args;
    // These fields reappear in GetTitle as "Probe 2024.01.01. By Tester (ver.1, 0, 0, 0)".
    args.SetHeader("Probe", "1, 0, 0, 0", "Tester", Cp1250("Leírás"), "2024.01.01.");
    args.AddArg("Kimenet", "-o", Cp1250("Kimeneti fájl"), 1);
    // GetAlias("Kimenet") reports this later alias, "-out", yet "-o" still wins matching because
    // it comes first in alias order and prefixes "-outF".
    args.AddArg("Kimenet", "-out", Cp1250("Kimeneti fájl"), 1);
    args.AddArg("Csendes", "-q", Cp1250("Nincs kiírás"), 0);
    args.AddArg(Cp1250("Bőbeszédű"), "-v", Cp1250("Sok kiírás"), 0);
    // Together these two calls require exactly one of -q and -v: both gives -996, neither gives
    // -995.
    args.AddExclusive(Cp1250("Mód"), "Csendes");
    args.AddExclusive(Cp1250("Mód"), Cp1250("Bőbeszédű"));
    // Kimenet is allowed only alongside -v, so "-q -oF" fails with -993; the message names -out,
    // the group's reported alias.
    args.AddDependency("Kimenet", Cp1250("Bőbeszédű"));
    args.AddRequired("Kimenet");
    return args;
}

struct Case {
    std::vector<std::string> args;  // after the program name
    // Only a successful Parse is checked against values; any nonzero code expects a throw.
    int32_t code;                   // 0: parsed
    // Expect converts this to code page 1250 before comparing it with the exception message.
    std::string message;            // UTF-8
    std::string where;
    Values values;  // given groups and their values (parsed cases)
};

// The parser is taken by value, so no case's parse leaves state in another.
void Expect(ArgHlpUtl args, const Case& c) {
    std::vector<std::string> argv = {"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string label = testing::PrintToString(c.args);
    try {
        args.Parse(argv);
        EXPECT_EQ(c.code, 0) << label;
        for (const auto& [group, value] : c.values) {
            EXPECT_TRUE(args.IsGiven(group)) << label << " " << group;
            EXPECT_EQ(args.GetValue(group), value) << label << " " << group;
        }
    } catch (const ArgHelperException& e) {
        EXPECT_EQ(e.GetCode(), c.code) << label;
        EXPECT_EQ(e.GetMessage(), Cp1250(c.message)) << label;
        EXPECT_EQ(e.GetWhere(), c.where) << label;
    }
}

TEST(ArgHlpUtlTest, ParseCases) {
    const std::string ok = "";
    const std::string args = "ArgHlpUtl::CheckArguments";
    const Values connected = {{"Service", "SHOP"}, {"User", "ADMIN"}, {"Password", "TITOK"}};
    const std::vector<Case> cases = {
        {{"-seSHOP", "-usrADMIN", "-pswTITOK"}, 0, ok, ok, connected},
        {{"-pswTITOK", "-appDARNOK7", "-usrADMIN", "-seSHOP"},
         0,
         ok,
         ok,
         {{"Application", "DARNOK7"}, {"Service", "SHOP"}}},
        // An exact alias is given without a value, whatever its type.
        {{"-se", "-usr", "-psw"}, 0, ok, ok, {{"Service", ""}, {"User", ""}}},
        // The last occurrence wins.
        {{"-seA", "-usrU", "-pswP", "-seB"}, 0, ok, ok, {{"Service", "B"}}},
        // Nothing given: the first required group in group order ("Password").
        {{}, -994, "Az alábbi paraméter használata kötelező: -psw", args, {}},
        {{"-pswP", "-usrU"}, -994, "Az alábbi paraméter használata kötelező: -se", args, {}},
        // Help is seen only after every argument was matched.
        {{"-h"}, 0, ok, ok, {{"HELP", ""}}},
        {{"-h", "-bogus"}, -998, "Ismeretlen paraméter:-bogus", args, {}},
        // Aliases are case-sensitive; a separate value is an argument of its own.
        {{"-SE"}, -998, "Ismeretlen paraméter:-SE", args, {}},
        {{"-usr", "admin"}, -998, "Ismeretlen paraméter:admin", args, {}},
        // "-h" and "-help" both prefix "-helpme": the first in alias order, "-h", takes it.
        {{"-helpme"}, -1000, "Hibás paraméter:-helpme", args, {}},
        {{"-HELPx"}, -1000, "Hibás paraméter:-HELPx", args, {}},
    };
    // A fresh ConnectOptions for each case keeps given flags and values from carrying over between
    // cases.
    for (const Case& c : cases)
        Expect(ConnectOptions(), c);
    for (const char* alias : kHelpAliases)
        Expect(ConnectOptions(), {{alias}, 0, ok, ok, {{"HELP", ""}}});
}

TEST(ArgHlpUtlTest, SharedPrefixGoesToTheFirstAliasInAliasOrder) {
    ArgHlpUtl args;
    // "-s" is registered before "-se", so "-seX" matches "-s" with value "eX"; only the exact
    // alias "-se" reaches Service.
    args.AddArg("Size", "-s", "", 1);
    args.AddArg("Service", "-se", "", 1);
    args.Parse(std::vector<std::string>{"prog", "-seX"});
    EXPECT_EQ(args.GetValue("Size"), "eX");
    EXPECT_FALSE(args.IsGiven("Service"));
    Expect(args, {{"-se"}, 0, "", "", {{"Service", ""}}});
}

TEST(ArgHlpUtlTest, ValuesAreCutAt8192Characters) {
    // The lengths sit around the limit: 8191 and 8192 are kept whole, while 8193 and 9000 are cut
    // to 8192.
    for (size_t length : {8191u, 8192u, 8193u, 9000u}) {
        ArgHlpUtl args;
        args.AddArg("Value", "-v", "", 1);
        args.Parse(std::vector<std::string>{"prog", "-v" + std::string(length, 'x')});
        EXPECT_EQ(args.GetValue("Value"), std::string(std::min<size_t>(length, 8192), 'x'));
    }
}

TEST(ArgHlpUtlTest, ExclusiveSetsAndDependencies) {
    const std::string part2 = "ArgHlpUtl::CheckArgumentsPart2";
    const std::vector<Case> cases = {
        // "-o" shadows "-out" in a value too.
        {{"-v", "-outF"}, 0, "", "", {{"Kimenet", "utF"}}},
        {{"-q", "-v", "-oF"},
         -996,
         "Az alábbi paraméterek közül csak egyet szabad megadni: -q, -v",
         part2,
         {}},
        {{"-oF"}, -995, "Az alábbi paraméterek közül egyet meg kell adni: -q, -v", part2, {}},
        {{"-v"},
         -994,
         "Az alábbi paraméter használata kötelező: -o",
         "ArgHlpUtl::CheckArguments",
         {}},
        {{"-q", "-oF"},
         -993,
         "A -out paraméter csak az alábbi paraméterrel együtt használható: -v",
         "ArgHlpUtl::CheckArgumentsPart4",
         {}},
    };
    for (const Case& c : cases)
        Expect(ModeOptions(), c);
}

TEST(ArgHlpUtlTest, OfSeveralFaultsTheFirstCheckReports) {
    const std::string args = "ArgHlpUtl::CheckArguments";
    const std::string part2 = "ArgHlpUtl::CheckArgumentsPart2";
    // Unknown and help come first; the exclusive sets before the required
    // group (Kimenet is missing in each of these).
    const std::vector<Case> cases = {
        {{"-q", "-v", "-x"}, -998, "Ismeretlen paraméter:-x", args, {}},
        {{"-q", "-v", "-h"}, 0, "", "", {{"HELP", ""}}},
        {{"-q", "-v"},
         -996,
         "Az alábbi paraméterek közül csak egyet szabad megadni: -q, -v",
         part2,
         {}},
        {{}, -995, "Az alábbi paraméterek közül egyet meg kell adni: -q, -v", part2, {}},
    };
    for (const Case& c : cases)
        Expect(ModeOptions(), c);
    // The required group before the dependencies.
    ArgHlpUtl needs;
    needs.AddArg("A", "-a", "", 1);
    needs.AddArg("B", "-b", "", 1);
    needs.AddArg("C", "-c", "", 1);
    needs.AddDependency("A", "B");
    needs.AddRequired("C");
    Expect(needs, {{"-a1"}, -994, "Az alábbi paraméter használata kötelező: -c", args, {}});
}

TEST(ArgHlpUtlTest, AMalformedArgumentIsABadArgumentWhereTheWalkMeetsIt) {
    auto parse = [](const std::vector<std::string>& argv) {
        ArgHlpUtl args = ConnectOptions();
        try {
            args.Parse(argv, {2});
        } catch (const ArgHelperException& e) {
            return std::to_string(e.GetCode()) + " " + e.GetMessage();
        }
        return std::string("parsed");
    };
    // Even though -h comes first, the malformed argument still throws -1000; in the next case the
    // unknown -bogus is reported before help. Help does not cut the walk short.
    EXPECT_EQ(parse({"prog", "-h", "-se\\xFF"}), "-1000 " + Cp1250("Hibás paraméter:-se\\xFF"));
    EXPECT_EQ(parse({"prog", "-bogus", "-h"}), "-998 " + Cp1250("Ismeretlen paraméter:-bogus"));
}

TEST(ArgHlpUtlTest, TitleAliasesAndHelpText) {
    ArgHlpUtl args = ModeOptions();
    EXPECT_EQ(args.GetTitle(), "Probe 2024.01.01. By Tester (ver.1, 0, 0, 0)");
    // An empty header still yields the separators and the default author text.
    EXPECT_EQ(ArgHlpUtl().GetTitle(), "  By Ismeretlen (ver.)");
    EXPECT_EQ(args.GetHint(), "For help use -h or -help parameters!");
    EXPECT_EQ(args.GetAlias("Kimenet"), "-out");
    EXPECT_EQ(args.GetAlias("HELP"), "-help");
    EXPECT_EQ(args.GetAlias("none"), "");
    // The text lists the other members of the exclusive set, each with a leading space.
    EXPECT_EQ(args.GetExclusiveText("Csendes"), " -v");
    EXPECT_EQ(args.GetDependencyText("Kimenet"), " -v");
    EXPECT_EQ(args.GetDependencyText("Csendes"), "");

    // Note lines are indented 18 spaces, and aliases are right-aligned in a 15-character column.
    // Groups and the HELP aliases appear in byte order, and only a group's first alias line
    // carries the description.
    const std::string indent(18, ' ');
    const std::string expected =
        "\nLeírás\n\n"
        "Bőbeszédű:\n"
        "             -v - Sok kiírás\n\n" +
        indent + "A paraméter nem használható együtt az alábbi paraméterekkel: -q\n\n" +
        "Csendes:\n"
        "             -q - Nincs kiírás\n\n" +
        indent + "A paraméter nem használható együtt az alábbi paraméterekkel: -v\n\n" +
        "HELP:\n"
        "             -? - For help.\n"
        "             -H\n"
        "          -HELP\n"
        "          -Help\n"
        "             -h\n"
        "          -help\n\n"
        "Kimenet:\n"
        "             -o - Kimeneti fájl\n"
        "           -out\n\n" +
        indent + "A paraméter csak az alábbi paraméterekkel együtt használható: -v\n\n" + indent +
        "Required parameter!\n\n";
    // GetHelpText returns code page 1250 text, so it is converted to UTF-8 before comparing.
    EXPECT_EQ(qortest::Utf8(args.GetHelpText()), expected);
}

TEST(ArgHlpUtlTest, AnAliasGivenAgainMovesToTheNewGroup) {
    ArgHlpUtl args;
    args.AddArg("Old", "-x", "old", 1);
    // Registering "-x" again moves it to New, leaving Old with no alias.
    args.AddArg("New", "-x", "new", 0);
    args.Parse(std::vector<std::string>{"prog", "-x"});
    EXPECT_TRUE(args.IsGiven("New"));
    EXPECT_FALSE(args.IsGiven("Old"));
    EXPECT_EQ(args.GetAlias("Old"), "");
}

TEST(ArgHlpUtlTest, WipeValueForgetsTheValue) {
    ArgHlpUtl args = ConnectOptions();
    args.Parse(std::vector<std::string>{"prog", "-seS", "-usrU", "-pswSECRET"});
    // WipeValue clears both the given flag and the stored value.
    args.WipeValue("Password");
    EXPECT_FALSE(args.IsGiven("Password"));
    EXPECT_EQ(args.GetValue("Password"), "");
}

}  // namespace

/*
 * Runs VerChk against the databases an AppRightSession prepares, one version set per named case.
 * Each check follows the same order: SetDescMap, then Init with the application name, which reads
 * its versions, then the rules and exemptions, and finally Check(). The tests show that Init drops
 * rules added before it. They also show that plug-in short names are matched in any case, and that
 * a missing or unapproved application is refused with its own code.
 */
#include "GenModules/apputils/VerChk.h"

#include <gtest/gtest.h>

#include "AppRightSession.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "TestSupport.h"

namespace qortest {
namespace {

// Rules of a program that checks the plug-in ELLENOR and the database TORZS.
void ProbeRules(VerChk& check) {
    check.AddForbiddenPlugin("ELLENOR", VerNumber("3.1.0.0"));
    check.AddForbiddenDatabase("*", VerNumber("7.15.0.0"));
    check.AddAllowedPlugin("ELLENOR", VerNumber("3.2.0.0"));
    check.AddAllowedDatabase("TORZS", VerNumber("7.16.0.0"));
}

TEST(VerChkTest, EachVersionSetPassesOrFailsItsTest) {
    struct Case {
        const char* checks;
        bool passes;
    } cases[] = {
        {"pass", true},
        {"forbidden-plugin", false},
        {"forbidden-database", false},
        {"unallowed-plugin", false},
        {"unallowed-database", false},
    };
    for (const Case& c : cases) {
        // Each case opens its own session, so the versions that are read come only from that
        // case's set; DARNOK7 is read as application 1.
        AppRightSession session(c.checks);
        VerChk check;
        check.SetDescMap(session.map);
        check.Init("DARNOK7");
        EXPECT_EQ(check.GetApplicationId(), 1);
        ProbeRules(check);
        check.ExemptUnruledDatabases();
        check.ExemptUnruledPlugins();
        EXPECT_EQ(check.Check(), c.passes) << c.checks;
    }
}

TEST(VerChkTest, PluginShortNamesAreTakenInAnyCase) {
    // The forbidden plug-in registered as "Ellenor": the rule still finds it.
    AppRightSession session("forbidden-plugin");
    {
        // This renames plug-in 20 to "Ellenor" in PLUGINS by key, so that the rule given as
        // "ELLENOR" meets a mixed-case stored name.
        RecTable plugins(session.AppRight(), "PLUGINS");
        plugins.GetFld("PLG_ID").SetLong(20);
        ASSERT_TRUE(plugins.FindRecByKey("PLG_ID"));
        plugins.GetFld("PLG_SHORTNAME").SetCStr("Ellenor");
        plugins.SetKey("PLG_ID");
        ASSERT_TRUE(plugins.ModRec(true));
    }
    VerChk check;
    check.SetDescMap(session.map);
    check.Init("DARNOK7");
    ProbeRules(check);
    check.ExemptUnruledDatabases();
    check.ExemptUnruledPlugins();
    // The forbidden rule still hits, so stored short names are compared regardless of case.
    EXPECT_FALSE(check.Check());
}

TEST(VerChkTest, InitReadsTheApplicationAndForgetsEarlierRules) {
    AppRightSession session("pass");
    VerChk check;
    check.SetDescMap(session.map);
    check.AddForbiddenDatabase("*", VerNumber("7.16.0.0"));
    check.Init("DARNOK7");
    check.ExemptUnruledDatabases();
    check.ExemptUnruledPlugins();
    EXPECT_TRUE(check.Check());
    // Every plug-in and database that was read is checked: none is exempt now.
    VerChk strict;
    strict.SetDescMap(session.map);
    strict.Init("DARNOK7");
    for (const char* name : {"SZAMLA", "NAPLO", "ELLENOR"})
        strict.ExemptPlugin(name);
    // SYSDB is admitted by a default VerNumber, so it is read at that version here.
    strict.AddAllowedDatabases({{"sysdb", VerNumber()}, {"appright", VerNumber("7.16.0.0")}});
    strict.AddAllowedDatabase("TORZS", VerNumber("7.16.0.0"));
    EXPECT_TRUE(strict.Check());
    strict.ExemptPlugins({});
    strict.AddForbiddenPlugin("NAPLO", VerNumber("1.2.0.0"));
    EXPECT_FALSE(strict.Check());
}

TEST(VerChkTest, AnApplicationThatIsMissingOrNotApprovedIsRefused) {
    AppRightSession session("pass");
    VerChk check;
    check.SetDescMap(session.map);
    // An unknown name and an empty name both fail with code -1 and the same message.
    for (const char* name : {"NINCS", ""}) {
        try {
            check.Init(name);
            FAIL() << name;
        } catch (const QorExceptBase& e) {
            EXPECT_EQ(e.GetErrCode(), -1);
            EXPECT_EQ(Utf8(e.what()), "A megadott alkalmazás nem található!");
        }
    }
    // OLDAPP exists but is not approved, so Init throws code 21 with its name and registered
    // version as parameters.
    EXPECT_TRUE(ThrowsCode([&] { check.Init("OLDAPP"); }, 21, StrVector("OLDAPP") << "7.0.0.0"));
}

}  // namespace
}  // namespace qortest

/*
 * Checks VerChk's rule logic alone, with no database: each case takes a fresh VerChk, gives it the
 * same read versions through SetVersions, adds its own rules and exemptions, and expects Check()
 * to pass or fail. Check() runs twice per case and must give the same answer, so a check leaves
 * the rules and versions as they were. A second test shows that Init is refused with code -1 until
 * SetDescMap has been called.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "GenModules/apputils/VerChk.h"
#include "TestSupport.h"

namespace {

// Versions as a check reads them: three databases and two plug-ins.
void SetVersions(VerChk& check) {
    check.AddDatabaseVersion("SYSDB", VerNumber("0.0.0.0"));
    check.AddDatabaseVersion("APPRIGHT", VerNumber("7.16.0.0"));
    check.AddDatabaseVersion("TORZS", VerNumber("7.16.0.0"));
    check.AddDatabaseVersion("TORZS", VerNumber("9.9.9.9"));  // a name keeps its first version
    check.SetPluginVersion(10, {"SZAMLA", VerNumber("7.16.2.0")});
    check.SetPluginVersion(20, {"ELLENOR", VerNumber("3.2.0.0")});
}

TEST(VerChkRulesTest, Cases) {
    const VerNumber v716("7.16.0.0");
    const VerNumber v32("3.2.0.0");
    struct Case {
        const char* what;
        std::function<void(VerChk&)> rules;
        bool passes;
    } cases[] = {
        {"no rules, the unruled exempt",
         [](VerChk& c) {
             // With both exemptions and no rules, no name needs an allowed rule and none is
             // forbidden, so the check passes.
             c.ExemptUnruledDatabases();
             c.ExemptUnruledPlugins();
         },
         true},
        {"no rules, nothing exempt: no plug-in has an allowed version", [](VerChk&) {}, false},
        {"no rules, plug-ins exempt: no database has an allowed version",
         [](VerChk& c) { c.ExemptUnruledPlugins(); }, false},
        {"allowed * with the unruled databases exempt",
         [&](VerChk& c) {
             c.AddAllowedDatabase("*", v716);
             c.ExemptUnruledDatabases();
             c.ExemptUnruledPlugins();
         },
         true},
        {"allowed * without the exemption: SYSDB is at another version",
         [&](VerChk& c) {
             c.AddAllowedDatabase("*", v716);
             c.ExemptUnruledPlugins();
         },
         false},
        {"allowed * admits every database at its version",
         [&](VerChk& c) {
             c.AddAllowedDatabase("*", v716);
             c.AddAllowedDatabase("*", VerNumber("0.0.0.0"));
             c.ExemptPlugin("*");
         },
         true},
        {"forbidden * hits an exempt database",
         [&](VerChk& c) {
             c.AddForbiddenDatabase("*", v716);
             c.ExemptUnruledDatabases();
             c.ExemptUnruledPlugins();
         },
         false},
        {"forbidden by name",
         [&](VerChk& c) {
             c.AddForbiddenPlugin("ELLENOR", v32);
             c.ExemptUnruledDatabases();
             c.ExemptUnruledPlugins();
         },
         false},
        {"forbidden by name, another version",
         [&](VerChk& c) {
             c.AddForbiddenPlugin("ELLENOR", VerNumber("3.1.0.0"));
             c.ExemptUnruledDatabases();
             c.ExemptUnruledPlugins();
         },
         false},  // ELLENOR now has a rule, so it is not exempt, and no allowed rule admits it
        {"forbidden through the list, upper-cased",
         [&](VerChk& c) {
             c.AddForbiddenPlugins({{"ellenor", v32}});
             c.ExemptUnruledDatabases();
             c.ExemptPlugin("ELLENOR");
             c.ExemptPlugin("SZAMLA");
         },
         false},
        {"exempt * skips the allowed test of plug-ins only",
         [&](VerChk& c) {
             c.ExemptPlugins({"*"});
             c.ExemptUnruledDatabases();
         },
         true},
        {"exempt * does not skip the forbidden test",
         [&](VerChk& c) {
             c.ExemptPlugin("*");
             c.AddForbiddenPlugin("*", VerNumber("7.16.2.0"));
             c.ExemptUnruledDatabases();
         },
         false},
        {"a lower-case name given alone matches nothing",
         [&](VerChk& c) {
             // The single form keeps "torzs" as given, so TORZS stays unadmitted, while the list
             // form of ExemptDatabases still exempts SYSDB and APPRIGHT.
             c.AddAllowedDatabase("torzs", v716);
             c.ExemptDatabases({"sysdb", "appright"});
             c.ExemptPlugin("*");
         },
         false},
        {"the same name through the list matches",
         [&](VerChk& c) {
             c.AddAllowedDatabases({{"torzs", v716}});
             c.ExemptDatabases({"sysdb", "appright"});
             c.ExemptPlugin("*");
         },
         true},
        {"two rules of one name: either admits",
         [&](VerChk& c) {
             c.AddAllowedPlugin("ELLENOR", VerNumber("3.1.0.0"));
             c.AddAllowedPlugin("ELLENOR", v32);
             c.ExemptUnruledPlugins();
             c.ExemptUnruledDatabases();
         },
         true},
        {"a named rule fails, * admits",
         [&](VerChk& c) {
             c.AddAllowedPlugin("ELLENOR", VerNumber("3.1.0.0"));
             c.AddAllowedPlugin("*", v32);
             c.ExemptUnruledPlugins();
             c.ExemptUnruledDatabases();
         },
         true},
        {"* rules do not count as a name's own",
         [&](VerChk& c) {
             // This "*" rule admits no plug-in, yet both remain unruled and so exempt, and the
             // check passes.
             c.AddAllowedPlugin("*", VerNumber("1.0.0.0"));
             c.ExemptUnruledPlugins();
             c.ExemptUnruledDatabases();
         },
         true},
    };
    for (const Case& c : cases) {
        VerChk check;
        SetVersions(check);
        c.rules(check);
        // The second call must match the first, so Check() keeps no state that changes its result.
        EXPECT_EQ(check.Check(), c.passes) << c.what;
        EXPECT_EQ(check.Check(), c.passes) << c.what << " (again)";
    }
}

TEST(VerChkRulesTest, InitBeforeSetDescMapIsRefused) {
    VerChk check;
    try {
        // Without a description map Init cannot read the application, so it throws code -1
        // instead.
        check.Init("DARNOK7");
        FAIL();
    } catch (const QorExceptBase& e) {
        EXPECT_EQ(e.GetErrCode(), -1);
        EXPECT_EQ(qortest::Utf8(e.what()),
                  "Az inicializálás előtt használd a SetDescMap függvényt.");
    }
}

}  // namespace

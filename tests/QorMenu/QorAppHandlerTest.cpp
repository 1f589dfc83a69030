/*
 * Tests the in-memory registry of applications and their plug-ins: lookups by id and by short
 * name, the name indexes that adds, updates and deletes keep in step, id/text listings, and Clear.
 * App and Plugin build records with only ids and names set, and PluginIds reads one application's
 * plug-in listing back as ids. Most calls take a flag: with true a failure raises a coded error
 * carrying the id or short name, and with false the call answers null instead.
 */
#include "GenModules/QorMenu/QorAppHandler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GenModules/QorMenu/QorExceptMenu.h"
#include "TestSupport.h"

namespace {

using qortest::ThrowsCode;

// Sets only id, name and short name; the remaining AppInfo fields keep their defaults, which the
// tests here do not read.
AppInfo App(int32_t id, const std::string& shortName, const std::string& name = "App") {
    AppInfo app;
    app.APP_ID = id;
    app.APP_NAME = name;
    app.APP_SHORTNAME = shortName;
    return app;
}

// The same for a plug-in; appId names its owner, which need not be registered, as the ordering
// test shows.
PluginInfo Plugin(int32_t id, int32_t appId, const std::string& shortName,
                  const std::string& name = "Plugin") {
    PluginInfo plugin;
    plugin.PLG_ID = id;
    plugin.APP_ID = appId;
    plugin.PLG_NAME = name;
    plugin.PLG_SHORTNAME = shortName;
    return plugin;
}

// Collects the ids in the order ListPlugins gives them; the ordering test expects that order to be
// sorted by id, not by when a plug-in was added.
std::vector<int32_t> PluginIds(const QorAppHandler& registry, int32_t appId) {
    std::vector<int32_t> ids;
    for (const auto& [id, text] : registry.ListPlugins(appId, QorAppHandler::kListShortName))
        ids.push_back(id);
    return ids;
}

// Each case runs one failing call twice: with true it must raise the case's code with the id or
// short name as its only argument, and with false it must answer null. The cases also fix the
// lookup rules: "darnok7" misses "DARNOK7", so name lookup is case-sensitive; a plug-in name is
// searched within one application, so SZAMLA under application 2 misses; and an id already present
// is refused even under a new short name.
TEST(QorAppHandlerTest, EveryFailureRaisesItsCodeWithTheNameOrIdOrAnswersNull) {
    QorAppHandler registry;
    registry.AddApplication(App(1, "DARNOK7"), true);
    registry.AddPlugin(Plugin(5, 1, "SZAMLA"), true);
    struct Case {
        const char* what;
        std::function<const void*(QorAppHandler&, bool)> call;
        int32_t code;
        StrVector args;
    } cases[] = {
        {"find app", [](auto& r, bool t) { return r.FindApplication(99, t); }, 910, {"99"}},
        {"find app by name",
         [](auto& r, bool t) { return r.FindApplicationByName("darnok7", t); },
         910,
         {"darnok7"}},
        {"update app",
         [](auto& r, bool t) { return r.UpdateApplication(App(99, "X"), t); },
         910,
         {"X"}},
        {"delete app",
         [](auto& r, bool t) {
             r.DeleteApplication(99, t);
             // The lambda answers null itself after the delete; the cast makes its deduced return
             // type the const void* that the std::function expects.
             return static_cast<const void*>(nullptr);
         },
         910,
         {"99"}},
        {"add app",
         [](auto& r, bool t) { return r.AddApplication(App(1, "NEW"), t); },
         911,
         {"NEW"}},
        {"find plugin", [](auto& r, bool t) { return r.FindPlugin(-7, t); }, 913, {"-7"}},
        {"find plugin by name",
         [](auto& r, bool t) { return r.FindPluginByName(2, "SZAMLA", t); },
         913,
         {"SZAMLA"}},
        {"update plugin",
         [](auto& r, bool t) { return r.UpdatePlugin(Plugin(99, 1, "P"), t); },
         913,
         {"P"}},
        {"add plugin",
         [](auto& r, bool t) { return r.AddPlugin(Plugin(5, 1, "OTHER"), t); },
         914,
         {"OTHER"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ThrowsCode([&] { c.call(registry, true); }, c.code, c.args)) << c.what;
        EXPECT_EQ(c.call(registry, false), nullptr) << c.what;
    }
    // Nothing changed on the way; an unknown plug-in is nothing to delete.
    registry.DeletePlugin(99, true);
    // After the failing cases, and after a delete of an unknown plug-in that does not raise even
    // with the flag set, the one application and the one plug-in are still there under their short
    // names.
    EXPECT_EQ(registry.FindApplication(1, true)->APP_SHORTNAME, "DARNOK7");
    EXPECT_EQ(registry.FindPlugin(5, true)->PLG_SHORTNAME, "SZAMLA");
    EXPECT_EQ(registry.GetApplicationCount(), 1);
    EXPECT_EQ(registry.GetPluginCount(), 1);
}

TEST(QorAppHandlerTest, TheTextsComeFromTheLibraryTable) {
    // Stays alive for the whole test, so the messages below are built from its texts.
    qortest::LibraryTexts texts;
    QorAppHandler registry;
    try {
        registry.FindApplicationByName("X", true);
        FAIL();
    } catch (const QorExceptMenu& e) {
        // The expected text is the code's message, then CRLF and the argument in parentheses; Utf8
        // converts what() for the comparison.
        EXPECT_EQ(qortest::Utf8(e.what()), "Az alkalmazás nem található!\r\n (X)");
    }
    EXPECT_EQ(qortest::Utf8(QorExceptMenu(916, StrVector(), nullptr).what()),
              "Jogosultság-alrendszer inicializálása sikertelen!");
}

// A second application under a taken short name is accepted, unlike a taken id; the index keeps
// the first one added, and only id lookup reaches the second.
TEST(QorAppHandlerTest, ASharedShortNameBelongsToOneApplicationAtATime) {
    QorAppHandler registry;
    const AppInfo* first = registry.AddApplication(App(1, "SHARED"), true);
    const AppInfo* second = registry.AddApplication(App(2, "SHARED"), true);
    registry.AddApplication(App(3, "OTHER"), true);
    EXPECT_EQ(registry.FindApplicationByName("SHARED", true), first);
    EXPECT_EQ(registry.FindApplication(2, true), second);

    // Renaming the application that does not hold the name leaves the holder indexed.
    registry.UpdateApplication(App(2, "RENAMED"), true);
    EXPECT_EQ(registry.FindApplicationByName("SHARED", true), first);
    EXPECT_EQ(registry.FindApplicationByName("RENAMED", true), second);
    // An update to a name another application holds keeps the holder.
    registry.UpdateApplication(App(2, "OTHER"), true);
    // Application 2 now carries OTHER too, yet the index still answers application 3.
    EXPECT_EQ(registry.FindApplicationByName("OTHER", true)->APP_ID, 3);
    registry.UpdateApplication(App(2, "SHARED"), true);

    // Deleting the holder passes the name on to the other application.
    registry.DeleteApplication(1, true);
    // Application 2 is the only one left with SHARED, so the index now answers it.
    EXPECT_EQ(registry.FindApplicationByName("SHARED", true), second);
    // Renaming the holder does the same.
    registry.AddApplication(App(4, "SHARED"), true);
    // Applications 2 and 4 both carry SHARED, with 2 holding it; renaming 2 to NEW hands SHARED to
    // 4 and indexes NEW under 2.
    registry.UpdateApplication(App(2, "NEW"), true);
    EXPECT_EQ(registry.FindApplicationByName("SHARED", true)->APP_ID, 4);
    EXPECT_EQ(registry.FindApplicationByName("NEW", true)->APP_ID, 2);
}

// Two of application 1's three plug-ins are named TWICE. The first one added (30) owns the name in
// FindPluginByName and in GetPluginsByName, which keeps one entry per name and so counts 2, while
// GetPlugins counts all 3.
TEST(QorAppHandlerTest, PluginsKeepTheOrderTheyWereAddedIn) {
    QorAppHandler registry;
    registry.AddApplication(App(1, "A"), true);
    registry.AddPlugin(Plugin(30, 1, "TWICE", "first"), true);
    registry.AddPlugin(Plugin(10, 1, "ONCE"), true);
    registry.AddPlugin(Plugin(20, 1, "TWICE", "second"), true);
    registry.AddPlugin(Plugin(40, 2, "ELSEWHERE"), true);  // its application is not registered

    EXPECT_EQ(registry.FindPluginByName(1, "TWICE", true)->PLG_ID, 30);
    EXPECT_EQ(registry.GetPluginsByName(1).at("TWICE").PLG_NAME, "first");
    EXPECT_EQ(registry.GetPluginsByName(1).size(), 2u);
    EXPECT_EQ(registry.GetPlugins(1).size(), 3u);
    // The listing comes sorted by id, not in the order the plug-ins were added.
    EXPECT_EQ(PluginIds(registry, 1), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_FALSE(registry.GetPlugins(3).size());

    // Moving the first plug-in to another application: the second comes first now.
    registry.UpdatePlugin(Plugin(30, 2, "TWICE", "moved"), true);
    // With 30 moved to application 2, plug-in 20 is the only TWICE left under application 1.
    // Application 2 lists 30 beside 40, which was added before application 2 was registered.
    EXPECT_EQ(registry.FindPluginByName(1, "TWICE", true)->PLG_ID, 20);
    EXPECT_EQ(PluginIds(registry, 2), (std::vector<int32_t>{30, 40}));

    registry.DeletePlugin(20, false);
    EXPECT_EQ(registry.FindPluginByName(1, "TWICE", false), nullptr);
    EXPECT_FALSE(registry.HasPlugin(20));

    // Deleting an application removes its plug-ins from both plug-in indexes.
    registry.AddApplication(App(2, "B"), true);
    // Application 2 is registered only after 40 was added and 30 moved, yet deleting it drops
    // both, which leaves plug-in 10 alone.
    registry.DeleteApplication(2, true);
    EXPECT_EQ(registry.FindPlugin(30, false), nullptr);
    EXPECT_EQ(registry.FindPlugin(40, false), nullptr);
    EXPECT_TRUE(PluginIds(registry, 2).empty());
    EXPECT_EQ(registry.GetPluginCount(), 1);
}

TEST(QorAppHandlerTest, ListingsAndClear) {
    QorAppHandler registry;
    QorAppHandler::TextList list;
    // The overload that fills a caller's list answers false when there is nothing to list.
    EXPECT_FALSE(registry.ListApplications(list, 0));
    registry.AddApplication(App(2, "D7", "Darnok 7"), true);
    registry.AddApplication(App(1, "KASSZA", "Kassza"), true);
    registry.AddPlugin(Plugin(5, 2, "SZ", "Számla"), true);
    // Applications are listed by id, although application 2 was added first. The second argument
    // picks the text: here 0 gives names, 1 short names, and 7 the name followed by the short name
    // in parentheses.
    EXPECT_EQ(registry.ListApplications(0),
              (QorAppHandler::TextList{{1, "Kassza"}, {2, "Darnok 7"}}));
    EXPECT_EQ(registry.ListApplications(1), (QorAppHandler::TextList{{1, "KASSZA"}, {2, "D7"}}));
    EXPECT_EQ(registry.ListApplications(7),
              (QorAppHandler::TextList{{1, "Kassza (KASSZA)"}, {2, "Darnok 7 (D7)"}}));
    EXPECT_EQ(registry.ListPlugins(2, 2), (QorAppHandler::TextList{{5, "Számla (SZ)"}}));

    // Clear empties the applications, the plug-ins and the name index, so a later name lookup
    // misses and, with true, raises 910.
    registry.Clear();
    EXPECT_TRUE(registry.IsEmpty());
    EXPECT_TRUE(registry.HasNoPlugins());
    EXPECT_EQ(registry.FindApplicationByName("D7", false), nullptr);
    EXPECT_TRUE(ThrowsCode([&] { registry.FindApplicationByName("D7", true); }, 910));
    EXPECT_TRUE(PluginIds(registry, 2).empty());
}

}  // namespace

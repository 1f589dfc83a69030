// Kordan's service for end-to-end tests: the registry's service DARNOK
// (AppRight with the application DARNOK7) with the databases CAR and ALAP of
// tests/fixtures/kordan holding a data set ("old" or "upgraded"), ALAP
// damaged when asked for.
#pragma once

#include <string>
#include <vector>

#include "AppRightFiles.h"
#include "FaultSweep.h"
#include "FixtureService.h"

namespace qortest {

inline const std::string kKordanTitle = "\nKordan 2012.01.25. By Tervan Kft. (ver.1, 0, 1, 1)\n";
inline const std::vector<std::string> kKordanLogin = {"-seDARNOK", "-usrADMIN", "-pswTITOK",
                                                      "-appDARNOK7"};

// A data set's rows, and another's read after them when named.
inline std::vector<std::string> KordanFiles(const std::string& dataSet, bool brokenAlap = false,
                                            const std::string& moreRows = "") {
    const std::string dir = QOR_FIXTURES "/kordan/";
    std::vector<std::string> files = AppRightFiles();
    files.push_back(dir + "car.fixture");
    files.push_back(dir + (brokenAlap ? "broken-alap.fixture" : "alap.fixture"));
    files.push_back(dir + dataSet + ".rows");
    if (!moreRows.empty())
        files.push_back(dir + moreRows + ".rows");
    return files;
}

struct KordanService : FixtureService {
    explicit KordanService(const std::string& dataSet = "old", bool brokenAlap = false,
                           const std::string& moreRows = "")
        : FixtureService(kAppRightService, KordanFiles(dataSet, brokenAlap, moreRows)) {}

    ProgramResult Kordan(const std::vector<std::string>& args = kKordanLogin) {
        return Run("Kordan", args);
    }
    // Every row of the service, for comparing states.
    std::string Content() const { return ServiceContent(Home(), Server(), Name()); }
};

}  // namespace qortest

// Tomrek's service (the name "TOMREK") from the fixture files of
// tests/fixtures/tomrek: the schemas of the databases named and the rows of
// a data set (a folder holding <database>.rows).
#pragma once

#include <string>
#include <vector>

#include "FixtureService.h"

namespace qortest {

inline std::vector<std::string> TomrekFiles(const std::string& dataSet,
                                            const std::vector<std::string>& databases) {
    const std::string dir = QOR_FIXTURES "/tomrek";
    std::vector<std::string> files = {dir + "/service.fixture"};
    for (const std::string& db : databases) {
        files.push_back(dir + "/" + db + ".fixture");
        files.push_back(dir + "/" + dataSet + "/" + db + ".rows");
    }
    return files;
}

struct TomrekService : FixtureService {
    explicit TomrekService(const std::string& dataSet = "damaged",
                           const std::vector<std::string>& databases = {"store", "work",
                                                                        "ciktorzs"})
        : FixtureService("TOMREK", TomrekFiles(dataSet, databases)) {}
};

}  // namespace qortest

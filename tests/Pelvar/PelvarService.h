// Pelvar's service (the name "PELVAR") from the fixture files of
// tests/fixtures/pelvar: the schemas and one data set's rows (a folder
// holding ciktorzs.rows and store.rows).
#pragma once

#include <string>

#include "FixtureService.h"

namespace qortest {

struct PelvarService : FixtureService {
    explicit PelvarService(const std::string& dataSet = "damaged")
        : FixtureService("PELVAR", Files(dataSet)) {}

    // A row belongs to the database declared last: each data set's rows
    // follow their schema.
    static std::vector<std::string> Files(const std::string& dataSet) {
        const std::string dir = QOR_FIXTURES "/pelvar";
        return {dir + "/service.fixture", dir + "/ciktorzs.fixture",
                dir + "/" + dataSet + "/ciktorzs.rows", dir + "/store.fixture",
                dir + "/" + dataSet + "/store.rows"};
    }
};

}  // namespace qortest

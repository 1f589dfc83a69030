// Services holding Pelvar's databases from the fixture files of
// tests/fixtures/pelvar: the schemas and one data set's rows (a folder
// holding ciktorzs.rows and store.rows).
#pragma once

#include <string>
#include <vector>

#include "AppRightFiles.h"
#include "FixtureService.h"

namespace qortest {

// Pelvar's databases with a data set's rows, read after a service's own
// files. A row belongs to the database declared last: each data set's rows
// follow their schema.
inline std::vector<std::string> PelvarDataSet(const std::string& dataSet) {
    const std::string dir = QOR_FIXTURES "/pelvar";
    return {dir + "/ciktorzs.fixture", dir + "/" + dataSet + "/ciktorzs.rows",
            dir + "/store.fixture", dir + "/" + dataSet + "/store.rows"};
}

// The service PELVAR (user ADMIN/TITOK) with Pelvar's databases alone: the
// repair run in-process.
struct PelvarService : FixtureService {
    explicit PelvarService(const std::string& dataSet = "damaged")
        : FixtureService("PELVAR", Files(dataSet)) {}

    static std::vector<std::string> Files(const std::string& dataSet) {
        std::vector<std::string> files = {QOR_FIXTURES "/pelvar/service.fixture"};
        for (const std::string& file : PelvarDataSet(dataSet))
            files.push_back(file);
        return files;
    }
};

// The registry's service DARNOK (user ADMIN/TITOK, application DARNOK7)
// with Pelvar's databases: what the program runs against.
struct DarnokService : FixtureService {
    explicit DarnokService(const std::string& dataSet = "damaged")
        : FixtureService(kAppRightService, Files(dataSet)) {}

    static std::vector<std::string> Files(const std::string& dataSet) {
        std::vector<std::string> files = AppRightFiles();
        for (const std::string& file : PelvarDataSet(dataSet))
            files.push_back(file);
        return files;
    }
};

}  // namespace qortest

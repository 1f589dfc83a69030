// The fixture files of the application registry's service DARNOK
// (tests/fixtures/appright): the service and its users, AppRight with its
// rows, and optionally one of the version sets of checks/.
#pragma once

#include <string>
#include <vector>

#ifndef QOR_APPRIGHT_FIXTURES
#error "QOR_APPRIGHT_FIXTURES names the folder of the registry's fixture files"
#endif

namespace qortest {

inline constexpr const char* kAppRightService = "DARNOK";

// `checks`: the name of a file of checks/ without ".fixture", or "" for none.
inline std::vector<std::string> AppRightFiles(const std::string& checks = "") {
    const std::string dir = QOR_APPRIGHT_FIXTURES;
    std::vector<std::string> files = {dir + "/service.fixture", dir + "/appright.fixture",
                                      dir + "/appright.rows"};
    if (!checks.empty())
        files.push_back(dir + "/checks/" + checks + ".fixture");
    return files;
}

}  // namespace qortest

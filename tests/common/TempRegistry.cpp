/*
 * Points QOR_REGISTRY at a not-yet-made file in a fresh TempDir for the object's life, then
 * restores the earlier value or unsets it.
 */
#include "TempRegistry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qortest {

TempRegistry::TempRegistry() {
    // Path() ends with '/', so dropping its last character leaves dir_ without one.
    dir_ = temp_.Path().substr(0, temp_.Path().size() - 1);
    file_ = dir_ + "/qor/registry";
    if (const char* old = std::getenv("QOR_REGISTRY")) {
        hadSaved_ = true;
        saved_ = old;
    }
    setenv("QOR_REGISTRY", file_.c_str(), 1);
}

TempRegistry::~TempRegistry() {
    if (hadSaved_)
        setenv("QOR_REGISTRY", saved_.c_str(), 1);
    else
        unsetenv("QOR_REGISTRY");
}

std::string TempRegistry::Text() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace qortest

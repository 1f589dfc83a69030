// Helpers shared by the files of DbDesc (DbDesc*.cpp); not for other classes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"

namespace dbdesc_detail {

inline constexpr int32_t kFirstTableId = 10000;
inline constexpr int32_t kNotFound = dberr::kNotFound;

using dberr::Raise;

inline StrVector Args(const std::string& a) {
    return StrVector(a);
}

inline StrVector Args(const std::string& a, const std::string& b) {
    StrVector v(a);
    v << b;
    return v;
}

// A malloc copy of a record buffer that the client library fills in place.
class RecordCopy {
  public:
    RecordCopy() = default;
    RecordCopy(const RecordCopy&) = delete;
    RecordCopy& operator=(const RecordCopy&) = delete;
    ~RecordCopy() { std::free(data_); }
    char*& Ref() { return data_; }
    void** Address() { return reinterpret_cast<void**>(&data_); }
    char* Data() const { return data_; }

  private:
    char* data_ = nullptr;
};

}  // namespace dbdesc_detail

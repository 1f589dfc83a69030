// Number and text conversions of the foundation utilities.
#include <cstdio>

#include "GenModules/QorUtils/QoVector.h"

// A double is appended as its shortest exact decimal text (15 significant digits).
StrVector& StrVector::operator<<(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    push_back(buf);
    return *this;
}

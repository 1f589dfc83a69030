// The comparison operators of RecFld. The rule is chosen by the left field's
// type letter:
//   F / f      the values as 8-byte / 4-byte floating numbers
//   c, 1 byte  the characters as signed 8-bit numbers (128 and up sort first)
//   c, longer  the texts by the locale's collation without regard to case
//   i / l / s  as 32 / 32 / 16-bit numbers, unsigned when the field is marked so
// Any other letter raises DbDescError 2006 with [table, field].
#pragma once

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorUtils/QorUtils.h"

inline RecFld& RecFld::Scratch() const {
    if (!scratch_)
        scratch_ = std::make_unique<RecFld>();
    return *scratch_;
}

namespace recfld_detail {
template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace recfld_detail

inline int RecFld::CompareTo(const RecFld& other) const {
    using recfld_detail::Order;
    RecFld& o = Scratch();
    if (&other != &o)
        o = other;
    switch (Type()) {
        case 'F':
            return Order(GetDouble(), o.GetDouble());
        case 'f':
            return Order(GetFloat(), o.GetFloat());
        case 'c':
            if (entry_.length == 1)
                return Order(static_cast<signed char>(GetChar()),
                             static_cast<signed char>(o.GetChar()));
            {
                const int c = qorutils::CollateNoCase(GetString(), o.GetString());
                return c < 0 ? -1 : (c > 0 ? 1 : 0);
            }
        case 'i':
            return IsUnsigned() ? Order(GetUInt(), o.GetUInt()) : Order(GetInt(), o.GetInt());
        case 'l':
            return IsUnsigned() ? Order(GetULong(), o.GetULong()) : Order(GetLong(), o.GetLong());
        case 's':
            return IsUnsigned() ? Order(GetUShort(), o.GetUShort())
                                : Order(GetShort(), o.GetShort());
        default:
            RaiseBadOperation(QOR_HERE);
    }
}

inline bool RecFld::operator<(const RecFld& other) const {
    return CompareTo(other) < 0;
}

inline bool RecFld::operator>(const RecFld& other) const {
    return CompareTo(other) > 0;
}

inline bool RecFld::operator==(const RecFld& other) const {
    return CompareTo(other) == 0;
}

inline bool RecFld::operator==(const std::string& text) const {
    RecFld& o = Scratch();
    o = *this;
    o.SetDetached();
    o.SetString(text);
    return CompareTo(o) == 0;
}

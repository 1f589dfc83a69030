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
    if (!scratch_.field)
        scratch_.field = std::make_unique<RecFld>();
    return *scratch_.field;
}

namespace recfld_detail {
template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}
}  // namespace recfld_detail

inline bool RecFld::ComparesAsNumber() const {
    switch (Type()) {
        case 'F':
        case 'f':
        case 'i':
        case 'l':
        case 's':
            return true;
        case 'c':
            return entry_.length == 1;
        default:
            return false;
    }
}

inline double RecFld::NumberByRule(char type, bool isUnsigned) const {
    switch (type) {
        case 'F':
            return GetDouble();
        case 'f':
            return GetFloat();
        case 'c':
            return static_cast<signed char>(GetChar());
        case 'i':
            return isUnsigned ? static_cast<double>(GetUInt()) : GetInt();
        case 'l':
            return isUnsigned ? static_cast<double>(GetULong()) : GetLong();
        default:  // 's'
            return isUnsigned ? static_cast<double>(GetUShort()) : GetShort();
    }
}

inline double RecFld::OrderNumber() const {
    if (!ComparesAsNumber())
        RaiseBadOperation(QOR_HERE);
    return NumberByRule(Type(), IsUnsigned());
}

inline int RecFld::CompareTo(const RecFld& other) const {
    RecFld& o = Scratch();
    if (&other != &o)
        o = other;
    // Every number the rules read fits a double exactly, so one comparison
    // of doubles orders them all as their own types would.
    if (ComparesAsNumber())
        return recfld_detail::Order(NumberByRule(Type(), IsUnsigned()),
                                    o.NumberByRule(Type(), IsUnsigned()));
    if (Type() != 'c')
        RaiseBadOperation(QOR_HERE);
    const int c = qorutils::CollateNoCase(GetString(), o.GetString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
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

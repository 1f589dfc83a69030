// Fuzzes the runner's delimited-text reader (RecFileImport::NextValue) and
// the number rule the import holds values to. Checked: every value read moves
// the reading place on and is no longer than what it took; the values written
// out again, each special character escaped, read back as the same values; a
// value the import takes for a number field is stored exactly (integers as
// that number, decimals to the field's precision).
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecSqlValue.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::vector<std::string> Values(const std::string& text) {
    RecFileImport reader;
    reader.SetText(text);
    std::vector<std::string> values;
    while (reader.GetReadPosition() < text.size()) {
        const size_t before = reader.GetReadPosition();
        values.push_back(reader.NextValue());
        Check(reader.GetReadPosition() > before);
        Check(values.back().size() <= reader.GetReadPosition() - before);
    }
    return values;
}

std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == ',' || c == '"' || c == '\\' || c == '\r' || c == '\n')
            out += '\\';
        out += c;
    }
    return out;
}

// A value the import takes for a number field keeps its number.
void CheckNumber(const std::string& value) {
    struct Kind {
        char type;
        bool isUnsigned;
    };
    static const Kind kKinds[] = {{'d', false}, {'i', false}, {'l', false}, {'l', true},
                                  {'s', false}, {'s', true},  {'F', false}, {'f', false}};
    for (const Kind& kind : kKinds) {
        if (value.empty() || !sqlvalue::IsWholeNumber(value, kind.type, kind.isUnsigned))
            continue;
        RecFld field("T", "N", kind.type, 8, kind.isUnsigned);
        field.SetString(value);
        if (kind.type == 'F' || kind.type == 'f') {
            const double wanted = std::strtod(value.c_str(), nullptr);
            const double got = kind.type == 'F' ? field.GetDouble() : field.GetFloat();
            const double precision = kind.type == 'F' ? 1e-14 : 1e-6;
            // Values below the smallest normal are written as 0.
            Check(std::fabs(got - wanted) <= precision * std::fabs(wanted) ||
                  std::fabs(wanted) < (kind.type == 'F' ? DBL_MIN : FLT_MIN));
            continue;
        }
        const long long wanted = std::strtoll(value.c_str(), nullptr, 10);
        long long got = 0;
        if (kind.type == 'd' || (kind.type == 'l' && kind.isUnsigned))
            got = field.GetULong();
        else if (kind.type == 's')
            got = kind.isUnsigned ? field.GetUShort() : field.GetShort();
        else
            got = field.GetLong();
        Check(got == wanted);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> values = Values(text);
    if (!values.empty()) {
        std::string written;
        for (size_t i = 0; i < values.size(); ++i)
            written += (i ? "," : "") + Escaped(values[i]);
        Check(Values(written + "\n") == values);
    }
    for (const std::string& value : values)
        CheckNumber(value);
    return 0;
}

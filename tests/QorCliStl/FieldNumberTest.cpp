// The number paths of bound fields against the text rules they stand for: for
// millions of random values, under the "C" locale and the Hungarian one
// (decimal comma), writing or reading a number through RecFld gives exactly
// the bytes and numbers that writing or reading its text through the record
// buffer gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/FieldText.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorUtils/QorUtils.h"
#include "ItemsImage.h"
#include "TestSupport.h"

namespace {

// The full count runs where the tests are built for release.
#ifdef QOR_TEST_SANITIZED
constexpr int kRounds = 50000;
#else
constexpr int kRounds = 1000000;
#endif

// Random doubles of every kind the fields meet: any bit pattern, short
// decimals, integers, and values at the ends of the ranges.
double RandomDouble(std::mt19937_64& rng) {
    std::uniform_int_distribution<int> kind(0, 5);
    switch (kind(rng)) {
        case 0:
            return std::bit_cast<double>(rng());
        case 1: {  // a decimal of a few digits
            std::uniform_int_distribution<int64_t> digits(-99999999, 99999999);
            std::uniform_int_distribution<int> decimals(0, 8);
            return static_cast<double>(digits(rng)) / std::pow(10.0, decimals(rng));
        }
        case 2:
            return static_cast<double>(static_cast<int32_t>(rng()));
        case 3: {  // 15 to 17 significant digits
            std::uniform_real_distribution<double> mantissa(1, 10);
            std::uniform_int_distribution<int> exponent(-30, 30);
            return mantissa(rng) * std::pow(10.0, exponent(rng));
        }
        case 4: {
            const double edges[] = {0.0,     -0.0,     DBL_MIN,          -DBL_MIN,
                                    DBL_MAX, -DBL_MAX, DBL_MIN / 2,      1e15,
                                    1e16,    0.1,      999999999999999.5};
            return edges[rng() % std::size(edges)];
        }
        default:
            return std::nextafter(static_cast<double>(static_cast<int32_t>(rng())) / 100.0,
                                  (rng() & 1) ? 1e300 : -1e300);
    }
}

struct Field {
    const char* name;
    int32_t id;
};

class FieldNumbers : public testing::Test {
  protected:
    qortest::OpenedItems items;
    DbDesc& db = items.db;

    Field Get(const char* name) { return Field{name, db.GetFieldId("ITEMS", name)}; }

    // The bytes of a field in the record buffer.
    std::string Bytes(const Field& f) {
        char* record = nullptr;
        EXPECT_TRUE(db.GetRecordCopy(record, "ITEMS"));
        std::string bytes(static_cast<size_t>(DbStruct::FieldWidth(db.GetFieldEntry(f.id))), '\0');
        db.GetFieldBytes(record, bytes.data(), f.id);
        std::free(record);
        return bytes;
    }

    // A number read, or "refused" when the read throws.
    template <class Read>
    static std::string Outcome(Read read) {
        try {
            const double v = static_cast<double>(read());
            return std::to_string(std::bit_cast<uint64_t>(v));
        } catch (const QorExceptBase&) {
            return "refused";
        }
    }

    // Writes through the number path and through the text rule; the bytes must agree.
    template <class Set>
    void ExpectSameWrite(const Field& f, Set set, const std::string& text) {
        RecFld field(&db, "ITEMS", f.name);
        db.ClearRecord("ITEMS");
        bool threw = false;
        try {
            set(field);
        } catch (const QorExceptBase&) {
            threw = true;
        }
        const std::string fast = Bytes(f);
        db.ClearRecord("ITEMS");
        bool textThrew = false;
        try {
            db.SetFieldValueById(text, f.id);
        } catch (const QorExceptBase&) {
            textThrew = true;
        }
        ASSERT_EQ(threw, textThrew) << f.name << " " << text;
        ASSERT_EQ(fast, Bytes(f)) << f.name << " " << text;
    }
};

TEST_F(FieldNumbers, NumberPathsGiveWhatTheTextRulesGive) {
    std::mt19937_64 rng(29);
    const char* floats[] = {"PRICE", "RATE"};
    const char* integers[] = {"ID", "D", "I", "IU", "LU", "S", "SU"};
    const std::locale locales[] = {std::locale::classic(), qortest::HungarianLocale()};
    for (const std::locale& loc : locales) {
        qortest::ScopedGlobalLocale scoped(loc);
        SCOPED_TRACE(loc.name());
        for (int round = 0; round < kRounds; ++round) {
            const double v = RandomDouble(rng);
            // The rounding itself, for every finite value.
            if (std::isfinite(v)) {
                const double text = qorutils::ToDouble(qorutils::ToString(v, -1), true);
                ASSERT_EQ(std::bit_cast<uint64_t>(fieldtext::RoundTo15Digits(v)),
                          std::bit_cast<uint64_t>(text))
                    << v;
            }
            if (round % 64 != 0)
                continue;
            // Writes and reads through the fields, on a sample.
            const Field f = Get(floats[round % 2]);
            std::string text;
            try {
                text = qorutils::ToString(v, -1);
            } catch (const QorExceptBase&) {
                text.clear();
            }
            if (!text.empty()) {
                ExpectSameWrite(
                    f, [&](RecFld& field) { field.SetDouble(v); }, text);
                RecFld field(&db, "ITEMS", f.name);
                ASSERT_EQ(Outcome([&] { return field.GetDouble(); }), Outcome([&] {
                              return qorutils::ToDouble(db.GetFieldValueById(f.id), true);
                          }))
                    << v;
            }
            const int32_t n = static_cast<int32_t>(rng());
            for (const char* name : integers) {
                const Field g = Get(name);
                ExpectSameWrite(
                    g, [&](RecFld& field) { field.SetLong(n); }, std::to_string(n));
                RecFld field(&db, "ITEMS", name);
                const std::string stored = db.GetFieldValueById(g.id);
                ASSERT_EQ(field.GetLong(), fieldtext::ParseSigned32(stored)) << name << " " << n;
                ASSERT_EQ(field.GetULong(), fieldtext::ParseUnsigned32(stored)) << name << " " << n;
                ASSERT_EQ(field.GetDouble(), qorutils::ToDouble(stored, true)) << name << " " << n;
            }
            ExpectSameWrite(
                f, [&](RecFld& field) { field.SetLong(n); }, std::to_string(n));
        }
    }
}

}  // namespace

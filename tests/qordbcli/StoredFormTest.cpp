// The stored form of record images (FieldCodec.h): packed when that saves
// enough, restored byte for byte, and only the one packed form of an image
// accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "qordbcli/engine/FieldCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace codec = qordb::codec;

// The stored form of an image: packed, or the image itself.
Bytes Stored(const Bytes& img) {
    Bytes out(img.size());
    size_t size = codec::Pack(img.data(), img.size(), out.data());
    if (size == 0) {
        return img;
    }
    out.resize(size);
    return out;
}

// The image a stored form holds, or nothing when it is refused.
std::optional<Bytes> Restored(const Bytes& stored, size_t dataLen) {
    Bytes out(dataLen);
    if (!codec::Unpack(stored.data(), stored.size(), dataLen, out.data())) {
        return std::nullopt;
    }
    return out;
}

Bytes Image(std::initializer_list<std::pair<size_t, uint8_t>> runs) {
    Bytes img;
    for (auto [count, byte] : runs) {
        img.insert(img.end(), count, byte);
    }
    return img;
}

TEST(StoredForm, PackedAsRunsOfBytesAndZeros) {
    const struct {
        const char* what;
        Bytes img;
        Bytes stored;
    } cases[] = {
        {"a text and its zeros", Image({{2, 'a'}, {60, 0}}), {0x2f, 45, 'a', 'a'}},
        {"zeros first", Image({{40, 0}, {1, 7}, {3, 0}, {1, 9}}), {0x0f, 25, 0x13, 7, 0x10, 9}},
        {"runs at their longest", Image({{300, 0}, {280, 'x'}, {1, 0}}),
         [] {
             Bytes s = {0x0f, 255, 0x0f, 15};  // 270 zeros, then 30
             s.push_back(0xf0), s.push_back(255), s.insert(s.end(), 270, 'x');
             s.push_back(0xa1), s.insert(s.end(), 10, 'x');
             return s;
         }()},
        {"saves too little", Image({{20, 'a'}, {32, 0}}), Image({{20, 'a'}, {32, 0}})},
        {"no zeros", Image({{40, 'b'}}), Image({{40, 'b'}})},
        {"too short to pack", Image({{32, 0}}), Image({{32, 0}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Stored(c.img), c.stored);
        EXPECT_EQ(Restored(c.stored, c.img.size()), c.img);
    }
}

// Random images of every density of zeros: the stored form is the image or at
// least kMinSaving bytes shorter, and every part of it comes back byte for byte.
TEST(StoredForm, EveryImageComesBackByteForByte) {
    std::mt19937 random(29);
    for (int n = 0; n < 3000; ++n) {
        const size_t len = 1 + random() % 700;
        const unsigned zeroPercent = random() % 101;
        Bytes img(len);
        for (size_t i = 0; i < len;) {  // runs of zeros or bytes, up to 300 long
            const size_t run = std::min<size_t>(len - i, 1 + random() % (random() % 8 ? 12 : 300));
            const bool zero = random() % 100 < zeroPercent;
            for (size_t k = 0; k < run; ++k, ++i) {
                img[i] = zero ? 0 : static_cast<uint8_t>(1 + random() % 255);
            }
        }
        const Bytes stored = Stored(img);
        ASSERT_TRUE(stored.size() == len || stored.size() + codec::kMinSaving <= len);
        ASSERT_EQ(Restored(stored, len), img);
        const size_t from = random() % len, width = random() % (len - from + 1);
        Bytes part(len, 0xee);
        const uint8_t* field =
            codec::StoredField(stored.data(), stored.size(), len, from, width, part.data());
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(std::equal(field, field + width, img.begin() + static_cast<ptrdiff_t>(from)));
        EXPECT_EQ(codec::StoredField(stored.data(), stored.size(), len, from, len - from + 1,
                                     part.data()),
                  nullptr);
    }
}

// A stored form that was cut, lengthened or changed is refused, unless it is
// exactly the packed form of another image: a reader never accepts two forms
// of one image, nor a form Pack does not write.
TEST(StoredForm, OnlyThePackedFormOfAnImageIsAccepted) {
    std::mt19937 random(7);
    for (int n = 0; n < 3000; ++n) {
        const size_t len = 40 + random() % 600;
        Bytes img(len, 0);
        for (size_t i = 0; i < len; i += 1 + random() % 40) {
            img[i] = static_cast<uint8_t>(random() % 4 ? 1 + random() % 255 : 0);
            if (random() % 30 == 0) {  // now and then a long run of bytes
                for (size_t k = i; k < std::min(len, i + 300); ++k) {
                    img[k] = static_cast<uint8_t>(1 + random() % 255);
                }
            }
        }
        const Bytes stored = Stored(img);
        if (stored.size() == len) {
            continue;
        }
        Bytes damaged = stored;
        switch (random() % 4) {
            case 0:
                damaged.resize(random() % stored.size());
                break;
            case 1:
                damaged.push_back(static_cast<uint8_t>(random()));
                break;
            case 2:
                damaged.erase(damaged.begin());
                break;
            default:
                damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        if (auto other = Restored(damaged, len)) {
            EXPECT_EQ(Stored(*other), damaged);
            EXPECT_NE(*other, img);
        }
    }
    // Forms Pack never writes: an empty run, a run of zeros cut short, a zero
    // inside a run of bytes, a stored form that saves less than kMinSaving.
    const Bytes img = Image({{2, 'a'}, {60, 0}});
    for (const Bytes& form : {Bytes{0x00, 0x2f, 45, 'a', 'a'}, Bytes{0x2f, 44, 'a', 'a', 0x01},
                              Bytes{0x2f, 44, 'a', 0, 0x01}, Bytes{0x2f, 45, 'a', 'a', 0x00}}) {
        EXPECT_EQ(Restored(form, img.size()), std::nullopt) << form.size();
    }
    Bytes almost(img.size() - codec::kMinSaving + 1, 0);
    EXPECT_EQ(Restored(almost, img.size()), std::nullopt);
}

}  // namespace

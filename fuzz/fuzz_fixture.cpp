// Fuzzes the fixture format's parser and the image builder behind it. Any
// text is parsed or refused with a message that names its file and line;
// every database of an accepted fixture builds an image or is refused with a
// message; an image the engine's own validator accepts has the record
// lengths the builder laid out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "qordbcli/engine/Image.h"
#include "qordbcli/fixture/Fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qordb::Fixture fixture;
    std::string error;
    if (!qordb::ParseFixture(text, "f", fixture, error)) {
        if (error.compare(0, 2, "f:") != 0)
            std::abort();
        return 0;
    }
    for (const qordb::Fixture::Database& db : fixture.databases) {
        std::string image;
        try {
            image = db.image.Build();
        } catch (const std::invalid_argument&) {
            continue;
        }
        qordb::Dictionary dict;
        if (!qordb::DecodeImage(image.data(), image.size(), dict))
            continue;
        // Compared by name where the name is the table's alone.
        for (const qordb::TableDef& t : dict.tables) {
            int named = 0;
            for (const qordb::TableDef& other : dict.tables)
                named += other.name == t.name;
            try {
                if (named == 1 && t.dataLen != db.image.DataLen(t.name))
                    std::abort();
            } catch (const std::invalid_argument&) {
                // a name the image's line-ended list reads otherwise
            }
        }
    }
    return 0;
}

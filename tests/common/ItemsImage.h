// The description image the record-access tests share: a table of every
// field type behind a data offset, a table with a compound unique key and no
// rows, and a table without unique key.
#pragma once

#include <string>

#include "DbdImageBuilder.h"
#include "GenModules/QorCliStl/DbDesc.h"

namespace qortest {

inline std::string ItemsImage() {
    DbdImageBuilder b;
    b.File("items.dat")
        .Table("ITEMS", 6)
        .Field("ID", 'l', 0, 'u')
        .Field("PARENT", 'l', 0, 'd')
        .Field("NAME", 'c', 11, 'd')
        .Field("CODE", 'c', 1)
        .Field("FLAGC", 'c', 1, 'n', 4)
        .Field("RAW", 'c', 4, 'n', 4)
        .Field("PRICE", 'F')
        .Field("RATE", 'f')
        .Field("D", 'd')
        .Field("I", 'i')
        .Field("IU", 'i', 0, 'n', 4)
        .Field("LU", 'l', 0, 'n', 4)
        .Field("S", 's')
        .Field("SU", 's', 0, 'n', 4)
        .Field("BLOB", 'l')
        .Field("BLOB2", 'l')
        .CompoundKey("PK", {"PARENT", "ID"}, 'd')
        .Table("LINKS")
        .Field("A", 'l')
        .Field("B", 'l')
        .CompoundKey("AB", {"A", "B"}, 'u')
        .Table("NOKEY")
        .Field("V", 'l', 0, 'd')
        .Field("W", 'c', 8);
    return b.Build();
}

// A DbDesc opened on that image with a dictionary of its own, no service.
struct OpenedItems {
    OpenedItems() {
        db.SetDictionary(&dict);
        const std::string image = ItemsImage();
        db.OpenFromImage(image.data(), static_cast<int32_t>(image.size()), "testdb", 20);
    }
    DbStruct dict;
    DbDesc db;
};

}  // namespace qortest

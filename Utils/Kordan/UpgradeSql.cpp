/*
 * Holds the fixed data of the vehicle-type upgrade and turns it into one SQL text. The batch
 * empties the usage table and inserts every type × usage pair of each group. It then empties the
 * type table and inserts each type with its name from the program's string table, and finally
 * updates one default row. The renumbering map is separate: it maps old type ids to new ones for
 * vehicles. The batch is built at the first UpgradeSql call and kept.
 */
#include "Utils/Kordan/UpgradeSql.h"

#include <initializer_list>

#include "GenModules/QorUtils/QorWinUtils.h"

namespace {

// One row of the new type table: its id, the string id of its name, whether
// it has an engine (MotorVan 1, Vontatmany 0) or is towed (0, 1), its code.
struct TypeRow {
    int id;
    uint32_t nameId;
    bool motor;
    const char* code;
};

// Ids run 1 to 46 in order. Name ids run 20 to 66 but skip 37, between ids 17 and 18.
constexpr TypeRow kTypes[] = {
    {1, 20, true, "C1"},    {2, 21, true, "C2"},    {3, 22, true, "C3"},    {4, 23, true, "C4"},
    {5, 24, true, "C5"},    {6, 25, true, "LJ"},    {7, 26, true, "L1e"},   {8, 27, true, "L2e"},
    {9, 28, true, "L3e"},   {10, 29, true, "L4e"},  {11, 30, true, "L5e"},  {12, 31, true, "L6e"},
    {13, 32, true, "L7e"},  {14, 33, true, "M1"},   {15, 34, true, "M1G"},  {16, 35, true, "M2"},
    {17, 36, true, "M2G"},  {18, 38, true, "M3"},   {19, 39, true, "M3G"},  {20, 40, true, "N1"},
    {21, 41, true, "N1G"},  {22, 42, true, "N2"},   {23, 43, true, "N2G"},  {24, 44, true, "N3"},
    {25, 45, true, "N3G"},  {26, 46, false, "O1"},  {27, 47, false, "O2"},  {28, 48, false, "O3"},
    {29, 49, false, "O4"},  {30, 50, false, "Ra1"}, {31, 51, false, "Ra2"}, {32, 52, false, "Ra3"},
    {33, 53, false, "Ra4"}, {34, 54, false, "Rb1"}, {35, 55, false, "Rb2"}, {36, 56, false, "Rb3"},
    {37, 57, false, "Rb4"}, {38, 58, false, "Sa1"}, {39, 59, false, "Sa2"}, {40, 60, false, "Sb1"},
    {41, 61, false, "Sb2"}, {42, 62, true, "T1"},   {43, 63, true, "T2"},   {44, 64, true, "T3"},
    {45, 65, true, "T4"},   {46, 66, true, "T5"},
};

// The allowed usages of the new types: each type of a group gets every
// usage of the group.
struct UsageGroup {
    std::initializer_list<int> types;
    std::initializer_list<int> usages;
};

// Each group gives types × usages inserts: 2×4 + 4×5 + 6×6 = 64. Adding 46 type inserts, 2 deletes
// and 1 update gives 113 statements.
const UsageGroup kUsages[] = {
    {{14, 15}, {3, 4, 6, 7}},
    {{16, 17, 18, 19}, {1, 3, 4, 5, 7}},
    {{20, 21, 22, 23, 24, 25}, {1, 2, 3, 4, 6, 7}},
};

// A type id as the batch writes it: two characters, a blank before 1-9.
std::string TwoWide(int id) {
    // For example, 5 becomes " 5" and 14 becomes "14".
    return (id < 10 ? " " : "") + std::to_string(id);
}

}  // namespace

const std::map<int32_t, int32_t>& VehicleTypeRenumbering() {
    static const std::map<int32_t, int32_t> map = {
        {-1, -1}, {1, 14},  {2, 16},  {3, 16},  {4, 18},  {5, 20}, {6, 22}, {7, 24},  {8, 22},
        {9, 24},  {10, 26}, {11, 29}, {12, 42}, {13, 30}, {14, 9}, {15, 7}, {16, 10},
    };
    return map;
}

int32_t RenumberedVehicleType(int32_t id) {
    const auto& map = VehicleTypeRenumbering();
    auto found = map.find(id);
    // The result is not looked up again, so ids are not chained: 9 gives 24 and 14 gives 9. An id
    // missing from the map, such as 20, is returned as it is.
    return found == map.end() ? id : found->second;
}

std::string BuildUpgradeSql() {
    std::string sql = "delete from Car.Jarmuf_Haszn;";
    for (const UsageGroup& group : kUsages)
        for (int type : group.types)
            for (int usage : group.usages)
                sql += "insert into Car.JarmuF_Haszn(JMF_ID, HASZ_ID, TRANS_ID) values (" +
                       std::to_string(type) + ", " + std::to_string(usage) +
                       ", Car_JarmuF_Haszn_NextID.nextval);";
    sql += "delete from Car.JarmFaj;";
    for (const TypeRow& row : kTypes) {
        sql +=
            "insert into Car.JarmFaj(JMF_Id, JMF_Nev, JMF_MotorVan, JMF_Vontatmany, JMF_Kod) "
            "values (" +
            TwoWide(row.id) + ", '";
        sql += LoadResStringByModule(row.nameId, "", false, false);
        // A motor type writes MotorVan 0x01 and Vontatmany 0x00, while a towed type writes the
        // reverse.
        sql += row.motor ? "', 0x01, 0x00, '" : "', 0x00, 0x01, '";
        sql += row.code;
        sql += "');";
    }
    sql += "update Alap.DefaultDatas set DED_DefCode = 14 where DED_ID = 5;";
    return sql;
}

const std::string& UpgradeSql() {
    // A function-local static, so the string is built once, at the first call, and later calls
    // return the same text.
    static const std::string sql = BuildUpgradeSql();
    return sql;
}

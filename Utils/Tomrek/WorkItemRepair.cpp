#include "Utils/Tomrek/WorkItemRepair.h"

#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "Utils/Tomrek/Tomrek.h"

namespace {

// Item types of the created items.
constexpr int32_t kStoreMovementItem = 3;
constexpr int32_t kReservationItem = 4;
constexpr int32_t kAdvanceBookingItem = 5;
// A closed work sheet keeps its items in the log table.
constexpr int32_t kClosedSheet = 3;

// What a pass reads: its link table, its source table with the key that both
// carry, the source's quantity, unit price and time stamp fields, the item
// type it creates and the counter it adds to.
struct Pass {
    RecTable& link;
    RecTable& source;
    const char* sourceKey;
    const char* quantity;
    const char* unitPrice;
    const char* timeStamp;
    int32_t itemType;
    int32_t& counter;
};

}  // namespace

void CreateWorkItem(RecTable& target, RecTable& article, RecTable& workSheet, int32_t itemType,
                    int32_t sourceId, int32_t vatId, double quantity, int32_t currencyId,
                    double unitPrice, double purchaseUnitPrice, int32_t storeId, double timeStamp) {
    target.GetFld("GG_ID").SetInt(0);
    target.GetFld("MML_ID").SetInt(0);
    target.GetFld("ML_ID").SetLong(workSheet.GetFld("ml_id").GetLong());
    target.GetFld("MTT_ID").SetLong(itemType);
    target.GetFld("MUT_SOURCEID").SetLong(sourceId);
    target.GetFld("MTT_REPID").SetInt(0);
    target.GetFld("MUT_REPSOURCEID").SetInt(0);
    target.GetFld("AFA_ID").SetLong(vatId);
    target.GetFld("MUT_NEV").SetCStr(article.GetFld("ct_nev1").GetCStr());
    target.GetFld("MUT_NEV2").SetCStr("");
    target.GetFld("MUT_MENNYISEG").SetDouble(quantity);
    target.GetFld("MUT_EGYSEGAR").SetDouble(unitPrice);
    target.GetFld("MUT_BESZERZESIEGYSEGAR").SetDouble(purchaseUnitPrice);
    target.GetFld("MUT_ERTTIP").SetInt(6);
    target.GetFld("MUT_KORR").SetDouble(0.0);
    target.GetFld("MP_ID").SetInt(0);
    target.GetFld("MA_ID").SetInt(1);
    target.GetFld("VAL_ID").SetLong(currencyId);
    target.GetFld("RAK_ID").SetLong(storeId);
    target.GetFld("CT_ID").SetLong(article.GetFld("ct_id").GetLong());
    target.GetFld("MUT_TULAJDONOS").SetInt(1);
    target.GetFld("MUT_GROUP_ID").SetInt(-1);
    target.GetFld("MUT_BILLINONEBLOCK").SetChar(0);
    target.GetFld("MUT_SZJVTSZ").SetCStr(article.GetFld("ct_vtsz").GetCStr());
    target.GetFld("MUT_AZONOSITO").SetCStr(article.GetFld("ct_cikksz").GetCStr());
    target.GetFld("MUT_UNIT").SetCStr(article.GetFld("ct_mertegys").GetCStr());
    target.GetFld("MUT_ELL").SetInt(-2);
    target.GetFld("MUT_POTMUNKA").SetChar(0);
    target.GetFld("MUT_TOROLT").SetChar(1);
    target.GetFld("MUT_EXTERNALBILL").SetChar(0);
    target.GetFld("CREATOR").SetInt(CurrentUserId);
    target.GetFld("CREATE").SetDouble(timeStamp);
    target.GetFld("LASTMOD").SetInt(CurrentUserId);
    target.GetFld("LASTMDT").SetDouble(timeStamp);
    target.NewRec();
}

int RepairWorkSheetItems(DbDescMap& map, WorkItemCounts& counts) {
    DbDesc store = map.GetDbDesc("store");
    DbDesc work = map.GetDbDesc("work");
    DbDesc articles = map.GetDbDesc("ciktorzs");
    RecTable movementLinks(store, "mktet_moztl");
    RecTable bookingLinks(store, "mut_eljl");
    RecTable reservationLinks(store, "mut_fogll");
    RecTable movements(store, "mozgastetel");
    RecTable bookings(store, "elojegyzeslog");
    RecTable reservations(store, "foglalaslog");
    RecTable sheets(work, "munkalap");
    RecTable items(work, "munkatetel");
    RecTable itemLog(work, "munkatetellog");
    RecTable article(articles, "cikktorzs");

    counts = WorkItemCounts();
    article.SetKey("ct_id");
    movements.SetKey("mt_id");
    bookings.SetKey("eljl_id");
    reservations.SetKey("fogl_id");
    sheets.SetKey("ml_id");
    items.SetKey("mut_id");
    itemLog.SetKey("mut_id");

    const Pass passes[] = {
        {movementLinks, movements, "mt_id", "mt_menny", "mt_ar", "mt_mozgido", kStoreMovementItem,
         counts.items},
        {reservationLinks, reservations, "fogl_id", "fog_mennyi", "fog_ar", "fog_hatarido",
         kReservationItem, counts.reservations},
        {bookingLinks, bookings, "eljl_id", "elj_mennyi", "elj_ar", "elj_hatarido",
         kAdvanceBookingItem, counts.advanceBookings},
    };
    for (const Pass& pass : passes) {
        if (!pass.link.FindList("", DbDesc::kBeforeFirst))
            continue;
        while (pass.link.NextStoredRow()) {
            int32_t itemId = pass.link.GetFld("mut_id").GetLong();
            items.GetFld("mut_id").SetLong(itemId);
            itemLog.GetFld("mut_id").SetLong(itemId);
            if (items.FindRec(DbDesc::kBeforeFirst) || itemLog.FindRec(DbDesc::kBeforeFirst))
                continue;
            int32_t sourceId = pass.link.GetFld(pass.sourceKey).GetLong();
            sheets.GetFld("ml_id").SetLong(pass.link.GetFld("ml_id").GetLong());
            pass.source.GetFld(pass.sourceKey).SetLong(sourceId);
            if (!sheets.FindRec(DbDesc::kBeforeFirst) || !pass.source.FindRec(DbDesc::kBeforeFirst))
                continue;
            article.GetFld("ct_id").SetLong(pass.source.GetFld("ct_id").GetLong());
            if (!article.FindRec(DbDesc::kBeforeFirst))
                continue;
            // The failed searches above cleared both targets' record buffers.
            items.GetFld("mut_id").SetLong(itemId);
            itemLog.GetFld("mut_id").SetLong(itemId);
            RecTable& target =
                sheets.GetFld("ml_allapot").GetInt() == kClosedSheet ? itemLog : items;
            CreateWorkItem(target, article, sheets, pass.itemType, sourceId,
                           pass.source.GetFld("afa_id").GetLong(),
                           pass.source.GetFld(pass.quantity).GetDouble(),
                           pass.source.GetFld("val_id").GetLong(),
                           pass.source.GetFld(pass.unitPrice).GetDouble(),
                           pass.source.GetFld("car_beszer").GetDouble(),
                           pass.source.GetFld("rak_id").GetLong(),
                           pass.source.GetFld(pass.timeStamp).GetDouble());
            ++pass.counter;
        }
    }
    return 0;
}

std::string FormatCounts(const WorkItemCounts& counts) {
    return "\n  " + std::to_string(counts.items) + " item created.\n  " +
           std::to_string(counts.advanceBookings) + " advance booking created.\n  " +
           std::to_string(counts.reservations) + " reservation created.";
}

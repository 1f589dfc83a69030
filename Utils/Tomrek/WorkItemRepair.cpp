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

// A field of a table, looked up by name on its first use and kept from then
// on: a table's field objects live as long as the table while its field set
// is not rebuilt (the repair never rebuilds one), and a bound field places
// itself again when the dictionary is read again. The first use looks the
// name up where a by-name call would, so a name the table lacks raises the
// same error at the same point.
class Field {
  public:
    Field(RecTable& table, const char* name) : table_(table), name_(name) {}
    RecFld& operator*() { return field_ ? *field_ : *(field_ = &table_.GetFld(name_)); }
    RecFld* operator->() { return &**this; }

  private:
    RecTable& table_;
    const char* name_;
    RecFld* field_ = nullptr;
};

// The fields a created item sets in its target table.
struct ItemFields {
    explicit ItemFields(RecTable& t)
        : table(t),
          itemId(t, "mut_id"),
          ggId(t, "GG_ID"),
          mmlId(t, "MML_ID"),
          mlId(t, "ML_ID"),
          mttId(t, "MTT_ID"),
          sourceId(t, "MUT_SOURCEID"),
          repId(t, "MTT_REPID"),
          repSourceId(t, "MUT_REPSOURCEID"),
          afaId(t, "AFA_ID"),
          name(t, "MUT_NEV"),
          name2(t, "MUT_NEV2"),
          quantity(t, "MUT_MENNYISEG"),
          unitPrice(t, "MUT_EGYSEGAR"),
          purchaseUnitPrice(t, "MUT_BESZERZESIEGYSEGAR"),
          valueType(t, "MUT_ERTTIP"),
          correction(t, "MUT_KORR"),
          mpId(t, "MP_ID"),
          maId(t, "MA_ID"),
          valId(t, "VAL_ID"),
          rakId(t, "RAK_ID"),
          ctId(t, "CT_ID"),
          owner(t, "MUT_TULAJDONOS"),
          groupId(t, "MUT_GROUP_ID"),
          billInOneBlock(t, "MUT_BILLINONEBLOCK"),
          vtsz(t, "MUT_SZJVTSZ"),
          code(t, "MUT_AZONOSITO"),
          unit(t, "MUT_UNIT"),
          check(t, "MUT_ELL"),
          extraWork(t, "MUT_POTMUNKA"),
          deleted(t, "MUT_TOROLT"),
          externalBill(t, "MUT_EXTERNALBILL"),
          creator(t, "CREATOR"),
          created(t, "CREATE"),
          modifier(t, "LASTMOD"),
          modified(t, "LASTMDT") {}
    RecTable& table;
    Field itemId, ggId, mmlId, mlId, mttId, sourceId, repId, repSourceId, afaId, name, name2,
        quantity, unitPrice, purchaseUnitPrice, valueType, correction, mpId, maId, valId, rakId,
        ctId, owner, groupId, billInOneBlock, vtsz, code, unit, check, extraWork, deleted,
        externalBill, creator, created, modifier, modified;
};

// The fields read from the article and the work sheet.
struct ArticleFields {
    ArticleFields(RecTable& article, RecTable& sheet)
        : ctId(article, "ct_id"),
          name(article, "ct_nev1"),
          vtsz(article, "ct_vtsz"),
          code(article, "ct_cikksz"),
          unit(article, "ct_mertegys"),
          mlId(sheet, "ml_id"),
          state(sheet, "ml_allapot") {}
    Field ctId, name, vtsz, code, unit, mlId, state;
};

// Fills the target table's current record from the work sheet's and the
// article's current records and the source values, and inserts it. The
// target's mut_id is already set; fields not set here keep what the record
// buffer holds.
void CreateWorkItem(ItemFields& target, ArticleFields& from, int32_t itemType, int32_t sourceId,
                    int32_t vatId, double quantity, int32_t currencyId, double unitPrice,
                    double purchaseUnitPrice, int32_t storeId, double timeStamp) {
    target.ggId->SetInt(0);
    target.mmlId->SetInt(0);
    target.mlId->SetLong(from.mlId->GetLong());
    target.mttId->SetLong(itemType);
    target.sourceId->SetLong(sourceId);
    target.repId->SetInt(0);
    target.repSourceId->SetInt(0);
    target.afaId->SetLong(vatId);
    target.name->SetCStr(from.name->GetCStr());
    target.name2->SetCStr("");
    target.quantity->SetDouble(quantity);
    target.unitPrice->SetDouble(unitPrice);
    target.purchaseUnitPrice->SetDouble(purchaseUnitPrice);
    target.valueType->SetInt(6);
    target.correction->SetDouble(0.0);
    target.mpId->SetInt(0);
    target.maId->SetInt(1);
    target.valId->SetLong(currencyId);
    target.rakId->SetLong(storeId);
    target.ctId->SetLong(from.ctId->GetLong());
    target.owner->SetInt(1);
    target.groupId->SetInt(-1);
    target.billInOneBlock->SetChar(0);
    target.vtsz->SetCStr(from.vtsz->GetCStr());
    target.code->SetCStr(from.code->GetCStr());
    target.unit->SetCStr(from.unit->GetCStr());
    target.check->SetInt(-2);
    target.extraWork->SetChar(0);
    target.deleted->SetChar(1);
    target.externalBill->SetChar(0);
    target.creator->SetInt(CurrentUserId);
    target.created->SetDouble(timeStamp);
    target.modifier->SetInt(CurrentUserId);
    target.modified->SetDouble(timeStamp);
    target.table.NewRec();
}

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

// The fields a pass reads from its link and source tables.
struct PassFields {
    explicit PassFields(const Pass& pass)
        : linkItemId(pass.link, "mut_id"),
          linkSourceId(pass.link, pass.sourceKey),
          linkSheetId(pass.link, "ml_id"),
          sourceId(pass.source, pass.sourceKey),
          ctId(pass.source, "ct_id"),
          afaId(pass.source, "afa_id"),
          quantity(pass.source, pass.quantity),
          valId(pass.source, "val_id"),
          unitPrice(pass.source, pass.unitPrice),
          purchasePrice(pass.source, "car_beszer"),
          rakId(pass.source, "rak_id"),
          timeStamp(pass.source, pass.timeStamp) {}
    Field linkItemId, linkSourceId, linkSheetId, sourceId, ctId, afaId, quantity, valId, unitPrice,
        purchasePrice, rakId, timeStamp;
};

}  // namespace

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

    ItemFields itemFields(items);
    ItemFields itemLogFields(itemLog);
    ArticleFields from(article, sheets);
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
        PassFields f(pass);
        while (pass.link.NextStoredRow()) {
            int32_t itemId = f.linkItemId->GetLong();
            itemFields.itemId->SetLong(itemId);
            itemLogFields.itemId->SetLong(itemId);
            if (items.FindRec(DbDesc::kBeforeFirst) || itemLog.FindRec(DbDesc::kBeforeFirst))
                continue;
            int32_t sourceId = f.linkSourceId->GetLong();
            from.mlId->SetLong(f.linkSheetId->GetLong());
            f.sourceId->SetLong(sourceId);
            if (!sheets.FindRec(DbDesc::kBeforeFirst) || !pass.source.FindRec(DbDesc::kBeforeFirst))
                continue;
            from.ctId->SetLong(f.ctId->GetLong());
            if (!article.FindRec(DbDesc::kBeforeFirst))
                continue;
            // The failed searches above cleared both targets' record buffers.
            itemFields.itemId->SetLong(itemId);
            itemLogFields.itemId->SetLong(itemId);
            ItemFields& target = from.state->GetInt() == kClosedSheet ? itemLogFields : itemFields;
            CreateWorkItem(target, from, pass.itemType, sourceId, f.afaId->GetLong(),
                           f.quantity->GetDouble(), f.valId->GetLong(), f.unitPrice->GetDouble(),
                           f.purchasePrice->GetDouble(), f.rakId->GetLong(),
                           f.timeStamp->GetDouble());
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

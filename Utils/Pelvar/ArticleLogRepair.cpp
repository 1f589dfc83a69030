#include "Utils/Pelvar/ArticleLogRepair.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorUtils/QorDateTime.h"
#include "GenModules/QorUtils/QorExcept.h"
#include "GenModules/QorUtils/qoString.h"
#include "Platform/Console.h"
#include "Utils/Pelvar/Pelvar.h"

namespace {

constexpr const char* kTransaction = "GOODS_U";

// Texts of the program's string table.
enum : uint32_t {
    kTextStart = 19,
    kTextArticle = 20,
    kTextArticleLogRow = 21,
    kTextStorePrice = 22,
    kTextStorePriceLogRow = 23,
    kTextMissingStore = 24,
    kTextBasePrice = 25,
    kTextBasePriceLogRow = 26,
};

// The line the missing-store failure names in the program's main file.
constexpr int32_t kMissingStoreLine = 102;

// The progress texts of the running repair by id, each looked up at its
// first line: the language and its texts stay as they are while a repair
// runs, and every run looks them up anew.
std::map<uint32_t, std::string>& ProgressTexts() {
    static std::map<uint32_t, std::string> texts;
    return texts;
}

// A progress line: the program's text is the format of the numbers.
template <typename... Numbers>
void Progress(uint32_t id, Numbers... numbers) {
    auto& texts = ProgressTexts();
    auto text = texts.find(id);
    if (text == texts.end())
        text = texts.emplace(id, PelvarText(id)).first;
    platform::ConsolePrintf(stdout, text->second.c_str(), static_cast<int>(numbers)...);
}

// The transaction "GOODS_U" as one step of an article sees it: begun by the
// step's first rewrite unless the step began it already (an open transaction
// answers "already open" and is joined, never ended here), committed by the
// step that began it, and rolled back when a failure leaves that step. A
// failing rollback leaves the failure that caused it to be reported.
class StepTransaction {
  public:
    explicit StepTransaction(DbDescMap& map) : map_(map) {}
    ~StepTransaction() {
        if (!began_)
            return;
        try {
            map_.EndTransaction(false);
        } catch (...) {
        }
    }
    StepTransaction(const StepTransaction&) = delete;
    StepTransaction& operator=(const StepTransaction&) = delete;

    // Asked before every rewrite.
    void Begin() {
        if (!began_)
            began_ = map_.BeginTransaction(kTransaction, false);
    }
    // A failing commit stays begun, so it is rolled back as well.
    void Commit() {
        if (!began_)
            return;
        map_.EndTransaction(true);
        began_ = false;
    }

  private:
    DbDescMap& map_;
    bool began_ = false;
};

// Prints the line of a log row before it is rewritten: (row number, row count).
using RowProgress = std::function<void(int32_t, int32_t)>;

// The stamp shift over the rows a list query has just fetched into `log`,
// for the owner whose "Create" and "LastMDT" are in `owner`'s current record.
// Begins the step's transaction before each rewrite. True when it rewrote a row.
bool ShiftStamps(RecTable& log, RecTable& owner, const RowProgress& progress,
                 StepTransaction& transaction) {
    const int32_t count = log.GetRowCount();
    int32_t row = 1;
    // A stable sort: rows with equal stamps keep the order the query gave.
    log.SortRows("Create", false);
    log.MoveRow(DbDesc::kLast);
    if (log.GetFld("Create").GetDouble() != owner.GetFld("LastMDT").GetDouble())
        return false;
    log.MoveRow(DbDesc::kBeforeFirst);
    qorDate::QorDateTime previous(owner.GetFld("Create").GetDouble());
    bool changed = false;
    while (log.NextStoredRow()) {
        qorDate::QorDateTime current(log.GetFld("Create").GetDouble());
        progress(row, count);
        transaction.Begin();
        log.GetFld("Create").SetDouble(previous.GetDouble());
        // A row the service no longer finds is passed over.
        log.ModRec(false);
        changed = true;
        previous = current;
        ++row;
    }
    return changed;
}

void LoadStoreNames(DbDescMap& map) {
    DbDesc store = map.GetDbDesc("store");
    RecTable stores(store, "raktar");
    if (!stores.FindList("", DbDesc::kBeforeFirst))
        return;
    while (stores.NextStoredRow())
        StoreNames().Add(stores.GetFld("Rak_Id").GetLong(), stores.GetFld("Rak_Nev").GetCStr());
}

}  // namespace

QoMap<int32_t, std::string>& StoreNames() {
    static QoMap<int32_t, std::string> names;
    return names;
}

bool RepairArticlePrices(DbDescMap& map, DbDesc& db, int32_t articleId, int32_t articleNumber,
                         int32_t articleTotal, int32_t repaired) {
    if (StoreNames().empty())
        LoadStoreNames(map);
    RecTable prices(db, "cikkar");
    RecTable priceLog(db, "cikklogar");
    bool changed = false;
    StepTransaction transaction(map);
    prices.GetFld("ct_id").SetLong(articleId);
    if (!prices.FindList("ct_id", DbDesc::kBeforeFirst))
        return false;
    int32_t storeNumber = 1;
    const auto storeCount = static_cast<int32_t>(StoreNames().size());
    priceLog.SetKey("ctla_id");
    while (prices.NextStoredRow()) {
        const int32_t storeId = prices.GetFld("Rak_Id").GetLong();
        if (storeId != 0 && StoreNames().count(storeId) == 0)
            throw QorExceptBaseArg(
                qoString()
                    .Format(PelvarText(kTextMissingStore).c_str(), static_cast<int>(storeId))
                    .Str(),
                ExceptLocation(kPelvarMainFile, "NULL", kMissingStoreLine), StrVector(), nullptr);
        RowProgress progress;
        if (storeId != 0) {
            Progress(kTextStorePrice, articleNumber, articleTotal, storeNumber, storeCount,
                     repaired);
            progress = [&](int32_t row, int32_t count) {
                Progress(kTextStorePriceLogRow, articleNumber, articleTotal, storeNumber,
                         storeCount, row, count, repaired);
            };
        } else {
            Progress(kTextBasePrice, articleNumber, articleTotal, repaired);
            progress = [&](int32_t row, int32_t count) {
                Progress(kTextBasePriceLogRow, articleNumber, articleTotal, row, count, repaired);
            };
        }
        priceLog.GetFld("ct_id").SetLong(articleId);
        priceLog.GetFld("rak_id").SetLong(storeId);
        if (priceLog.FindList("ct_rak_id", DbDesc::kBeforeFirst))
            changed = ShiftStamps(priceLog, prices, progress, transaction) || changed;
        if (storeId != 0)
            ++storeNumber;
    }
    transaction.Commit();
    return changed;
}

void RepairArticleLog(DbDescMap& map) {
    DbDesc db = map.GetDbDesc("ciktorzs");
    RecTable articles(db, "cikktorzs");
    RecTable log(db, "cikklog");
    int32_t articleNumber = 1;
    int32_t repaired = 0;
    const int32_t articleTotal = articles.GetCount();
    articles.SetKey("ct_Id");
    ProgressTexts().clear();
    platform::ConsoleWrite(stdout, PelvarText(kTextStart));
    // An empty table gets no pass: its zero-filled record is no article.
    bool more = articles.Move(DbDesc::kFirst);
    log.SetKey("Ctl_Id");
    while (more) {
        Progress(kTextArticle, articleNumber, articleTotal, repaired);
        const int32_t articleId = articles.GetFld("ct_id").GetLong();
        bool changed = false;
        StepTransaction transaction(map);
        log.GetFld("ct_id").SetLong(articleId);
        if (log.FindList("ct_id", DbDesc::kBeforeFirst)) {
            const RowProgress progress = [&](int32_t row, int32_t count) {
                Progress(kTextArticleLogRow, articleNumber, articleTotal, row, count, repaired);
            };
            changed = ShiftStamps(log, articles, progress, transaction);
        }
        changed = RepairArticlePrices(map, db, articleId, articleNumber, articleTotal, repaired) ||
                  changed;
        ++articleNumber;
        if (changed)
            ++repaired;
        transaction.Commit();
        more = articles.Move(DbDesc::kNext);
    }
}

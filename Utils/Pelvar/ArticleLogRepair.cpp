#include "Utils/Pelvar/ArticleLogRepair.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecTable.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "GenModules/QorUtils/QoVector.h"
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

// A walk's progress lines, each text looked up at its first line and kept
// for the walk: the language and its texts stay as they are while a repair
// runs, and every walk looks them up anew. The program's text is the format
// of the numbers; the tens of thousands of lines of a repair are written
// through its console form (platform::ConsoleNumberFormat).
class ProgressLines {
  public:
    template <typename... Numbers>
    void operator()(uint32_t id, Numbers... numbers) {
        std::optional<platform::ConsoleNumberFormat>& text = texts_.at(id - kTextStart);
        if (!text)
            text.emplace(PelvarText(id));
        text->Write(stdout, numbers...);
    }

  private:
    std::array<std::optional<platform::ConsoleNumberFormat>, kTextBasePriceLogRow - kTextStart + 1>
        texts_;
};

// The transaction "GOODS_U" of one step of an article: begun by the step's
// first rewrite unless the step began it already (an open transaction answers
// "already open" and is joined, never ended here), committed by the step that
// began it, and rolled back when a failure leaves that step. A failing
// rollback leaves the failure that caused it to be reported.
constexpr TransactionOptions kStepTransaction{
    .join = true, .lazy = true, .calls = TransactionOptions::Calls::Own};

// A field of a table, looked up by its name when first asked for on that
// table and kept while it is asked for on the same one; the tables it is
// asked for on must outlive it.
class FieldOf {
  public:
    explicit FieldOf(const char* name) : name_(name) {}
    RecFld& operator()(RecTable& table) {
        if (&table != table_) {
            field_ = &table.GetFld(name_);
            table_ = &table;
        }
        return *field_;
    }

  private:
    const char* name_;
    RecTable* table_ = nullptr;
    RecFld* field_ = nullptr;
};

// The fields the stamp shift reads of a log's owner.
struct OwnerFields {
    FieldOf create{"Create"};
    FieldOf lastChange{"LastMDT"};
};

// One log as the stamp shift sees it: its table and its rows' "Create"
// (`rowCreate`, kept as long as the table), the list query that fetches its
// rows (`Query`: true when it found rows), its owner's record (its "Create"
// and "LastMDT", through `ownerFields`) and how that record is read again
// (`Reread`: the table holding it, null when it is gone).
template <typename Query, typename Reread>
struct Log {
    RecTable& rows;
    FieldOf& rowCreate;
    Query query;
    RecTable& owner;
    Reread readOwnerAgain;
    OwnerFields& ownerFields;
};

template <typename Query, typename Reread>
Log(RecTable&, FieldOf&, Query, RecTable&, Reread, OwnerFields&) -> Log<Query, Reread>;

// Fetches the log's rows and tells whether, sorted by "Create" (a stable
// sort: equal stamps keep the order the query gave), they end with the
// owner's last change; the rows are then before the first.
template <typename Query, typename Reread>
bool OutOfStep(const Log<Query, Reread>& log, RecTable& owner) {
    if (!log.query())
        return false;
    log.rows.SortRows("Create", false);
    RecFld& create = log.rowCreate(log.rows);
    log.rows.MoveRow(DbDesc::kLast);
    if (create.GetDouble() != log.ownerFields.lastChange(owner).GetDouble())
        return false;
    log.rows.MoveRow(DbDesc::kBeforeFirst);
    return true;
}

// The stamp shift of one log: the oldest row takes the owner's "Create",
// each later row its predecessor's stamp. The step's transaction is begun
// lazily, after the first row's progress line; when that request is what
// begins it, the owner and the rows were read before it, so they are read
// again under it and the shift decided anew: a row another connection
// changed and committed meanwhile is never written back from the old copy.
// `progress` prints the line of a log row before it is rewritten (row
// number, row count). True when it rewrote a row.
template <typename Query, typename Reread, typename RowLine>
bool ShiftStamps(const Log<Query, Reread>& log, const RowLine& progress,
                 TransactionScope& transaction) {
    if (!OutOfStep(log, log.owner))
        return false;
    RecFld& create = log.rowCreate(log.rows);
    RecTable* owner = &log.owner;
    int32_t count = log.rows.GetRowCount();
    qorDate::QorDateTime previous(log.ownerFields.create(*owner).GetDouble());
    bool changed = false;
    for (int32_t row = 1; log.rows.NextStoredRow(); ++row) {
        qorDate::QorDateTime current(create.GetDouble());
        progress(row, count);
        if (transaction.Begin() && !changed) {
            owner = log.readOwnerAgain();
            if (!owner || !OutOfStep(log, *owner) || !log.rows.NextStoredRow())
                return false;
            count = log.rows.GetRowCount();
            previous = qorDate::QorDateTime(log.ownerFields.create(*owner).GetDouble());
            current = qorDate::QorDateTime(create.GetDouble());
        }
        create.SetDouble(previous.GetDouble());
        // A row the service no longer finds is passed over.
        log.rows.ModRec(false);
        changed = true;
        previous = current;
    }
    return changed;
}

// Store id -> store name of the store table "raktar"; only the ids and their
// count are used.
using StoreNames = QoMap<int32_t, std::string>;

void LoadStoreNames(DbDescMap& map, StoreNames& names) {
    DbDesc store = map.GetDbDesc("store");
    RecTable stores(store, "raktar");
    if (!stores.FindList("", DbDesc::kBeforeFirst))
        return;
    while (stores.NextStoredRow())
        names.Add(stores.GetFld("Rak_Id").GetLong(), stores.GetFld("Rak_Nev").GetCStr());
}

// The tables cikkar and cikklogar of the price step on one description:
// built at the step's first article and kept for the walk's later ones, since
// a table object holds no record (its description does); with the fields used
// on them, each found once.
struct PriceTables {
    std::optional<RecTable> prices, priceLog;
    bool priceLogKeySet = false;
    FieldOf article{"ct_id"}, store{"Rak_Id"};
    FieldOf logArticle{"ct_id"}, logStore{"rak_id"}, logCreate{"Create"};
    // The prices read again under a step's transaction: a description of
    // their own (so the walk's list stays as it is), made at the first
    // article that needs it and kept, each such article fetching its prices
    // into it anew.
    std::optional<DbDesc> again;
    std::optional<RecTable> againPrices;
    FieldOf againArticle{"ct_id"}, againStore{"Rak_Id"};
};

// What a walk keeps from article to article: its progress lines, the store
// names (filled at the first price step that finds them empty) and the
// price step's tables.
struct Walk {
    ProgressLines progress;
    StoreNames storeNames;
    PriceTables prices;
};

bool RepairPrices(DbDescMap& map, DbDesc& db, Walk& walk, int32_t articleId, int32_t articleNumber,
                  int32_t articleTotal, int32_t repaired) {
    if (walk.storeNames.empty())
        LoadStoreNames(map, walk.storeNames);
    PriceTables& tables = walk.prices;
    ProgressLines& progress = walk.progress;
    if (!tables.prices)
        tables.prices.emplace(db, "cikkar");
    if (!tables.priceLog)
        tables.priceLog.emplace(db, "cikklogar");
    RecTable& prices = *tables.prices;
    RecTable& priceLog = *tables.priceLog;
    bool changed = false;
    // Whether this article's prices were read again.
    bool readAgain = false;
    OwnerFields priceFields;
    // The price at the walk's place as it stands now: the article's prices
    // fetched once more apart from the walk, the same number of them and the
    // same store at that place; null when they differ.
    auto priceAgain = [&](int32_t storeId) -> RecTable* {
        if (!tables.againPrices) {
            tables.again.emplace(db);
            tables.againPrices.emplace(*tables.again, "cikkar");
        }
        RecTable& againPrices = *tables.againPrices;
        if (!readAgain) {
            readAgain = true;
            tables.againArticle(againPrices).SetLong(articleId);
            againPrices.FindList("ct_id", DbDesc::kBeforeFirst);
        }
        if (againPrices.GetRowCount() != prices.GetRowCount() ||
            !againPrices.SetRowIndex(prices.GetRowIndex()) ||
            tables.againStore(againPrices).GetLong() != storeId)
            return nullptr;
        return &againPrices;
    };
    TransactionScope transaction(map, kTransaction, QOR_HERE, kStepTransaction);
    tables.article(prices).SetLong(articleId);
    if (!prices.FindList("ct_id", DbDesc::kBeforeFirst))
        return false;
    // The log's key, set at the first article with prices; it stays for the
    // walk, since nothing else sets a key on that table.
    if (!tables.priceLogKeySet) {
        priceLog.SetKey("ctla_id");
        tables.priceLogKeySet = true;
    }
    int32_t storeNumber = 1;
    const auto storeCount = static_cast<int32_t>(walk.storeNames.size());
    while (prices.NextStoredRow()) {
        const int32_t storeId = tables.store(prices).GetLong();
        if (storeId != 0 && walk.storeNames.count(storeId) == 0)
            throw QorExceptBaseArg(
                qoString()
                    .Format(PelvarText(kTextMissingStore).c_str(), static_cast<int>(storeId))
                    .Str(),
                ExceptLocation(kPelvarMainFile, "NULL", kMissingStoreLine), StrVector(), nullptr);
        if (storeId != 0)
            progress(kTextStorePrice, articleNumber, articleTotal, storeNumber, storeCount,
                     repaired);
        else
            progress(kTextBasePrice, articleNumber, articleTotal, repaired);
        const auto rowLine = [&](int32_t row, int32_t count) {
            if (storeId != 0)
                progress(kTextStorePriceLogRow, articleNumber, articleTotal, storeNumber,
                         storeCount, row, count, repaired);
            else
                progress(kTextBasePriceLogRow, articleNumber, articleTotal, row, count, repaired);
        };
        // Once this step has begun the transaction, every price is taken from
        // the prices read again under it.
        if (RecTable* owner = readAgain ? priceAgain(storeId) : &prices) {
            const Log log{priceLog,
                          tables.logCreate,
                          [&] {
                              tables.logArticle(priceLog).SetLong(articleId);
                              tables.logStore(priceLog).SetLong(storeId);
                              return priceLog.FindList("ct_rak_id", DbDesc::kBeforeFirst);
                          },
                          *owner,
                          [&] { return priceAgain(storeId); },
                          priceFields};
            changed = ShiftStamps(log, rowLine, transaction) || changed;
        }
        if (storeId != 0)
            ++storeNumber;
    }
    transaction.Commit();
    return changed;
}

}  // namespace

bool RepairArticlePrices(DbDescMap& map, DbDesc& db, int32_t articleId, int32_t articleNumber,
                         int32_t articleTotal, int32_t repaired) {
    Walk walk;
    return RepairPrices(map, db, walk, articleId, articleNumber, articleTotal, repaired);
}

void RepairArticleLog(DbDescMap& map) {
    DbDesc db = map.GetDbDesc("ciktorzs");
    RecTable articles(db, "cikktorzs");
    RecTable log(db, "cikklog");
    int32_t articleNumber = 1;
    int32_t repaired = 0;
    const int32_t articleTotal = articles.GetCount();
    articles.SetKey("ct_Id");
    platform::ConsoleWrite(stdout, PelvarText(kTextStart));
    // An empty table gets no pass: its zero-filled record is no article.
    bool more = articles.Move(DbDesc::kFirst);
    log.SetKey("Ctl_Id");
    // The fields used for every article, each found once.
    FieldOf articleIdOf{"ct_id"}, logArticle{"ct_id"}, logCreate{"Create"};
    OwnerFields articleFields;
    Walk walk;
    while (more) {
        walk.progress(kTextArticle, articleNumber, articleTotal, repaired);
        const int32_t articleId = articleIdOf(articles).GetLong();
        bool changed = false;
        TransactionScope transaction(map, kTransaction, QOR_HERE, kStepTransaction);
        const Log articleLog{
            log,
            logCreate,
            [&] {
                logArticle(log).SetLong(articleId);
                return log.FindList("ct_id", DbDesc::kBeforeFirst);
            },
            articles,
            [&]() -> RecTable* { return articles.Move(DbDesc::kReread) ? &articles : nullptr; },
            articleFields};
        changed = ShiftStamps(
            articleLog,
            [&](int32_t row, int32_t count) {
                walk.progress(kTextArticleLogRow, articleNumber, articleTotal, row, count,
                              repaired);
            },
            transaction);
        changed = RepairPrices(map, db, walk, articleId, articleNumber, articleTotal, repaired) ||
                  changed;
        ++articleNumber;
        if (changed)
            ++repaired;
        transaction.Commit();
        more = articles.Move(DbDesc::kNext);
    }
}

#include "GenModules/QorCliStl/RecDateTimeFld.h"

#include <charconv>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecTable.h"

namespace {

const char kFieldMask[] = "%Y%m%d%H%M%S";

// The number a field's text starts with, as the runtime's atof reads it but
// without regard to the locale; 0 when it starts with none.
double LeadingNumber(const std::string& text) {
    const char* at = text.c_str();
    const char* end = at + text.size();
    while (at < end && (*at == ' ' || (*at >= '\t' && *at <= '\r')))
        ++at;
    if (at < end && *at == '+')
        ++at;
    double value = 0;
    if (std::from_chars(at, end, value).ec != std::errc())
        return 0;
    return value;
}

}  // namespace

RecDateTimeFld::RecDateTimeFld() = default;

RecDateTimeFld::RecDateTimeFld(DbDesc* db, double value, bool local)
    : QorDateTime(value, local), db_(db) {}

RecDateTimeFld::RecDateTimeFld(DbDesc* db, time_t t, bool local) : QorDateTime(t, local), db_(db) {}

RecDateTimeFld::RecDateTimeFld(DbDesc* db, int16_t year, int16_t month, int16_t day, int16_t hour,
                               int16_t minute, int16_t second, bool local)
    : QorDateTime(year, month, day, hour, minute, second, local), db_(db) {}

RecDateTimeFld::RecDateTimeFld(const RecFld& field, bool detached) {
    Bind(field);
    detached_ = detached;
}

RecDateTimeFld::RecDateTimeFld(const RecTable& table, const std::string& field, bool detached) {
    Bind(table.GetFld(field));
    detached_ = detached;
}

RecDateTimeFld::RecDateTimeFld(DbDesc* db, const std::string& table, const std::string& field,
                               bool detached) {
    Bind(RecFld(db, table, field, false));
    detached_ = detached;
}

RecDateTimeFld::RecDateTimeFld(const RecDateTimeFld& other) : QorDateTime() {
    *this = other;
}

RecDateTimeFld::~RecDateTimeFld() = default;

void RecDateTimeFld::Bind(const RecFld& field) {
    db_ = field.GetDbDesc();
    table_ = field.GetTableName();
    field_ = field.GetName();
    fieldId_ = field.GetIndex();
    detached_ = field.IsDetached();
    FromDouble(field.GetDouble(), false, false, true);
}

RecDateTimeFld& RecDateTimeFld::SetServerTime(DbDesc* db) {
    if (!db)
        db = db_;
    if (!db) {
        SetNow();
        return *this;
    }
    return CallGetServerTime(db->GetConnHandle());
}

RecDateTimeFld& RecDateTimeFld::SetServerTime(DbDescMap* map) {
    if (map)
        return CallGetServerTime(map->GetHandler());
    if (db_)
        return SetServerTime(db_);
    SetTimeT(std::time(nullptr));
    return *this;
}

RecDateTimeFld& RecDateTimeFld::SetServerTime() {
    return SetServerTime(static_cast<DbDesc*>(nullptr));
}

RecDateTimeFld& RecDateTimeFld::CallGetServerTime(int32_t conn) {
    int32_t seconds = 0;
    int32_t r = Binder().Call<Export::GetServerTime_8>(QOR_HERE, conn, &seconds);
    if (r != 0)
        throw DbDescError(r, QOR_HERE, StrVector(), nullptr);
    SetTimeT(static_cast<time_t>(seconds));
    return *this;
}

RecDateTimeFld& RecDateTimeFld::operator=(const RecDateTimeFld& other) {
    if (this == &other)
        return *this;
    db_ = other.db_;
    fieldId_ = other.fieldId_;
    table_ = other.table_;
    field_ = other.field_;
    detached_ = other.detached_;
    QorDateTime::operator=(other);
    return *this;
}

RecDateTimeFld& RecDateTimeFld::operator=(const qorDate::QorDateTime& value) {
    QorDateTime::operator=(value);
    return *this;
}

RecDateTimeFld& RecDateTimeFld::Add(const qorDate::QorDateTime& interval) {
    QorDateTime::Add(interval);
    return *this;
}

RecDateTimeFld& RecDateTimeFld::Subtract(const qorDate::QorDateTime& interval) {
    QorDateTime::Subtract(interval);
    return *this;
}

RecDateTimeFld RecDateTimeFld::DetachedCopy() const {
    RecDateTimeFld copy;
    copy.db_ = db_;
    copy.fieldId_ = fieldId_;
    copy.table_ = table_;
    copy.field_ = field_;
    copy.QorDateTime::operator=(*this);  // reads this one, stores nowhere
    return copy;
}

bool RecDateTimeFld::StoreHook() {
    // Reads made while the value is formatted must not reload the field.
    struct Storing {
        bool& flag;
        explicit Storing(bool& f) : flag(f) { flag = true; }
        ~Storing() { flag = false; }
    } storing(storing_);
    if (detached_)
        return true;
    if (!db_)
        return false;
    return db_->SetFieldValueById(Format(kFieldMask, false), fieldId_);
}

bool RecDateTimeFld::LoadHook() const {
    if (detached_ || storing_)
        return true;
    if (!db_)
        return false;
    double number = LeadingNumber(db_->GetFieldValueById(fieldId_));
    // Zero clears the value, and clearing stores the empty text into the field.
    const_cast<RecDateTimeFld*>(this)->FromDouble(number, false, false, true);
    return true;
}

RecDateTimeFld operator+(const RecDateTimeFld& value, const qorDate::QorDateTime& interval) {
    RecDateTimeFld copy = value.DetachedCopy();
    copy.Add(interval);
    return copy;
}

RecDateTimeFld operator-(const RecDateTimeFld& value, const qorDate::QorDateTime& interval) {
    RecDateTimeFld copy = value.DetachedCopy();
    copy.Subtract(interval);
    return copy;
}

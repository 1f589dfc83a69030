/*
 * Implements the date-time value that can be bound to a field of its table's current record. The
 * constructors either build a detached value that keeps a database for the server time, or call
 * Bind to take a field and load its value. The two hooks link the base date-time to the field:
 * StoreHook writes the value, formatted with the fourteen-digit mask, by field id after a change,
 * and LoadHook re-reads and parses the field before a read. While StoreHook runs, the storing flag
 * stops the reads made by formatting from reloading the field.
 */
#include "GenModules/QorCliStl/RecDateTimeFld.h"

#include <charconv>

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/DbDescMap.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/RecFld.h"
#include "GenModules/QorCliStl/RecTable.h"

namespace {

// Year, month, day, hour, minute and second with no separators, the form StoreHook writes into the
// field.
const char kFieldMask[] = "%Y%m%d%H%M%S";

// The number a field's text starts with, as the runtime's atof reads it but
// without regard to the locale; 0 when it starts with none.
double LeadingNumber(const std::string& text) {
    const char* at = text.c_str();
    const char* end = at + text.size();
    // Skips leading white space as the C locale's isspace does (space, and tab through carriage
    // return).
    while (at < end && (*at == ' ' || (*at >= '\t' && *at <= '\r')))
        ++at;
    // from_chars takes no leading '+', so one is skipped here; " +12.5x" gives 12.5, while "" or
    // "abc" make from_chars fail and give 0.
    if (at < end && *at == '+')
        ++at;
    double value = 0;
    if (std::from_chars(at, end, value).ec != std::errc())
        return 0;
    return value;
}

}  // namespace

RecDateTimeFld::RecDateTimeFld() = default;

RecDateTimeFld::RecDateTimeFld(DbDesc* db, double value, bool local) : QorDateTime(value, local) {
    bound_.db = db;
}

RecDateTimeFld::RecDateTimeFld(DbDesc* db, time_t t, bool local) : QorDateTime(t, local) {
    bound_.db = db;
}

RecDateTimeFld::RecDateTimeFld(DbDesc* db, int16_t year, int16_t month, int16_t day, int16_t hour,
                               int16_t minute, int16_t second, bool local)
    : QorDateTime(year, month, day, hour, minute, second, local) {
    bound_.db = db;
}

RecDateTimeFld::RecDateTimeFld(const RecFld& field, bool detached) {
    Bind(field);
    bound_.detached = detached;
}

RecDateTimeFld::RecDateTimeFld(const RecTable& table, const std::string& field, bool detached) {
    Bind(table.GetFld(field));
    bound_.detached = detached;
}

RecDateTimeFld::RecDateTimeFld(DbDesc* db, const std::string& table, const std::string& field,
                               bool detached) {
    Bind(RecFld(db, table, field, false));
    bound_.detached = detached;
}

// The value goes through the assignment of the date, so a bound copy stores
// it into its field as an assignment does.
RecDateTimeFld::RecDateTimeFld(const RecDateTimeFld& other) : QorDateTime(), bound_(other.bound_) {
    QorDateTime::operator=(other);
}

RecDateTimeFld::~RecDateTimeFld() = default;

void RecDateTimeFld::Bind(const RecFld& field) {
    bound_.db = field.GetDbDesc();
    bound_.table = field.GetTableName();
    bound_.field = field.GetName();
    // The hooks reach the field only through this id; the table and field names are only carried
    // along in copies.
    bound_.fieldId = field.GetIndex();
    bound_.detached = field.IsDetached();
    FromDouble(field.GetDouble(), false, false, true);
}

RecDateTimeFld& RecDateTimeFld::SetServerTime(DbDesc* db) {
    if (!db)
        db = bound_.db;
    // With neither a given nor an own database, the computer's clock is used.
    if (!db) {
        SetNow();
        return *this;
    }
    return CallGetServerTime(db->GetConnHandle());
}

RecDateTimeFld& RecDateTimeFld::SetServerTime(DbDescMap* map) {
    // The map's connection is tried first, before the object's own database.
    if (map)
        return CallGetServerTime(map->GetHandler());
    if (bound_.db)
        return SetServerTime(bound_.db);
    SetTimeT(std::time(nullptr));
    return *this;
}

RecDateTimeFld& RecDateTimeFld::SetServerTime() {
    // The null pointer picks the DbDesc overload, which then falls back to the object's own
    // database.
    return SetServerTime(static_cast<DbDesc*>(nullptr));
}

RecDateTimeFld& RecDateTimeFld::CallGetServerTime(int32_t conn) {
    int32_t seconds = 0;
    int32_t r = Binder().Call<Export::GetServerTime_8>(QOR_HERE, conn, &seconds);
    if (r != 0)
        dberr::Raise(r, QOR_HERE);
    // The value is set only after a zero answer, because Raise has already left on failure.
    SetTimeT(static_cast<time_t>(seconds));
    return *this;
}

RecDateTimeFld& RecDateTimeFld::operator=(const RecDateTimeFld& other) {
    if (this == &other)
        return *this;
    // The binding is copied before the value, so the value's store goes to the new binding's
    // field.
    bound_ = other.bound_;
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
    copy.bound_ = bound_;
    // The flag is set before the value is assigned, so the assignment's StoreHook returns at once.
    copy.bound_.detached = true;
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
    // Detached counts as stored, without touching any database.
    if (bound_.detached)
        return true;
    if (!bound_.db)
        return false;
    return bound_.db->SetFieldValueById(Format(kFieldMask, false), bound_.fieldId);
}

bool RecDateTimeFld::LoadHook() const {
    // While storing, reads see the value being stored rather than the field's old text.
    if (bound_.detached || storing_)
        return true;
    if (!bound_.db)
        return false;
    // The stored fourteen digits are read back as one double; an empty field text gives 0.
    double number = LeadingNumber(bound_.db->GetFieldValueById(bound_.fieldId));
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

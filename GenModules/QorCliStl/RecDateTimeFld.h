// RecDateTimeFld: a date-time value that can live in a field of its table's
// current record.
//
// Bound (not detached, with a DbDesc and a field), every read of the value
// first re-reads the field and every change writes it; the field holds the
// UTC value as the fourteen digits YYYYMMDDhhmmss, the null value as an
// empty text. Writing the database record itself stays the table's business.
// Detached, the object is a plain date-time. Comparisons are the date-time's
// own and read bound operands through their fields.
//
// The server's clock comes through the client library (seconds since 1970,
// UTC); without a database the computer's clock is used.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "GenModules/QorUtils/QorDateTime.h"

class DbDesc;
class DbDescMap;
class RecFld;
class RecTable;

class RecDateTimeFld : public qorDate::QorDateTime {
  public:
    // Null, detached, bound to nothing.
    RecDateTimeFld();
    // A detached value (as the date-time's constructors build it) that keeps
    // `db` for the server time.
    RecDateTimeFld(DbDesc* db, double value, bool local);
    RecDateTimeFld(DbDesc* db, time_t t, bool local);
    RecDateTimeFld(DbDesc* db, int16_t year, int16_t month, int16_t day, int16_t hour,
                   int16_t minute, int16_t second, bool local);
    // Bound to a field (Bind), then detached as asked. A bound field that
    // holds 0 or nothing is written the empty text while binding.
    RecDateTimeFld(const RecFld& field, bool detached);
    // The field of a table by name (DbDescError 2003 when it has none).
    RecDateTimeFld(const RecTable& table, const std::string& field, bool detached);
    RecDateTimeFld(DbDesc* db, const std::string& table, const std::string& field, bool detached);
    // Copies the binding, then the value (a bound copy writes its field).
    RecDateTimeFld(const RecDateTimeFld& other);
    // Writes nothing.
    ~RecDateTimeFld() override;

    // Takes the field's database, names, id and detached flag, then its value
    // read as a double (qorDate::QorExceptDateTime 18 when it is no date-time).
    void Bind(const RecFld& field);
    void SetDetached(bool detached) { bound_.detached = detached; }
    bool IsDetached() const { return bound_.detached; }
    DbDesc* GetDbDesc() const { return bound_.db; }
    int32_t GetFieldId() const { return bound_.fieldId; }

    // The server's time through `db`'s connection, else through the object's
    // own database, else the computer's clock.
    RecDateTimeFld& SetServerTime(DbDesc* db);
    // Through the map's connection, else as SetServerTime(own database),
    // else the computer's clock.
    RecDateTimeFld& SetServerTime(DbDescMap* map);
    RecDateTimeFld& SetServerTime();
    // "_GetServerTime@8" on a connection: DbDescError 10038 "pfGetServerTime"
    // without the export, a non-zero answer raised without arguments; the
    // value is unchanged on failure.
    RecDateTimeFld& CallGetServerTime(int32_t conn);

    // Copies binding and value; a bound target writes its field.
    RecDateTimeFld& operator=(const RecDateTimeFld& other);
    // The value only; the binding stays.
    RecDateTimeFld& operator=(const qorDate::QorDateTime& value);
    RecDateTimeFld& Add(const qorDate::QorDateTime& interval);
    RecDateTimeFld& Subtract(const qorDate::QorDateTime& interval);

    // A copy of the value that keeps the binding's names but is detached, so
    // working with it never writes the field.
    RecDateTimeFld DetachedCopy() const;

  protected:
    // After a change: writes the field when bound; false without a database
    // or when the field does not take the text.
    bool StoreHook() override;
    // Before a read: re-reads the field when bound (not while storing).
    bool LoadHook() const override;

  private:
    // The field the value is bound to.
    struct Binding {
        DbDesc* db = nullptr;
        std::string table;
        std::string field;
        int32_t fieldId = -1;
        bool detached = true;
    };
    Binding bound_;
    bool storing_ = false;
};

// The left operand's value moved by the interval, in a detached copy: the
// operand's field is never written.
RecDateTimeFld operator+(const RecDateTimeFld& value, const qorDate::QorDateTime& interval);
RecDateTimeFld operator-(const RecDateTimeFld& value, const qorDate::QorDateTime& interval);

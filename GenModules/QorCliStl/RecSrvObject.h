// Server objects of a table: named bookmarks and cursors (RecTable keeps them
// by name).
//
// A RecSrvObject holds a server-side handle in a record shared by every copy
// of the object; the record counts the copies, and the last copy to go frees
// the server object through the class's own Free. The record itself is held
// by shared ownership, so it never outlives its last holder, also when
// creating the server object failed.
//
// RecBookmark marks a table's position on the server (bookmark operation 0
// sets it, 1 goes back to it). RecCursor makes no server object: it is a
// named key through which the table moves without disturbing the key the
// table has defined; its handle stays -1.
//
// Destructors release the handle and never throw: a failure to free the
// server object while an object goes is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"

class DbDesc;
class RecTable;

#pragma pack(push, 1)
// The shared handle record: the server handle (-1 none) and the number of
// copies that hold it.
struct SrvHandleRef {
    int32_t handle = -1;
    int16_t count = 0;
};
#pragma pack(pop)
static_assert(sizeof(SrvHandleRef) == 6);

class RecSrvObject {
  public:
    // Creates the server object and stores its handle in the record; 0 is success.
    virtual int32_t Create(SrvHandleRef& ref) = 0;
    // Frees the server object of a handle.
    virtual int32_t Free(int32_t handle) = 0;

    // Stores the owner, releases a held record, makes a new one and creates
    // the server object in it; on 0 the record counts this object. The code
    // of Create is returned; after a failure the record counts nobody.
    int32_t Attach(DbDesc* owner);
    // Lets go of the record: the last counted holder frees the server object
    // and returns Free's code; otherwise 0.
    int32_t Release();
    // Releases this object's record, then shares the other's owner and record.
    void ShareHandle(const RecSrvObject& other);
    // The server handle, -1 without one.
    int32_t GetHandle() const;
    // The owner; DbDescError 2011 when there is none.
    DbDesc* GetOwner() const {
        if (!owner_)
            dberr::Raise(dberr::kNotInitialized, QOR_HERE);
        return owner_;
    }

  protected:
    RecSrvObject() = default;
    // A derived class attaches once it is fully built, so that its own Create runs.
    explicit RecSrvObject(DbDesc* owner) : owner_(owner) {}
    RecSrvObject(const RecSrvObject& other) { ShareHandle(other); }
    RecSrvObject& operator=(const RecSrvObject&) = delete;
    // Not virtual: objects are held by value; each derived destructor releases.
    ~RecSrvObject() = default;
    // Release for destructors: nothing escapes.
    void ReleaseQuietly() noexcept;

  private:
    DbDesc* owner_ = nullptr;
    std::shared_ptr<SrvHandleRef> ref_;
};

// A server bookmark of a table's position.
class RecBookmark final : public RecSrvObject {
  public:
    RecBookmark() = default;
    // Stores both, then attaches (creates the server bookmark).
    RecBookmark(DbDesc* owner, const std::string& table);
    explicit RecBookmark(const RecTable& table);
    RecBookmark(const RecBookmark& other);
    RecBookmark& operator=(const RecBookmark& other);
    ~RecBookmark();

    int32_t Create(SrvHandleRef& ref) override;
    int32_t Free(int32_t handle) override;

    // Stores the table name, then attaches; the code of the creation.
    int32_t Assign(DbDesc* owner, const std::string& table);
    // Marks the table's current position (operation 0); 2034 without a handle.
    int32_t Set();
    // Makes the marked record current again (operation 1); 2034 without a handle.
    int32_t GoTo();
    std::string GetTableName() const { return table_; }

  private:
    int32_t Operation(int32_t operation);

    std::string table_;
};

// A named key of a table for moving without changing the table's own key.
class RecCursor final : public RecSrvObject {
  public:
    RecCursor() = default;
    RecCursor(DbDesc* owner, const std::string& table, const std::string& key);
    RecCursor(const RecTable& table, const std::string& key);
    RecCursor(const RecCursor& other);
    RecCursor& operator=(const RecCursor& other);
    ~RecCursor();

    // A cursor has no server object: both do nothing and answer 0.
    int32_t Create(SrvHandleRef& ref) override;
    int32_t Free(int32_t handle) override;

    // Stores the names, then attaches; 0.
    int32_t Assign(DbDesc* owner, const std::string& table, const std::string& key);
    // Moves the table by the cursor's key (0 first, 1 previous, 2 next, 3
    // last, 4 re-read) and defines the table's previous key again, also when
    // the move fails. 0 when a record was reached, 10002 when not.
    int32_t Position(int32_t direction);
    const std::string& GetKeyName() const { return key_; }
    const std::string& GetTableName() const { return table_; }

  private:
    std::string key_;
    std::string table_;
};

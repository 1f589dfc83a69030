/*
 * Implements the counted server handles. Attach makes a fresh shared record and runs the derived
 * class's Create in it; copies share that record through ShareHandle, which raises its count, and
 * Release lowers it so that the holder taking it to zero calls Free. RecBookmark maps Create, Free
 * and its operations onto the owner's bookmark calls. RecCursor creates nothing on the server and
 * moves the table by defining the cursor's key for one move, then putting the table's key back.
 */
#include "GenModules/QorCliStl/RecSrvObject.h"

#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/RecTable.h"

namespace {

constexpr int32_t kNotFound = dberr::kNotFound;
constexpr int32_t kNoBookmark = dberr::kNoBookmark;
// Operation codes handed to BookmarkOperation.
constexpr int32_t kSetBookmark = 0;
constexpr int32_t kGoToBookmark = 1;

}  // namespace

// ---- RecSrvObject -------------------------------------------------------------

int32_t RecSrvObject::Attach(DbDesc* owner) {
    owner_ = owner;
    if (ref_)
        Release();
    // A new record even while other copies share the old one; Release moved it out of this object,
    // so they keep theirs.
    ref_ = std::make_shared<SrvHandleRef>();
    const int32_t code = Create(*ref_);
    // Only success counts this object; a record left at 0 is never freed nor counted by
    // ShareHandle.
    if (code == 0)
        ref_->count = 1;
    return code;
}

int32_t RecSrvObject::Release() {
    if (!ref_)
        return 0;
    // A record whose creation failed counts nobody: nothing to free on the
    // server; the record goes with its last holder.
    if (ref_->count == 0)
        return 0;
    // This object holds no record afterwards; the local keeps it alive until Free returns.
    std::shared_ptr<SrvHandleRef> ref = std::move(ref_);
    // With two copies the first release takes 2 to 1 and returns 0; the second takes 1 to 0 and
    // frees.
    if (--ref->count > 0)
        return 0;
    return Free(ref->handle);
}

void RecSrvObject::ShareHandle(const RecSrvObject& other) {
    // Sharing with itself would release its own record first, perhaps freeing the server object.
    if (this == &other)
        return;
    Release();
    owner_ = other.owner_;
    ref_ = other.ref_;
    if (ref_ && ref_->count > 0)
        ++ref_->count;
}

int32_t RecSrvObject::GetHandle() const {
    return ref_ ? ref_->handle : -1;
}

void RecSrvObject::ReleaseQuietly() noexcept {
    try {
        Release();
    } catch (...) {
        // A destructor must not throw; the server object is left to the server.
    }
}

// ---- RecBookmark --------------------------------------------------------------

RecBookmark::RecBookmark(DbDesc* owner, const std::string& table) : RecSrvObject(owner) {
    // Attached in the derived constructor body, so Create runs as RecBookmark's.
    Assign(owner, table);
}

RecBookmark::RecBookmark(const RecTable& table) : RecBookmark(table.GetDbDesc(), table.GetName()) {}

RecBookmark::RecBookmark(const RecBookmark& other) : RecSrvObject(other), table_(other.table_) {}

RecBookmark& RecBookmark::operator=(const RecBookmark& other) {
    if (this != &other) {
        ShareHandle(other);
        table_ = other.table_;
    }
    return *this;
}

RecBookmark::~RecBookmark() {
    ReleaseQuietly();
}

int32_t RecBookmark::Create(SrvHandleRef& ref) {
    return GetOwner()->BookmarkCreate(ref.handle, table_);
}

int32_t RecBookmark::Free(int32_t handle) {
    return GetOwner()->BookmarkDrop(handle);
}

int32_t RecBookmark::Assign(DbDesc* owner, const std::string& table) {
    table_ = table;
    return Attach(owner);
}

int32_t RecBookmark::Operation(int32_t operation) {
    // Without a handle the server is not asked.
    if (GetHandle() == -1)
        return kNoBookmark;
    return GetOwner()->BookmarkOperation(GetHandle(), operation);
}

int32_t RecBookmark::Set() {
    return Operation(kSetBookmark);
}

int32_t RecBookmark::GoTo() {
    return Operation(kGoToBookmark);
}

// ---- RecCursor ----------------------------------------------------------------

RecCursor::RecCursor(DbDesc* owner, const std::string& table, const std::string& key)
    : RecSrvObject(owner) {
    Assign(owner, table, key);
}

RecCursor::RecCursor(const RecTable& table, const std::string& key)
    : RecCursor(table.GetDbDesc(), table.GetName(), key) {}

RecCursor::RecCursor(const RecCursor& other)
    : RecSrvObject(other), key_(other.key_), table_(other.table_) {}

RecCursor& RecCursor::operator=(const RecCursor& other) {
    if (this != &other) {
        ShareHandle(other);
        key_ = other.key_;
        table_ = other.table_;
    }
    return *this;
}

RecCursor::~RecCursor() {
    ReleaseQuietly();
}

int32_t RecCursor::Create(SrvHandleRef&) {
    return 0;
}

int32_t RecCursor::Free(int32_t) {
    return 0;
}

int32_t RecCursor::Assign(DbDesc* owner, const std::string& table, const std::string& key) {
    table_ = table;
    key_ = key;
    return Attach(owner);
}

int32_t RecCursor::Position(int32_t direction) {
    DbDesc& db = *GetOwner();
    // The table's own key, put back after the move.
    const std::string previous = db.GetKey(table_);
    bool found = false;
    try {
        db.DefineKey(table_, key_);
        found = db.MoveRec(direction, table_);
    } catch (...) {
        // The table keeps its own key also when the move fails; the move's
        // error is the one reported.
        try {
            db.DefineKey(table_, previous);
        } catch (...) {
        }
        // The move's error is thrown on after the restore attempt; a failing restore there is
        // swallowed.
        throw;
    }
    db.DefineKey(table_, previous);
    // MoveRec's result as 0, or kNotFound when no record was reached.
    return found ? 0 : kNotFound;
}

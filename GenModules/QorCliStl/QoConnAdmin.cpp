// QoConn: the service administration calls of the client library.
//
// The calls on the connection's own handle need it connected. The others
// work on a handle of their own, attached to a server without a login, which
// is released on every path. Blocks the library returns are read no further
// than their length; one that does not hold what it should raises
// DbDescError 10050 naming the call.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/ClientUi.h"
#include "GenModules/QorCliStl/DbDesc.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "Platform/Wipe.h"

static_assert(sizeof(DbdFileInfo) == 72);
static_assert(offsetof(DbdFileInfo, status) == 60 && offsetof(DbdFileInfo, value3) == 68);

namespace {

constexpr int32_t kMalformedBlock = dberr::kBadPointer;
constexpr int32_t kServiceMissing = dberr::kNoService;
constexpr size_t kDescriptorName = 260;

using dberr::Raise;

void RaiseOnFailure(int32_t r, const ExceptLocation& where) {
    if (r != 0)
        Raise(r, where);
}

// A text field of the login block, up to its terminator.
std::string BlockText(const char (&field)[32]) {
    return std::string(field, strnlen(field, sizeof field));
}

// A handle of the library's attached to a server without a login, released
// (its result not looked at) when the holder goes.
class LocalHandle {
  public:
    explicit LocalHandle(const std::string& server) {
        RaiseOnFailure(Binder().Call<Export::CreateDbHandler_4>(QOR_HERE, &handle_), QOR_HERE);
        created_ = true;
        // A constructor that throws runs no destructor: the handle goes here.
        try {
            RaiseOnFailure(Binder().Call<Export::Connect_8>(QOR_HERE, handle_, server.c_str()),
                           QOR_HERE);
        } catch (...) {
            Release();
            throw;
        }
    }
    ~LocalHandle() { Release(); }
    LocalHandle(const LocalHandle&) = delete;
    LocalHandle& operator=(const LocalHandle&) = delete;

    int32_t Get() const { return handle_; }
    void Release() {
        if (!created_)
            return;
        created_ = false;
        if (auto* freeHandler = Binder().Get<Export::FreeDbHandler_4>())
            freeHandler(handle_);
    }

  private:
    int32_t handle_ = QoConn::kNoHandle;
    bool created_ = false;
};

// Reads a block of the library from its start, never past its length.
class BlockReader {
  public:
    BlockReader(const char* data, int32_t length, const char* call)
        : data_(data), size_(data && length > 0 ? static_cast<size_t>(length) : 0), call_(call) {
        if (length < 0 || (length > 0 && !data))
            Malformed();
    }
    size_t Left() const { return size_ - pos_; }
    int32_t Int32() {
        int32_t value = 0;
        memcpy(&value, Take(sizeof value), sizeof value);
        return value;
    }
    const char* Take(size_t n) {
        if (n > Left())
            Malformed();
        const char* at = data_ + pos_;
        pos_ += n;
        return at;
    }
    // The next text, ended by a zero byte before the end of the block.
    std::string Text() {
        size_t len = Left() ? strnlen(data_ + pos_, Left()) : 0;
        if (len == Left())
            Malformed();
        std::string text(data_ + pos_, len);
        pos_ += len + 1;
        return text;
    }
    // A text field of `width` bytes, its text ended by a zero byte within it.
    std::string Field(size_t width) {
        const char* at = Take(width);
        size_t len = strnlen(at, width);
        if (len == width)
            Malformed();
        return std::string(at, len);
    }
    [[noreturn]] void Malformed() const { Raise(kMalformedBlock, QOR_HERE, StrVector(call_)); }

  private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
    const char* call_;
};

}  // namespace

// ---- On the connection's own handle ---------------------------------------------

void QoConn::RequireConnected() const {
    if (!connected_)
        Raise(dberr::kNoConnection, QOR_HERE);
}

bool QoConn::ArchiveDb() {
    RequireConnected();
    int32_t r = Binder().Call<Export::ArchiveDb_4>(QOR_HERE, handle_);
    if (r != 0)
        Raise(r, QOR_HERE, StrVector(service_) << "ArchiveDb");
    return true;
}

bool QoConn::RestoreArchive(int32_t value) {
    RequireConnected();
    RaiseOnFailure(Binder().Call<Export::RestoreArchive_8>(QOR_HERE, handle_, value), QOR_HERE);
    return true;
}

void QoConn::DropDatabase(const std::string& name) {
    RequireConnected();
    RaiseOnFailure(Binder().Call<Export::DropDatabase_8>(QOR_HERE, handle_, name.c_str()),
                   QOR_HERE);
}

void QoConn::CreateTablespace(const std::string& name) {
    RequireConnected();
    RaiseOnFailure(Binder().Call<Export::CreateTablespace_8>(QOR_HERE, handle_, name.c_str()),
                   QOR_HERE);
}

bool QoConn::CanReindex(bool oneTable) const {
    bool one = Binder().Get<Export::Reindex_8>() != nullptr;
    return oneTable ? one : one || Binder().Get<Export::Reindex_4>() != nullptr;
}

void QoConn::Reindex(int32_t table) {
    RequireConnected();
    auto* all = Binder().Get<Export::Reindex_4>();
    int32_t r = 0;
    if (table == -1 && all)
        r = all(handle_);
    else
        r = Binder().Call<Export::Reindex_8>(QOR_HERE, handle_, table);
    RaiseOnFailure(r, QOR_HERE);
}

void QoConn::GetServiceNames(StrVector& names) {
    auto* call = Binder().Require<Export::GetServiceNames_16>(QOR_HERE);
    LibraryBlock block;
    int32_t length = 0;
    int32_t count = 0;
    RaiseOnFailure(call(handle_, reinterpret_cast<char**>(block.Out()), &length, &count), QOR_HERE);
    // Read whole before anything is appended: a block that does not hold
    // `count` texts within its length adds nothing.
    BlockReader reader(block.Data(), length, "GetServiceNames");
    if (count < 0)
        reader.Malformed();
    StrVector found;
    for (int32_t i = 0; i < count; ++i)
        found.push_back(reader.Text());
    for (const std::string& name : found)
        names.push_back(name);
    block.Release(QOR_HERE);
}

// ---- On a handle of their own --------------------------------------------------

void QoConn::CreateDatabase(const std::string& server, const std::string& name,
                            const std::string& directory,
                            const std::string& archiveDirectory) const {
    Binder().Require<Export::CreateDbHandler_4>(QOR_HERE);
    Binder().Require<Export::Connect_8>(QOR_HERE);
    auto* create = Binder().Require<Export::CreateDatabase_16>(QOR_HERE);
    Binder().Require<Export::FreeDbHandler_4>(QOR_HERE);
    LocalHandle local(server);
    int32_t r = create(local.Get(), name.c_str(), directory.c_str(), archiveDirectory.c_str());
    local.Release();
    RaiseOnFailure(r, QOR_HERE);
}

bool QoConn::RestoreTimestamps(std::string service, std::string user, std::string password,
                               bool interactive, bool choiceEnabled) {
    Binder().Require<Export::CreateDbHandler_4>(QOR_HERE);
    Binder().Require<Export::Connect_8>(QOR_HERE);
    auto* restore = Binder().Require<Export::RestoreTimestamps_16>(QOR_HERE);
    Binder().Require<Export::FreeDbHandler_4>(QOR_HERE);
    platform::WipeOnExit wipe{password};
    if (interactive && !SelectService(service, user, password, choiceEnabled, nullptr))
        return false;
    LoginBlock block;
    if (!ReadConfig(service, block))
        Raise(kServiceMissing, QOR_HERE);
    LocalHandle local(BlockText(block.server));
    int32_t r =
        restore(local.Get(), BlockText(block.service).c_str(), user.c_str(), password.c_str());
    local.Release();
    RaiseOnFailure(r, QOR_HERE);
    return true;
}

bool QoConn::SelectService(std::string& service, std::string& user, std::string& password,
                           bool choiceEnabled, const StrVector* list) {
    struct Dialog {
        ~Dialog() { clientui::DropLoginDialog(); }
    } dialog;
    SetUpLoginDialog(list, service, user, password, choiceEnabled);
    return clientui::RunLoginDialog(user, password, service);
}

void QoConn::GetV3FileInfo(const std::string& service, QoVector<DbdFileInfo>& list) {
    Binder().Require<Export::CreateDbHandler_4>(QOR_HERE);
    Binder().Require<Export::Connect_8>(QOR_HERE);
    auto* fileInfo = Binder().Require<Export::GetV3FileInfo_24>(QOR_HERE);
    Binder().Require<Export::FreeDbHandler_4>(QOR_HERE);
    auto* descriptors = Binder().Require<Export::GetAllBinaryDescriptor_16>(QOR_HERE);
    Binder().Require<Export::FreePtr_4>(QOR_HERE);
    LoginBlock block;
    if (!ReadConfig(service, block))
        Raise(kServiceMissing, QOR_HERE);
    const std::string serviceText = BlockText(block.service);
    LocalHandle local(BlockText(block.server));
    LibraryBlock buffer;
    int32_t length = 0;
    RaiseOnFailure(descriptors(local.Get(), serviceText.c_str(), buffer.Out(), &length), QOR_HERE);
    // The whole block is read before any file is asked after, and the list
    // grows only when every entry could be read.
    struct Entry {
        std::string name;
        const char* image;
        int32_t length;
    };
    std::vector<Entry> entries;
    BlockReader reader(buffer.Data(), length, "GetAllBinaryDescriptor");
    int32_t count = reader.Int32();
    if (count < 0)
        reader.Malformed();
    for (int32_t i = 0; i < count; ++i) {
        Entry e;
        e.name = reader.Field(kDescriptorName);
        e.length = reader.Int32();
        if (e.length < 0)
            reader.Malformed();
        e.image = reader.Take(static_cast<size_t>(e.length));
        entries.push_back(std::move(e));
    }
    QoVector<DbdFileInfo> found;
    for (const Entry& e : entries) {
        // A dictionary of its own, so that no shared one is touched.
        DbStruct dictionary;
        DbDesc desc;
        desc.SetDictionary(&dictionary);
        desc.OpenFromImage(e.image, e.length, e.name, -1);
        for (const DbdFileEntry& entry : desc.GetFileEntries()) {
            if (entry.bytes[kDbdFileTypeOffset] != 'd')
                continue;
            DbdFileInfo info{};
            info.entry = entry;
            int32_t values[3] = {0, 0, 0};
            int32_t r = fileInfo(local.Get(), serviceText.c_str(), &entry, &values[0], &values[1],
                                 &values[2]);
            info.status = r == 0 ? values[0] : dberr::kReadError;
            info.value2 = values[1];
            info.value3 = values[2];
            found.push_back(info);
        }
    }
    list.insert(list.end(), found.begin(), found.end());
    buffer.Release(QOR_HERE);
    local.Release();
}

// Whole files read into and written from buffers and texts.
#include <cerrno>
#include <climits>
#include <cstring>

#include "GenModules/QorUtils/File.h"
#include "GenModules/QorUtils/QorBuf.h"

namespace {

// An empty buffer gives a literal empty string instead of its own data pointer, so the write below
// always receives a readable pointer along with a size of zero.
const char* BytesOf(const QorBuf& data) {
    return data.IsEmpty() ? "" : data.GetData();
}
// The size is narrowed to 32 bits, the width that File's read and write calls take.
uint32_t SizeOf(const QorBuf& data) {
    return static_cast<uint32_t>(data.GetSize());
}

}  // namespace

// Reads the whole file at offset 0 into a fresh buffer and moves it into out, even when the read
// fails partway. Returns true only when both the read and the close succeed; with throwFlag clear,
// every failure comes back as false.
bool LoadFileToBuf(const std::string& name, QorBuf& out, bool throwFlag) {
    File file(GetFullPath(name, true), "rs", false, throwFlag);
    if (!file.IsValid())
        return false;
    const uint32_t size = file.GetSize(throwFlag);
    // A buffer holds at most INT32_MAX bytes; a larger file is never cut.
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        if (throwFlag)
            throw QorExceptSys(EFBIG, QOR_HERE, StrVector(file.GetName()), nullptr);
        return false;
    }
    QorBuf data('\0', size);
    uint32_t read = 0;
    const bool ok = file.ReadAt(data.GetData(), size, 0, &read, throwFlag) == 0;
    // A short read shrinks the buffer to the bytes actually read: a reported size of 100 with 60
    // read keeps 60.
    if (read < size)
        data = QorBuf(data.GetData(), read);
    out = std::move(data);
    return file.Close(throwFlag) && ok;
}

// out is cleared first, so after a failed load it holds only the bytes that were read, possibly
// none.
bool LoadTextFile(const std::string& name, std::string& out, bool throwFlag) {
    out.clear();
    QorBuf data;
    const bool ok = LoadFileToBuf(name, data, throwFlag);
    if (!data.IsEmpty())
        out.append(data.GetData(), SizeOf(data));
    return ok;
}

// clearReadOnly drops the read-only attribute of an existing file before it is opened for writing,
// and makeDirs is handed to File for the opening.
bool SaveBufToFile(const QorBuf& data, const std::string& name, bool throwFlag, bool clearReadOnly,
                   bool makeDirs) {
    if (clearReadOnly && IsReadOnly(name))
        SetFileAttr(name, kAttrReadOnly, false, throwFlag);
    File file(GetFullPath(name, true), "Ws", makeDirs, throwFlag);
    if (!file.IsValid())
        return false;
    const bool ok = file.Append(BytesOf(data), SizeOf(data), nullptr, throwFlag) == 0;
    return file.Close(throwFlag) && ok;
}

bool SaveTextFile(const std::string& text, const std::string& name, bool throwFlag,
                  bool clearReadOnly, bool makeDirs) {
    // The length comes from strlen, so only the text up to its first null character is saved.
    const QorBuf data(text.c_str(), static_cast<uint32_t>(std::strlen(text.c_str())));
    return SaveBufToFile(data, name, throwFlag, clearReadOnly, makeDirs);
}

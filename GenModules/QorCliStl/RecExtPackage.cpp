/*
 * Opens a server extension package for the object's lifetime and calls its functions through bound
 * library exports, keeping each call's answer bytes as the result. The constructor opens the
 * package and checks the answer, and the destructor closes it only when the close export is bound.
 * CallExtFnc gets a block owned by the library, turns a failure into an exception when asked, and
 * otherwise copies the bytes through SetResultSize before releasing the block.
 */
#include "GenModules/QorCliStl/RecExtPackage.h"

#include <cstring>
#include <new>

#include "GenModules/QorCliStl/ClientUi.h"
#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/FunctionLoader.h"

namespace {

// Codes in these two ranges are raised as DbDescError with their own number; any other non-zero
// code takes the server-message path.
bool IsLibraryCode(int32_t code) {
    return (code >= 10000 && code <= 10073) || (code >= 2000 && code <= 2045);
}

// The arguments an error names, or none in a build that gives fewer.
StrVector Named(const StrVector& args) {
    return clientui::NamePackageErrors() ? args : StrVector();
}

}  // namespace

RecExtPackage::RecExtPackage(int32_t conn, const std::string& package)
    : conn_(conn), package_(package) {
    int32_t r = Binder().Call<Export::OpenExtPackage_8>(QOR_HERE, conn_, package_.c_str());
    CheckResult(r, QOR_HERE, Named(StrVector(package_)));
}

RecExtPackage::~RecExtPackage() {
    if (auto* close = Binder().Get<Export::CloseExtPackage_8>())
        close(conn_, package_.c_str());
}

void RecExtPackage::SetResultSize(int32_t n) {
    result_.clear();
    result_.shrink_to_fit();
    // Zero or negative n leaves the result empty, so GetResult returns null.
    if (n <= 0)
        return;
    try {
        result_.assign(static_cast<size_t>(n), '\0');
    } catch (const std::bad_alloc&) {
        dberr::Raise(dberr::kNoMemory, QOR_HERE);
    }
}

int32_t RecExtPackage::CallExtFnc(const std::string& function, const void* input, int32_t length,
                                  bool raise) {
    // A pointer with zero length is refused before the library is called; a null pointer passes
    // with any length.
    if (input && length == 0) {
        StrVector args("RecExtPackage::CallExtFnc");
        if (clientui::NamePackageErrors())
            args << function;
        dberr::Raise(dberr::kBadPointer, QOR_HERE, args);
    }
    auto* call = Binder().Require<Export::CallExtFnc_24>(QOR_HERE);
    LibraryBlock block;
    int32_t len = length;
    int32_t r = call(conn_, package_.c_str(), function.c_str(), input, block.Out(), &len);
    const char* data = block.Data();
    // A missing block or a negative length counts as zero bytes, so nothing below reads from the
    // block.
    if (!data || len < 0)
        len = 0;
    if (r != 0 && raise) {
        if (IsLibraryCode(r))
            dberr::Raise(r, QOR_HERE, Named(StrVector(function)));
        if (!data) {
            throw QorExceptBaseArg(r, QOR_HERE, StrVector(std::string()), nullptr);
        }
        // The message ends at its terminator, the detail at the next one;
        // neither is read past the returned length.
        size_t size = static_cast<size_t>(len);
        size_t messageLen = strnlen(data, size);
        std::string message(data, messageLen);
        std::string detail;
        // For example, "bad\0why\0" with len 8 gives messageLen 3, and since 8 > 4 the detail is
        // "why".
        if (size > messageLen + 1) {
            const char* rest = data + messageLen + 1;
            detail.assign(rest, strnlen(rest, size - messageLen - 1));
        }
        // Message and detail are copied out first, so the block can be released before the throw.
        block.Release(QOR_HERE);
        throw QorExceptTrans(r, message, QOR_HERE, StrVector(std::string()), detail.c_str());
    }
    // Without raise, a failure's bytes become the result just as a success's do.
    SetResultSize(len);
    if (data && len > 0)
        memcpy(result_.data(), data, static_cast<size_t>(len));
    if (data)
        block.Release(QOR_HERE);
    return r;
}

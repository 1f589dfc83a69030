// RecSqlExec: the "@" statement, a script file run through the runner that
// owns the executor.
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/RecSqlExec.h"

namespace {

// Scripts calling scripts: the deepest nesting allowed.
constexpr int kMaxScriptDepth = 16;
// The nesting of "@" on this thread, and whether some level went too deep
// (every enclosing "@" then fails too, so a script calling itself ends with
// that error instead of success).
thread_local int scriptDepth = 0;
thread_local bool scriptTooDeep = false;

struct DepthScope {
    DepthScope() { ++scriptDepth; }
    ~DepthScope() {
        if (--scriptDepth == 0)
            scriptTooDeep = false;
    }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

}  // namespace

void RecSqlExec::ExecSqlFile(Position& c) {
    status_ = "@SQLFILE";
    // "@", the file name and ";": nothing more, nothing less.
    const auto size = tokenEnd_ - tokenBegin_;
    const bool shaped = size >= 2 && tokenBegin_->text == "@" && !tokenBegin_->IsQuoted() &&
                        (size == 2 || tokenBegin_[2].IsStatementEnd()) && c != tokenEnd_ &&
                        !c->IsStatementEnd();
    if (!shaped)
        ThrowSqlError(dberr::kBadStatementEnd, "Bad file processing command!", c, QOR_HERE);
    std::string text;
    {
        std::ifstream in(c->text, std::ios::binary);
        if (!in)
            ThrowSqlError(dberr::kReadError, "File cannot open!", c, QOR_HERE);
        try {
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::bad_alloc&) {
            ThrowSqlError(dberr::kNoMemory, "", c, QOR_HERE);
        }
        if (in.bad() || text.empty())
            ThrowSqlError(dberr::kReadError, "File read error!", c, QOR_HERE);
    }
    if (!owner_)
        ThrowSqlError(dberr::kNotAvailable, "No script runner", c, QOR_HERE);
    if (scriptDepth >= kMaxScriptDepth) {
        scriptTooDeep = true;
        ThrowSqlErrorStr(dberr::kBadStatementEnd, "Scripts nested too deep: " + c->text, c,
                         QOR_HERE);
    }
    {
        DepthScope depth;
        try {
            owner_->RunText(text);
        } catch (const QorExceptBase& e) {
            ResetResultView();
            message_.clear();
            ThrowSqlErrorStr(dberr::kBadStatementEnd, e.what(), c, QOR_HERE);
        }
        if (scriptTooDeep)
            ThrowSqlErrorStr(dberr::kBadStatementEnd, "Scripts nested too deep: " + c->text, c,
                             QOR_HERE);
    }
    ++c;
    message_.clear();
}

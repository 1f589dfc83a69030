// RecSqlExec: the "@" statement, a script file run through the runner that
// owns the executor.
#include <iterator>
#include <string>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/RecSqlExec.h"
#include "Platform/Wipe.h"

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
    // A word left over after the file name is named where it stands.
    if (!shaped)
        ThrowSqlError(dberr::kBadStatementEnd, "Bad file processing command!",
                      size > 3 && c != tokenEnd_ && !c->IsStatementEnd() ? std::next(c) : c,
                      QOR_HERE);
    std::string text;
    // The file's text, clear passwords included, is not left in memory.
    platform::WipeOnExit wipe{text};
    std::string why;
    if (const int32_t code = RecFileImport::ReadTextFile(c->text, text, why))
        ThrowSqlErrorStr(code, why, c, QOR_HERE);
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
            // A script that cannot be tokenized runs nothing and fails this
            // statement, as a run that fails does.
            owner_->SetText(text);
            owner_->RunScript();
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

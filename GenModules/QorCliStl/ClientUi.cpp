// The library's user interface of the client classes: the login dialog and
// message boxes.
#include "GenModules/QorCliStl/ClientUi.h"

#include <algorithm>
#include <cstdio>

#include "GenModules/QorCliStl/TRecLogin.h"
#include "GenModules/QorUtils/QorExceptBase.h"
#include "GenModules/QorUtils/QorMsgBox.h"
#include "GenModules/QorUtils/QorWinUtils.h"
#include "Platform/Wipe.h"

using qorutils::_FontInf;
using qorutils::_TextInfo;

namespace {

// Longest text, in characters, that either part of an error box carries; the details buffer is one
// byte longer so that snprintf has room for its terminator.
constexpr size_t kBoxTextLimit = 511;

// Shows a box without owner, caption or buttons of its own: the text in dark
// red bold, the details in the dialog's font.
void ShowErrorBox(const std::string& caption, const std::string& text, const std::string& details) {
    _TextInfo main(text, _FontInf("", 14, _FontInf::kBold, 0x000000A4, _FontInf::kCharSetOfDialog));
    _TextInfo more(details, _FontInf("", 0, _FontInf::kStyleOfDialog, _FontInf::kDefaultColour,
                                     _FontInf::kCharSetOfDialog));
    ShowMessageBoxEx(nullptr, caption.c_str(), main, more, qorutils::MB_TOPMOST, nullptr);
}

}  // namespace

namespace clientui {

void ForgetLoginDialog() {
    TRecLogin::ForgetCurrent();
}

// MakeCurrent hands back the existing current dialog or creates one, and every field is then
// filled again. The six captions are passed by position (user, password, database labels, OK,
// Cancel, title), so all six array elements must be set, even if only to empty strings.
void PrepareLoginDialog(const LoginDialogSetup& setup) {
    TRecLogin& dialog = TRecLogin::MakeCurrent();
    dialog.SetDatabaseList(setup.services);
    dialog.SetDatabase(setup.service);
    dialog.SetUser(setup.user);
    dialog.SetPassword(setup.password);
    const std::string* c = setup.captions;
    dialog.SetCaptions(c[0].c_str(), c[1].c_str(), c[2].c_str(), c[3].c_str(), c[4].c_str(),
                       c[5].c_str(), setup.choiceEnabled);
}

// When there is no current dialog or it is cancelled, the three outputs are left exactly as the
// caller passed them in.
bool RunLoginDialog(std::string& user, std::string& password, std::string& service) {
    TRecLogin* dialog = TRecLogin::Current();
    if (!dialog || !dialog->DoModal())
        return false;
    user = dialog->GetUser();
    // The caller's old password is wiped before the dialog's value is assigned over it, so this
    // call has to come first.
    platform::WipeText(password);
    password = dialog->GetPassword();
    service = dialog->GetDatabase();
    return true;
}

void DropLoginDialog() {
    TRecLogin::DestroyCurrent();
}

void ShowLoginMessage(const std::string& text) {
    ShowErrorBox("", text, "");
}

void ReportDescriptionError(const QorExceptBase& error) {
    std::string caption = LoadResStringDef(24052, "Error occured:", nullptr, false, true);
    std::string additional = LoadResStringDef(24050, "Additional datas:", nullptr, false, true);
    std::string code = LoadResStringDef(24051, "ErrCode:", nullptr, false, true);
    // The format gives three name/value lines, the last one with a number.
    std::string location = error.FormatLocation("%s\t%s\n%s\t%s\n%s\t%d");
    std::string details(kBoxTextLimit + 1, '\0');
    // snprintf returns the length the full text would have had, not what fit; the buffer itself
    // stops at 511 characters plus the terminator.
    int n = snprintf(details.data(), details.size(), "%s\n%s\t%d\n%s", additional.c_str(),
                     code.c_str(), error.GetErrCode(), location.c_str());
    // The string is trimmed to what was actually written. A result of 700 becomes 511, a result of
    // 120 stays 120, and a negative result (an encoding failure) leaves it empty.
    details.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), kBoxTextLimit));
    // The exception's own text is cut to the same 511 characters before it becomes the box's main
    // line.
    ShowErrorBox(caption, std::string(error.what()).substr(0, kBoxTextLimit), details);
}

bool NamePackageErrors() {
    // This build shows its own message boxes, so the errors of packages carry the package and
    // function names.
    return true;
}

}  // namespace clientui

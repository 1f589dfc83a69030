/*
 * Implements the login dialog's model and its console prompter. DoModal first rebuilds the
 * controls with OnInitDialog, then hands the dialog to the installed prompter, or to a default
 * that uses the console only when standard input is a terminal. A prompter reports what the user
 * entered through the change handlers, each of which recomputes whether OK is enabled. The console
 * prompter repeats its questions until OK is enabled. Passwords are wiped from each buffer they
 * pass through here.
 */
#include "GenModules/QorCliStl/TRecLogin.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/Console.h"
#include "Platform/Cp1250.h"
#include "Platform/Wipe.h"

using namespace qorutils;

using namespace platform::literals;

// The single process-wide dialog, created by MakeCurrent and freed by DestroyCurrent;
// ForgetCurrent drops the pointer without freeing it.
TRecLogin* TRecLogin::current_ = nullptr;

namespace {

// Not owned; null makes DoModal use the default prompter.
LoginPrompter* installedPrompter = nullptr;

// The default: the console prompter when a user sits at a terminal; without
// one nobody can answer, so the dialog counts as cancelled.
class DefaultPrompter : public LoginPrompter {
  public:
    int Run(TRecLogin& dialog) override {
        // With nothing on a terminal to answer, this returns 0, meaning cancelled, without reading
        // anything.
        if (!isatty(STDIN_FILENO))
            return 0;
        ConsoleLoginPrompter console;
        return console.Run(dialog);
    }
};

std::string Upper(std::string text) {
    return UpperInPlace(text, 0, npos);
}

// Replaces a secret, wiping the old one.
void StoreSecret(std::string& field, const std::string& value) {
    // The old secret is wiped before the assignment, so its bytes are cleared before the buffer
    // can be reused or freed.
    platform::WipeText(field);
    field = value;
}

}  // namespace

TRecLogin::TRecLogin()
    : captions_{"Felhasználó:"_cp1250.str(), "Jelszó:"_cp1250.str(), "Adatbázis:"_cp1250.str(),
                "Rendben"_cp1250.str(),      "Mégse"_cp1250.str(),   "Bejelentkezés"_cp1250.str()} {
}

TRecLogin::~TRecLogin() {
    platform::WipeText(password_);
}

void TRecLogin::SetPassword(const std::string& password) {
    StoreSecret(password_, password);
}

void TRecLogin::SetDatabase(const std::string& database) {
    database_ = Upper(database);
}

void TRecLogin::SetCaptions(const char* userLabel, const char* passwordLabel,
                            const char* databaseLabel, const char* ok, const char* cancel,
                            const char* title, bool choiceEnabled) {
    // The array is in Caption order, so given[i] matches captions_[i]; for example,
    // SetCaptions(nullptr, "", "Db:", ...) changes only the database label.
    const char* given[kCaptionCount] = {userLabel, passwordLabel, databaseLabel, ok, cancel, title};
    for (int i = 0; i < kCaptionCount; ++i) {
        if (given[i] && *given[i])
            captions_[i] = given[i];
    }
    choiceEnabled_ = choiceEnabled;
}

bool TRecLogin::DoModal() {
    OnInitDialog();
    // Created on the first call and reused by every later run.
    static DefaultPrompter defaultPrompter;
    LoginPrompter* prompter = installedPrompter ? installedPrompter : &defaultPrompter;
    return prompter->Run(*this) != 0;
}

void TRecLogin::OnInitDialog() {
    // Rebuilt from databases_ on each run, so repeated DoModal calls do not duplicate entries.
    items_.clear();
    bool listed = false;
    for (auto& entry : databases_) {
        // The entries are upper-cased in databases_ itself, so GetDatabaseList returns them
        // upper-cased afterwards.
        if (!entry.empty())
            UpperInPlace(entry, 0, npos);
        // Needs an exact match; database_ is upper-case when set by SetDatabase, but not after
        // OnDatabaseChanged.
        listed = listed || entry == database_;
        items_.push_back(entry);
    }
    std::stable_sort(items_.begin(), items_.end());
    selection_ = -1;
    int kept = 0;
    if (listed) {
        // The first entry that begins with the service, as the list box selects.
        auto it = std::find_if(items_.begin(), items_.end(), [&](const std::string& item) {
            // A string sorts before every longer string it prefixes, so this finds the exact
            // match: for database_ "PROD" and items DEV, PROD, PROD2 it selects index 1.
            return item.compare(0, database_.size(), database_) == 0;
        });
        selection_ = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
        kept = selection_;
    }
    // OK also needs the preset service to be in the list, because kept stays -1 otherwise.
    okEnabled_ = AllTextsGiven() && kept != -1;
}

void TRecLogin::OnUserChanged(const std::string& typed) {
    // Cut to 15 characters before upper-casing, so a 20-character name keeps its first 15.
    user_ = Upper(typed.substr(0, kEditLimit));
    okEnabled_ = AllTextsGiven();
}

void TRecLogin::OnPasswordChanged(const std::string& typed) {
    std::string limited = typed.substr(0, kEditLimit);
    UpperInPlace(limited, 0, npos);
    StoreSecret(password_, limited);
    // The temporary copy is wiped here; the caller owns `typed` and must wipe it itself.
    platform::WipeText(limited);
    okEnabled_ = AllTextsGiven();
}

void TRecLogin::OnDatabaseChanged(const std::string& chosen) {
    // Kept as given, not upper-cased, and unlike OnInitDialog, OK does not depend on the service
    // being listed.
    database_ = chosen.substr(0, kReadLimit);
    auto it = std::find(items_.begin(), items_.end(), database_);
    selection_ = it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
    okEnabled_ = AllTextsGiven();
}

bool TRecLogin::AllTextsGiven() const {
    return !user_.empty() && !password_.empty() && !database_.empty();
}

LoginPrompter* TRecLogin::SetPrompter(LoginPrompter* prompter) {
    // The previous prompter is returned so that a test can put it back.
    LoginPrompter* previous = installedPrompter;
    installedPrompter = prompter;
    return previous;
}

TRecLogin& TRecLogin::MakeCurrent() {
    if (!current_)
        current_ = new TRecLogin();
    return *current_;
}

void TRecLogin::DestroyCurrent() {
    delete current_;
    current_ = nullptr;
}

// ---- console prompter --------------------------------------------------------

namespace {

// The entry a typed answer names: its number in the list (from 1) or its text.
int ChosenEntry(const StrVector& items, const std::string& answer) {
    int number = 0;
    // The whole answer must be a number: "2" gives index 1, while "0", "-1" or a number past the
    // list gives -1 without trying a name match; "2a" is matched as upper-cased text.
    auto r = std::from_chars(answer.data(), answer.data() + answer.size(), number);
    if (r.ec == std::errc() && r.ptr == answer.data() + answer.size())
        return number >= 1 && number <= static_cast<int>(items.size()) ? number - 1 : -1;
    auto it = std::find(items.begin(), items.end(), Upper(answer));
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

int ConsoleLoginPrompter::Run(TRecLogin& dialog) {
    using platform::ConsoleWrite;
    // The prompt is flushed so it appears before the read blocks.
    auto label = [&](TRecLogin::Caption which, const std::string& shown) {
        std::string line = dialog.GetCaption(which);
        if (!shown.empty())
            line += " [" + shown + "]";
        ConsoleWrite(out_, line + " ");
        fflush(out_);
    };
    for (;;) {
        ConsoleWrite(out_, dialog.GetCaption(TRecLogin::kTitle) + "\n");
        std::string answer;
        label(TRecLogin::kUserLabel, dialog.GetUser());
        // A failed read, such as end of input, cancels the dialog.
        if (!platform::ReadConsoleLine(answer, TRecLogin::kReadLimit))
            return 0;
        if (!answer.empty())
            dialog.OnUserChanged(answer);

        label(TRecLogin::kPasswordLabel, "");
        // The answer is used and wiped before the result is checked, so a failed read does not
        // leave the secret in the buffer.
        bool read = platform::ReadConsolePassword(answer, TRecLogin::kReadLimit);
        ConsoleWrite(out_, "\n");  // the line end typed was not echoed
        if (!answer.empty())
            dialog.OnPasswordChanged(answer);
        platform::WipeText(answer);
        if (!read)
            return 0;

        const StrVector& items = dialog.GetItems();
        if (dialog.IsChoiceEnabled() && !items.empty()) {
            for (size_t i = 0; i < items.size(); ++i)
                ConsoleWrite(out_, "  " + std::to_string(i + 1) + ". " + items[i] + "\n");
            for (;;) {
                label(TRecLogin::kDatabaseLabel, dialog.GetDatabase());
                if (!platform::ReadConsoleLine(answer, TRecLogin::kReadLimit))
                    return 0;
                if (answer.empty())
                    break;
                int chosen = ChosenEntry(items, answer);
                // An answer that names no entry asks again; an empty one keeps the shown service.
                if (chosen >= 0) {
                    dialog.OnDatabaseChanged(items[chosen]);
                    break;
                }
            }
        } else {
            ConsoleWrite(out_, dialog.GetCaption(TRecLogin::kDatabaseLabel) + " " +
                                   dialog.GetDatabase() + "\n");
        }
        // Otherwise, for example when the password is still empty, the whole dialog is asked again
        // from its title.
        if (dialog.IsOkEnabled())
            return 1;
    }
}

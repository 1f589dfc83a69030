// The login dialog: asks for a user name, a password and a database service.
//
// TRecLogin is the dialog's model: the texts that go in and come out, the
// captions, the services offered and the state of the controls (which service
// is selected, whether OK can be pressed). A LoginPrompter shows it and feeds
// it what the user typed: the console prompter (password without echo) when
// standard input is a terminal, otherwise none, which answers "cancelled".
// Tests install a prompter of their own.
//
// At most one dialog is the current one of the process; the connection
// creates, runs and destroys it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "GenModules/QorUtils/QoVector.h"

class TRecLogin;

// Shows a login dialog and reports how it ended.
class LoginPrompter {
  public:
    virtual ~LoginPrompter() = default;
    // Runs the dialog, which has been initialised (TRecLogin::OnInitDialog):
    // 1 when it ended with OK, 0 when cancelled.
    virtual int Run(TRecLogin& dialog) = 0;
};

// Prompts on the console: every caption with the current text, the password
// read without echo, the service chosen by number or name when the choice is
// enabled. An empty answer keeps the text shown; end of input cancels.
class ConsoleLoginPrompter : public LoginPrompter {
  public:
    explicit ConsoleLoginPrompter(FILE* out = stdout) : out_(out) {}
    int Run(TRecLogin& dialog) override;

  private:
    FILE* out_;
};

class TRecLogin {
  public:
    enum Caption {
        kUserLabel,
        kPasswordLabel,
        kDatabaseLabel,
        kOkButton,
        kCancelButton,
        kTitle,
        kCaptionCount
    };
    // The user and password boxes take at most this many characters.
    static constexpr size_t kEditLimit = 15;
    // Text read back from a control.
    static constexpr size_t kReadLimit = 99;

    TRecLogin();
    virtual ~TRecLogin();  // wipes the password
    TRecLogin(const TRecLogin&) = delete;
    TRecLogin& operator=(const TRecLogin&) = delete;

    void SetUser(const std::string& user) { user_ = user; }
    void SetPassword(const std::string& password);
    // Upper-cased when not empty.
    void SetDatabase(const std::string& database);
    void SetDatabaseList(const StrVector& list) { databases_ = list; }
    std::string GetUser() const { return user_; }
    std::string GetPassword() const { return password_; }
    std::string GetDatabase() const { return database_; }
    const StrVector& GetDatabaseList() const { return databases_; }

    // Each caption given (not null, not empty) replaces the one shown; the
    // choice flag is stored as given.
    void SetCaptions(const char* userLabel, const char* passwordLabel, const char* databaseLabel,
                     const char* ok, const char* cancel, const char* title, bool choiceEnabled);
    const std::string& GetCaption(Caption which) const { return captions_[which]; }

    // Runs the dialog once through the installed prompter; true for OK. The
    // texts entered stay in the object for the next run.
    bool DoModal();

    // --- the dialog's controls, for prompters ---
    // Fills the controls: the service list upper-cased and sorted, the preset
    // service selected when it is in the list, OK and the list enabled.
    void OnInitDialog();
    // What the user typed into a box (upper-cased and limited to kEditLimit
    // like the box does) or chose in the list; OK follows the three texts.
    void OnUserChanged(const std::string& typed);
    void OnPasswordChanged(const std::string& typed);
    void OnDatabaseChanged(const std::string& chosen);
    // The entries of the service list as the box shows them, in its order.
    const StrVector& GetItems() const { return items_; }
    // The selected entry, or -1 when none is shown.
    int GetSelection() const { return selection_; }
    bool IsOkEnabled() const { return okEnabled_; }
    bool IsChoiceEnabled() const { return choiceEnabled_; }

    // Installs the prompter of every dialog (null: the default, the console
    // prompter on a terminal and cancel otherwise); returns the one before.
    static LoginPrompter* SetPrompter(LoginPrompter* prompter);

    // The process's current dialog, or null.
    static TRecLogin* Current() { return current_; }
    // Creates a dialog and makes it current unless there is one; returns it.
    static TRecLogin& MakeCurrent();
    // Destroys the current dialog; none is current afterwards.
    static void DestroyCurrent();
    // Forgets the current dialog without destroying it.
    static void ForgetCurrent() { current_ = nullptr; }

  private:
    bool AllTextsGiven() const;

    std::string user_;
    std::string password_;
    std::string database_;
    StrVector databases_;
    std::string captions_[kCaptionCount];
    bool choiceEnabled_ = false;

    StrVector items_;
    int selection_ = -1;
    bool okEnabled_ = false;

    static TRecLogin* current_;
};

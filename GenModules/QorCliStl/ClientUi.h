// What the database client classes show their user: the login dialog, the
// messages of a refused login, and errors met while databases are opened.
//
// ClientUi.cpp is the library's user interface (message boxes and the login
// dialog). A program built without any user interface links the client's
// layer libraries without it (not qorclistl) and a file of its own that
// defines these functions: there is then no dialog at all, and the messages
// are dropped or reported in the program's own way.
#pragma once

#include <string>

#include "GenModules/QorUtils/QoVector.h"

class QorExceptBase;

namespace clientui {

// What an interactive login shows in its dialog. An empty caption keeps the
// dialog's own.
struct LoginDialogSetup {
    StrVector services;
    std::string service;
    std::string user;
    std::string password;
    std::string captions[6];  // user, password, database labels, OK, Cancel, title
    bool choiceEnabled = true;
};

// A new connection forgets the process's current login dialog (without
// destroying it).
void ForgetLoginDialog();
// Creates the current login dialog unless there is one, and fills it.
void PrepareLoginDialog(const LoginDialogSetup& setup);
// Runs the current login dialog once. False when it was cancelled (or there
// is none); otherwise user, password and service become what was entered.
bool RunLoginDialog(std::string& user, std::string& password, std::string& service);
// Destroys the current login dialog, if any.
void DropLoginDialog();
// Tells the user why a login was refused (wrong password, unknown or
// disabled user).
void ShowLoginMessage(const std::string& text);
// Reports an error met while a database's version was read; the caller goes
// on opening databases.
void ReportDescriptionError(const QorExceptBase& error);
// Whether the errors of server extension packages name the package and the
// function (the library's build) or carry fewer arguments (a build without a
// user interface).
bool NamePackageErrors();

}  // namespace clientui

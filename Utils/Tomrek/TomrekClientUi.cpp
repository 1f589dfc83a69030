// Tomrek's build of the client classes' user interface: there is none. No
// login dialog exists; why a login was refused is one line on standard error
// (the program reports the failed connection itself on standard output); an
// error met while a database's version is read is written to standard output
// as Tomrek's error report.
#include <cstdio>
#include <string>

#include "GenModules/QorCliStl/ClientUi.h"
#include "Platform/Console.h"
#include "Utils/Tomrek/ErrorReport.h"

namespace {

// An interactive connection attempts once with the user, password and service
// it was given, as if the dialog had been confirmed unchanged; a second
// attempt after a refusal answers "cancelled", so a refused login can never
// be retried for ever with the same data.
bool dialogAttemptPending = false;

}  // namespace

namespace clientui {

void ForgetLoginDialog() {
    dialogAttemptPending = false;
}

void PrepareLoginDialog(const LoginDialogSetup&) {
    dialogAttemptPending = true;
}

bool RunLoginDialog(std::string&, std::string&, std::string&) {
    bool attempt = dialogAttemptPending;
    dialogAttemptPending = false;
    return attempt;
}

void DropLoginDialog() {
    dialogAttemptPending = false;
}

void ShowLoginMessage(const std::string& text) {
    platform::ConsoleWrite(stderr, text + "\n");
}

void ReportDescriptionError(const QorExceptBase& error) {
    platform::ConsoleWrite(stdout, FormatErrorReport(error));
}

// Errors of server extension packages carry fewer arguments here.
bool NamePackageErrors() {
    return false;
}

}  // namespace clientui

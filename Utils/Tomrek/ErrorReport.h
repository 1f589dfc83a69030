// Tomrek's error report: how the program shows a library exception on
// standard output, both when it ends the run and when one is met while a
// database is opened.
#pragma once

#include <string>

class QorExceptBase;

// The exception's text, a line of 49 hyphens, an empty line, the
// "additional data" label, the error-code label with the code, and the throw
// location as three labelled lines. No line feed at the end; percent signs in
// the texts stay as they are.
std::string FormatErrorReport(const QorExceptBase& error);

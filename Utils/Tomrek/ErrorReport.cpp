/*
 * Builds the report by appending the exception's message, a rule, the string-table labels with the
 * error code, and the exception's own formatted throw location.
 */
#include "Utils/Tomrek/ErrorReport.h"

#include <string>

#include "GenModules/QorUtils/QorExceptBase.h"
#include "GenModules/QorUtils/QorWinUtils.h"

std::string FormatErrorReport(const QorExceptBase& error) {
    // Each label is read from the string table by its number, with an English text passed as its
    // default.
    std::string additional = LoadResStringDef(24050, "Additional datas:", nullptr, false, false);
    std::string codeLabel = LoadResStringDef(24051, "ErrCode:", nullptr, false, false);
    // Three tab-separated label and value pairs, the last value an integer, filled in by the
    // exception.
    std::string location = error.FormatLocation("%s\t%s\n%s\t%s\n%s\t%d");
    // Built by appending, so a long exception text is never cut.
    std::string report = error.what();
    report += "\n-------------------------------------------------\n\n";
    report += additional;
    report += '\n';
    report += codeLabel;
    report += '\t';
    report += std::to_string(error.GetErrCode());
    report += '\n';
    report += location;
    return report;
}

// The value expressions of SQL statements that need no database: the reading
// of a call's parameters, TO_DATE with its masks, TO_CHAR's masks, SUBSTR,
// ENCODE and the form name.nextval. The statement classes resolve columns,
// ask the server (SYSDATE, sequences) and write fields; these helpers do the
// rest.
//
// Calls arrive as the tokenizer's function tokens: the name in upper case,
// then the call as written. Every error is DbDescError 2006 raised with
// ThrowSqlErrorAt at the token handed in, so it reads
// "Error in the row <row>., column <column>.: <message>".
//
// Date masks: Y year, M month, D day, H hour, m minute, S second; a letter
// stands for one digit, so the mask fixes how many digits each part has.
// Any other mask character stands for itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "GenModules/QorCliStl/RecSqlParser.h"
#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorDateTime.h"

namespace sqlvalue {

// Appends the parameters of a list of quoted texts 'a', 'b', ... (exactly one
// comma between two of them; a backslash takes the next character as it is).
void ParseParamList(const std::string& text, StrVector& list, const SqlToken& at);

// TO_DATE('value', 'mask'): the value read by the mask as local time. The two
// texts must be of equal length; digits where the mask has a part letter, the
// same character elsewhere; the parts must form a valid date and time.
void ConvertToDate(const std::string& call, qorDate::QorDateTime& out, const SqlToken& at);

// The value formatted by the mask in local time; part letters are filled
// with the part's last digits, zero-padded. A null value gives "".
std::string FormatDateMask(const qorDate::QorDateTime& value, const std::string& mask);

// TO_CHAR(argument, 'mask'): the argument as written (a column or SYSDATE,
// for the statement to resolve) and the mask.
struct ToCharCall {
    std::string argument;
    std::string mask;
};
ToCharCall ParseToChar(const std::string& call, const SqlToken& at);

// SUBSTR(column, start[, length]).
struct SubstrCall {
    std::string column;  // as written
    int32_t start = 0;
    std::optional<int32_t> length;
};
SubstrCall ParseSubstr(const std::string& call, const SqlToken& at);
// The part of the value a SUBSTR takes: start counts from 1 (0 is taken as
// 1), a negative start counts back from the end; no length means to the end.
// A start outside the value or a length below 1 gives "".
std::string Substr(const std::string& value, int32_t start, std::optional<int32_t> length);

// ENCODE('text'): the text upper-cased and scrambled as the user table keeps
// names and passwords. "(" must follow the name directly.
std::string Encode(const std::string& call, const SqlToken& at);

// Whether the value is name.nextval (the text after the first "." equals
// "nextval" without regard to case); if so the value is cut down to the name.
bool IsSequenceValue(std::string& value);

// Whether a field of the type letter holds numbers (d, i, l, s, F, f).
bool IsNumberField(char type);
// Whether the text is wholly a number that a field of the type holds
// exactly: for d, i, l and s an optional sign and decimal digits within the
// field's range (d, and l and s when unsigned, from 0); for F and f a decimal
// number (optional sign, digits with an optional fraction and exponent) read
// completely, finite, and for f within the range of a float. True for the
// other types, which have no number rule. Stricter than the fields' own text
// rule, which takes the number a text begins with.
bool IsWholeNumber(std::string_view text, char type, bool isUnsigned);

// The text a field of the type takes for a date-time: "F" the number
// YYYYMMDDhhmmss, "l" the seconds since 1970 (UTC). False for other types and
// for times a 4-byte field cannot hold.
bool DateTimeFieldText(const qorDate::QorDateTime& value, char type, std::string& out);
// The reverse: a field's text of type "F" or "l" as a date-time. False for
// other types and for texts that hold no date-time.
bool DateTimeFromFieldText(const std::string& text, char type, qorDate::QorDateTime& out);

}  // namespace sqlvalue

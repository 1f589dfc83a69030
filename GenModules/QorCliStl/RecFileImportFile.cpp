// The runner's files: script files and the delimited-text import.
#include <cerrno>
#include <new>
#include <vector>

#include "GenModules/QorCliStl/DbDescError.h"
#include "GenModules/QorCliStl/RecFileImport.h"
#include "GenModules/QorCliStl/RecSqlValue.h"
#include "GenModules/QorCliStl/TransactionScope.h"
#include "Platform/FileSys.h"
#include "Platform/Wipe.h"

namespace {

constexpr char kSeparator = ',';
constexpr char kQuote = '"';
constexpr char kEscape = '\\';

}  // namespace

void RecFileImport::Open(const std::string& fileName, const DbDescMap& map,
                         const std::string& target) {
    if (!LoadFile(fileName))
        dberr::Raise(dberr::kReadError, QOR_HERE);
    fileName_ = fileName;
    target_ = target;
    UseMap(map);
    if (!target_.empty())
        ImportTable();
    else
        RunScript();
}

int32_t RecFileImport::ReadTextFile(const std::string& path, std::string& text, std::string& why) {
    try {
        if (!platform::ReadRegularFile(path, kMaxFileSize, text)) {
            const int error = errno;
            platform::WipeText(text);
            if (error == ENOMEM) {
                why.clear();
                return dberr::kNoMemory;
            }
            why = error == EISDIR || error == ENODEV ? "Not a regular file!"
                  : error == EFBIG                   ? "File larger than 64 MiB!"
                  : error == EIO                     ? "File read error!"
                                                     : "File cannot open!";
            return dberr::kReadError;
        }
    } catch (const std::bad_alloc&) {
        platform::WipeText(text);
        why.clear();
        return dberr::kNoMemory;
    }
    if (text.empty()) {
        why = "File read error!";
        return dberr::kReadError;
    }
    return 0;
}

bool RecFileImport::LoadFile(const std::string& fileName) {
    std::string text;
    std::string why;
    if (ReadTextFile(fileName, text, why) != 0)
        return false;
    UseText(std::move(text));
    return true;
}

void RecFileImport::RunScript() {
    // A script that cannot be split is a run that ends too.
    const RunWipe wipe{*this, statements_};
    try {
        statements_ = Split();
        ExecuteStatements();
    } catch (const QorExceptBase& e) {
        message_ = e.what();
        throw;
    }
}

const std::string& RecFileImport::NextValue() {
    value_.clear();
    bool quoting = false;
    const size_t end = text_.size();
    while (readPosition_ < end) {
        // A run of plain bytes is taken at once.
        size_t run = readPosition_;
        while (run < end && text_[run] != kSeparator && text_[run] != kQuote &&
               text_[run] != kEscape && text_[run] != '\r' && text_[run] != '\n')
            ++run;
        value_.append(text_, readPosition_, run - readPosition_);
        readPosition_ = run;
        if (readPosition_ == end)
            break;
        const char c = text_[readPosition_++];
        if (c == '\r' || c == '\n') {
            // CR LF ends one value.
            if (c == '\r' && readPosition_ < end && text_[readPosition_] == '\n')
                ++readPosition_;
            break;
        }
        if (c == kSeparator) {
            if (!quoting)
                break;
            value_ += c;
        } else if (c == kEscape) {
            // An escape at the very end has nothing to take.
            if (readPosition_ < end)
                value_ += text_[readPosition_++];
        } else {
            quoting = !quoting;
        }
    }
    return value_;
}

void RecFileImport::OpenTarget(RecTable& table, std::string& target) {
    const size_t dot = target.find('.');
    if (dot == std::string::npos)
        dberr::Raise(dberr::kNoTablespace, QOR_HERE);
    const std::string database = target.substr(0, dot);
    target = target.substr(dot + 1);
    targetDb_ = std::make_unique<DbDesc>(map_.GetDbDesc(database));
    table = RecTable(*targetDb_, target);
}

void RecFileImport::ImportTable() {
    RecTable table;
    OpenTarget(table, target_);
    const int32_t fieldCount = table.GetFldCount();
    // Records are counted by values: a table without fields cannot take any.
    if (fieldCount == 0)
        dberr::Raise(dberr::kNoField, QOR_HERE, StrVector(table.GetFullName()));

    // The fields in value order, found once.
    std::vector<RecFld*> fields;
    for (int32_t i = 0; i < fieldCount; ++i)
        fields.push_back(&table.GetFldAt(i));

    TransactionScope transaction(map_, "IMPORT", QOR_HERE);
    int32_t index = 0;
    int64_t record = 1;
    bool leftover = false;  // a value of an unfinished record that is not empty
    while (readPosition_ < text_.size()) {
        if (index == 0)
            table.ClearRecord();
        const std::string& value = NextValue();
        leftover = leftover || !value.empty();
        RecFld& field = *fields[static_cast<size_t>(index)];
        // A number field takes only a whole number it holds: the field's own
        // text rule would store 0 for "abc" and 12 for "12ab".
        const DbdFieldEntry entry = field.GetDescriptor();
        if (!value.empty() &&
            !sqlvalue::IsWholeNumber(value, entry.type, (entry.flags & kDbdFieldUnsigned) != 0))
            dberr::Raise(dberr::kBadFieldValue, QOR_HERE,
                         StrVector(table.GetFullName()) << record << field.GetName() << value);
        try {
            field.SetString(value);
        } catch (const QorExceptBase& e) {
            dberr::Raise(dberr::kBadFieldValue, QOR_HERE,
                         StrVector(table.GetFullName())
                             << record << field.GetName() << value << e.what());
        }
        if (++index == fieldCount) {
            table.NewRec();
            index = 0;
            ++record;
            leftover = false;
        }
    }
    // A record cut short is an error, unless all it has are empty values (a
    // text ending with blank lines).
    if (index != 0 && leftover)
        dberr::Raise(dberr::kMissingItem, QOR_HERE,
                     StrVector(table.GetFullName()) << record << table.GetFldAt(index).GetName());
    transaction.Commit();
}

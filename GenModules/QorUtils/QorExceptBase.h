// The root of the library's exceptions. A throw site gives a small code and a
// location; the text is looked up in the program's string table by code range
// the first time it is asked for, in the current language (what) or a named
// one (WhatIn); see QorWinUtils.h for how a program looks texts up. See
// QorExcept.h for the argument-carrying classes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Where an exception was thrown: source file, function text ("NULL") and line.
class ExceptLocation {
  public:
    ExceptLocation() = default;
    ExceptLocation(const char* file, const char* function, int32_t line)
        : file_(file ? file : ""), function_(function ? function : ""), line_(line) {}

    const std::string& File() const { return file_; }
    const std::string& Function() const { return function_; }
    int32_t Line() const { return line_; }
    bool IsSet() const { return !file_.empty(); }

  private:
    std::string file_;
    std::string function_;
    int32_t line_ = 0;
};

// The location of the throw site: file name, "NULL", line. The file is the
// one the throw stands in, so that the file and the line of a report point
// at the throw (also where a class is spread over several files).
#define QOR_HERE ExceptLocation(__FILE_NAME__, "NULL", __LINE__)

struct CodeRange {
    int32_t low;
    int32_t high;
    bool Contains(int32_t code) const { return code >= low && code <= high; }
};

class QorExceptBase : public std::exception {
  public:
    QorExceptBase(int32_t code, const char* addInfo);
    QorExceptBase(int32_t code, const ExceptLocation& location, const char* addInfo);
    QorExceptBase(const std::string& message, const char* addInfo);
    QorExceptBase(const std::string& message, const ExceptLocation& location, const char* addInfo);
    QorExceptBase(int32_t code, const std::string& message, const ExceptLocation& location,
                  const char* addInfo);
    QorExceptBase(const QorExceptBase&) = default;
    QorExceptBase& operator=(const QorExceptBase&) = default;
    ~QorExceptBase() override = default;

    // The looked-up (and for argument classes, formatted) text in the current
    // language. Never throws.
    const char* what() const noexcept override;

    // The string id for the code: local base + offset, common base + offset, or 0.
    virtual uint16_t GetTextId() const;
    // what() in a language ("" the current one). Never throws.
    virtual const char* WhatIn(const std::string& language = "") const noexcept;
    virtual std::string GetAddInfo() const { return addInfo_; }
    virtual bool IsOutOfCommonRange() const;
    virtual bool IsError() const;
    virtual bool IsErrorClass() const { return false; }
    // The message, looked up in the language on first use and kept, so later
    // requests in any language give the same text.
    virtual const std::string& GetText(const std::string& language = "") const;
    virtual CodeRange GetLocalRange() const { return {0, 249}; }
    virtual int32_t GetLocalBase() const { return 20000; }
    virtual CodeRange GetCommonRange() const { return {250, 499}; }
    virtual int32_t GetCommonBase() const { return 20250; }
    virtual bool IsErrorCode() const;

    int32_t GetErrCode() const { return code_; }
    const ExceptLocation& GetLocation() const { return location_; }
    void GetLocation(ExceptLocation& out) const { out = location_; }
    // "%-12s%s\r\n%-12s%s\r\n%-12s%d" (multi-line) or "%s %s, %s %s, %s %d".
    std::string GetLocationText(bool multiLine) const;
    // The location filled into a format with label, file, label, function, label, line.
    std::string FormatLocation(const char* format) const;
    // The same with the labels in a language.
    std::string GetLocationTextIn(const std::string& language, bool multiLine) const;
    std::string FormatLocationIn(const std::string& language, const char* format) const;

    // The dynamic class name, as the run-time type information gives it.
    std::string ClassName() const;

  protected:
    mutable std::string message_;
    mutable std::string whatCache_;

  private:
    std::string addInfo_;
    int32_t code_;
    ExceptLocation location_;
};

// Index out of range in QoVector: code 17.
class QoVectorExcept : public QorExceptBase {
  public:
    QoVectorExcept() : QorExceptBase(17, nullptr) {}
};

// Key missing in QoMap::Get: code 8.
class QoMapExcept : public QorExceptBase {
  public:
    QoMapExcept() : QorExceptBase(8, nullptr) {}
};

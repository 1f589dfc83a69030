// The argument-carrying exceptions: QorExceptBaseArg fills %1..%n of its text
// from an argument list; QorExceptSys takes its text from the operating
// system; QorExceptTrans carries a server's message. FormatArgs is the
// placeholder formatter they share.
#pragma once

#include "GenModules/QorUtils/QoVector.h"
#include "GenModules/QorUtils/QorExceptBase.h"

// Fills %1..%n of `text` from `args` ("%%" is one '%'; a reference beyond the
// list gives its digits alone). When `unused` is given it receives the
// arguments never referenced (all of them when none was).
std::string FormatArgs(const std::string& text, const StrVector& args, StrVector* unused = nullptr);

class QorExceptBaseArg : public QorExceptBase {
  public:
    QorExceptBaseArg(int32_t code, const StrVector& args, const char* addInfo);
    QorExceptBaseArg(int32_t code, const ExceptLocation& location, const StrVector& args,
                     const char* addInfo);
    QorExceptBaseArg(const std::string& message, const StrVector& args, const char* addInfo);
    QorExceptBaseArg(const std::string& message, const ExceptLocation& location,
                     const StrVector& args, const char* addInfo);
    QorExceptBaseArg(int32_t code, const std::string& message, const ExceptLocation& location,
                     const StrVector& args, const char* addInfo);

    const char* what() const noexcept override;
    const char* WhatIn(const std::string& language = "") const noexcept override;
    virtual const StrVector& GetArgs() const { return args_; }
    // Fills the arguments into a text; arguments without a placeholder take the
    // "%s" places in order, the rest are appended as "\r\n (a, b)".
    virtual std::string FormatArgs(const std::string& text) const;

  protected:
    StrVector args_;
};

// A failure of the operating system: the message is the system's text of the
// code. The library's lookup works it out when the exception is made; the
// language-aware lookup anew at every request, in the language asked for
// (QorTexts.cpp, QorTextsByLanguage.cpp).
class QorExceptSys : public QorExceptBaseArg {
  public:
    QorExceptSys(int32_t sysCode, const ExceptLocation& location, const StrVector& args,
                 const char* addInfo);

    const std::string& GetText(const std::string& language = "") const override;
    // The arguments as the text was last worked out with them.
    const StrVector& GetArgs() const override { return textArgs_; }

  private:
    mutable StrVector textArgs_;
};

// A message from a server extension package, or another exception re-thrown as one.
class QorExceptTrans : public QorExceptBaseArg {
  public:
    QorExceptTrans(int32_t code, const std::string& message, const StrVector& args,
                   const char* addInfo);
    QorExceptTrans(int32_t code, const std::string& message, const ExceptLocation& location,
                   const StrVector& args, const char* addInfo);
    explicit QorExceptTrans(const QorExceptBaseArg& e);
    explicit QorExceptTrans(const QorExceptBase& e);
};

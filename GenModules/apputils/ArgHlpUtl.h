// ArgHlpUtl: a program's command-line options, their parse and their usage text.
//
// An option is a group (a free text naming one logical option, usually its
// title) spelled on the command line by any of its aliases ("-se", "-h"). A
// group of type 1 takes a value glued to its alias ("-seSHOP"); other types
// take none. The built-in group "HELP" has the aliases -? -h -H -help -HELP
// -Help.
//
// All maps and sets order their texts byte by byte (case-sensitive); "alias
// order" and "group order" below mean that order. Texts are code-page-1250
// bytes. Faults are raised as ArgHelperException; nothing is printed here.
// Single-threaded; a program keeps one object for its whole run.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

// The one exception of ArgHlpUtl: a negative code (-993..-1000), the complete
// message and the name of the check that failed.
class ArgHelperException : public std::exception {
  public:
    static constexpr int32_t kDependency = -993;   // a group used without the group it needs
    static constexpr int32_t kRequired = -994;     // a required group not given
    static constexpr int32_t kNoneOfSet = -995;    // no group of an exclusive set given
    static constexpr int32_t kTwoOfSet = -996;     // two groups of an exclusive set given
    static constexpr int32_t kUnknown = -998;      // an argument no alias prefixes
    static constexpr int32_t kUnknownType = -999;  // an alias whose group has no type
    static constexpr int32_t kBadValue = -1000;    // a value given to a group without values

    ArgHelperException(int32_t code, std::string message, std::string where)
        : code_(code), message_(std::move(message)), where_(std::move(where)) {}

    int32_t GetCode() const { return code_; }
    std::string GetMessage() const { return message_; }
    std::string GetWhere() const { return where_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    int32_t code_;
    std::string message_;
    std::string where_;
};

class ArgHlpUtl {
  public:
    static constexpr const char* kHelpGroup = "HELP";
    // The value type of a group that takes a value glued to its alias.
    static constexpr int32_t kValueType = 1;
    // A longer value keeps its first 8192 characters.
    static constexpr size_t kMaxValue = 8192;

    // Registers the built-in group HELP and its six aliases.
    ArgHlpUtl();

    // Name, version, author, description and date of the title and usage text.
    void SetHeader(const std::string& name, const std::string& version, const std::string& author,
                   const std::string& description, const std::string& date);
    // name, " ", date, " By ", author, " (ver.", version, ")".
    std::string GetTitle() const;
    // "For help use -h or -help parameters!".
    const std::string& GetHint() const { return hint_; }

    // The alias now names the group (an alias given again moves to this
    // group); the group's description and type replace earlier ones.
    void AddArg(const std::string& group, const std::string& alias, const std::string& description,
                int32_t type);
    // The group must be given (it need not exist yet).
    void AddRequired(const std::string& group);
    // Exactly one group of each named set must be given.
    void AddExclusive(const std::string& setName, const std::string& group);
    // `group` may be given only together with `needed`.
    void AddDependency(const std::string& group, const std::string& needed);

    // Matches every argument after the program name (element 0) to a group,
    // then, unless help was asked for, checks the exclusive sets, the
    // required groups and the dependencies, in this order. What was parsed
    // before a fault stays. An argument whose index is in `malformed` (its
    // text did not convert; it holds what a report shows) is a bad argument
    // where the walk meets it.
    void Parse(int argc, const char* const* argv);
    void Parse(const std::vector<std::string>& args, const std::set<size_t>& malformed = {});

    bool IsHelp() const { return IsGiven(kHelpGroup); }
    bool IsGiven(const std::string& group) const { return values_.count(group) != 0; }
    // The given value; "" when the group was not given or given without one.
    std::string GetValue(const std::string& group) const;
    // Overwrites the given value's bytes and forgets it (for secrets once used).
    void WipeValue(const std::string& group);
    bool IsRequired(const std::string& group) const { return required_.count(group) != 0; }
    // The group's last alias in alias order; "" when it has none.
    std::string GetAlias(const std::string& group) const;
    // " " and the aliases of the other groups that share an exclusive set
    // with this one, joined by ", " (per set, so a group may come twice).
    std::string GetExclusiveText(const std::string& group) const;
    // " " and the alias of the first group (in key order) this one needs; "".
    std::string GetDependencyText(const std::string& group) const;
    // The usage text: the description, then each group with its aliases.
    std::string GetHelpText() const;

  private:
    void CheckArguments(const std::vector<std::string>& args, const std::set<size_t>& malformed);
    void CheckArgumentsPart2() const;
    void CheckRequired() const;
    void CheckArgumentsPart4() const;
    // The first alias in alias order of each group of the set that is
    // given (or of every group, givenOnly false), joined by ", ".
    std::string SetAliasList(const std::set<std::string>& set, bool givenOnly) const;
    // The group's first alias in alias order; "" when it has none.
    std::string FirstAlias(const std::string& group) const;

    std::string programName_;
    std::string version_;
    std::string hint_ = "For help use -h or -help parameters!";
    std::map<std::string, std::string> aliases_;  // alias -> group
    std::map<std::string, int32_t> types_;        // group -> value type
    std::map<std::string, std::string> values_;   // group -> given value
    std::map<std::string, std::string> descriptions_;
    std::string author_ = "Ismeretlen";
    std::string description_;
    std::string date_;
    std::map<std::string, std::set<std::string>> exclusive_;     // set name -> groups
    std::set<std::string> required_;                             // groups
    std::map<std::string, std::set<std::string>> dependencies_;  // needed group -> groups
};

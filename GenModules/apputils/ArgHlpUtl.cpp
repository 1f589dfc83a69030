/*
 * Matches command-line arguments to option groups and builds the usage text from the same
 * registrations. AddArg, AddRequired, AddExclusive and AddDependency fill maps keyed by alias,
 * group or set name. Parse first fills values_ from the arguments; a group's presence there is
 * what IsGiven tests. Unless help was given, Parse then checks exclusive sets, required groups and
 * dependencies against values_, in that order. GetHelpText reads only the registrations, never
 * values_.
 */
#include "GenModules/apputils/ArgHlpUtl.h"

#include "Platform/Cp1250.h"
#include "Platform/Wipe.h"

using namespace platform::literals;

namespace {

// Each fault names one of these as its place; CheckRequired also reports kWhereArguments.
constexpr const char* kWhereArguments = "ArgHlpUtl::CheckArguments";
constexpr const char* kWherePart2 = "ArgHlpUtl::CheckArgumentsPart2";
constexpr const char* kWherePart4 = "ArgHlpUtl::CheckArgumentsPart4";
// Aliases are right-aligned in a 15-column field: "-se" gets 12 spaces of padding, and an alias of
// 15 or more characters gets none.
constexpr size_t kAliasWidth = 15;
// 18 columns is the 15-column alias field plus the 3 characters of " - ", so notes line up under
// each group's description.
const std::string kIndent(18, ' ');

// compare stops at the end of text, so a text shorter than prefix never matches; an empty prefix
// always does.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The type is 0, so a glued value is refused: "-hX" is no exact alias and its first prefixing
// alias is "-h", so it fails with kBadValue.
ArgHlpUtl::ArgHlpUtl() {
    for (const char* alias : {"-?", "-h", "-H", "-help", "-HELP", "-Help"})
        AddArg(kHelpGroup, alias, "For help.", 0);
}

void ArgHlpUtl::SetHeader(const std::string& name, const std::string& version,
                          const std::string& author, const std::string& description,
                          const std::string& date) {
    programName_ = name;
    version_ = version;
    author_ = author;
    description_ = description;
    date_ = date;
}

std::string ArgHlpUtl::GetTitle() const {
    return programName_ + " " + date_ + " By " + author_ + " (ver." + version_ + ")";
}

void ArgHlpUtl::AddArg(const std::string& group, const std::string& alias,
                       const std::string& description, int32_t type) {
    aliases_[alias] = group;
    types_[group] = type;
    descriptions_[group] = description;
}

void ArgHlpUtl::AddRequired(const std::string& group) {
    required_.insert(group);
}

void ArgHlpUtl::AddExclusive(const std::string& setName, const std::string& group) {
    exclusive_[setName].insert(group);
}

void ArgHlpUtl::AddDependency(const std::string& group, const std::string& needed) {
    // Keyed by the needed group, so one needed group can gather many dependants.
    dependencies_[needed].insert(group);
}

void ArgHlpUtl::Parse(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    Parse(args);
}

void ArgHlpUtl::Parse(const std::vector<std::string>& args, const std::set<size_t>& malformed) {
    CheckArguments(args, malformed);
    // Argument faults are raised before this, but help skips the later checks, so "-h" alone
    // passes even with required groups missing.
    if (IsHelp())
        return;
    CheckArgumentsPart2();
    CheckRequired();
    CheckArgumentsPart4();
}

std::string ArgHlpUtl::GetValue(const std::string& group) const {
    auto it = values_.find(group);
    return it == values_.end() ? std::string() : it->second;
}

void ArgHlpUtl::WipeValue(const std::string& group) {
    auto it = values_.find(group);
    if (it == values_.end())
        return;
    platform::WipeText(it->second);
    values_.erase(it);
}

std::string ArgHlpUtl::GetAlias(const std::string& group) const {
    std::string last;
    // The loop does not stop at a match, so the result is the last alias in byte order; for HELP
    // that is "-help" and not "-?".
    for (const auto& [alias, owner] : aliases_)
        if (owner == group)
            last = alias;
    return last;
}

std::string ArgHlpUtl::FirstAlias(const std::string& group) const {
    for (const auto& [alias, owner] : aliases_)
        if (owner == group)
            return alias;
    return std::string();
}

std::string ArgHlpUtl::GetExclusiveText(const std::string& group) const {
    std::string text;
    for (const auto& [name, members] : exclusive_) {
        // A group may sit in several sets; the text then gathers the other members of each set.
        if (!members.count(group))
            continue;
        for (const std::string& member : members) {
            if (member == group)
                continue;
            // The first alias gets a single leading space and the others ", ", which gives " -a,
            // -b".
            text += text.empty() ? " " : ", ";
            text += GetAlias(member);
        }
    }
    return text;
}

std::string ArgHlpUtl::GetDependencyText(const std::string& group) const {
    // Only the first needed group in key order is named, even when the group depends on several.
    for (const auto& [needed, groups] : dependencies_)
        if (groups.count(group))
            return " " + GetAlias(needed);
    return std::string();
}

std::string ArgHlpUtl::GetHelpText() const {
    std::string text = "\n" + description_ + "\n\n";
    // Groups come in group order; a group whose aliases all moved elsewhere still gets its
    // heading, with no alias lines.
    for (const auto& [group, description] : descriptions_) {
        text += group + ":\n";
        bool first = true;
        for (const auto& [alias, owner] : aliases_) {
            if (owner != group)
                continue;
            if (alias.size() < kAliasWidth)
                text.append(kAliasWidth - alias.size(), ' ');
            text += alias;
            // Only the first alias of a group carries its description; the others stand alone on
            // their lines.
            if (first)
                text += " - " + description;
            first = false;
            text += "\n";
        }
        text += "\n";
        if (std::string exclusive = GetExclusiveText(group); !exclusive.empty())
            text += kIndent +
                    "A paraméter nem használható együtt az alábbi paraméterekkel:"_cp1250.str() +
                    exclusive + "\n\n";
        if (std::string dependency = GetDependencyText(group); !dependency.empty())
            text += kIndent +
                    "A paraméter csak az alábbi paraméterekkel együtt használható:"_cp1250.str() +
                    dependency + "\n\n";
        if (IsRequired(group))
            text += kIndent + "Required parameter!\n\n";
    }
    return text;
}

void ArgHlpUtl::CheckArguments(const std::vector<std::string>& args,
                               const std::set<size_t>& malformed) {
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Checked before any matching, so even a malformed argument that spells an exact alias is
        // refused.
        if (malformed.count(i))
            throw ArgHelperException(ArgHelperException::kBadValue,
                                     "Hibás paraméter:"_cp1250.str() + arg, kWhereArguments);
        // An exact match leaves the value empty, even for a value-type group: "-se" alone counts
        // as given.
        if (auto exact = aliases_.find(arg); exact != aliases_.end()) {
            // An exact alias is accepted whatever its group's type.
            values_[exact->second] = "";
            continue;
        }
        // The first alias in alias order that prefixes the argument: a
        // shorter alias shadows a longer one it prefixes.
        auto match = aliases_.end();
        // For "-seSHOP", the alias "-se" prefixes it, so the se group gets the value "SHOP".
        for (auto it = aliases_.begin(); it != aliases_.end(); ++it)
            if (StartsWith(arg, it->first)) {
                match = it;
                break;
            }
        if (match == aliases_.end())
            throw ArgHelperException(ArgHelperException::kUnknown,
                                     "Ismeretlen paraméter:"_cp1250.str() + arg, kWhereArguments);
        const std::string& group = match->second;
        auto type = types_.find(group);
        if (type == types_.end())
            throw ArgHelperException(ArgHelperException::kUnknownType,
                                     "Ismeretlen paraméter típus:"_cp1250.str() + group,
                                     kWhereArguments);
        if (type->second != kValueType)
            throw ArgHelperException(ArgHelperException::kBadValue,
                                     "Hibás paraméter:"_cp1250.str() + arg, kWhereArguments);
        // A group given twice keeps its last value; substr keeps at most kMaxValue bytes.
        values_[group] = arg.substr(match->first.size(), kMaxValue);
    }
}

std::string ArgHlpUtl::SetAliasList(const std::set<std::string>& set, bool givenOnly) const {
    std::string list;
    std::set<std::string> listed;
    for (const auto& [alias, group] : aliases_) {
        // The short-circuit means listed records only groups that qualify, so each one contributes
        // just its first alias.
        if (!set.count(group) || (givenOnly && !IsGiven(group)) || !listed.insert(group).second)
            continue;
        if (!list.empty())
            list += ", ";
        list += alias;
    }
    return list;
}

void ArgHlpUtl::CheckArgumentsPart2() const {
    for (const auto& [name, groups] : exclusive_) {
        int given = 0;
        for (const std::string& group : groups)
            if (IsGiven(group) && ++given == 2)
                throw ArgHelperException(
                    ArgHelperException::kTwoOfSet,
                    "Az alábbi paraméterek közül csak egyet szabad megadni: "_cp1250.str() +
                        SetAliasList(groups, true),
                    kWherePart2);
        // Together with the throw above, each set requires exactly one given group.
        if (given == 0)
            throw ArgHelperException(
                ArgHelperException::kNoneOfSet,
                "Az alábbi paraméterek közül egyet meg kell adni: "_cp1250.str() +
                    SetAliasList(groups, false),
                kWherePart2);
    }
}

void ArgHlpUtl::CheckRequired() const {
    for (const std::string& group : required_) {
        if (IsGiven(group))
            continue;
        // A required group without any alias cannot be given, and is not reported.
        std::string alias = FirstAlias(group);
        if (!alias.empty())
            throw ArgHelperException(
                ArgHelperException::kRequired,
                "Az alábbi paraméter használata kötelező: "_cp1250.str() + alias, kWhereArguments);
    }
}

void ArgHlpUtl::CheckArgumentsPart4() const {
    // Groups are checked in group order and the first unmet need is thrown; only given groups are
    // ever checked.
    for (const auto& [group, value] : values_)
        for (const auto& [needed, groups] : dependencies_)
            if (groups.count(group) && !IsGiven(needed))
                throw ArgHelperException(
                    ArgHelperException::kDependency,
                    "A "_cp1250.str() + GetAlias(group) +
                        " paraméter csak az alábbi paraméterrel együtt használható: "_cp1250.str() +
                        GetAlias(needed),
                    kWherePart4);
}

#include "Platform/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "Platform/AsciiText.h"
#include "Platform/Console.h"
#include "Platform/FileSys.h"

namespace platform {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    return AsciiEqualNoCase(a, b);
}

bool NameLess(const std::string& a, const std::string& b) {
    return AsciiLessNoCase(a, b);
}

// No name, path or text holds a NUL: every reader would take it for the end.
bool HasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// A key path with its components checked: none empty. "" when invalid.
std::string NormalisePath(std::string_view path) {
    if (path.empty() || HasNul(path))
        return "";
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        size_t len = (end == std::string_view::npos ? path.size() : end) - start;
        if (len == 0)
            return "";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::string(path);
}

// True when `path` lies below `key` (case-insensitively); `child` is then its
// first component below `key`.
bool IsBelow(const std::string& path, const std::string& key, std::string* child) {
    if (path.size() <= key.size() + 1 || path[key.size()] != '\\' ||
        !SameName(std::string_view(path).substr(0, key.size()), key))
        return false;
    if (child) {
        std::string rest = path.substr(key.size() + 1);
        *child = rest.substr(0, rest.find('\\'));
    }
    return true;
}

// The lines of the file that are not keys or values (comments, blank lines)
// are kept with the key or value they stand before, and written back there.
struct Section {
    std::string path;
    std::string lead;  // the lines before its "[path]" line
    std::vector<std::pair<std::string, RegKey::Value>> values;
    std::vector<std::string> valueLeads;  // the lines before each value's line
};

// A section with more values than this finds them through an index while it
// is read.
constexpr size_t kIndexedValues = 16;

// The sections of the file, found by their folded path in constant time, so
// that a file with many keys is read in linear time.
struct Store {
    std::vector<Section> sections;
    std::unordered_map<std::string, size_t> index;  // folded path -> section
    std::string tail;                               // the lines after the last key or value
    bool blank = true;                              // the file was missing or empty

    Section* Find(std::string_view path) {
        auto it = index.find(AsciiLower(path));
        return it == index.end() ? nullptr : &sections[it->second];
    }
    Section& Add(const std::string& path) {
        index.emplace(AsciiLower(path), sections.size());
        sections.push_back(Section{path, {}, {}, {}});
        return sections.back();
    }
    Section& FindOrAdd(const std::string& path) {
        auto [it, added] = index.try_emplace(AsciiLower(path), sections.size());
        if (added)
            sections.push_back(Section{path, {}, {}, {}});
        return sections[it->second];
    }
    // The key's own lines go; the lines that stood before it stay in place.
    void Remove(const Section* s) {
        size_t at = static_cast<size_t>(s - sections.data());
        std::string& next = at + 1 < sections.size() ? sections[at + 1].lead : tail;
        next.insert(0, s->lead);
        sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(at));
        index.clear();
        for (size_t i = 0; i < sections.size(); ++i)
            index.emplace(AsciiLower(sections[i].path), i);
    }
    bool HasBelow(const std::string& path) const {
        return std::any_of(sections.begin(), sections.end(),
                           [&](const Section& s) { return IsBelow(s.path, path, nullptr); });
    }
    bool Exists(const std::string& path) { return Find(path) || HasBelow(path); }
    std::vector<std::string> SubKeys(const std::string& path) const {
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        std::string child;
        for (const auto& s : sections) {
            if (IsBelow(s.path, path, &child) && seen.insert(AsciiLower(child)).second)
                names.push_back(child);
        }
        std::sort(names.begin(), names.end(), NameLess);
        return names;
    }
};

// --- the file format ---

std::string Escape(std::string_view text, bool name) {
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || c == '%' || (name && c == '=')) {
            out += '%';
            AppendHexByte(out, c);
        } else {
            out += ch;
        }
    }
    return out;
}

bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= text.size())
            return false;
        auto r = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + i + 3)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

bool ParseValue(std::string_view line, std::string& name, RegKey::Value& value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !Unescape(line.substr(0, eq), name) || name.empty())
        return false;
    std::string_view rest = line.substr(eq + 1);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view type = rest.substr(0, colon);
    std::string_view data = rest.substr(colon + 1);
    if (type == "text") {
        value.type = kRegText;
        return Unescape(data, value.data);
    }
    if (type == "dword") {
        uint32_t number = 0;
        auto r = std::from_chars(data.data(), data.data() + data.size(), number);
        if (data.empty() || r.ec != std::errc() || r.ptr != data.data() + data.size())
            return false;
        value.type = kRegDword;
        value.data.assign(4, '\0');
        for (int i = 0; i < 4; ++i)
            value.data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
        return true;
    }
    return false;
}

uint32_t DwordOf(const std::string& data) {
    uint32_t number = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i)
        number |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return number;
}

// A registry file that cannot be used reads as holding no keys, so a caller
// falls back to its defaults as for a key never written; standard error says
// which file (and line) it was.
bool Unusable(const std::string& file, size_t line, const char* why) {
    std::string text = "registry " + file;
    if (line)
        text += ", line " + std::to_string(line);
    ErrorLine(text + ": " + why);
    return false;
}

// Reads the store; a missing file is an empty store. False when the file
// cannot be read or parsed.
bool Load(const std::string& file, Store& store) {
    store = Store();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int error = errno;
        struct stat st;
        if (stat(file.c_str(), &st) != 0 && errno == ENOENT)
            return true;
        return Unusable(file, 0, std::strerror(error));
    }
    std::string line;
    Section* current = nullptr;
    std::unordered_map<std::string, size_t> valueIndex;  // of the current section, when large
    std::string pending;                                 // comments and blank lines not yet placed
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        store.blank = false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#') {
            pending += line;
            pending += '\n';
            continue;
        }
        if (line.find("%00") != std::string::npos)
            return Unusable(file, number, "%00 in a name or text, which would cut it short");
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            std::string path;
            if (close == std::string::npos || close == 0 ||
                !Unescape(std::string_view(line).substr(1, close - 1), path) ||
                NormalisePath(path).empty())
                return Unusable(file, number, "not a key");
            // A key named again adds its values to the first; its header goes.
            if (Section* seen = store.Find(path)) {
                current = seen;
            } else {
                current = &store.Add(path);
                current->lead = std::move(pending);
                pending.clear();
            }
            if (!valueIndex.empty())
                valueIndex = {};
            continue;
        }
        std::string name;
        RegKey::Value value;
        if (!current)
            return Unusable(file, number, "a value before the first key");
        if (!ParseValue(line, name, value))
            return Unusable(file, number, "not a value (name=text:data or name=dword:number)");
        auto& values = current->values;
        // Few values are searched in turn; many through an index of their own.
        size_t at = values.size();
        if (values.size() < kIndexedValues) {
            at = static_cast<size_t>(
                std::find_if(values.begin(), values.end(),
                             [&](const auto& v) { return SameName(v.first, name); }) -
                values.begin());
        } else {
            if (valueIndex.empty())
                for (size_t i = 0; i < values.size(); ++i)
                    valueIndex.emplace(AsciiLower(values[i].first), i);
            at = valueIndex.try_emplace(AsciiLower(name), values.size()).first->second;
        }
        if (at < values.size()) {
            values[at].second = value;
            current->valueLeads[at] += pending;
        } else {
            values.emplace_back(name, value);
            current->valueLeads.push_back(pending);
        }
        pending.clear();
    }
    store.tail = std::move(pending);
    return !in.bad() || Unusable(file, 0, "read error");
}

// The file in the order it was read, new keys and values at the end of theirs;
// a new file starts with a line saying what it is.
std::string Format(const Store& store) {
    std::ostringstream out;
    if (store.blank)
        out << "# Registry of the qor programs: [key], then name=text:data or name=dword:number.\n";
    for (const auto& s : store.sections) {
        out << s.lead << '[' << Escape(s.path, false) << "]\n";
        for (size_t i = 0; i < s.values.size(); ++i) {
            const auto& [name, value] = s.values[i];
            out << s.valueLeads[i] << Escape(name, true) << '=';
            if (value.type == kRegDword)
                out << "dword:" << DwordOf(value.data) << '\n';
            else
                out << "text:" << Escape(value.data, false) << '\n';
        }
    }
    out << store.tail;
    return out.str();
}

std::string DirOf(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

// Writes the store to a temporary file beside the registry and renames it over.
bool Save(const std::string& file, const Store& store) {
    std::string text = Format(store);
    std::string tmp = file + ".XXXXXX";
    int fd = mkstemp(tmp.data());  // mode 0600
    if (fd < 0)
        return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

// Runs a change of the store under the writers' lock: load, change, save.
// `change` answers false to leave the file as it is.
template <typename Change>
bool Modify(Change change) {
    std::string file = RegistryFile();
    if (!MakePrivateDirs(DirOf(file)))
        return false;
    int lock = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return false;
    bool ok = false;
    if (flock(lock, LOCK_EX) == 0) {
        Store store;
        ok = Load(file, store) && change(store) && Save(file, store);
    }
    close(lock);
    return ok;
}

}  // namespace

std::string RegistryFile() {
    const char* explicitFile = std::getenv("QOR_REGISTRY");
    if (explicitFile && *explicitFile)
        return explicitFile;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        base = AccountHome() + "/.config";
    }
    return base + "/qor/registry";
}

bool RegKey::Open(std::string_view path) {
    Close();
    std::string key = NormalisePath(path);
    Store store;
    if (key.empty() || !Load(RegistryFile(), store) || !store.Exists(key))
        return false;
    if (const Section* s = store.Find(key))
        values_ = s->values;
    subkeys_ = store.SubKeys(key);
    path_ = key;
    open_ = true;
    return true;
}

bool RegKey::Create(std::string_view path) {
    Close();
    std::string key = NormalisePath(path);
    if (key.empty())
        return false;
    Store snapshot;
    bool ok = Modify([&](Store& store) {
        if (!store.Find(key))
            store.Add(key);
        snapshot = store;
        return true;
    });
    if (!ok)
        return false;
    values_ = snapshot.Find(key)->values;
    subkeys_ = snapshot.SubKeys(key);
    path_ = key;
    open_ = writable_ = true;
    return true;
}

void RegKey::Close() {
    path_.clear();
    open_ = writable_ = false;
    values_.clear();
    subkeys_.clear();
}

bool RegKey::Query(std::string_view name, uint32_t& type, std::string& data) const {
    for (const auto& [n, value] : values_) {
        if (SameName(n, name)) {
            type = value.type;
            data = value.data;
            if (type == kRegText)
                data.push_back('\0');
            return true;
        }
    }
    return false;
}

bool RegKey::Set(std::string_view name, Value value) {
    if (!open_ || !writable_ || name.empty() || HasNul(name) ||
        (value.type == kRegText && HasNul(value.data)))
        return false;
    auto apply = [&](std::vector<std::pair<std::string, Value>>& values) {
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& v) { return SameName(v.first, name); });
        if (it != values.end()) {
            it->second = value;
            return false;
        }
        values.emplace_back(std::string(name), value);
        return true;  // a new value
    };
    bool ok = Modify([&](Store& store) {
        Section* s = store.Find(path_);
        if (!s)  // removed by another program meanwhile: created again
            s = &store.Add(path_);
        if (apply(s->values))
            s->valueLeads.emplace_back();
        return true;
    });
    if (ok)
        apply(values_);
    return ok;
}

bool RegKey::SetText(std::string_view name, std::string_view text) {
    return Set(name, Value{kRegText, std::string(text)});
}

bool RegKey::SetDword(std::string_view name, uint32_t number) {
    Value value{kRegDword, std::string(4, '\0')};
    for (int i = 0; i < 4; ++i)
        value.data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
    return Set(name, value);
}

bool RegKey::EnumSubKey(size_t index, std::string& name) const {
    if (index >= subkeys_.size())
        return false;
    name = subkeys_[index];
    return true;
}

bool RegDeleteKey(std::string_view parent, std::string_view name) {
    std::string key = NormalisePath(std::string(parent) + "\\" + std::string(name));
    if (NormalisePath(parent).empty() || name.empty() ||
        name.find('\\') != std::string_view::npos || key.empty())
        return false;
    return Modify([&](Store& store) {
        Section* s = store.Find(key);
        if (!s || store.HasBelow(key))
            return false;
        store.Remove(s);
        return true;
    });
}

}  // namespace platform

#include "GenModules/QorCliStl/QoConn.h"

#include <cstddef>
#include <cstring>

#include "Platform/NameCheck.h"
#include "Platform/Process.h"
#include "Platform/Registry.h"

// The login block crosses into the client library as it stands.
static_assert(sizeof(LoginBlock) == 251);
static_assert(offsetof(LoginBlock, useLock) == 201 && offsetof(LoginBlock, enableEvents) == 202);

namespace {

// The size of the data buffer a value is read into; larger values cannot be read.
constexpr size_t kValueBufferSize = 260;
constexpr size_t kTextField = 32;

std::string ConfigKey(const std::string& service) {
    return std::string(QoConn::kConfigRoot) + "\\" + service;
}

// The raw data of a value, when it can be read into the value buffer.
bool QueryData(const platform::RegKey& key, const char* name, std::string& data) {
    uint32_t type = 0;
    return key.Query(name, type, data) && data.size() <= kValueBufferSize;
}

// A text value into a 32-byte field, when it is shorter than the field.
bool ReadText(const platform::RegKey& key, const char* name, char (&field)[kTextField]) {
    std::string data;
    if (!QueryData(key, name, data))
        return false;
    size_t len = strnlen(data.data(), data.size());
    if (len >= kTextField)
        return false;
    memcpy(field, data.data(), len);
    field[len] = '\0';
    return true;
}

// The first `width` bytes of a value's data, little-endian (missing bytes are 0).
bool ReadNumber(const platform::RegKey& key, const char* name, size_t width, uint32_t& out) {
    std::string data;
    if (!QueryData(key, name, data))
        return false;
    out = 0;
    for (size_t i = 0; i < width && i < data.size(); ++i)
        out |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return true;
}

// A text field as written: up to its terminator, never past the field.
std::string_view FieldText(const char (&field)[kTextField]) {
    return std::string_view(field, strnlen(field, kTextField));
}

}  // namespace

bool QoConn::ReadConfig(const std::string& service, LoginBlock& block) {
    memset(&block, 0, sizeof block);
    platform::RegKey key;
    if (!platform::IsSafeName(service) || !key.Open(ConfigKey(service)))
        return false;
    if (ReadText(key, "service", block.service))
        configuredService_ = block.service;
    ReadText(key, "server", block.server);
    ReadText(key, "defaultuser", block.user);
    ReadText(key, "openmode", block.openMode);
    // Packed fields: read into a local, then stored.
    uint32_t number = 0;
    if (ReadNumber(key, "useblob", 1, number))
        block.useBlob = static_cast<uint8_t>(number);
    if (ReadNumber(key, "timeout", 4, number))
        block.timeOut = static_cast<int32_t>(number);
    if (ReadNumber(key, "enableevents", 1, number))
        block.enableEvents = static_cast<uint8_t>(number);
    if (ReadNumber(key, "uselock", 1, number))
        block.useLock = static_cast<uint8_t>(number);
    std::string computer = platform::ComputerName();
    if (computer.size() < kTextField)
        memcpy(block.computerName, computer.c_str(), computer.size() + 1);
    if (ReadNumber(key, "regdbpages", 1, number))
        block.regDbPages = static_cast<int32_t>(number);
    if (ReadNumber(key, "regowlpages", 1, number))
        block.regOwlPages = static_cast<int32_t>(number);
    block.processId = static_cast<int32_t>(platform::ProcessId());
    block.size = kLoginBlockSize;
    block.version = kLoginBlockVersion;
    block.reserved[0] = '\0';
    return true;
}

bool QoConn::WriteConfig(const std::string& service, const LoginBlock& block) {
    platform::RegKey key;
    if (!platform::IsSafeName(service) || !key.Create(ConfigKey(service)))
        return false;
    bool ok = key.SetText("service", FieldText(block.service));
    ok = key.SetText("server", FieldText(block.server)) && ok;
    ok = key.SetText("defaultuser", FieldText(block.user)) && ok;
    ok = key.SetText("openmode", FieldText(block.openMode)) && ok;
    ok = key.SetDword("useblob", block.useBlob) && ok;
    ok = key.SetDword("timeout", static_cast<uint32_t>(block.timeOut)) && ok;
    ok = key.SetDword("enableevents", block.enableEvents) && ok;
    ok = key.SetDword("uselock", block.useLock) && ok;
    ok = key.SetDword("regdbpages", static_cast<uint32_t>(block.regDbPages)) && ok;
    ok = key.SetDword("regowlpages", static_cast<uint32_t>(block.regOwlPages)) && ok;
    return ok;
}

bool QoConn::DeleteConfig(const std::string& service) {
    return platform::IsSafeName(service) && platform::RegDeleteKey(kConfigRoot, service);
}

void QoConn::GetConfigNames(StrVector& names) {
    platform::RegKey key;
    if (!key.Open(kConfigRoot))
        return;
    std::string name;
    for (size_t i = 0; key.EnumSubKey(i, name); ++i)
        names.push_back(name);
}

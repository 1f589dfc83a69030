// A connection to one database service through the client library.
//
// The connection parameters of each service live in the registry, one key per
// service under "software\qodbclients\<service>"; ReadConfig fills a
// LoginBlock from such a key, WriteConfig writes one, GetConfigNames lists the
// configured services.
#pragma once

#include <cstdint>
#include <string>

#include "GenModules/QorUtils/QoVector.h"
#include "qordbcli/qordbcli_abi.h"

class QoConn {
  public:
    // The registry key holding one key per configured service.
    static constexpr const char* kConfigRoot = "software\\qodbclients";

    QoConn() = default;

    // Fills `block` from the service's key: zeroed first, then the ten values,
    // the computer name, the process id, size and version. A text value of 32
    // characters or more is ignored. The "service" value also becomes the
    // configured service text. False (block all zero) when the key cannot be
    // opened or the name is not one a key may carry.
    bool ReadConfig(const std::string& service, LoginBlock& block);
    // Creates the service's key if needed and writes the ten values of
    // `block` (never its password, computer name or process id). False when
    // the name is refused or any write fails.
    static bool WriteConfig(const std::string& service, const LoginBlock& block);
    // Removes the service's key; true exactly when it was removed.
    static bool DeleteConfig(const std::string& service);
    // Appends the name of every configured service, in sorted order.
    static void GetConfigNames(StrVector& names);

    const std::string& GetConfiguredService() const { return configuredService_; }

  private:
    std::string configuredService_;
};

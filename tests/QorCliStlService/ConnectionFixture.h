// The connection tests' service: "SHOP" on "localhost" with the user
// ADMIN/SECRET and nothing else, configured in the registry, a QoConn not
// connected yet, and a message-box presenter that records every box.
#pragma once

#include <gtest/gtest.h>

#include "FixtureService.h"
#include "GenModules/QorCliStl/QoConn.h"
#include "RecordingPresenter.h"
#include "qordbcli/image/ImageBuilder.h"

namespace qortest {

inline constexpr const char* kServer = "localhost";
inline constexpr const char* kService = "SHOP";

class ConnectionTest : public ::testing::Test {
  protected:
    FixtureService service_{kService, {}, kServer};
    RecordingPresenter boxes_;
};

}  // namespace qortest

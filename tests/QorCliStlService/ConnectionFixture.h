// A configured service per test: a temporary store of the client library's engine
// (QORDB_HOME) holding the service "SHOP" on "localhost" with the user
// ADMIN/SECRET, a registry of its own configuring "SHOP", and a message-box
// presenter that records every box. Every test ends with all library buffers
// released.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "GenModules/QorUtils/QorMsgBox.h"
#include "TempDir.h"
#include "TempRegistry.h"
#include "qordbcli/image/ImageBuilder.h"

namespace qortest {

inline constexpr const char* kServer = "localhost";
inline constexpr const char* kService = "SHOP";

// Records the boxes shown and answers each with its default button.
class RecordingPresenter : public qorutils::MsgBoxPresenter {
  public:
    struct Box {
        std::string caption;
        std::string text;
        std::string details;
    };
    RecordingPresenter() : previous_(qorutils::QorMsgBox::SetPresenter(this)) {}
    ~RecordingPresenter() override { qorutils::QorMsgBox::SetPresenter(previous_); }
    int Present(qorutils::QorMsgBox& box) override {
        boxes.push_back({box.Caption(), box.Text().text, box.Details().text});
        return box.DefaultButton();
    }
    std::vector<Box> boxes;

  private:
    qorutils::MsgBoxPresenter* previous_;
};

class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Adds a user; its user id.
    int32_t AddUser(const std::string& name, const std::string& password, bool enabled = true);
    // Adds a database (versions major, minor, sub, build; none: no
    // "tablespace" row); its database id.
    int32_t AddDatabase(const std::string& name, const qordb::ImageBuilder& image,
                        const std::vector<int32_t>& versions);
    // Inserts a record given as field texts (fields not named stay zero).
    void PutRecord(int32_t dbId, const std::string& table,
                   const std::vector<std::pair<std::string, std::string>>& values);

    TempRegistry registry_;
    TempDir home_;
    RecordingPresenter boxes_;
    int32_t buffersAtStart_ = 0;
};

}  // namespace qortest

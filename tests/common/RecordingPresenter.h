// A message-box presenter for tests: records every box shown and answers
// each with its default button.
#pragma once

#include <string>
#include <vector>

#include "GenModules/QorUtils/QorMsgBox.h"

namespace qortest {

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

}  // namespace qortest

// A login prompter for tests: records what each run of the dialog showed and
// answers with the next scripted entry (cancel when the script is empty).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "GenModules/QorCliStl/TRecLogin.h"

class ScriptedLoginPrompter : public LoginPrompter {
  public:
    struct Answer {
        bool ok = true;  // press OK (when it is enabled) or Cancel
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::optional<std::string> database;
    };
    struct Seen {
        std::string user;
        std::string password;
        std::string database;
        StrVector items;
        int selection;
        bool okEnabled;
        bool choiceEnabled;
        std::string title;
    };

    ScriptedLoginPrompter() : previous_(TRecLogin::SetPrompter(this)) {}
    ~ScriptedLoginPrompter() override { TRecLogin::SetPrompter(previous_); }

    void Push(const Answer& answer) { answers_.push_back(answer); }

    int Run(TRecLogin& d) override {
        seen.push_back(Seen{d.GetUser(), d.GetPassword(), d.GetDatabase(), d.GetItems(),
                            d.GetSelection(), d.IsOkEnabled(), d.IsChoiceEnabled(),
                            d.GetCaption(TRecLogin::kTitle)});
        if (answers_.empty())
            return 0;
        Answer a = answers_.front();
        answers_.pop_front();
        if (a.user)
            d.OnUserChanged(*a.user);
        if (a.password)
            d.OnPasswordChanged(*a.password);
        if (a.database)
            d.OnDatabaseChanged(*a.database);
        return a.ok && d.IsOkEnabled() ? 1 : 0;
    }

    std::vector<Seen> seen;

  private:
    LoginPrompter* previous_;
    std::deque<Answer> answers_;
};

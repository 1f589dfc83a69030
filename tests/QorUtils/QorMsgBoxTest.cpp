/*
 * Tests QorMsgBox by installing presenters through QorMsgBox::SetPresenter in place of a window.
 * ScriptedPresenter records what each box shows and replays queued commands, LayoutPresenter
 * checks the computed geometry after each command, and ConsoleMsgBoxPresenter writes the box into
 * a memory stream. Each presenter puts back the one it replaced when destroyed, so it has to
 * outlive the ShowMessageBox calls it serves; the desktop and measurer tests restore their
 * settings the same way. Together the tests cover button sets chosen by flags, default and escape
 * buttons, custom button tables with callbacks, nested boxes, text preparation, measuring, layout
 * and the details toggle.
 */
#include "GenModules/QorUtils/QorMsgBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>

#include "TestSupport.h"

namespace {

using namespace qorutils;
using qortest::Cp1250;

// Stands for the F1 key in a script.
constexpr int kF1 = -1;

// Records every box it is given and answers it with the next script of
// commands; a script that does not end the box makes it fail (-1).
class ScriptedPresenter : public MsgBoxPresenter {
  public:
    // Seen is a copy taken inside Present, because the box does not outlive the call.
    struct Seen {
        std::string caption;
        std::string text;
        std::string details;
        std::vector<int> ids;
        std::vector<std::string> captions;
        int defaultButton;
        int escape;
    };

    // The constructor installs this presenter and keeps the previous one for the destructor.
    ScriptedPresenter() : previous_(QorMsgBox::SetPresenter(this)) {}
    ~ScriptedPresenter() override { QorMsgBox::SetPresenter(previous_); }

    // Scripts are used in the order boxes are presented, so a box opened from a callback takes the
    // next one in the queue.
    void Script(std::vector<int> commands) { scripts_.push_back(std::move(commands)); }

    int Present(QorMsgBox& box) override {
        Seen seen{box.Caption(),       box.Text().text,    box.Details().text, {}, {},
                  box.DefaultButton(), box.EscapeCommand()};
        for (const MsgBoxButton& b : box.Buttons()) {
            seen.ids.push_back(b.id);
            seen.captions.push_back(b.caption);
        }
        seen_.push_back(seen);
        std::vector<int> script;
        if (!scripts_.empty()) {
            script = scripts_.front();
            scripts_.pop_front();
        }
        // kF1 sends a help request, and any other value is a command. Every reply is recorded.
        for (int command : script) {
            replies_.push_back(command == kF1 ? box.HelpRequest() : box.Command(command));
            // The first command that ends the box returns its result, and the rest of the script
            // is dropped.
            if (box.Ended())
                return box.Result();
        }
        // A missing script, or one that never ends the box, yields -1.
        return -1;
    }

    // seen_ and replies_ grow across boxes until a test clears them.
    std::vector<Seen> seen_;
    std::vector<int> replies_;

  private:
    MsgBoxPresenter* previous_;
    std::deque<std::vector<int>> scripts_;
};

// A program string table with texts for custom button ids.
const platform::StringEntry kProgramEntries[] = {{102, "Sz\xE1z-kett\xF5", 10}};
// The single-entry table is installed for the program module in the custom-button test, where it
// supplies the caption for id 102.
const platform::StringTable kProgramTable{"test", kProgramEntries, 1};

// The first button is the default unless MB_DEFBUTTONn picks the nth, and a choice past the last
// button falls back to the first. Escape is 2 only when a Cancel button exists. Unknown types 7
// and 15 give OK alone. MB_HELP appends 9, details add 24110 before Help, and Help counts as the
// fourth button for MB_DEFBUTTON4.
TEST(QorMsgBoxTest, ButtonSetsDefaultsAndEscape) {
    ScriptedPresenter presenter;
    struct Case {
        uint32_t flags;
        const char* details;
        std::vector<int> ids;
        int defaultButton;
        int escape;
    } cases[] = {
        {0, "", {1}, 1, 0},
        {MB_TOPMOST, "", {1}, 1, 0},
        {MB_OKCANCEL, "", {1, 2}, 1, 2},
        {MB_ABORTRETRYIGNORE, "", {3, 4, 5}, 3, 0},
        {MB_YESNOCANCEL, "", {6, 7, 2}, 6, 2},
        {MB_YESNO, "", {6, 7}, 6, 0},
        {MB_RETRYCANCEL, "", {4, 2}, 4, 2},
        {MB_CANCELTRYCONTINUE, "", {2, 10, 11}, 2, 2},
        {7, "", {1}, 1, 0},
        {15, "", {1}, 1, 0},
        {MB_OKCANCEL | MB_DEFBUTTON2, "", {1, 2}, 2, 2},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, "", {6, 7, 2}, 2, 2},
        {MB_YESNO | MB_DEFBUTTON4, "", {6, 7}, 6, 0},
        {MB_YESNO | 0x400, "", {6, 7}, 6, 0},
        {MB_YESNO | MB_HELP, "", {6, 7, 9}, 6, 0},
        {MB_YESNOCANCEL | MB_HELP | MB_DEFBUTTON4, "", {6, 7, 2, 9}, 9, 2},
        {MB_OKCANCEL | MB_HELP, "why", {1, 2, 24110, 9}, 1, 2},
        {MB_OK | MB_DEFBUTTON2, "why", {1, 24110}, 24110, 0},
    };
    for (const Case& c : cases) {
        // Each box gets command 1. Where 1 is not a button, the box fails, but only the recorded
        // snapshot is checked.
        presenter.Script({1});
        ShowMessageBox(nullptr, "c", "t", c.details, c.flags);
        const ScriptedPresenter::Seen& seen = presenter.seen_.back();
        EXPECT_EQ(seen.ids, c.ids) << std::hex << c.flags;
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << std::hex << c.flags;
        EXPECT_EQ(seen.escape, c.escape) << std::hex << c.flags;
    }
}

// Captions come from the library texts, including their & accelerator markers.
TEST(QorMsgBoxTest, CaptionsKeepTheirMarkers) {
    qortest::LibraryTexts texts;
    ScriptedPresenter presenter;
    presenter.Script({2});
    ShowMessageBox(nullptr, "c", "t", "d", MB_YESNOCANCEL | MB_HELP);
    const std::vector<std::string> expected = {Cp1250("&Igen"), Cp1250("&Nem"), Cp1250("Mégse"),
                                               Cp1250("Rés&zletek"), Cp1250("&Súgó")};
    EXPECT_EQ(presenter.seen_.at(0).captions, expected);
}

// Command 2 ends the box only when it has a Cancel button; otherwise it is ignored and the next
// command decides the result.
TEST(QorMsgBoxTest, CancelClosesOnlyWhenACancelButtonExists) {
    ScriptedPresenter presenter;
    struct Case {
        uint32_t flags;
        std::vector<int> script;
        int result;
    } cases[] = {
        {MB_TOPMOST, {2, 1}, 1},
        {MB_OKCANCEL, {2}, 2},
        {MB_YESNO, {2, 7}, 7},
        {MB_YESNOCANCEL, {2}, 2},
        {MB_ABORTRETRYIGNORE, {2, 5}, 5},
    };
    for (const Case& c : cases) {
        presenter.Script(c.script);
        EXPECT_EQ(ShowMessageBox(nullptr, "c", "t", "", c.flags), c.result) << std::hex << c.flags;
    }
}

// calls holds (command, value) pairs, answer is what the callback returns, and boxWasCurrent
// records whether the calling box was QorMsgBox::Current.
struct CallRecord {
    std::vector<std::pair<int, int32_t>> calls;
    bool answer = false;
    std::vector<bool> boxWasCurrent;
};

// userData carries a CallRecord pointer cast to intptr_t.
bool RecordingCallback(QorMsgBox* box, int command, intptr_t userData, int32_t value) {
    auto* record = reinterpret_cast<CallRecord*>(userData);
    record->calls.emplace_back(command, value);
    record->boxWasCurrent.push_back(box == QorMsgBox::Current());
    return record->answer;
}

TEST(QorMsgBoxTest, CustomButtonsMergeByIdWithCaptionFallbacks) {
    qortest::LibraryTexts texts;
    platform::StringTableInstaller program(platform::ProgramModule(), kProgramTable);
    ScriptedPresenter presenter;
    CallRecord record;
    MsgBoxButtonTable table;
    // Id 1 matches the standard OK, so it keeps the caption "OK" while its value 50 still reaches
    // the callback. Text id 24029 resolves through the library texts. An empty caption for 102
    // falls back to the program table, and 103 and 104 end up empty.
    table.buttons = {MakeButtonInf(1, "Mine", 50),   MakeButtonInf(100, 24029, 51),
                     MakeButtonInf(101, "Text", 52), MakeButtonInf(102, "", 53),
                     {103, _ButtonInf(-1, 54)},      MakeButtonInf(104, 99999, 55)};
    table.callback = RecordingCallback;
    table.userData = reinterpret_cast<intptr_t>(&record);
    presenter.Script({1});
    EXPECT_EQ(ShowMessageBoxEx(nullptr, "c", _TextInfo("t"), _TextInfo(), MB_DEFBUTTON2, &table),
              1);
    const ScriptedPresenter::Seen& seen = presenter.seen_.at(0);
    EXPECT_EQ(seen.ids, (std::vector<int>{1, 100, 101, 102, 103, 104}));
    const std::vector<std::string> captions = {"OK", "OK", "Text", Cp1250("Száz-kettő"), "", ""};
    EXPECT_EQ(seen.captions, captions);
    // With MB_DEFBUTTON2 the default is the second button, which is the first custom one, 100.
    EXPECT_EQ(seen.defaultButton, 100);
    // OK is the standard button, but the table's value for its id reaches the callback.
    EXPECT_EQ(record.calls, (std::vector<std::pair<int, int32_t>>{{1, 50}}));
}

TEST(QorMsgBoxTest, DuplicateCustomIdsDoNotShiftTheDefault) {
    ScriptedPresenter presenter;
    MsgBoxButtonTable table;
    // Custom ids 6 and 7 replace Yes and No instead of adding buttons. MB_DEFBUTTON3 then points
    // past the two buttons, so the default stays at 6.
    table.buttons = {MakeButtonInf(6, "again", 0), MakeButtonInf(7, "again", 0)};
    presenter.Script({6});
    ShowMessageBoxEx(nullptr, "c", _TextInfo("t"), _TextInfo(), MB_YESNO | MB_DEFBUTTON3, &table);
    EXPECT_EQ(presenter.seen_.at(0).ids, (std::vector<int>{6, 7}));
    EXPECT_EQ(presenter.seen_.at(0).defaultButton, 6);
}

TEST(QorMsgBoxTest, CallbackResultsAndHelp) {
    ScriptedPresenter presenter;
    CallRecord record;
    MsgBoxButtonTable table;
    table.buttons = {MakeButtonInf(100, "Do", 7)};
    table.callback = RecordingCallback;
    table.userData = reinterpret_cast<intptr_t>(&record);
    table.helpValue = 42;

    // Commands that leave the box open return the negated callback result;
    // closing commands ignore it; ids without a table entry call nothing.
    record.answer = true;
    // Trace with answer true: 100 calls back with 7 and replies 0. Help (9) and F1 both call back
    // with helpValue 42 and reply 0. 8 has no entry, calls nothing and replies 1. 1 closes with 0.
    presenter.Script({100, 9, kF1, 8, 1});
    EXPECT_EQ(ShowMessageBoxEx(nullptr, "c", _TextInfo("t"), _TextInfo(), MB_HELP, &table), 1);
    EXPECT_EQ(presenter.replies_, (std::vector<int>{0, 0, 0, 1, 0}));
    EXPECT_EQ(record.calls, (std::vector<std::pair<int, int32_t>>{{100, 7}, {9, 42}, {9, 42}}));
    EXPECT_EQ(record.boxWasCurrent, (std::vector<bool>{true, true, true}));

    // Resetting the record also sets answer to false, so the command 100 now replies 1.
    record = {};
    presenter.replies_.clear();
    presenter.Script({100, 1});
    ShowMessageBoxEx(nullptr, "c", _TextInfo("t"), _TextInfo(), 0, &table);
    EXPECT_EQ(presenter.replies_, (std::vector<int>{1, 0}));

    // Without a callback nothing is called and the box still ends.
    table.callback = nullptr;
    presenter.Script({100, 9, 1});
    EXPECT_EQ(ShowMessageBoxEx(nullptr, "c", _TextInfo("t"), _TextInfo(), MB_HELP, &table), 1);
}

// Opens an inner box while the outer box's callback runs, queuing the inner box's script first. It
// returns whether the outer box is current again afterwards.
bool ShowInnerBox(QorMsgBox* box, int, intptr_t userData, int32_t) {
    auto* presenter = reinterpret_cast<ScriptedPresenter*>(userData);
    presenter->Script({1});
    ShowMessageBox(nullptr, "inner", "t", "", 0);
    return box == QorMsgBox::Current();
}

TEST(QorMsgBoxTest, NestedBoxRestoresTheOuterBox) {
    ScriptedPresenter presenter;
    MsgBoxButtonTable table;
    table.buttons = {MakeButtonInf(100, "Nested", 0)};
    table.callback = ShowInnerBox;
    table.userData = reinterpret_cast<intptr_t>(&presenter);
    // The outer box takes {100, 2}. The inner box takes the {1} that the callback queues.
    presenter.Script({100, 2});
    EXPECT_EQ(ShowMessageBoxEx(nullptr, "outer", _TextInfo("t"), _TextInfo(), MB_OKCANCEL, &table),
              2);
    // The callback saw its own box current again after the inner one ended:
    // the replies are the inner OK, the outer button (0: callback true), Cancel.
    EXPECT_EQ(presenter.replies_, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(presenter.seen_.size(), 2u);
    // Once both boxes have ended, no box is current.
    EXPECT_EQ(QorMsgBox::Current(), nullptr);
}

// CR, LF and CRLF each become CRLF, so "\n\r" gives two breaks. A tab pads to the next multiple of
// 8 counted from the line start, and a tab at column 8 adds a full 8 spaces.
TEST(QorMsgBoxTest, TextPreparation) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"\n\r", "\r\n\r\n"},
        {"\r\r\n", "\r\n\r\n"},
        {"a\n", "a\r\n"},
        {"a\tb", "a       b"},
        {"\tx", "        x"},
        {"12345678\tx", "12345678        x"},
        {"ab\n\tc\td", "ab\r\n        c       d"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QorMsgBox::PrepareText(c.in), c.out) << c.in;

    ScriptedPresenter presenter;
    presenter.Script({1});
    // Both the main text and the details are prepared before they reach the presenter.
    ShowMessageBox(nullptr, "c", "x\ty\nz", "d\re", 0);
    EXPECT_EQ(presenter.seen_.at(0).text, "x       y\r\nz");
    EXPECT_EQ(presenter.seen_.at(0).details, "d\r\ne");
}

TEST(QorMsgBoxTest, MeasureText) {
    // Each glyph of this measurer is 6 by 13, so "abc" measures 18 by 13. Empty text still counts
    // as one glyph on one line.
    const FixedGlyphMeasurer measurer(6, 13);
    // 120 glyphs of 6 make 720, which wraps at 600 or 601 into two lines. A wrapped text reports
    // the full maximum width as its width.
    const std::string longLine(120, 'x');
    struct Case {
        std::string text;
        int32_t maxWidth;
        int32_t style;
        MsgBoxSize size;
    } cases[] = {
        {"", 682, 0, {6, 13}},
        {"abc", 682, 0, {18, 13}},
        {"abc", 682, _FontInf::kStyleOfDialog, {18, 13}},
        {"abc\r\nd", 682, _FontInf::kBold, {24, 26}},
        {"abc", 682, _FontInf::kItalic, {21, 13}},
        {"a\r\n\r\nb", 682, 0, {6, 39}},
        {"a\r\n", 682, 0, {6, 26}},
        {longLine, 600, 0, {600, 26}},
        {longLine, 601, 0, {601, 26}},
        // Glyphs wider than the whole width: one per line, never stuck.
        {"abc", 4, 0, {4, 39}},
        {"ab", 0, 0, {0, 26}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QorMsgBox::MeasureText(measurer, c.text, c.maxWidth, c.style), c.size)
            << c.text.substr(0, 10) << " max " << c.maxWidth << " style " << c.style;
}

// Shows a box and keeps it for inspection while the presenter holds it.
class LayoutPresenter : public MsgBoxPresenter {
  public:
    // Runs inspect once after the layout and again after each scripted command. It always answers
    // 1.
    explicit LayoutPresenter(std::vector<int> script = {})
        : script_(std::move(script)), previous_(QorMsgBox::SetPresenter(this)) {}
    ~LayoutPresenter() override { QorMsgBox::SetPresenter(previous_); }
    int Present(QorMsgBox& box) override {
        inspect(box);
        for (int command : script_) {
            box.Command(command);
            inspect(box);
        }
        return 1;
    }
    // The default does nothing, so boxes can be shown before a test sets its check.
    std::function<void(QorMsgBox&)> inspect = [](QorMsgBox&) {};

  private:
    std::vector<int> script_;
    MsgBoxPresenter* previous_;
};

TEST(QorMsgBoxLayoutTest, TextAreaAndScrollBar) {
    LayoutPresenter presenter;
    struct Case {
        int lines;  // of 13 pixels each
        bool scrollBar;
        int32_t height;
    } cases[] = {{1, false, 13}, {39, false, 507}, {40, true, 512}, {100, true, 512}};
    for (const Case& c : cases) {
        std::string text = "x";
        for (int i = 1; i < c.lines; ++i)
            text += "\r\nx";
        presenter.inspect = [&c](QorMsgBox& box) {
            EXPECT_EQ(box.MaxTextWidth(), 682);
            EXPECT_EQ(box.MaxTextHeight(), 512);
            EXPECT_EQ(box.MainTextControl().scrollBar, c.scrollBar) << c.lines;
            EXPECT_EQ(box.MainTextControl().rect.height, c.height) << c.lines;
            // The first button sits below the 5-pixel top margin, the text area and an 8-pixel
            // gap.
            EXPECT_EQ(box.Buttons().at(0).rect.y, 5 + c.height + 8) << c.lines;
        };
        ShowMessageBox(nullptr, "c", text.c_str(), "", 0);
    }
}

TEST(QorMsgBoxLayoutTest, IconTextAndButtonRow) {
    LayoutPresenter presenter;
    presenter.inspect = [](QorMsgBox& box) {
        // The text starts 48 to the right of the icon's left edge. It is centred against the
        // 32-pixel icon: (32 - 13) / 2 = 9.
        EXPECT_EQ(box.Icon(), 32515);
        EXPECT_EQ(box.IconRect(), (MsgBoxRect{10, 5, 32, 32}));
        const MsgBoxRect& text = box.MainTextControl().rect;
        EXPECT_EQ(text.x, 10 + 48);
        EXPECT_EQ(text.y, 5 + (32 - 13) / 2);
        // Three buttons are wider than the text: the row fills the content.
        EXPECT_EQ(box.ContentWidth(), 241);
        // Three 75-pixel buttons with 8-pixel gaps make 241, and their left edges are 10, 10 + 83
        // and 10 + 166.
        std::vector<int32_t> lefts;
        for (const MsgBoxButton& b : box.Buttons()) {
            EXPECT_EQ(b.rect.y, 5 + 32 + 8);
            EXPECT_EQ(b.rect.width, 75);
            EXPECT_EQ(b.rect.height, 25);
            lefts.push_back(b.rect.x);
        }
        EXPECT_EQ(lefts, (std::vector<int32_t>{10, 93, 176}));
        // Sized around the content and centred on the desktop.
        const MsgBoxRect& window = box.WindowRect();
        EXPECT_EQ(window.width, 241 + 10 + 10 + 6);
        EXPECT_EQ(window.height, (45 + 25 + 8) + 5 + 5 + 25);
        // The window is centred on a 1024 by 768 desktop.
        EXPECT_EQ(window.x, (1024 - window.width) / 2);
        EXPECT_EQ(window.y, (768 - window.height) / 2);
        EXPECT_EQ(box.CollapsedHeight(), window.height);
        // The text is widened to the box.
        EXPECT_EQ(text.width, window.width - (text.x + 10 + 6));
    };
    ShowMessageBox(nullptr, "c", "Hi", "", MB_YESNOCANCEL | MB_ICONEXCLAMATION);

    // A text wider than the row centres the buttons under it.
    presenter.inspect = [](QorMsgBox& box) {
        EXPECT_FALSE(box.HasIcon());
        EXPECT_EQ(box.ContentWidth(), 300 + 6);
        EXPECT_EQ(box.Buttons().at(0).rect.x, (306 - 75) / 2 + 10);
    };
    ShowMessageBox(nullptr, "c", std::string(50, 'w').c_str(), "", 0);

    // A text as wide as the whole area is narrowed by the icon.
    presenter.inspect = [](QorMsgBox& box) { EXPECT_EQ(box.ContentWidth(), 48 + 634 + 6); };
    ShowMessageBox(nullptr, "c", std::string(200, 'w').c_str(), "", MB_ICONSTOP);
}

TEST(QorMsgBoxLayoutTest, DetailsToggle) {
    // Three details commands: expanded at first because of MB_SHOWDETAILS, then collapsed,
    // expanded and collapsed.
    LayoutPresenter presenter({24110, 24110, 24110});
    std::vector<std::pair<bool, int32_t>> states;  // details visible, window height
    presenter.inspect = [&states](QorMsgBox& box) {
        states.emplace_back(box.DetailsControl().visible, box.WindowRect().height);
        if (!box.DetailsControl().created)
            return;
        const MsgBoxRect& details = box.DetailsControl().rect;
        EXPECT_EQ(details.x, 10);
        EXPECT_GT(details.y, box.Buttons().at(0).rect.y);
        EXPECT_EQ(details.width, box.WindowRect().width - (10 + 10 + 6));
        // The full area (with the edge padding), though the icon narrowed the main text.
        EXPECT_EQ(box.ContentWidth(), 682 + 12);
        // The OK and details buttons (2 × 75 + 8 = 158) are centred in the 694-pixel content.
        EXPECT_EQ(box.Buttons().at(0).rect.x, (694 - 158) / 2 + 10);
    };
    const std::string wide(200, 'd');
    ShowMessageBox(nullptr, "c", "t", wide.c_str(), MB_OK | MB_ICONSTOP | MB_SHOWDETAILS);
    ASSERT_EQ(states.size(), 4u);
    const int32_t expanded = states[0].second;
    const int32_t collapsed = states[1].second;
    EXPECT_LT(collapsed, expanded);
    EXPECT_EQ(states,
              (std::vector<std::pair<bool, int32_t>>{
                  {true, expanded}, {false, collapsed}, {true, expanded}, {false, collapsed}}));

    // Without details there is neither a button nor an area, whatever the flags.
    states.clear();
    // With empty details the commands change nothing: all four states are hidden at the same
    // height.
    ShowMessageBox(nullptr, "c", "t", "", MB_OK | MB_SHOWDETAILS);
    EXPECT_EQ(states, (std::vector<std::pair<bool, int32_t>>(4, {false, states[0].second})));
}

TEST(QorMsgBoxLayoutTest, InstalledDesktopAndMeasurer) {
    MsgBoxDesktop small;
    small.width = 300;
    small.height = 150;
    // The 300 by 150 desktop limits the text to 200 by 100. The previous desktop and measurer are
    // put back afterwards, in reverse order.
    const MsgBoxDesktop before = QorMsgBox::SetDesktop(small);
    const FixedGlyphMeasurer big(10, 20);
    const MsgBoxTextMeasurer* measurerBefore = QorMsgBox::SetMeasurer(&big);
    LayoutPresenter presenter;
    presenter.inspect = [](QorMsgBox& box) {
        EXPECT_EQ(box.MaxTextWidth(), 200);
        EXPECT_EQ(box.MaxTextHeight(), 100);
        // 25 glyphs of 10 wrap at 200: two lines of 20.
        EXPECT_EQ(box.MainTextControl().rect.height, 40);
    };
    ShowMessageBox(nullptr, "c", std::string(25, 'x').c_str(), "", 0);
    QorMsgBox::SetMeasurer(measurerBefore);
    QorMsgBox::SetDesktop(before);
}

// Shows a box through the console presenter; returns what it wrote.
std::string ShowOnConsole(const std::string& caption, const std::string& details, uint32_t flags,
                          int& result) {
    // open_memstream supplies the buffer. buffer and size hold the full output only after fclose,
    // and the buffer must then be released with free.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    if (!stream)
        return "open_memstream failed";
    ConsoleMsgBoxPresenter console(stream);
    MsgBoxPresenter* before = QorMsgBox::SetPresenter(&console);
    // Caption, text and details are passed in Cp1250.
    result = ShowMessageBox(nullptr, Cp1250(caption).c_str(), Cp1250("Szöveg").c_str(),
                            Cp1250(details).c_str(), flags);
    QorMsgBox::SetPresenter(before);
    std::fclose(stream);
    std::string written(buffer, size);
    std::free(buffer);
    return written;
}

// The console answers with the default button, or with the first button when the default is a
// details or help button. Without the library texts the captions are empty, so the ids are printed
// instead, and an empty caption writes no caption line.
TEST(QorMsgBoxConsoleTest, WritesTheBoxAndAnswersWithTheDefault) {
    struct Case {
        bool libraryTexts;
        const char* caption;
        const char* details;
        uint32_t flags;
        int result;
        const char* output;  // UTF-8
    } cases[] = {
        {true, "Cím", "", MB_TOPMOST, 1, "Cím\r\nSzöveg\r\n[OK] -> OK\r\n"},
        {true, "Cím", "", MB_YESNO | MB_DEFBUTTON2, 7, "Cím\r\nSzöveg\r\n[Igen] [Nem] -> Nem\r\n"},
        // Details and Help cannot end a box: the first button answers.
        {true, "Cím", "Rész", MB_OK | MB_DEFBUTTON2, 1,
         "Cím\r\nSzöveg\r\nRész\r\n[OK] [Részletek] -> OK\r\n"},
        {true, "Cím", "", MB_OKCANCEL | MB_HELP | MB_DEFBUTTON3, 1,
         "Cím\r\nSzöveg\r\n[OK] [Mégse] [Súgó] -> OK\r\n"},
        // A program without the library's texts: empty captions show the ids.
        {false, "", "", MB_OKCANCEL, 1, "Szöveg\r\n[1] [2] -> 1\r\n"},
    };
    for (const Case& c : cases) {
        // The texts are installed only for the cases that need them and are removed at the end of
        // each pass.
        std::optional<qortest::LibraryTexts> texts;
        if (c.libraryTexts)
            texts.emplace();
        int result = 0;
        EXPECT_EQ(ShowOnConsole(c.caption, c.details, c.flags, result), c.output);
        EXPECT_EQ(result, c.result) << std::hex << c.flags;
    }
}

}  // namespace

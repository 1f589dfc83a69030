// The library's message box: a headless model of the box (buttons, default
// button, Escape rule, captions, prepared texts, the caller's callback) with
// its layout computed as geometry over a text measurer on a virtual desktop.
// A presenter shows the box and feeds it commands; the installed one by
// default writes the box to standard error and answers with its default
// button without waiting for input. Tests install presenters that record
// boxes and press buttons.
//
// One box is current at a time; a box shown while another is current (from a
// callback) makes the outer one current again when it ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GenModules/QorUtils/QorWinUtils.h"

namespace qorutils {

class QorMsgBox;

// Font of a text. Defaults mean "as the dialog's font".
struct _FontInf {
    static constexpr int32_t kBold = 1;
    static constexpr int32_t kItalic = 2;
    static constexpr int32_t kUnderline = 4;
    static constexpr int32_t kStrikeOut = 8;
    static constexpr int32_t kStyleOfDialog = 0x400;
    static constexpr uint8_t kCharSetOfDialog = 255;
    static constexpr uint32_t kDefaultColour = 0xFF000000;

    _FontInf() = default;
    _FontInf(const std::string& faceName, int32_t height) : faceName(faceName), height(height) {}
    _FontInf(const std::string& faceName, int32_t height, int32_t style, uint32_t colour,
             uint8_t charSet)
        : faceName(faceName), height(height), style(style), charSet(charSet), colour(colour) {}
    _FontInf(const _FontInf&) = default;
    _FontInf& operator=(const _FontInf&) = default;
    virtual ~_FontInf() = default;

    // Compares the face name and the height only.
    bool operator==(const _FontInf& other) const {
        return faceName == other.faceName && height == other.height;
    }

    std::string faceName;  // empty: the dialog font's face
    int32_t height = 0;    // points; 0: the dialog font's height
    int32_t style = kStyleOfDialog;
    uint8_t charSet = kCharSetOfDialog;
    uint32_t colour = kDefaultColour;
};

// A text with its font and background colour.
struct _TextInfo {
    _TextInfo(const std::string& text = std::string(), const _FontInf& font = _FontInf(),
              uint32_t background = _FontInf::kDefaultColour)
        : text(text), font(font), background(background) {}
    _TextInfo(const _TextInfo&) = default;
    _TextInfo& operator=(const _TextInfo&) = default;
    virtual ~_TextInfo() = default;

    std::string text;
    _FontInf font;
    uint32_t background = _FontInf::kDefaultColour;
};

// A custom button: its caption by string id (-1 = none) or as text, and the
// value handed to the callback when it is pressed.
struct _ButtonInf {
    _ButtonInf() = default;
    _ButtonInf(int32_t captionId, int32_t value) : captionId(captionId), value(value) {}
    _ButtonInf(const std::string& caption, int32_t value) : caption(caption), value(value) {}

    int32_t captionId = -1;
    std::string caption;
    int32_t value = 0;
};

std::pair<int, _ButtonInf> MakeButtonInf(int id, int32_t captionId, int32_t value);
std::pair<int, _ButtonInf> MakeButtonInf(int id, const std::string& caption, int32_t value);

// Message-box flags.
enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_CANCELTRYCONTINUE = 0x6,
    MB_TYPEMASK = 0xF,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_DEFBUTTON4 = 0x300,
    MB_DEFMASK = 0xF00,
    MB_SYSTEMMODAL = 0x1000,
    MB_TASKMODAL = 0x2000,
    MB_MODEMASK = 0x3000,
    MB_HELP = 0x4000,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
    MB_RIGHT = 0x80000,
    MB_RTLREADING = 0x100000,
    MB_CENTERTEXT = 0x400000,
    MB_SHOWDETAILS = 0x800000,
};

// Command ids: the buttons' ids and the results of a box.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDHELP = 9,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
    IDDETAILS = 24110,
};

}  // namespace qorutils

// Called for a command of the box: (box, command id, user data, value).
using MsgBoxCallback = bool (*)(qorutils::QorMsgBox* box, int command, intptr_t userData,
                                int32_t value);

// Custom buttons and the callback, owned by the caller of ShowMessageBoxEx.
struct MsgBoxButtonTable {
    std::map<int, qorutils::_ButtonInf> buttons;  // by button id
    MsgBoxCallback callback = nullptr;
    intptr_t userData = 0;
    int32_t helpValue = 0;  // passed with the help command
};

namespace qorutils {

struct MsgBoxRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const MsgBoxRect&) const = default;
};

struct MsgBoxSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const MsgBoxSize&) const = default;
};

// The desktop a box is laid out on, with the system metrics the layout reads.
struct MsgBoxDesktop {
    int32_t width = 1024;
    int32_t height = 768;
    int32_t iconWidth = 32;
    int32_t iconHeight = 32;
    int32_t edgeWidth = 2;  // client edge
    int32_t edgeHeight = 2;
    int32_t scrollArrowWidth = 17;
    int32_t frameWidth = 6;  // window width minus client width
    int32_t frameHeight = 25;
    int32_t templateClientWidth = 94;  // the empty dialog before it is sized
    int32_t templateClientHeight = 55;
};

// Measures texts in the dialog's font.
class MsgBoxTextMeasurer {
  public:
    virtual ~MsgBoxTextMeasurer() = default;
    virtual int32_t LineHeight() const = 0;
    virtual int32_t Width(std::string_view line) const = 0;
    // How many leading characters of the line fit into maxWidth (may be 0).
    virtual size_t Fit(std::string_view line, int32_t maxWidth) const = 0;
};

// Every glyph has the same width.
class FixedGlyphMeasurer : public MsgBoxTextMeasurer {
  public:
    explicit FixedGlyphMeasurer(int32_t glyphWidth = 6, int32_t lineHeight = 13)
        : glyphWidth_(glyphWidth), lineHeight_(lineHeight) {}
    int32_t LineHeight() const override { return lineHeight_; }
    int32_t Width(std::string_view line) const override;
    size_t Fit(std::string_view line, int32_t maxWidth) const override;

  private:
    int32_t glyphWidth_;
    int32_t lineHeight_;
};

// A read-only text control of the box.
struct MsgBoxTextControl {
    bool created = false;
    bool visible = false;
    bool scrollBar = false;
    MsgBoxRect rect;
};

// A button of the box as created: id, caption (with its '&' markers) and place.
struct MsgBoxButton {
    int id = 0;
    std::string caption;
    MsgBoxRect rect;
};

// Shows boxes. Present runs a box until a command ends it and returns the
// box's result, or -1 when it cannot show the box.
class MsgBoxPresenter {
  public:
    virtual ~MsgBoxPresenter() = default;
    virtual int Present(QorMsgBox& box) = 0;
};

// Writes the box to a stream through the console writer and answers with the
// default button, as if it had been pressed. Never reads input.
class ConsoleMsgBoxPresenter : public MsgBoxPresenter {
  public:
    explicit ConsoleMsgBoxPresenter(FILE* stream = stderr) : stream_(stream) {}
    int Present(QorMsgBox& box) override;

  private:
    FILE* stream_;
};

class QorMsgBox {
  public:
    // Control ids of the texts and the icon.
    static constexpr int kMainTextId = 24101;
    static constexpr int kDetailsTextId = 24102;
    static constexpr int kIconId = 24103;
    // Fixed metrics and margins.
    static constexpr int32_t kButtonGap = 8;
    static constexpr int32_t kVerticalGap = 8;
    static constexpr int32_t kButtonWidth = 75;
    static constexpr int32_t kButtonHeight = 25;
    static constexpr int32_t kLeftMargin = 10;
    static constexpr int32_t kTopMargin = 5;
    static constexpr int32_t kRightMargin = 10;
    static constexpr int32_t kBottomMargin = 5;

    QorMsgBox();
    virtual ~QorMsgBox();
    QorMsgBox(const QorMsgBox&) = delete;
    QorMsgBox& operator=(const QorMsgBox&) = delete;

    // The box being shown, or null.
    static QorMsgBox* Current();

    // Installs the presenter of every box (null: the console presenter on
    // standard error); returns the one installed before. Not owned.
    static MsgBoxPresenter* SetPresenter(MsgBoxPresenter* presenter);
    // Installs the desktop and the measurer later boxes are laid out with
    // (null: fixed glyphs of 6 x 13 pixels); each returns the previous one.
    static MsgBoxDesktop SetDesktop(const MsgBoxDesktop& desktop);
    static const MsgBoxTextMeasurer* SetMeasurer(const MsgBoxTextMeasurer* measurer);

    // Shows the box: the id of the command that ended it, or -1 when it could
    // not be shown. The owner window plays no part here.
    int Show(void* owner, const std::string& caption, const _TextInfo& text,
             const _TextInfo& details, uint32_t flags, MsgBoxButtonTable* table);

    // Commands from the presenter. Command returns what the dialog procedure
    // returns: 0 for the commands it handles itself, otherwise the negation
    // of the callback's result. The box ends on 1, 3-7, 10, 11, and on 2 when
    // a button 2 exists; 24110 toggles the details; other commands call the
    // callback and leave the box open.
    int Command(int id);
    // The help request (F1): the callback for the command 9.
    int HelpRequest();
    bool Ended() const { return ended_; }
    int Result() const { return result_; }

    // What the presenter shows.
    const std::string& Caption() const { return caption_; }
    const _TextInfo& Text() const { return text_; }
    const _TextInfo& Details() const { return details_; }
    uint32_t Flags() const { return flags_; }
    const std::vector<MsgBoxButton>& Buttons() const { return buttons_; }
    // The id of the default button.
    int DefaultButton() const { return defaultButton_; }
    bool HasButton(int id) const;
    // True when the command ends the box.
    bool EndsOn(int id) const;
    // 2 when Escape and the close box cancel the box, else 0.
    int EscapeCommand() const { return escapeCommand_; }
    // The system icon (32513-32516), or 0.
    int Icon() const;
    bool Topmost() const;

    // The layout.
    const MsgBoxDesktop& Desktop() const { return desktop_; }
    int32_t MaxTextWidth() const { return maxTextWidth_; }
    int32_t MaxTextHeight() const { return maxTextHeight_; }
    bool HasIcon() const { return hasIcon_; }
    const MsgBoxRect& IconRect() const { return iconRect_; }
    const MsgBoxTextControl& MainTextControl() const { return mainText_; }
    const MsgBoxTextControl& DetailsControl() const { return detailsText_; }
    const MsgBoxRect& WindowRect() const { return window_; }
    int32_t ContentWidth() const { return contentWidth_; }
    int32_t CollapsedHeight() const { return collapsedHeight_; }
    int32_t ExpandedHeight() const { return expandedHeight_; }

    // Line breaks become CR LF, tabs become blanks to the next multiple of 8.
    static std::string PrepareText(const std::string& text);
    // Size of a text wrapped at maxWidth; style bits of its font (bold adds a
    // blank to each line, italic widens by a fifth).
    static MsgBoxSize MeasureText(const MsgBoxTextMeasurer& measurer, const std::string& text,
                                  int32_t maxWidth, int32_t style);

  private:
    void Initialise();
    void BuildButtons();
    std::string LoadCaption(int32_t id) const;
    void BuildContents();
    MsgBoxTextControl CreateTextControl(const _TextInfo& info, int32_t x, int32_t y,
                                        int32_t maxWidth, int32_t maxHeight, bool clientEdge);
    void PlaceButtons(int32_t top);
    int32_t SizeToContent(int32_t width, int32_t height, bool centre);
    void WidenTexts();
    void ToggleDetails();
    bool CallCallback(int id);
    void End(int id);

    HMODULE module_ = nullptr;
    uint32_t flags_ = 0;
    _TextInfo text_;
    _TextInfo details_;
    std::string caption_;
    MsgBoxButtonTable* table_ = nullptr;

    MsgBoxDesktop desktop_;
    const MsgBoxTextMeasurer* measurer_ = nullptr;
    int32_t maxTextWidth_ = 0;
    int32_t maxTextHeight_ = 0;

    int32_t contentWidth_ = 0;
    int32_t y_ = 0;
    int32_t textLeft_ = kLeftMargin;
    int32_t collapsedHeight_ = 0;
    int32_t expandedHeight_ = 0;
    int escapeCommand_ = 0;

    std::vector<MsgBoxButton> buttons_;
    int defaultButton_ = 0;
    bool hasIcon_ = false;
    MsgBoxRect iconRect_;
    MsgBoxTextControl mainText_;
    MsgBoxTextControl detailsText_;
    MsgBoxRect window_;

    bool ended_ = false;
    int result_ = -1;
    QorMsgBox* outer_ = nullptr;
};

}  // namespace qorutils

// Shows a box with default fonts and no custom buttons; returns the command
// that ended it. Null texts count as empty.
int ShowMessageBox(void* owner, const char* caption, const char* text, const char* details,
                   uint32_t flags);
int ShowMessageBoxEx(void* owner, const char* caption, const qorutils::_TextInfo& text,
                     const qorutils::_TextInfo& details, uint32_t flags, MsgBoxButtonTable* table);

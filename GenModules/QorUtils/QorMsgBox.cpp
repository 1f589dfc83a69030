/*
 * Lays out and runs a message box without a window system. Show copies the caption and texts,
 * normalises their line breaks, builds the buttons from the flag bits and an optional table, sizes
 * the text areas and window against the installed desktop metrics, and hands the box to a
 * presenter. Presenter, measurer and desktop are process-wide, swapped through static setters and
 * read at each Show. Boxes stack through g_current. A presenter drives the box through Command and
 * HelpRequest, which run the table's callback and end the box on a closing id. The console
 * presenter answers at once.
 */
#include "GenModules/QorUtils/QorMsgBox.h"

#include <algorithm>

#include "GenModules/QorUtils/QorUtils.h"
#include "Platform/Console.h"

using namespace qorutils;

namespace qorutils {

namespace {

// The top of the stack of boxes in existence; each box keeps the one it covered in outer_.
QorMsgBox* g_current = nullptr;
// Null means the console presenter and the fixed-glyph measurer. SetPresenter and SetMeasurer
// replace these and return the previous value.
MsgBoxPresenter* g_presenter = nullptr;
const MsgBoxTextMeasurer* g_measurer = nullptr;

// Desktop metrics that each Show copies; SetDesktop replaces them and returns the old ones.
MsgBoxDesktop& InstalledDesktop() {
    static MsgBoxDesktop desktop;
    return desktop;
}

const MsgBoxTextMeasurer& DefaultMeasurer() {
    static const FixedGlyphMeasurer measurer;
    return measurer;
}

MsgBoxPresenter& DefaultPresenter() {
    static ConsoleMsgBoxPresenter presenter;
    return presenter;
}

// A button's command id and the string id of its caption.
struct SetEntry {
    int id;
    int32_t captionId;
};

// The standard button sets by the low four flag bits; sets 7-15 are OK alone.
struct ButtonSet {
    SetEntry buttons[3];
    int count;
    bool escape;
};

// Indexed by flags & MB_TYPEMASK. escape is set exactly for the sets that contain Cancel, and it
// makes Escape map to IDCANCEL.
const ButtonSet kButtonSets[7] = {
    {{{IDOK, 24029}}, 1, false},
    {{{IDOK, 24029}, {IDCANCEL, 24026}}, 2, true},
    {{{IDABORT, 24044}, {IDRETRY, 24031}, {IDIGNORE, 24027}}, 3, false},
    {{{IDYES, 24033}, {IDNO, 24028}, {IDCANCEL, 24026}}, 3, true},
    {{{IDYES, 24033}, {IDNO, 24028}}, 2, false},
    {{{IDRETRY, 24031}, {IDCANCEL, 24026}}, 2, true},
    {{{IDCANCEL, 24026}, {IDTRYAGAIN, 24043}, {IDCONTINUE, 24045}}, 3, true},
};

constexpr int32_t kHelpCaptionId = 24046;
constexpr size_t kTabWidth = 8;

// The ids that close the box when clicked; Details, Help and other ids leave it open.
bool EndsBox(int id) {
    switch (id) {
        case IDOK:
        case IDCANCEL:
        case IDABORT:
        case IDRETRY:
        case IDIGNORE:
        case IDYES:
        case IDNO:
        case IDTRYAGAIN:
        case IDCONTINUE:
            return true;
        default:
            return false;
    }
}

// n buttons and the n - 1 gaps between them; e.g. three buttons take three widths and two gaps.
int32_t RowWidth(size_t count) {
    int32_t n = static_cast<int32_t>(count);
    return n * QorMsgBox::kButtonWidth + (n - 1) * QorMsgBox::kButtonGap;
}

}  // namespace

std::pair<int, _ButtonInf> MakeButtonInf(int id, int32_t captionId, int32_t value) {
    return {id, _ButtonInf(captionId, value)};
}

std::pair<int, _ButtonInf> MakeButtonInf(int id, const std::string& caption, int32_t value) {
    return {id, _ButtonInf(caption, value)};
}

int32_t FixedGlyphMeasurer::Width(std::string_view line) const {
    return static_cast<int32_t>(line.size()) * glyphWidth_;
}

// Counts whole glyphs: a glyph width of 8 and 100 available give 12 characters. Nothing fits when
// either width is not positive.
size_t FixedGlyphMeasurer::Fit(std::string_view line, int32_t maxWidth) const {
    if (maxWidth <= 0 || glyphWidth_ <= 0)
        return 0;
    return std::min(line.size(), static_cast<size_t>(maxWidth / glyphWidth_));
}

// ---------------------------------------------------------------------------
// The box

QorMsgBox::QorMsgBox() : outer_(g_current) {
    // A box opened from another box's callback becomes current until it is destroyed.
    g_current = this;
}

// The covered box is restored only when this one is on top; destroying boxes out of order leaves
// the top as it is.
QorMsgBox::~QorMsgBox() {
    if (g_current == this)
        g_current = outer_;
}

QorMsgBox* QorMsgBox::Current() {
    return g_current;
}

MsgBoxPresenter* QorMsgBox::SetPresenter(MsgBoxPresenter* presenter) {
    return std::exchange(g_presenter, presenter);
}

MsgBoxDesktop QorMsgBox::SetDesktop(const MsgBoxDesktop& desktop) {
    return std::exchange(InstalledDesktop(), desktop);
}

const MsgBoxTextMeasurer* QorMsgBox::SetMeasurer(const MsgBoxTextMeasurer* measurer) {
    return std::exchange(g_measurer, measurer);
}

int QorMsgBox::Show(void* /*owner*/, const std::string& caption, const _TextInfo& text,
                    const _TextInfo& details, uint32_t flags, MsgBoxButtonTable* table) {
    // Every piece of layout state is reset below, so one object can be shown again.
    caption_ = caption;
    text_ = text;
    details_ = details;
    text_.text = PrepareText(text_.text);
    details_.text = PrepareText(details_.text);
    flags_ = flags;
    table_ = table;

    // Desktop and measurer are copied now, so setter calls made while the box is up do not affect
    // it. Texts get at most two thirds of the desktop: 1920 by 1080 gives 1280 by 720. The owner
    // is not used, and the result is whatever the presenter returns.
    desktop_ = InstalledDesktop();
    measurer_ = g_measurer ? g_measurer : &DefaultMeasurer();
    maxTextWidth_ = desktop_.width * 2 / 3;
    maxTextHeight_ = desktop_.height * 2 / 3;
    contentWidth_ = 0;
    y_ = 0;
    textLeft_ = kLeftMargin;
    collapsedHeight_ = expandedHeight_ = 0;
    escapeCommand_ = 0;
    ended_ = false;
    result_ = -1;
    // Task-modal boxes would disable the thread's other windows here; this
    // process has no windows.
    module_ = ModuleHandleByObject(nullptr, false);

    Initialise();
    MsgBoxPresenter* presenter = g_presenter ? g_presenter : &DefaultPresenter();
    return presenter->Present(*this);
}

// Nonzero for each icon style and 0 for none or an unknown value; BuildContents reserves the icon
// area only when it is nonzero.
int QorMsgBox::Icon() const {
    switch (flags_ & MB_ICONMASK) {
        case MB_ICONSTOP:
            return 32513;
        case MB_ICONQUESTION:
            return 32514;
        case MB_ICONEXCLAMATION:
            return 32515;
        case MB_ICONINFORMATION:
            return 32516;
        default:
            return 0;
    }
}

bool QorMsgBox::Topmost() const {
    return (flags_ & MB_MODEMASK) == MB_SYSTEMMODAL || (flags_ & MB_TOPMOST) != 0;
}

// Buttons come first, because the content width must cover their row. The window starts at the
// template size plus the frame, then is resized to the content and centred. Texts are widened only
// after that, since their width follows the final window. Expanding the details comes last and
// grows the window without recentring it.
void QorMsgBox::Initialise() {
    y_ = kTopMargin;
    BuildButtons();
    BuildContents();
    window_ = {0, 0, desktop_.templateClientWidth + desktop_.frameWidth,
               desktop_.templateClientHeight + desktop_.frameHeight};
    collapsedHeight_ = SizeToContent(contentWidth_, y_, true);
    WidenTexts();
    if (flags_ & MB_SHOWDETAILS)
        ToggleDetails();
}

// A negative id gives no caption. The box's module is tried first, then the program's own table.
std::string QorMsgBox::LoadCaption(int32_t id) const {
    if (id < 0)
        return "";
    std::string caption = LoadResString(static_cast<uint32_t>(id), module_, false, false);
    if (caption.empty())
        caption = LoadResString(static_cast<uint32_t>(id), nullptr, false, false);
    return caption;
}

void QorMsgBox::BuildButtons() {
    buttons_.clear();
    // Type values 7-15 fall back to the OK set.
    const uint32_t setIndex = flags_ & MB_TYPEMASK;
    const ButtonSet& set = kButtonSets[setIndex < 7 ? setIndex : 0];
    std::vector<SetEntry> list(set.buttons, set.buttons + set.count);
    // Details joins only when there is a details text, and its id doubles as its caption id; Help
    // joins only with MB_HELP.
    if (!details_.text.empty())
        list.push_back({IDDETAILS, IDDETAILS});
    if (flags_ & MB_HELP)
        list.push_back({IDHELP, kHelpCaptionId});
    if (set.escape)
        escapeCommand_ = IDCANCEL;

    for (const SetEntry& entry : list)
        buttons_.push_back({entry.id, LoadCaption(entry.captionId), {}});
    // Table buttons follow in map order. An id already present is skipped, so the table cannot
    // duplicate a button. The caption is the string of captionId unless that is -1, then the given
    // caption, then the string whose id equals the button id.
    if (table_) {
        for (const auto& [id, info] : table_->buttons) {
            if (HasButton(id))
                continue;
            std::string caption;
            if (info.captionId != -1) {
                caption = LoadCaption(info.captionId);
            } else if (!info.caption.empty()) {
                caption = info.caption;
            } else {
                caption = LoadCaption(id);
            }
            buttons_.push_back({id, caption, {}});
        }
    }
    // The default is counted among the buttons actually created, so a custom
    // button that repeats a standard id cannot leave the box without one.
    size_t index = (flags_ & MB_DEFMASK) >> 8;
    // The index is (flags & MB_DEFMASK) >> 8, so 0x200 under the mask gives 2, the third button.
    // An index past the end falls back to the first button, which always exists because every set
    // has at least one.
    if (index >= buttons_.size())
        index = 0;
    defaultButton_ = buttons_[index].id;
}

// The icon takes its width plus 16 off the text's maximum width and pushes the text right. A text
// shorter than the icon is centred against it: with an icon 32 tall and text 16 tall, the text
// sits 8 below the icon's top. y then advances by the taller of the two.
void QorMsgBox::BuildContents() {
    int32_t maxWidth = maxTextWidth_;
    const int32_t maxHeight = maxTextHeight_;
    int32_t iconWidth = 0;
    hasIcon_ = Icon() != 0;
    iconRect_ = {};
    if (hasIcon_) {
        iconRect_ = {textLeft_, y_, desktop_.iconWidth, desktop_.iconHeight};
        iconWidth = iconRect_.width + 16;
    }
    maxWidth -= iconWidth;
    mainText_ = CreateTextControl(text_, textLeft_ + iconWidth, y_, maxWidth, maxHeight, false);
    if (mainText_.rect.height < iconRect_.height) {
        mainText_.rect.y = iconRect_.y + (iconRect_.height - mainText_.rect.height) / 2;
        y_ += iconRect_.height;
    } else {
        y_ += mainText_.rect.height;
    }
    y_ += kVerticalGap;
    contentWidth_ = iconWidth + mainText_.rect.width;

    // Keeping the content at least as wide as the button row keeps PlaceButtons from starting left
    // of the margin.
    const int32_t rowWidth = RowWidth(buttons_.size());
    if (contentWidth_ < rowWidth)
        contentWidth_ = rowWidth;
    PlaceButtons(y_);
    y_ += kButtonHeight + kVerticalGap;
}

void QorMsgBox::PlaceButtons(int32_t top) {
    // Centres the row within the content width: content 300 wide and a row 200 wide start the row
    // 50 right of the left margin.
    int32_t left = (contentWidth_ - RowWidth(buttons_.size())) / 2 + kLeftMargin;
    for (MsgBoxButton& button : buttons_) {
        button.rect = {left, top, kButtonWidth, kButtonHeight};
        left += kButtonWidth + kButtonGap;
    }
}

// A sunken area (clientEdge) grows by six edge sizes in each direction, a plain text by 6 in width
// only. A text taller than allowed is cut to the maximum height and gets a scroll bar, whose arrow
// width is added without passing maxWidth.
MsgBoxTextControl QorMsgBox::CreateTextControl(const _TextInfo& info, int32_t x, int32_t y,
                                               int32_t maxWidth, int32_t maxHeight,
                                               bool clientEdge) {
    MsgBoxTextControl control;
    control.created = true;
    control.visible = true;
    MsgBoxSize size = MeasureText(*measurer_, info.text, maxWidth, info.font.style);
    if (clientEdge) {
        size.height += 6 * desktop_.edgeWidth;
        size.width += 6 * desktop_.edgeHeight;
    } else {
        size.width += 6;
    }
    if (size.height > maxHeight) {
        size.width = std::min(size.width + desktop_.scrollArrowWidth, maxWidth);
        control.scrollBar = true;
        size.height = maxHeight;
    }
    control.rect = {x, y, size.width, size.height};
    return control;
}

// Changes the window by the difference between the client size the content needs (content plus
// margins) and the current client size. The window is then centred on the desktop, or else moved
// left by half the width change, so its centre and top stay put. Example: 260 needed against a
// client 200 wide gives dw 60, and x moves 30 left.
int32_t QorMsgBox::SizeToContent(int32_t width, int32_t height, bool centre) {
    const int32_t clientWidth = window_.width - desktop_.frameWidth;
    const int32_t clientHeight = window_.height - desktop_.frameHeight;
    const int32_t dw = width + kLeftMargin + kRightMargin - clientWidth;
    const int32_t dh = height + kTopMargin + kBottomMargin - clientHeight;
    window_.width += dw;
    window_.height += dh;
    if (centre) {
        window_.x = (desktop_.width - window_.width) / 2;
        window_.y = (desktop_.height - window_.height) / 2;
    } else {
        window_.x -= dw / 2;
    }
    return window_.height;
}

// Stretches each text created so far to the window's right edge, less the right margin and 6.
void QorMsgBox::WidenTexts() {
    for (MsgBoxTextControl* control : {&mainText_, &detailsText_}) {
        if (control->created)
            control->rect.width = window_.width - (control->rect.x + kRightMargin + 6);
    }
}

// The first call creates the area at y_, below the button row, and grows the window to take it.
// Later calls only flip visibility and switch between the two stored heights, with no new layout.
void QorMsgBox::ToggleDetails() {
    // Without details the box has neither the button nor the area.
    if (details_.text.empty())
        return;
    if (detailsText_.created) {
        detailsText_.visible = !detailsText_.visible;
        window_.height = detailsText_.visible ? expandedHeight_ : collapsedHeight_;
        return;
    }
    textLeft_ = kLeftMargin;
    detailsText_ = CreateTextControl(details_, textLeft_, y_, maxTextWidth_, maxTextHeight_, true);
    y_ += detailsText_.rect.height + kVerticalGap;
    contentWidth_ = std::max(contentWidth_, detailsText_.rect.width);
    expandedHeight_ = SizeToContent(contentWidth_, y_, false);
    contentWidth_ = std::max(contentWidth_, RowWidth(buttons_.size()));
    // The button row keeps its top and is only centred again for the new width.
    if (!buttons_.empty())
        PlaceButtons(buttons_.front().rect.y);
    WidenTexts();
}

// Returns the callback's answer. Help is passed the table's helpValue, and other ids reach the
// callback only when the table lists them, with their value. The result is false without a table,
// a callback or an entry.
bool QorMsgBox::CallCallback(int id) {
    if (!table_ || !table_->callback)
        return false;
    if (id == IDHELP)
        return table_->callback(this, IDHELP, table_->userData, table_->helpValue);
    auto it = table_->buttons.find(id);
    if (it == table_->buttons.end())
        return false;
    return table_->callback(this, id, table_->userData, it->second.value);
}

void QorMsgBox::End(int id) {
    ended_ = true;
    result_ = id;
}

// Once the box has ended, every command is ignored. IDCANCEL, as from Escape, does nothing unless
// Cancel is one of the buttons. A closing id notifies the callback, whose answer is ignored, and
// then ends the box. Other ids return 0 when the callback handled them and 1 otherwise.
int QorMsgBox::Command(int id) {
    if (ended_)
        return 0;
    if (id == IDCANCEL && !HasButton(IDCANCEL))
        return 0;
    if (EndsBox(id)) {
        CallCallback(id);
        End(id);
        return 0;
    }
    if (id == IDDETAILS) {
        ToggleDetails();
        return 0;
    }
    return !CallCallback(id);
}

// The same return rule applies: 0 when the callback handled Help.
int QorMsgBox::HelpRequest() {
    if (ended_)
        return 0;
    return !CallCallback(IDHELP);
}

bool QorMsgBox::HasButton(int id) const {
    return std::any_of(buttons_.begin(), buttons_.end(),
                       [id](const MsgBoxButton& b) { return b.id == id; });
}

// Tells whether Command(id) would close the box; the console presenter uses it to pick its answer.
bool QorMsgBox::EndsOn(int id) const {
    return EndsBox(id) && (id != IDCANCEL || HasButton(id));
}

// A lone LF or a lone CR becomes CR LF, and existing pairs stay: "a\nb\rc\r\nd" gives
// "a\r\nb\r\nc\r\nd". Tabs are then expanded to stops every kTabWidth columns. The reserve allows
// an eighth more for the characters inserted.
std::string QorMsgBox::PrepareText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
            lines += "\r\n";
        } else if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            lines += "\r\n";
        } else {
            lines += c;
        }
    }
    return ExpandTabs(lines, kTabWidth, "\r\n");
}

// Each line is wrapped into chunks that fit maxWidth, each chunk taking one line height. The width
// is the widest remaining text, capped at maxWidth. Example with 8-pixel glyphs, maxWidth 100 and
// a 30-character line: chunks of 12, 12 and 6 give three line heights and a width of 100.
MsgBoxSize QorMsgBox::MeasureText(const MsgBoxTextMeasurer& measurer, const std::string& text,
                                  int32_t maxWidth, int32_t style) {
    StrVector lines;
    // When the split yields nothing, the text still measures as one empty line.
    if (!SplitByText(text, lines, "\r\n"))
        lines.emplace_back();
    MsgBoxSize size;
    for (std::string& line : lines) {
        // Bold lines are measured one space longer. An empty plain line becomes one space, so it
        // still takes a line's height.
        if (style & _FontInf::kBold) {
            line += ' ';
        } else if (line.empty()) {
            line = " ";
        }
        std::string_view rest = line;
        while (!rest.empty()) {
            const size_t fit = measurer.Fit(rest, maxWidth);
            const int32_t lineWidth = measurer.Width(rest);
            if (size.width < lineWidth && size.width < maxWidth)
                size.width = std::min(lineWidth, maxWidth);
            size.height += measurer.LineHeight();
            // A glyph wider than the whole width still takes a line of its own.
            rest.remove_prefix(std::clamp<size_t>(fit, 1, rest.size()));
        }
    }
    // Italic widens the result by a fifth, which can take the width past maxWidth.
    if (style & _FontInf::kItalic)
        size.width = static_cast<int32_t>(size.width * 1.2);
    return size;
}

// ---------------------------------------------------------------------------
// Console presenter

int ConsoleMsgBoxPresenter::Present(QorMsgBox& box) {
    const std::vector<MsgBoxButton>& buttons = box.Buttons();
    if (buttons.empty())
        return -1;
    // Nobody can press a button: answer with the default one, or with the
    // first when the default would leave the box open (Details, Help, ...).
    int answer = box.DefaultButton();
    // The first button comes from the standard set, and each such button closes the box.
    if (!box.EndsOn(answer))
        answer = buttons.front().id;

    // The output is the caption, the text and the details, each ending in CR LF, then the buttons
    // and the chosen one, e.g. "[OK] [Cancel] -> OK".
    std::string out;
    if (!box.Caption().empty())
        out += box.Caption() + "\r\n";
    out += box.Text().text + "\r\n";
    if (!box.Details().text.empty())
        out += box.Details().text + "\r\n";
    std::string answerCaption;
    for (const MsgBoxButton& button : buttons) {
        std::string caption = RemoveMenuMarkers(button.caption);
        // A button with an empty caption is shown by its id.
        if (caption.empty())
            caption = std::to_string(button.id);
        out += "[" + caption + "] ";
        if (button.id == answer)
            answerCaption = caption;
    }
    out += "-> " + answerCaption + "\r\n";
    platform::ConsoleWrite(stream_, out);

    // The answer goes through Command as a click would, so the table's callback still runs. The
    // box's result is returned once the box has ended.
    box.Command(answer);
    return box.Ended() ? box.Result() : answer;
}

}  // namespace qorutils

int ShowMessageBox(void* owner, const char* caption, const char* text, const char* details,
                   uint32_t flags) {
    // Null texts count as empty, and no button table is used.
    return ShowMessageBoxEx(owner, caption, qorutils::_TextInfo(text ? text : ""),
                            qorutils::_TextInfo(details ? details : ""), flags, nullptr);
}

int ShowMessageBoxEx(void* owner, const char* caption, const qorutils::_TextInfo& text,
                     const qorutils::_TextInfo& details, uint32_t flags, MsgBoxButtonTable* table) {
    // The box is current only while this call runs.
    qorutils::QorMsgBox box;
    return box.Show(owner, caption ? caption : "", text, details, flags, table);
}

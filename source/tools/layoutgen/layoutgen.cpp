// tessivane-layoutgen: writes the editor's UI description ("Tessivane.uidesc") from its compact
// layout table (Tessivane.layout, beside this file).
//
//   tessivane-layoutgen LAYOUT-TABLE OUT.uidesc
//
// The table lists the window's fixed views as raw view lines and the dashboard as cards of
// parameter controls in bands of groups; the generator places the controls on the cards' grid,
// picks each control's view from its kind, names the control tags, and refuses a table whose
// controls do not match their parameters, do not fit their card, or leave a parameter the host
// shows without a control in its module's card (a display view counts for the parameters it
// edits), one that does not hold every command button exactly once or whose buttons and role
// labels cannot show every title they may be given, and one whose gate meter cannot show its
// longest status. Messages name the table's line.
//
// Table syntax (one statement a line, words separated by blanks, "quoted text" is one word,
// '#' starts a comment):
//   xml ... end-xml                     lines copied as they are (bitmaps, gradients)
//   template NAME W H ... end-template  a template of the description
//   view ATTRIBUTES                     a view with the attributes as written
//   open ATTRIBUTES ... close           a container view with the views up to `close` (not a
//                                       custom view: the controller's factory makes those whole)
//   comment TEXT                        an XML comment
//   label X Y W H FONT STYLE ALIGN "TEXT" [ATTRIBUTES]
//   cell knob ID X Y "LABEL" [ATTRIBUTES]   a label, knob and value display at a place of the
//                                       window (the upper region's quick knobs)
//   button TAG X Y W H "TITLE" [ATTRIBUTES]   a command button (the style its tag gives); in a
//                                       card, at a place of the card
//   module-strip X Y W H BUTTON-W GAP [ATTRIBUTES] ... end-module-strip   the scrolling strip of
//     module M "TITLE"                  module buttons, one per module of the dashboard, in its order
//   dashboard X Y W H CONTENT-HEIGHT [ATTRIBUTES] ... end-dashboard   the scrolling dashboard
//   card MODULE X Y W H ICON ACCENT-ROW ["TITLE"] ... end-card   a card (MODULE "-": no module);
//                                       a module's card gets its lock, randomise and defaults buttons
//     band                              the next groups start below the ones before
//     group "CAPTION" COLUMNS [rows=N] [power=ID] [lock=G]   a group of cells, filled row by row;
//                                       lock=G: the lock, randomise and reset buttons of lock group G
//                                       in its caption row (every control of the group is in G)
//       knob ID "LABEL" | steps ID "LABEL" | toggle ID "LABEL" | choice ID "LABEL" [SPAN]
//       display NAME SPAN               a display view (kDisplayViews) across SPAN cells
//       gap [N]                         N empty cells
//     display-band NAME HEIGHT          a display view across the card, as a band of its own

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/CommandTags.h"
#include "editor/LockGroups.h"
#include "editor/Workspace.h"
#include "editor/WorkspaceModules.h"
#include "frame/registry/ParameterRegistry.h"
#include "ui/drawing.h"

namespace {

using namespace morvaskelde::vudozizudiru;

//------------------------------------------------------------------------------------------
// Fonts and grid
//------------------------------------------------------------------------------------------
struct Font {
    const char* name;
    double size;
    bool bold;
};
// The fonts of the description; the preset bar names "nav" and "dual-meta".
const Font kFonts[] = {
    {"brand", 22, true},  {"card-title", 15, true}, {"caption", 10, true},
    {"label", 12, false}, {"value", 11, false},     {"button", 11, false},
    {"mini", 10, false},  {"nav", 12, false},       {"dual-meta", 10, false},
};

const Font& fontNamed(const std::string& name) {
    for (const Font& f : kFonts)
        if (name == f.name)
            return f;
    throw std::runtime_error("no font \"" + name + "\"");
}

double textWidth(const std::string& fontName, const std::string& text) {
    const Font& f = fontNamed(fontName);
    VSTGUI::CFontDesc font("DejaVu Sans", f.size, f.bold ? VSTGUI::kBoldFace : VSTGUI::kNormalFace);
    return font.getStringWidth(text.c_str());
}

// Cells of the dashboard's groups.
struct CellGrid {
    double width, height;
};
constexpr CellGrid kStandardCell{94, 100};
constexpr double kCardPad = 16;         // card content inset left and right
constexpr double kCardHeader = 48;      // title row; the first band starts below it
constexpr double kCaptionHeight = 18;   // a group's caption row
constexpr double kGroupGap = 16;        // between groups of a band
constexpr double kBandGap = 8;          // between bands
constexpr double kCardBottom = 8;       // below the last band
constexpr double kDisplayBandGap = 12;  // below a display across the card
constexpr double kDisplayCellHeight = 30;

// The zooms at which texts whose views scale with the editor must fit (the editor keeps its
// zoom within 50% and 200%; text widths scale with the zoom, within rounding).
constexpr double kCheckedZooms[] = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};

//------------------------------------------------------------------------------------------
// Display views
//------------------------------------------------------------------------------------------
// The detector-gate meter writes its status ("GATE CLOSED | -42.5 dB | DETECTOR ONLY") at size 11
// in its label column, 6 units in from either end; the column is min(0.3 x width, 330) wide
// (DetectorGateMeterView and displays/GateMeterLayout.h, restated here). The status is OFF,
// WAIT, OPEN or CLOSED, the level "-- dB" or the gate level from -90.0 to 6.0 dB in tenths.
// Returns what does not fit a meter `width` wide, or an empty text.
std::string gateMeterWidthProblem(double width) {
    const double column = std::min(0.3 * width, 330.0) - 2 * 6;
    std::vector<std::string> levels = {"-- dB"};
    for (int tenths = -900; tenths <= 60; ++tenths) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f dB", tenths / 10.0);
        levels.emplace_back(text);
    }
    for (double zoom : kCheckedZooms) {
        VSTGUI::CFontDesc font("DejaVu Sans", 11 * zoom);
        double widest = 0;
        std::string longest;
        for (const char* status : {"OFF", "WAIT", "OPEN", "CLOSED"})
            for (const std::string& level : levels) {
                const std::string text = std::string("GATE ") + status + " | " + level + " | DETECTOR ONLY";
                const double w = font.getStringWidth(text.c_str()) / zoom;
                if (w > widest) {
                    widest = w;
                    longest = text;
                }
            }
        if (widest > column + 1e-6) {
            char message[200];
            std::snprintf(message, sizeof message,
                          "the gate meter's label column (%.1f of its %.0f) cannot hold its longest status \"%s\" "
                          "(%.1f at zoom %g)",
                          column, width, longest.c_str(), widest, zoom);
            return message;
        }
    }
    return {};
}

// The views built elsewhere (source/displays) that the table places: each stands as a container
// named by its custom-view name, without views inside, which the controller's factory replaces.
// `edits` are the parameters the view edits itself; a display in a module's card counts as their
// control there. `widthProblem`, when set, refuses a width the view's texts do not fit.
struct IdRange {
    std::uint32_t first, last;
};
struct DisplayView {
    const char* name;
    std::vector<IdRange> edits;
    std::string (*widthProblem)(double width);
};
const DisplayView kDisplayViews[] = {
    // The four equalisers' bands, cuts, common gains and switches (GraphicEqView::pageParameters).
    {"GraphicEQ",
     {{1037, 1043}, {1050, 1055}, {1174, 1191}, {1200, 1205}, {1214, 1214}, {1216, 1227}, {1229, 1230}, {1300, 1319}},
     nullptr},
    // The handles, sliders, value boxes and algorithm lists of both reverbs.
    {"ReverbSpace",
     {{1072, 1075},
      {1078, 1078},
      {1080, 1080},
      {1089, 1089},
      {1091, 1091},
      {1095, 1099},
      {1126, 1131},
      {1143, 1143},
      {1197, 1199}},
     nullptr},
    {"DetectorGateMeter", {{50, 51}}, gateMeterWidthProblem},
    {"FamilyKorvanel", {{42, 44}}, nullptr},  // the piano's note masks and the custom-notes switch
    {"FamilyEnabled", {{20, 20}}, nullptr},
    {"FamilyNatural", {{21, 21}}, nullptr},
    {"FamilySuper", {{21, 21}}, nullptr},
};

const DisplayView* displayView(const std::string& name) {
    for (const DisplayView& d : kDisplayViews)
        if (name == d.name)
            return &d;
    return nullptr;
}

// The command buttons of a module's card, left to right in its header, and of a lock group in
// its group's caption row.
struct CardCommand {
    std::int32_t base;
    double width;
    const char* title;
    const char* tooltip;
};
constexpr double kCardCommandGap = 4;
constexpr CardCommand kCardCommands[] = {
    {morvaskelde::vudozizudiru::gui::command::kModuleLock, 92, "LOCK RANDOM", "Keep this card out of randomising"},
    {morvaskelde::vudozizudiru::gui::command::kModuleRandomize, 76, "RANDOMISE", "Randomise this card"},
    {morvaskelde::vudozizudiru::gui::command::kModuleReset, 64, "DEFAULTS", "Reset this card to its defaults"},
};
constexpr double kCardCommandsWidth = 92 + 76 + 64 + 2 * kCardCommandGap;
constexpr CardCommand kGroupCommands[] = {
    {morvaskelde::vudozizudiru::gui::command::kLockGroup, 40, "LOCK", "Keep this group out of randomising"},
    {morvaskelde::vudozizudiru::gui::command::kRandomizeGroup, 68, "RANDOMISE", "Randomise this group"},
    {morvaskelde::vudozizudiru::gui::command::kResetGroup, 60, "DEFAULTS", "Reset this group to its defaults"},
};

//------------------------------------------------------------------------------------------
// Command buttons
//------------------------------------------------------------------------------------------
// The control-tag names of the command buttons: a range's name, followed by the offset in it
// (module, lock group or history mode) when the range holds more than one tag.
struct CommandName {
    std::int32_t first, last;
    const char* name;
};
const CommandName kCommandNames[] = {
    {gui::command::kRandomizeModule, gui::command::kRandomizeModule, "CmdRandomizeModule"},
    {gui::command::kRandomizeModuleWithKey, gui::command::kRandomizeModuleWithKey, "CmdRandomizeModuleWithKey"},
    {gui::command::kHistoryMode, gui::command::kHistoryMode + gui::command::kLastHistoryMode, "CmdHistory"},
    {gui::command::kModuleButton, gui::command::kModuleButton + gui::command::kLastModule, "CmdModule"},
    {gui::command::kZoomOut, gui::command::kZoomOut, "CmdZoomOut"},
    {gui::command::kZoomIn, gui::command::kZoomIn, "CmdZoomIn"},
    {gui::command::kZoomFit, gui::command::kZoomFit, "CmdZoomFit"},
    {gui::command::kRandomizeCurrent, gui::command::kRandomizeCurrent, "CmdRandomizeCard"},
    {gui::command::kLockCurrent, gui::command::kLockCurrent, "CmdLockCard"},
    {gui::command::kResetCurrent, gui::command::kResetCurrent, "CmdResetCard"},
    {gui::command::kLockGroup, gui::command::kLockGroup + gui::command::kLastLockGroup, "CmdLockGroup"},
    {gui::command::kRandomizeGroup, gui::command::kRandomizeGroup + gui::command::kLastLockGroup, "CmdRandomizeGroup"},
    {gui::command::kResetGroup, gui::command::kResetGroup + gui::command::kLastLockGroup, "CmdResetGroup"},
    {gui::command::kLightTheme, gui::command::kLightTheme, "CmdLightTheme"},
    {gui::command::kDarkTheme, gui::command::kDarkTheme, "CmdDarkTheme"},
    {gui::command::kScrollToTop, gui::command::kScrollToTop, "CmdScrollTop"},
    {gui::command::kPreviousModule, gui::command::kPreviousModule, "CmdPreviousModule"},
    {gui::command::kNextModule, gui::command::kNextModule, "CmdNextModule"},
    {gui::command::kReducedMotion, gui::command::kReducedMotion, "CmdReducedMotion"},
    {gui::command::kModuleRandomize, gui::command::kModuleRandomize + gui::command::kLastModule, "CmdCardRandomize"},
    {gui::command::kModuleReset, gui::command::kModuleReset + gui::command::kLastModule, "CmdCardReset"},
    {gui::command::kModuleLock, gui::command::kModuleLock + gui::command::kLastModule, "CmdCardLock"},
};

std::string commandName(std::int32_t tag) {
    for (const CommandName& c : kCommandNames)
        if (tag >= c.first && tag <= c.last)
            return c.first == c.last ? std::string(c.name) : c.name + std::to_string(tag - c.first);
    return {};
}

// The command buttons the window must hold, each once: the window's own, one module button and
// one set of card buttons per module of the dashboard, and the buttons of every lock group
// that shares a card with others (the reverb card's).
std::set<std::int32_t> requiredCommands() {
    using namespace gui::command;
    std::set<std::int32_t> tags = {
        kRandomizeModule, kRandomizeModuleWithKey, kZoomOut,    kZoomIn,    kZoomFit,     kRandomizeCurrent,
        kLockCurrent,     kResetCurrent,           kLightTheme, kDarkTheme, kScrollToTop, kPreviousModule,
        kNextModule,      kReducedMotion};
    for (std::int32_t h = 0; h <= kLastHistoryMode; ++h)
        tags.insert(kHistoryMode + h);
    for (const gui::WorkspaceNavigationEntry& row : gui::workspaceNavigation) {
        for (std::int32_t base : {kModuleButton, kModuleRandomize, kModuleReset, kModuleLock})
            tags.insert(base + row.module);
        const std::uint32_t mask = gui::workspaceModuleLockMask(row.module);
        if (mask != 0 && mask != gui::lockGroupBit(row.module))
            for (std::int32_t g = 0; g <= kLastLockGroup; ++g)
                if (mask & gui::lockGroupBit(g))
                    for (std::int32_t base : {kLockGroup, kRandomizeGroup, kResetGroup})
                        tags.insert(base + g);
    }
    return tags;
}

//------------------------------------------------------------------------------------------
// Reading the table
//------------------------------------------------------------------------------------------
struct Line {
    int number = 0;
    std::vector<std::string> words;
    std::string raw;  // the text after the first word
};

[[noreturn]] void fail(const Line& line, const std::string& message) {
    throw std::runtime_error("line " + std::to_string(line.number) + ": " + message);
}

std::vector<std::string> splitWords(const std::string& text, int number) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (text[i] == '#')
            break;
        if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            if (end == std::string::npos)
                throw std::runtime_error("line " + std::to_string(number) + ": unclosed quote");
            words.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        words.push_back(text.substr(i, end - i));
        i = end;
    }
    return words;
}

double number(const Line& line, std::size_t index) {
    if (index >= line.words.size())
        fail(line, "missing number");
    char* end = nullptr;
    const double v = std::strtod(line.words[index].c_str(), &end);
    if (*end != '\0' || !std::isfinite(v))
        fail(line, "\"" + line.words[index] + "\" is no number");
    return v;
}

const std::string& word(const Line& line, std::size_t index) {
    if (index >= line.words.size())
        fail(line, "missing word");
    return line.words[index];
}

// The raw attributes after the first `count` words of a line.
std::string attributesAfter(const std::string& raw, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t w = 0; w < count; ++w) {
        while (i < raw.size() && std::isspace(static_cast<unsigned char>(raw[i])))
            ++i;
        if (i < raw.size() && raw[i] == '"') {
            i = raw.find('"', i + 1);
            i = i == std::string::npos ? raw.size() : i + 1;
        } else {
            while (i < raw.size() && !std::isspace(static_cast<unsigned char>(raw[i])))
                ++i;
        }
    }
    std::string rest = raw.substr(std::min(i, raw.size()));
    const std::size_t hash = rest.find(" #");
    if (hash != std::string::npos)
        rest.resize(hash);
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back())))
        rest.pop_back();
    return rest;
}

std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return buffer;
}

std::string point(double x, double y) {
    return num(x) + ", " + num(y);
}

//------------------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------------------
class Generator {
public:
    explicit Generator(std::vector<Line> lines) : lines(std::move(lines)) {}

    std::string run() {
        for (pos = 0; pos < lines.size(); ++pos)
            statement(lines[pos]);
        if (!stack.empty())
            throw std::runtime_error("the table ends inside " + stack.back());
        checkCoverage();
        checkCommands();
        std::ostringstream out;
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            << "<!-- Made by tessivane-layoutgen from source/tools/layoutgen/Tessivane.layout: edit the table,\n"
            << "     not this file; the build target \"uidesc\" writes it again. -->\n"
            << "<vstgui-ui-description version=\"1\">\n  <fonts>\n";
        for (const Font& f : kFonts)
            out << "    <font name=\"" << f.name << "\" font-name=\"DejaVu Sans\" size=\"" << num(f.size) << "\""
                << (f.bold ? " bold=\"true\"" : "") << "/>\n";
        out << "  </fonts>\n" << head.str() << "  <control-tags>\n";
        for (std::uint32_t id : usedTags) {
            const ParameterDescriptor* d = findParameterDescriptor(id);
            out << "    <control-tag name=\"" << d->symbol << "\" tag=\"" << id << "\"/>\n";
        }
        for (std::int32_t tag : usedCommands)
            out << "    <control-tag name=\"" << commandName(tag) << "\" tag=\"" << tag << "\"/>\n";
        out << "  </control-tags>\n" << body.str() << "</vstgui-ui-description>\n";
        return out.str();
    }

private:
    std::string indent() const { return std::string(2 * (depth + 1), ' '); }
    void emit(const std::string& text) { body << indent() << text << "\n"; }

    void push(const std::string& what) { stack.push_back(what); }
    void pop(const Line& line, const std::string& what) {
        if (stack.empty() || stack.back() != what)
            fail(line, "no open " + what + " to end");
        stack.pop_back();
    }

    void statement(const Line& line) {
        const std::string& w = line.words[0];
        if (w == "xml")
            return copyXml(line);
        if (w == "template") {
            emit("<template name=\"" + word(line, 1) + "\" class=\"CViewContainer\" origin=\"0, 0\" size=\"" +
                 point(number(line, 2), number(line, 3)) + "\" transparent=\"true\">");
            ++depth;
            return push("template");
        }
        if (w == "end-template") {
            pop(line, "template");
            --depth;
            return emit("</template>");
        }
        if (w == "view")
            return emit("<view " + attributesAfter(line.raw, 0) + "/>");
        if (w == "open") {
            if (line.raw.find("custom-view-name=") != std::string::npos)
                fail(line, "a custom view holds no views here: the controller's factory makes it whole");
            emit("<view " + attributesAfter(line.raw, 0) + ">");
            ++depth;
            return push("open");
        }
        if (w == "close") {
            pop(line, "open");
            --depth;
            return emit("</view>");
        }
        if (w == "comment") {
            const std::string text = attributesAfter(line.raw, 0);
            if (text.find("--") != std::string::npos)
                fail(line, "an XML comment cannot hold \"--\"");
            return emit("<!-- " + text + " -->");
        }
        if (w == "label")
            return labelStatement(line);
        if (w == "cell")
            return cellStatement(line);
        if (w == "button")
            return buttonStatement(line, 0, 0);
        if (w == "module-strip")
            return moduleStrip(line);
        if (w == "dashboard")
            return dashboard(line);
        if (w == "end-dashboard") {
            pop(line, "dashboard");
            --depth;
            return emit("</view>");
        }
        if (w == "card")
            return card(line);
        fail(line, "unknown statement \"" + w + "\"");
    }

    void copyXml(const Line& line) {
        for (++pos; pos < lines.size(); ++pos) {
            if (!lines[pos].words.empty() && lines[pos].words[0] == "end-xml")
                return;
            head << lines[pos].raw << "\n";
        }
        fail(line, "xml without end-xml");
    }

    // A text label; its text must fit its width in its font.
    void label(const Line& line, double x, double y, double w, double h, const std::string& font, int style,
               const std::string& align, const std::string& text, const std::string& extra = {}) {
        if (textWidth(font, text) > w)
            fail(line, "\"" + text + "\" is " + num(std::ceil(textWidth(font, text))) + " wide in font " + font +
                           ", more than its " + num(w));
        emit("<view class=\"CTextLabel\" origin=\"" + point(x, y) + "\" size=\"" + point(w, h) + "\" title=\"" +
             escape(text) + "\" font=\"" + font + "\" text-alignment=\"" + align +
             "\" transparent=\"true\" style-no-frame=\"true\" mouse-enabled=\"false\" dual-theme-index=\"" +
             std::to_string(style) + "\"" + (extra.empty() ? "" : " " + extra) + "/>");
    }

    void labelStatement(const Line& line) {
        const double w = number(line, 3);
        const std::string font = word(line, 5), extra = attributesAfter(line.raw, 8);
        // A role label shows texts of the workspace: every one of them must fit.
        std::vector<std::string> texts;
        if (extra.find("workspace-role=\"inspector-title\"") != std::string::npos) {
            for (const gui::WorkspaceNavigationEntry& row : gui::workspaceNavigation)
                texts.push_back(gui::workspaceModuleInfo(row.module)->title);
        } else if (extra.find("workspace-role=\"zoom-label\"") != std::string::npos) {
            texts = {"200%", "100%"};  // the editor keeps its zoom within 50% and 200%
        }
        for (const std::string& text : texts)
            if (textWidth(font, text) > w)
                fail(line, "the label cannot show \"" + text + "\" (" + num(std::ceil(textWidth(font, text))) +
                               " wide in font " + font + ", more than its " + num(w) + ")");
        label(line, number(line, 1), number(line, 2), w, number(line, 4), font, static_cast<int>(number(line, 6)),
              word(line, 7), word(line, 8), extra);
    }

    // A command button: the control tag's name, the style its tag gives (a toggle or a kick
    // button) and the theme's button row (the section row for module buttons); every title it
    // may show must fit inside its frame. Each command button is there once.
    void commandButton(const Line& line, std::int32_t tag, double x, double y, double w, double h,
                       const std::string& title, const std::string& font, const std::string& extra) {
        using gui::command::CommandStyle;
        const CommandStyle style = gui::command::commandStyle(tag);
        if (style == CommandStyle::None)
            fail(line, std::to_string(tag) + " is no command tag");
        if (!usedCommands.insert(tag).second)
            fail(line, "the window holds command button " + std::to_string(tag) + " already");
        std::vector<std::string> titles = {title};
        for (const char* t : gui::workspaceTitlesOf(tag))
            titles.emplace_back(t);
        const double inset = 2.5;  // the frame's round radius, halved
        for (const std::string& t : titles)
            if (textWidth(font, t) > w - 2 * inset)
                fail(line, "\"" + t + "\" does not fit button " + std::to_string(tag) + " (" +
                               num(std::ceil(textWidth(font, t))) + " wide, " + num(w - 2 * inset) + " free)");
        if (h < fontNamed(font).size * 1.15)
            fail(line, "button " + std::to_string(tag) + " is too low for its font");
        const bool moduleButton =
            gui::command::offsetIn(tag, gui::command::kModuleButton, gui::command::kLastModule) >= 0;
        const int row = moduleButton ? 8 : style == CommandStyle::Kick ? 11 : 5;
        emit("<view class=\"CTextButton\" custom-view-name=\"FamilyButton\" origin=\"" + point(x, y) + "\" size=\"" +
             point(w, h) + "\" control-tag=\"" + commandName(tag) + "\" title=\"" + escape(title) + "\" font=\"" +
             font + "\" kick-style=\"" + (style == CommandStyle::Kick ? "true" : "false") +
             "\" round-radius=\"5\" dual-theme-index=\"" + std::to_string(row) + "\"" +
             (extra.empty() ? "" : " " + extra) + "/>");
    }

    static std::int32_t tagNumber(const Line& line, std::size_t index) {
        const double v = number(line, index);
        if (v != std::floor(v) || v < 0 || v > 1e6)
            fail(line, "\"" + line.words[index] + "\" is no tag");
        return static_cast<std::int32_t>(v);
    }

    // button TAG X Y W H "TITLE" [ATTRIBUTES], at (dx, dy) + (X, Y).
    void buttonStatement(const Line& line, double dx, double dy) {
        commandButton(line, tagNumber(line, 1), dx + number(line, 2), dy + number(line, 3), number(line, 4),
                      number(line, 5), word(line, 6), "button", attributesAfter(line.raw, 6));
    }

    // The module strip: a scroll view (role "module-strip") with a row of module buttons, one per
    // module of the dashboard in the dashboard's order; the workspace scrolls the current
    // module's button into view, a horizontal scrollbar reaches the others.
    void moduleStrip(const Line& line) {
        const double x = number(line, 1), y = number(line, 2), w = number(line, 3), h = number(line, 4);
        const double buttonW = number(line, 5), gap = number(line, 6);
        const std::string extra = attributesAfter(line.raw, 6);
        std::vector<std::pair<Line, std::int32_t>> buttons;
        for (++pos; pos < lines.size() && lines[pos].words[0] != "end-module-strip"; ++pos) {
            const Line& l = lines[pos];
            if (l.words[0] != "module")
                fail(l, "a module strip holds module buttons");
            buttons.push_back({l, tagNumber(l, 1)});
        }
        if (pos >= lines.size())
            fail(line, "module-strip without end-module-strip");
        if (buttons.size() != gui::kWorkspaceNavigationCount)
            fail(line, "the strip needs one button for each of the dashboard's " +
                           std::to_string(gui::kWorkspaceNavigationCount) + " modules");
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].second != gui::workspaceNavigation[i].module)
                fail(buttons[i].first, "the strip's button " + std::to_string(i + 1) + " is module " +
                                           std::to_string(gui::workspaceNavigation[i].module));
        constexpr double kBar = 5, kPad = 2;
        const double contentW = 2 * kPad + static_cast<double>(buttons.size()) * (buttonW + gap) - gap;
        const double contentH = h - kBar;
        emit("<view class=\"CScrollView\" origin=\"" + point(x, y) + "\" size=\"" + point(w, h) +
             "\" container-size=\"" + point(contentW, contentH) +
             "\" vertical-scrollbar=\"false\" horizontal-scrollbar=\"true\" scrollbar-width=\"" + num(kBar) +
             "\" bordered=\"false\" transparent=\"true\" background-color=\"~ TransparentCColor\" "
             "workspace-role=\"module-strip\" dual-theme-index=\"14\"" +
             joined("", extra) + ">");
        ++depth;
        emit("<view class=\"CViewContainer\" origin=\"0, 0\" size=\"" + point(contentW, contentH) +
             "\" transparent=\"true\" background-color=\"~ TransparentCColor\">");
        ++depth;
        double bx = kPad;
        for (const auto& [l, module] : buttons) {
            commandButton(l, gui::command::kModuleButton + module, bx, kPad, buttonW, contentH - 2 * kPad, word(l, 2),
                          "button",
                          "workspace-module=\"" + std::to_string(module) + "\" tooltip=\"" +
                              escape(gui::workspaceModuleInfo(module)->title) + "\"");
            bx += buttonW + gap;
        }
        --depth;
        emit("</view>");
        --depth;
        emit("</view>");
    }

    const ParameterDescriptor& parameter(const Line& line, const std::string& text, int kind) {
        char* end = nullptr;
        const long id = std::strtol(text.c_str(), &end, 10);
        const ParameterDescriptor* d =
            *end == '\0' && id > 0 ? findParameterDescriptor(static_cast<std::uint32_t>(id)) : nullptr;
        if (!d)
            fail(line, "no parameter " + text);
        if (parameterFlagsOf(*d).hidden)
            fail(line, std::string("\"") + d->title + "\" is hidden from the host");
        if (d->kind != kind) {
            static const char* kinds[] = {"continuous", "toggle", "list"};
            fail(line, std::string("\"") + d->title + "\" is a " + kinds[d->kind] + " parameter");
        }
        usedTags.insert(static_cast<std::uint32_t>(d->id));
        return *d;
    }

    void note(const ParameterDescriptor& d, int module) {
        if (module >= 0)
            placed[static_cast<std::uint32_t>(d.id)].insert(module);
    }

    std::string tagOf(const ParameterDescriptor& d) { return std::string("control-tag=\"") + d.symbol + "\""; }
    static std::string joined(const std::string& a, const std::string& b) { return b.empty() ? a : a + " " + b; }

    // A knob with its label above and its value text below, in a cell.
    void knobCell(const Line& line, const ParameterDescriptor& d, double x, double y, const std::string& text) {
        const double labelH = 16, knobSide = 52;
        const CellGrid& cell = kStandardCell;
        label(line, x, y, cell.width, labelH, "label", 4, "center", text);
        emit("<view class=\"CKnob\" custom-view-name=\"DashboardKnob\" origin=\"" +
             point(x + (cell.width - knobSide) / 2, y + labelH + 2) + "\" size=\"" + point(knobSide, knobSide) + "\" " +
             tagOf(d) + " dual-theme-index=\"9\"/>");
        const double valueY = y + labelH + 2 + knobSide + 2;
        emit("<view class=\"CParamDisplay\" origin=\"" + point(x, valueY) + "\" size=\"" + point(cell.width, labelH) +
             "\" " + tagOf(d) +
             " font=\"value\" transparent=\"true\" style-no-frame=\"true\" mouse-enabled=\"false\" "
             "dual-theme-index=\"3\"/>");
    }

    void stepsCell(const Line& line, const ParameterDescriptor& d, double x, double y, const std::string& text) {
        label(line, x, y, kStandardCell.width, 16, "label", 4, "center", text);
        // Below 80 units the knob writes its item in one line of size 11, which every item's
        // text fits (a second line would fall below the view at any height the cell allows).
        emit("<view class=\"CKnob\" custom-view-name=\"DashboardAlgorithmKnob\" origin=\"" + point(x, y + 16) +
             "\" size=\"" + point(kStandardCell.width, 79) + "\" " + tagOf(d) + " algorithm-steps=\"" +
             std::to_string(d.stepCount) + "\" algorithm-label=\"" + escape(text) + "\" dual-theme-index=\"25\"/>");
    }

    // A toggle button, centred a little low in a cell.
    void toggleCell(const Line& line, const ParameterDescriptor& d, double x, double y, const std::string& text) {
        const CellGrid& cell = kStandardCell;
        const double w = cell.width - 8, h = 30;
        const double inset = std::max(1.0, 5.0 / 2);
        if (textWidth("button", text) > w - 2 * inset)
            fail(line, "\"" + text + "\" does not fit its button");
        emit("<view class=\"CTextButton\" custom-view-name=\"FamilyButton\" origin=\"" +
             point(x + 4, y + (cell.height - h) / 2 + 4) + "\" size=\"" + point(w, h) + "\" " + tagOf(d) + " title=\"" +
             escape(text) + "\" font=\"button\" kick-style=\"false\" round-radius=\"5\" dual-theme-index=\"5\"/>");
    }

    void choiceCell(const Line& line, const ParameterDescriptor& d, double x, double y, double span,
                    const std::string& text) {
        const double w = span * kStandardCell.width;
        label(line, x + 4, y, w - 8, 16, "label", 4, "left", text);
        emit("<view class=\"COptionMenu\" custom-view-name=\"ColorChoice\" origin=\"" + point(x + 4, y + 24) +
             "\" size=\"" + point(w - 8, 32) + "\" " + tagOf(d) + " dual-theme-index=\"7\"/>");
    }

    void cellStatement(const Line& line) {
        if (word(line, 1) != "knob")
            fail(line, "a window cell is a knob");
        const ParameterDescriptor& d = parameter(line, word(line, 2), kKindContinuous);
        const double x = number(line, 3), y = number(line, 4);
        const std::string extra = attributesAfter(line.raw, 5);
        // A label row, the knob and the value row in a cell 136 wide and 90 tall.
        const double w = 136;
        label(line, x, y + 2, w, 15, "value", 4, "center", word(line, 5), extra);
        emit("<view class=\"CKnob\" custom-view-name=\"DashboardKnob\" origin=\"" + point(x + (w - 56) / 2, y + 18) +
             "\" size=\"56, 56\" " + tagOf(d) + " dual-theme-index=\"25\" " + extra + "/>");
        emit("<view class=\"CParamDisplay\" origin=\"" + point(x, y + 75) + "\" size=\"" + point(w, 14) + "\" " +
             tagOf(d) + " font=\"value\" transparent=\"true\" style-no-frame=\"true\" mouse-enabled=\"false\" " +
             "dual-theme-index=\"3\" " + extra + "/>");
    }

    void dashboard(const Line& line) {
        const double x = number(line, 1), y = number(line, 2), w = number(line, 3), h = number(line, 4);
        contentHeight = number(line, 5);
        contentWidth = w - 16;
        emit("<view class=\"CScrollView\" origin=\"" + point(x, y) + "\" size=\"" + point(w, h) +
             "\" container-size=\"" + point(w, contentHeight) +
             "\" vertical-scrollbar=\"true\" horizontal-scrollbar=\"false\" scrollbar-width=\"8\" bordered=\"false\" "
             "transparent=\"true\" background-color=\"~ TransparentCColor\" workspace-role=\"dashboard-scroll\" "
             "dual-theme-index=\"14\"" +
             joined("", attributesAfter(line.raw, 5)) + ">");
        ++depth;
        push("dashboard");
        cards.clear();
    }

    //---- cards
    struct Item {
        Line line;
        std::string kind;  // knob, steps, toggle, choice, display, gap
        std::string id;    // parameter id or display name
        std::string text;
        double span = 1;
    };
    struct Group {
        Line line;
        std::string caption;
        int columns = 1;
        int rows = 0;  // 0: as many as the items need
        std::string power;
        int lockGroup = -1;  // the lock group whose buttons stand in the caption row
        std::vector<Item> items;
    };
    struct Band {
        std::vector<Group> groups;
        // A display view across the card instead of groups: its name (empty for none), its line
        // and its height.
        std::string display;
        Line line;
        double height = 0;
    };

    void card(const Line& line) {
        if (stack.empty() || stack.back() != "dashboard")
            fail(line, "a card stands in the dashboard");
        const std::string moduleText = word(line, 1);
        const int module = moduleText == "-" ? -1 : static_cast<int>(number(line, 1));
        const double x = number(line, 2), y = number(line, 3), w = number(line, 4), h = number(line, 5);
        const std::string icon = word(line, 6);
        const int accent = static_cast<int>(number(line, 7));
        std::string title;
        if (module >= 0) {
            const gui::WorkspaceModuleInfo* info = gui::workspaceModuleInfo(module);
            if (!info || !gui::isNavigableModule(module))
                fail(line, "module " + moduleText + " is not shown on the dashboard");
            title = info->title;
            if (std::abs(gui::workspaceScrollY(module) - y) > 1e-9)
                fail(line, "the card of module " + moduleText + " belongs at y " + num(gui::workspaceScrollY(module)));
        }
        if (line.words.size() > 8)
            title = word(line, 8);
        if (title.empty())
            fail(line, "a card without a module needs a title");
        for (const auto& [cx, cy, cw, ch] : cards)
            if (x < cx + cw && cx < x + w && y < cy + ch && cy < y + h)
                fail(line, "the card overlaps another");
        if (x < 0 || x + w > contentWidth || y < 0 || y + h > contentHeight)
            fail(line, "the card does not fit the dashboard");
        cards.push_back({x, y, w, h});

        // Read the card's bands up to end-card.
        std::vector<Band> bands(1);
        std::vector<Line> buttons;  // command buttons at places of the card
        Group* group = nullptr;
        for (++pos; pos < lines.size(); ++pos) {
            const Line& l = lines[pos];
            const std::string& w0 = l.words[0];
            if (w0 == "end-card")
                break;
            if (w0 == "button") {
                buttons.push_back(l);
            } else if (w0 == "band") {
                if (!bands.back().groups.empty())
                    bands.emplace_back();
                group = nullptr;
            } else if (w0 == "group") {
                Group g;
                g.line = l;
                g.caption = word(l, 1);
                g.columns = static_cast<int>(number(l, 2));
                for (std::size_t i = 3; i < l.words.size(); ++i) {
                    const std::string& option = l.words[i];
                    if (option.rfind("rows=", 0) == 0)
                        g.rows = std::atoi(option.c_str() + 5);
                    else if (option.rfind("power=", 0) == 0)
                        g.power = option.substr(6);
                    else if (option.rfind("lock=", 0) == 0)
                        g.lockGroup = std::atoi(option.c_str() + 5);
                    else
                        fail(l, "unknown group option " + option);
                }
                bands.back().groups.push_back(g);
                group = &bands.back().groups.back();
            } else if (w0 == "display-band") {
                if (!bands.back().groups.empty())
                    bands.emplace_back();
                Band& b = bands.back();
                b.display = word(l, 1);
                b.line = l;
                b.height = number(l, 2);
                bands.emplace_back();
                group = nullptr;
            } else if (group) {
                group->items.push_back(item(l));
            } else {
                fail(l, "\"" + w0 + "\" outside a group");
            }
        }
        if (pos >= lines.size())
            fail(line, "card without end-card");

        emitCard(line, module, x, y, w, h, icon, accent, title, bands, buttons);
    }

    Item item(const Line& l) {
        Item it;
        it.line = l;
        it.kind = l.words[0];
        if (it.kind == "gap") {
            it.span = l.words.size() > 1 ? number(l, 1) : 1;
            return it;
        }
        static const std::set<std::string> kinds = {"knob", "steps", "toggle", "choice", "display"};
        if (!kinds.count(it.kind))
            fail(l, "unknown control \"" + it.kind + "\"");
        it.id = word(l, 1);
        if (it.kind == "display") {
            it.span = number(l, 2);
            return it;
        }
        it.text = word(l, 2);
        if (it.kind == "choice")
            it.span = l.words.size() > 3 ? number(l, 3) : 2;
        return it;
    }

    void emitCard(const Line& line, int module, double x, double y, double w, double h, const std::string& icon,
                  int accent, const std::string& title, const std::vector<Band>& bands,
                  const std::vector<Line>& buttons) {
        emit("<view class=\"CViewContainer\" origin=\"" + point(x, y) + "\" size=\"" + point(w, h) +
             "\" transparent=\"true\" dual-theme-index=\"12\"" +
             (module >= 0 ? " workspace-module=\"" + std::to_string(module) + "\"" : std::string()) + ">");
        ++depth;
        emit("<view class=\"CGradientView\" origin=\"0, 0\" size=\"" + point(w, h) +
             "\" round-rect-radius=\"10\" gradient-angle=\"90\" mouse-enabled=\"false\" dual-theme-index=\"16\"/>");
        emit(
            "<view class=\"CViewContainer\" origin=\"0, 14\" size=\"4, 24\" mouse-enabled=\"false\" "
            "dual-theme-index=\"" +
            std::to_string(accent) + "\"/>");
        emit("<view class=\"CView\" custom-view-name=\"ModuleIcon\" module-icon=\"" + icon +
             "\" origin=\"14, 14\" size=\"24, 24\"/>");
        // The header: title, the card's command buttons and its power button.
        const double powerW = 48;
        const double commandsX = w - kCardPad - powerW - 12 - kCardCommandsWidth;
        const double titleW = commandsX - 12 - 48;
        label(line, 48, 12, titleW, 28, "card-title", 3, "left", title);
        if (module >= 0) {
            // Lock, randomise and defaults of the module's lock groups.
            using namespace gui::command;
            double bx = commandsX;
            for (const CardCommand& c : kCardCommands) {
                commandButton(line, c.base + module, bx, 13, c.width, 26, c.title, "button",
                              std::string("tooltip=\"") + c.tooltip + "\"");
                bx += c.width + kCardCommandGap;
            }
        }
        for (const Line& b : buttons) {
            if (number(b, 2) < commandsX - 1e-9 && number(b, 3) < 48)
                fail(b, "a card's own buttons stand in its header right of the title, from x " + num(commandsX));
            buttonStatement(b, 0, 0);
        }
        if (module >= 0) {
            const gui::WorkspaceModuleInfo* info = gui::workspaceModuleInfo(module);
            if (info->enableParameter >= 0) {
                const ParameterDescriptor& d = parameter(line, std::to_string(info->enableParameter), kKindToggle);
                note(d, module);
                emit("<view class=\"CTextButton\" custom-view-name=\"FamilyPower\" origin=\"" +
                     point(w - kCardPad - powerW, 10) + "\" size=\"" + point(powerW, 30) + "\" " + tagOf(d) +
                     " kick-style=\"false\" round-radius=\"5\" tooltip=\"" + escape(d.title) +
                     "\" dual-theme-index=\"18\"/>");
            }
        }
        double cursor = kCardHeader, lastBottom = kCardHeader;
        for (const Band& band : bands) {
            if (!band.display.empty()) {
                displayContainer(band.line, module, band.display, kCardPad, cursor, w - 2 * kCardPad, band.height);
                lastBottom = cursor + band.height;
                cursor = lastBottom + kDisplayBandGap;
                continue;
            }
            if (band.groups.empty())
                continue;
            double gx = kCardPad, bandBottom = cursor;
            for (const Group& g : band.groups) {
                const double bottom = emitGroup(g, module, gx, cursor);
                bandBottom = std::max(bandBottom, bottom);
                gx += g.columns * kStandardCell.width + kGroupGap;
            }
            if (gx - kGroupGap > w - kCardPad + 1e-9)
                fail(band.groups.front().line,
                     "the band is " + num(gx - kGroupGap + kCardPad) + " wide, more than its card's " + num(w));
            lastBottom = bandBottom;
            cursor = bandBottom + kBandGap;
        }
        if (lastBottom + kCardBottom > h + 1e-9)
            fail(line, "the card's bands need " + num(lastBottom + kCardBottom) + ", more than its height " + num(h));
        --depth;
        emit("</view>");
    }

    // A group: caption row, then its cells row by row. Returns its bottom.
    double emitGroup(const Group& g, int module, double x, double y) {
        const double width = g.columns * kStandardCell.width;
        double captionW = width;
        std::string powerTag;
        if (!g.power.empty()) {
            const ParameterDescriptor& d = parameter(g.line, g.power, kKindToggle);
            note(d, module);
            captionW -= 48;
            emit("<view class=\"CTextButton\" custom-view-name=\"FamilyPower\" origin=\"" +
                 point(x + width - 44, y - 2) + "\" size=\"40, 20\" " + tagOf(d) +
                 " kick-style=\"false\" round-radius=\"5\" tooltip=\"" + escape(d.title) +
                 "\" dual-theme-index=\"18\"/>");
        }
        if (g.lockGroup >= 0) {
            // The lock group's buttons, right-aligned in the caption row.
            double right = x + captionW - 4;
            for (auto it = std::rbegin(kGroupCommands); it != std::rend(kGroupCommands); ++it) {
                right -= it->width;
                commandButton(g.line, it->base + g.lockGroup, right, y - 2, it->width, 20, it->title, "mini",
                              std::string("tooltip=\"") + it->tooltip + "\"");
                right -= kCardCommandGap;
            }
            captionW = right - x;
            for (const Item& it : g.items) {
                if (it.kind == "gap" || it.kind == "display")
                    continue;
                const ParameterDescriptor* d =
                    findParameterDescriptor(static_cast<std::uint32_t>(std::atol(it.id.c_str())));
                if (d && gui::lockGroupOf(static_cast<std::uint32_t>(d->id)) != g.lockGroup)
                    fail(it.line,
                         std::string("\"") + d->title + "\" is not in lock group " + std::to_string(g.lockGroup));
            }
        }
        label(g.line, x, y, captionW, 16, "caption", 6, "left", g.caption);
        int slot = 0;
        int usedRows = 0;
        for (const Item& it : g.items) {
            const int span = static_cast<int>(it.span);
            if (slot % g.columns + span > g.columns)
                slot += g.columns - slot % g.columns;  // a wide cell starts a new row
            const int row = slot / g.columns, col = slot % g.columns;
            const double cx = x + col * kStandardCell.width, cy = y + kCaptionHeight + row * kStandardCell.height;
            usedRows = std::max(usedRows, row + 1);
            slot += span;
            if (it.kind == "gap")
                continue;
            if (it.kind == "display") {
                const double w = span * kStandardCell.width - 8;
                displayContainer(it.line, module, it.id, cx + 4,
                                 cy + (kStandardCell.height - kDisplayCellHeight) / 2 + 4, w, kDisplayCellHeight);
                continue;
            }
            const int kind = it.kind == "knob" ? kKindContinuous : it.kind == "toggle" ? kKindToggle : kKindList;
            const ParameterDescriptor& d = parameter(it.line, it.id, kind);
            note(d, module);
            if (it.kind == "knob")
                knobCell(it.line, d, cx, cy, it.text);
            else if (it.kind == "steps")
                stepsCell(it.line, d, cx, cy, it.text);
            else if (it.kind == "toggle")
                toggleCell(it.line, d, cx, cy, it.text);
            else
                choiceCell(it.line, d, cx, cy, it.span, it.text);
        }
        if (g.rows > 0) {
            if (usedRows > g.rows)
                fail(g.line, "the group needs " + std::to_string(usedRows) + " rows");
            usedRows = g.rows;
        }
        return y + kCaptionHeight + usedRows * kStandardCell.height;
    }

    // A display view: a container named by its custom-view name, which the controller's factory
    // replaces. The parameters it edits count as controls in the module's card.
    void displayContainer(const Line& line, int module, const std::string& name, double x, double y, double w,
                          double h) {
        const DisplayView* view = displayView(name);
        if (!view)
            fail(line, "no display view \"" + name + "\"");
        if (view->widthProblem)
            if (const std::string problem = view->widthProblem(w); !problem.empty())
                fail(line, problem);
        for (const IdRange& range : view->edits)
            for (std::uint32_t id = range.first; id <= range.last; ++id) {
                const ParameterDescriptor* d = findParameterDescriptor(id);
                if (!d || parameterFlagsOf(*d).hidden)
                    fail(line, name + " edits parameter " + std::to_string(id) + ", which the host does not show");
                note(*d, module);
            }
        emit("<view class=\"CViewContainer\" custom-view-name=\"" + name + "\" origin=\"" + point(x, y) + "\" size=\"" +
             point(w, h) + "\" background-color=\"~ TransparentCColor\"/>");
    }

    // Every parameter the host shows has a control in its module's card.
    void checkCoverage() {
        std::string missing;
        for (const ParameterDescriptor& d : kParameterRegistry) {
            const int module = gui::workspaceModuleOfParameter(static_cast<std::uint32_t>(d.id));
            if (module < 0)
                continue;
            auto it = placed.find(static_cast<std::uint32_t>(d.id));
            if (it == placed.end() || !it->second.count(module))
                missing += std::string("\n  ") + d.title + " (" + std::to_string(d.id) + ", module " +
                           std::to_string(module) + ")";
        }
        if (!missing.empty())
            throw std::runtime_error("parameters without a control in their module's card:" + missing);
    }

    // Every command button the window needs is there (each once, which commandButton saw to).
    void checkCommands() {
        std::string missing;
        for (std::int32_t tag : requiredCommands())
            if (!usedCommands.count(tag))
                missing += " " + std::to_string(tag);
        if (!missing.empty())
            throw std::runtime_error("command buttons missing:" + missing);
    }

    std::vector<Line> lines;
    std::size_t pos = 0;
    int depth = 0;
    std::vector<std::string> stack;
    std::ostringstream head, body;
    std::set<std::uint32_t> usedTags;
    std::set<std::int32_t> usedCommands;
    std::map<std::uint32_t, std::set<int>> placed;
    double contentHeight = 0, contentWidth = 0;
    std::vector<std::array<double, 4>> cards;
};

std::vector<Line> readTable(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<Line> lines;
    std::string text;
    int number = 0;
    bool inXml = false;
    while (std::getline(in, text)) {
        ++number;
        Line line;
        line.number = number;
        if (inXml) {
            line.raw = text;
            line.words = splitWords(text, number);
            if (!line.words.empty() && line.words[0] == "end-xml")
                inXml = false;
            lines.push_back(line);
            continue;
        }
        line.words = splitWords(text, number);
        if (line.words.empty())
            continue;
        const std::size_t first = text.find(line.words[0]);
        line.raw = text.substr(first + line.words[0].size());
        if (line.words[0] == "xml")
            inXml = true;
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tessivane-layoutgen LAYOUT-TABLE OUT.uidesc\n";
        return 2;
    }
    try {
        Generator generator(readTable(argv[1]));
        const std::string xml = generator.run();
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        if (!out || !(out << xml) || !out.flush())
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "tessivane-layoutgen: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

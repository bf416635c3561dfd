#pragma once

// The control tags of the editor's command buttons: text buttons whose tag is no parameter id.
// The controller hears their value changes; the workspace walk sets their values, titles and
// enabled states. A "+ n" tag is the first of a range: the module m (0..22), the lock group g
// (0..28) or the history mode h (0..2) is added to it.

#include <cstdint>

namespace morvaskelde::vudozizudiru::gui::command {

inline constexpr std::int32_t kRandomizeModule = 10100;         // the current module
inline constexpr std::int32_t kRandomizeModuleWithKey = 10101;  // also key, scale and reference pitch
inline constexpr std::int32_t kHistoryMode = 15300;             // + h: 5, 10 or 30 s of pitch history
inline constexpr std::int32_t kModuleButton = 16000;            // + m: select module m
inline constexpr std::int32_t kZoomOut = 17000;
inline constexpr std::int32_t kZoomIn = 17001;
inline constexpr std::int32_t kZoomFit = 17002;
inline constexpr std::int32_t kRandomizeCurrent = 17004;  // as 10100
inline constexpr std::int32_t kLockCurrent = 17005;       // lock the current module's groups
inline constexpr std::int32_t kResetCurrent = 17006;      // defaults of the current module
inline constexpr std::int32_t kLockGroup = 18000;         // + g
inline constexpr std::int32_t kRandomizeGroup = 18100;    // + g
inline constexpr std::int32_t kResetGroup = 18200;        // + g
inline constexpr std::int32_t kLightTheme = 19004;
inline constexpr std::int32_t kDarkTheme = 19011;
inline constexpr std::int32_t kScrollToTop = 19100;
inline constexpr std::int32_t kPreviousModule = 19101;
inline constexpr std::int32_t kNextModule = 19102;
inline constexpr std::int32_t kReducedMotion = 19103;
inline constexpr std::int32_t kModuleRandomize = 21000;  // + m: the card's randomise button
inline constexpr std::int32_t kModuleReset = 22000;      // + m: the card's defaults button
inline constexpr std::int32_t kModuleLock = 23000;       // + m: the card's lock button

inline constexpr std::int32_t kLastModule = 22;
inline constexpr std::int32_t kLastLockGroup = 28;
inline constexpr std::int32_t kLastHistoryMode = 2;

// The offset n of a tag in the range base + 0..last, or -1 outside it.
constexpr std::int32_t offsetIn(std::int32_t tag, std::int32_t base, std::int32_t last) noexcept {
    return tag >= base && tag <= base + last ? tag - base : -1;
}

// How a command button behaves: a toggle (on/off) keeps its value, a kick button is on only
// while pressed. Tags that are no command are None (17003 among them).
enum class CommandStyle { None, OnOff, Kick };

struct CommandTagRange {
    std::int32_t first, last;
    CommandStyle style;
};
inline constexpr CommandTagRange kCommandTagRanges[] = {
    {kHistoryMode, kHistoryMode + kLastHistoryMode, CommandStyle::OnOff},
    {kModuleButton, kModuleButton + kLastModule, CommandStyle::OnOff},
    {kLockCurrent, kLockCurrent, CommandStyle::OnOff},
    {kLockGroup, kLockGroup + kLastLockGroup, CommandStyle::OnOff},
    {kLightTheme, kLightTheme, CommandStyle::OnOff},
    {kDarkTheme, kDarkTheme, CommandStyle::OnOff},
    {kReducedMotion, kReducedMotion, CommandStyle::OnOff},
    {kModuleLock, kModuleLock + kLastModule, CommandStyle::OnOff},
    {kRandomizeModule, kRandomizeModuleWithKey, CommandStyle::Kick},
    {kZoomOut, kZoomFit, CommandStyle::Kick},
    {kRandomizeCurrent, kRandomizeCurrent, CommandStyle::Kick},
    {kResetCurrent, kResetCurrent, CommandStyle::Kick},
    {kRandomizeGroup, kRandomizeGroup + kLastLockGroup, CommandStyle::Kick},
    {kResetGroup, kResetGroup + kLastLockGroup, CommandStyle::Kick},
    {kScrollToTop, kNextModule, CommandStyle::Kick},
    {kModuleRandomize, kModuleRandomize + kLastModule, CommandStyle::Kick},
    {kModuleReset, kModuleReset + kLastModule, CommandStyle::Kick},
};

constexpr CommandStyle commandStyle(std::int32_t tag) noexcept {
    for (const CommandTagRange& range : kCommandTagRanges)
        if (tag >= range.first && tag <= range.last)
            return range.style;
    return CommandStyle::None;
}

}  // namespace morvaskelde::vudozizudiru::gui::command

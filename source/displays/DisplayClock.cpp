#include "displays/DisplayClock.h"

#include "ui/platform.h"

namespace morvaskelde::vudozizudiru::gui {

DisplayClock::DisplayClock() : start(VSTGUI::monotonicNanos()) {}

double DisplayClock::seconds() const {
    // The difference taken as signed, so that a clock set back reads as negative time.
    return static_cast<double>(static_cast<std::int64_t>(VSTGUI::monotonicNanos() - start)) * 1e-9;
}

}  // namespace morvaskelde::vudozizudiru::gui

#pragma once

// The displays' clock: seconds since construction on the UI layer's monotonic clock
// (VSTGUI::monotonicNanos, which tests replace with their own).

#include <cstdint>

namespace morvaskelde::vudozizudiru::gui {

class DisplayClock {
public:
    DisplayClock();
    // Negative when the monotonic clock is set back before the construction instant.
    double seconds() const;

private:
    std::uint64_t start;
};

}  // namespace morvaskelde::vudozizudiru::gui

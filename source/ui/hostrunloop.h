// Tessivane UI layer (this project's own implementation; see base.h): timers and file
// descriptor handlers on the host's Linux run loop (Steinberg::Linux::IRunLoop).
//
// An attached editor lends its host run loop to the layer: while at least one is lent, the
// layer's timers (CVSTGUITimer) run on the host's loop through the one HostRunLoop of the
// process, and windows register their connection's descriptor there. When the last editor takes
// its loop back, every timer and handler still registered is taken off the host's loop, and
// timers fall back to the manual run loop. When an editor takes back a loop that others
// do not share, what runs on it moves to a loop still lent.
#pragma once

#include "ui/platform.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace VSTGUI {

class HostRunLoop : public IRunLoop {
public:
    // The run loop of the process; it lives as long as the process (or the module).
    static HostRunLoop& instance();

    // Lends the host's loop; the returned token gives it back when released. Installs this
    // run loop as the layer's (setRunLoop) while any loop is lent.
    std::shared_ptr<void> lend(Steinberg::Linux::IRunLoop* hostLoop);
    bool hasHostLoop() const { return !loops.empty(); }

    // IRunLoop: timers on the most recently lent loop.
    uint64_t registerTimer(uint32_t intervalMs, std::function<void()> fire) override;
    void unregisterTimer(uint64_t id) override;

    // Calls `ready` whenever `fd` is readable; an id (never 0), or 0 without a host loop.
    uint64_t registerEventHandler(int fd, std::function<void()> ready);
    void unregisterEventHandler(uint64_t id);

    size_t activeTimers() const { return timers.size(); }
    size_t activeEventHandlers() const { return handlers.size(); }

    class Handler;

private:
    HostRunLoop() = default;
    void giveBack(Steinberg::Linux::IRunLoop* hostLoop);
    bool attachToHost(Handler* handler, Steinberg::Linux::IRunLoop* loop);

    struct Lent {
        Steinberg::IPtr<Steinberg::Linux::IRunLoop> loop;
        int count{0};
    };
    std::vector<Lent> loops;  // most recent last
    std::map<uint64_t, Steinberg::IPtr<Handler>> timers;
    std::map<uint64_t, Steinberg::IPtr<Handler>> handlers;
    uint64_t nextId{1};
};

}  // namespace VSTGUI

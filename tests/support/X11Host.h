// Test support: the host side of an editor in a real X11 window, for the tests and benchmarks
// that attach the bundle's view to a parent window of their own: the host's run loop (the
// descriptors and timers the plug-in registers, served by poll()) and the host's window around
// the view (its parent window, resized with the view).
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"

namespace tessivane_test {

// The host's run loop: the descriptors and timers the plug-in registers, served by poll().
class HostLoop : public Steinberg::FObject, public Steinberg::Linux::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override {
        if (!handler || fd < 0)
            return Steinberg::kInvalidArgument;
        handlers[handler] = fd;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override {
        return handlers.erase(handler) ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval ms) override {
        if (!handler || ms == 0)
            return Steinberg::kInvalidArgument;
        timers[handler] = {std::chrono::milliseconds(ms), Clock::now() + std::chrono::milliseconds(ms)};
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override {
        return timers.erase(handler) ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }

    // Runs the loop for a while.
    void run(std::chrono::milliseconds duration) { runUntil(Clock::now() + duration); }

    // Runs the loop until `end`. `due` (may be empty) gives the next time the host itself has
    // something to do, and `work` does it.
    void runUntil(Clock::time_point end, const std::function<Clock::time_point()>& due = {},
                  const std::function<void()>& work = {}) {
        while (Clock::now() < end) {
            std::vector<pollfd> fds;
            std::vector<Steinberg::Linux::IEventHandler*> owners;
            for (auto& [h, fd] : handlers) {
                fds.push_back({fd, POLLIN, 0});
                owners.push_back(h);
            }
            auto next = end;
            for (auto& [h, t] : timers)
                next = std::min(next, t.due);
            if (due)
                next = std::min(next, due());
            // Rounded up: a host that woke before its timer is due would spin until it is.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
            for (std::size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) && handlers.count(owners[i]))
                    owners[i]->onFDIsSet(fds[i].fd);
            if (work)
                work();
            const auto now = Clock::now();
            std::vector<Steinberg::Linux::ITimerHandler*> ready;
            for (auto& [h, t] : timers)
                if (t.due <= now)
                    ready.push_back(h);
            for (auto* h : ready) {
                auto it = timers.find(h);
                if (it == timers.end())
                    continue;
                it->second.due = now + it->second.interval;
                h->onTimer();
            }
        }
    }

    // Calls every descriptor's handler once, whether its descriptor has input or not, and fires
    // no timer: what the plug-in does when its descriptors are served (a window draws what is
    // invalid) while no time passes for its timers.
    void serveDescriptors() {
        std::vector<std::pair<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor>> copy(
            handlers.begin(), handlers.end());
        for (auto& [h, fd] : copy)
            if (handlers.count(h))
                h->onFDIsSet(fd);
    }

    std::size_t handlerCount() const { return handlers.size(); }
    std::size_t timerCount() const { return timers.size(); }

    OBJ_METHODS(HostLoop, Steinberg::FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Linux::IRunLoop)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    std::map<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor> handlers;
    std::map<Steinberg::Linux::ITimerHandler*, Timer> timers;
};

// The host's window around the view: resizes its parent window and the view at once, and lends
// the view the host's run loop.
class HostWindow : public Steinberg::FObject, public Steinberg::IPlugFrame {
public:
    HostWindow(Display* display, HostLoop* loop) : display(display), loop(loop) {}

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* r) override {
        XResizeWindow(display, parent, static_cast<unsigned>(r->getWidth()), static_cast<unsigned>(r->getHeight()));
        XFlush(display);
        Steinberg::ViewRect copy = *r;
        return view->onSize(&copy) == Steinberg::kResultTrue ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid)) {
            loop->addRef();
            *obj = static_cast<Steinberg::Linux::IRunLoop*>(loop);
            return Steinberg::kResultOk;
        }
        QUERY_INTERFACE(iid, obj, Steinberg::IPlugFrame::iid, Steinberg::IPlugFrame)
        return Steinberg::FObject::queryInterface(iid, obj);
    }
    REFCOUNT_METHODS(Steinberg::FObject)

    Display* display;
    HostLoop* loop;
    Window parent = 0;
};

}  // namespace tessivane_test

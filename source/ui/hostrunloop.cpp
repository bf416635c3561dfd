// Tessivane UI layer: timers and descriptor handlers on the host's Linux run loop.
#include "ui/hostrunloop.h"

#include "base/source/fobject.h"

#include <algorithm>

namespace VSTGUI {

using namespace Steinberg;

// One timer or descriptor handler as the host's loop sees it.
class HostRunLoop::Handler : public FObject, public Linux::ITimerHandler, public Linux::IEventHandler {
public:
    // A negative descriptor makes the handler a timer: registerTimer passes -1 with the interval,
    // and registerEventHandler passes a descriptor it has checked to be non-negative, with an
    // interval of 0.
    Handler(std::function<void()> f, uint32_t intervalMs, int fd) : fire(std::move(f)), interval(intervalMs), fd(fd) {}

    void PLUGIN_API onTimer() override { call(); }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override { call(); }

    bool isTimer() const { return fd < 0; }
    // Takes the handler off the host loop it is on.
    void detach() {
        if (!host)
            return;
        if (isTimer())
            host->unregisterTimer(this);
        else
            host->unregisterEventHandler(this);
        host = nullptr;
    }
    // Puts the handler on a host loop; false when the host refuses.
    bool attach(Linux::IRunLoop* loop) {
        // Detaching first means attach also moves a handler from one host loop to another, which
        // giveBack relies on when it moves handlers off a loop being given back.
        detach();
        if (!loop)
            return false;
        // An interval of 0 is registered as 1 ms.
        const tresult r = isTimer() ? loop->registerTimer(this, std::max<uint32_t>(1, interval))
                                    : loop->registerEventHandler(this, fd);
        // Either result counts as success; on any other, the handler stays on no loop and host
        // stays null.
        if (r != kResultOk && r != kResultTrue)
            return false;
        host = loop;
        return true;
    }
    Linux::IRunLoop* hostLoop() const { return host; }
    // Clearing the callback makes any later call from the host do nothing, even if the host still
    // holds the handler.
    void stop() { fire = nullptr; }

    OBJ_METHODS(Handler, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Linux::ITimerHandler)
    DEF_INTERFACE(Linux::IEventHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    void call() {
        if (!fire)
            return;
        // Without this reference, the callback could release the last reference to the handler
        // while call() is still running on it.
        IPtr<Handler> guard(this);  // the callback may unregister this handler
        // The callback is copied before it runs because it may call stop(), which would destroy
        // the function object while it is executing.
        auto f = fire;
        f();
    }
    std::function<void()> fire;
    uint32_t interval;
    int fd;
    IPtr<Linux::IRunLoop> host;
};

HostRunLoop& HostRunLoop::instance() {
    static HostRunLoop loop;
    return loop;
}

std::shared_ptr<void> HostRunLoop::lend(Linux::IRunLoop* hostLoop) {
    if (!hostLoop)
        return {};
    // Lending a loop that is already lent moves its entry to the back, keeping its count, so it
    // becomes the loop that new timers and handlers go to.
    auto it = std::find_if(loops.begin(), loops.end(), [&](const Lent& l) { return l.loop.get() == hostLoop; });
    if (it != loops.end()) {
        Lent lent = *it;
        loops.erase(it);
        loops.push_back(lent);
    } else {
        loops.push_back({IPtr<Linux::IRunLoop>(hostLoop), 0});
    }
    // Each lend adds one; only the giveBack that brings the count to zero takes the loop out of
    // the list.
    ++loops.back().count;
    setRunLoop(this);
    IPtr<Linux::IRunLoop> keep(hostLoop);
    // The token points at the host loop, but its deleter does not delete it: it gives the loop
    // back, and keep holds a reference to the loop until then.
    return std::shared_ptr<void>(hostLoop, [this, keep](void*) { giveBack(keep.get()); });
}

void HostRunLoop::giveBack(Linux::IRunLoop* hostLoop) {
    auto it = std::find_if(loops.begin(), loops.end(), [&](const Lent& l) { return l.loop.get() == hostLoop; });
    if (it == loops.end() || --it->count > 0)
        return;
    loops.erase(it);
    // The most recently lent of the remaining loops, or null when none is left.
    Linux::IRunLoop* next = loops.empty() ? nullptr : loops.back().loop.get();
    // What ran on the loop given back moves to the loop still lent, or stops.
    for (auto* table : {&timers, &handlers})
        for (auto h = table->begin(); h != table->end();) {
            // A handler on the returned loop is reattached to next; if there is no next or the
            // host refuses, it is detached, stopped and dropped. Handlers on other loops are left
            // alone.
            if (h->second->hostLoop() == hostLoop && !(next && h->second->attach(next))) {
                h->second->detach();
                h->second->stop();
                h = table->erase(h);
            } else {
                ++h;
            }
        }
    // Only clears the layer's run loop when it is still this one.
    if (loops.empty() && &getRunLoop() == this)
        setRunLoop(nullptr);
}

uint64_t HostRunLoop::registerTimer(uint32_t intervalMs, std::function<void()> fire) {
    // With no host loop, the timer goes to the manual run loop, and its id gets bit 63 set so
    // unregisterTimer can send it back there; for example, manual id 5 becomes 5 | 2^63.
    if (loops.empty())
        return getManualRunLoop().registerTimer(intervalMs, std::move(fire)) | (uint64_t{1} << 63);
    IPtr<Handler> h = Steinberg::owned(new Handler(std::move(fire), intervalMs, -1));
    if (!h->attach(loops.back().loop))
        return 0;
    // nextId is shared by timers and handlers and starts at 1, so 0 never names a registration and
    // can signal failure.
    const uint64_t id = nextId++;
    timers[id] = h;
    return id;
}

void HostRunLoop::unregisterTimer(uint64_t id) {
    if (id & (uint64_t{1} << 63)) {
        getManualRunLoop().unregisterTimer(id & ~(uint64_t{1} << 63));
        return;
    }
    auto it = timers.find(id);
    if (it == timers.end())
        return;
    // The local reference keeps the handler alive after it leaves the map, while it is detached
    // and stopped.
    IPtr<Handler> h = it->second;
    timers.erase(it);
    h->detach();
    h->stop();
}

uint64_t HostRunLoop::registerEventHandler(int fd, std::function<void()> ready) {
    // A negative descriptor is refused because inside Handler it would mark the handler as a
    // timer.
    if (loops.empty() || fd < 0)
        return 0;
    IPtr<Handler> h = Steinberg::owned(new Handler(std::move(ready), 0, fd));
    if (!h->attach(loops.back().loop))
        return 0;
    const uint64_t id = nextId++;
    handlers[id] = h;
    return id;
}

void HostRunLoop::unregisterEventHandler(uint64_t id) {
    auto it = handlers.find(id);
    if (it == handlers.end())
        return;
    IPtr<Handler> h = it->second;
    handlers.erase(it);
    h->detach();
    h->stop();
}

}  // namespace VSTGUI

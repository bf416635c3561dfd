/*
 * Records every call of IComponentHandler and IComponentHandler2 in a log under one mutex. To note
 * protocol breaches as text, it tracks open edits by parameter id and keeps a count of open
 * groups. Each handler method first asks refusing whether this call is one queued by refuseCall. A
 * refused beginEdit, performEdit, endEdit or startGroupEdit is logged and returns without touching
 * the open edits or groups. The getters hand out copies taken under the lock, so a test can read
 * them while the plug-in keeps calling from other threads.
 */
#include "testhost/componenthandler.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

// The log is returned as a copy, so it stays stable after the lock is released.
std::vector<ComponentHandler::Call> ComponentHandler::calls() const {
    std::lock_guard lock(mutex);
    return log;
}

std::vector<ComponentHandler::Call> ComponentHandler::callsOf(Kind kind) const {
    std::lock_guard lock(mutex);
    std::vector<Call> selected;
    std::copy_if(log.begin(), log.end(), std::back_inserter(selected),
                 [kind](const Call& c) { return c.kind == kind; });
    return selected;
}

std::vector<std::string> ComponentHandler::violations() const {
    std::lock_guard lock(mutex);
    return breaches;
}

// Pending refusals are kept on purpose, so refusals set up before a clear still apply to the calls
// that follow.
void ComponentHandler::clear() {
    std::lock_guard lock(mutex);
    log.clear();
    breaches.clear();
    openEdits.clear();
    openGroups = 0;
}

// The caller must already hold mutex; every handler method takes the lock before it calls this.
void ComponentHandler::record(const Call& call) {
    log.push_back(call);
}

// An nth below 1 is ignored, because a countdown could never reach zero on a call.
void ComponentHandler::refuseCall(Kind kind, int nth) {
    std::lock_guard lock(mutex);
    if (nth >= 1)
        refusals.push_back({kind, nth});
}

// Every queued refusal of this kind counts down by one, independently of the others. Example:
// refuseCall(PerformEdit, 2) lets the next performEdit through with 1 call left and refuses the
// one after.
bool ComponentHandler::refusing(Kind kind) {
    bool refuse = false;
    for (Refusal& r : refusals)
        if (r.kind == kind && --r.callsLeft == 0)
            refuse = true;
    // Refusals that have fired are removed, so each one refuses exactly one call.
    refusals.erase(std::remove_if(refusals.begin(), refusals.end(), [](const Refusal& r) { return r.callsLeft <= 0; }),
                   refusals.end());
    return refuse;
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id) {
    std::lock_guard lock(mutex);
    if (refusing(Kind::BeginEdit)) {
        record({Kind::BeginEdit, id, 0.0, 0, true});
        return kResultFalse;
    }
    record({Kind::BeginEdit, id});
    // A second beginEdit for an id that is still open is reported and pushed again, so two
    // endEdits are then needed to close it.
    if (std::find(openEdits.begin(), openEdits.end(), id) != openEdits.end())
        breaches.push_back("beginEdit of parameter " + std::to_string(id) + " while its edit is open");
    openEdits.push_back(id);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    std::lock_guard lock(mutex);
    if (refusing(Kind::PerformEdit)) {
        record({Kind::PerformEdit, id, valueNormalized, 0, true});
        return kResultFalse;
    }
    record({Kind::PerformEdit, id, valueNormalized});
    if (std::find(openEdits.begin(), openEdits.end(), id) == openEdits.end())
        breaches.push_back("performEdit of parameter " + std::to_string(id) + " outside beginEdit / endEdit");
    // The condition is written so that NaN, which fails both comparisons, is reported as out of
    // range too.
    if (!(valueNormalized >= 0.0 && valueNormalized <= 1.0))
        breaches.push_back("performEdit of parameter " + std::to_string(id) + " with a value outside [0, 1]");
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id) {
    std::lock_guard lock(mutex);
    if (refusing(Kind::EndEdit)) {
        record({Kind::EndEdit, id, 0.0, 0, true});
        return kResultFalse;
    }
    record({Kind::EndEdit, id});
    // Only one open entry for the id is removed, matching the duplicates that beginEdit can push.
    const auto open = std::find(openEdits.begin(), openEdits.end(), id);
    if (open == openEdits.end())
        breaches.push_back("endEdit of parameter " + std::to_string(id) + " without beginEdit");
    else
        openEdits.erase(open);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
    std::lock_guard lock(mutex);
    const bool refused = refusing(Kind::RestartComponent);
    record({Kind::RestartComponent, 0, 0.0, flags, refused});
    return refused ? kResultFalse : kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool state) {
    std::lock_guard lock(mutex);
    const bool refused = refusing(Kind::SetDirty);
    record({Kind::SetDirty, 0, 0.0, state ? 1 : 0, refused});
    return refused ? kResultFalse : kResultOk;
}

// The answer is always kResultFalse, because no editor is opened; a refusal only changes the
// logged flag.
tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString /*name*/) {
    std::lock_guard lock(mutex);
    const bool refused = refusing(Kind::RequestOpenEditor);
    record({Kind::RequestOpenEditor, 0, 0.0, 0, refused});
    return kResultFalse;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit() {
    std::lock_guard lock(mutex);
    if (refusing(Kind::StartGroupEdit)) {
        record({Kind::StartGroupEdit, 0, 0.0, 0, true});
        return kResultFalse;
    }
    record({Kind::StartGroupEdit});
    ++openGroups;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit() {
    std::lock_guard lock(mutex);
    const bool refused = refusing(Kind::FinishGroupEdit);
    record({Kind::FinishGroupEdit, 0, 0.0, 0, refused});
    // Unlike the edit calls, a refused finishGroupEdit still closes a group or reports the
    // imbalance.
    if (openGroups == 0)
        breaches.push_back("finishGroupEdit without startGroupEdit");
    else
        --openGroups;
    return refused ? kResultFalse : kResultOk;
}

// IComponentHandler2 is answered only when it is offered; otherwise the query falls through to
// FObject like any unknown interface.
tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
    if (offerSecondInterface) {
        QUERY_INTERFACE(iid, obj, IComponentHandler2::iid, IComponentHandler2)
    }
    return FObject::queryInterface(iid, obj);
}

}  // namespace testhost

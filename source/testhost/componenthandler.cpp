#include "testhost/componenthandler.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace testhost {

std::vector<ComponentHandler::Call> ComponentHandler::calls() const {
    std::lock_guard lock(mutex);
    return log;
}

std::vector<ComponentHandler::Call> ComponentHandler::callsOf(Kind kind) const {
    std::lock_guard lock(mutex);
    std::vector<Call> selected;
    std::copy_if(log.begin(), log.end(), std::back_inserter(selected), [kind](const Call& c) { return c.kind == kind; });
    return selected;
}

std::vector<std::string> ComponentHandler::violations() const {
    std::lock_guard lock(mutex);
    return breaches;
}

void ComponentHandler::clear() {
    std::lock_guard lock(mutex);
    log.clear();
    breaches.clear();
    openEdits.clear();
    openGroups = 0;
}

void ComponentHandler::record(const Call& call) { log.push_back(call); }

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id) {
    std::lock_guard lock(mutex);
    record({Kind::BeginEdit, id});
    if (std::find(openEdits.begin(), openEdits.end(), id) != openEdits.end())
        breaches.push_back("beginEdit of parameter " + std::to_string(id) + " while its edit is open");
    openEdits.push_back(id);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    std::lock_guard lock(mutex);
    record({Kind::PerformEdit, id, valueNormalized});
    if (std::find(openEdits.begin(), openEdits.end(), id) == openEdits.end())
        breaches.push_back("performEdit of parameter " + std::to_string(id) + " outside beginEdit / endEdit");
    if (!(valueNormalized >= 0.0 && valueNormalized <= 1.0))
        breaches.push_back("performEdit of parameter " + std::to_string(id) + " with a value outside [0, 1]");
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id) {
    std::lock_guard lock(mutex);
    record({Kind::EndEdit, id});
    const auto open = std::find(openEdits.begin(), openEdits.end(), id);
    if (open == openEdits.end())
        breaches.push_back("endEdit of parameter " + std::to_string(id) + " without beginEdit");
    else
        openEdits.erase(open);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
    std::lock_guard lock(mutex);
    record({Kind::RestartComponent, 0, 0.0, flags});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool state) {
    std::lock_guard lock(mutex);
    record({Kind::SetDirty, 0, 0.0, state ? 1 : 0});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString /*name*/) {
    std::lock_guard lock(mutex);
    record({Kind::RequestOpenEditor});
    return kResultFalse;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit() {
    std::lock_guard lock(mutex);
    record({Kind::StartGroupEdit});
    ++openGroups;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit() {
    std::lock_guard lock(mutex);
    record({Kind::FinishGroupEdit});
    if (openGroups == 0)
        breaches.push_back("finishGroupEdit without startGroupEdit");
    else
        --openGroups;
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
    if (offerSecondInterface) {
        QUERY_INTERFACE(iid, obj, IComponentHandler2::iid, IComponentHandler2)
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace testhost

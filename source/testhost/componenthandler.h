#pragma once

// The host's side of a controller's edits: records every call of IComponentHandler
// (beginEdit, performEdit, endEdit, restartComponent) and of its second interface
// IComponentHandler2 (setDirty, requestOpenEditor, startGroupEdit, finishGroupEdit), and notes
// calls that break the edit protocol (an edit outside its beginEdit / endEdit, unbalanced
// groups). It can refuse a chosen call, as a host that rejects an edit does.

#include <mutex>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace testhost {

class ComponentHandler : public Steinberg::FObject,
                         public Steinberg::Vst::IComponentHandler,
                         public Steinberg::Vst::IComponentHandler2 {
public:
    enum class Kind {
        BeginEdit,
        PerformEdit,
        EndEdit,
        RestartComponent,
        SetDirty,
        RequestOpenEditor,
        StartGroupEdit,
        FinishGroupEdit,
    };
    struct Call {
        Kind kind;
        Steinberg::Vst::ParamID id = 0;  // edits
        double value = 0.0;              // performEdit
        Steinberg::int32 flags = 0;      // restartComponent; setDirty's state as 0 or 1
        bool refused = false;            // answered kResultFalse (refuseCall)
    };

    // Without the second interface the handler answers queryInterface for IComponentHandler2
    // with kNoInterface, as a host that supports neither dirty marks nor edit groups.
    explicit ComponentHandler(bool offerSecondInterface = true) : offerSecondInterface(offerSecondInterface) {}

    std::vector<Call> calls() const;
    std::vector<Call> callsOf(Kind kind) const;
    // Edit-protocol breaches seen so far, in words.
    std::vector<std::string> violations() const;
    // Forgets the calls, breaches and open edits (refusals still to come stay).
    void clear();
    // The n-th call of a kind from now on (1: the next one) answers kResultFalse. It is recorded
    // with `refused` set and has no other effect: a refused beginEdit opens no edit, a refused
    // startGroupEdit no group.
    void refuseCall(Kind kind, int nth);

    // IComponentHandler
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    // IComponentHandler2
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(Steinberg::FObject)
    OBJ_METHODS(ComponentHandler, Steinberg::FObject)

private:
    void record(const Call& call);
    // Whether this call of a kind is one to refuse (counts the call).
    bool refusing(Kind kind);

    const bool offerSecondInterface;
    mutable std::mutex mutex;
    std::vector<Call> log;
    std::vector<std::string> breaches;
    std::vector<Steinberg::Vst::ParamID> openEdits;
    int openGroups = 0;
    struct Refusal {
        Kind kind;
        int callsLeft;  // calls of the kind until the refused one, that one included
    };
    std::vector<Refusal> refusals;
};

}  // namespace testhost

#include "frame/Controller.h"

namespace morvaskelde::vudozizudiru {

Steinberg::tresult PLUGIN_API Controller::initialize(Steinberg::FUnknown* context) {
    return EditControllerEx1::initialize(context);
}

} // namespace morvaskelde::vudozizudiru

/*
 * Compiles BasicProcessor<DspEngine> once here, matching the header's extern template declaration.
 */
#include "frame/Processor.h"

namespace morvaskelde::vudozizudiru {

template class BasicProcessor<DspEngine>;

}  // namespace morvaskelde::vudozizudiru

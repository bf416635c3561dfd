#include "engine/DelayLine.h"

namespace morvaskelde::vudozizudiru {

void DelayLine::prepare(double rate, double maxMs) {
    // Owners pass rates already checked by the engine; anything unusable falls back to the
    // nominal rate so that reads stay well defined.
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    double samples = maxMs * sampleRate / 1000.0;
    if (!std::isfinite(samples) || samples < 0.0) {
        samples = 0.0;
    }
    // Far beyond any delay the engine asks for; keeps the length representable.
    samples = std::min(samples, 1.0e9);
    const auto wanted = static_cast<std::int32_t>(std::ceil(samples)) + 8;
    length = std::max<std::int32_t>(16, wanted);
    buffer.assign(static_cast<std::size_t>(length), 0.0f);
    writePos = 0;
    fill = length;  // the zeros count as written
}

}  // namespace morvaskelde::vudozizudiru

#pragma once

// One tap of the Scatter module: a doubling voice whose delay is the scatter delay scaled per
// tap (and lengthened by the reflection depth) and whose pitch carries a fixed detune per tap.
// The module runs three taps per side.

#include <array>
#include <cstddef>

#include "engine/DoublerVoice.h"

namespace morvaskelde::vudozizudiru {

// The constants of one tap, set on every reset of the chain.
struct ScatterTap {
    float startPhase = 0.0f;
    float delayScale = 1.0f;
    float centOffset = 0.0f;
};

// Left taps 0..2, then right taps 0..2. The right taps mirror the left taps' detune.
inline constexpr std::array<ScatterTap, 6> kScatterTaps{{
    {0.17f, 1.0f, 0.0f},
    {0.4f, 1.72f, 1.6f},
    {0.63f, 2.53f, -1.1f},
    {0.61f, 1.0f, 0.0f},
    {0.8f, 1.72f, -1.6f},
    {0.99f, 2.53f, 1.1f},
}};

class ScatterVoice {
public:
    // ownLine false: the tap reads a line shared with the other taps of its side (the
    // process() that takes a line) and holds none of its own.
    void prepare(double sampleRate, bool ownLine = true) { voice.prepare(sampleRate, ownLine); }

    // As DoublerVoice::reset: nothing from before is replayed; the drift phase keeps running.
    void reset() noexcept { voice.reset(); }

    // Drift phase, delay scale and fixed detune of this tap.
    void setTap(const ScatterTap& tap) noexcept;
    void setWindow(float ms) noexcept { voice.setWindow(ms); }
    void setLowCpu(bool on) noexcept { voice.setLowCpu(on); }

    // One sample of tap `tap` (0..2): delay (1 + 0.35 x reflection depth) x delayMs x delay
    // scale plus the delay drift (at least 0.1 ms), pitch cents + the tap's detune plus the
    // pitch drift. The drift oscillator runs at 0.063 + 0.027 x tap Hz.
    float process(float input, float delayMs, float cents, float humanize, int tap, bool rightChannel,
                  const VoiceDrift& drift) noexcept;
    // The same, reading `input`, a line of at least 8200 ms that the taps of one side share and
    // that already holds this sample of the voice. The taps of a side all take the same
    // voice and are emptied together, so one line gives each exactly what its own would.
    float process(const DelayLine& input, float delayMs, float cents, float humanize, int tap, bool rightChannel,
                  const VoiceDrift& drift) noexcept;

    // The block form of the shared-line process, in two steps as DoublerVoice's: queue() per
    // sample does its work before the shifter (the drift, the delayed read from `input`, which
    // already holds this sample) at slot `slot`; shiftQueued then runs the shifter over the
    // slots queued since the last shiftQueued and writes what process would have returned.
    void queue(std::size_t slot, const DelayLine& input, float delayMs, float cents, float humanize, int tap,
               bool rightChannel, const VoiceDrift& drift) noexcept;
    // queue() of the three taps of one side, taps[0], taps[1] and taps[2] as taps 0, 1 and 2,
    // bit for bit: their drift oscillators, delay glides, read positions and cents run side by
    // side in lanes, each lane with queue()'s operations in their order. The low-CPU mode's
    // linear or blended reads take queue() tap by tap.
    static void queueSide(ScatterVoice* taps, std::size_t slot, const DelayLine& input, float delayMs, float cents,
                          float humanize, bool rightChannel, const VoiceDrift& drift) noexcept;
    void shiftQueued(std::size_t first, std::size_t count, float* out) noexcept {
        voice.shiftQueued(first, count, out);
    }

private:
    float baseDelay(float delayMs, const VoiceDrift& drift) const noexcept;

    DoublerVoice voice;
    float delayScale = 1.0f;
    float centOffset = 0.0f;
};

}  // namespace morvaskelde::vudozizudiru

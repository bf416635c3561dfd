/*
 * Stereo phase-vocoder pitch shifter: prepare picks a power-of-two FFT size from quality, sample
 * rate and latency mode, then sizes per-bin tables and per-channel rings. processSample takes one
 * stereo sample at a time into an input ring and runs processFrame once every hop of n/8 samples.
 * It then reads the overlap-added result from a 2n-sample output ring. In low-latency mode a
 * resynthesizer runs alongside, and its mix replaces the vocoder output except where noisy-band
 * weights hand part of it back. Until prepare succeeds, processSample outputs silence.
 */
#include "pitch/VocoderPitchShifter.h"

#include "pitch/SampleHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvaskelde::vudozizudiru {
VocoderPitchShifter::VocoderPitchShifter() = default;

std::size_t VocoderPitchShifter::fftSizeFor(std::uint8_t quality, double sampleRate, std::uint8_t lowLatency,
                                            std::uint8_t ultraLow) {
    // Any out-of-range argument yields 0, which prepare treats as failure.
    if (quality > 2 || lowLatency > 1 || ultraLow > 1 || !std::isfinite(sampleRate) || sampleRate < kLowestSampleRate ||
        sampleRate > kHighestSampleRate) {
        return 0;
    }
    std::size_t n = 0;
    if (lowLatency == 0) {
        static constexpr double kBase[3] = {1024.0, 2048.0, 4096.0};
        // The size is the smallest power of two from 256 up that covers the base scaled to the
        // rate, e.g. quality 1 at 44100 Hz gives target 1881.6, so n doubles 256, 512, 1024, 2048
        // and stops at 2048.
        const double target = kBase[quality] * sampleRate / 48000.0;
        n = 256;
        while (target > static_cast<double>(n)) {
            n *= 2;
        }
    } else {
        // Low latency takes the largest power of two not above 10 ms, with 64 as the floor, e.g.
        // 480 samples at 48000 Hz gives 256.
        const double tenMs = sampleRate * 0.01;
        n = 64;
        if (tenMs >= 128.0) {
            while (static_cast<double>(n * 2) <= tenMs) {
                n *= 2;
            }
        }
        // Halving needs half the size to still span 5 ms, so at 48000 Hz 128 < 240 and 256 is
        // kept.
        if (ultraLow != 0 && n > 128 && static_cast<double>(n / 2) >= sampleRate * 0.005) {
            n /= 2;
        }
    }
    return n;
}

bool VocoderPitchShifter::prepare(std::uint8_t quality, double rate, std::uint8_t lowLatencyMode,
                                  std::uint8_t ultraLow) {
    const std::size_t n = fftSizeFor(quality, rate, lowLatencyMode, ultraLow);
    if (n == 0) {
        return false;
    }
    // Cleared first so that a later failure leaves processSample emitting silence.
    fftLength = 0;  // unprepared until sizing has succeeded
    analysisFresh = 0;
    // A hop of n/8 means each sample falls in eight overlapping frames.
    const std::size_t hop = n / 8;
    const std::size_t bins = n / 2 + 1;
    lowLatency = lowLatencyMode;
    sampleRate = static_cast<float>(rate);

    tables.prepare(n, FftTables::InverseScale::DivideBySize, FftTables::Forms::Real);
    frame.assign(n, 0.0f);
    // Both channels' synthesis bins interleaved, and one spare bin for dropped contributions.
    scatter.assign(4 * (bins + 1), 0.0f);
    window.assign(n, 0.0f);
    // Periodic Hann window, dividing by n rather than n - 1.
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
    }
    for (Channel& c : channels) {
        c.input.assign(n, 0.0f);
        c.output.assign(2 * n, 0.0f);
        c.prevPhase.assign(bins, 0.0f);
        c.residual.assign(2 * n, 0.0f);
        c.spectrum.assign(bins, {});
        c.synthesis.assign(bins, {});
        c.phaseBefore.assign(bins, 0.0f);
    }
    expectedAdvance.assign(bins, 0.0f);
    binOmega.assign(bins, 0.0f);
    const float twoPi = 6.2831855f;
    for (std::size_t k = 0; k < bins; ++k) {
        binOmega[k] = twoPi * static_cast<float>(k) / static_cast<float>(n);
        // The phase a sinusoid exactly on bin k advances over one hop, to be compared with the
        // measured phase change.
        expectedAdvance[k] = static_cast<float>(hop) * binOmega[k];
    }
    harmonicPhase.assign(bins, 0.0f);
    harmonicOfBin.assign(bins, 0.0f);
    power.assign(bins, 0.0f);
    instFrequency.assign(bins, 0.0f);
    phaseOffset.assign(bins, 0.0f);
    prevPhaseOffset.assign(bins, 0.0f);
    peakOfBin.assign(bins, 0);
    prevPeakOfBin.assign(bins, 0);
    peaks.assign(bins, 0);

    if (lowLatencyMode != 0) {
        resynth.prepare(rate, n);
    }
    resynth.setPrepared(lowLatencyMode != 0);
    bands.prepare(rate, n, hop);
    vocoderWeightRing.assign(2 * n, 0.0f);
    // Only the live profiles' harmonic frames keep their sources.
    sourceRunHz.assign(lowLatencyMode != 0 ? bins + 4 : 0, 0.0f);
    sourceRunEnvelope.assign(lowLatencyMode != 0 ? bins + 4 : 0, 0.0f);
    // One-pole release coefficient per hop for a 60 ms time constant, e.g. hop 256 at 48000 Hz
    // gives 1 - exp(-256/2880), about 0.085.
    limiterRelease = static_cast<float>(-std::expm1(-static_cast<double>(hop) / (0.06 * rate)));
    limiterGain = 1.0f;

    // fftLength is still 0 here, so an analyser failure leaves the shifter unprepared even though
    // the buffers are already resized.
    if (!ownAnalyzer.prepare(n, rate)) {
        return false;  // left unprepared
    }
    hopLength = hop;
    fftLength = n;
    reset();
    return true;
}

void VocoderPitchShifter::reset() {
    analysisFresh = 0;
    // The analysis requests and the analysis input come from the owner before every sample:
    // none of them outlives a reset, as none exists before the first sample of a new shifter.
    // (The analyser's own reset keeps its flags; the formant request is a setting and stays.)
    ownAnalyzer.setRequest(0, 0, 0);
    externalAnalysisInput = 0;
    analysisSample = 0.0f;
    inputPos = 0;
    outputPos = 0;
    hopCounter = 0;
    inputFill = 0;
    detectedPitchHz = 0.0f;
    fundamentalPhase = 0.0f;
    harmonicPhasesValid = 0;
    std::fill(harmonicPhase.begin(), harmonicPhase.end(), 0.0f);
    std::fill(harmonicOfBin.begin(), harmonicOfBin.end(), 0.0f);
    ownAnalyzer.reset();
    resynth.reset();
    limiterGain = 1.0f;
    bands.reset();
    std::fill(vocoderWeightRing.begin(), vocoderWeightRing.end(), 0.0f);
    noisyBandSamples = 0;
    sourceRunsKept = 0;
    for (Channel& c : channels) {
        std::fill(c.input.begin(), c.input.end(), 0.0f);
        std::fill(c.output.begin(), c.output.end(), 0.0f);
        std::fill(c.prevPhase.begin(), c.prevPhase.end(), 0.0f);
        std::fill(c.residual.begin(), c.residual.end(), 0.0f);
    }
    std::fill(phaseOffset.begin(), phaseOffset.end(), 0.0f);
    // Each bin starts as its own peak.
    for (std::size_t k = 0; k < peakOfBin.size(); ++k) {
        peakOfBin[k] = static_cast<std::uint32_t>(k);
    }
}

void VocoderPitchShifter::setFormant(float semitones, float amount, std::uint8_t geometric) {
    // NaN falls back to no formant shift and full preservation; other values are clamped.
    formantSemitones = std::isnan(semitones) ? 0.0f : std::clamp(semitones, -12.0f, 12.0f);
    preservation = std::isnan(amount) ? 1.0f : std::clamp(amount, 0.0f, 1.0f);
    geometricPreservation = geometric;
}

void VocoderPitchShifter::setDetectedPitch(float hz) {
    // Only voice-range pitches are kept locally, but the analyser still receives the raw hint.
    detectedPitchHz = isVoicePitch(hz) ? hz : 0.0f;
    ownAnalyzer.setPitchHint(hz);
}

void VocoderPitchShifter::setMaxShiftCents(float cents) {
    // The default is also the lower bound, so a setting can widen the allowed shift but never
    // narrow it below the default.
    maxShiftCents =
        std::isnan(cents) ? kDefaultMaxShiftCents : std::clamp(cents, kDefaultMaxShiftCents, kOctaveVoiceMaxShiftCents);
}

void VocoderPitchShifter::setFormantRequest(std::uint8_t on) {
    ownAnalyzer.setFormantRequest(on);
}

void VocoderPitchShifter::setOctaveMode(std::uint8_t on) {
    // A mode change invalidates the harmonic phases so the next frame does not continue phases
    // built for the other mode.
    const std::uint8_t mode = on != 0 ? 1 : 0;
    if (mode != octaveMode) {
        harmonicPhasesValid = 0;
    }
    octaveMode = mode;
}

void VocoderPitchShifter::processSample(float inL, float inR, float cents, float& outL, float& outR) {
    if (fftLength == 0) {
        outL = 0.0f;
        outR = 0.0f;
        // Dropping the external-analysis flag here keeps a stale analysis sample from being used
        // once processing starts.
        externalAnalysisInput = 0;
        return;
    }
    inL = cleanSample(inL);
    inR = cleanSample(inR);

    if (sharedAnalyzer == nullptr) {
        // An external analysis sample counts for this sample only; otherwise the analyser hears
        // the mid signal.
        ownAnalyzer.push(externalAnalysisInput != 0 ? analysisSample : 0.5f * (inL + inR));
    }
    externalAnalysisInput = 0;
    if (bands.isPrepared()) {
        bands.push(inL, inR);
    }

    // The mask works because every size fftSizeFor returns is a power of two.
    const std::size_t mask = fftLength - 1;
    analysisFresh = 0;
    channels[0].input[inputPos] = inL;
    channels[1].input[inputPos] = inR;
    inputPos = (inputPos + 1) & mask;
    inputFill = std::min(inputFill + 1, fftLength);

    if (lowLatency != 0) {
        const VoiceEnvelopeAnalyzer& a = activeAnalyzer();
        const bool valid = analysisValid();
        // The analyser's harmonic F0 is preferred when it is valid and positive; otherwise the
        // detected pitch is used, which is 0 when none is in voice range.
        const float pitch = (valid && a.harmonicF0() > 0.0f) ? a.harmonicF0() : detectedPitchHz;
        resynth.process(inL, inR, pitch, valid);
    }

    if (++hopCounter >= hopLength) {
        hopCounter = 0;
        // Cents become a frequency ratio, e.g. 1200 gives 2.0 and -1200 gives 0.5; a non-finite
        // request gives ratio 1.
        const float shift = std::isfinite(cents) ? std::clamp(cents, -maxShiftCents, maxShiftCents) : 0.0f;
        processFrame(std::exp2(shift / 1200.0f));
    }

    Channel& left = channels[0];
    Channel& right = channels[1];
    outL = finiteOrZero(left.output[outputPos]);
    outR = finiteOrZero(right.output[outputPos]);
    // The slot is zeroed after reading so that the frames which overlap-add into it on the next
    // pass around the 2n ring start from zero.
    left.output[outputPos] = 0.0f;
    right.output[outputPos] = 0.0f;

    // The wavetable mix replaces the vocoder output, except for the share that the noisy-band
    // weight hands back to the vocoder.
    const float vocoderL = outL;
    const float vocoderR = outR;
    if (lowLatency != 0) {
        resynth.mix(outL, outR);
    }
    // The noisy bands' weight and residual: their cells are 0 (and skipping them changes
    // nothing) except within N + 1 samples of a frame that found noisy bands.
    if (noisyBandSamples != 0) {
        --noisyBandSamples;
        const float weight = std::clamp(vocoderWeightRing[outputPos], 0.0f, 1.0f);
        vocoderWeightRing[outputPos] = 0.0f;
        if (lowLatency != 0 && weight > 0.0f) {
            // A weight of 1 restores the full vocoder output and 0 keeps the resynthesized mix;
            // outside low latency outL already equals vocoderL.
            outL += (vocoderL - outL) * weight;
            outR += (vocoderR - outR) * weight;
        }

        const float residualL = left.residual[outputPos];
        const float residualR = right.residual[outputPos];
        left.residual[outputPos] = 0.0f;
        right.residual[outputPos] = 0.0f;
        // The residual cell is cleared even when it is skipped, so a non-finite value cannot
        // linger into the next pass.
        if (std::isfinite(residualL) && residualL != 0.0f) {
            outL += residualL;
        }
        if (std::isfinite(residualR) && residualR != 0.0f) {
            outR += residualR;
        }
    }
    outL = finiteOrZero(outL);
    outR = finiteOrZero(outR);
    // The output ring is 2n long, so its mask is 2n - 1.
    outputPos = (outputPos + 1) & (2 * fftLength - 1);
}

}  // namespace morvaskelde::vudozizudiru

#pragma once

// A reference pitch estimator for judging the corrected voice, written for the measurements
// alone: it shares no code with the plug-in's detector or with the unit tests' estimator.
//
// It chooses the period on a copy of the signal low-passed and decimated to about 11 to 12 kHz,
// with the cumulative-mean-normalised difference (the first dip below 0.1, followed down to its
// minimum: the shortest period that repeats well, so that a voice rendered an octave up reads an
// octave up), then refines the period at the full rate with the plain difference function
// around that lag and a parabola through its minimum. On steady periodic signals it is accurate
// to a small fraction of a cent.

#include <cstddef>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru::phrasetable {

struct Reading {
    double midi = 0.0;     // fractional MIDI pitch (A4 = 440 Hz); 0 when no period was found
    double clarity = 0.0;  // 1 - the normalised difference at the chosen period
};

class ReferencePitch {
public:
    // `windowSeconds`: the stretch compared with its delayed copy; lowestHz..highestHz: the
    // periods searched. A reading at time t looks at the samples around t, no further than half
    // of (window + longest period) on either side.
    ReferencePitch(std::span<const float> x, double sampleRate, double windowSeconds, double lowestHz,
                   double highestHz);

    Reading at(double seconds) const;

private:
    double refine(double coarseLag, std::ptrdiff_t centre) const;

    std::span<const float> signal;
    double rate;
    int decimation;
    std::vector<float> low;  // decimated copy
    int coarseWindow;
    int coarseMinLag;
    int coarseMaxLag;
    int fineWindow;
};

}  // namespace morvaskelde::vudozizudiru::phrasetable

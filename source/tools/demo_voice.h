#pragma once

// The built-in demo voice of tessivane-render: a short sung phrase, synthesised, with every note
// held slightly off its pitch, so that pitch correction has something audible to do.

#include <vector>

namespace tessivane::tools {

struct DemoNote {
    double start;     // seconds
    double duration;  // seconds
    int midiNote;     // the note the singer aims at
    double cents;     // how far off it is sung
};

// The notes of the phrase, in order.
const std::vector<DemoNote>& demoVoiceNotes();

// Length of the phrase in seconds, including the release of the last note.
double demoVoiceSeconds();

// The phrase as mono samples at `sampleRate`, peaking at -6 dBFS: a harmonic voice source
// shaped by vowel formants, with glides between notes, a delayed vibrato and a little breath.
std::vector<float> demoVoice(double sampleRate);

}  // namespace tessivane::tools

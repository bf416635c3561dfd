#pragma once

// Synthetic sung phrases for measuring the correction: a harmonic voice source with a falling
// spectrum, shaped by the four formants of a vowel, sung note by note with glides between the
// notes, a steady vibrato, an attack and a release, and a trace of breath noise. Every note is
// aimed at a note of the scale and sung a few cents off it. The pitch the voice sings at any
// time is known exactly, so that measurements of the corrected voice can be compared with it.

#include <cstddef>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru::phrasetable {

enum class Vowel { A, E, I, O, U };

const char* vowelName(Vowel v);

// First formant of the vowel in Hz.
double firstFormantHz(Vowel v);

struct PhraseNote {
    int note = 60;       // the MIDI note the singer aims at
    double cents = 0.0;  // how far off it is sung
};

struct PhraseVoice {
    std::vector<PhraseNote> notes;
    double noteSeconds = 0.3;    // every note, glide included
    double glideSeconds = 0.06;  // raised-cosine move from the previous note, from the note's start
    double vibratoHz = 5.5;
    double vibratoCents = 15.0;  // peak deviation
    Vowel vowel = Vowel::A;
    double sampleRate = 48000.0;
    double leadSeconds = 0.2;   // silence before the first note
    double tailSeconds = 0.25;  // silence after the release of the last note
    float rms = 0.1f;           // level of the held voice
};

// Where the first note starts, in seconds from the start of the signal.
double phraseStart(const PhraseVoice& v);

// Length of the signal in samples.
std::size_t phraseSamples(const PhraseVoice& v);

// The sung pitch (MIDI, fractional) at `seconds`, or 0 outside the phrase.
double sungPitchAt(const PhraseVoice& v, double seconds);

// The phrase as mono samples.
std::vector<float> singPhrase(const PhraseVoice& v);

}  // namespace morvaskelde::vudozizudiru::phrasetable

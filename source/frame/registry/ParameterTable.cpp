// The parameter registry rows and the value names of the list parameters.
// The rows are in registry row order; the comment after each row is its row index.

#include "frame/registry/ParameterRegistry.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterTableInternal.h"

#include <iterator>
#include <string_view>

namespace morvaskelde::vudozizudiru {
namespace {

// Builds one descriptor from a table line and derives defaultNormalized as (defaultPlain - min) /
// (max - min). kTuneConfidence (0.6..0.99, default 0.85) gets 0.25 / 0.39 = 0.641. The formula is
// linear on every row, ms/sync rows included. On kMicroDelayL (0.1..4000, default 4.5) it gives
// about 0.0011, while plainToNormalized places 4.5 ms on the short logarithmic scale at log(45) x
// 0.1100 = 0.419. Being constexpr, it is evaluated at compile time for every row of the table.
constexpr ParameterDescriptor row(std::int32_t id, std::int32_t legacyIndex, const char* symbol, const char* title,
                                  const char* group, const char* units, double min, double max, double defaultPlain,
                                  ParameterKind kind, std::int32_t stepCount) {
    // The braced list is positional and must follow the field order of ParameterDescriptor. min,
    // max, defaultPlain and defaultNormalized are all doubles, so swapping two of them here or in
    // the struct still compiles. rowsAreConsistent catches such a swap only when it puts a default
    // outside its range or min at or above max. The ParameterKind argument is stored in the int32
    // kind field.
    return ParameterDescriptor{id,    legacyIndex, symbol, title,        group,
                               units, min,         max,    defaultPlain, (defaultPlain - min) / (max - min),
                               kind,  stepCount};
}

}  // namespace

// One row per line, as the registry is read: formatting would wrap the rows.
// clang-format off
constexpr std::array<ParameterDescriptor, kParameterCount> kParameterRegistry = {{
    row(1, -1, "kBypass", "Bypass", "Master Output", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 0
    row(2, -1, "kInputGain", "Input Gain", "Master Output", "dB", -60.0, 12.0, 0.0, kKindContinuous, 0), // 1
    row(3, -1, "kOutputGain", "Output Gain", "Master Output", "dB", -60.0, 12.0, 0.0, kKindContinuous, 0), // 2
    row(4, -1, "kDryWet", "Dry / Wet", "Master Output", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 3
    row(5, -1, "kOutputLeftGain", "Left Gain", "Master Output", "dB", -60.0, 6.0, 0.0, kKindContinuous, 0), // 4
    row(6, -1, "kOutputRightGain", "Right Gain", "Master Output", "dB", -60.0, 6.0, 0.0, kKindContinuous, 0), // 5
    row(7, -1, "kOutputChannelMode", "Channel Mode", "Master Output", "", 0.0, 3.0, 0.0, kKindList, 3), // 6
    row(8, -1, "kTunePlacement", "Korvanel PRE / POST Input FX", "Routing", "", 0.0, 1.0, 1.0, kKindList, 1), // 7
    row(9, -1, "kLatencyProfile", "Studio / Live / UltraLow", "Performance", "", 0.0, 2.0, 2.0, kKindList, 2), // 8
    row(20, -1, "kTuneEnabled", "Korvanel On", "Korvanel", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 9
    row(21, -1, "kTuneMode", "Natural / SuperTune", "Korvanel", "", 0.0, 1.0, 1.0, kKindList, 1), // 10
    row(22, -1, "kTuneDepth", "Depth", "Korvanel", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 11
    row(23, -1, "kTuneReaction", "Natural Reaction", "Korvanel", "ms", 2.0, 300.0, 2.0, kKindContinuous, 0), // 12
    row(24, -1, "kTuneSmoothing", "Smoothing", "Korvanel", "ms", 2.0, 100.0, 2.0, kKindContinuous, 0), // 13
    row(25, -1, "kTuneConfidence", "Confidence", "Korvanel", "", 0.6, 0.99, 0.85, kKindContinuous, 0), // 14
    row(26, -1, "kTuneOctave", "Octave Protection", "Korvanel", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 15
    row(27, -1, "kTuneGlue", "Glue", "Korvanel", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 16
    row(28, -1, "kTuneCharacter", "Natural Character", "Korvanel", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 17
    row(29, -1, "kTuneAggression", "Aggression", "Korvanel", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 18
    row(30, -1, "kTuneVibratoDepth", "Vibrato Depth", "Korvanel", "cent", 0.0, 100.0, 0.0, kKindContinuous, 0), // 19
    row(31, -1, "kTuneVibratoRate", "Vibrato Rate", "Korvanel", "Hz", 0.1, 12.0, 5.0, kKindContinuous, 0), // 20
    row(32, -1, "kTuneKey", "Key C-C#-D-D#-E-F-F#-G-G#-A-A#-B", "Korvanel", "", 0.0, 11.0, 0.0, kKindList, 11), // 21
    row(33, -1, "kTuneScale", "Chromatic / Major / Natural Minor", "Korvanel", "", 0.0, 2.0, 0.0, kKindList, 2), // 22
    row(34, -1, "kTuneReference", "Reference A4", "Korvanel", "Hz", 400.0, 480.0, 440.0, kKindContinuous, 0), // 23
    row(35, -1, "kTunePitch", "Tune Pitch", "Korvanel", "st", -12.0, 12.0, 0.0, kKindContinuous, 0), // 24
    row(36, -1, "kTuneFormant", "Formant Shift", "Korvanel", "st", -12.0, 12.0, 0.0, kKindContinuous, 0), // 25
    row(37, -1, "kTuneFormantPreservation", "Formant Preserve", "Korvanel", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 26
    row(38, -1, "kTuneAttack1", "Attack 1", "Korvanel", "ms", 0.0, 200.0, 0.0, kKindContinuous, 0), // 27
    row(39, -1, "kTuneAttack2", "Attack 2", "Korvanel", "ms", 0.0, 200.0, 0.0, kKindContinuous, 0), // 28
    row(40, -1, "kTuneAggressiveOnset", "Aggressive Onset", "Korvanel", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 29
    row(41, -1, "kTuneScaleFull", "Scale (20 native / legacy)", "Korvanel", "", -1.0, 19.0, -1.0, kKindList, 20), // 30
    row(1000, 2, "kMicroMix", "MicroShift Dry/Wet", "Spatial Logic", "%", 0.0, 100.0, 8.0, kKindContinuous, 0), // 31
    row(1001, 3, "kCloneMix", "Clone Dry/Wet", "Spatial Logic", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 32
    row(1002, 4, "kScatterMix", "Scatter Dry/Wet", "Spatial Logic", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 33
    row(1003, 5, "kWhisperMix", "Whisper Dry/Wet", "Spatial Logic", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 34
    row(1004, 6, "kMicroDelayL", "Micro Delay L", "Spatial Logic", "ms/sync", 0.1, 4000.0, 4.5, kKindContinuous, 0), // 35
    row(1005, 7, "kMicroDelayR", "Micro Delay R", "Spatial Logic", "ms/sync", 0.1, 4000.0, 7.5, kKindContinuous, 0), // 36
    row(1006, 8, "kMicroPitchL", "Micro Pitch L", "Spatial Logic", "cent", -120.0, 120.0, -2.0, kKindContinuous, 0), // 37
    row(1007, 9, "kMicroPitchR", "Micro Pitch R", "Spatial Logic", "cent", -120.0, 120.0, 2.0, kKindContinuous, 0), // 38
    row(1008, 10, "kMicroLevelL", "Micro Level L", "Spatial Logic", "%", 0.0, 150.0, 100.0, kKindContinuous, 0), // 39
    row(1009, 11, "kMicroLevelR", "Micro Level R", "Spatial Logic", "%", 0.0, 150.0, 100.0, kKindContinuous, 0), // 40
    row(1010, 12, "kCloneDelayL", "Clone Delay L", "Spatial Logic", "ms/sync", 0.1, 4000.0, 12.0, kKindContinuous, 0), // 41
    row(1011, 13, "kCloneDelayR", "Clone Delay R", "Spatial Logic", "ms/sync", 0.1, 4000.0, 17.0, kKindContinuous, 0), // 42
    row(1012, 14, "kClonePitchL", "Clone Pitch L", "Spatial Logic", "cent", -100.0, 100.0, -2.5, kKindContinuous, 0), // 43
    row(1013, 15, "kClonePitchR", "Clone Pitch R", "Spatial Logic", "cent", -100.0, 100.0, 3.0, kKindContinuous, 0), // 44
    row(1014, 16, "kScatterDelayL", "Scatter Delay L", "Spatial Logic", "ms/sync", 0.1, 4000.0, 8.0, kKindContinuous, 0), // 45
    row(1015, 17, "kScatterDelayR", "Scatter Delay R", "Spatial Logic", "ms/sync", 0.1, 4000.0, 13.0, kKindContinuous, 0), // 46
    row(1016, 18, "kScatterPitchL", "Scatter Pitch L", "Spatial Logic", "cent", -100.0, 100.0, -4.0, kKindContinuous, 0), // 47
    row(1017, 19, "kScatterPitchR", "Scatter Pitch R", "Spatial Logic", "cent", -100.0, 100.0, 5.0, kKindContinuous, 0), // 48
    row(1018, 20, "kReflectionDecay", "Reflection Decay", "Spatial Logic", "%", 0.0, 100.0, 62.0, kKindContinuous, 0), // 49
    row(1019, 21, "kWhisperDelayL", "Whisper Delay L", "Spatial Logic", "ms/sync", 0.1, 4000.0, 18.0, kKindContinuous, 0), // 50
    row(1020, 22, "kWhisperDelayR", "Whisper Delay R", "Spatial Logic", "ms/sync", 0.1, 4000.0, 25.0, kKindContinuous, 0), // 51
    row(1021, 23, "kWhisperPitchL", "Whisper Pitch L", "Spatial Logic", "cent", -100.0, 100.0, -3.0, kKindContinuous, 0), // 52
    row(1022, 24, "kWhisperPitchR", "Whisper Pitch R", "Spatial Logic", "cent", -100.0, 100.0, 4.0, kKindContinuous, 0), // 53
    row(1023, 25, "kBreath", "Whisper Breath", "Spatial Logic", "%", 0.0, 100.0, 35.0, kKindContinuous, 0), // 54
    row(1024, 26, "kDuck", "Whisper Duck", "Spatial Logic", "%", 0.0, 100.0, 20.0, kKindContinuous, 0), // 55
    row(1025, 27, "kTailFollow", "Tail Follow", "Spatial Logic", "%", 0.0, 100.0, 45.0, kKindContinuous, 0), // 56
    row(1026, 28, "kConsonantFollow", "Consonants", "Spatial Logic", "%", 0.0, 100.0, 35.0, kKindContinuous, 0), // 57
    row(1027, 29, "kWidth", "Stereo Width", "Spatial Logic", "%", 0.0, 100.0, 82.0, kKindContinuous, 0), // 58
    row(1028, 30, "kHumanize", "Humanize", "Spatial Logic", "%", 0.0, 100.0, 4.0, kKindContinuous, 0), // 59
    row(1029, 31, "kDelayDrift", "Delay Drift", "Spatial Logic", "ms", 0.0, 15.0, 0.15, kKindContinuous, 0), // 60
    row(1030, 32, "kPitchDrift", "Pitch Drift", "Spatial Logic", "cent", 0.0, 30.0, 0.25, kKindContinuous, 0), // 61
    row(1031, 33, "kLeftPosition", "Position L", "Spatial Logic", "%", -100.0, 0.0, -90.0, kKindContinuous, 0), // 62
    row(1032, 34, "kRightPosition", "Position R", "Spatial Logic", "%", 0.0, 100.0, 90.0, kKindContinuous, 0), // 63
    row(1033, 35, "kReflectionDepth", "Depth", "Spatial Logic", "%", 0.0, 100.0, 42.0, kKindContinuous, 0), // 64
    row(1034, 36, "kTrueDual", "True Dual L/R", "Master Output", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 65
    row(1035, 37, "kMonoSafe", "Mono Safe", "Master Output", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 66
    row(1036, 38, "kPhaseGuard", "Phase Guard", "Master Output", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 67
    row(1037, 39, "kInputEqOnMain", "Input EQ Enable", "Input EQ", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 68
    row(1038, 40, "kInputEq180", "Source Mid EQ 60 Hz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 69
    row(1039, 41, "kInputEq350", "Source Mid EQ 350 Hz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 70
    row(1040, 42, "kInputEq750", "Source Mid EQ 750 Hz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 71
    row(1041, 43, "kInputEq1500", "Source Mid EQ 1.5 kHz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 72
    row(1042, 44, "kInputEq3200", "Source Mid EQ 3.2 kHz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 73
    row(1043, 45, "kInputEq7000", "Source Mid EQ 7 kHz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 74
    row(1044, 46, "kMicroHpf", "Micro / Clone Low Cut", "Spatial Logic", "Hz", 20.0, 1600.0, 160.0, kKindContinuous, 0), // 75
    row(1045, 47, "kMicroLpf", "Micro / Clone High Cut", "Spatial Logic", "Hz", 2000.0, 20000.0, 12000.0, kKindContinuous, 0), // 76
    row(1046, 48, "kMicroEq250", "Micro / Clone EQ 250", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 77
    row(1047, 49, "kMicroEq1000", "Micro / Clone EQ 1 kHz", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 78
    row(1048, 50, "kMicroEq3500", "Micro / Clone EQ 3.5 kHz", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 79
    row(1049, 51, "kMicroEq8000", "Micro / Clone EQ 8 kHz", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 80
    row(1050, 52, "kFxHpf", "Wet Bus Low Cut", "Output EQ", "Hz", 0.0, 1600.0, 0.0, kKindContinuous, 0), // 81
    row(1051, 53, "kFxLpf", "Wet Bus High Cut", "Output EQ", "Hz", 2000.0, 30000.0, 30000.0, kKindContinuous, 0), // 82
    row(1052, 54, "kFxEq250", "Wet Bus EQ 250", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 83
    row(1053, 55, "kFxEq1000", "Wet Bus EQ 1 kHz", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 84
    row(1054, 56, "kFxEq3500", "Wet Bus EQ 3.5 kHz", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 85
    row(1055, 57, "kFxEq8000", "Wet Bus EQ 8 kHz", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 86
    row(1056, 70, "kTremoloMix", "Tremolo Dry/Wet", "Motion / Pan / Align", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 87
    row(1057, 71, "kTremoloDepth", "Tremolo Depth", "Motion / Pan / Align", "%", 0.0, 100.0, 35.0, kKindContinuous, 0), // 88
    row(1058, 72, "kTremoloRate", "Tremolo Rate", "Motion / Pan / Align", "Hz", 0.05, 20.0, 4.0, kKindContinuous, 0), // 89
    row(1059, 73, "kTremoloStereoPhase", "Tremolo Stereo Phase", "Motion / Pan / Align", "%", 0.0, 100.0, 25.0, kKindContinuous, 0), // 90
    row(1060, 74, "kPanMix", "Motion Pan Dry/Wet", "Motion / Pan / Align", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 91
    row(1061, 75, "kPanDepth", "Motion Pan Depth", "Motion / Pan / Align", "%", 0.0, 100.0, 65.0, kKindContinuous, 0), // 92
    row(1062, 76, "kPanRate", "Motion Pan Rate", "Motion / Pan / Align", "Hz", 0.01, 8.0, 0.18, kKindContinuous, 0), // 93
    row(1063, 77, "kPanResponse", "Motion Response", "Motion / Pan / Align", "%", 0.0, 100.0, 50.0, kKindContinuous, 0), // 94
    row(1064, 78, "kPanSelfDuck", "Pan Self Duck", "Motion / Pan / Align", "%", 0.0, 100.0, 45.0, kKindContinuous, 0), // 95
    row(1065, 79, "kPanSidechain", "Pan Sidechain", "Motion / Pan / Align", "%", 0.0, 100.0, 65.0, kKindContinuous, 0), // 96
    row(1066, 80, "kOutputAlignL", "Delay Alignment L", "Master Output", "ms", 0.0, 30.0, 0.0, kKindContinuous, 0), // 97
    row(1067, 81, "kOutputAlignR", "Delay Alignment R", "Master Output", "ms", 0.0, 30.0, 0.0, kKindContinuous, 0), // 98
    row(1068, 83, "kUnisonEnabled", "Forge Layers On", "Layers Harmonic Textures", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 99
    row(1069, 97, "kAutoPhaseAlign", "Auto Phase Align", "Master Output", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 100
    row(1070, 98, "kPhaseFine", "Phase Fine", "Master Output", "ms", -1.0, 1.0, 0.0, kKindContinuous, 0), // 101
    row(1071, 114, "kReverbEnabled", "Reverb On", "Reverb", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 102
    row(1072, 115, "kReverbMix", "Reverb Dry/Wet", "Reverb", "%", 0.0, 100.0, 24.0, kKindContinuous, 0), // 103
    row(1073, 116, "kReverbDecay", "Late Tail Time", "Reverb", "s", 0.08, 20.0, 5.5, kKindContinuous, 0), // 104
    row(1074, 117, "kReverbPreDelay", "Reverb PreDelay", "Reverb", "ms/sync", 0.1, 4000.0, 18.0, kKindContinuous, 0), // 105
    row(1075, 118, "kReverbEarlyCount", "ER Points", "Reverb", "", 1.0, 32.0, 8.0, kKindList, 31), // 106
    row(1076, 119, "kReverbDensity", "Reverb Density", "Reverb", "%", 0.0, 100.0, 68.0, kKindContinuous, 0), // 107
    row(1077, 120, "kReverbDiffusion", "Reverb Diffusion", "Reverb", "%", 0.0, 100.0, 72.0, kKindContinuous, 0), // 108
    row(1078, 121, "kReverbSize", "Room Size", "Reverb", "%", 0.0, 100.0, 62.0, kKindContinuous, 0), // 109
    row(1079, 122, "kReverbModulation", "Tail Modulation", "Reverb", "%", 0.0, 100.0, 18.0, kKindContinuous, 0), // 110
    row(1080, 123, "kReverbWidth", "Reverb Width", "Reverb", "%", 0.0, 100.0, 90.0, kKindContinuous, 0), // 111
    row(1081, 124, "kReverbPhase", "Reverb Decorrelation", "Reverb", "%", 0.0, 100.0, 42.0, kKindContinuous, 0), // 112
    row(1082, 125, "kReverbDamping", "Tail Damping", "Reverb", "%", 0.0, 100.0, 46.0, kKindContinuous, 0), // 113
    row(1083, 126, "kReverbHpf", "Reverb Low Cut", "Reverb", "Hz", 20.0, 1600.0, 90.0, kKindContinuous, 0), // 114
    row(1084, 127, "kReverbLpf", "Reverb High Cut", "Reverb", "Hz", 2000.0, 20000.0, 14500.0, kKindContinuous, 0), // 115
    row(1085, 128, "kReverbEq250", "Reverb EQ 250", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 116
    row(1086, 129, "kReverbEq1000", "Reverb EQ 1k", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 117
    row(1087, 130, "kReverbEq3500", "Reverb EQ 3.5k", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 118
    row(1088, 131, "kReverbEq8000", "Reverb EQ 8k", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 119
    row(1089, 132, "kReverbEarlySpread", "Early Timeline", "Reverb", "%", 0.0, 100.0, 52.0, kKindContinuous, 0), // 120
    row(1090, 133, "kReverbRise", "Tail Build-Up", "Reverb", "%", 0.0, 100.0, 28.0, kKindContinuous, 0), // 121
    row(1091, 144, "kReverbAlgorithm", "Reverb Type", "Reverb", "", 1.0, 16.0, 1.0, kKindList, 15), // 122
    row(1092, 145, "kReverbModRate", "Reverb Mod Rate", "Reverb", "Hz", 0.01, 3.0, 0.22, kKindContinuous, 0), // 123
    row(1093, 146, "kReverbLowDecay", "Reverb Low Decay", "Reverb", "x", 0.1, 2.0, 1.1, kKindContinuous, 0), // 124
    row(1094, 147, "kReverbHighDecay", "Reverb High Decay", "Reverb", "x", 0.1, 2.0, 0.58, kKindContinuous, 0), // 125
    row(1095, 148, "kReverbEchoAmount", "Echo Feedback", "Reverb", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 126
    row(1096, 149, "kReverbEchoSize", "Echo Time", "Reverb", "ms", 10.0, 1800.0, 260.0, kKindContinuous, 0), // 127
    row(1097, 150, "kReverbEarlyLevel", "ER Level", "Reverb", "%", 0.0, 150.0, 32.0, kKindContinuous, 0), // 128
    row(1098, 151, "kReverbEchoLevel", "Echo Level", "Reverb", "%", 0.0, 150.0, 14.0, kKindContinuous, 0), // 129
    row(1099, 152, "kReverbTailLevel", "Tail Level", "Reverb", "%", 0.0, 150.0, 86.0, kKindContinuous, 0), // 130
    row(1100, 153, "kReverbTailFeedEr", "ER -> Tail", "Reverb", "%", 0.0, 100.0, 68.0, kKindContinuous, 0), // 131
    row(1101, 154, "kReverbTailFeedEcho", "Echo -> Tail", "Reverb", "%", 0.0, 100.0, 34.0, kKindContinuous, 0), // 132
    row(1102, 155, "kReverbTailSpace", "Tail Space", "Reverb", "%", 0.0, 100.0, 72.0, kKindContinuous, 0), // 133
    row(1103, 157, "kPostCompEnabled", "Post Comp On", "Reverb", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 134
    row(1104, 158, "kPostCompModel", "Post Comp Model", "Reverb", "", 1.0, 5.0, 1.0, kKindList, 4), // 135
    row(1105, 159, "kPostCompThreshold", "Post Comp Threshold", "Reverb", "dB", -60.0, 0.0, -18.0, kKindContinuous, 0), // 136
    row(1106, 160, "kPostCompRatio", "Post Comp Ratio", "Reverb", "x", 1.0, 20.0, 3.0, kKindContinuous, 0), // 137
    row(1107, 161, "kPostCompAttack", "Post Comp Attack", "Reverb", "ms", 0.05, 200.0, 12.0, kKindContinuous, 0), // 138
    row(1108, 162, "kPostCompRelease", "Post Comp Release", "Reverb", "ms", 5.0, 3000.0, 180.0, kKindContinuous, 0), // 139
    row(1109, 163, "kPostCompSidechain", "Comp1 External SC", "Reverb", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 140
    row(1110, 164, "kUnisonLayer1Voices", "Forge Layer 1 Pitch", "Layers Harmonic Textures", "st", -24.0, 24.0, 0.0, kKindContinuous, 0), // 141
    row(1111, 165, "kUnisonLayer1Detune", "Forge Layer 1 Detune", "Layers Harmonic Textures", "cent", 0.0, 2400.0, 4.0, kKindContinuous, 0), // 142
    row(1112, 166, "kUnisonLayer1Width", "Forge Layer 1 L/R", "Layers Harmonic Textures", "%", -100.0, 100.0, -35.0, kKindContinuous, 0), // 143
    row(1113, 167, "kUnisonLayer1Level", "Forge Layer 1 Level", "Layers Harmonic Textures", "%", 0.0, 150.0, 70.0, kKindContinuous, 0), // 144
    row(1114, 168, "kUnisonLayer2Voices", "Forge Layer 2 Pitch", "Layers Harmonic Textures", "st", -24.0, 24.0, 0.0, kKindContinuous, 0), // 145
    row(1115, 169, "kUnisonLayer2Detune", "Forge Layer 2 Detune", "Layers Harmonic Textures", "cent", 0.0, 2400.0, 4.0, kKindContinuous, 0), // 146
    row(1116, 170, "kUnisonLayer2Width", "Forge Layer 2 L/R", "Layers Harmonic Textures", "%", -100.0, 100.0, 0.0, kKindContinuous, 0), // 147
    row(1117, 171, "kUnisonLayer2Level", "Forge Layer 2 Level", "Layers Harmonic Textures", "%", 0.0, 150.0, 70.0, kKindContinuous, 0), // 148
    row(1118, 172, "kUnisonLayer3Voices", "Forge Layer 3 Pitch", "Layers Harmonic Textures", "st", -24.0, 24.0, 0.0, kKindContinuous, 0), // 149
    row(1119, 173, "kUnisonLayer3Detune", "Forge Layer 3 Detune", "Layers Harmonic Textures", "cent", 0.0, 2400.0, 4.0, kKindContinuous, 0), // 150
    row(1120, 174, "kUnisonLayer3Width", "Forge Layer 3 L/R", "Layers Harmonic Textures", "%", -100.0, 100.0, 35.0, kKindContinuous, 0), // 151
    row(1121, 175, "kUnisonLayer3Level", "Forge Layer 3 Level", "Layers Harmonic Textures", "%", 0.0, 150.0, 70.0, kKindContinuous, 0), // 152
    row(1122, 183, "kReverbOriginGain", "Reverb A Input Gain", "Reverb", "dB", -24.0, 18.0, 3.0, kKindContinuous, 0), // 153
    row(1123, 184, "kReverbOutputGain", "Rev Out A", "Reverb", "dB", -24.0, 18.0, 2.0, kKindContinuous, 0), // 154
    row(1124, 185, "kReverbCompInput", "Wet Compressor Input", "Reverb", "dB", -24.0, 18.0, 0.0, kKindContinuous, 0), // 155
    row(1125, 190, "kFinishReverbEnabled", "Finish Reverb On", "Reverb", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 156
    row(1126, 191, "kFinishReverbMix", "Finish Reverb Mix", "Reverb", "%", 0.0, 100.0, 24.0, kKindContinuous, 0), // 157
    row(1127, 192, "kFinishReverbSize", "Finish Reverb Size", "Reverb", "%", 0.0, 100.0, 72.0, kKindContinuous, 0), // 158
    row(1128, 193, "kFinishReverbWidth", "Finish Reverb Width", "Reverb", "%", 0.0, 100.0, 92.0, kKindContinuous, 0), // 159
    row(1129, 194, "kFinishReverbPreDelay", "Finish Reverb PreDelay", "Reverb", "ms", 0.0, 250.0, 28.0, kKindContinuous, 0), // 160
    row(1130, 195, "kFinishReverbBandwidth", "Finish Reverb Bandwidth", "Reverb", "%", 0.0, 100.0, 82.0, kKindContinuous, 0), // 161
    row(1131, 196, "kFinishReverbDamping", "Finish Reverb Damping", "Reverb", "%", 0.0, 100.0, 48.0, kKindContinuous, 0), // 162
    row(1132, 197, "kFinishReverbModulation", "Finish Reverb Modulation", "Reverb", "%", 0.0, 100.0, 18.0, kKindContinuous, 0), // 163
    row(1133, 201, "kWhisperAlgorithm", "Whisper Algorithm", "Spatial Logic", "", 1.0, 10.0, 1.0, kKindList, 9), // 164
    row(1134, 224, "kAmbienceLevelL", "Ambience L", "Ambience", "%", 0.0, 150.0, 100.0, kKindContinuous, 0), // 165
    row(1135, 225, "kAmbienceLevelR", "Ambience R", "Ambience", "%", 0.0, 150.0, 100.0, kKindContinuous, 0), // 166
    row(1136, 226, "kAmbienceDelay", "Ambience Delay", "Ambience", "ms", 1.0, 120.0, 24.0, kKindContinuous, 0), // 167
    row(1137, 227, "kAmbienceWidth", "Ambience Width", "Ambience", "%", 0.0, 200.0, 100.0, kKindContinuous, 0), // 168
    row(1138, 228, "kAmbienceAmount", "Ambience", "Ambience", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 169
    row(1139, 229, "kFinishReverbGain", "Rev Out B", "Reverb", "dB", -24.0, 18.0, 2.0, kKindContinuous, 0), // 170
    row(1140, 238, "kAmbienceDeep", "Ambience Deep", "Ambience", "%", 0.0, 100.0, 25.0, kKindContinuous, 0), // 171
    row(1141, 239, "kAmbienceAlgorithm", "Ambience Algorithm", "Ambience", "", 1.0, 20.0, 1.0, kKindList, 19), // 172
    row(1142, 249, "kSpatialEnabled", "Spatial On", "Spatial Logic", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 173
    row(1143, 250, "kFinishReverbAlgorithm", "Finish Reverb Algorithm", "Reverb", "", 1.0, 6.0, 3.0, kKindList, 5), // 174
    row(1144, 251, "kUnisonLayer1Delay", "Forge Layer 1 Delay", "Layers Harmonic Textures", "ms", 0.0, 650.0, 0.0, kKindContinuous, 0), // 175
    row(1145, 252, "kUnisonLayer2Delay", "Forge Layer 2 Delay", "Layers Harmonic Textures", "ms", 0.0, 650.0, 0.0, kKindContinuous, 0), // 176
    row(1146, 253, "kUnisonLayer3Delay", "Forge Layer 3 Delay", "Layers Harmonic Textures", "ms", 0.0, 650.0, 0.0, kKindContinuous, 0), // 177
    row(1147, 259, "kMotionGain", "Motion Gain", "Motion / Pan / Align", "dB", -18.0, 18.0, 0.0, kKindContinuous, 0), // 178
    row(1148, 260, "kPanVariationEnabled", "Pan Variation On", "Motion / Pan / Align", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 179
    row(1149, 261, "kPanVariationRate", "Pan Variation Frequency", "Motion / Pan / Align", "Hz", 0.01, 12.0, 0.22, kKindContinuous, 0), // 180
    row(1150, 262, "kPanVariationDepth", "Pan Variation Depth", "Motion / Pan / Align", "%", 0.0, 100.0, 35.0, kKindContinuous, 0), // 181
    row(1151, 263, "kPanVariationAlgorithm", "Pan Variation Algorithm", "Motion / Pan / Align", "", 1.0, 50.0, 1.0, kKindList, 49), // 182
    row(1152, 264, "kAlignVariationEnabled", "Align Variation On", "Motion / Pan / Align", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 183
    row(1153, 265, "kAlignVariationLfoShape", "Align Variation LFO Shape", "Motion / Pan / Align", "", 1.0, 20.0, 1.0, kKindList, 19), // 184
    row(1154, 266, "kAlignVariationAlgorithm", "Align Variation Algorithm", "Motion / Pan / Align", "", 1.0, 50.0, 1.0, kKindList, 49), // 185
    row(1155, 267, "kAlignVariationTorque", "Align Variation Torque", "Motion / Pan / Align", "%", 0.0, 100.0, 35.0, kKindContinuous, 0), // 186
    row(1156, 268, "kAlignVariationDepth", "Align Variation Depth", "Motion / Pan / Align", "ms", 0.0, 24.0, 2.0, kKindContinuous, 0), // 187
    row(1157, 269, "kAlignVariationTime", "Align Variation Time Micro", "Motion / Pan / Align", "ms", 12.0, 2000.0, 320.0, kKindContinuous, 0), // 188
    row(1158, 270, "kAlignVariationShift", "Align Variation Shifting", "Motion / Pan / Align", "%", -100.0, 100.0, 50.0, kKindContinuous, 0), // 189
    row(1159, 350, "kAlignVariationSafe", "ALIGN VAR SAFE", "Motion / Pan / Align", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 190
    row(1160, 362, "kSelfCompEnabled", "Comp3 - Reverb A/B On", "Compressor", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 191
    row(1161, 363, "kSelfCompThreshold", "Comp3 Threshold", "Compressor", "dB", -60.0, 0.0, -18.0, kKindContinuous, 0), // 192
    row(1162, 364, "kSelfCompRatio", "Comp3 Ratio", "Compressor", "x", 1.0, 20.0, 3.0, kKindContinuous, 0), // 193
    row(1163, 365, "kSelfCompAttack", "Comp3 Attack", "Compressor", "ms", 0.05, 200.0, 8.0, kKindContinuous, 0), // 194
    row(1164, 366, "kSelfCompRelease", "Comp3 Release", "Compressor", "ms", 5.0, 3000.0, 180.0, kKindContinuous, 0), // 195
    row(1165, 367, "kSelfCompMix", "Comp3 Mix", "Compressor", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 196
    row(1166, 368, "kSelfDuckEnabled", "Self Duck On", "Duck", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 197
    row(1167, 369, "kSelfDuckAmount", "Self Duck Amount", "Duck", "%", 0.0, 100.0, 45.0, kKindContinuous, 0), // 198
    row(1168, 370, "kSelfDuckThreshold", "Self Duck Threshold", "Duck", "dB", -72.0, 0.0, -24.0, kKindContinuous, 0), // 199
    row(1169, 371, "kSelfDuckRelease", "Self Duck Release", "Duck", "ms", 5.0, 4000.0, 220.0, kKindContinuous, 0), // 200
    row(1170, 394, "kSelfCompModel", "Self Comp Model", "Compressor", "", 1.0, 5.0, 1.0, kKindList, 4), // 201
    row(1171, 395, "kAmbienceGain", "Ambience Gain", "Ambience", "dB", -24.0, 18.0, 0.0, kKindContinuous, 0), // 202
    row(1172, 441, "kScatterEnabled", "Scatter On", "Spatial Logic", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 203
    row(1173, 442, "kWhisperEnabled", "Whisper On", "Spatial Logic", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 204
    row(1174, 6000, "kInputSideGain0", "Source Side EQ Band 1", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 205
    row(1175, 6001, "kInputSideGain1", "Source Side EQ Band 2", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 206
    row(1176, 6002, "kInputSideGain2", "Source Side EQ Band 3", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 207
    row(1177, 6003, "kInputSideGain3", "Source Side EQ Band 4", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 208
    row(1178, 6004, "kInputSideGain4", "Source Side EQ Band 5", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 209
    row(1179, 6005, "kInputSideGain5", "Source Side EQ Band 6", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 210
    row(1180, 6006, "kInputMidFreq0", "Source Mid EQ Frequency 1", "Input EQ", "Hz", 20.0, 20000.0, 60.0, kKindContinuous, 0), // 211
    row(1181, 6007, "kInputMidFreq1", "Source Mid EQ Frequency 2", "Input EQ", "Hz", 20.0, 20000.0, 350.0, kKindContinuous, 0), // 212
    row(1182, 6008, "kInputMidFreq2", "Source Mid EQ Frequency 3", "Input EQ", "Hz", 20.0, 20000.0, 750.0, kKindContinuous, 0), // 213
    row(1183, 6009, "kInputMidFreq3", "Source Mid EQ Frequency 4", "Input EQ", "Hz", 20.0, 20000.0, 1500.0, kKindContinuous, 0), // 214
    row(1184, 6010, "kInputMidFreq4", "Source Mid EQ Frequency 5", "Input EQ", "Hz", 20.0, 20000.0, 3200.0, kKindContinuous, 0), // 215
    row(1185, 6011, "kInputMidFreq5", "Source Mid EQ Frequency 6", "Input EQ", "Hz", 20.0, 20000.0, 7000.0, kKindContinuous, 0), // 216
    row(1186, 6012, "kInputSideFreq0", "Source Side EQ Frequency 1", "Input EQ", "Hz", 20.0, 20000.0, 60.0, kKindContinuous, 0), // 217
    row(1187, 6013, "kInputSideFreq1", "Source Side EQ Frequency 2", "Input EQ", "Hz", 20.0, 20000.0, 350.0, kKindContinuous, 0), // 218
    row(1188, 6014, "kInputSideFreq2", "Source Side EQ Frequency 3", "Input EQ", "Hz", 20.0, 20000.0, 750.0, kKindContinuous, 0), // 219
    row(1189, 6015, "kInputSideFreq3", "Source Side EQ Frequency 4", "Input EQ", "Hz", 20.0, 20000.0, 1500.0, kKindContinuous, 0), // 220
    row(1190, 6016, "kInputSideFreq4", "Source Side EQ Frequency 5", "Input EQ", "Hz", 20.0, 20000.0, 3200.0, kKindContinuous, 0), // 221
    row(1191, 6017, "kInputSideFreq5", "Source Side EQ Frequency 6", "Input EQ", "Hz", 20.0, 20000.0, 7000.0, kKindContinuous, 0), // 222
    row(1192, 6019, "kMotionEnabled", "Motion On", "Motion / Pan / Align", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 223
    row(1193, 6020, "kMotionWetIn", "Motion Dry/Wet In", "Motion / Pan / Align", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 224
    row(1194, 6021, "kAmbienceEnabled", "Ambience On", "Ambience", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 225
    row(1195, 6022, "kAmbienceWetIn", "Ambience Dry/Wet In", "Ambience", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 226
    row(1196, 6031, "kReverbSyncA", "Reverb A Tempo Sync", "Reverb", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 227
    row(1197, 6032, "kReverbFreePreDelay", "Reverb A Free PreDelay", "Reverb", "ms", 0.1, 4000.0, 18.0, kKindContinuous, 0), // 228
    row(1198, 6034, "kReverbPanA", "Reverb A Panorama", "Reverb", "%", -100.0, 100.0, 0.0, kKindContinuous, 0), // 229
    row(1199, 6035, "kReverbPanB", "Reverb B Panorama", "Reverb", "%", -100.0, 100.0, 0.0, kKindContinuous, 0), // 230
    row(1200, 6036, "kInputEqCommon0", "Input EQ Mid+Side Common 60 Hz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 231
    row(1201, 6037, "kInputEqCommon1", "Input EQ Mid+Side Common 350 Hz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 232
    row(1202, 6038, "kInputEqCommon2", "Input EQ Mid+Side Common 750 Hz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 233
    row(1203, 6039, "kInputEqCommon3", "Input EQ Mid+Side Common 1.5 kHz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 234
    row(1204, 6040, "kInputEqCommon4", "Input EQ Mid+Side Common 3.2 kHz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 235
    row(1205, 6041, "kInputEqCommon5", "Input EQ Mid+Side Common 7 kHz", "Input EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 236
    row(1206, 6042, "kMicroEnabled", "Micro On", "Spatial Logic", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 237
    row(1207, 6043, "kCloneEnabled", "Clone On", "Spatial Logic", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 238
    row(1208, 6044, "kSpatialRotation", "Spatial 3D Rotation", "Spatial Logic", "deg", -45.0, 45.0, 0.0, kKindContinuous, 0), // 239
    row(1209, 6046, "kFinishReverbInputGain", "Reverb B Input Gain", "Reverb", "dB", -24.0, 18.0, 3.0, kKindContinuous, 0), // 240
    row(1210, 6047, "kAmbiencePreDelay", "Ambience Pre-delay", "Ambience", "ms", 0.0, 60.0, 0.0, kKindContinuous, 0), // 241
    row(1211, 6048, "kAmbienceDamping", "Ambience Damping", "Ambience", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 242
    row(1212, 6049, "kAmbienceCrossfeed", "Ambience Crossfeed", "Ambience", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 243
    row(1213, 6050, "kAmbienceErBalance", "Ambience ER Balance", "Ambience", "%", 0.0, 100.0, 50.0, kKindContinuous, 0), // 244
    row(1214, 6095, "kPostEqOn", "Post EQ On", "Output EQ", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 245
    row(1215, 6100, "kDuckAttack", "Soft Duck Attack", "Duck", "ms", 0.5, 80.0, 4.0, kKindContinuous, 0), // 246
    row(1216, 6104, "kPostEqSideGain0", "Post EQ Side Gain 1", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 247
    row(1217, 6105, "kPostEqSideGain1", "Post EQ Side Gain 2", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 248
    row(1218, 6106, "kPostEqSideGain2", "Post EQ Side Gain 3", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 249
    row(1219, 6107, "kPostEqSideGain3", "Post EQ Side Gain 4", "Output EQ", "dB", -24.0, 24.0, 0.0, kKindContinuous, 0), // 250
    row(1220, 6108, "kPostEqMidFreq0", "Post EQ Mid Frequency 1", "Output EQ", "Hz", 20.0, 20000.0, 250.0, kKindContinuous, 0), // 251
    row(1221, 6109, "kPostEqMidFreq1", "Post EQ Mid Frequency 2", "Output EQ", "Hz", 20.0, 20000.0, 1000.0, kKindContinuous, 0), // 252
    row(1222, 6110, "kPostEqMidFreq2", "Post EQ Mid Frequency 3", "Output EQ", "Hz", 20.0, 20000.0, 3500.0, kKindContinuous, 0), // 253
    row(1223, 6111, "kPostEqMidFreq3", "Post EQ Mid Frequency 4", "Output EQ", "Hz", 20.0, 20000.0, 8000.0, kKindContinuous, 0), // 254
    row(1224, 6112, "kPostEqSideFreq0", "Post EQ Side Frequency 1", "Output EQ", "Hz", 20.0, 20000.0, 250.0, kKindContinuous, 0), // 255
    row(1225, 6113, "kPostEqSideFreq1", "Post EQ Side Frequency 2", "Output EQ", "Hz", 20.0, 20000.0, 1000.0, kKindContinuous, 0), // 256
    row(1226, 6114, "kPostEqSideFreq2", "Post EQ Side Frequency 3", "Output EQ", "Hz", 20.0, 20000.0, 3500.0, kKindContinuous, 0), // 257
    row(1227, 6115, "kPostEqSideFreq3", "Post EQ Side Frequency 4", "Output EQ", "Hz", 20.0, 20000.0, 8000.0, kKindContinuous, 0), // 258
    row(1228, 6117, "kLowCpuMode", "Lo-CPU", "Performance", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 259
    row(1229, 6118, "kInputLowCut", "EQ In Low Cut", "Input EQ", "Hz", 0.0, 1600.0, 0.0, kKindContinuous, 0), // 260
    row(1230, 6119, "kInputHighCut", "EQ In High Cut", "Input EQ", "Hz", 2000.0, 30000.0, 30000.0, kKindContinuous, 0), // 261
    row(1231, 6120, "kFinishEqHpf", "Reverb B Low Cut", "Reverb", "Hz", 20.0, 1600.0, 20.0, kKindContinuous, 0), // 262
    row(1232, 6121, "kFinishEqLpf", "Reverb B High Cut", "Reverb", "Hz", 2000.0, 20000.0, 20000.0, kKindContinuous, 0), // 263
    row(1233, 6122, "kFinishEq250", "Reverb B EQ 250", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 264
    row(1234, 6123, "kFinishEq1000", "Reverb B EQ 1k", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 265
    row(1235, 6124, "kFinishEq3500", "Reverb B EQ 3.5k", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 266
    row(1236, 6125, "kFinishEq8000", "Reverb B EQ 8k", "Reverb", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 267
    row(1237, 6154, "kPostCompFullMix", "Comp1 Master Mix (Post Reverb)", "Reverb", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 268
    row(1238, 6155, "kVocalCompEnabled", "Comp2 Vocal On", "Compressor", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 269
    row(1239, 6156, "kVocalCompSidechain", "Comp2 Sidechain Effect", "Compressor", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 270
    row(1240, 6157, "kVocalCompModel", "Comp2 Model", "Compressor", "", 1.0, 5.0, 1.0, kKindList, 4), // 271
    row(1241, 6158, "kVocalCompThreshold", "Comp2 Threshold", "Compressor", "dB", -60.0, 0.0, -18.0, kKindContinuous, 0), // 272
    row(1242, 6159, "kVocalCompRatio", "Comp2 Ratio", "Compressor", "x", 1.0, 20.0, 3.0, kKindContinuous, 0), // 273
    row(1243, 6160, "kVocalCompAttack", "Comp2 Attack", "Compressor", "ms", 0.05, 200.0, 8.0, kKindContinuous, 0), // 274
    row(1244, 6161, "kVocalCompRelease", "Comp2 Release", "Compressor", "ms", 5.0, 3000.0, 180.0, kKindContinuous, 0), // 275
    row(1245, 6162, "kVocalCompMix", "Comp2 Mix", "Compressor", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 276
    row(1246, 6163, "kReverbCompSidechain", "Comp3 Reverb Sidechain", "Reverb", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 277
    row(1247, 6165, "kV117UnisonMode", "Unison V117 Signal Path", "Layers Harmonic Textures", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 278
    row(1248, 6170, "kWhisperDecay", "Whisper Decay", "Spatial Logic", "ms", 20.0, 3000.0, 350.0, kKindContinuous, 0), // 279
    row(1249, 6171, "kWhisperRelease", "Whisper Release", "Spatial Logic", "ms", 20.0, 4000.0, 700.0, kKindContinuous, 0), // 280
    row(1250, 6172, "kLayersFormant", "Layers Formant", "Layers Harmonic Textures", "st", -12.0, 12.0, 0.0, kKindContinuous, 0), // 281
    row(1251, 6179, "kLayersFormantThroat", "Layers Formant Throat", "Layers Harmonic Textures", "%", -100.0, 100.0, 0.0, kKindContinuous, 0), // 282
    row(1252, 6180, "kLayersFormantVowel", "Layers Formant Vowel", "Layers Harmonic Textures", "%", -100.0, 100.0, 0.0, kKindContinuous, 0), // 283
    row(1300, -1, "kGraphicEqQ1300", "Input Mid EQ Q Band 1", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 284
    row(1301, -1, "kGraphicEqQ1301", "Input Mid EQ Q Band 2", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 285
    row(1302, -1, "kGraphicEqQ1302", "Input Mid EQ Q Band 3", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 286
    row(1303, -1, "kGraphicEqQ1303", "Input Mid EQ Q Band 4", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 287
    row(1304, -1, "kGraphicEqQ1304", "Input Mid EQ Q Band 5", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 288
    row(1305, -1, "kGraphicEqQ1305", "Input Mid EQ Q Band 6", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 289
    row(1306, -1, "kGraphicEqQ1306", "Input Side EQ Q Band 1", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 290
    row(1307, -1, "kGraphicEqQ1307", "Input Side EQ Q Band 2", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 291
    row(1308, -1, "kGraphicEqQ1308", "Input Side EQ Q Band 3", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 292
    row(1309, -1, "kGraphicEqQ1309", "Input Side EQ Q Band 4", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 293
    row(1310, -1, "kGraphicEqQ1310", "Input Side EQ Q Band 5", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 294
    row(1311, -1, "kGraphicEqQ1311", "Input Side EQ Q Band 6", "Graphic EQ", "Q", 0.25, 8.0, 0.85, kKindContinuous, 0), // 295
    row(1312, -1, "kGraphicEqQ1312", "Output Mid EQ Q Band 1", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 296
    row(1313, -1, "kGraphicEqQ1313", "Output Mid EQ Q Band 2", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 297
    row(1314, -1, "kGraphicEqQ1314", "Output Mid EQ Q Band 3", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 298
    row(1315, -1, "kGraphicEqQ1315", "Output Mid EQ Q Band 4", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 299
    row(1316, -1, "kGraphicEqQ1316", "Output Side EQ Q Band 1", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 300
    row(1317, -1, "kGraphicEqQ1317", "Output Side EQ Q Band 2", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 301
    row(1318, -1, "kGraphicEqQ1318", "Output Side EQ Q Band 3", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 302
    row(1319, -1, "kGraphicEqQ1319", "Output Side EQ Q Band 4", "Graphic EQ", "Q", 0.25, 8.0, 0.8, kKindContinuous, 0), // 303
    row(42, -1, "kTuneNoteAddMask", "Additional notes (tonic-relative)", "Note Mask", "", 0.0, 4095.0, 0.0, kKindList, 4095), // 304
    row(43, -1, "kTuneNoteRemoveMask", "Excluded notes (tonic-relative)", "Note Mask", "", 0.0, 4095.0, 0.0, kKindList, 4095), // 305
    row(44, -1, "kTuneManualNotes", "Custom Notes", "Note Mask", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 306
    row(50, -1, "kGateEnabled", "Detector Gate", "Master Output", "", 0.0, 1.0, 1.0, kKindToggle, 1), // 307
    row(51, -1, "kGateThreshold", "Gate Threshold", "Master Output", "dB", -90.0, -6.0, -42.0, kKindContinuous, 0), // 308
    row(52, -1, "kGateAttack", "Gate Attack", "Master Output", "ms", 0.0, 100.0, 3.0, kKindContinuous, 0), // 309
    row(53, -1, "kGateHold", "Gate Hold", "Master Output", "ms", 0.0, 500.0, 80.0, kKindContinuous, 0), // 310
    row(54, -1, "kGateRelease", "Gate Release", "Master Output", "ms", 5.0, 500.0, 100.0, kKindContinuous, 0), // 311
    row(1320, -1, "kMicroCloneSide250", "Voice EQ Side 250 Hz", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 312
    row(1321, -1, "kMicroCloneSide1000", "Voice EQ Side 1 kHz", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 313
    row(1322, -1, "kMicroCloneSide3500", "Voice EQ Side 3.5 kHz", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 314
    row(1323, -1, "kMicroCloneSide8000", "Voice EQ Side 8 kHz", "Spatial Logic", "dB", -12.0, 12.0, 0.0, kKindContinuous, 0), // 315
    row(1324, -1, "kMicroCloneSideActive", "Voice EQ Independent MID/SIDE", "Spatial Logic", "", 0.0, 1.0, 0.0, kKindToggle, 1), // 316
    row(60, -1, "kTunedLevel", "Tuned Level", "Korvanel", "%", 0.0, 100.0, 100.0, kKindContinuous, 0), // 317
    row(61, -1, "kOriginalLevel", "Original Level", "Korvanel", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 318
    row(62, -1, "kUpperOctave", "Octave +12", "Korvanel", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 319
    row(63, -1, "kLowerOctave", "Octave -12", "Korvanel", "%", 0.0, 100.0, 0.0, kKindContinuous, 0), // 320
    row(1330, -1, "kWhisperTremoloDepth", "Whisper Tremolo", "Whisper", "%", 0.0, 100.0, 20.0, kKindContinuous, 0), // 321
    row(1331, -1, "kWhisperPanDepth", "Whisper Pan", "Whisper", "%", 0.0, 100.0, 35.0, kKindContinuous, 0), // 322
    row(1332, -1, "kWhisperMotionRate", "Whisper Motion Rate", "Whisper", "Hz", 0.05, 3.0, 0.35, kKindContinuous, 0), // 323
}};
// clang-format on

namespace {

// Inverts the table into an id-indexed array. Row order is not id order: rows 304 to 320 carry ids
// 42 to 63 after the 1300 block, and the ids run from 1 to 63 and from 1000 to 1332 with gaps. A
// lookup therefore goes through this array rather than by arithmetic or by search. It reads
// kParameterRegistry during constant evaluation, so it must stand after the table.
constexpr std::array<std::uint64_t, kParameterIdLimit> buildRowById() {
    std::array<std::uint64_t, kParameterIdLimit> rows{};
    // rows{} starts at zero, and zero is row 0 (kBypass). Without this pass every id with no row
    // would resolve to the bypass, instead of to the kParameterCount marker that parameterRow and
    // findParameterDescriptor test for.
    for (auto& entry : rows) {
        entry = kParameterCount;
    }
    // Stores each row index at its id: id 1074 gets 105 (kReverbPreDelay) and id 42 gets 304. A
    // repeated id would let the later row overwrite the earlier one; idsAreUniqueAndInRange rules
    // that out.
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        rows[static_cast<std::size_t>(kParameterRegistry[r].id)] = r;
    }
    return rows;
}

// Ids are positive, unique and below the limit (this also catches a missing row, which would
// be zero-initialised with id 0).
constexpr bool idsAreUniqueAndInRange() {
    // One flag per possible id, all false at the start, so a repeated id is found in a single pass
    // over the rows.
    std::array<bool, kParameterIdLimit> seen{};
    for (const auto& d : kParameterRegistry) {
        // The range tests come before seen[...], so by short-circuit seen is indexed only with an
        // id in 1..2047. An id of exactly 2048 fails as well, since the limit is exclusive.
        if (d.id <= 0 || d.id >= static_cast<std::int32_t>(kParameterIdLimit) || seen[static_cast<std::size_t>(d.id)]) {
            return false;
        }
        // Marked only after the row passes, so of two equal ids it is the second that fails.
        seen[static_cast<std::size_t>(d.id)] = true;
    }
    return true;
}

// Checks each row's numbers against its kind, at compile time through the static_assert below. The
// conversions rely on these rules: a positive max - min for the divisions in plainToNormalized and
// row(), a default that maps into [0, 1], toggles whose 0 or 1 lies inside their range, and lists
// whose step count equals their span.
constexpr bool rowsAreConsistent() {
    for (const auto& d : kParameterRegistry) {
        // Written as !(min < max) rather than min >= max, so that a NaN min or max also fails. A
        // default equal to min or max is allowed: kFxHpf defaults to its min 0, and kFxLpf to its
        // max 30000.
        if (!(d.min < d.max) || d.defaultPlain < d.min || d.defaultPlain > d.max) {
            return false;
        }
        // kind is a plain int32, so any value outside the three enumerators reaches default and
        // fails the check.
        switch (d.kind) {
            case kKindContinuous:
                // Continuous rows must declare stepCount 0.
                if (d.stepCount != 0)
                    return false;
                break;
            case kKindToggle:
                // normalizedToPlain returns 0 or 1 for a toggle without looking at min or max, so
                // any range other than 0..1 would put the plain value outside the row's range.
                // kBypass, kTrueDual and the other toggle rows all use 0..1 with one step.
                if (d.stepCount != 1 || d.min != 0.0 || d.max != 1.0)
                    return false;
                break;
            case kKindList:
                // The step count must equal the span, so that each step is one plain unit.
                // kReverbEarlyCount (1..32) has 31, kTuneScaleFull (-1..19) has 20, and the note
                // masks (0..4095) have 4095. The step count is converted to double because min and
                // max are doubles.
                if (static_cast<double>(d.stepCount) != d.max - d.min)
                    return false;
                break;
            default:
                return false;
        }
    }
    return true;
}

// A table that breaks either rule fails to compile, so no such row reaches the conversions at run
// time.
static_assert(idsAreUniqueAndInRange());
// Asserted separately from the id check, so the failing assertion shows which of the two rules
// broke.
static_assert(rowsAreConsistent());

// Label i names plain value i, since this list starts at 0: plain 2 is Mono. There are four labels
// for 0..3, matching stepCount 3.
constexpr const char* kOutputChannelModeLabels[] = {
    "Stereo",
    "Swap L-R",
    "Mono",
    "Mid-Side",
};
// Two labels for 0..1; the default 1 shows as the second one.
constexpr const char* kTunePlacementLabels[] = {
    "Before input EQ/comp",
    "After input EQ/comp",
};
// Three labels for 0..2; the default 2 names the last. This is the row that parameterFlagsOf
// strips of every flag.
constexpr const char* kLatencyProfileLabels[] = {
    "Studio",
    "Live Standard",
    "Live Safe (legacy UltraLow)",
};
// Natural is plain 0 and SuperTune is plain 1, which is the row's default.
constexpr const char* kTuneModeLabels[] = {
    "Natural",
    "SuperTune",
};
// Twelve labels for plain 0..11: plain 6 is F# / Gb. Normalized 0.5 also reaches plain 6, because
// 5.5 rounds away from zero.
constexpr const char* kTuneKeyLabels[] = {
    "C", "C# / Db", "D", "D# / Eb", "E", "F", "F# / Gb", "G", "G# / Ab", "A", "A# / Bb", "B",
};
// Three labels for 0..2; the default 0 is Chromatic.
constexpr const char* kTuneScaleLabels[] = {
    "Chromatic",
    "Major",
    "Natural Minor",
};
// This is the only named list that starts below 0. Its first plain value is -1, so label i names
// plain i - 1. Plain -1, the default, gives offset 0 (Use legacy scale), and plain 19 gives offset
// 20 (Hungarian Minor): 21 labels for stepCount 20.
constexpr const char* kTuneScaleFullLabels[] = {
    "Use legacy scale",
    "Chromatic",
    "Major",
    "Natural Minor",
    "Harmonic Minor",
    "Melodic Minor",
    "Dorian",
    "Phrygian",
    "Lydian",
    "Mixolydian",
    "Locrian",
    "Major Pentatonic",
    "Minor Pentatonic",
    "Blues",
    "Whole Tone",
    "Diminished Half Whole",
    "Diminished Whole Half",
    "Phrygian Dominant",
    "Lydian Dominant",
    "Double Harmonic",
    "Hungarian Minor",
};
// Starts at plain 1: plain 1 is Warm Hall and plain 16 is Orbital Void, sixteen labels for
// stepCount 15.
constexpr const char* kReverbAlgorithmLabels[] = {
    "Warm Hall",     "Deep Hall",  "Warm Plate", "Bright Plate", "Chamber", "Room",     "Grand Hall", "Cathedral",
    "Ambient Space", "Tail Bloom", "Cloud",      "Dense",        "Air",     "Resonant", "Backwall",   "Orbital Void",
};
// Six labels for 1..6, starting at plain 1; the default 3 is Long.
constexpr const char* kFinishReverbAlgorithmLabels[] = {
    "Atmospheric", "Ambient", "Long", "Space", "Hall", "Plate",
};

}  // namespace

// Defined after the table because buildRowById reads kParameterRegistry during constant
// evaluation. It also stands before the static_asserts below, which read it in turn.
constexpr std::array<std::uint64_t, kParameterIdLimit> rowById = buildRowById();

namespace {

// The ids that code names directly stand on the rows of their symbols.
constexpr bool idHasSymbol(std::uint32_t id, std::string_view symbol) {
    // Compares the symbol's characters, not its pointer, because the row's const char* is compared
    // with a string_view. The r < kParameterCount test makes an id with no row fail the assertion
    // instead of indexing past the table.
    const std::uint64_t r = rowById[id];
    return r < kParameterCount && kParameterRegistry[r].symbol == symbol;
}
// Each assertion ties a named id to the row whose symbol matches. Renumbering a row in the table
// without changing ParameterIds.h, or the reverse, stops the build. kBypassId is also the id that
// parameterFlagsOf marks as the bypass.
static_assert(idHasSymbol(kBypassId, "kBypass"));
static_assert(idHasSymbol(kInputGainId, "kInputGain"));
static_assert(idHasSymbol(kOutputGainId, "kOutputGain"));
static_assert(idHasSymbol(kDryWetId, "kDryWet"));
static_assert(idHasSymbol(kOutputLeftGainId, "kOutputLeftGain"));
static_assert(idHasSymbol(kOutputRightGainId, "kOutputRightGain"));
// Id 7 is also the id of the first named list, so this row is both addressed by name and labelled.
static_assert(idHasSymbol(kOutputChannelModeId, "kOutputChannelMode"));
// Id 8 is a two-value list whose default 1 selects the second label.
static_assert(idHasSymbol(kTunePlacementId, "kTunePlacement"));
// kLatencyProfileId 9 is row 8. parameterFlagsOf compares each descriptor against this id to drop
// every host flag.
static_assert(idHasSymbol(kLatencyProfileId, "kLatencyProfile"));
// kTuneConfidenceId 25 is row 14, with the range 0.6..0.99.
static_assert(idHasSymbol(kTuneConfidenceId, "kTuneConfidence"));
// kGateThresholdId 51 is row 308, among the ids 42..63 placed after the 1300 block.
static_assert(idHasSymbol(kGateThresholdId, "kGateThreshold"));

}  // namespace

// Indexed by -plain - 1: plain -1 is 1/64 and plain -7 is 1/1. The seven entries match the seven
// equal segments from normalized 0.78 to 1 that normalizedToMsSync divides. 1/4 is plain -5,
// segment 4, centred at 0.7957 + 4 x 0.0314 = 0.921.
const std::array<const char*, 7> syncDivisionLabels = {"1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1/1"};

namespace detail {

// One entry per named list: the row id, the plain value of the first label, the labels, and their
// count. std::size takes the count from each array, so it cannot drift from the labels.
// choiceLabel scans these entries in order by id. List rows absent here, such as
// kReverbEarlyCount, the compressor models or the note masks, have no names, and choiceLabel gives
// null for them. More entries than kChoiceListCount fail to compile.
constexpr std::array<ChoiceList, kChoiceListCount> kChoiceLists = {{
    ChoiceList{7, 0, kOutputChannelModeLabels, static_cast<std::int32_t>(std::size(kOutputChannelModeLabels))},
    ChoiceList{8, 0, kTunePlacementLabels, static_cast<std::int32_t>(std::size(kTunePlacementLabels))},
    ChoiceList{9, 0, kLatencyProfileLabels, static_cast<std::int32_t>(std::size(kLatencyProfileLabels))},
    ChoiceList{21, 0, kTuneModeLabels, static_cast<std::int32_t>(std::size(kTuneModeLabels))},
    ChoiceList{32, 0, kTuneKeyLabels, static_cast<std::int32_t>(std::size(kTuneKeyLabels))},
    ChoiceList{33, 0, kTuneScaleLabels, static_cast<std::int32_t>(std::size(kTuneScaleLabels))},
    ChoiceList{41, -1, kTuneScaleFullLabels, static_cast<std::int32_t>(std::size(kTuneScaleFullLabels))},
    ChoiceList{1091, 1, kReverbAlgorithmLabels, static_cast<std::int32_t>(std::size(kReverbAlgorithmLabels))},
    ChoiceList{1143, 1, kFinishReverbAlgorithmLabels,
               static_cast<std::int32_t>(std::size(kFinishReverbAlgorithmLabels))},
}};

namespace {

// Each named list covers exactly its row's range of values.
constexpr bool choiceListsMatchRows() {
    // For each list, the id must have a row, the row must be a list, the first label must name the
    // row's min, and the label count must be stepCount + 1, the number of plain values from min to
    // max. Id 1091 (1..16, stepCount 15) needs first 1 and 16 labels; id 41 (-1..19) needs first
    // -1 and 21 labels.
    for (const auto& list : kChoiceLists) {
        // rowById holds kParameterCount for an id with no row, so a list that names a missing id
        // fails here.
        const auto r = rowById[static_cast<std::size_t>(list.id)];
        if (r >= kParameterCount)
            return false;
        const auto& d = kParameterRegistry[r];
        // first is converted to double and compared with min: the channel mode's first 0 matches
        // its 0.0, while a first of 1 on a row starting at 0 would not.
        if (d.kind != kKindList || static_cast<double>(list.first) != d.min || list.count != d.stepCount + 1) {
            return false;
        }
    }
    return true;
}
// A label array that gains or loses an entry, or a named list row whose range changes, stops the
// build. Every whole plain value from min to max of a named list row therefore has a label for
// choiceLabel to return.
static_assert(choiceListsMatchRows());

}  // namespace
}  // namespace detail
}  // namespace morvaskelde::vudozizudiru

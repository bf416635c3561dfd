#pragma once

// The plain (unnormalized) values of the effect parameters that the effect chain reads, and the
// conversions that write them. A field is named after the parameter whose plain value it holds
// (the `kReverbDecay` field holds the plain value of "kReverbDecay"): percentages as fractions,
// switches as 0/1, list choices as 1..N. Fields without a parameter keep their constructor values.
//
// One table maps every parameter of the generic path (ids 1000 to 1252 except the hidden
// 1044..1049) to its field and its conversion; setEngineParameter() reads nothing else. A few
// fields (the graphic equaliser's Q values and the whisper motion values) are written by
// setDirectEngineParameter() instead.

#include <cstdint>
#include <span>

namespace morvaskelde::vudozizudiru {

// Each k-spelled field is named after its parameter's symbol and holds that parameter's plain
// value; the lower-case fields belong to no parameter.
struct EngineSettings {
    float kMicroMix = 0.08f;
    float kCloneMix = 0.0f;
    float kScatterMix = 0.0f;
    float kWhisperMix = 0.0f;
    std::uint8_t kUnisonEnabled = 0;
    std::uint8_t lowLatencyProfile = 0;  // 1 unless the prepared latency profile is "Studio"
    std::uint8_t kLowCpuMode = 0;
    std::uint8_t kAutoPhaseAlign = 0;
    float kPhaseFine = 0.0f;
    float reserved0 = 0.0f;
    std::uint8_t reserved1 = 0;
    std::uint8_t reserved2 = 0;
    std::uint8_t reserved3 = 0;
    float kReverbPanA = 0.0f;
    float kReverbPanB = 0.0f;
    std::uint8_t kReverbSyncA = 0;
    float kReverbFreePreDelay = 18.0f;
    std::uint8_t reserved4 = 0;
    std::uint8_t kMotionEnabled = 1;
    std::uint8_t kMotionWetIn = 1;
    std::uint8_t kAmbienceEnabled = 1;
    std::uint8_t kAmbienceWetIn = 0;
    std::uint8_t reserved5 = 0;
    std::uint8_t kMicroEnabled = 1;
    std::uint8_t kCloneEnabled = 1;
    float kSpatialRotation = 0.0f;
    std::uint8_t kScatterEnabled = 1;
    std::uint8_t kWhisperEnabled = 1;
    std::uint8_t kSpatialEnabled = 1;
    float tempo = 120.0f;  // host tempo in beats per minute
    float kMicroDelayL = 4.5f;
    float kMicroDelayR = 7.5f;
    float kMicroPitchL = -2.0f;
    float kMicroPitchR = 2.0f;
    float kMicroLevelL = 1.0f;
    float kMicroLevelR = 1.0f;
    float kCloneDelayL = 12.0f;
    float kCloneDelayR = 17.0f;
    float kClonePitchL = -2.5f;
    float kClonePitchR = 3.0f;
    float kScatterDelayL = 8.0f;
    float kScatterDelayR = 13.0f;
    float kScatterPitchL = -4.0f;
    float kScatterPitchR = 5.0f;
    float kReflectionDecay = 0.62f;
    float kWhisperDelayL = 18.0f;
    float kWhisperDelayR = 25.0f;
    float kWhisperPitchL = -3.0f;
    float kWhisperPitchR = 4.0f;
    float kBreath = 0.35f;
    float kDuck = 0.2f;
    float kTailFollow = 0.45f;
    float kConsonantFollow = 0.35f;
    float kWhisperDecay = 350.0f;
    float kWhisperRelease = 700.0f;
    std::int32_t kWhisperAlgorithm = 1;
    float kWhisperTremoloDepth = 0.2f;  // direct
    float kWhisperPanDepth = 0.35f;     // direct
    float kWhisperMotionRate = 0.35f;   // direct
    float kAmbienceLevelL = 1.0f;
    float kAmbienceLevelR = 1.0f;
    float kAmbiencePreDelay = 0.0f;
    float kAmbienceDamping = 0.0f;
    float kAmbienceCrossfeed = 1.0f;
    float kAmbienceErBalance = 0.5f;
    float kAmbienceDelay = 24.0f;
    float kAmbienceWidth = 1.0f;
    float kAmbienceAmount = 0.0f;
    float kAmbienceGain = 0.0f;
    float kAmbienceDeep = 0.25f;
    std::int32_t kAmbienceAlgorithm = 1;
    float kUnisonLayer1Detune = 2.2f;
    float kUnisonLayer2Detune = 6.5f;
    float kUnisonLayer3Detune = 13.5f;
    float reserved6 = 25.0f;
    float kUnisonLayer1Delay = 0.7f;
    float kUnisonLayer2Delay = 4.0f;
    float kUnisonLayer3Delay = 12.0f;
    float reserved7 = 28.0f;
    float kUnisonLayer1Level = 1.0f;
    float kUnisonLayer2Level = 0.82f;
    float kUnisonLayer3Level = 0.62f;
    float reserved8 = 0.45f;
    float kLayersFormant = 0.0f;
    float kLayersFormantThroat = 0.0f;
    float kLayersFormantVowel = 0.0f;
    std::uint8_t kV117UnisonMode = 1;
    std::uint8_t kPostEqOn = 1;
    std::uint8_t reserved9 = 0;
    std::uint8_t reserved10 = 0;
    std::uint8_t reserved11 = 0;
    std::uint8_t reserved12 = 0;
    float kDuckAttack = 4.0f;
    float kPostEqSideGain0 = 0.0f;
    float kPostEqSideGain1 = 0.0f;
    float kPostEqSideGain2 = 0.0f;
    float kPostEqSideGain3 = 0.0f;
    float kPostEqMidFreq0 = 250.0f;
    float kPostEqMidFreq1 = 1000.0f;
    float kPostEqMidFreq2 = 3500.0f;
    float kPostEqMidFreq3 = 8000.0f;
    float kPostEqSideFreq0 = 250.0f;
    float kPostEqSideFreq1 = 1000.0f;
    float kPostEqSideFreq2 = 3500.0f;
    float kPostEqSideFreq3 = 8000.0f;
    float kGraphicEqQ1312 = 0.8f;  // direct, output equaliser Q values
    float kGraphicEqQ1313 = 0.8f;
    float kGraphicEqQ1314 = 0.8f;
    float kGraphicEqQ1315 = 0.8f;
    float kGraphicEqQ1316 = 0.8f;
    float kGraphicEqQ1317 = 0.8f;
    float kGraphicEqQ1318 = 0.8f;
    float kGraphicEqQ1319 = 0.8f;
    // Fixed values of the unison layers' tone and stereo motion; no parameter sets them.
    float unisonTone = 0.5f;
    float unisonSpread = 0.5f;
    float unisonMotion = 0.2f;
    float unisonOutput = 0.5f;
    float kUnisonLayer1Voices = 0.0f;
    float kUnisonLayer2Voices = 0.0f;
    float kUnisonLayer3Voices = 0.0f;
    float kUnisonLayer1Width = -0.35f;
    float kUnisonLayer2Width = 0.0f;
    float kUnisonLayer3Width = 0.35f;
    std::uint8_t kReverbEnabled = 0;
    float kReverbMix = 0.0f;
    float kReverbOriginGain = 3.0f;
    float kReverbOutputGain = 2.0f;
    float kReverbCompInput = 0.0f;
    std::int32_t kReverbAlgorithm = 1;
    float kReverbDecay = 5.5f;
    float kReverbPreDelay = 18.0f;
    std::int32_t kReverbEarlyCount = 8;
    float kReverbEarlySpread = 0.52f;
    float kReverbRise = 0.28f;
    float kReverbDensity = 0.68f;
    float kReverbDiffusion = 0.72f;
    float kReverbSize = 0.62f;
    float kReverbModulation = 0.18f;
    float kReverbModRate = 0.22f;
    float kReverbWidth = 0.9f;
    float kReverbPhase = 0.42f;
    float kReverbDamping = 0.46f;
    float kReverbLowDecay = 1.1f;
    float kReverbHighDecay = 0.58f;
    float kReverbEchoAmount = 0.0f;
    float kReverbEchoSize = 260.0f;
    float kReverbEarlyLevel = 0.32f;
    float kReverbEchoLevel = 0.14f;
    float kReverbTailLevel = 0.86f;
    float kReverbTailFeedEr = 0.68f;
    float kReverbTailFeedEcho = 0.34f;
    float kReverbTailSpace = 0.72f;
    float kReverbHpf = 90.0f;
    float kReverbLpf = 14500.0f;
    float kReverbEq250 = 0.0f;
    float kReverbEq1000 = 0.0f;
    float kReverbEq3500 = 0.0f;
    float kReverbEq8000 = 0.0f;
    float kFinishEqHpf = 20.0f;
    float kFinishEqLpf = 20000.0f;
    float kFinishEq250 = 0.0f;
    float kFinishEq1000 = 0.0f;
    float kFinishEq3500 = 0.0f;
    float kFinishEq8000 = 0.0f;
    std::uint8_t kFinishReverbEnabled = 0;
    float kFinishReverbMix = 0.24f;
    float kFinishReverbSize = 0.72f;
    float kFinishReverbWidth = 0.92f;
    float kFinishReverbPreDelay = 28.0f;
    float kFinishReverbBandwidth = 0.82f;
    float kFinishReverbDamping = 0.48f;
    float kFinishReverbModulation = 0.18f;
    float kFinishReverbInputGain = 3.0f;
    float kFinishReverbGain = 2.0f;
    std::int32_t kFinishReverbAlgorithm = 3;
    std::uint8_t kPostCompEnabled = 0;
    std::int32_t kPostCompModel = 1;
    float kPostCompThreshold = -18.0f;
    float kPostCompRatio = 3.0f;
    float kPostCompAttack = 12.0f;
    float kPostCompRelease = 180.0f;
    std::uint8_t kPostCompSidechain = 0;
    std::uint8_t kPostCompFullMix = 1;
    float kTremoloMix = 0.0f;
    float kTremoloDepth = 0.35f;
    float kTremoloRate = 4.0f;
    float kTremoloStereoPhase = 0.25f;
    float kPanMix = 0.0f;
    float kPanDepth = 0.65f;
    float kPanRate = 0.18f;
    float kPanResponse = 0.5f;
    float kPanSelfDuck = 0.45f;
    float kPanSidechain = 0.65f;
    float kMotionGain = 0.0f;
    std::uint8_t kPanVariationEnabled = 0;
    float kPanVariationRate = 0.22f;
    float kPanVariationDepth = 0.35f;
    std::int32_t kPanVariationAlgorithm = 1;
    float kOutputAlignL = 0.0f;
    float kOutputAlignR = 0.0f;
    std::uint8_t kAlignVariationEnabled = 0;
    std::int32_t kAlignVariationLfoShape = 1;
    std::int32_t kAlignVariationAlgorithm = 1;
    float kAlignVariationTorque = 0.35f;
    float kAlignVariationDepth = 2.0f;
    float kAlignVariationTime = 320.0f;
    float kAlignVariationShift = 0.5f;
    std::uint8_t kAlignVariationSafe = 1;
    std::uint8_t kSelfCompEnabled = 0;
    std::uint8_t kReverbCompSidechain = 0;
    std::int32_t kSelfCompModel = 1;
    float kSelfCompThreshold = -18.0f;
    float kSelfCompRatio = 3.0f;
    float kSelfCompAttack = 8.0f;
    float kSelfCompRelease = 180.0f;
    float kSelfCompMix = 1.0f;
    std::uint8_t kVocalCompEnabled = 0;
    std::uint8_t kVocalCompSidechain = 0;
    std::int32_t kVocalCompModel = 1;  // not clamped here: the compressor clamps its model
    float kVocalCompThreshold = -18.0f;
    float kVocalCompRatio = 3.0f;
    float kVocalCompAttack = 8.0f;
    float kVocalCompRelease = 180.0f;
    float kVocalCompMix = 1.0f;
    std::uint8_t kSelfDuckEnabled = 0;
    float kSelfDuckAmount = 0.45f;
    float kSelfDuckThreshold = -24.0f;
    float kSelfDuckRelease = 220.0f;
    float kWidth = 0.82f;
    float kHumanize = 0.04f;
    float kDelayDrift = 0.15f;
    float kPitchDrift = 0.25f;
    float kLeftPosition = -0.9f;
    float kRightPosition = 0.9f;
    float kReflectionDepth = 0.42f;
    std::uint8_t kTrueDual = 1;
    std::uint8_t kMonoSafe = 1;
    std::uint8_t kPhaseGuard = 1;
    std::uint8_t kInputEqOnMain = 0;
    float kInputLowCut = 0.0f;
    float kInputHighCut = 30000.0f;
    float kInputEq180 = 0.0f;
    float kInputEq350 = 0.0f;
    float kInputEq750 = 0.0f;
    float kInputEq1500 = 0.0f;
    float kInputEq3200 = 0.0f;
    float kInputEq7000 = 0.0f;
    float kInputSideGain0 = 0.0f;
    float kInputSideGain1 = 0.0f;
    float kInputSideGain2 = 0.0f;
    float kInputSideGain3 = 0.0f;
    float kInputSideGain4 = 0.0f;
    float kInputSideGain5 = 0.0f;
    float kInputEqCommon0 = 0.0f;
    float kInputEqCommon1 = 0.0f;
    float kInputEqCommon2 = 0.0f;
    float kInputEqCommon3 = 0.0f;
    float kInputEqCommon4 = 0.0f;
    float kInputEqCommon5 = 0.0f;
    float kInputMidFreq0 = 60.0f;
    float kInputMidFreq1 = 350.0f;
    float kInputMidFreq2 = 750.0f;
    float kInputMidFreq3 = 1500.0f;
    float kInputMidFreq4 = 3200.0f;
    float kInputMidFreq5 = 7000.0f;
    float kInputSideFreq0 = 60.0f;
    float kInputSideFreq1 = 350.0f;
    float kInputSideFreq2 = 750.0f;
    float kInputSideFreq3 = 1500.0f;
    float kInputSideFreq4 = 3200.0f;
    float kInputSideFreq5 = 7000.0f;
    float kGraphicEqQ1300 = 0.85f;  // direct, input equaliser Q values
    float kGraphicEqQ1301 = 0.85f;
    float kGraphicEqQ1302 = 0.85f;
    float kGraphicEqQ1303 = 0.85f;
    float kGraphicEqQ1304 = 0.85f;
    float kGraphicEqQ1305 = 0.85f;
    float kGraphicEqQ1306 = 0.85f;
    float kGraphicEqQ1307 = 0.85f;
    float kGraphicEqQ1308 = 0.85f;
    float kGraphicEqQ1309 = 0.85f;
    float kGraphicEqQ1310 = 0.85f;
    float kGraphicEqQ1311 = 0.85f;
    // The Micro/Clone filter settings are fixed: their hidden parameters (1044..1049) never
    // reach the engine.
    float kMicroHpf = 160.0f;
    float kMicroLpf = 12000.0f;
    float kMicroEq250 = 0.0f;
    float kMicroEq1000 = 0.0f;
    float kMicroEq3500 = 0.0f;
    float kMicroEq8000 = 0.0f;
    float reserved13 = 0.0f;
    float reserved14 = 0.0f;
    float reserved15 = 0.0f;
    float reserved16 = 0.0f;
    std::uint8_t reserved17 = 0;
    float kFxHpf = 0.0f;
    float kFxLpf = 30000.0f;
    float kFxEq250 = 0.0f;
    float kFxEq1000 = 0.0f;
    float kFxEq3500 = 0.0f;
    float kFxEq8000 = 0.0f;
    std::uint8_t reserved18 = 1;

    friend bool operator==(const EngineSettings&, const EngineSettings&) = default;
};

// How a plain value p becomes its field. Every conversion takes (float) p first.
enum class SettingsConversion : std::uint8_t {
    Plain,      // (float) p
    Percent,    // (float) p / 100
    Hundredth,  // (float) p x 0.01f, in single precision (the two reverb panoramas)
    Switch,     // 1 when (float) p >= 0.5, else 0; NaN gives 0
    Nearest,    // rounded half away from zero, then clamped to 1..choiceCount
    Truncate,   // truncated toward zero, no clamp ("kVocalCompModel")
};

// One row of the generic conversion table: the parameter, its field and its conversion.
// Exactly one of the three field pointers is set, chosen by the field's type.
struct SettingsField {
    std::uint32_t id = 0;
    const char* symbol = "";  // the field's name, which is also the parameter's symbol
    SettingsConversion conversion = SettingsConversion::Plain;
    float EngineSettings::*real = nullptr;
    std::uint8_t EngineSettings::*flag = nullptr;
    std::int32_t EngineSettings::*choice = nullptr;
    std::int32_t choiceCount = 0;  // N of a Nearest conversion

    constexpr SettingsField(std::uint32_t id, const char* symbol, SettingsConversion conversion,
                            float EngineSettings::*field) noexcept
        : id(id), symbol(symbol), conversion(conversion), real(field) {}
    constexpr SettingsField(std::uint32_t id, const char* symbol, std::uint8_t EngineSettings::*field) noexcept
        : id(id), symbol(symbol), conversion(SettingsConversion::Switch), flag(field) {}
    constexpr SettingsField(std::uint32_t id, const char* symbol, std::int32_t EngineSettings::*field,
                            std::int32_t count) noexcept
        : id(id),
          symbol(symbol),
          conversion(count > 0 ? SettingsConversion::Nearest : SettingsConversion::Truncate),
          choice(field),
          choiceCount(count) {}
};

// The generic conversion table, in id order.
std::span<const SettingsField> engineSettingsFields() noexcept;
// The table row of an id, or null when the id has no field on the generic path.
const SettingsField* findEngineSettingsField(std::uint32_t id) noexcept;

// Writes one plain value into its field with the conversion of the table. An id without a field
// (anything outside 1000..1252, and the hidden 1044..1049) changes nothing. A value that is not
// finite (or not finite once in single precision) leaves a numeric or choice field unchanged;
// a switch reads NaN as off.
void setEngineParameter(EngineSettings& settings, std::uint32_t id, double plainValue) noexcept;

// Writes the values that do not take the generic path: the graphic equaliser's Q values
// (ids 1300..1319) as (float) p, "kWhisperTremoloDepth" and "kWhisperPanDepth" (1330, 1331) as
// (float) p x 0.01f and "kWhisperMotionRate" (1332) as (float) p. Other ids change nothing; a
// value that is not finite leaves its field unchanged.
void setDirectEngineParameter(EngineSettings& settings, std::uint32_t id, double plainValue) noexcept;

// A plain value truncated toward zero to an integer: saturated at the int32 limits, NaN as 0.
std::int32_t truncatePlainValue(double plainValue) noexcept;

}  // namespace morvaskelde::vudozizudiru

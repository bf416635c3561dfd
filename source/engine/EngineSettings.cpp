/*
 * Maps numeric parameter ids to fields of EngineSettings and writes converted plain values into
 * them. A compile-time table of rows (id, the member's name as a string, conversion, member
 * pointer) covers ids 1000..1252. A second compile-time array turns an id into its row with one
 * subtraction and one lookup. setEngineParameter finds the row, converts the double by that row's
 * conversion and writes through the member pointer; ids 1300..1319 and 1330..1332 skip the table
 * and go through setDirectEngineParameter's fixed mappings. The tables never change, so calls
 * share no state beyond the EngineSettings they are given.
 */
#include "engine/EngineSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace morvaskelde::vudozizudiru {
namespace {

// Each row names its field once: the macro makes the field's name the row's symbol, so a test
// can hold every row against the registry row of the same id.
#define REAL(id, field, conversion)                                        \
    SettingsField {                                                        \
        id, #field, SettingsConversion::conversion, &EngineSettings::field \
    }
// SWITCH rows pass no conversion, so the SettingsField constructor chosen by the flag member's
// type sets the row's conversion.
#define SWITCH(id, field)                  \
    SettingsField {                        \
        id, #field, &EngineSettings::field \
    }
// CHOICE rows carry the number of choices after the member pointer.
#define CHOICE(id, field, count)                  \
    SettingsField {                               \
        id, #field, &EngineSettings::field, count \
    }
// Unlike CHOICE, TRUNCATED rows pass a count of 0 for the same integer kind of member.
#define TRUNCATED(id, field)                  \
    SettingsField {                           \
        id, #field, &EngineSettings::field, 0 \
    }

// Rows are written in id order, but lookups never rely on that order because kFieldIndex maps each
// id to its row; ids 1044..1049 have no row.
constexpr std::array kFields = {
    REAL(1000, kMicroMix, Percent),
    REAL(1001, kCloneMix, Percent),
    REAL(1002, kScatterMix, Percent),
    REAL(1003, kWhisperMix, Percent),
    REAL(1004, kMicroDelayL, Plain),
    REAL(1005, kMicroDelayR, Plain),
    REAL(1006, kMicroPitchL, Plain),
    REAL(1007, kMicroPitchR, Plain),
    REAL(1008, kMicroLevelL, Percent),
    REAL(1009, kMicroLevelR, Percent),
    REAL(1010, kCloneDelayL, Plain),
    REAL(1011, kCloneDelayR, Plain),
    REAL(1012, kClonePitchL, Plain),
    REAL(1013, kClonePitchR, Plain),
    REAL(1014, kScatterDelayL, Plain),
    REAL(1015, kScatterDelayR, Plain),
    REAL(1016, kScatterPitchL, Plain),
    REAL(1017, kScatterPitchR, Plain),
    REAL(1018, kReflectionDecay, Percent),
    REAL(1019, kWhisperDelayL, Plain),
    REAL(1020, kWhisperDelayR, Plain),
    REAL(1021, kWhisperPitchL, Plain),
    REAL(1022, kWhisperPitchR, Plain),
    REAL(1023, kBreath, Percent),
    REAL(1024, kDuck, Percent),
    REAL(1025, kTailFollow, Percent),
    REAL(1026, kConsonantFollow, Percent),
    REAL(1027, kWidth, Percent),
    REAL(1028, kHumanize, Percent),
    REAL(1029, kDelayDrift, Plain),
    REAL(1030, kPitchDrift, Plain),
    REAL(1031, kLeftPosition, Percent),
    REAL(1032, kRightPosition, Percent),
    REAL(1033, kReflectionDepth, Percent),
    SWITCH(1034, kTrueDual),
    SWITCH(1035, kMonoSafe),
    SWITCH(1036, kPhaseGuard),
    SWITCH(1037, kInputEqOnMain),
    REAL(1038, kInputEq180, Plain),
    REAL(1039, kInputEq350, Plain),
    REAL(1040, kInputEq750, Plain),
    REAL(1041, kInputEq1500, Plain),
    REAL(1042, kInputEq3200, Plain),
    REAL(1043, kInputEq7000, Plain),
    REAL(1050, kFxHpf, Plain),
    REAL(1051, kFxLpf, Plain),
    REAL(1052, kFxEq250, Plain),
    REAL(1053, kFxEq1000, Plain),
    REAL(1054, kFxEq3500, Plain),
    REAL(1055, kFxEq8000, Plain),
    REAL(1056, kTremoloMix, Percent),
    REAL(1057, kTremoloDepth, Percent),
    REAL(1058, kTremoloRate, Plain),
    REAL(1059, kTremoloStereoPhase, Percent),
    REAL(1060, kPanMix, Percent),
    REAL(1061, kPanDepth, Percent),
    REAL(1062, kPanRate, Plain),
    REAL(1063, kPanResponse, Percent),
    REAL(1064, kPanSelfDuck, Percent),
    REAL(1065, kPanSidechain, Percent),
    REAL(1066, kOutputAlignL, Plain),
    REAL(1067, kOutputAlignR, Plain),
    SWITCH(1068, kUnisonEnabled),
    SWITCH(1069, kAutoPhaseAlign),
    REAL(1070, kPhaseFine, Plain),
    SWITCH(1071, kReverbEnabled),
    REAL(1072, kReverbMix, Percent),
    REAL(1073, kReverbDecay, Plain),
    REAL(1074, kReverbPreDelay, Plain),
    CHOICE(1075, kReverbEarlyCount, 32),
    REAL(1076, kReverbDensity, Percent),
    REAL(1077, kReverbDiffusion, Percent),
    REAL(1078, kReverbSize, Percent),
    REAL(1079, kReverbModulation, Percent),
    REAL(1080, kReverbWidth, Percent),
    REAL(1081, kReverbPhase, Percent),
    REAL(1082, kReverbDamping, Percent),
    REAL(1083, kReverbHpf, Plain),
    REAL(1084, kReverbLpf, Plain),
    REAL(1085, kReverbEq250, Plain),
    REAL(1086, kReverbEq1000, Plain),
    REAL(1087, kReverbEq3500, Plain),
    REAL(1088, kReverbEq8000, Plain),
    REAL(1089, kReverbEarlySpread, Percent),
    REAL(1090, kReverbRise, Percent),
    CHOICE(1091, kReverbAlgorithm, 16),
    REAL(1092, kReverbModRate, Plain),
    REAL(1093, kReverbLowDecay, Plain),
    REAL(1094, kReverbHighDecay, Plain),
    REAL(1095, kReverbEchoAmount, Percent),
    REAL(1096, kReverbEchoSize, Plain),
    REAL(1097, kReverbEarlyLevel, Percent),
    REAL(1098, kReverbEchoLevel, Percent),
    REAL(1099, kReverbTailLevel, Percent),
    REAL(1100, kReverbTailFeedEr, Percent),
    REAL(1101, kReverbTailFeedEcho, Percent),
    REAL(1102, kReverbTailSpace, Percent),
    SWITCH(1103, kPostCompEnabled),
    CHOICE(1104, kPostCompModel, 5),
    REAL(1105, kPostCompThreshold, Plain),
    REAL(1106, kPostCompRatio, Plain),
    REAL(1107, kPostCompAttack, Plain),
    REAL(1108, kPostCompRelease, Plain),
    SWITCH(1109, kPostCompSidechain),
    REAL(1110, kUnisonLayer1Voices, Plain),
    REAL(1111, kUnisonLayer1Detune, Plain),
    REAL(1112, kUnisonLayer1Width, Percent),
    REAL(1113, kUnisonLayer1Level, Percent),
    REAL(1114, kUnisonLayer2Voices, Plain),
    REAL(1115, kUnisonLayer2Detune, Plain),
    REAL(1116, kUnisonLayer2Width, Percent),
    REAL(1117, kUnisonLayer2Level, Percent),
    REAL(1118, kUnisonLayer3Voices, Plain),
    REAL(1119, kUnisonLayer3Detune, Plain),
    REAL(1120, kUnisonLayer3Width, Percent),
    REAL(1121, kUnisonLayer3Level, Percent),
    REAL(1122, kReverbOriginGain, Plain),
    REAL(1123, kReverbOutputGain, Plain),
    REAL(1124, kReverbCompInput, Plain),
    SWITCH(1125, kFinishReverbEnabled),
    REAL(1126, kFinishReverbMix, Percent),
    REAL(1127, kFinishReverbSize, Percent),
    REAL(1128, kFinishReverbWidth, Percent),
    REAL(1129, kFinishReverbPreDelay, Plain),
    REAL(1130, kFinishReverbBandwidth, Percent),
    REAL(1131, kFinishReverbDamping, Percent),
    REAL(1132, kFinishReverbModulation, Percent),
    CHOICE(1133, kWhisperAlgorithm, 10),
    REAL(1134, kAmbienceLevelL, Percent),
    REAL(1135, kAmbienceLevelR, Percent),
    REAL(1136, kAmbienceDelay, Plain),
    REAL(1137, kAmbienceWidth, Percent),
    REAL(1138, kAmbienceAmount, Percent),
    REAL(1139, kFinishReverbGain, Plain),
    REAL(1140, kAmbienceDeep, Percent),
    CHOICE(1141, kAmbienceAlgorithm, 20),
    SWITCH(1142, kSpatialEnabled),
    CHOICE(1143, kFinishReverbAlgorithm, 6),
    REAL(1144, kUnisonLayer1Delay, Plain),
    REAL(1145, kUnisonLayer2Delay, Plain),
    REAL(1146, kUnisonLayer3Delay, Plain),
    REAL(1147, kMotionGain, Plain),
    SWITCH(1148, kPanVariationEnabled),
    REAL(1149, kPanVariationRate, Plain),
    REAL(1150, kPanVariationDepth, Percent),
    CHOICE(1151, kPanVariationAlgorithm, 50),
    SWITCH(1152, kAlignVariationEnabled),
    CHOICE(1153, kAlignVariationLfoShape, 20),
    CHOICE(1154, kAlignVariationAlgorithm, 50),
    REAL(1155, kAlignVariationTorque, Percent),
    REAL(1156, kAlignVariationDepth, Plain),
    REAL(1157, kAlignVariationTime, Plain),
    REAL(1158, kAlignVariationShift, Percent),
    SWITCH(1159, kAlignVariationSafe),
    SWITCH(1160, kSelfCompEnabled),
    REAL(1161, kSelfCompThreshold, Plain),
    REAL(1162, kSelfCompRatio, Plain),
    REAL(1163, kSelfCompAttack, Plain),
    REAL(1164, kSelfCompRelease, Plain),
    REAL(1165, kSelfCompMix, Percent),
    SWITCH(1166, kSelfDuckEnabled),
    REAL(1167, kSelfDuckAmount, Percent),
    REAL(1168, kSelfDuckThreshold, Plain),
    REAL(1169, kSelfDuckRelease, Plain),
    CHOICE(1170, kSelfCompModel, 5),
    REAL(1171, kAmbienceGain, Plain),
    SWITCH(1172, kScatterEnabled),
    SWITCH(1173, kWhisperEnabled),
    REAL(1174, kInputSideGain0, Plain),
    REAL(1175, kInputSideGain1, Plain),
    REAL(1176, kInputSideGain2, Plain),
    REAL(1177, kInputSideGain3, Plain),
    REAL(1178, kInputSideGain4, Plain),
    REAL(1179, kInputSideGain5, Plain),
    REAL(1180, kInputMidFreq0, Plain),
    REAL(1181, kInputMidFreq1, Plain),
    REAL(1182, kInputMidFreq2, Plain),
    REAL(1183, kInputMidFreq3, Plain),
    REAL(1184, kInputMidFreq4, Plain),
    REAL(1185, kInputMidFreq5, Plain),
    REAL(1186, kInputSideFreq0, Plain),
    REAL(1187, kInputSideFreq1, Plain),
    REAL(1188, kInputSideFreq2, Plain),
    REAL(1189, kInputSideFreq3, Plain),
    REAL(1190, kInputSideFreq4, Plain),
    REAL(1191, kInputSideFreq5, Plain),
    SWITCH(1192, kMotionEnabled),
    SWITCH(1193, kMotionWetIn),
    SWITCH(1194, kAmbienceEnabled),
    SWITCH(1195, kAmbienceWetIn),
    SWITCH(1196, kReverbSyncA),
    REAL(1197, kReverbFreePreDelay, Plain),
    REAL(1198, kReverbPanA, Hundredth),
    REAL(1199, kReverbPanB, Hundredth),
    REAL(1200, kInputEqCommon0, Plain),
    REAL(1201, kInputEqCommon1, Plain),
    REAL(1202, kInputEqCommon2, Plain),
    REAL(1203, kInputEqCommon3, Plain),
    REAL(1204, kInputEqCommon4, Plain),
    REAL(1205, kInputEqCommon5, Plain),
    SWITCH(1206, kMicroEnabled),
    SWITCH(1207, kCloneEnabled),
    REAL(1208, kSpatialRotation, Plain),
    REAL(1209, kFinishReverbInputGain, Plain),
    REAL(1210, kAmbiencePreDelay, Plain),
    REAL(1211, kAmbienceDamping, Percent),
    REAL(1212, kAmbienceCrossfeed, Percent),
    REAL(1213, kAmbienceErBalance, Percent),
    SWITCH(1214, kPostEqOn),
    REAL(1215, kDuckAttack, Plain),
    REAL(1216, kPostEqSideGain0, Plain),
    REAL(1217, kPostEqSideGain1, Plain),
    REAL(1218, kPostEqSideGain2, Plain),
    REAL(1219, kPostEqSideGain3, Plain),
    REAL(1220, kPostEqMidFreq0, Plain),
    REAL(1221, kPostEqMidFreq1, Plain),
    REAL(1222, kPostEqMidFreq2, Plain),
    REAL(1223, kPostEqMidFreq3, Plain),
    REAL(1224, kPostEqSideFreq0, Plain),
    REAL(1225, kPostEqSideFreq1, Plain),
    REAL(1226, kPostEqSideFreq2, Plain),
    REAL(1227, kPostEqSideFreq3, Plain),
    SWITCH(1228, kLowCpuMode),
    REAL(1229, kInputLowCut, Plain),
    REAL(1230, kInputHighCut, Plain),
    REAL(1231, kFinishEqHpf, Plain),
    REAL(1232, kFinishEqLpf, Plain),
    REAL(1233, kFinishEq250, Plain),
    REAL(1234, kFinishEq1000, Plain),
    REAL(1235, kFinishEq3500, Plain),
    REAL(1236, kFinishEq8000, Plain),
    SWITCH(1237, kPostCompFullMix),
    SWITCH(1238, kVocalCompEnabled),
    SWITCH(1239, kVocalCompSidechain),
    TRUNCATED(1240, kVocalCompModel),
    REAL(1241, kVocalCompThreshold, Plain),
    REAL(1242, kVocalCompRatio, Plain),
    REAL(1243, kVocalCompAttack, Plain),
    REAL(1244, kVocalCompRelease, Plain),
    REAL(1245, kVocalCompMix, Percent),
    SWITCH(1246, kReverbCompSidechain),
    SWITCH(1247, kV117UnisonMode),
    REAL(1248, kWhisperDecay, Plain),
    REAL(1249, kWhisperRelease, Plain),
    REAL(1250, kLayersFormant, Plain),
    REAL(1251, kLayersFormantThroat, Percent),
    REAL(1252, kLayersFormantVowel, Percent),
};

#undef REAL
#undef SWITCH
#undef CHOICE
#undef TRUNCATED

// The table's ids must lie in this range (checked by the static_assert below);
// setDirectEngineParameter's ids lie outside it.
constexpr std::uint32_t kFirstGenericId = 1000;
constexpr std::uint32_t kLastGenericId = 1252;
// 1252 - 1000 + 1 = 253 slots, one per possible id, including the unused ids 1044..1049.
constexpr std::size_t kGenericIdSpan = kLastGenericId - kFirstGenericId + 1;
// Marks an id with no row; kFields has 247 rows, far fewer than 0xFFFF, so no real row index
// equals it.
constexpr std::uint16_t kNoField = 0xFFFF;

// Runs only at compile time, so the quadratic scan over about 250 rows costs nothing at run time.
constexpr bool idsAreUniqueAndGeneric() {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        // An id outside 1000..1252 would index past the end of kFieldIndex in makeFieldIndex and
        // findEngineSettingsField.
        if (kFields[i].id < kFirstGenericId || kFields[i].id > kLastGenericId) {
            return false;
        }
        // Compares each row only with the rows before it, so each pair is checked once.
        for (std::size_t j = 0; j < i; ++j) {
            if (kFields[j].id == kFields[i].id) {
                return false;
            }
        }
    }
    return true;
}
// Adding a row with a repeated or out-of-range id stops the build, which keeps makeFieldIndex from
// silently overwriting a slot with a later row.
static_assert(idsAreUniqueAndGeneric(), "each generic id 1000..1252 has at most one field");

// Row of kFields for each id of 1000..1252, so that a conversion costs one lookup.
constexpr std::array<std::uint16_t, kGenericIdSpan> makeFieldIndex() {
    // The slots start zeroed and are then refilled with kNoField; without the fill, every unused
    // id would resolve to row 0.
    std::array<std::uint16_t, kGenericIdSpan> index{};
    index.fill(kNoField);
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        // Subtracting 1000 turns an id into its slot. For example, id 1050 is the 45th row, so
        // slot 50 holds 44.
        index[kFields[i].id - kFirstGenericId] = static_cast<std::uint16_t>(i);
    }
    return index;
}
// The lookup array is built at compile time, so findEngineSettingsField does no search at run
// time.
constexpr auto kFieldIndex = makeFieldIndex();

// Element i is the field for id 1300 + i, so the order here must follow the id order of the Q
// fields.
constexpr std::array<float EngineSettings::*, 20> kGraphicEqQFields = {
    &EngineSettings::kGraphicEqQ1300, &EngineSettings::kGraphicEqQ1301, &EngineSettings::kGraphicEqQ1302,
    &EngineSettings::kGraphicEqQ1303, &EngineSettings::kGraphicEqQ1304, &EngineSettings::kGraphicEqQ1305,
    &EngineSettings::kGraphicEqQ1306, &EngineSettings::kGraphicEqQ1307, &EngineSettings::kGraphicEqQ1308,
    &EngineSettings::kGraphicEqQ1309, &EngineSettings::kGraphicEqQ1310, &EngineSettings::kGraphicEqQ1311,
    &EngineSettings::kGraphicEqQ1312, &EngineSettings::kGraphicEqQ1313, &EngineSettings::kGraphicEqQ1314,
    &EngineSettings::kGraphicEqQ1315, &EngineSettings::kGraphicEqQ1316, &EngineSettings::kGraphicEqQ1317,
    &EngineSettings::kGraphicEqQ1318, &EngineSettings::kGraphicEqQ1319,
};
constexpr std::uint32_t kFirstGraphicEqQId = 1300;
// These three ids are handled only by setDirectEngineParameter and have no row in kFields.
constexpr std::uint32_t kWhisperTremoloDepthId = 1330;
constexpr std::uint32_t kWhisperPanDepthId = 1331;
constexpr std::uint32_t kWhisperMotionRateId = 1332;

// NaN and infinite values are dropped and the field keeps its previous value, so one bad input
// cannot poison later processing.
void storeFinite(float& field, float value) noexcept {
    if (std::isfinite(value)) {
        field = value;
    }
}

}  // namespace

// The span views a static array, so it stays valid for the whole program.
std::span<const SettingsField> engineSettingsFields() noexcept {
    return kFields;
}

// Returns null for ids outside 1000..1252 and for gap ids such as 1044, whose slot holds kNoField.
const SettingsField* findEngineSettingsField(std::uint32_t id) noexcept {
    if (id < kFirstGenericId || id > kLastGenericId) {
        return nullptr;
    }
    const std::uint16_t row = kFieldIndex[id - kFirstGenericId];
    return row == kNoField ? nullptr : &kFields[row];
}

// Unknown ids are ignored without error, so a caller may pass ids meant for
// setDirectEngineParameter without harm.
void setEngineParameter(EngineSettings& settings, std::uint32_t id, double plainValue) noexcept {
    const SettingsField* field = findEngineSettingsField(id);
    if (field == nullptr) {
        return;
    }
    // Every conversion except Truncate works on this float; Truncate reads the original double.
    const auto p = static_cast<float>(plainValue);
    switch (field->conversion) {
        case SettingsConversion::Plain:
            storeFinite(settings.*field->real, p);
            break;
        case SettingsConversion::Percent:
            // A value of 50 is stored as 0.5.
            storeFinite(settings.*field->real, p / 100.0f);
            break;
        case SettingsConversion::Hundredth:
            // Same scale as Percent, but multiplies by 0.01f instead of dividing by 100, so the
            // last bit of the result can differ between the two.
            storeFinite(settings.*field->real, p * 0.01f);
            break;
        case SettingsConversion::Switch:
            // Written without storeFinite: NaN compares false and becomes 0, and +infinity becomes
            // 1. A value of 0.5 or more turns the switch on.
            settings.*field->flag = p >= 0.5f ? 1 : 0;
            break;
        case SettingsConversion::Nearest:
            // Clamping before rounding gives the same choice as rounding first (the bounds are
            // whole numbers) and keeps lroundf away from values it cannot represent.
            if (std::isfinite(p)) {
                // The lower bound is 1, so choice values here run from 1 to the row's count.
                const float count = static_cast<float>(field->choiceCount);
                // With a count of 32, 40.7 clamps to 32, 0.2 clamps to 1, and 2.5 rounds away from
                // zero to 3.
                settings.*field->choice = static_cast<std::int32_t>(std::lroundf(std::clamp(p, 1.0f, count)));
            }
            break;
        case SettingsConversion::Truncate:
            // A non-finite input leaves the previous choice in place, matching storeFinite for
            // real fields.
            if (std::isfinite(p)) {
                // Passes the double rather than p, so the truncation sees the full-precision
                // value.
                settings.*field->choice = truncatePlainValue(plainValue);
            }
            break;
    }
}

// Handles ids without a kFields row: 1300..1319 store the value unchanged into the matching Q
// field, 1330 and 1331 scale by one hundredth, and 1332 stores it unchanged. Any other id is
// ignored, and non-finite values never overwrite a field.
void setDirectEngineParameter(EngineSettings& settings, std::uint32_t id, double plainValue) noexcept {
    const auto p = static_cast<float>(plainValue);
    // The upper bound comes from the array size, so the range check and kGraphicEqQFields stay in
    // step. Id 1305 writes kGraphicEqQ1305.
    if (id >= kFirstGraphicEqQId && id < kFirstGraphicEqQId + kGraphicEqQFields.size()) {
        storeFinite(settings.*kGraphicEqQFields[id - kFirstGraphicEqQId], p);
    } else if (id == kWhisperTremoloDepthId) {
        // Same hundredth scaling as the Hundredth conversion, so 40 is stored as 0.4.
        storeFinite(settings.kWhisperTremoloDepth, p * 0.01f);
    } else if (id == kWhisperPanDepthId) {
        storeFinite(settings.kWhisperPanDepth, p * 0.01f);
    } else if (id == kWhisperMotionRateId) {
        storeFinite(settings.kWhisperMotionRate, p);
    }
}

// Converts a double to int32 by dropping the fraction toward zero after clamping to the int32
// range, so the cast never sees a value it cannot represent.
std::int32_t truncatePlainValue(double plainValue) noexcept {
    // NaN survives std::clamp unchanged, so it has to be caught before the cast and is mapped to
    // 0.
    if (std::isnan(plainValue)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // 3.9 gives 3, -2.7 gives -2, 1e12 gives 2147483647, and -infinity gives -2147483648.
    return static_cast<std::int32_t>(std::clamp(plainValue, lowest, highest));
}

}  // namespace morvaskelde::vudozizudiru

// The tuner readings of tessivane-render: decoded from the telemetry a block sent, and written
// as CSV beside the output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testhost/parameterchanges.h"
#include "tools/tuner_csv.h"

using namespace tessivane::tools;

namespace {

TEST(TunerCsv, ReadingsAreDecodedFromTheirTelemetryEncodings) {
    testhost::ParameterChanges changes;
    // Without the input-Hz value there is no reading, which is the case for an empty block.
    EXPECT_FALSE(tunerReadingFrom(changes, 100)) << "a block without telemetry has no reading";

    changes.addPoint(910, 511, 0.22);          // 440 Hz
    changes.addPoint(911, 511, 69.0 / 127.0);  // A4
    changes.addPoint(912, 511, 0.9);
    changes.addPoint(914, 511, 0.5 - 30.0 / 4800.0);    // -30 cents
    changes.addPoint(921, 511, (-36.0 + 90.0) / 96.0);  // -36 dB
    changes.addPoint(922, 511, 1.0);
    changes.addPoint(923, 511, 1.0);
    // The sample index passed in is stored in the reading unchanged.
    const auto reading = tunerReadingFrom(changes, 2047);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->sample, 2047);
    EXPECT_NEAR(reading->detectedHz, 440.0, 1e-9);
    EXPECT_TRUE(reading->hasTarget);
    EXPECT_NEAR(reading->targetNote, 69.0, 1e-9);
    EXPECT_NEAR(reading->correctionCents, -30.0, 1e-9);
    EXPECT_NEAR(reading->confidence, 0.9, 1e-12);
    EXPECT_TRUE(reading->gateOpen);
    EXPECT_NEAR(reading->gateLevelDb, -36.0, 1e-9);
}

// The second reading is left default-constructed. Its row shows how the defaults are written: 0
// Hz, an empty target, a closed gate and -90 dB.
TEST(TunerCsv, OneRowPerReadingWithTheTargetLeftEmptyWhenThereIsNone) {
    // A folder of this test process's own, as other builds may run the same test at the same time.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tessivane_tuner_csv_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The folder and the space in the name are kept; only the extension changes.
    const std::filesystem::path path = tunerCsvPathFor(dir / "take 1.wav");
    EXPECT_EQ(path, dir / "take 1.tuner.csv");

    TunerReading voiced;
    voiced.sample = 1599;
    voiced.detectedHz = 196.04;
    voiced.hasTarget = true;
    voiced.targetNote = 55.0;
    voiced.correctionCents = -12.5;
    voiced.confidence = 0.93;
    voiced.gateOpen = true;
    voiced.gateLevelDb = -20.0;
    TunerReading silent;
    silent.sample = 3199;
    // Each time is the sample index divided by the rate, with six decimals: 1599 / 48000 =
    // 0.0333125, written 0.033313, and 3199 / 48000 gives 0.066646.
    writeTunerCsv(path, {voiced, silent}, 48000.0);

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "time_s,detected_hz,target_note,correction_cents,confidence,gate_open,gate_level_db\n"
              "0.033313,196.04,55.00,-12.50,0.930,1,-20.00\n"
              "0.066646,0.00,,0.00,0.000,0,-90.00\n");

    // The "missing" folder is never created, so the file cannot be opened and writeTunerCsv
    // throws.
    EXPECT_THROW(writeTunerCsv(dir / "missing" / "x.tuner.csv", {}, 48000.0), std::runtime_error);
    std::filesystem::remove_all(dir);
}

}  // namespace

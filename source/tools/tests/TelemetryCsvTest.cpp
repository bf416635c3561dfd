// Recorded telemetry: the output values of a block collected as a host receives them, written
// as CSV and read back; files that break the format are refused by name and line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testhost/parameterchanges.h"
#include "tools/telemetry_csv.h"

using namespace tessivane::tools;

namespace {

// The process id in the name keeps concurrent runs of this test from sharing files.
std::filesystem::path scratch(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("tessivane-telemetry-" + std::to_string(getpid()) + "-" + name);
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, before the
// path is returned.
std::filesystem::path fileWith(const std::string& name, const std::string& text) {
    const std::filesystem::path path = scratch(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Queue 916 gets two points, and only its last one, 3/1048576 at offset 511, is kept. The second
// collect call appends to the same vector, which gives 916 and 910 from the first block and 921
// from the second.
TEST(TelemetryCsv, TheLastValueOfEveryQueueIsRecordedAndReadBack) {
    testhost::ParameterChanges changes;
    changes.addPoint(916, 100, 0.25);
    changes.addPoint(916, 511, 3.0 / 1048576.0);
    changes.addPoint(910, 511, 0.11);
    std::vector<TelemetryValue> values;
    collectTelemetry(changes, 0.0426666666667, values);
    // Without this clear, the second block would record 916 and 910 again and the count would be
    // 5.
    changes.clear();
    changes.addPoint(921, 511, 0.5);
    collectTelemetry(changes, 0.085333, values);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].id, 916u);
    EXPECT_EQ(values[0].value, 3.0 / 1048576.0);

    // Only the final extension is replaced: take.wav becomes take.telemetry.csv.
    EXPECT_EQ(telemetryCsvPathFor("out/take.wav"), std::filesystem::path("out/take.telemetry.csv"));
    const std::filesystem::path path = scratch("round.csv");
    writeTelemetryCsv(path, values);
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "time_s,id,value");
    const std::vector<TelemetryValue> back = readTelemetryCsv(path);
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_NEAR(back[i].time, values[i].time, 1e-9);
        EXPECT_EQ(back[i].id, values[i].id);
        // The relative tolerance scales with the value. The tiny absolute term keeps the check
        // from failing on rounding when the value is very small.
        EXPECT_NEAR(back[i].value, values[i].value, 1e-9 * values[i].value + 1e-15);
    }
    std::filesystem::remove(path);
}

// Each message must be exactly the path followed by ":line: reason", or ": reason" for a fault in
// the file as a whole. The last case shows that a decimal comma gives four fields and is refused
// as the wrong shape.
TEST(TelemetryCsv, FilesThatBreakTheFormatAreRefusedByNameAndLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", ": empty, no telemetry recording"},
        {"time,id,value\n", ":1: the first line must be \"time_s,id,value\""},
        {"time_s,id,value\n0.1,916,0.5\n0.05,916,0.6\n", ":3: the time goes back"},
        {"time_s,id,value\n0.1,916\n", ":2: expected time_s,id,value"},
        {"time_s,id,value\n0.1,916,0.5,7\n", ":2: expected time_s,id,value"},
        {"time_s,id,value\n-1,916,0.5\n", ":2: the time is no number of seconds from 0 on"},
        {"time_s,id,value\nnan,916,0.5\n", ":2: the time is no number of seconds from 0 on"},
        {"time_s,id,value\n0.1,x916,0.5\n", ":2: the id is no parameter id"},
        {"time_s,id,value\n0.1,-3,0.5\n", ":2: the id is no parameter id"},
        {"time_s,id,value\n0.1,916,inf\n", ":2: the value is no finite number"},
        {"time_s,id,value\n0.1,916,0,5\n", ":2: expected time_s,id,value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::filesystem::path path = fileWith("bad.csv", c.text);
        try {
            readTelemetryCsv(path);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), path.string() + c.message);
        }
        std::filesystem::remove(path);
    }
    // A missing file also throws; its message is not checked here.
    EXPECT_THROW(readTelemetryCsv(scratch("missing.csv")), std::runtime_error);
    // Windows line ends and empty lines are fine.
    const std::filesystem::path path = fileWith("crlf.csv", "time_s,id,value\r\n0.1,916,0.5\r\n\r\n0.1,910,0.2\r\n");
    // Both rows share the time 0.1, so equal times do not count as going back.
    EXPECT_EQ(readTelemetryCsv(path).size(), 2u);
    std::filesystem::remove(path);
}

}  // namespace

// Compares every field of every registry row with a second, independent transcription of the
// parameter table kept as CSV, and checks the host flags the controller gives each row.

#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using CsvRecord = std::vector<std::string>;

// Splits one CSV line; fields may be quoted, with "" standing for a quote inside quotes.
CsvRecord splitCsvLine(const std::string& line) {
    // The record starts with one empty field, and each unquoted comma adds another, so "a,,b"
    // gives three fields.
    CsvRecord fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote and does not close the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            // A quote opens quoted text even in the middle of a field, and the quote itself is not
            // kept.
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

std::vector<CsvRecord> readCsv(const char* path) {
    std::ifstream in(path);
    std::vector<CsvRecord> records;
    std::string line;
    // Blank lines are skipped. A file that cannot be opened gives no records, which then fails the
    // size check.
    while (std::getline(in, line)) {
        if (!line.empty()) {
            records.push_back(splitCsvLine(line));
        }
    }
    return records;
}

double number(const std::string& text) {
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be consumed, so an empty field or trailing text fails the check. On a
    // failed parse, from_chars leaves the value as 0.
    EXPECT_TRUE(result.ec == std::errc{} && result.ptr == text.data() + text.size()) << text;
    return value;
}

std::int64_t integer(const std::string& text) {
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(result.ec == std::errc{} && result.ptr == text.data() + text.size()) << text;
    return value;
}

// "not_automatable" yields default-constructed flags. Any other row is automatable, marked as a
// list by its kind, and marked bypass or hidden only by those exact words; any other word fails
// the check.
ParameterFlags flagsFromCsv(const std::string& flag, std::int32_t kind) {
    if (flag == "not_automatable") {
        return {};
    }
    ParameterFlags flags;
    flags.automatable = true;
    flags.list = kind == kKindList;
    flags.bypass = flag == "bypass";
    flags.hidden = flag == "hidden";
    EXPECT_TRUE(flag.empty() || flag == "bypass" || flag == "hidden") << flag;
    return flags;
}

TEST(RegistryGolden, EveryFieldOfEveryRowMatchesTheIndependentTranscription) {
    const auto records = readCsv(TESSIVANE_PARAMETER_TABLE_CSV);
    // The file holds one header line plus one line per registry row, in registry order.
    ASSERT_EQ(records.size(), kParameterCount + 1) << TESSIVANE_PARAMETER_TABLE_CSV;
    const CsvRecord header = {"row", "id",  "legacy",  "symbol", "title",     "group", "units",
                              "min", "max", "default", "kind",   "stepCount", "flags"};
    ASSERT_EQ(records[0], header);

    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const CsvRecord& f = records[r + 1];
        ASSERT_EQ(f.size(), header.size()) << "line " << r + 2;
        const ParameterDescriptor& d = kParameterRegistry[r];
        SCOPED_TRACE("row " + std::to_string(r) + " " + d.symbol);
        // The row column must equal the row's position, so a reordered CSV fails here.
        EXPECT_EQ(integer(f[0]), std::int64_t(r));
        EXPECT_EQ(integer(f[1]), d.id);
        EXPECT_EQ(integer(f[2]), d.legacyIndex);
        EXPECT_EQ(f[3], d.symbol);
        EXPECT_EQ(f[4], d.title);
        EXPECT_EQ(f[5], d.group);
        EXPECT_EQ(f[6], d.units);
        // The doubles are compared exactly, so the CSV text must parse to the same double as the
        // table value.
        EXPECT_EQ(number(f[7]), d.min);
        EXPECT_EQ(number(f[8]), d.max);
        EXPECT_EQ(number(f[9]), d.defaultPlain);
        EXPECT_EQ(integer(f[10]), d.kind);
        EXPECT_EQ(integer(f[11]), d.stepCount);
        EXPECT_EQ(parameterFlagsOf(d), flagsFromCsv(f[12], d.kind));
    }
}

TEST(RegistryGolden, OnlyTheNamedIdsCarrySpecialFlags) {
    std::set<std::int32_t> hidden, bypass, notAutomatable;
    for (const auto& d : kParameterRegistry) {
        const ParameterFlags flags = parameterFlagsOf(d);
        if (flags.hidden)
            hidden.insert(d.id);
        if (flags.bypass)
            bypass.insert(d.id);
        if (!flags.automatable)
            notAutomatable.insert(d.id);
        // Every list row but the latency profile is shown as a list.
        EXPECT_EQ(flags.list, d.kind == kKindList && d.id != static_cast<std::int32_t>(kLatencyProfileId)) << d.symbol;
    }
    // The sets are compared as wholes, so a flag on an unlisted id fails as well as one missing
    // from a listed id.
    EXPECT_EQ(hidden, (std::set<std::int32_t>{1044, 1045, 1046, 1047, 1048, 1049, 1320, 1321, 1322, 1323, 1324}));
    EXPECT_EQ(bypass, std::set<std::int32_t>{1});
    EXPECT_EQ(notAutomatable, std::set<std::int32_t>{9});
    EXPECT_EQ(parameterFlagsOf(*findParameterDescriptor(kLatencyProfileId)), ParameterFlags{});
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru

/*
 * Converts between a Snapshot and the text of a preset file. serializeUserPreset checks the name
 * and every value, escapes the name and prints each record with std::to_chars. parseUserPreset
 * reads the same layout back through TokenReader, throws through refuse at the first check that
 * fails, and rejects duplicate ids last. Printing with 17 significant digits and reading with
 * std::from_chars, both independent of the locale, give back the same double.
 */
#include "editor/presets/UserPresetFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "editor/presets/PresetNames.h"

namespace morvaskelde::vudozizudiru::gui::presets {

// A moved-from string or vector is only promised to be valid, not empty, so both are cleared to
// keep the header's moved-from rule.
Snapshot::Snapshot(Snapshot&& other) noexcept : name(std::move(other.name)), values(std::move(other.values)) {
    other.name.clear();
    other.values.clear();
}

Snapshot& Snapshot::operator=(Snapshot&& other) noexcept {
    // Without this check a self-move would reach the clear() calls and empty this object.
    if (this != &other) {
        name = std::move(other.name);
        values = std::move(other.values);
        other.name.clear();
        other.values.clear();
    }
    return *this;
}

namespace {

bool isValidValue(double value) noexcept {
    // Both ends are accepted; -0.0 also passes because it compares equal to 0.0.
    return std::isfinite(value) && value >= 0.0 && value <= 1.0;
}

// Reads whitespace-separated tokens. A number is a whole token that std::from_chars takes
// completely: no sign on unsigned fields, no overflow, no trailing characters, no locale.
class TokenReader {
public:
    explicit TokenReader(std::string_view input) : text(input) {}

    static bool isSpace(char c) noexcept {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    void skipSpace() noexcept {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }

    bool atEnd() const noexcept { return pos >= text.size(); }

    // The next token; empty at the end of the text.
    std::string_view token() noexcept {
        skipSpace();
        const std::size_t start = pos;
        while (pos < text.size() && !isSpace(text[pos]))
            ++pos;
        // At the end of the text start equals pos and the token is empty, which every caller
        // treats as a mismatch.
        return text.substr(start, pos - start);
    }

    template <typename Number>
    bool number(Number& out) noexcept {
        const std::string_view t = token();
        if (t.empty())
            return false;
        Number value{};
        // The whole token must be consumed: "12x" stops before "x" and is refused, and a "-" on an
        // unsigned type sets an error.
        const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (error != std::errc() || end != t.data() + t.size())
            return false;
        out = value;
        return true;
    }

    // A double-quoted string in which a backslash takes the next character literally. False when
    // the quote is missing or the text ends inside the string.
    bool quoted(std::string& out) {
        skipSpace();
        if (atEnd() || text[pos] != '"')
            return false;
        ++pos;
        while (pos < text.size()) {
            // Raw bytes are copied; whether the result is an acceptable name is judged by the
            // caller afterwards.
            char c = text[pos++];
            if (c == '"')
                return true;
            if (c == '\\') {
                if (pos >= text.size())
                    return false;
                c = text[pos++];
            }
            out.push_back(c);
        }
        return false;
    }

private:
    std::string_view text;
    std::size_t pos = 0;
};

[[noreturn]] void refuse(const char* message) {
    throw std::runtime_error(message);
}

}  // namespace

std::string serializeUserPreset(const Snapshot& snapshot) {
    // Checked before any text is built, so an invalid name, no record or too many records throws
    // before any text exists.
    if (!isValidPresetName(snapshot.name) || snapshot.values.empty() || snapshot.values.size() > kMaxPresetRecords)
        refuse("Invalid preset name or size.");

    std::string text;
    text.reserve(64 + snapshot.name.size() * 2 + snapshot.values.size() * 36);
    text.append(kUserPresetMagic).append(" 1\nNAME \"");
    for (char c : snapshot.name) {
        // The inverse of quoted(), which drops each backslash and keeps the byte after it.
        if (c == '"' || c == '\\')
            text.push_back('\\');
        text.push_back(c);
    }
    text.append("\"\nCOUNT ").append(std::to_string(snapshot.values.size())).push_back('\n');

    // 64 bytes hold any uint32 and any double at 17 significant digits with sign and exponent, so
    // written.ptr is used without an error check.
    std::array<char, 64> buffer{};
    for (const PresetValue& record : snapshot.values) {
        if (!isValidValue(record.value))
            refuse("Invalid normalized parameter value.");
        auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), record.id);
        text.append(buffer.data(), written.ptr).push_back(' ');
        written =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), record.value, std::chars_format::general, 17);
        text.append(buffer.data(), written.ptr).push_back('\n');
    }
    text.append("END\n");
    return text;
}

Snapshot parseUserPreset(std::string_view text) {
    // Checked before tokenising, so an oversized text is refused without being scanned.
    if (text.size() > kMaxPresetFileBytes)
        refuse("Preset exceeds 1 MiB.");
    TokenReader reader(text);

    const std::string_view magic = reader.token();
    std::uint32_t version = 0;
    // A version beyond the uint32 range fails from_chars and counts as an unsupported format.
    if (magic != kUserPresetMagic || !reader.number(version) || version != kUserPresetVersion)
        refuse("Unsupported user preset format/version.");

    Snapshot snapshot;
    if (reader.token() != "NAME" || !reader.quoted(snapshot.name) || !isValidPresetName(snapshot.name))
        refuse("Invalid preset name.");

    std::uint64_t count = 0;
    // Read as 64-bit so a huge count fails the bound rather than the parse; 0 is refused, as
    // serializeUserPreset refuses a snapshot with no records.
    if (reader.token() != "COUNT" || !reader.number(count) || count == 0 || count > kMaxPresetRecords)
        refuse("Invalid parameter count.");

    // Bounded by the check above to at most 4096 records.
    snapshot.values.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t id = 0;
        double value = 0.0;
        // The id is read as 64-bit and range-checked: 4294967296 gives "Invalid parameter record."
        // instead of wrapping to 0.
        if (!reader.number(id) || id > std::numeric_limits<std::uint32_t>::max() || !reader.number(value) ||
            !isValidValue(value))
            refuse("Invalid parameter record.");
        snapshot.values.push_back({static_cast<std::uint32_t>(id), value});
    }

    // With COUNT 1 and two records the second id lands here and gives "Incomplete preset."; with
    // COUNT 3 and two records "END" is read as an id and fails as a record.
    if (reader.token() != "END")
        refuse("Incomplete preset.");
    // Whitespace after END, such as the final line feed, is allowed.
    reader.skipSpace();
    if (!reader.atEnd())
        refuse("Unexpected trailing preset data.");

    // A sorted copy finds duplicates while the snapshot keeps file order; adjacent equal ids mean
    // a repeat.
    std::vector<std::uint32_t> ids;
    ids.reserve(snapshot.values.size());
    for (const PresetValue& record : snapshot.values)
        ids.push_back(record.id);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        refuse("Duplicate parameter ID.");
    return snapshot;
}

}  // namespace morvaskelde::vudozizudiru::gui::presets

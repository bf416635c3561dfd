// libFuzzer target: the preset file parser on arbitrary bytes. Besides surviving every input, a
// text the parser accepts must write back and read again to the same name and the same values
// bit for bit, and a refusal must be one of the parser's own messages.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "editor/presets/UserPresetFormat.h"

namespace {

using namespace morvaskelde::vudozizudiru::gui::presets;

bool isParserMessage(std::string_view message) {
    for (std::string_view known :
         {"Preset exceeds 1 MiB.", "Unsupported user preset format/version.", "Invalid preset name.",
          "Invalid parameter count.", "Invalid parameter record.", "Incomplete preset.",
          "Unexpected trailing preset data.", "Duplicate parameter ID."}) {
        if (message == known)
            return true;
    }
    return false;
}

bool sameSnapshot(const Snapshot& a, const Snapshot& b) {
    if (a.name != b.name || a.values.size() != b.values.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (a.values[i].id != b.values[i].id ||
            std::memcmp(&a.values[i].value, &b.values[i].value, sizeof(double)) != 0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Snapshot parsed;
    try {
        parsed = parseUserPreset(text);
    } catch (const std::runtime_error& error) {
        if (!isParserMessage(error.what()))
            std::abort();
        return 0;
    }
    // Whatever the parser accepts, the writer writes, and that text reads back the same.
    const std::string written = serializeUserPreset(parsed);
    if (!sameSnapshot(parseUserPreset(written), parsed) || serializeUserPreset(parseUserPreset(written)) != written)
        std::abort();
    return 0;
}

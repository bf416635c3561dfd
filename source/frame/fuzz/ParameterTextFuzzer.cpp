// Fuzz target: the value conversions of every registry row, as the host reaches them. The input
// is a row number (two bytes) and then bytes used three ways: as a UTF-8 text for the registry's
// textToValue, as a UTF-16 text for the controller's getParamValueByString (the host's path,
// through the parameter objects), and, its first eight bytes, as a double for the plain and
// normalized conversions and the value text. For any input:
// - a text that is accepted gives a finite normalized value in [0, 1]; the text the plug-in shows
//   for it reads back, and shows the same text again (on both paths);
// - every double converts to a finite normalized value in [0, 1] and to a finite plain value in
//   the row's range (a tempo division or 0.1 ms to the longest time on the ms/sync rows) that
//   converts back to itself; its value text is never empty and reads back.

#include <array>
#include <string>
#include <string_view>

#include "frame/Controller.h"
#include "frame/fuzz/FuzzSupport.h"
#include "frame/registry/ParameterText.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::fuzz;

namespace {

constexpr std::size_t kHostStringUnits = 128;

bool isFiniteUnit(double v) {
    return std::isfinite(v) && v >= 0.0 && v <= 1.0;
}

std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

std::string printable(const std::u16string& text) {
    std::string out;
    for (const char16_t c : text.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[10];
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

struct Fixture {
    IPtr<Controller> controller = Steinberg::owned(new Controller());

    Fixture() { FUZZ_CHECK(controller->initialize(nullptr) == kResultOk, "controller initialize"); }

    // The host's text of a value: the string the controller writes, up to its NUL.
    std::u16string hostText(ParamID id, ParamValue value) {
        String128 text;
        std::fill(std::begin(text), std::end(text), u'#');
        FUZZ_CHECK(controller->getParamStringByValue(id, value, text) == kResultOk, "no text for id %u value %.17g", id,
                   value);
        const auto end = std::find(std::begin(text), std::end(text), u'\0');
        FUZZ_CHECK(end != std::end(text), "the text for id %u value %.17g has no end within 128 units", id, value);
        return std::u16string(std::begin(text), end);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// A text the registry accepted: what it shows for the value reads back and shows the same.
void checkRegistryText(std::uint32_t id, std::string_view text, double value) {
    FUZZ_CHECK(isFiniteUnit(value), "text \"%s\" on id %u gave %.17g", printable(text).c_str(), id, value);
    const std::string shown = valueToText(id, value);
    FUZZ_CHECK(!shown.empty(), "no text for id %u value %.17g", id, value);
    double again = -1.0;
    FUZZ_CHECK(textToValue(id, shown, again), "the shown text \"%s\" of id %u does not read back", shown.c_str(), id);
    FUZZ_CHECK(valueToText(id, again) == shown, "id %u: \"%s\" (from \"%s\") reads as %.17g, shown as \"%s\"", id,
               shown.c_str(), printable(text).c_str(), again, valueToText(id, again).c_str());
}

// The same through the controller's parameter objects, with the host's UTF-16 strings.
void checkHostText(Fixture& f, ParamID id, const std::u16string& text) {
    ParamValue value = -1.0;
    if (f.controller->getParamValueByString(id, const_cast<TChar*>(text.c_str()), value) != kResultOk)
        return;
    FUZZ_CHECK(isFiniteUnit(value), "host text \"%s\" on id %u gave %.17g", printable(text).c_str(), id, value);
    const std::u16string shown = f.hostText(id, value);
    ParamValue again = -1.0;
    FUZZ_CHECK(f.controller->getParamValueByString(id, const_cast<TChar*>(shown.c_str()), again) == kResultOk,
               "the shown host text \"%s\" of id %u does not read back", printable(shown).c_str(), id);
    FUZZ_CHECK(f.hostText(id, again) == shown, "id %u: host text \"%s\" does not show itself again", id,
               printable(shown).c_str());
}

void checkNumber(Fixture& f, const ParameterDescriptor& d, double x) {
    const auto id = static_cast<std::uint32_t>(d.id);
    const double normalized = plainToNormalized(id, x);
    FUZZ_CHECK(isFiniteUnit(normalized), "plainToNormalized(%u, %.17g) = %.17g", id, x, normalized);

    const double plain = normalizedToPlain(id, x);
    FUZZ_CHECK(std::isfinite(plain), "normalizedToPlain(%u, %.17g) = %.17g", id, x, plain);
    const bool msSync = isMsSyncIndex(d.legacyIndex);
    if (msSync) {
        const double longest = d.legacyIndex == 117 ? 4000.0 : 120.0;
        const bool division = plain < 0.0 && plain >= -7.0 && plain == std::round(plain);
        FUZZ_CHECK(division || (plain >= 0.1 * (1 - 1e-12) && plain <= longest * (1 + 1e-12)),
                   "normalizedToPlain(%u, %.17g) = %.17g", id, x, plain);
    } else {
        FUZZ_CHECK(plain >= d.min && plain <= d.max, "normalizedToPlain(%u, %.17g) = %.17g outside %g..%g", id, x,
                   plain, d.min, d.max);
        if (d.kind != kKindContinuous)
            FUZZ_CHECK(plain == std::round(plain), "normalizedToPlain(%u, %.17g) = %.17g is no step", id, x, plain);
    }

    const double back = normalizedToPlain(id, plainToNormalized(id, plain));
    const bool quantised = d.kind != kKindContinuous || (msSync && plain < 0.0);
    const double tolerance = quantised ? 0.0 : 1e-9 * (msSync ? std::fabs(plain) : d.max - d.min);
    FUZZ_CHECK(std::fabs(back - plain) <= tolerance, "id %u: plain %.17g converts back to %.17g", id, plain, back);

    const std::string shown = valueToText(id, x);
    FUZZ_CHECK(!shown.empty() && shown.size() < kHostStringUnits, "id %u value %.17g shows as \"%s\"", id, x,
               shown.c_str());
    double read = -1.0;
    FUZZ_CHECK(textToValue(id, shown, read), "the text \"%s\" of id %u value %.17g does not read back", shown.c_str(),
               id, x);
    checkRegistryText(id, shown, read);
    f.hostText(static_cast<ParamID>(id), x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    ByteReader in(data, size);
    const ParameterDescriptor& d = descriptorAt(in.read<std::uint16_t>() % kParameterCount);
    const auto id = static_cast<std::uint32_t>(d.id);
    const std::string rest = in.rest();

    double value = -1.0;
    if (textToValue(id, rest, value))
        checkRegistryText(id, rest, value);

    std::u16string wide(rest.size() / 2, u'\0');
    std::memcpy(wide.data(), rest.data(), wide.size() * 2);
    wide.resize(std::min(wide.size(), wide.find(u'\0')));
    checkHostText(f, static_cast<ParamID>(id), wide);

    double x = 0.0;
    std::memcpy(&x, rest.data(), std::min(rest.size(), sizeof x));
    checkNumber(f, d, x);
    return 0;
}

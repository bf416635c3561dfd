#include "editor/presets/PresetNames.h"

#include <array>
#include <cstdint>

namespace morvaskelde::vudozizudiru::gui::presets {

namespace {

constexpr char toLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsLower(std::string_view bytes, std::string_view lower) noexcept {
    if (bytes.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (toLower(bytes[i]) != lower[i])
            return false;
    }
    return true;
}

bool isReservedDeviceName(std::string_view base) noexcept {
    constexpr std::array<std::string_view, 6> kReserved = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (std::string_view reserved : kReserved) {
        if (equalsLower(base, reserved))
            return true;
    }
    if (base.size() == 4 && (equalsLower(base.substr(0, 3), "com") || equalsLower(base.substr(0, 3), "lpt")))
        return base[3] >= '1' && base[3] <= '9';
    return false;
}

}  // namespace

bool isWellFormedUtf8(std::string_view bytes) noexcept {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if (next < 0x80 || next > 0xBF)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool isValidPresetName(std::string_view name) noexcept {
    if (!isWellFormedUtf8(name))
        return false;
    if (name.empty() || name.size() > kMaxPresetNameBytes)
        return false;
    if (name.front() == ' ' || name.back() == ' ' || name.back() == '.')
        return false;
    for (char c : name) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return false;
    }
    return !isReservedDeviceName(name.substr(0, name.find('.')));
}

std::string asciiLower(std::string_view bytes) {
    std::string lower(bytes);
    for (char& c : lower)
        c = toLower(c);
    return lower;
}

}  // namespace morvaskelde::vudozizudiru::gui::presets

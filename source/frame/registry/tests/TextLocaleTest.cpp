// Value texts do not change with the process locale: a host may run with a comma as decimal
// separator, and the texts must still read "0.85" and accept "0.9".

#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "frame/registry/ParameterText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Switches LC_NUMERIC to a locale with a decimal comma for the lifetime of the object. When the
// machine has no such locale installed, one is compiled into a temporary folder with localedef.
class CommaLocale {
public:
    CommaLocale() {
        previous = std::setlocale(LC_NUMERIC, nullptr);
        if (std::setlocale(LC_NUMERIC, kCommaLocale) == nullptr) {
            compileLocale();
        }
        commaActive = commaInEffect();
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, previous.c_str());
        if (folder) {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return commaActive; }

private:
    void compileLocale() {
        std::error_code error;
        auto localeFolder =
            std::filesystem::temp_directory_path(error) / ("tessivane-locale-" + std::to_string(::getpid()));
        if (error || !std::filesystem::create_directories(localeFolder, error)) {
            return;
        }
        folder = localeFolder;
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (localeFolder / kCommaLocale).string() + "' >/dev/null 2>&1";
        // localedef exits non-zero on mere warnings; whether setlocale succeeds is what counts.
        [[maybe_unused]] const int status = std::system(command.c_str());
        ::setenv("LOCPATH", localeFolder.c_str(), 1);
        std::setlocale(LC_NUMERIC, kCommaLocale);
        ::unsetenv("LOCPATH");
    }

    static bool commaInEffect() {
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

    std::string previous;
    std::optional<std::filesystem::path> folder;
    bool commaActive = false;
};

TEST(TextLocale, NumbersUseAPointUnderACommaLocale) {
    CommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no locale with a decimal comma could be set up on this machine";
    }
    // kTuneConfidence runs from 0.6 to 0.99, without units.
    EXPECT_EQ(valueToText(kTuneConfidenceId, plainToNormalized(kTuneConfidenceId, 0.85)), "0.85");
    EXPECT_EQ(valueToText(1004, plainToNormalized(1004, 4.5)), "4.5 ms/sync");

    double normalized = -1.0;
    ASSERT_TRUE(textToValue(kTuneConfidenceId, "0.9", normalized));
    EXPECT_NEAR(normalizedToPlain(kTuneConfidenceId, normalized), 0.9, 1e-12);
    // A comma is not a decimal separator here, whatever the locale says: "0,9" reads as 0.
    ASSERT_TRUE(textToValue(kTuneConfidenceId, "0,9", normalized));
    EXPECT_EQ(normalizedToPlain(kTuneConfidenceId, normalized), 0.6);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru

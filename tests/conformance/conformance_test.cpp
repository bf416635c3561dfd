// Every check of the conformance suite against the built bundle, one test each.

#include <gtest/gtest.h>

#include "testhost/conformance.h"

namespace {

// The parameter is an index into testhost::conformanceChecks(), so the suite gets one instance of
// Check for each entry in that list.
class Conformance : public ::testing::TestWithParam<std::size_t> {
protected:
    // The bundle is loaded once and shared by every check through the static module;
    // TearDownTestSuite releases it after the last check.
    static void SetUpTestSuite() { module = testhost::Module::load(TESSIVANE_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }
    static std::unique_ptr<testhost::Module> module;
};
std::unique_ptr<testhost::Module> Conformance::module;

TEST_P(Conformance, Check) {
    const testhost::ConformanceCheck& check = testhost::conformanceChecks()[GetParam()];
    SCOPED_TRACE(check.rule);
    const std::vector<std::string> failures =
        testhost::runConformanceCheck(check, *module, testhost::findAudioModuleClass(*module));
    // Each reported failure becomes its own non-fatal failure, so one check can list several
    // problems.
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(Tessivane, Conformance, ::testing::Range<std::size_t>(0, testhost::conformanceChecks().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // Each instance is named after its check, so check names must be
                             // valid and unique gtest names.
                             return std::string(testhost::conformanceChecks()[info.param].name);
                         });

}  // namespace

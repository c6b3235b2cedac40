// Every case file of cases/: "service firewall start" on its board with its
// store, and the build files compared with the expected sections (see
// fwsim.h; UPDATE_GOLDEN=1 rewrites them).  The extension lines of every
// text are checked for their option syntax, and every build leaves the lock
// free and no closed-set mark behind.
#include <gtest/gtest.h>

#include <string>

#include "fwsim.h"

namespace {

class CaseFile : public testing::TestWithParam<std::string> {};

TEST_P(CaseFile, BuildMatches) {
    fwsim::Case c = fwsim::load_case(GetParam());
    ASSERT_FALSE(c.parts.empty()) << c.path << " has no expected section";
    testkit::SimDir sim;
    fwsim::prepare(sim, c);
    fwsim::Build b = fwsim::start(sim);
    EXPECT_EQ(b.status, 0) << b.err;
    fwsim::expect_case(c, b);
    for (const auto& line : fwsim::lines(b.ipt)) EXPECT_EQ(extgrammar::check(line), "") << line;
    EXPECT_TRUE(fwsim::lock_free(sim));
    EXPECT_FALSE(sim.exists("/tmp/.ipt.closed"));
}

INSTANTIATE_TEST_SUITE_P(
    Firewall, CaseFile, testing::ValuesIn(fwsim::case_names()), [](const auto& info) { return info.param; });

}  // namespace

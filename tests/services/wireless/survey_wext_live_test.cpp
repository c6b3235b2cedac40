// The older driver's private request of the seam on this machine's kernel,
// inside the namespaces of tests/ns-run (no such driver here): the ioctl
// goes out and fails with the kernel's cause, never with bytes; names that
// are no interface and sizes the request cannot carry never reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "sys.h"

namespace {

TEST(WextLive, PrivateRequestsWithoutTheDriver) {
    sys_select("");
    struct Case {
        const char* ifname;
        size_t size;
        std::vector<int> errnos;  // any of these
    };
    const std::vector<Case> cases = {
        // Loopback has no private requests.
        {"lo", 24576, {EOPNOTSUPP, ENOTTY}},
        {"nosuchif0", 24576, {ENODEV}},
        {"../lo", 24576, {ENODEV}},
        {"", 24576, {ENODEV}},
        {"a-name-too-long-for-an-interface", 24576, {ENODEV}},
        {"lo", 0, {EINVAL}},
        {"lo", 65536, {EINVAL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ifname) + " " + std::to_string(c.size));
        std::string out = "old";
        errno = 0;
        EXPECT_EQ(sys_wext_private(c.ifname, 35321, c.size, &out), -1);
        EXPECT_NE(std::find(c.errnos.begin(), c.errnos.end(), errno), c.errnos.end()) << errno;
        EXPECT_EQ(out, "");
    }
}

}  // namespace

// The live radio seam on this machine's kernel, inside the namespaces of
// tests/ns-run (it has no radio): the nl80211 requests go out through libnl
// and fail with a cause, never with replies or a crash; names that are no
// interface or radio never reach the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "sys.h"

namespace {

TEST(Nl80211Live, DumpsWithoutARadio) {
    sys_select("");
    struct Case {
        const char* ifname;
        std::vector<int> errnos;  // any of these
    };
    // Loopback is no wireless interface: no nl80211 in the kernel (ENOENT),
    // or nl80211 refusing it.
    const std::vector<Case> cases = {
        {"lo", {ENOENT, ENODEV, EOPNOTSUPP, EINVAL}},
        {"nosuchif0", {ENODEV}},
        {"../lo", {EINVAL}},
        {"", {EINVAL}},
    };
    for (const auto& c : cases) {
        for (int cmd : {32, 50}) {
            SCOPED_TRACE(std::string(c.ifname) + " " + std::to_string(cmd));
            std::vector<std::string> replies;
            errno = 0;
            EXPECT_EQ(sys_nl80211_dump(cmd, c.ifname, &replies), -1);
            EXPECT_NE(std::find(c.errnos.begin(), c.errnos.end(), errno), c.errnos.end()) << errno;
            EXPECT_TRUE(replies.empty());
        }
    }
}

TEST(Nl80211Live, NoSuchRadio) {
    sys_select("");
    for (const char* phy : {"phy0", "phy99", "../phy0", ""}) {
        SCOPED_TRACE(phy);
        WiphyInfo w;
        errno = 0;
        EXPECT_EQ(sys_wiphy_info(phy, &w), -1);
        EXPECT_EQ(errno, ENODEV);
        EXPECT_TRUE(w.bands.empty());
    }
}

}  // namespace

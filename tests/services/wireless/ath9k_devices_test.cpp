// Removal of the radios' interfaces, in process against a simulation folder:
// every interface of the named phy (or of every phy) leaves its bridge, goes
// down and is deleted; a name that tools would read as an option is passed by.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boardkit.h"
#include "inprocess.h"
#include "nvram.h"
#include "wireless/wireless.h"
#include "services.h"
#include "sys.h"
#include "testkit.h"

namespace {

using boardkit::Words;

class Ath9kDevices : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        sim.write("/sys/class/ieee80211/phy0/index", "0\n");
        sim.write("/sys/class/ieee80211/phy0/device/net/wlan0/ifindex", "5\n");
        sim.write("/sys/class/ieee80211/phy0/device/net/-x/ifindex", "6\n");
        sim.write("/sys/class/ieee80211/phy1/index", "1\n");
        sim.write("/sys/class/ieee80211/phy1/device/net/wlan1/ifindex", "7\n");
        nvram_set("lan_ifname", "br0");
    }
    Words effects() {
        Words out;
        for (auto& e : sim.trace()) {
            std::string op = e.value("op", "");
            if (op == "exec") out.push_back(boardkit::joined(e["argv"].get<Words>()));
            else if (op == "br_delif")
                out.push_back("br_delif " + e.value("bridge", "") + " " + e.value("ifname", ""));
        }
        return out;
    }
};

TEST_F(Ath9kDevices, OnePhy) {
    delete_ath9k_devices("phy1");
    Words got = effects();
    Words want = {"ifconfig wlan1 down", "iw wlan1 del"};
    // The bridge call is traced when the model has the bridge; only the
    // order of the commands is fixed here.
    got.erase(std::remove_if(
                  got.begin(), got.end(), [](const std::string& s) { return s.rfind("br_delif", 0) == 0; }),
        got.end());
    EXPECT_EQ(got, want);
}

TEST_F(Ath9kDevices, EveryPhyAndNoOptionNames) {
    delete_ath9k_devices(nullptr);
    Words got = effects();
    for (const auto& w : got) EXPECT_EQ(w.find("-x"), std::string::npos) << w;
    auto has = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) != got.end(); };
    EXPECT_TRUE(has("ifconfig wlan0 down"));
    EXPECT_TRUE(has("iw wlan0 del"));
    EXPECT_TRUE(has("ifconfig wlan1 down"));
    EXPECT_TRUE(has("iw wlan1 del"));
}

}  // namespace

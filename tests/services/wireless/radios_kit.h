// The board of the radio scenarios: a copy of sim/board with its two ath9k
// cards loaded (phy0 2.4 GHz, phy1 2.4 and 5 GHz, as loading ath9k makes
// them), both radios enabled, and the trace reduced to one line an effect.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"
#include "settings_kit.h"
#include "testkit.h"

namespace radios {

using scenario::Words;
namespace fs = std::filesystem;

class Board : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(SIM_BOARD, sim.root(),
            fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                fs::copy_options::overwrite_existing);
        // /var is a link to /tmp/var, as in the image.
        fs::create_directories(sim.path("/tmp/var/run"));
        settings::set_all(sim, {{"router_name", "router"}, {"wlan0_net_mode", "mixed"},
                                   {"wlan1_net_mode", "mixed"}, {"lan_ifname", "br0"}});
    }
    // Loads the cards: the radios the driver makes.
    void cards(int count) {
        for (int i = 0; i < count; i++) {
            std::string d = "/sys/class/ieee80211/phy" + std::to_string(i);
            sim.write(d + "/index", std::to_string(i) + "\n");
            sim.write(d + "/macaddress", "00:15:6d:00:00:0" + std::to_string(i) + "\n");
        }
    }
    void set(const settings::Pairs& pairs) { settings::set_all(sim, pairs); }
    std::string get(const std::string& key) { return scenario::get(sim, key); }
    testkit::Result service(const Words& args) { return scenario::service(sim, args); }

    // One line an effect: exec "WORDS", shell "sh: CMD", write "PATH = DATA",
    // link "up IF" / "down IF", if_flags "flags IF N", br_addif "br_addif
    // BR IF", br_add "br_add BR", kill "kill PID SIG", sleep "sleep USEC".
    Words effects() const {
        Words out;
        for (auto& e : sim.trace()) {
            const std::string op = e.value("op", "");
            if (op == "exec") {
                std::string s;
                for (auto& w : e["argv"].get<Words>()) s += (s.empty() ? "" : " ") + w;
                out.push_back(s);
            } else if (op == "shell") out.push_back("sh: " + e.value("cmd", ""));
            else if (op == "write") out.push_back(e.value("path", "") + " = " + e.value("data", ""));
            else if (op == "link")
                out.push_back((e.value("up", false) ? "up " : "down ") + e.value("ifname", ""));
            else if (op == "if_flags")
                out.push_back("flags " + e.value("ifname", "") + " " + std::to_string(e.value("flags", 0)));
            else if (op == "if_addr")
                out.push_back("addr " + e.value("ifname", "") + " " + e.value("addr", "") + " " +
                              e.value("netmask", ""));
            else if (op == "br_addif")
                out.push_back("br_addif " + e.value("bridge", "") + " " + e.value("ifname", ""));
            else if (op == "br_add") out.push_back("br_add " + e.value("bridge", ""));
            else if (op == "br_del") out.push_back("br_del " + e.value("bridge", ""));
            else if (op == "kill")
                out.push_back(
                    "kill " + std::to_string(e.value("pid", 0)) + " " + std::to_string(e.value("signal", 0)));
            else if (op == "sleep") out.push_back("sleep " + std::to_string(e.value("usec", 0LL)));
        }
        return out;
    }
    // The effects whose line begins with prefix.
    Words starting(const std::string& prefix) const {
        Words out;
        for (auto& l : effects())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    Words logs() const { return scenario::log_lines(sim); }
    bool logged(const std::string& line) const {
        for (auto& l : logs())
            if (l == line) return true;
        return false;
    }

    testkit::SimDir sim;
};

inline bool has(const Words& words, const std::string& w) {
    for (auto& x : words)
        if (x == w) return true;
    return false;
}

// The lines of want, in this order, appear among got.
inline bool in_order(const Words& got, const Words& want) {
    size_t i = 0;
    for (const auto& g : got)
        if (i < want.size() && g == want[i]) i++;
    return i == want.size();
}

}  // namespace radios

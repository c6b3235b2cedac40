// write_rc_script called in-process: only plain key names form a path
// below /tmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "inprocess.h"
#include "core/scripts.h"
#include "services.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

class RcScript : public testkit::InProcessSim {
protected:
    void SetUp() override {
        InProcessSim::SetUp();
        // The folder is made beforehand, so that a script that does not appear was refused and did
        // not just lack a place to go.
        fs::create_directories(sim.path("/tmp"));
    }
    // Every file below the folder, except the store's own.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(sim.root())) {
            // Cutting off the root's length leaves a path with its leading slash, as the board
            // would see it.
            std::string rel = e.path().string().substr(sim.root().size());
            if (e.is_regular_file() && rel.rfind("/tmp/.nvram", 0) != 0 && rel != "/trace.jsonl")
                out.push_back(rel);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(RcScript, OnlyPlainKeyNamesFormAPath) {
    // The limit lies between 93 and 94 characters: "/tmp/." and 93 more make 99, or 100 with the
    // closing NUL.
    const std::string long_key(94, 'k');
    const std::vector<std::string> refused{"../etc/passwd", "a/b", "rc startup", "rc\nx", long_key};
    for (const auto& key : refused) {
        SCOPED_TRACE(key);
        // The store itself refuses a key with a line break.
        ASSERT_EQ(nvram_set(key, "echo x"), key.find('\n') == std::string::npos ? 0 : -1);
        write_rc_script(key.c_str());
    }
    // A null key must be survived and must leave no file either.
    write_rc_script(nullptr);
    EXPECT_EQ(files(), std::vector<std::string>{});

    const std::string fits(93, 'k');
    ASSERT_EQ(nvram_set(fits, "echo x"), 0);
    ASSERT_EQ(nvram_set("rc_firewall", "iptables -L"), 0);
    write_rc_script(fits.c_str());
    write_rc_script("rc_firewall");
    EXPECT_EQ(files(), (std::vector<std::string>{"/tmp/." + fits, "/tmp/.rc_firewall"}));
    // The value follows the interpreter line unchanged, with no line break added at its end.
    EXPECT_EQ(sim.read("/tmp/.rc_firewall"), "#!/bin/sh\niptables -L");
}

}  // namespace

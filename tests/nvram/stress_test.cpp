// The store under pressure: many processes writing at once, and commits
// killed at random moments.  The processes are this test's own children,
// signalled by pid.
#include "nvram.h"
#include "nvram_image.h"
#include "sys.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

int wait_child(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

TEST(StoreStress, ConcurrentWritersLoseNothing) {
    testkit::SimDir sim;
    sys_select(sim.root());
    ASSERT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");   // filled before the race
    nvram_close();

    constexpr int kProcs = 20, kKeys = 50;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 0) _exit(3);   // wait for the start
            int bad = 0;
            for (int k = 0; k < kKeys; k++) {
                std::string key = "p" + std::to_string(p) + "_k" + std::to_string(k);
                bad += nvram_set(key, key + "_value") != 0;
                bad += nvram_safe_get(key) != key + "_value";
            }
            // Each writer also takes part in a shared state record.
            nvram_states("shared_state_list p0_k0");
            nvram_close();
            _exit(bad ? 1 : 0);
        }
        kids.push_back(pid);
    }
    close(go[0]);
    close(go[1]);   // everybody starts now
    for (pid_t pid : kids) EXPECT_EQ(wait_child(pid), 0);

    auto all = nvram_getall();
    int found = 0;
    for (int p = 0; p < kProcs; p++)
        for (int k = 0; k < kKeys; k++) {
            std::string key = "p" + std::to_string(p) + "_k" + std::to_string(k);
            found += nvram_safe_get(key) == key + "_value";
        }
    EXPECT_EQ(found, kProcs * kKeys);
    EXPECT_EQ(nvram_states("shared_state_list p0_k0"), 0);
    nvram_close();
}

TEST(StoreStress, KilledCommitsLeaveACompleteImage) {
    testkit::SimDir sim;
    sys_select(sim.root());
    constexpr size_t kEntries = 4000;
    const std::string image_path = sim.path(NVRAM_IMAGE_PATH);
    std::mt19937 rng(12345);
    int complete = 0, mid_commit = 0;

    for (int round = 0; round < 40; round++) {
        nvram_close();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Commits generation after generation until it is killed; every
            // generation changes every value and the length of the values.
            for (unsigned gen = round * 100000u;; gen++) {
                std::vector<std::pair<std::string, std::string>> set;
                set.reserve(kEntries);
                std::string pad(gen % 37, 'x');
                for (size_t i = 0; i < kEntries; i++)
                    set.emplace_back("key" + std::to_string(i),
                                     "g" + std::to_string(gen) + "_" + pad);
                if (nvram_set_many(set) != 0 || nvram_commit() != 0) _exit(1);
            }
        }
        usleep(std::uniform_int_distribution<int>(2000, 30000)(rng));
        kill(pid, SIGKILL);
        ASSERT_EQ(wait_child(pid), 128 + SIGKILL);

        // A temporary image left behind: the kill came during a commit.
        mid_commit += sim.exists(std::string(NVRAM_IMAGE_PATH) + ".tmp");
        std::string data;
        if (!sys_read_file(NVRAM_IMAGE_PATH, &data)) continue;   // killed before a first commit
        std::vector<std::pair<std::string, std::string>> entries;
        std::string why;
        ASSERT_TRUE(nvram_image_decode(data, &entries, &why)) << "round " << round << ": " << why;
        // The factory keys of the first fill are in the store as well.
        size_t keys = 0;
        std::string generation;
        bool same = true;
        for (auto& [k, v] : entries) {
            if (k.compare(0, 3, "key") != 0) continue;
            keys++;
            std::string g = v.substr(0, v.find('_'));
            if (generation.empty()) generation = g;
            same &= g == generation;
        }
        EXPECT_EQ(keys, kEntries) << "round " << round;
        EXPECT_TRUE(same) << "round " << round << ": values of two generations";
        complete++;
    }
    EXPECT_GT(complete, 0);
    RecordProperty("rounds_with_an_image", complete);
    RecordProperty("kills_during_a_commit", mid_commit);
    // The live store is still usable after all those kills.
    EXPECT_EQ(nvram_set("after", "1"), 0);
    EXPECT_EQ(nvram_safe_get("after"), "1");
    nvram_close();
}

}  // namespace

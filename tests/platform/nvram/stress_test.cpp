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

#include <chrono>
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
    ASSERT_EQ(nvram_safe_get("lan_ipaddr"), "192.168.1.1");  // filled before the race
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
            if (read(go[0], &c, 1) != 0) _exit(3);  // wait for the start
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
    close(go[1]);  // everybody starts now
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

// A store open in the parent belongs to the parent: a child and a
// grandchild open their own and share the values, and the parent's store
// goes on working after they are gone.
TEST(StoreStress, ForkedChildrenOpenTheirOwnStore) {
    testkit::SimDir sim;
    sys_select(sim.root());
    ASSERT_EQ(nvram_set("from_parent", "p"), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int bad = nvram_safe_get("from_parent") != "p";
        bad += nvram_set("from_child", "c") != 0;
        pid_t grandchild = fork();
        if (grandchild == 0) {
            int gbad = nvram_safe_get("from_child") != "c";
            gbad += nvram_set("from_grandchild", "g") != 0;
            nvram_close();
            _exit(gbad);
        }
        bad += grandchild < 0 || wait_child(grandchild) != 0;
        bad += nvram_safe_get("from_grandchild") != "g";
        nvram_close();
        _exit(bad);
    }
    EXPECT_EQ(wait_child(pid), 0);
    EXPECT_EQ(nvram_safe_get("from_child"), "c");
    EXPECT_EQ(nvram_safe_get("from_grandchild"), "g");
    EXPECT_EQ(nvram_set("after_children", "1"), 0);
    EXPECT_EQ(nvram_safe_get("after_children"), "1");
    nvram_close();
}

// A store opened for reading sees what other processes write after it.
TEST(StoreStress, ReaderSeesLaterWritesOfOthers) {
    testkit::SimDir sim;
    sys_select(sim.root());
    ASSERT_EQ(nvram_set("shared", "old"), 0);
    nvram_close();
    ASSERT_EQ(nvram_safe_get("shared"), "old");  // opened read-only
    for (int round = 0; round < 2; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Enough values to grow the store's file.
            std::vector<std::pair<std::string, std::string>> set{{"shared", "new" + std::to_string(round)}};
            for (int i = 0; i < 2000; i++)
                set.emplace_back(
                    "bulk" + std::to_string(round) + "_" + std::to_string(i), std::string(100, 'x'));
            int rc = nvram_set_many(set);
            nvram_close();
            _exit(rc == 0 ? 0 : 1);
        }
        ASSERT_EQ(wait_child(pid), 0);
        EXPECT_EQ(nvram_safe_get("shared"), "new" + std::to_string(round));
        EXPECT_EQ(nvram_safe_get("bulk" + std::to_string(round) + "_1999"), std::string(100, 'x'));
    }
    nvram_close();
}

TEST(StoreStress, KilledCommitsLeaveACompleteImage) {
    testkit::SimDir sim;
    sys_select(sim.root());
    constexpr size_t kEntries = 4000;
    const std::string image_path = sim.path(NVRAM_IMAGE_PATH);
    std::mt19937 rng(12345);
    int complete = 0, mid_commit = 0;

    // Each generation changes every value and the length of the values, then
    // is committed again and again for at least as long as the change took,
    // so that most of the child's time (and so most kills) falls inside a
    // commit, whatever the speed of the build (sanitizers slow the change
    // more than the commit).  The first generation is committed and timed
    // here, so an image exists from the start and the kills fall within a
    // few generations.
    auto generation = [&](unsigned gen) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<std::pair<std::string, std::string>> set;
        set.reserve(kEntries);
        std::string pad(gen % 37, 'x');
        for (size_t i = 0; i < kEntries; i++)
            set.emplace_back("key" + std::to_string(i), "g" + std::to_string(gen) + "_" + pad);
        if (nvram_set_many(set) != 0) return false;
        auto changed = std::chrono::steady_clock::now() - t0;
        auto t1 = std::chrono::steady_clock::now();
        do {
            if (nvram_commit() != 0) return false;
        } while (std::chrono::steady_clock::now() - t1 < changed);
        return true;
    };
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(generation(1));
    int generation_us = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    std::uniform_int_distribution<int> delay(generation_us / 4 + 1, 2 * generation_us + 1000);

    for (int round = 0; round < 40; round++) {
        nvram_close();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Commits generation after generation until it is killed.
            for (unsigned gen = round * 100000u + 2;; gen++)
                if (!generation(gen)) _exit(1);
        }
        usleep(static_cast<useconds_t>(delay(rng)));
        kill(pid, SIGKILL);
        ASSERT_EQ(wait_child(pid), 128 + SIGKILL);

        // A temporary image left behind: the kill came during a commit.
        mid_commit += sim.exists(std::string(NVRAM_IMAGE_PATH) + ".tmp");
        std::string data;
        ASSERT_TRUE(sys_read_file(NVRAM_IMAGE_PATH, &data)) << "round " << round;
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

// Daemon stops against real processes.  Runs through tests/ns-run, as the
// first process of fresh pid, net and mount namespaces (with tmpfs /tmp), so
// that killing by name reaches only the processes this test starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// A real process whose program base name is `name`: the program is copied
// there under that name and started with `args`.  With wait_ready, the
// process says "ready" on its standard output when it may be signalled.
struct NamedProcess {
    pid_t pid = -1;

    NamedProcess(const std::string& program, const std::string& name, const std::vector<std::string>& args,
        bool wait_ready) {
        fs::create_directories("/tmp/live");
        std::string path = "/tmp/live/" + name;
        fs::copy_file(program, path, fs::copy_options::overwrite_existing);
        chmod(path.c_str(), 0755);
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> av{const_cast<char*>(path.c_str())};
            for (auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
            av.push_back(nullptr);
            execv(path.c_str(), av.data());
            _exit(127);
        }
        close(fds[1]);
        if (wait_ready) {
            char buf[8];
            ssize_t n = read(fds[0], buf, sizeof buf);
            (void)n;
        } else {
            // Until the exec has happened the process still has the test's
            // name.
            for (int i = 0; i < 1000 && cmdline().find(name) == std::string::npos; i++) usleep(1000);
        }
        close(fds[0]);
    }

    std::string cmdline() const {
        std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
        std::string s;
        std::getline(f, s, '\0');
        return s;
    }

    // The signal that ended the process, 0 for an exit, -1 when it is still
    // there a few seconds later (it is killed then).
    int reap() {
        int st = 0;
        for (int i = 0; i < 500; i++) {
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFSIGNALED(st) ? WTERMSIG(st) : 0;
            }
            if (r < 0) return -1;
            usleep(10000);
        }
        return -1;
    }

    ~NamedProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

class LiveStop : public ::testing::Test {
protected:
    void SetUp() override {
        if (getpid() != 1) GTEST_SKIP() << "runs only through tests/ns-run";
    }

    // `service NAME stop` live; its duration in seconds.
    double stop(const std::string& name) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = testkit::run({testkit::service_bin(), name, "stop"}, "");
        EXPECT_EQ(r.status, 0) << r.err;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

TEST_F(LiveStop, DaemonThatHonoursSigtermEndsWithoutTheHangingWait) {
    NamedProcess p("/bin/sleep", "iptqueue", {"1000"}, false);
    ASSERT_GT(p.pid, 0);
    double took = stop("iptqueue");
    EXPECT_EQ(p.reap(), SIGTERM);
    // The SIGKILL path waits 20 pauses of 100 ms first.
    EXPECT_LT(took, 2.0);
}

TEST_F(LiveStop, DaemonThatIgnoresSigtermIsKilledAfterTwoSeconds) {
    NamedProcess p(TERM_IGNORER, "resetbutton", {}, true);
    ASSERT_GT(p.pid, 0);
    double took = stop("resetbutton");
    EXPECT_EQ(p.reap(), SIGKILL);
    EXPECT_GE(took, 1.9);
}

TEST_F(LiveStop, NothingRunningIsNothingToDo) { stop("iptqueue"); }

}  // namespace

/*
 * Gives each test a temporary folder that stands for the router's file system, runs the built
 * programs against it and reads back what they recorded. SimDir owns the folder from construction
 * to destruction and maps router paths into it. run() starts a program with SERVICE_SIM naming
 * that folder and collects its output and exit status, and service() and nvram() put the program
 * path in front of the arguments. The effects end up in trace.jsonl at the folder's root, which
 * the trace methods parse afresh on each call, so a test clears the trace before the step it wants
 * to look at alone.
 */
#include "testkit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testkit {

std::string service_bin() { return SERVICE_BIN; }
std::string nvram_bin() { return NVRAM_BIN; }

namespace {

// mkdtemp overwrites the six X characters in place, hence the writable, NUL-terminated buffer. An
// empty TMPDIR counts as unset.
std::string fresh_folder() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/simXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

}  // namespace

// A final line end adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

SimDir::SimDir() : root_(fresh_folder()) {}

void SimDir::renew() {
    if (!getenv("KEEP_SIM")) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    root_ = fresh_folder();
}

SimDir::~SimDir() {
    if (getenv("KEEP_SIM")) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
}

// A missing leading slash is supplied, so "etc/x" and "/etc/x" name the same file.
std::string SimDir::path(const std::string& router_path) const {
    return root_ + (router_path.empty() || router_path[0] != '/' ? "/" : "") + router_path;
}

void SimDir::write(const std::string& router_path, const std::string& data) const {
    std::string p = path(router_path);
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << data;
    if (!f) throw std::runtime_error("cannot write " + p);
}

// A file that cannot be opened reads as "", the same as an empty one; exists() tells them apart.
std::string SimDir::read(const std::string& router_path) const {
    std::ifstream f(path(router_path), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// symlink_status does not follow links, so a dangling link counts as existing.
bool SimDir::exists(const std::string& router_path) const {
    std::error_code ec;
    return fs::symlink_status(path(router_path), ec).type() != fs::file_type::not_found && !ec;
}

// No trace file gives an empty list, while a line that is not JSON throws and so fails the test.
std::vector<nlohmann::json> SimDir::trace() const {
    std::vector<nlohmann::json> out;
    std::ifstream f(root_ + "/trace.jsonl");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty()) continue;
        out.push_back(nlohmann::json::parse(line));
    }
    return out;
}

std::vector<nlohmann::json> SimDir::trace_ops(const std::string& op) const {
    std::vector<nlohmann::json> out;
    for (auto& e : trace())
        if (e.value("op", "") == op) out.push_back(e);
    return out;
}

void SimDir::clear_trace() const {
    std::error_code ec;
    fs::remove(root_ + "/trace.jsonl", ec);
}

// Does one read of at most 4096 bytes. Appending nothing means end of file or an error, which
// run() takes as the sign to close the pipe.
static void drain(int fd, std::string* out) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) out->append(buf, static_cast<size_t>(n));
}

Result run(const std::vector<std::string>& argv, const std::string& sim, const std::string& input) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The originals must go after dup2: a child still holding the write end of its own input
        // would never see end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (sim.empty()) unsetenv("SERVICE_SIM");
        else setenv("SERVICE_SIM", sim.c_str(), 1);
        std::vector<char*> av;
        for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execv(av[0], av.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process; 127
        // reports that execv failed.
        _exit(127);
    }
    // Without closing these ends here, the output pipes would stay open after the child exits and
    // the loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Feed the input first; the programs read all of it before they write.
    size_t off = 0;
    while (off < input.size()) {
        ssize_t n = write(in[1], input.data() + off, input.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    close(in[1]);
    Result r;
    struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            // A hang-up can be reported while data is still buffered, so it leads to a read, not
            // straight to a close. Once closed, the entry gets fd -1, which poll ignores.
            if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::string* dst = i == 0 ? &r.out : &r.err;
            size_t before = dst->size();
            drain(p[i].fd, dst);
            if (dst->size() == before) {
                close(p[i].fd);
                p[i].fd = -1;
                open_fds--;
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A program killed by signal 9 gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

Result service(const SimDir& sim, const std::vector<std::string>& args) {
    std::vector<std::string> argv{service_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, sim.root());
}

Result nvram(const SimDir& sim, const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{nvram_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, sim.root(), input);
}

}  // namespace testkit

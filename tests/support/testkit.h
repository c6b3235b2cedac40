// Helpers for tests that run the built programs against a simulation
// folder: a fresh folder per test, running a program with SERVICE_SIM set,
// and reading back the trace.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace testkit {

// Paths of the built programs (set by CMake as compile definitions).
std::string service_bin();
std::string nvram_bin();

// A fresh simulation folder below $TMPDIR, removed when the object dies
// (kept when the environment variable KEEP_SIM is set).
class SimDir {
public:
    SimDir();
    ~SimDir();
    SimDir(const SimDir&) = delete;
    SimDir& operator=(const SimDir&) = delete;
    const std::string& root() const { return root_; }
    // Removes the folder and takes a fresh one.
    void renew();
    // Host path of a router path inside the folder.
    std::string path(const std::string& router_path) const;
    // Writes a file below the folder (parents created).
    void write(const std::string& router_path, const std::string& data) const;
    std::string read(const std::string& router_path) const;
    bool exists(const std::string& router_path) const;
    // Every trace entry, in order.
    std::vector<nlohmann::json> trace() const;
    // Entries whose "op" is op.
    std::vector<nlohmann::json> trace_ops(const std::string& op) const;
    // Forgets the trace recorded so far.
    void clear_trace() const;

private:
    std::string root_;
};

struct Result {
    int status = -1;  // exit status (128 + signal for a signal death)
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs argv with SERVICE_SIM set to sim (not set when sim is empty), feeding
// `input` on standard input.
Result run(const std::vector<std::string>& argv, const std::string& sim, const std::string& input = "");

// The lines of a text, without their line ends (a last line without one
// counts too).
std::vector<std::string> lines_of(const std::string& text);

// Shorthands.
Result service(const SimDir& sim, const std::vector<std::string>& args);
Result nvram(const SimDir& sim, const std::vector<std::string>& args, const std::string& input = "");

}  // namespace testkit

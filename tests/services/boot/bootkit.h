// Helpers of the boot scenarios: a simulation folder made from the
// simulated board with the program installed, file modes, and the parts of
// the trace the boot tests look at.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"

namespace bootkit {

using scenario::Words;
namespace fs = std::filesystem;

// The board of sim/board copied into the folder.
inline void copy_board(const testkit::SimDir& sim) {
    fs::copy(SIM_BOARD, sim.root(),
        fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

// The program, its links and the image scripts installed into the folder.
inline testkit::Result install(const testkit::SimDir& sim) {
    return testkit::run({"/bin/sh", INSTALL_ROOT, sim.root(), BUILD_DIR}, "");
}

inline void mkdirs(const testkit::SimDir& sim, const std::string& router_path) {
    fs::create_directories(sim.path(router_path));
}

// Writes a file with the given mode.
inline void put(
    const testkit::SimDir& sim, const std::string& router_path, const std::string& data, mode_t mode) {
    sim.write(router_path, data);
    chmod(sim.path(router_path).c_str(), mode);
}

inline mode_t mode_of(const testkit::SimDir& sim, const std::string& router_path) {
    struct stat st;
    if (lstat(sim.path(router_path).c_str(), &st) != 0) return 0;
    return st.st_mode;
}

// argv[0] of each program run (waited or not), in order.
inline Words programs(const testkit::SimDir& sim) {
    Words out;
    for (auto& w : scenario::execs(sim)) out.push_back(w.empty() ? "" : w[0]);
    return out;
}

// The debug lines of one sequence's steps ("init_start: lan start").
inline Words steps(const testkit::SimDir& sim, const std::string& sequence) {
    Words out;
    for (auto& m : scenario::debug_lines(sim))
        if (m.rfind(sequence + ": ", 0) == 0) out.push_back(m.substr(sequence.size() + 2));
    return out;
}

}  // namespace bootkit

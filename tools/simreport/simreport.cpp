// simreport: a readable account of what the program did in a simulation
// folder: the programs it ran and launched, the shell lines, signals,
// mounts, network calls, kernel settings written, log lines, the store keys
// that changed and the files it created or changed.
//
//   simreport FOLDER [--since FILE] [--store-before JSON] [--store-after JSON]
//
// --since names a file whose modification time marks the start of the run:
// files changed later are listed.  The two store snapshots are what
// "nvram export" printed before and after the run.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sys.h"

namespace fs = std::filesystem;
using nlohmann::json;

// Strings go through json_bytes_decode and come out without quotes; other values appear as JSON,
// so the number 9 becomes "9" and true becomes "true".
static std::string text(const json& v) {
    if (v.is_string()) return json_bytes_decode(v.get<std::string>());
    return v.dump();
}

// One line for display: control characters shown escaped, long text cut.
static std::string shown(const std::string& s, size_t max = 160) {
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and be
    // taken for control characters. As it is they pass through unchanged.
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else out += static_cast<char>(c);
        // The limit counts escaped output, not input bytes, and the dots come on top, so a cut
        // line has max + 3 characters. An escape at the limit can be cut in the middle.
        if (out.size() > max) {
            out.resize(max);
            out += "...";
            break;
        }
    }
    return out;
}

static std::string words(const json& argv) {
    std::string s;
    for (const auto& w : argv) {
        std::string t = text(w);
        if (!s.empty()) s += ' ';
        // Quotes mark where a word begins and ends for the reader, and make an empty word visible
        // as ''. A quote inside the word is not escaped, so the line is for display and not for
        // pasting into a shell.
        bool plain = !t.empty() && t.find_first_of(" \t\n'\"\\$`;&|<>*?") == std::string::npos;
        s += plain ? t : "'" + t + "'";
    }
    return s;
}

// A module that was loaded and unloaded again at once: a candidate of a
// driver probe that found nothing ("modprobe m" then "modprobe -r m", or
// "insmod m" then "rmmod m").  The module name, or "".
static std::string probed(const std::string& load, const std::string& unload) {
    for (auto [l, u] :
        {std::pair<const char*, const char*>{"modprobe ", "modprobe -r "}, {"insmod ", "rmmod "}}) {
        if (load.rfind(l, 0) == 0 && unload.rfind(u, 0) == 0) {
            // The rest of the load line must be a single word: "modprobe ath9k" followed by
            // "modprobe -r ath9k" gives ath9k, while a load with parameters, or one that is itself
            // "modprobe -r m", contains a space and does not match.
            std::string m = load.substr(strlen(l));
            if (!m.empty() && m.find(' ') == std::string::npos && unload.substr(strlen(u)) == m) return m;
        }
    }
    return "";
}

// Long lists made readable: a driver probe's candidates that were loaded
// and unloaded again become one line, and long runs of one program are cut
// to their first and last lines.
static std::vector<std::string> folded(const std::vector<std::string>& lines) {
    std::vector<std::string> probe;
    for (size_t i = 0; i < lines.size();) {
        std::vector<std::string> tried;
        size_t j = i;
        // Collects adjacent load and unload pairs from line i on; j ends up just past the last
        // pair.
        while (j + 1 < lines.size()) {
            std::string m = probed(lines[j], lines[j + 1]);
            if (m.empty()) break;
            tried.push_back(m);
            j += 2;
        }
        // One or two pairs stay as they are, since they may be ordinary work. Then just one line
        // is copied and the scan resumes at the next, so no line is lost.
        if (tried.size() >= 3) {
            std::string l = "(probe: " + std::to_string(tried.size()) +
                            " modules loaded and unloaded again: " + tried[0] + " " + tried[1] + " ... " +
                            tried.back() + ")";
            probe.push_back(l);
            i = j;
        } else {
            probe.push_back(lines[i]);
            i++;
        }
    }
    auto program = [](const std::string& l) { return l.substr(0, l.find(' ')); };
    std::vector<std::string> out;
    for (size_t i = 0; i < probe.size();) {
        size_t j = i;
        while (j < probe.size() && program(probe[j]) == program(probe[i])) j++;
        // Runs of up to 16 lines are kept whole. A run of 20 becomes its first 6 lines, "... 13
        // more runs of" the program, and its last line; the 7 subtracted are the lines still
        // shown.
        if (j - i > 16) {
            out.insert(out.end(), probe.begin() + i, probe.begin() + i + 6);
            out.push_back("... " + std::to_string(j - i - 7) + " more runs of " + program(probe[i]));
            out.push_back(probe[j - 1]);
        } else {
            out.insert(out.end(), probe.begin() + i, probe.begin() + j);
        }
        i = j;
    }
    return out;
}

// Parses without exceptions, so a missing file and malformed JSON both come back as false and the
// caller can leave out the comparison.
static bool read_json(const std::string& path, json* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    *out = json::parse(ss.str(), nullptr, false);
    return !out->is_discarded();
}

// An empty list prints nothing, not even its title. The count in the title is the full number of
// lines, also when the list is cut at max.
static void section(const char* title, const std::vector<std::string>& lines, size_t max = 40) {
    if (lines.empty()) return;
    if (*title) printf("\n%s (%zu)\n", title, lines.size());
    else printf("\n");
    for (size_t i = 0; i < lines.size() && i < max; i++) printf("  %s\n", lines[i].c_str());
    if (lines.size() > max) printf("  ... and %zu more\n", lines.size() - max);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(
            stderr, "usage: %s FOLDER [--since FILE] [--store-before JSON] [--store-after JSON]\n", argv[0]);
        return 1;
    }
    std::string root = argv[1], since, before_path, after_path;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--since")) since = argv[i + 1];
        else if (!strcmp(argv[i], "--store-before")) before_path = argv[i + 1];
        else if (!strcmp(argv[i], "--store-after")) after_path = argv[i + 1];
        else {
            fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
            return 1;
        }
    }

    std::vector<std::string> steps, execs, launches, shells, signals, mounts, net, procw, logs, sleeps, other;
    std::map<std::string, int> debug_count;
    size_t entries = 0, sleep_us = 0, bad = 0;
    std::ifstream trace(root + "/trace.jsonl");
    std::string line;
    while (std::getline(trace, line)) {
        if (line.empty()) continue;
        json e = json::parse(line, nullptr, false);
        // A damaged line, such as one cut short, is counted and skipped so that the rest of the
        // trace is still reported; the total is printed further down.
        if (e.is_discarded() || !e.is_object()) {
            bad++;
            continue;
        }
        entries++;
        std::string op = e.value("op", "");
        if (op == "exec") {
            std::string w = words(e.value("argv", json::array()));
            // Redirected output is added in shell style, and an exec entry without "wait" counts
            // as one that was waited for.
            if (e.contains("output")) w += " > " + text(e["output"]);
            (e.value("wait", true) ? execs : launches).push_back(shown(w));
        } else if (op == "shell") {
            shells.push_back(shown(text(e["cmd"])));
        } else if (op == "kill" || op == "killall") {
            // killall entries carry a name and kill entries a pid, so whichever is present is
            // shown as the target.
            signals.push_back(shown(op + " " + (e.contains("name") ? text(e["name"]) : text(e["pid"])) +
                                    " signal " + text(e["signal"])));
        } else if (op == "mount" || op == "umount" || op == "mknod") {
            std::string d = op;
            // The fields are listed generically, in the key order of the JSON object, which
            // nlohmann::json sorts by name.
            for (auto& [k, v] : e.items())
                if (k != "op") d += " " + k + "=" + text(v);
            mounts.push_back(shown(d));
        } else if (op == "write") {
            procw.push_back(shown(text(e["path"]) + " = " + text(e["data"])));
        } else if (op == "syslog") {
            logs.push_back(shown(text(e["tag"]) + ": " + text(e["msg"])));
        } else if (op == "debug") {
            std::string msg = text(e["msg"]);
            // Debug lines are counted by message, but just the total is printed. Those starting
            // with one of the sequence prefixes are also listed as steps, which gives the outline
            // of the boot or stop.
            debug_count[msg]++;
            for (const char* seq : {"post_sysinit: ", "init_start: ", "init_stop: ", "init_user: "})
                if (msg.rfind(seq, 0) == 0) steps.push_back(shown(msg));
        } else if (op == "sleep") {
            sleep_us += e.value("usec", 0UL);
            // The list serves as a counter: its size is the number of pauses, and the time itself
            // adds up in sleep_us.
            sleeps.push_back("");
        } else {
            // Operations without a branch of their own land here, so a new kind of effect still
            // appears in the report. The prefixes br_, route_ and if_, and the exact name link,
            // select the network section; the rest goes to the last one.
            std::string d = op;
            for (auto& [k, v] : e.items())
                if (k != "op") d += " " + k + "=" + text(v);
            (op.rfind("br_", 0) == 0 || op.rfind("route_", 0) == 0 || op.rfind("if_", 0) == 0 || op == "link"
                    ? net
                    : other)
                .push_back(shown(d));
        }
    }

    printf("Simulated router in %s: %zu recorded effects\n", root.c_str(), entries);
    section("Steps of the boot and stop sequences", steps, 80);
    if (!execs.empty()) {
        // The heading is printed here with the unfolded count, because section() would count the
        // folded lines. Its empty title makes it print just the line end that completes this
        // heading.
        printf("\nPrograms run, waited for: %zu", execs.size());
        section("", folded(execs), 120);
    }
    section("Daemons launched", launches);
    section("Shell lines", shells);
    section("Signals", signals);
    section("Mounts and device nodes", mounts);
    section("Network calls", net);
    section("Kernel settings written", procw);
    section("System log", logs);
    if (!sleeps.empty())
        printf("\nPauses: %zu, %.1f s in all (recorded, not slept)\n", sleeps.size(), sleep_us / 1e6);
    section("Other effects", other);
    if (!debug_count.empty()) {
        size_t n = 0;
        for (auto& [m, c] : debug_count) n += c;
        printf("\nDebug trace lines: %zu (in trace.jsonl)\n", n);
    }
    if (bad) printf("\n%zu trace lines could not be read\n", bad);

    // The simulated process table: what is left running.
    std::ifstream table(root + "/.sim/processes");
    std::vector<std::string> running;
    while (std::getline(table, line)) {
        size_t t1 = line.find('\t');
        if (t1 == std::string::npos) continue;
        // A line is pid, name and argv separated by tabs. Without the second tab the name runs to
        // the end of the line and no arguments are shown.
        size_t t2 = line.find('\t', t1 + 1);
        std::string entry = line.substr(0, t1) + " " +
                            line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
        if (t2 != std::string::npos) {
            // Arguments that do not parse as a JSON array are left out, and the process is still
            // listed.
            json argv = json::parse(line.substr(t2 + 1), nullptr, false);
            if (argv.is_array()) entry += "  (" + words(argv) + ")";
        }
        running.push_back(shown(entry));
    }
    section("Processes running at the end (pid, name)", running);

    json before, after;
    // The comparison needs both snapshots; if one is not given, cannot be read or is not an
    // object, the store section is left out without a message.
    if (!before_path.empty() && !after_path.empty() && read_json(before_path, &before) &&
        read_json(after_path, &after) && before.is_object() && after.is_object()) {
        std::vector<std::string> changes;
        for (auto& [k, v] : after.items()) {
            // New keys are marked +, changed ones ~ with the old value cut to 40 characters, and
            // removed ones -. A value going from 1 to 2 reads "~ key=2  (was 1)".
            if (!before.contains(k)) changes.push_back("+ " + shown(json_bytes_decode(k) + "=" + text(v)));
            else if (before[k] != v)
                changes.push_back("~ " + shown(json_bytes_decode(k) + "=" + text(v)) + "  (was " +
                                  shown(text(before[k]), 40) + ")");
        }
        // Removed keys need this second pass, since the first one walks the keys of the later
        // snapshot.
        for (auto& [k, v] : before.items())
            if (!after.contains(k)) changes.push_back("- " + shown(json_bytes_decode(k)));
        if (changes.empty()) printf("\nStore: no key changed\n");
        else section("Store keys written", changes, 60);
    }

    if (!since.empty()) {
        struct stat st;
        if (stat(since.c_str(), &st) == 0) {
            std::vector<std::string> files;
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                if (ec) break;
                // Cutting off the folder's own path leaves the router path: with root /tmp/simA,
                // /tmp/simA/etc/hosts becomes /etc/hosts.
                std::string rel = it->path().string().substr(root.size());
                // The trace, the simulation's own state and the store files are left out, as the
                // sections above report on them.
                if (rel == "/trace.jsonl" || rel.rfind("/.sim", 0) == 0 || rel.rfind("/tmp/.nvram", 0) == 0) {
                    // Skipping the entry alone would still descend into the directory, so
                    // recursion is turned off as well.
                    if (it->is_directory() && rel.rfind("/.sim", 0) == 0) it.disable_recursion_pending();
                    continue;
                }
                struct stat fst;
                // lstat dates a symbolic link by itself and not by its target, so a new link to an
                // old file is listed, and a dangling link does not fail.
                if (lstat(it->path().c_str(), &fst) != 0 || S_ISDIR(fst.st_mode)) continue;
                // Times are compared down to the nanosecond, and a file with exactly the marker's
                // time counts as changed; the marker itself is therefore listed if it lies inside
                // the folder.
                if (fst.st_mtim.tv_sec > st.st_mtim.tv_sec ||
                    (fst.st_mtim.tv_sec == st.st_mtim.tv_sec && fst.st_mtim.tv_nsec >= st.st_mtim.tv_nsec))
                    files.push_back(rel + (S_ISLNK(fst.st_mode) ? " (link)" : ""));
            }
            // Directory iteration has no defined order, so sorting keeps reports comparable
            // between runs.
            std::sort(files.begin(), files.end());
            section("Files created or changed", files, 60);
        }
    }
    return 0;
}

// The commands of a QoS run and their batches.
//
// The library calls and the shaping rules add tc commands and mangle rules
// to the QosRun in order.  qos_apply() writes the tc commands into one
// "tc -force -batch" file and the mangle rules of each family into one
// "iptables-restore --noflush" text, so a start with 50 clients and 20
// services costs three processes instead of thousands.  With run.per_rule
// set (store key qos_batch "0") every command runs at once as its own
// process instead: the reference the batches are compared with.
//
// Hook rules are deleted and then added (qos_mangle_da) so that a second
// start leaves one copy (per rule: one -D, as each command did before).  A restore stops at a -D of a rule that is not
// loaded, so the loaded table is read once (iptables-save -t mangle) and a
// -D is written only for the copies that are there; the comparison is
// exact, so hook rules are written in the form iptables-save prints.
// Chains are flushed, deleted and created with -F, -X, -N one by one; in a
// --noflush restore the declaration ":NAME - [0:0]" creates or flushes a
// chain, and the text is made so that the result is the same.
#include "qos/qos.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "services.h"

namespace {

const char* const kTcFile = "/tmp/qos_tc.batch";
// The restore texts, one file per attempt: /tmp/qos_mangle4.1 ...
const char* const kMangleFile4 = "/tmp/qos_mangle4.";
const char* const kMangleFile6 = "/tmp/qos_mangle6.";
const char* const kOutFile = "/tmp/qos_batch.out";
// tc's batch reader takes at most 100 words a line, iptables-restore lines
// of a few KiB; no command of the library comes near either.
const size_t kMaxWords = 100;
const size_t kMaxLine = 4000;

bool builtin_chain(const std::string& c) {
    return c == "PREROUTING" || c == "INPUT" || c == "FORWARD" || c == "OUTPUT" || c == "POSTROUTING";
}

std::string join(const QosWords& words, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < words.size(); i++) {
        if (i > from) s += ' ';
        s += words[i];
    }
    return s;
}

// The first word the command cannot carry, or nullptr.
const std::string* bad_word(const QosWords& words) {
    for (const auto& w : words)
        if (!qos_word_ok(w)) return &w;
    return nullptr;
}

bool check_command(const char* what, const QosWords& words) {
    if (words.empty()) {
        kx_loginfo("qos", "empty %s command left out", what);
        return false;
    }
    if (const std::string* w = bad_word(words)) {
        kx_loginfo("qos", "%s command left out, word \"%s\" would split or add a line: %s", what,
            log_safe(*w).c_str(), log_safe(join(words), 200).c_str());
        return false;
    }
    if (words.size() > kMaxWords || join(words).size() > kMaxLine) {
        kx_loginfo("qos", "%s command left out, too long: %s", what, log_safe(join(words), 200).c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- per rule
void run_tc_now(const QosWords& words) {
    QosWords argv = {"tc"};
    argv.insert(argv.end(), words.begin(), words.end());
    ExecOptions opt;
    opt.silence = words.size() > 1 && words[1] == "del";
    int st = sys_exec(argv, opt);
    if (st != 0) kx_debug(1, "qos: tc %s: status %d", join(words).c_str(), st);
}

void run_mangle_now(const char* prog, const QosWords& words) {
    QosWords argv = {prog, "-t", "mangle"};
    argv.insert(argv.end(), words.begin(), words.end());
    ExecOptions opt;
    // A delete of a copy that is not there, and the -F/-X/-N of a chain
    // that is missing, referenced or there already, fail by design.
    const std::string& op = words[0];
    opt.silence = op == "-D" || op == "-F" || op == "-X" || op == "-N";
    int st = sys_exec(argv, opt);
    if (st != 0 && !opt.silence)
        kx_debug(1, "qos: %s -t mangle %s: status %d", prog, join(words).c_str(), st);
}

// ---------------------------------------------------------------- restore text
struct Chain {
    std::multiset<std::string> rules;  // the rule text after "-A CHAIN "
};

struct Table {
    std::map<std::string, Chain> chains;

    void read_saved(const std::string& saved) {
        for (const char* c : {"PREROUTING", "INPUT", "FORWARD", "OUTPUT", "POSTROUTING"}) chains[c];
        bool in_mangle = false;
        size_t pos = 0;
        while (pos < saved.size()) {
            size_t end = saved.find('\n', pos);
            if (end == std::string::npos) end = saved.size();
            std::string line = saved.substr(pos, end - pos);
            pos = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '*') {
                in_mangle = line == "*mangle";
                continue;
            }
            if (!in_mangle) continue;
            if (line[0] == ':') {
                size_t sp = line.find(' ');
                chains[line.substr(1, sp == std::string::npos ? std::string::npos : sp - 1)];
            } else if (line.compare(0, 3, "-A ") == 0) {
                size_t sp = line.find(' ', 3);
                std::string chain = line.substr(3, sp == std::string::npos ? std::string::npos : sp - 3);
                chains[chain].rules.insert(sp == std::string::npos ? "" : line.substr(sp + 1));
            }
        }
    }

    bool referenced(const std::string& name) const {
        const std::string j = "-j " + name, g = "-g " + name;
        for (const auto& [c, ch] : chains)
            for (const auto& r : ch.rules) {
                for (const std::string* t : {&j, &g}) {
                    size_t at = r.find(*t);
                    while (at != std::string::npos) {
                        bool starts = at == 0 || r[at - 1] == ' ';
                        size_t after = at + t->size();
                        if (starts && (after == r.size() || r[after] == ' ')) return true;
                        at = r.find(*t, at + 1);
                    }
                }
            }
        return false;
    }
};

}  // namespace

bool qos_word_ok(const std::string& word) {
    if (word.empty()) return false;
    for (unsigned char c : word)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '#') return false;
    return true;
}

void qos_insmod(QosRun& run, const std::string& names) {
    std::string pending;
    for (const auto& n : split_words(names))
        if (run.modules.insert(n).second) strspcattach(&pending, n);
    if (!pending.empty()) insmod(pending);
}

bool qos_batched() { return !nvram_match("qos_batch", "0"); }

std::string qos_tc_text(const std::vector<QosWords>& commands) {
    std::string text;
    for (const auto& c : commands) {
        text += join(c);
        text += '\n';
    }
    return text;
}

std::vector<std::string> qos_mangle_lines(const std::vector<QosWords>& rules, const std::string& saved) {
    Table t;
    t.read_saved(saved);
    std::vector<std::string> out;
    for (const auto& w : rules) {
        if (w.size() < 2) {
            out.push_back(join(w));
            continue;
        }
        const std::string& op = w[0];
        const std::string& name = w[1];
        auto it = t.chains.find(name);
        bool exists = it != t.chains.end();
        std::string rest = join(w, 2);
        if (op == "-A" || op == "-I") {
            out.push_back(join(w));
            if (exists)
                it->second.rules.insert(
                    op == "-I" && w.size() > 2 && w[2].find_first_not_of("0123456789") == std::string::npos
                        ? join(w, 3)
                        : rest);
        } else if (op == "-D") {
            if (!exists) continue;
            size_t n = it->second.rules.erase(rest);
            for (size_t i = 0; i < n; i++) out.push_back(join(w));
        } else if (op == "-F" && w.size() == 2) {
            if (builtin_chain(name)) {
                out.push_back(join(w));
            } else if (exists) {
                out.push_back(":" + name + " - [0:0]");
            } else {
                continue;
            }
            it->second.rules.clear();
        } else if (op == "-X" && w.size() == 2) {
            if (!exists || builtin_chain(name) || !it->second.rules.empty() || t.referenced(name)) continue;
            out.push_back(join(w));
            t.chains.erase(it);
        } else if (op == "-N" && w.size() == 2) {
            if (exists) continue;
            out.push_back(":" + name + " - [0:0]");
            t.chains[name];
        } else {
            out.push_back(join(w));
        }
    }
    return out;
}

std::string qos_mangle_text(const std::vector<std::string>& lines) {
    std::string text = "*mangle\n";
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    text += "COMMIT\n";
    return text;
}

int qos_refused_line(const std::string& output) {
    // nft: "Error occurred at line: N" (a parse error) or "line N: OP failed";
    // legacy: "line N failed".
    static const char* const forms[] = {"line: ", "line "};
    for (const char* f : forms) {
        size_t at = 0;
        while ((at = output.find(f, at)) != std::string::npos) {
            size_t p = at + strlen(f);
            size_t q = p;
            while (q < output.size() && output[q] >= '0' && output[q] <= '9') q++;
            if (q > p && q - p < 9) {
                bool ok = f[4] == ':' || (q < output.size() && (output[q] == ':' || output[q] == ' '));
                if (ok) return std::stoi(output.substr(p, q - p));
            }
            at = p;
        }
    }
    return -1;
}

std::string qos_missing_extension(const std::string& output, bool* target) {
    for (const char* kind : {"match", "target"}) {
        std::string f = std::string("Couldn't load ") + kind + " `";
        size_t at = output.find(f);
        if (at == std::string::npos) continue;
        size_t p = at + f.size();
        size_t q = output.find('\'', p);
        if (q == std::string::npos || q == p) continue;
        *target = kind[0] == 't';
        return output.substr(p, q - p);
    }
    return "";
}

std::string qos_unknown_option(const std::string& output) {
    const std::string f = "unknown option \"";
    size_t at = output.find(f);
    if (at == std::string::npos) return "";
    size_t p = at + f.size();
    size_t q = output.find('"', p);
    if (q == std::string::npos || q - p < 3 || output.compare(p, 2, "--") != 0) return "";
    std::string opt = output.substr(p, q - p);
    return qos_word_ok(opt) ? opt : "";
}

void qos_tc(QosRun& run, QosWords words) {
    if (!check_command("tc", words)) return;
    if (run.per_rule) {
        run_tc_now(words);
        return;
    }
    run.tc.push_back(std::move(words));
}

void qos_mangle(QosRun& run, QosWords words, bool both) {
    if (!check_command("mangle", words)) return;
    bool v6 = both && run.v6;
    if (run.per_rule) {
        run_mangle_now("iptables", words);
        if (v6) run_mangle_now("ip6tables", words);
        return;
    }
    if (v6) run.mangle6.push_back(words);
    run.mangle4.push_back(std::move(words));
}

void qos_mangle_da(QosRun& run, const char* op, QosWords rule, bool both) {
    if (rule.empty()) return;
    QosWords del = {"-D"};
    del.insert(del.end(), rule.begin(), rule.end());
    if (!check_command("mangle", del)) return;
    QosWords add = {op};
    add.insert(add.end(), rule.begin(), rule.end());
    qos_mangle(run, std::move(del), both);
    qos_mangle(run, std::move(add), both);
}

namespace {

// Runs argv with its output in kOutFile; the status, the output in *out.
int run_captured(const QosWords& argv, std::string* out) {
    ExecOptions opt;
    opt.output = kOutFile;
    int st = sys_exec(argv, opt);
    out->clear();
    sys_read_file(kOutFile, out);
    sys_unlink(kOutFile);
    return st;
}

int apply_tc(QosRun& run) {
    if (run.tc.empty()) return 0;
    if (write_file_logged("qos", kTcFile, qos_tc_text(run.tc), 0600) != 0) return -1;
    std::string out;
    int st = run_captured({"tc", "-force", "-batch", kTcFile}, &out);
    sys_unlink(kTcFile);
    if (st < 0) {
        kx_loginfo("qos", "cannot run tc -batch: %s", strerror(errno));
        return -1;
    }
    // "-force" goes on past a failing line and names it afterwards:
    // "Command failed FILE:N", after the lines of tc's reason.
    std::string reason;
    size_t pos = 0;
    const std::string mark = std::string("Command failed ") + kTcFile + ":";
    int refused = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, mark.size(), mark) == 0) {
            long n = strtol(line.c_str() + mark.size(), nullptr, 10);
            const QosWords* w = n >= 1 && static_cast<size_t>(n) <= run.tc.size() ? &run.tc[n - 1] : nullptr;
            std::string cmd = w ? join(*w) : "?";
            // A delete of what is not there (the first start) is expected.
            if (w && w->size() > 1 && (*w)[1] == "del")
                kx_debug(1, "qos: tc %s: %s", cmd.c_str(), reason.c_str());
            else
                kx_loginfo(
                    "qos", "tc refused: %s (%s)", log_safe(cmd, 200).c_str(), log_safe(reason, 120).c_str());
            reason.clear();
            refused++;
        } else if (!line.empty()) {
            if (!reason.empty()) reason += "; ";
            reason += line;
        }
    }
    if (st != 0 && refused == 0) {
        kx_loginfo("qos", "tc -batch failed (status %d): %s", st, log_safe(reason, 200).c_str());
        return -1;
    }
    return 0;
}

// Whether word stands as a whole word of a restore line.
bool has_word(const std::string& line, const std::string& word) {
    size_t at = line.find(word);
    while (at != std::string::npos) {
        size_t after = at + word.size();
        if ((at == 0 || line[at - 1] == ' ') && (after == line.size() || line[after] == ' ')) return true;
        at = line.find(word, at + 1);
    }
    return false;
}

// Drops every line that holds word (logged with why), keeping the order.
void drop_lines_with(
    std::vector<std::string>* lines, const std::string& word, const char* restore, const std::string& why) {
    size_t kept = 0;
    for (size_t i = 0; i < lines->size(); i++) {
        if (has_word((*lines)[i], word))
            kx_loginfo(
                "qos", "%s: %s, rule left out: %s", restore, why.c_str(), log_safe((*lines)[i], 200).c_str());
        else (*lines)[kept++] = (*lines)[i];
    }
    lines->resize(kept);
}

int apply_mangle(const std::vector<QosWords>& rules, bool v6) {
    if (rules.empty()) return 0;
    const char* save = v6 ? "ip6tables-save" : "iptables-save";
    const char* restore = v6 ? "ip6tables-restore" : "iptables-restore";
    const std::string stem = v6 ? kMangleFile6 : kMangleFile4;
    std::string saved;
    int st = sys_exec_output({save, "-t", "mangle"}, &saved);
    if (st != 0) {
        // Without the loaded table no -D can be written safely: the hook
        // rules are added again (a stale copy may stay until the next flush).
        kx_loginfo("qos", "%s -t mangle failed (status %d): no hook rule is deleted", save, st);
        saved.clear();
    }
    std::vector<std::string> lines = qos_mangle_lines(rules, saved);
    // Each refused line is dropped (logged with its rule) and the rest is
    // loaded again, at most once per line.
    const size_t attempts = lines.size() + 1;
    for (size_t attempt = 1; attempt <= attempts; attempt++) {
        if (lines.empty()) return 0;  // every rule refused, each logged
        const std::string file = stem + std::to_string(attempt);
        if (write_file_logged("qos", file, qos_mangle_text(lines), 0600) != 0) return -1;
        std::string out;
        st = run_captured({restore, "--noflush", file}, &out);
        sys_unlink(file);
        if (st == 0) return 0;
        if (st < 0) {
            kx_loginfo("qos", "cannot run %s: %s", restore, strerror(errno));
            return -1;
        }
        int n = qos_refused_line(out);
        // Line 1 is "*mangle"; lines 2 ... are the rules.
        if (n < 2 || static_cast<size_t>(n - 2) >= lines.size()) {
            kx_loginfo("qos", "%s refused the mangle rules (status %d): %s", restore, st,
                log_safe(out, 200).c_str());
            return -1;
        }
        std::string failed = lines[n - 2];
        bool target = false;
        std::string ext = qos_missing_extension(out, &target);
        std::string opt = ext.empty() ? qos_unknown_option(out) : "";
        // An extension the system lacks ("-m NAME", "-j NAME"), or an option
        // of a missing target ("-j IMQ --todev 0" without IMQ): no rule that
        // needs it can load, so all of them go at once.
        std::string use = ext.empty() ? "" : (target ? "-j " : "-m ") + ext;
        if (!opt.empty() && has_word(failed, opt)) {
            drop_lines_with(&lines, opt, restore, "option " + opt + " is unknown");
        } else if (!use.empty() && has_word(failed, use)) {
            drop_lines_with(
                &lines, use, restore, std::string(target ? "target " : "match ") + ext + " is missing");
        } else {
            std::string why = out;
            chomp(&why);
            kx_loginfo("qos", "%s refused a rule, left out: %s (%s)", restore, log_safe(failed, 200).c_str(),
                log_safe(why, 160).c_str());
            lines.erase(lines.begin() + (n - 2));
        }
    }
    kx_loginfo("qos", "%s: rules still refused after every retry", restore);
    return -1;
}

}  // namespace

int qos_apply(QosRun& run) {
    if (run.per_rule) return run.failed ? -1 : 0;
    int rc = 0;
    if (apply_tc(run) != 0) rc = -1;
    if (apply_mangle(run.mangle4, false) != 0) rc = -1;
    if (apply_mangle(run.mangle6, true) != 0) rc = -1;
    run.tc.clear();
    run.mangle4.clear();
    run.mangle6.clear();
    if (rc != 0) run.failed = true;
    return rc;
}

// nvram: the command-line client of the configuration store, one of the
// names of the multi-call program (/usr/sbin/nvram is a link to
// /sbin/service, which hands that name to nvram_main).
//
//   nvram get KEY [KEY...]      each value and a newline ("" when unset)
//   nvram set KEY=VALUE [...]   VALUE is everything after the first "="
//   nvram unset KEY [KEY...]
//   nvram show                  every "key=value" line, sorted; the size on
//                               standard error
//   nvram commit                write the persistent image
//   nvram export [FILE]         the store as one JSON object
//   nvram import [FILE]         replace the store by a JSON object
//
// Bad input changes nothing and exits 1 with a message on standard error;
// so does a store that cannot be read (the store's failure handler).
#include "nvram.h"
#include "sys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: nvram get KEY [KEY...] | set KEY=VALUE [KEY=VALUE...] | unset KEY [KEY...] |\n"
    "             show | commit | export [FILE] | import [FILE]\n";

int usage_error(const std::string& msg) {
    fprintf(stderr, "nvram: %s\n%s", msg.c_str(), kUsage);
    return 1;
}

int error(const std::string& msg) {
    fprintf(stderr, "nvram: %s\n", msg.c_str());
    return 1;
}

void out(const std::string& s) { fwrite(s.data(), 1, s.size(), stdout); }

// Checks every key before anything is read or written.
int check_keys(const char* cmd, const std::vector<std::string>& keys) {
    for (auto& k : keys)
        if (!nvram_valid_key(k))
            return usage_error(std::string(cmd) + ": bad key \"" + k +
                               "\" (empty, longer than 511 bytes, or holding \"=\" or a control character)");
    return 0;
}

int cmd_get(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("get: missing key");
    if (check_keys("get", args)) return 1;
    for (auto& k : args) {
        out(nvram_safe_get(k));
        out("\n");
    }
    return 0;
}

int cmd_set(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("set: missing KEY=VALUE");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto& a : args) {
        size_t eq = a.find('=');
        if (eq == std::string::npos) return usage_error("set: \"" + a + "\" has no \"=\"");
        pairs.emplace_back(a.substr(0, eq), a.substr(eq + 1));
        if (check_keys("set", {pairs.back().first})) return 1;
    }
    if (nvram_set_many(pairs) != 0) return error("set: the store cannot be written");
    return 0;
}

int cmd_unset(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("unset: missing key");
    if (check_keys("unset", args)) return 1;
    if (nvram_set_many({}, args) != 0) return error("unset: the store cannot be written");
    return 0;
}

int cmd_show(const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error("show: takes no arguments");
    size_t size = 0;
    for (auto& [k, v] : nvram_getall()) {
        out(k);
        out("=");
        out(v);
        out("\n");
        size += k.size() + v.size() + 2;
    }
    fflush(stdout);
    fprintf(stderr, "size: %zu bytes\n", size);
    return 0;
}

int cmd_commit(const std::vector<std::string>& args) {
    if (!args.empty()) return usage_error("commit: takes no arguments");
    if (nvram_commit() != 0) return error("commit: the image cannot be written");
    return 0;
}

int cmd_export(const std::vector<std::string>& args) {
    if (args.size() > 1) return usage_error("export: at most one file");
    std::string text;
    if (nvram_export_json(&text) != 0) return error("export: the store cannot be read");
    if (args.empty()) {
        out(text);
        return 0;
    }
    // The export holds every secret of the store.
    if (sys_write_file_atomic(args[0], text, 0600) != 0)
        return error("export: " + args[0] + ": " + strerror(errno));
    return 0;
}

bool read_stdin(std::string* text) {
    char buf[65536];
    for (;;) {
        size_t n = fread(buf, 1, sizeof buf, stdin);
        text->append(buf, n);
        if (n < sizeof buf) return !ferror(stdin);
    }
}

int cmd_import(const std::vector<std::string>& args) {
    if (args.size() > 1) return usage_error("import: at most one file");
    std::string text;
    if (args.empty()) {
        if (!read_stdin(&text)) return error(std::string("import: standard input: ") + strerror(errno));
    } else if (!sys_read_file(args[0], &text)) {
        return error("import: " + args[0] + ": " + strerror(errno));
    }
    std::string why;
    std::vector<std::string> skipped;
    if (nvram_import_json(text, &why, &skipped) != 0) return error("import: " + why + "; nothing changed");
    for (auto& k : skipped)
        fprintf(stderr, "nvram: import: left out the key %s (it holds a control character)\n",
            json_quote(k).c_str());
    return 0;
}

}  // namespace

int nvram_main(int argc, char** argv) {
    // The output goes out in whole buffers and at the end: given a buffer,
    // the C library does not ask what standard output is (two system calls
    // of a start that costs little more than a hundred).
    static char out_buffer[16384];
    setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    if (argc < 2) return usage_error("missing command");
    std::string cmd = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    int rc;
    if (cmd == "get") rc = cmd_get(args);
    else if (cmd == "set") rc = cmd_set(args);
    else if (cmd == "unset") rc = cmd_unset(args);
    else if (cmd == "show") rc = cmd_show(args);
    else if (cmd == "commit") rc = cmd_commit(args);
    else if (cmd == "export") rc = cmd_export(args);
    else if (cmd == "import") rc = cmd_import(args);
    else if (cmd == "help" || cmd == "-h" || cmd == "--help") {
        out(kUsage);
        rc = 0;
    } else {
        rc = usage_error("unknown command \"" + cmd + "\"");
    }
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "nvram: standard output: %s\n", strerror(errno));
        return 1;
    }
    return rc;
}

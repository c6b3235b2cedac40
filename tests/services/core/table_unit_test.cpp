// The service table as a map of the code: each row's comment names the file
// (or, for a placeholder, the folder) of every operation it binds, and the
// daemon stops bound with stop_daemons<"NAME"> agree with the table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "daemons/daemons.h"
#include "services.h"

namespace {

std::string read_source(const std::string& rel) {
    std::ifstream in(std::string(SERVICES_DIR) + "/" + rel);
    if (!in) return "";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> ops;  // operation, bound name
    std::string comment;
    int line = 0;
};

// The rows of service_table.cpp with their comments: the comment after the
// row's closing brace, else the comment line right above the row.
std::vector<Row> table_rows(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string line, pending;
    bool inside = false;
    Row row;
    int number = 0;
    static const std::regex op_re(
        R"re(\.(start|deps|proc|stop|main|restart) = ([A-Za-z_0-9]+(<"[a-z_0-9]+">)?))re");
    static const std::regex name_re(R"re(^\{\.name = "([^"]+)")re");
    while (std::getline(in, line)) {
        number++;
        std::string t = trim(line);
        if (!inside) {
            if (t.rfind("//", 0) == 0) {
                pending = trim(t.substr(2));
                continue;
            }
            std::smatch m;
            if (!std::regex_search(t, m, name_re)) {
                pending.clear();
                continue;
            }
            row = Row{};
            row.name = m[1];
            row.line = number;
            inside = true;
        }
        std::string code = t;
        std::string trailing;
        size_t slashes = t.find("//");
        if (slashes != std::string::npos) {
            code = t.substr(0, slashes);
            trailing = trim(t.substr(slashes + 2));
        }
        for (std::sregex_iterator it(code.begin(), code.end(), op_re), end; it != end; ++it)
            row.ops.emplace_back((*it)[1], (*it)[2]);
        if (trim(code).size() >= 2 && trim(code).substr(trim(code).size() - 2) == "},") {
            row.comment = trailing.empty() ? pending : trailing;
            rows.push_back(row);
            inside = false;
            pending.clear();
        }
    }
    return rows;
}

// "start, stop: lan/; main: boot/accounts.cpp" as operation -> place.
std::map<std::string, std::string> places(const std::string& comment, std::string* error) {
    std::map<std::string, std::string> out;
    std::stringstream groups(comment);
    std::string group;
    while (std::getline(groups, group, ';')) {
        size_t colon = group.find(':');
        if (colon == std::string::npos) {
            *error = "no \"operations: place\" in \"" + group + "\"";
            return out;
        }
        std::string place = trim(group.substr(colon + 1));
        std::stringstream ops(group.substr(0, colon));
        std::string op;
        while (std::getline(ops, op, ',')) {
            if (out.count(trim(op))) *error = "operation " + trim(op) + " named twice";
            out[trim(op)] = place;
        }
    }
    return out;
}

TEST(ServiceTable, EachRowNamesTheFileOfEveryOperation) {
    const std::string table = read_source("core/service_table.cpp");
    ASSERT_FALSE(table.empty()) << "cannot read " << SERVICES_DIR << "/core/service_table.cpp";
    const std::vector<Row> rows = table_rows(table);

    // The parse saw the table the program has.
    ASSERT_EQ(rows.size(), service_table_size);
    for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(rows[i].name, service_table[i].name);

    const std::set<std::string> folders = {"boot/", "core/", "daemons/", "dhcp_dns/", "firewall/", "hotspot/",
        "lan/", "qos/", "routing/", "tools/", "vpn/", "wan/", "wireless/"};
    std::map<std::string, std::string> files;  // the sources read so far
    auto source = [&files](const std::string& rel) -> const std::string& {
        auto it = files.find(rel);
        if (it == files.end()) it = files.emplace(rel, read_source(rel)).first;
        return it->second;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("service_table.cpp:" + std::to_string(row.line) + " " + row.name);
        std::string error;
        std::map<std::string, std::string> where = places(row.comment, &error);
        EXPECT_EQ(error, "") << "comment \"" << row.comment << "\"";
        std::set<std::string> named;
        for (auto& [op, fn] : row.ops) {
            if (fn == "does_nothing" || fn == "does_nothing_main") continue;
            named.insert(op);
            auto it = where.find(op);
            if (it == where.end()) {
                ADD_FAILURE() << op << " (" << fn << ") has no place in \"" << row.comment << "\"";
                continue;
            }
            const std::string& place = it->second;
            if (fn == "not_built" || fn == "not_built_main") {
                EXPECT_TRUE(folders.count(place)) << op << ": " << place << " is no subsystem folder";
                continue;
            }
            const std::string& text = source(place);
            if (text.empty()) {
                ADD_FAILURE() << op << ": " << place << " cannot be read";
                continue;
            }
            std::smatch m;
            static const std::regex daemon_re(R"re(^stop_daemons<"([a-z_0-9]+)">$)re");
            if (std::regex_match(fn, m, daemon_re)) {
                EXPECT_NE(text.find(".service = \"" + m[1].str() + "\""), std::string::npos)
                    << op << ": no daemon_stops row for " << m[1] << " in " << place;
                continue;
            }
            // A definition starts a line: "int start_x(" or "const char* x_deps(".
            const std::string lines = "\n" + text;
            const bool defined = lines.find("\nint " + fn + "(") != std::string::npos ||
                                 lines.find("\nconst char* " + fn + "(") != std::string::npos;
            EXPECT_TRUE(defined) << op << ": " << fn << " is not defined in " << place;
        }
        // No place for an operation the row does not bind (a stale comment).
        for (auto& [op, place] : where)
            EXPECT_TRUE(named.count(op))
                << "the comment names " << op << " (" << place << "), the row binds none";
    }
}

// The rows of daemon_stops are the stops of table rows, and a service with
// a deps list forgets its recorded values in its stop, so that the next
// start runs; only the notifier keeps them (it restarts on a change of
// warn_enabled or when its process died).
TEST(DaemonStops, RowsAgreeWithTheTable) {
    std::set<std::string> seen;
    for (const DaemonStop& row : daemon_stops) {
        SCOPED_TRACE(row.service);
        EXPECT_TRUE(seen.insert(row.service).second) << "two rows";
        const ServiceEntry* e = find_service(row.service);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->stop, nullptr);
        EXPECT_NE(row.processes[0].name, nullptr);
        for (const DaemonProcess& p : row.processes) {
            if (p.name) {
                EXPECT_NE(p.description, nullptr) << p.name;
            }
        }
        const bool keeps = std::string(row.service) == "notifier";
        if (row.forget_deps) {
            EXPECT_NE(e->deps, nullptr) << "forgets the states of a deps list it does not have";
        } else if (!keeps) {
            EXPECT_EQ(e->deps, nullptr) << "a service with a deps list must forget it in its stop";
        }
    }
    EXPECT_EQ(find_service("cron")->stop, &stop_daemons<"cron">);
}

}  // namespace

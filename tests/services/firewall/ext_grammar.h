// A small checker of the option syntax of the firmware's own iptables
// extensions, which stock iptables cannot load: the TRIGGER target, the
// webstr, layer7, ipp2p and ndpi matches and the mac match's
// --mac-destination.  The rule line is split into words the way
// iptables-restore splits it (double quotes group, a backslash escapes
// inside quotes), and each extension's options are checked against the
// grammar its library accepts.
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace extgrammar {

// The words of one rule line; false for an unbalanced quote.
inline bool split(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    std::string cur;
    bool quoted = false, in_word = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size()) {
                cur += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = in_word = true;
        } else if (c == ' ' || c == '\t') {
            if (in_word) words->push_back(cur);
            cur.clear();
            in_word = false;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (quoted) return false;
    if (in_word) words->push_back(cur);
    return true;
}

inline bool is_number(const std::string& s, long lo, long hi) {
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    long v = std::stol(s);
    return v >= lo && v <= hi;
}

inline bool is_port_dash_range(const std::string& s) {
    size_t d = s.find('-');
    return d != std::string::npos && is_number(s.substr(0, d), 0, 65535) &&
           is_number(s.substr(d + 1), 0, 65535);
}

inline bool is_proto_word(const std::string& s) {
    if (s.empty() || !isalnum(static_cast<unsigned char>(s[0]))) return false;
    for (unsigned char c : s)
        if (!isalnum(c) && c != '_' && c != '-' && c != '.' && c != '(' && c != ')') return false;
    return true;
}

inline bool is_mac(const std::string& s) {
    if (s.size() != 17) return false;
    for (size_t i = 0; i < 17; i++) {
        if (i % 3 == 2) {
            if (s[i] != ':') return false;
        } else if (!isxdigit(static_cast<unsigned char>(s[i]))) {
            return false;
        }
    }
    return true;
}

inline bool plain_quoted(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
    return !s.empty();
}

// Whether the line uses one of the firmware's extensions.
inline bool uses_extension(const std::string& line) {
    for (const char* mark :
        {"TRIGGER", "-m webstr", "-m layer7", "-m ipp2p", "-m ndpi", "IMQ", "--mac-destination"})
        if (line.find(mark) != std::string::npos) return true;
    return false;
}

// "" when every extension option of the line is well formed, else what is
// wrong.
inline std::string check(const std::string& line) {
    if (line.find_first_of("\r\n") != std::string::npos) return "line break";
    std::vector<std::string> w;
    if (!split(line, &w)) return "unbalanced quote";
    static const std::set<std::string> ipp2p = {
        "edk", "dc", "gnu", "kazaa", "bit", "apple", "soul", "winmx", "ares", "mute", "waste", "xdcc"};
    auto at = [&](size_t i) -> std::string { return i < w.size() ? w[i] : std::string(); };
    for (size_t i = 0; i < w.size(); i++) {
        if (w[i] == "-j" && at(i + 1) == "TRIGGER") {
            if (at(i + 2) != "--trigger-type") return "TRIGGER without --trigger-type";
            std::string type = at(i + 3);
            if (type == "in" || type == "dnat") {
                if (i + 4 != w.size()) return "TRIGGER " + type + " with more options";
            } else if (type == "out") {
                if (at(i + 4) != "--trigger-proto" ||
                    (at(i + 5) != "tcp" && at(i + 5) != "udp" && at(i + 5) != "all"))
                    return "TRIGGER out without a protocol";
                if (at(i + 6) != "--trigger-match" || !is_port_dash_range(at(i + 7)))
                    return "TRIGGER out without a match range";
                if (at(i + 8) != "--trigger-relate" || !is_port_dash_range(at(i + 9)))
                    return "TRIGGER out without a relate range";
                if (i + 10 != w.size()) return "TRIGGER out with more options";
            } else {
                return "TRIGGER type " + type;
            }
        }
        if (w[i] == "-m" && at(i + 1) == "webstr") {
            std::string opt = at(i + 2), val = at(i + 3);
            if (opt == "--content") {
                if (!is_number(val, 1, 15)) return "webstr --content " + val;
            } else if (opt == "--host" || opt == "--url") {
                if (!plain_quoted(val)) return "webstr " + opt + " value";
            } else {
                return "webstr option " + opt;
            }
        }
        if (w[i] == "-m" && at(i + 1) == "layer7") {
            if (at(i + 2) != "--l7proto" || !is_proto_word(at(i + 3))) return "layer7 protocol";
        }
        if (w[i] == "-m" && at(i + 1) == "ndpi") {
            if (at(i + 2) != "--proto" || !is_proto_word(at(i + 3))) return "ndpi protocol";
        }
        if (w[i] == "-m" && at(i + 1) == "ipp2p") {
            std::string opt = at(i + 2);
            if (opt.size() < 3 || opt.compare(0, 2, "--") != 0 || !ipp2p.count(opt.substr(2)))
                return "ipp2p option " + opt;
        }
        if (w[i] == "--mac-destination") {
            if (i < 2 || w[i - 1] != "mac" || w[i - 2] != "-m") return "--mac-destination outside -m mac";
            if (!is_mac(at(i + 1))) return "--mac-destination value";
        }
        if (w[i] == "-j" && at(i + 1) == "IMQ") {
            if (at(i + 2) != "--todev" || !is_number(at(i + 3), 0, 15)) return "IMQ --todev";
        }
    }
    // Every rule ends with its target and the target's options; a word that
    // begins with "-" where a value belongs would be read as an option.
    for (size_t i = 0; i + 1 < w.size(); i++) {
        static const std::set<std::string> valued = {"-i", "-o", "-s", "-d", "-p", "--dport", "--sport",
            "--mac-source", "--mac-destination", "--l7proto", "--proto"};
        if (valued.count(w[i]) && !w[i + 1].empty() && w[i + 1][0] == '-' && w[i + 1] != "-")
            return "option " + w[i] + " followed by " + w[i + 1];
    }
    return "";
}

}  // namespace extgrammar

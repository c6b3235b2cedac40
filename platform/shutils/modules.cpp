// Kernel module loading.
//
// Module names come from the store (driver lists, feature switches), so a
// name is only ever a plain module name: never a path, an option or a
// parameter ("miimon=100"), which the loader would take as such.
#include "shutils.h"

#include <set>

namespace {

// The kernel lists modules with "_" where a name may be written with "-".
std::string canonical(std::string name) {
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// Names of the modules the kernel has loaded (first word of each line of
// /proc/modules); empty when the list cannot be read.
std::set<std::string> loaded_modules() {
    std::set<std::string> loaded;
    std::string text;
    if (!sys_read_file("/proc/modules", &text)) return loaded;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        size_t end = text.find_first_of(" \t", pos);
        if (end == std::string::npos || end > eol) end = eol;
        if (end > pos) loaded.insert(canonical(text.substr(pos, end - pos)));
        pos = eol + 1;
    }
    return loaded;
}

}  // namespace

bool valid_module_name(const std::string& name) {
    if (name.empty() || name.size() > 63) return false;
    // A leading "-" would reach the loader as an option.
    if (name[0] == '-') return false;
    for (unsigned char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

bool module_loaded(const std::string& name) { return loaded_modules().count(canonical(name)) > 0; }

void insmod(const std::string& names) {
    std::set<std::string> loaded = loaded_modules();
    for (const auto& name : split_words(names)) {
        if (!valid_module_name(name)) {
            kx_loginfo("insmod", "refusing module name \"%s\"", log_safe(name).c_str());
            continue;
        }
        if (!loaded.insert(canonical(name)).second) continue;
        // -q: a module this kernel does not have is passed over quietly.
        eval_va("modprobe", "-q", name);
    }
}

void rmmod(const std::string& names) {
    std::set<std::string> loaded = loaded_modules();
    for (const auto& name : split_words(names)) {
        if (!valid_module_name(name)) {
            kx_loginfo("rmmod", "refusing module name \"%s\"", log_safe(name).c_str());
            continue;
        }
        if (loaded.erase(canonical(name)) == 0) continue;
        eval_va("rmmod", name);
    }
}

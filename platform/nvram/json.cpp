// The whole store as one JSON object of strings.  Bytes that are not UTF-8
// travel as the code points of json_bytes_encode (sys.h), so every value
// round-trips exactly.
#include "nvram.h"

#include "store_internal.h"
#include "sys.h"

#include <nlohmann/json.hpp>

namespace {

// Gives back -1 so that a check can report and leave in one return statement; error may be null
// when the caller wants no reason.
int import_error(std::string* error, const std::string& text) {
    if (error) *error = text;
    return -1;
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string plain(const char* what) {
    std::string s = what;
    if (!s.empty() && s[0] == '[') {
        size_t close = s.find("] ");
        if (close != std::string::npos) s.erase(0, close + 2);
    }
    return s;
}

}  // namespace

int nvram_export_json(std::string* out_text) {
    NvramEntries all;
    out_text->clear();
    // The output is already cleared here, so a failed read leaves the caller an empty text rather
    // than an old one.
    if (!store_snapshot(&all)) return -1;
    std::string& out = *out_text;
    if (all.empty()) {
        out = "{}\n";
        return 0;
    }
    out = "{\n";
    for (size_t i = 0; i < all.size(); i++) {
        out += "  ";
        out += json_quote(all[i].first);
        out += ": ";
        out += json_quote(all[i].second);
        // Each entry but the last gets a comma, since JSON allows none before the closing brace.
        out += i + 1 < all.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return 0;
}

int nvram_import_json(const std::string& text, std::string* error, std::vector<std::string>* skipped) {
    // Entries are only collected in the loop; the store is not touched until the whole document
    // has passed, so a bad last entry changes nothing.
    NvramEntries entries;
    std::vector<std::string> left_out;
    try {
        nlohmann::json doc = nlohmann::json::parse(text);
        if (!doc.is_object()) return import_error(error, "the JSON text is not an object");
        entries.reserve(doc.size());
        for (auto& [name, value] : doc.items()) {
            std::string key = json_bytes_decode(name);
            if (!value.is_string())
                return import_error(error, "the value of \"" + name + "\" is not a string");
            // Two levels of key check: a key that fails this one refuses the whole import, while
            // one that passes here but fails nvram_valid_key costs only its own entry. Both look
            // at the decoded bytes, whereas the messages quote the name as the JSON spelled it.
            if (!store_key_storable(key))
                return import_error(
                    error, "bad key \"" + name + "\" (empty, too long, or holding \"=\" or NUL)");
            std::string v = json_bytes_decode(value.get_ref<const std::string&>());
            if (!store_value_valid(v))
                return import_error(error, "the value of \"" + name + "\" holds a NUL byte");
            // A key an earlier store took: the entry is left out.
            if (!nvram_valid_key(key)) left_out.push_back(std::move(key));
            else entries.emplace_back(std::move(key), std::move(v));
        }
    } catch (const std::exception& e) {
        return import_error(error, "broken JSON: " + plain(e.what()));
    }
    if (store_replace_all(entries) != 0) return import_error(error, "the store cannot be written");
    // Logged only once the store has been replaced, and before the list is moved out to the caller
    // below.
    for (auto& k : left_out)
        store_log("import: left out the key \"" + store_shown(k) + "\" (it holds a control character)");
    if (skipped) *skipped = std::move(left_out);
    return 0;
}

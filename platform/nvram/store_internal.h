// What the parts of the store library share: the engine's primitives
// (store.cpp) used by the convenience calls, the JSON and file helpers.
#pragma once

#include <string>
#include <utility>
#include <vector>

using NvramEntries = std::vector<std::pair<std::string, std::string>>;

// The key's value; false when the key is not present or the store cannot be
// used.  value may be null (presence test).
bool store_get(const std::string& key, std::string* value);
// Every entry, sorted by key; false when the store cannot be used.
bool store_snapshot(NvramEntries* out);
// Sets and removes in one write transaction; keys and values are checked
// first, so a bad one changes nothing.  0 or -1.
int store_apply(const NvramEntries& set, const std::vector<std::string>& unset);
// Replaces every entry in one write transaction (checked first).  0 or -1.
int store_replace_all(const NvramEntries& entries);

bool store_value_valid(const std::string& value);
// A key an earlier store took: nvram_valid_key, but control characters
// allowed.  Entries with such keys are left out of images and imports
// (with a log line) instead of refusing the whole of them.
bool store_key_storable(const std::string& key);
// A key as it may appear in a log line: printable, one line, short.
std::string store_shown(const std::string& key);

// One error line to the system log under the store's tag.
void store_log(const std::string& msg);

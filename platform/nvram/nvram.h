// The configuration store: string keys to string values.
//
// The live store is an LMDB environment in RAM-backed /tmp, shared by every
// invocation: a value one invocation sets is seen at once by the next one,
// committed or not.  nvram_commit() writes the persistent image atomically
// (temporary file, fsync, rename), so a power cut during a commit leaves the
// old or the new image; the image a commit replaces is kept beside it as
// the previous image when it checks out.  When the live store does not
// exist yet (the first use after boot) it is filled from the image; when
// that is missing or refused (a refused one is kept aside), from the
// previous image; else from the factory defaults.  Paths go through the
// platform seam, so in simulation the store lives in the simulation folder.
//
// Keys are non-empty and hold no NUL, no "=" and no control character;
// values may hold any byte but NUL.  "Unset" and "" read the same to the
// program; nvram_exists() tells them apart.  No call throws.
//
// A read is answered from the store or not at all: when a read cannot be
// answered (the store cannot be opened or filled, its reader table is
// full, the file is not a store), the failure handler is called with the
// cause; the default one logs "cannot read the live store: <cause>" to the
// system log and standard error and ends the invocation with status 1, so
// no caller ever goes on with an empty view.  Writes that fail return -1
// with a log line naming the cause.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Where the store keeps its files (router paths).
#define NVRAM_LIVE_PATH "/tmp/.nvram.mdb"
#define NVRAM_IMAGE_PATH "/usr/local/nvram/nvram.img"
// Beside it: the image the last commit replaced, and the last image a fill
// refused.
#define NVRAM_PREV_IMAGE_PATH NVRAM_IMAGE_PATH ".prev"
#define NVRAM_REFUSED_IMAGE_PATH NVRAM_IMAGE_PATH ".refused"

// ---------------------------------------------------------------- reads
std::string nvram_safe_get(const std::string& key);
// The value as a decimal integer (atoi), 0 when unset.
int nvram_geti(const std::string& key);
std::string nvram_default_get(const std::string& key, const std::string& def);
int nvram_default_geti(const std::string& key, int def);
// Value of a key named by a format ("%s_mode", ifname).
std::string nvram_nget(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int nvram_ngeti(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Value of "<interface>_<name>".
std::string nvram_prefix_get(const std::string& name, const std::string& iface);
bool nvram_exists(const std::string& key);

// ---------------------------------------------------------------- tests
bool nvram_match(const std::string& key, const std::string& text);
bool nvram_invmatch(const std::string& key, const std::string& text);
bool nvram_matchi(const std::string& key, int n);
bool nvram_invmatchi(const std::string& key, int n);
// The key named by fmt and the arguments equals text:
// nvram_nmatch("ap", "%s_mode", ifname).
bool nvram_nmatch(const char* text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool nvram_default_match(const std::string& key, const std::string& text, const std::string& def);
bool nvram_default_matchi(const std::string& key, int n, int def);
// The word is one of the blank-separated words of the value.
bool nvhas(const std::string& key, const std::string& word);

// ---------------------------------------------------------------- writes
// 0 on success, -1 on failure (bad key, store unusable).
int nvram_set(const std::string& key, const std::string& value);
int nvram_seti(const std::string& key, int n);
int nvram_nset(const std::string& value, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int nvram_nseti(int n, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int nvram_unset(const std::string& key);
// Like nvram_unset, but does nothing for a key that is not present.
int nvram_safe_unset(const std::string& key);
// Several changes in one store transaction (all or none): the pairs are
// set, the keys in `unset` removed.  A bad key or a value holding NUL
// refuses the whole call (-1, nothing changes).
int nvram_set_many(
    const std::vector<std::pair<std::string, std::string>>& set, const std::vector<std::string>& unset = {});
// Removes every key.
int nvram_clear();

// Writes the persistent image atomically; 0 on success.  The image it
// replaces becomes NVRAM_IMAGE_PATH ".prev" when it checks out.
int nvram_commit();
// The same, returning at once (the commit runs in a detached child; in
// simulation it runs before returning, so scenarios stay deterministic).
int nvram_async_commit();

// ---------------------------------------------------------------- whole store
// All entries, sorted by key.
std::vector<std::pair<std::string, std::string>> nvram_getall();
// Bytes the entries take as "name=value\0" records.
size_t nvram_size();

// ---------------------------------------------------------------- change detection
// `list` is a blank-separated key list.  Compares the current values of the
// keys with those recorded for the same list at the previous call, records
// the current ones, and returns nonzero when any differs or nothing had been
// recorded yet; 0 when all are unchanged.
int nvram_states(const std::string& list);
// Forgets what was recorded for the list: the next nvram_states reports a
// change.
void nvram_delstates(const std::string& list);
// The single-key form of nvram_states.
int nvram_state_change(const std::string& key);

// ---------------------------------------------------------------- factory table
struct NvramDefault {
    std::string name;
    std::string value;
};
// The factory defaults compiled into the program, in the order of the data
// file; the last entry has an empty name.
// The key whose presence marks a store the boot has set up
// (restore_defaults resets a store that lacks it).  A store filled from the
// factory table, without an image, does not have it yet.
#define NVRAM_SETUP_MARK "router_name"
std::vector<NvramDefault>* load_defaults();
void free_defaults(std::vector<NvramDefault>* table);

// ---------------------------------------------------------------- files
// Write a key's value into a file (created 0644 unless it exists).
int write_nvram(const std::string& path, const std::string& key);
int fwritenvram(const std::string& key, FILE* file);
int nvram2file(const std::string& key, const std::string& path);

// ---------------------------------------------------------------- JSON
// The whole store as one JSON object of strings (sorted by key).  Bytes that
// are not UTF-8 are carried as described in json_bytes_encode (sys.h).
// -1 when the store cannot be read (*text is then empty).
int nvram_export_json(std::string* text);
// Replaces the whole store with the object's contents in one transaction.
// On a parse error, a non-object, a non-string value or a bad key nothing
// changes, *error says what is wrong and -1 is returned.  An entry whose key
// holds a control character (one an earlier store took) is left out with a
// log line; its key goes into *skipped when that is not null.
int nvram_import_json(
    const std::string& text, std::string* error, std::vector<std::string>* skipped = nullptr);

// ---------------------------------------------------------------- keys
// A key the store accepts: non-empty, at most NVRAM_KEY_MAX bytes, no NUL,
// no "=" and no control character (bytes below 0x20, and 0x7f), so that a
// key is always one word of one line.
#define NVRAM_KEY_MAX 511
bool nvram_valid_key(const std::string& key);

// ---------------------------------------------------------------- the command
// "nvram get|set|unset|show|commit|export|import ...": argv[0] is the
// program's name, the command word follows.  The exit status (0, or 1 with
// a message on standard error).  The seam must be set up (sys_init).
int nvram_main(int argc, char** argv);

// ---------------------------------------------------------------- process
// Closes the store of this process (tests; the store reopens on next use).
void nvram_close();
// Whether this process has the live store open (asking does not open it).
bool nvram_is_open();
// fn is called each time this process opens the live store, right after
// the open and before the call that opened it goes on; fn may use the
// store.  One hook per process; null removes it.  For what must follow the
// store's settings without opening the store itself (the debug setting of
// the logging library).
void nvram_set_open_hook(void (*fn)());
// fn is called, with the cause, when a read cannot be answered (see the top
// of this header); null restores the default, which logs "cannot read the
// live store: <cause>" to the system log and standard error, flushes the
// standard streams and ends the process with status 1.  A handler that
// returns lets the read return as for a missing key (or an empty store, or
// -1 where the call has a status).  One handler per process.
void nvram_set_failure_handler(void (*fn)(const std::string& why));

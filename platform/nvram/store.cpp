// The store's engine: one LMDB environment in RAM-backed /tmp shared by every
// invocation, opened lazily once per process.
//
// Three named databases live in it:
//   values  the configuration, key -> value
//   states  what nvram_states() recorded, one record per key list
//   meta    "filled" once the store has been filled after boot (the value
//           says from where: "image", "previous image" or "defaults")
//
// Every write is its own transaction, visible at once to every process.
// Each read is a read transaction of its own, begun and ended by the call:
// it holds a slot of the reader table only while it reads (MDB_NOTLS, the
// slot given back by the abort), so the table limits the reads under way,
// not the processes that have the store open.  The environment lives in
// tmpfs and is rebuilt from the image after a reboot, so it is opened
// without syncs.
#include "nvram.h"

#include "factory_table.h"
#include "nvram_image.h"
#include "store_internal.h"
#include "sys.h"

#include <lmdb.h>
#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Address space only: the file grows with its contents.  An image is never
// larger than a store can be.
constexpr size_t kMapSize = size_t(64) << 20;
static_assert(kMapSize == NVRAM_IMAGE_MAX, "the image bound is the map size");
// Slots of the reader table: reads under way at one moment, across every
// process.  Each takes 64 bytes of the lock file in tmpfs (64 KiB for the
// table), and only while it reads.
constexpr unsigned kMaxReaders = 1024;

struct Store {
    MDB_env* env = nullptr;
    MDB_dbi values = 0;
    MDB_dbi states = 0;
    MDB_dbi meta = 0;
    bool writable = false;    // opened for writing (else MDB_RDONLY)
    unsigned generation = 0;  // g_generation when it was opened
    std::string folder;       // host folder of "/" it belongs to (the
                              // simulation folder, or "/")
    bool ok = false;
    std::string why;  // when not ok: why it cannot be used
};

// Allocated on first use so that nothing runs before main().
Store* g_store = nullptr;
bool g_hooks = false;
// Called after each open (nvram_set_open_hook).
void (*g_open_hook)() = nullptr;
// Called when a read cannot be answered (nvram_set_failure_handler).
void (*g_failure_handler)(const std::string& why) = nullptr;
// Counts the fork()s this process descends from (set in each child): an
// environment opened under another count belongs to an ancestor.  (No
// getpid() on open or on each read.)
unsigned g_generation = 0;

MDB_val mval(const std::string& s) {
    MDB_val v;
    v.mv_size = s.size();
    v.mv_data = const_cast<char*>(s.data());
    return v;
}

std::string sval(const MDB_val& v) { return std::string(static_cast<const char*>(v.mv_data), v.mv_size); }

std::string mdb_error(int rc) {
    if (rc == MDB_MAP_FULL) return std::string("the store is full (") + mdb_strerror(rc) + ")";
    return mdb_strerror(rc);
}

// The cause of a failed write.  LMDB reports a write of its file that was
// cut short as EIO: in tmpfs that is a full file system.
std::string write_error(int rc) {
    if (rc == EIO)
        return std::string(mdb_strerror(rc)) + " (a write of " NVRAM_LIVE_PATH
                                               " was cut short: its file system is full or failing)";
    return mdb_error(rc);
}

// The default failure handler: the invocation ends here, before anything
// goes on with a view of the store that is not the store's.
void fail_invocation(const std::string& why) {
    store_log("cannot read the live store: " + why);
    fflush(stdout);
    fprintf(stderr, "nvram: cannot read the live store: %s\n", why.c_str());
    fflush(nullptr);
    std::exit(1);
}

void read_failed(const std::string& why) {
    if (g_failure_handler) g_failure_handler(why);
    else fail_invocation(why);
}

// Router folder of a router path ("/tmp" for "/tmp/.nvram.mdb").
std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool owned(const Store* s) { return s->generation == g_generation; }

void store_release(Store* s) {
    if (!s) return;
    // An environment inherited across fork() belongs to the parent: LMDB
    // must not be called on it here, so it is only forgotten.
    if (s->ok && owned(s)) mdb_env_close(s->env);
    delete s;
}

void store_forked() { g_generation++; }

// Puts the factory table or the image into a fresh store (inside the write
// transaction that sets the flag, so it happens once).
int fill(Store* s, MDB_txn* txn) {
    NvramEntries entries;
    std::string source = nvram_image_for_fill(&entries);
    // A store filled from the factory table has never been set up by the
    // boot: the key that marks a set-up store is left out, so the first
    // boot's restore_defaults performs the full factory reset (board
    // values, switch ports, radio keys) as on an erased flash.
    if (source == "defaults")
        for (unsigned i = 0; i < nvram_factory_count; i++)
            if (strcmp(nvram_factory_table[i].name, NVRAM_SETUP_MARK) != 0)
                entries.emplace_back(nvram_factory_table[i].name, nvram_factory_table[i].value);
    for (auto& [k, v] : entries) {
        if (!nvram_valid_key(k)) continue;
        MDB_val mk = mval(k), mv = mval(v);
        int rc = mdb_put(txn, s->values, &mk, &mv, 0);
        if (rc) return rc;
    }
    std::string flag = "filled";
    MDB_val mk = mval(flag), mv = mval(source);
    return mdb_put(txn, s->meta, &mk, &mv, 0);
}

// Finds the databases; on the first use after boot creates and fills them.
// A read-only environment cannot: *refill then asks for a writable one.
bool open_databases(Store* s, bool* refill) {
    MDB_txn* txn = nullptr;
    int rc = mdb_txn_begin(s->env, nullptr, MDB_RDONLY, &txn);
    if (rc) {
        s->why = "cannot begin a read: " + mdb_error(rc);
        return false;
    }
    rc = mdb_dbi_open(txn, "values", 0, &s->values);
    if (rc == 0) rc = mdb_dbi_open(txn, "states", 0, &s->states);
    if (rc == 0) rc = mdb_dbi_open(txn, "meta", 0, &s->meta);
    if (rc == 0) {
        std::string flag = "filled";
        MDB_val mk = mval(flag), mv;
        rc = mdb_get(txn, s->meta, &mk, &mv);
    }
    // Committing a read transaction keeps its database handles.
    if (rc == 0) rc = mdb_txn_commit(txn);
    else mdb_txn_abort(txn);
    if (rc == 0) return true;
    if (rc != MDB_NOTFOUND) {
        s->why = "cannot open its databases: " + mdb_error(rc);
        return false;
    }
    if (!s->writable) {
        *refill = true;
        return false;
    }
    rc = mdb_txn_begin(s->env, nullptr, 0, &txn);
    if (rc) {
        s->why = "cannot begin its first write: " + write_error(rc);
        return false;
    }
    rc = mdb_dbi_open(txn, "values", MDB_CREATE, &s->values);
    if (rc == 0) rc = mdb_dbi_open(txn, "states", MDB_CREATE, &s->states);
    if (rc == 0) rc = mdb_dbi_open(txn, "meta", MDB_CREATE, &s->meta);
    if (rc == 0) {
        // Another process may have filled it while this one waited.
        std::string flag = "filled";
        MDB_val mk = mval(flag), mv;
        rc = mdb_get(txn, s->meta, &mk, &mv);
        if (rc == MDB_NOTFOUND) rc = fill(s, txn);
    }
    if (rc == 0) rc = mdb_txn_commit(txn);
    else mdb_txn_abort(txn);
    if (rc) {
        s->why = "cannot fill it: " + write_error(rc);
        return false;
    }
    return true;
}

int env_open(Store* s, const std::string& path) {
    int rc = mdb_env_create(&s->env);
    if (rc) return rc;
    mdb_env_set_maxdbs(s->env, 3);
    mdb_env_set_mapsize(s->env, kMapSize);
    // Only the process that creates the lock file sizes the table; the
    // others take the size of the file.
    mdb_env_set_maxreaders(s->env, kMaxReaders);
    // A read-only environment maps the same store and shares its locks and
    // reader table, but leaves out the writer's descriptor and page lists.
    unsigned flags = MDB_NOSUBDIR | MDB_NOSYNC | MDB_NOMETASYNC | MDB_NOTLS;
    if (!s->writable) flags |= MDB_RDONLY;
    rc = mdb_env_open(s->env, path.c_str(), flags, 0600);
    if (rc) {
        mdb_env_close(s->env);
        s->env = nullptr;
    }
    return rc;
}

bool open_env(Store* s) {
    std::string path = sys_path(NVRAM_LIVE_PATH);
    // LMDB opens its lock file beside the store by name, following a link
    // there: a link in its place is removed, and LMDB makes the file anew.
    struct stat lock;
    if (sys_lstat(NVRAM_LIVE_PATH "-lock", &lock) == 0 && S_ISLNK(lock.st_mode))
        sys_unlink(NVRAM_LIVE_PATH "-lock");
    int rc = env_open(s, path);
    if (rc == ENOENT && !s->writable) {
        // No store yet: a writable open makes it.
        s->writable = true;
        rc = env_open(s, path);
    }
    if (rc == ENOENT) {
        // A simulation folder without /tmp yet: made shared and sticky, as
        // the boot makes it (the umask would take the bits away).
        std::string tmp = parent_of(NVRAM_LIVE_PATH);
        bool made = !sys_exists(tmp);
        if (sys_mkdir_p(tmp, 01777) == 0 && made) sys_chmod(tmp, 01777);
        rc = env_open(s, path);
    }
    if (rc) {
        s->why = "cannot open " NVRAM_LIVE_PATH ": " + mdb_error(rc);
        return false;
    }
    // Reader slots of processes that died during a read.
    int dead = 0;
    mdb_reader_check(s->env, &dead);
    bool refill = false;
    if (open_databases(s, &refill)) return true;
    mdb_env_close(s->env);
    s->env = nullptr;
    if (!refill) return false;
    // Not filled yet: that takes a writable environment.
    s->writable = true;
    return open_env(s);
}

// The store of this process, opened on first use (and again after fork()
// or a switch of the simulation folder); null (and *why) when it cannot be
// used.  A first use that only reads opens it read-only; the first write
// then opens it again for writing.
Store* store(bool write, std::string* why) {
    // The seam maps "/" to the simulation folder: a switch of folders
    // (tests, tools) is seen by comparing it.
    std::string folder = sys_path("/");
    if (g_store && g_store->folder == folder && owned(g_store)) {
        if (!g_store->ok) {
            *why = g_store->why;
            return nullptr;
        }
        if (g_store->writable || !write) return g_store;
    }
    store_release(g_store);
    g_store = nullptr;
    if (!g_hooks) {
        g_hooks = true;
        pthread_atfork(nullptr, nullptr, store_forked);
    }
    Store* s = new (std::nothrow) Store;
    if (!s) {
        *why = "out of memory";
        return nullptr;
    }
    s->generation = g_generation;
    s->folder = std::move(folder);
    s->writable = write;
    s->ok = open_env(s);
    if (!s->ok && write) {
        // A store that cannot be written may still be read (a read-only
        // /tmp): the next read opens it read-only.
        *why = s->why;
        delete s;
        return nullptr;
    }
    g_store = s;
    if (!s->ok) {
        *why = s->why;
        return nullptr;
    }
    // The hook may read the store: it is in place already.
    if (g_open_hook) g_open_hook();
    if (g_store != s) {
        *why = "closed while it was being opened";
        return nullptr;
    }
    return s;
}

// A read transaction of its own for one read, or null once the failure
// handler has been told why there is none.
MDB_txn* begin_read(Store** out) {
    std::string why;
    Store* s = store(false, &why);
    if (!s) {
        read_failed(why);
        return nullptr;
    }
    MDB_txn* txn = nullptr;
    int rc = mdb_txn_begin(s->env, nullptr, MDB_RDONLY, &txn);
    if (rc == MDB_MAP_RESIZED) {
        mdb_env_set_mapsize(s->env, 0);
        rc = mdb_txn_begin(s->env, nullptr, MDB_RDONLY, &txn);
    }
    if (rc) {
        read_failed("cannot begin a read: " + mdb_error(rc));
        return nullptr;
    }
    *out = s;
    return txn;
}

// Runs body(store, txn) in one write transaction; body returns an LMDB
// result.  0 when committed, -1 (logged) otherwise.
template <class Body>
int write_txn(const char* what, Body&& body) {
    std::string why;
    Store* s = store(true, &why);
    if (!s) {
        store_log(std::string("cannot ") + what + ": " + why);
        return -1;
    }
    MDB_txn* txn = nullptr;
    int rc = mdb_txn_begin(s->env, nullptr, 0, &txn);
    if (rc == MDB_MAP_RESIZED) {
        mdb_env_set_mapsize(s->env, 0);
        rc = mdb_txn_begin(s->env, nullptr, 0, &txn);
    }
    if (rc == 0) {
        rc = body(s, txn);
        if (rc == 0) rc = mdb_txn_commit(txn);
        else mdb_txn_abort(txn);
    }
    if (rc) {
        store_log(std::string("cannot ") + what + ": " + write_error(rc));
        return -1;
    }
    return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> split_words(const std::string& list) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && is_blank(list[i])) i++;
        size_t start = i;
        while (i < list.size() && !is_blank(list[i])) i++;
        if (i > start) words.push_back(list.substr(start, i - start));
    }
    return words;
}

// Record key of a state: the tag and the name when it fits, else the tag
// "H" and a hash; the record itself starts with the name, so two names
// with the same hash only ever read as "changed".
std::string state_key(char tag, const std::string& name) {
    if (name.size() + 1 <= NVRAM_KEY_MAX) return std::string(1, tag) + name;
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[24];
    snprintf(buf, sizeof buf, "H%c%016llx", tag, static_cast<unsigned long long>(h));
    return buf;
}

// Compares the current values of keys with the record under rkey, stores
// the new record; *changed says whether they differed.
int record_states(
    const std::string& name, const std::string& rkey, const std::vector<std::string>& keys, bool* changed) {
    *changed = true;
    return write_txn("record states", [&](Store* s, MDB_txn* txn) {
        std::string record = name;
        record.push_back('\0');
        for (auto& k : keys) {
            MDB_val mk, mv;
            if (nvram_valid_key(k)) {
                mk = mval(k);
                int rc = mdb_get(txn, s->values, &mk, &mv);
                if (rc == 0) record.append(static_cast<const char*>(mv.mv_data), mv.mv_size);
                else if (rc != MDB_NOTFOUND) return rc;
            }
            record.push_back('\0');
        }
        MDB_val mk = mval(rkey), mv;
        int rc = mdb_get(txn, s->states, &mk, &mv);
        if (rc == 0) *changed = sval(mv) != record;
        else if (rc != MDB_NOTFOUND) return rc;
        if (!*changed) return 0;
        MDB_val nv = mval(record);
        return mdb_put(txn, s->states, &mk, &nv, 0);
    });
}

}  // namespace

void store_log(const std::string& msg) { sys_syslog(LOG_ERR, "nvram", msg); }

bool store_key_storable(const std::string& key) {
    if (key.empty() || key.size() > NVRAM_KEY_MAX) return false;
    return key.find('=') == std::string::npos && key.find('\0') == std::string::npos;
}

bool nvram_valid_key(const std::string& key) {
    if (key.empty() || key.size() > NVRAM_KEY_MAX) return false;
    for (char ch : key) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '=') return false;
    }
    return true;
}

std::string store_shown(const std::string& key) {
    std::string out;
    for (size_t i = 0; i < key.size() && i < 64; i++)
        out.push_back(key[i] >= 0x20 && key[i] < 0x7f ? key[i] : '?');
    if (key.size() > 64) out += "...";
    return out;
}

bool store_value_valid(const std::string& value) { return value.find('\0') == std::string::npos; }

bool store_get(const std::string& key, std::string* value) {
    if (!nvram_valid_key(key)) return false;
    Store* s = nullptr;
    MDB_txn* txn = begin_read(&s);
    if (!txn) return false;
    MDB_val mk = mval(key), mv;
    int rc = mdb_get(txn, s->values, &mk, &mv);
    if (rc == 0 && value) value->assign(static_cast<const char*>(mv.mv_data), mv.mv_size);
    // The abort gives the slot back.
    mdb_txn_abort(txn);
    if (rc == 0 || rc == MDB_NOTFOUND) return rc == 0;
    read_failed("cannot read \"" + store_shown(key) + "\": " + mdb_error(rc));
    return false;
}

bool store_snapshot(NvramEntries* out) {
    out->clear();
    Store* s = nullptr;
    MDB_txn* txn = begin_read(&s);
    if (!txn) return false;
    MDB_cursor* cur = nullptr;
    int rc = mdb_cursor_open(txn, s->values, &cur);
    if (rc == 0) {
        MDB_val mk, mv;
        for (rc = mdb_cursor_get(cur, &mk, &mv, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(cur, &mk, &mv, MDB_NEXT))
            out->emplace_back(sval(mk), sval(mv));
        mdb_cursor_close(cur);
    }
    mdb_txn_abort(txn);
    if (rc != MDB_NOTFOUND) {
        out->clear();
        read_failed("cannot list the entries: " + mdb_error(rc));
        return false;
    }
    return true;
}

int store_apply(const NvramEntries& set, const std::vector<std::string>& unset) {
    for (auto& [k, v] : set)
        if (!nvram_valid_key(k) || !store_value_valid(v)) return -1;
    for (auto& k : unset)
        if (!nvram_valid_key(k)) return -1;
    return write_txn("write the store", [&](Store* s, MDB_txn* txn) {
        for (auto& [k, v] : set) {
            MDB_val mk = mval(k), mv = mval(v);
            int rc = mdb_put(txn, s->values, &mk, &mv, 0);
            if (rc) return rc;
        }
        for (auto& k : unset) {
            MDB_val mk = mval(k);
            int rc = mdb_del(txn, s->values, &mk, nullptr);
            if (rc && rc != MDB_NOTFOUND) return rc;
        }
        return 0;
    });
}

int store_replace_all(const NvramEntries& entries) {
    for (auto& [k, v] : entries)
        if (!nvram_valid_key(k) || !store_value_valid(v)) return -1;
    return write_txn("replace the store", [&](Store* s, MDB_txn* txn) {
        int rc = mdb_drop(txn, s->values, 0);
        for (auto it = entries.begin(); rc == 0 && it != entries.end(); ++it) {
            MDB_val mk = mval(it->first), mv = mval(it->second);
            rc = mdb_put(txn, s->values, &mk, &mv, 0);
        }
        return rc;
    });
}

int nvram_clear() {
    return write_txn("clear the store", [](Store* s, MDB_txn* txn) { return mdb_drop(txn, s->values, 0); });
}

int nvram_states(const std::string& list) {
    bool changed = true;
    if (record_states(list, state_key('L', list), split_words(list), &changed) != 0)
        return 1;  // unknown counts as changed: the service gets started
    return changed ? 1 : 0;
}

void nvram_delstates(const std::string& list) {
    std::string rkey = state_key('L', list);
    write_txn("forget states", [&](Store* s, MDB_txn* txn) {
        MDB_val mk = mval(rkey);
        int rc = mdb_del(txn, s->states, &mk, nullptr);
        return rc == MDB_NOTFOUND ? 0 : rc;
    });
}

// Kept apart from the lists of nvram_states, so that a one-key check and a
// service's key list never consume each other's change.
int nvram_state_change(const std::string& key) {
    bool changed = true;
    if (record_states(key, state_key('K', key), {key}, &changed) != 0) return 1;
    return changed ? 1 : 0;
}

int nvram_commit() {
    NvramEntries all;
    if (!store_snapshot(&all)) {
        store_log("commit failed: the live store cannot be read");
        return -1;
    }
    if (nvram_image_write(NVRAM_IMAGE_PATH, nvram_image_encode(all)) != 0) return -1;
    sys_trace("{\"op\":\"nvram_commit\",\"entries\":" + std::to_string(all.size()) + "}");
    return 0;
}

namespace {

// The detached commit; a store it had to open for itself (the one of the
// caller belongs to the caller) is closed again.
int commit_detached(void*) {
    bool had_store = nvram_is_open();
    int rc = nvram_commit();
    if (!had_store) nvram_close();
    return rc == 0 ? 0 : 1;
}

}  // namespace

// The seam runs the commit in a process of its own, reparented to init, so
// nobody waits for the flash (in simulation: before it returns, so
// scenarios stay deterministic).  When no process can be started the
// caller commits itself.
int nvram_async_commit() {
    int rc = sys_detached(commit_detached, nullptr);
    if (rc < 0) return nvram_commit();
    return rc == 0 ? 0 : -1;
}

bool nvram_is_open() { return g_store && g_store->ok && owned(g_store); }

void nvram_set_open_hook(void (*fn)()) { g_open_hook = fn; }

void nvram_set_failure_handler(void (*fn)(const std::string& why)) { g_failure_handler = fn; }

void nvram_close() {
    store_release(g_store);
    g_store = nullptr;
}

// Cost of the store's calls on a store of 4,000 keys (a simulation folder
// below $TMPDIR).  Results are summarised in docs/store.md.
#include "nvram.h"
#include "nvram_image.h"
#include "sys.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// BM_OpenAndRead100 reads up to key3960, so a count below 3961 would turn some of its reads into
// misses.
constexpr int kKeys = 4000;

std::string key_name(int i) { return "key" + std::to_string(i); }

// Builds the store in a fresh folder and removes it again. The folder is selected before the clear
// and the fill, so that both act on the store below it.
class BenchStore {
public:
    BenchStore() {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/store_benchXXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable buffer ending in a
        // null byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        root_ = mkdtemp(buf.data()) ? buf.data() : "";
        sys_select(root_);
        std::vector<std::pair<std::string, std::string>> set;
        // Value lengths vary with a period of 50: key0 gets no padding, key49 gets 49 x's, key50
        // none again.
        for (int i = 0; i < kKeys; i++)
            set.emplace_back(key_name(i), "value-" + std::to_string(i) + std::string(i % 50, 'x'));
        nvram_clear();
        nvram_set_many(set);
    }
    ~BenchStore() {
        // Close the store before its folder goes away.
        nvram_close();
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }

private:
    std::string root_;
};

// The static is built on the first call and destroyed at exit, so all benchmarks share one store
// and see what earlier ones wrote. Calling this ahead of the timing loop keeps the fill out of the
// results.
void setup() { static BenchStore store; }

void BM_Get(benchmark::State& state) {
    setup();
    std::vector<std::string> keys;
    // Names are built up front so that only the lookup is timed; the step of 37 spreads 109 keys
    // from key0 to key3996.
    for (int i = 0; i < kKeys; i += 37) keys.push_back(key_name(i));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(nvram_safe_get(keys[i]));
        if (++i == keys.size()) i = 0;
    }
}
BENCHMARK(BM_Get);

void BM_GetMissing(benchmark::State& state) {
    setup();
    for (auto _ : state) benchmark::DoNotOptimize(nvram_safe_get("no_such_key"));
}
BENCHMARK(BM_GetMissing);

void BM_Set(benchmark::State& state) {
    setup();
    int n = 0;
    // Within a run a key gets a new value each time round: key0 is set to "0", then to "4000".
    // Building both strings is part of the measured time.
    for (auto _ : state) nvram_set(key_name(n % kKeys), std::to_string(n)), n++;
}
BENCHMARK(BM_Set);

const char kDeps[] =
    "sshd_enable http_username http_passwd sshd_rsa_host_key sshd_authorized_keys "
    "sshd_port sshd_passwd_auth sshd_forwarding";

void BM_StatesUnchanged(benchmark::State& state) {
    setup();
    // A first call outside the loop keeps any one-time work out of the timing.
    nvram_states(kDeps);
    for (auto _ : state) benchmark::DoNotOptimize(nvram_states(kDeps));
}
BENCHMARK(BM_StatesUnchanged);

void BM_StatesChanged(benchmark::State& state) {
    setup();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rising number changes one of the keys in kDeps before each timed call.
        nvram_seti("sshd_port", n++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(nvram_states(kDeps));
    }
}
BENCHMARK(BM_StatesChanged);

// What one invocation pays for the store: open it and read 100 keys.
void BM_OpenAndRead100(benchmark::State& state) {
    setup();
    std::vector<std::string> keys;
    for (int i = 0; i < 100; i++) keys.push_back(key_name(i * 40));
    for (auto _ : state) {
        nvram_close();
        for (auto& k : keys) benchmark::DoNotOptimize(nvram_safe_get(k));
    }
}
BENCHMARK(BM_OpenAndRead100);

void BM_Getall(benchmark::State& state) {
    setup();
    for (auto _ : state) benchmark::DoNotOptimize(nvram_getall());
}
BENCHMARK(BM_Getall);

void BM_Commit(benchmark::State& state) {
    setup();
    for (auto _ : state) nvram_commit();
}
BENCHMARK(BM_Commit)->Unit(benchmark::kMillisecond);

// The part of a commit that does not wait for the disk: the image of the
// 4,000 keys with its checksum, and the checksum alone.
void BM_ImageEncode(benchmark::State& state) {
    setup();
    auto all = nvram_getall();
    for (auto _ : state) benchmark::DoNotOptimize(nvram_image_encode(all));
}
BENCHMARK(BM_ImageEncode)->Unit(benchmark::kMicrosecond);

void BM_ImageCrc(benchmark::State& state) {
    setup();
    std::string image = nvram_image_encode(nvram_getall());
    for (auto _ : state) benchmark::DoNotOptimize(nvram_crc32(image.data(), image.size()));
    // Set after the loop, when the iteration count is final; it makes the report show bytes per
    // second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
}
BENCHMARK(BM_ImageCrc)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

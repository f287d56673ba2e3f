// Microbenchmarks of the two passes over a file's data: the detection scan
// and the translation loop, each alone, on German text in code page 437
// (CR LF) and in UTF-8 (LF).  Each reports bytes per second and, as the
// counter x_memcpy, its time over the time of memcpy of the same buffer.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "detect.h"
#include "german_text.h"
#include "passed_over.h"
#include "translate.h"

namespace {

// Beyond the second-level cache, and large enough for the scan in parts and
// the translation in pieces; it may still fit a large last-level cache
// (32 MB on the machine of the figures in bench/README.md), which is why
// the scan's share of a run is taken from umx_scan_time on the whole file
// instead.
constexpr size_t kBufferBytes = 16 << 20;
// Small enough to stay in the second-level cache with its output: the
// loop's own cost, without the memory's.
constexpr size_t kCachedBytes = 128 << 10;

// The text followed by the NUL the reader puts behind the data.
struct Input {
    std::string bytes;
    long count() const { return long(bytes.size()) - 1; }
    const unsigned char* data() const {
        return reinterpret_cast<const unsigned char*>(bytes.data());
    }
};

const Input& utf8_input() {
    static const Input in{umxbench::utf8_text(kBufferBytes, 1) + '\0'};
    return in;
}

const Input& cp437_input() {
    static const Input in{umxbench::to_cp437_crlf(umxbench::utf8_text(kBufferBytes, 1)) + '\0'};
    return in;
}

const Input& cp437_cached_input() {
    static const Input in{cp437_input().bytes.substr(0, kCachedBytes) + '\0'};
    return in;
}

// Best of a number of memcpy runs of the input's bytes into a buffer of
// the same size, in seconds: the floor that every pass is held against.
double memcpy_seconds(const Input& in) {
    std::vector<char> to(in.bytes.size());
    double best = 1e9;
    for (int r = 0; r < 20; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), in.bytes.data(), size_t(in.count()));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

// Times the benchmark loop by the wall clock, so that its time per pass can
// be set against memcpy's.
class Timed {
public:
    explicit Timed(benchmark::State& state) : fState(state) {}
    template <class Pass>
    void run(Pass pass) {
        auto t0 = std::chrono::steady_clock::now();
        for (auto _ : fState) pass();
        fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    void report(const Input& in) {
        const double per_pass = fSeconds / double(fState.iterations());
        fState.SetBytesProcessed(int64_t(fState.iterations()) * int64_t(in.count()));
        fState.counters["x_memcpy"] = per_pass / memcpy_seconds(in);
    }

private:
    benchmark::State& fState;
    double fSeconds = 0;
};

// Discards the output; the loop's own buffer is the cost being measured.
struct NullSink : ByteSink {
    size_t total = 0;
    void write(const char* bytes, size_t count) override {
        benchmark::DoNotOptimize(bytes);
        total += count;
    }
};

void BM_Memcpy(benchmark::State& state, const Input& (*input)()) {
    const Input& in = input();
    std::vector<char> to(in.bytes.size());
    Timed t(state);
    t.run([&] {
        std::memcpy(to.data(), in.bytes.data(), size_t(in.count()));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    });
    t.report(in);
}

void BM_Scan(benchmark::State& state, const Input& (*input)()) {
    const Input& in = input();
    Timed t(state);
    t.run([&] {
        ScanResult r = scan_data(in.data(), in.count());
        benchmark::DoNotOptimize(r);
    });
    t.report(in);
}

// The translation of one conversion: the table set up as the writer does
// for the mode and source style, then the loop over the whole buffer.
void BM_Translate(benchmark::State& state, const Input& (*input)(), int mode, int style,
                  int flags) {
    const Input& in = input();
    std::array<TableEntry, kTableSize> table;
    ConvertOptions options;
    options.mode = mode;
    setup_table(table.data(), options, style, flags, false);
    CompiledTable compiled(table.data(), false);
    NullSink sink;
    Timed t(state);
    t.run([&] { compiled.translate(in.data(), in.count(), sink); });
    benchmark::DoNotOptimize(sink.total);
    t.report(in);
}

// The reference loop, for scale.
void BM_TranslatePlain(benchmark::State& state, const Input& (*input)(), int mode, int style,
                       int flags) {
    const Input& in = input();
    std::array<TableEntry, kTableSize> table;
    ConvertOptions options;
    options.mode = mode;
    setup_table(table.data(), options, style, flags, false);
    NullSink sink;
    Timed t(state);
    t.run([&] { translate_plain(table.data(), false, in.data(), in.count(), sink); });
    benchmark::DoNotOptimize(sink.total);
    t.report(in);
}

// The content check of one small file (2 KB of the German text, as the
// 10,000 files of the batch figures are): what each file costs before
// its conversion.
void BM_BinaryCheck(benchmark::State& state) {
    const std::string text = cp437_input().bytes.substr(0, 2048);
    for (auto _ : state) {
        const char* kind = binary_kind(text, text.size(), false);
        benchmark::DoNotOptimize(kind);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

constexpr int kLfCr = kHasLF | kHasCR;

BENCHMARK_CAPTURE(BM_Memcpy, cp437, cp437_input);
BENCHMARK_CAPTURE(BM_Memcpy, utf8, utf8_input);
BENCHMARK_CAPTURE(BM_Scan, cp437, cp437_input);
BENCHMARK_CAPTURE(BM_Scan, utf8, utf8_input);
BENCHMARK_CAPTURE(BM_Translate, pc_import, cp437_input, kModeImport, kStylePc, kLfCr);
BENCHMARK_CAPTURE(BM_Translate, pc_import_cached, cp437_cached_input, kModeImport, kStylePc, kLfCr);
BENCHMARK_CAPTURE(BM_Translate, native_base, utf8_input, kModeImport, kStyleNative, kHasLF);
BENCHMARK_CAPTURE(BM_Translate, html_export, utf8_input, kModeHtml, kStyleNative, kHasLF);
BENCHMARK_CAPTURE(BM_Translate, hex_dump, utf8_input, kModeHex, kStyleNative, kHasLF);
BENCHMARK_CAPTURE(BM_TranslatePlain, pc_import, cp437_input, kModeImport, kStylePc, kLfCr);
// Last: it has no x_memcpy, and the CSV report takes its columns from the
// first run, which must therefore have every counter the later ones have.
BENCHMARK(BM_BinaryCheck);

}  // namespace

BENCHMARK_MAIN();

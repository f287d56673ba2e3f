// umx_bench_gen: writes the benchmark's inputs into a folder.
//
//   umx_bench_gen DIR [--mb N] [--files N]
//   umx_bench_gen --cp437 FILE --mib N
//
//   DIR/de-cp437.txt     N MB (default 200, 1 MB = 10^6 bytes) of German text
//                        in code page 437 with CR LF line ends
//   DIR/de-utf8.txt      the same text in UTF-8 with LF line ends
//   DIR/de-utf8-50M.txt  its first 50 MB (whole paragraphs)
//   DIR/files/           N (default 10000) files of about 2 KB each, in
//                        code page 437 with CR LF line ends
//
// The second form writes only FILE: at least N MiB of the same kind of
// text in code page 437 with CR LF (64 MB of whole paragraphs from a seed
// of its own, repeated), for a file too large to keep among the inputs.
//
// The output depends only on the parameters: the same seed gives the
// same bytes on every machine.  When DIR/inputs.stamp records the same
// parameters, the inputs are taken as they are and nothing is written.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "german_text.h"

namespace {

constexpr uint64_t kSeed = 0x556D6C6175746978ull;  // "Umlautix"
constexpr size_t kMB = 1000 * 1000;
constexpr size_t kSliceBytes = 50 * kMB;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "umx_bench_gen: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

FILE* open_out(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die(path);
    return f;
}

void put(FILE* f, const std::string& bytes, const std::string& path) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) die(path);
}

void close_out(FILE* f, const std::string& path) {
    if (std::fclose(f) != 0) die(path);
}

void write_large(const std::string& dir, size_t cp437_bytes) {
    const std::string cp437_path = dir + "/de-cp437.txt";
    const std::string utf8_path = dir + "/de-utf8.txt";
    const std::string slice_path = dir + "/de-utf8-50M.txt";
    FILE* cp437 = open_out(cp437_path);
    FILE* utf8 = open_out(utf8_path);
    FILE* slice = open_out(slice_path);
    umxbench::GermanText gen(kSeed);
    size_t cp437_done = 0, utf8_done = 0;
    std::string chunk;
    while (cp437_done < cp437_bytes) {
        // Whole paragraphs, about 1 MB at a time.
        chunk.clear();
        while (chunk.size() < kMB) gen.paragraph(chunk);
        const std::string dos = umxbench::to_cp437_crlf(chunk);
        put(cp437, dos, cp437_path);
        put(utf8, chunk, utf8_path);
        if (utf8_done < kSliceBytes) put(slice, chunk, slice_path);
        cp437_done += dos.size();
        utf8_done += chunk.size();
    }
    close_out(cp437, cp437_path);
    close_out(utf8, utf8_path);
    close_out(slice, slice_path);
}

void write_cp437(const std::string& path, uint64_t bytes) {
    // 64 MB of whole paragraphs, written again and again: a file of
    // gigabytes is made in the time its writes take.
    umxbench::GermanText gen(kSeed ^ 0x3437ull);
    std::string text;
    while (text.size() < 64 * kMB) gen.paragraph(text);
    const std::string dos = umxbench::to_cp437_crlf(text);
    FILE* out = open_out(path);
    for (uint64_t done = 0; done < bytes; done += dos.size()) put(out, dos, path);
    close_out(out, path);
}

void write_small(const std::string& dir, int count) {
    const std::string folder = dir + "/files";
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) die(folder);
    for (int i = 0; i < count; ++i) {
        umxbench::GermanText gen(kSeed + 1 + uint64_t(i));
        // 1.5 KB to 2.5 KB, about 2 KB on average.
        const size_t want = 1536 + size_t(i) * 7919 % 1024;
        std::string text;
        while (text.size() < want) gen.paragraph(text);
        char name[32];
        std::snprintf(name, sizeof name, "/f%05d.txt", i);
        const std::string path = folder + name;
        FILE* f = open_out(path);
        put(f, umxbench::to_cp437_crlf(text), path);
        close_out(f, path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--cp437") == 0 && std::strcmp(argv[3], "--mib") == 0) {
        const long mib = std::atol(argv[4]);
        if (mib < 1) {
            std::fprintf(stderr, "umx_bench_gen: bad size\n");
            return 2;
        }
        write_cp437(argv[2], uint64_t(mib) << 20);
        return 0;
    }
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: umx_bench_gen DIR [--mb N] [--files N]\n"
                             "       umx_bench_gen --cp437 FILE --mib N\n");
        return 2;
    }
    const std::string dir = argv[1];
    long mb = 200, files = 10000;
    for (int a = 2; a + 1 < argc; a += 2) {
        if (std::strcmp(argv[a], "--mb") == 0)
            mb = std::atol(argv[a + 1]);
        else if (std::strcmp(argv[a], "--files") == 0)
            files = std::atol(argv[a + 1]);
    }
    if (mb < 1 || files < 0) {
        std::fprintf(stderr, "umx_bench_gen: bad size\n");
        return 2;
    }
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) die(dir);

    char stamp[128];
    std::snprintf(stamp, sizeof stamp, "seed %llx mb %ld files %ld v1\n",
                  static_cast<unsigned long long>(kSeed), mb, files);
    const std::string stamp_path = dir + "/inputs.stamp";
    if (FILE* f = std::fopen(stamp_path.c_str(), "r")) {
        char have[128] = {};
        size_t n = std::fread(have, 1, sizeof have - 1, f);
        std::fclose(f);
        if (n == std::strlen(stamp) && std::memcmp(have, stamp, n) == 0) {
            std::printf("inputs in %s are up to date\n", dir.c_str());
            return 0;
        }
    }
    std::remove(stamp_path.c_str());
    write_large(dir, size_t(mb) * kMB);
    write_small(dir, int(files));
    FILE* f = open_out(stamp_path);
    put(f, stamp, stamp_path);
    close_out(f, stamp_path);
    std::printf("inputs written to %s\n", dir.c_str());
    return 0;
}

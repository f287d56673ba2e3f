// A batch run of umx as a user makes one: what is passed over and why, the
// reasons on standard error, folders walked with -r, a second run that
// converts nothing.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "faults_support.h"
#include "support.h"

using umxtest::escaped;
using umxtest::exists;
using umxtest::list_dir;
using umxtest::read_file;
using umxtest::run_umx_in;
using umxtest::run_umx_as_typed;
using umxtest::RunResult;
using umxtest::ScratchDir;
using umxtest::write_file;

namespace {

const std::string kPc = "Gr\x94\xE1" "e\r\n";
const std::string kUtf8 = "Gr\xC3\xB6\xC3\x9F" "e\n";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// Every signature of a binary file, in every naming: the file is passed
// over untouched with its kind named; with --force it is converted.
TEST(Batch, BinaryFilesArePassedOver) {
    ScratchDir dir;
    const struct {
        const char* leaf;
        std::string head;
        const char* kind;
    } cases[] = {
        {"prog", std::string("\x7F" "ELF\x02\x01\x01\x00", 8), "ELF program"},
        {"logo.png", "\x89PNG\r\n\x1A\n", "PNG image"},
        {"photo.jpg", "\xFF\xD8\xFF\xE0", "JPEG image"},
        {"old.gif", "GIF87a", "GIF image"},
        {"new.gif", "GIF89a", "GIF image"},
        {"paper.pdf", "%PDF-1.4", "PDF document"},
        {"docs.zip", "PK\x03\x04", "ZIP archive"},
        {"log.gz", "\x1F\x8B\x08", "gzip file"},
        {"log.bz2", "BZh9", "bzip2 file"},
        {"log.xz", std::string("\xFD" "7zXZ\x00", 6), "xz file"},
        {"log.zst", "\x28\xB5\x2F\xFD", "zstd file"},
        {"all.7z", "7z\xBC\xAF\x27\x1C", "7-Zip archive"},
        {"le32.txt", std::string("\xFF\xFE\x00\x00G\x00\x00\x00", 8), "UTF-32 text"},
        {"be32.txt", std::string("\x00\x00\xFE\xFF", 4), "UTF-32 text"},
    };
    for (const char* naming : {"backup", "beside", "inplace"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.leaf) + ", " + naming);
            const std::string file = dir / c.leaf;
            const std::string bytes = c.head + "\x84\x94\x81 text\r\n";
            write_file(file, bytes);
            ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
            RunResult r = run_umx_in({"-o", naming, file});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "umx: '" + file + "' is a binary file (" + c.kind +
                                 "; use --force), skipped\n"
                                 "umx: 0 converted, 1 skipped (1 binary file), 0 failed\n");
            EXPECT_EQ(read_file(file), bytes);
            struct stat st;
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0755u);
            EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{c.leaf});
            ::unlink(file.c_str());
        }
    }
    // Text that merely starts like one: "BZh" without its digit.
    write_file(dir / "note", "BZh. " + kPc);
    EXPECT_EQ(run_umx_in({"-o", "inplace", dir / "note"}).status, 0);
    EXPECT_EQ(read_file(dir / "note").substr(0, 5 + kUtf8.size()), "BZh. " + kUtf8);
    write_file(dir / "forced.png", "\x89PNG\r\n\x1A\n" + kPc);
    RunResult r = run_umx_in({"--force", "-o", "beside", dir / "forced.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "umx: 1 converted, 0 skipped, 0 failed\n");
    EXPECT_TRUE(exists(dir / "forced.png-N"));
}

namespace {

// `n` bytes of noise, the same every time: what compressed or sampled
// data looks like, NULs and control bytes among them.
std::string noise(size_t n, uint32_t seed = 23) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += char(seed >> 23);
    }
    return bytes;
}

std::string bytes_of(const char* literal, size_t n) { return std::string(literal, n); }

}  // namespace

// Binary files found by their content, each kind as its header begins
// and with data behind it: passed over with their kind named, untouched,
// in place too; --detect says "binary" and --why the kind.  Text with
// what old text files hold (NUL padding at the end, overstrike, escape
// sequences, page breaks, ^Z, a first word like a signature) converts.
TEST(Batch, BinaryFilesAreFoundByTheirContent) {
    ScratchDir dir;
    std::string tar = "brief.txt" + std::string(91, '\0') + "0000644" + std::string(150, '\0');
    tar += bytes_of("ustar\0" "00", 8) + std::string(247, '\0') + kPc + std::string(500, '\0');
    std::string utf16le, utf16be;
    for (char c : std::string("Gr\xFC\xDF" "e aus M\xFCnchen\r\n")) {
        utf16le += std::string{c, '\0'};
        utf16be += std::string{'\0', c};
    }
    const std::string control_noise = [] {
        std::string n = noise(600);
        for (char& c : n) c = c ? c : 'x';  // no NUL at all
        return n;
    }();
    const struct {
        const char* leaf;
        std::string bytes;
        const char* kind;
    } cases[] = {
        {"archive.tar", tar, "tar archive"},
        {"gnu.tar", "brief.txt" + std::string(248, '\0') + bytes_of("ustar  \0", 8) + noise(300),
         "tar archive"},
        {"kunden.db", bytes_of("SQLite format 3\0\x10\0\x01\x01\0@  ", 24) + noise(2000), "SQLite database"},
        {"setup.exe", bytes_of("MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0", 16) + noise(500), "DOS or Windows program"},
        {"Hallo.class", bytes_of("\xCA\xFE\xBA\xBE\0\0\0\x37\0\x1D", 10) + noise(300), "Java class"},
        {"brief.doc", bytes_of("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10) + noise(500), "OLE document"},
        {"alles.rar", bytes_of("Rar!\x1A\x07\0\xCF\x90\x73", 10) + noise(500), "RAR archive"},
        {"bild.bmp", bytes_of("BM\x36\x03\0\0\0\0\0\0\x36\0\0\0\x28\0", 16) + noise(800), "BMP image"},
        {"ton.wav", bytes_of("RIFF\x24\x10\0\0WAVEfmt \x10\0\0\0", 20) + noise(800), "WAV audio"},
        {"lied.mp3", bytes_of("ID3\x04\0\0\0\0\0\x23TIT2", 14) + noise(800), "MP3 audio"},
        // Frames without a tag: their first NUL may come late; their
        // control bytes tell.
        {"frames.mp3", "\xFF\xFB\x90\x64" + control_noise, "MP3 audio"},
        {"ton.ogg", bytes_of("OggS\0\x02\0\0\0\0\0\0\0\0", 14) + noise(500), "Ogg media"},
        {"scan.tif", bytes_of("II*\0\x08\0\0\0", 8) + noise(500), "TIFF image"},
        {"scan-mm.tif", bytes_of("MM\0*\0\0\0\x08", 8) + noise(500), "TIFF image"},
        {"modul.pyc", bytes_of("\xA7\x0D\x0D\x0A\0\0\0\0", 8) + noise(200), "Python byte code"},
        {"le.txt", utf16le, "UTF-16 text without a byte order mark"},
        {"be.txt", utf16be, "UTF-16 text without a byte order mark"},
        {"zeros", std::string(3000, '\0') + "x" + std::string(3000, '\0'), "NUL bytes"},
        {"disk.img", std::string(9000, '\0'), "NUL bytes"},
        {"noise", control_noise, "control characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::string file = dir / c.leaf;
        write_file(file, c.bytes);
        RunResult r = run_umx_in({"-o", "inplace", file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "umx: '" + file + "' is a binary file (" + c.kind +
                             "; use --force), skipped\n"
                             "umx: 0 converted, 1 skipped (1 binary file), 0 failed\n");
        EXPECT_EQ(read_file(file), c.bytes);
        RunResult d = run_umx_in({"--detect", "--why", file});
        EXPECT_EQ(d.status, 0) << d.err;
        EXPECT_EQ(d.out.rfind(file + "\tbinary\t", 0), 0u) << d.out;
        EXPECT_TRUE(has(d.out, "\n  binary: " + std::string(c.kind) + "\n")) << d.out;
        ::unlink(file.c_str());
    }

    const struct {
        const char* leaf;
        std::string before, after;  // around the PC text
    } texts[] = {
        {"padded.txt", "", std::string(700, '\0')},
        {"overstrike.txt", "N\bNA\bAM\bME\bE\n     ", ""},
        {"printer.txt", "\x1B" "E\x1B(s3B", "\f\x1A"},
        {"mz.txt", "MZ-Fahrer: ", ""},
        // "ustar" at byte 257 as a word's part, where tar has its mark.
        {"neustart.txt", std::string(255, '-') + "Neustart: ", ""},
        {"bmw.txt", "BMW ", ""},
        {"id3.txt", "ID3-Tags: ", ""},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.leaf);
        const std::string file = dir / t.leaf;
        write_file(file, t.before + kPc + t.after);
        RunResult r = run_umx_in({"-o", "beside", file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "umx: 1 converted, 0 skipped, 0 failed\n");
        EXPECT_TRUE(has(read_file(file + "-N"), kUtf8)) << escaped(read_file(file + "-N"));
    }

    // NUL bytes in text: binary by default; meant, with --nul given (but a
    // database stays one); --force converts anything.
    write_file(dir / "nuls.txt", bytes_of("Gr\x94\xE1\0e\r\n", 8) + kPc);
    RunResult plain = run_umx_in({"-o", "beside", dir / "nuls.txt"});
    EXPECT_TRUE(has(plain.err, "is a binary file (NUL bytes; use --force)")) << plain.err;
    RunResult meant = run_umx_in({"-o", "beside", "--nul", "drop", dir / "nuls.txt"});
    EXPECT_EQ(meant.err, "umx: 1 converted, 0 skipped, 0 failed\n");
    EXPECT_EQ(umxtest::body_of(read_file(dir / "nuls.txt-N")), kUtf8 + kUtf8);
    write_file(dir / "kunden.db", bytes_of("SQLite format 3\0", 16) + kPc);
    RunResult db = run_umx_in({"--nul", "keep", dir / "kunden.db"});
    EXPECT_TRUE(has(db.err, "is a binary file (SQLite database; use --force)")) << db.err;
    RunResult forced = run_umx_in({"--force", "-o", "beside", dir / "kunden.db"});
    EXPECT_EQ(forced.err, "umx: 1 converted, 0 skipped, 0 failed\n");
}

// Binary data past the first block (a script with an archive behind it,
// a text that gives way to a program): the file fails untouched, in every
// naming and through the filter, with where the data begins; --nul lets
// NULs be, not control bytes; --force converts.  What old text holds past
// its first block still converts: NUL padding to the end, overstrike,
// escape sequences.
TEST(Batch, BinaryPastTheFirstBlockFails) {
    ScratchDir dir;
    std::string text;
    while (text.size() < 6000) text += kPc;
    const long end = long(text.size());
    const std::string controls = "\x01\x02\x03\x04\x05\x06\x07\x0E\x0F\x10\x11\x12\x13\x16\x17\x18";
    // Text marked as UTF-16: the NUL of each ASCII letter, past the first
    // block as in it.
    std::string utf16 = "\xFF\xFE";
    while (utf16.size() < 12000)
        for (char c : std::string("Zeile f\xFCr Zeile\r\n")) utf16 += {c, '\0'};
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        long at;  // where binary data begins; -1: converts
    } cases[] = {
        {"a NUL behind the text", text + std::string(1, '\0') + kPc, {}, end},
        {"control bytes behind the text", text + controls + "gzip" + controls + kPc, {}, end},
        {"a NUL past a second block", text + text + std::string(1, '\0') + kPc, {}, 2 * end},
        {"a few control bytes apart are text", text + "\x01 x \x02" + text + "\x03\x04" + kPc, {}, -1},
        {"--nul: NULs are meant", text + std::string(1, '\0') + kPc, {"--nul", "drop"}, -1},
        {"--nul: control bytes are not", text + std::string(1, '\0') + controls + controls + kPc,
         {"--nul", "drop"}, end + 1},
        {"--force converts", text + controls + controls + kPc, {"--force"}, -1},
        {"NUL padding to the end", text + std::string(5000, '\0'), {}, -1},
        {"overstrike and escapes", text + "N\bNA\bAM\bME\bE \x1B" "E\x1B(s3B\f\x1A" + kPc, {}, -1},
        {"UTF-16 with its byte order mark", utf16, {}, -1},
    };
    for (const char* naming : {"backup", "inplace"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + naming);
            const std::string file = dir / "setup.sh";
            write_file(file, c.bytes);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-o", naming, file});
            const RunResult r = run_umx_in(args);
            if (c.at < 0) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(read_file(file) != c.bytes) << "not converted";
            } else {
                EXPECT_EQ(r.status, 1) << r.err;
                EXPECT_TRUE(has(r.err, "umx: '" + file + "': binary data at byte " +
                                           std::to_string(c.at) + ", left as it is\n"))
                    << r.err;
                EXPECT_TRUE(read_file(file) == c.bytes) << "changed";
                EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"setup.sh"});
            }
            ::unlink(file.c_str());
            ::unlink((file + "-BAK").c_str());
        }
    }
    // The filter writes nothing of such a text, from a file and from a
    // pipe with a stated source, which it converts as it comes.
    write_file(dir / "in", text + std::string(1, '\0') + kPc);
    for (const char* script : {"exec \"$0\" - < \"$IN\"", "cat \"$IN\" | \"$0\" --from pc -"}) {
        SCOPED_TRACE(script);
        const RunResult f =
            umxtest::run({"/bin/sh", "-c", script, umxtest::bin_dir() + "/umx"}, {"IN=" + dir / "in"});
        EXPECT_EQ(f.status, 1) << f.err;
        EXPECT_EQ(f.out, "");
        EXPECT_TRUE(has(f.err, "binary data at byte " + std::to_string(end))) << f.err;
    }
}

// A second run over the same files converts nothing and succeeds: the
// converted files (by their FILE-BAK, or by the stamp at their end) and
// the backups are passed over, each with its reason; --force converts a
// stamped file again but never touches an existing FILE-BAK.
TEST(Batch, SecondRunConvertsNothing) {
    ScratchDir dir;
    write_file(dir / "a.txt", kPc);
    write_file(dir / "b.txt", kPc);
    write_file(dir / "c.txt", kPc);
    RunResult first = run_umx_in({"a.txt", "b.txt"}, dir.path());
    ASSERT_EQ(first.status, 0) << first.err;
    RunResult beside = run_umx_in({"-o", "beside", "c.txt"}, dir.path());
    ASSERT_EQ(beside.status, 0) << beside.err;
    const std::string a = read_file(dir / "a.txt");

    RunResult again =
        run_umx_in({"a.txt", "a.txt-BAK", "b.txt", "b.txt-BAK", "c.txt-N"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err,
              "umx: 'a.txt' already converted: 'a.txt-BAK' exists, skipped\n"
              "umx: 'a.txt-BAK' is a backup (use --force), skipped\n"
              "umx: 'b.txt' already converted: 'b.txt-BAK' exists, skipped\n"
              "umx: 'b.txt-BAK' is a backup (use --force), skipped\n"
              "umx: 'c.txt-N' already converted (it ends with the stamp; use --force), skipped\n"
              "umx: 0 converted, 5 skipped (2 backups, 3 already converted), 0 failed\n");
    RunResult in_place = run_umx_in({"-o", "inplace", "a.txt"}, dir.path());
    EXPECT_EQ(in_place.status, 0);
    EXPECT_TRUE(has(in_place.err, "already converted (it ends with the stamp"));
    EXPECT_EQ(read_file(dir / "a.txt"), a);

    RunResult forced = run_umx_in({"--force", "a.txt", "-o", "inplace", "c.txt-N"}, dir.path());
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "umx: 2 converted, 0 skipped, 0 failed\n");
    EXPECT_GT(read_file(dir / "a.txt").size(), a.size());  // a second stamp
    RunResult backup = run_umx_in({"--force", "b.txt"}, dir.path());
    EXPECT_EQ(backup.status, 0);
    EXPECT_TRUE(has(backup.err, "'b.txt' already converted: 'b.txt-BAK' exists, skipped"));
    EXPECT_EQ(read_file(dir / "b.txt-BAK"), kPc);
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"a.txt", "a.txt-BAK", "b.txt",
                                                              "b.txt-BAK", "c.txt", "c.txt-N"}));
}

// An entry named twice (or reached again through an overlapping -r) is
// looked at once: converted once, skipped with one reason.  Converted
// again it would stack a second stamp in place, or fail on the backup its
// first conversion made.  Two names of one file (hard links) are two
// entries.
TEST(Batch, AnEntryNamedTwiceIsLookedAtOnce) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* summary;
    } cases[] = {
        {"in place, one at a time", {"-j", "1", "-o", "inplace", "a.txt", "./a.txt", "sub/../a.txt"},
         "umx: 1 converted, 0 skipped, 0 failed\n"},
        {"backup", {"a.txt", "a.txt"}, "umx: 1 converted, 0 skipped, 0 failed\n"},
        {"overlapping -r", {"-r", "sub", "sub/deep", "sub/deep/b.txt", "sub/deep/"},
         "umx: 1 converted, 0 skipped, 0 failed\n"},
        {"skipped once", {"logo.png", "./logo.png"},
         "umx: 'logo.png' is a binary file (PNG image; use --force), skipped\n"
         "umx: 0 converted, 1 skipped (1 binary file), 0 failed\n"},
        {"hard links, one at a time", {"-j", "1", "-o", "inplace", "a.txt", "link.txt"},
         "umx: 2 converted, 0 skipped, 0 failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir / "sub/deep").c_str(), 0755), 0);
        write_file(dir / "a.txt", kPc);
        ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / "link.txt").c_str()), 0);
        write_file(dir / "sub/deep/b.txt", kPc);
        write_file(dir / "logo.png", "\x89PNG\r\n\x1A\n" + kPc);
        RunResult r = run_umx_in(c.args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, c.summary)) << r.err;
        if (c.args[0] == "logo.png") {
            EXPECT_EQ(r.err, c.summary);
        }
        for (const char* leaf : {"a.txt", "link.txt", "sub/deep/b.txt"}) {
            const std::string text = read_file(dir / leaf);
            if (text == kPc) continue;  // not among this case's FILEs
            EXPECT_EQ(text.substr(0, kUtf8.size() + 4), kUtf8 + "\n\n/*") << leaf;
            EXPECT_EQ(text.find("/*", kUtf8.size() + 4), std::string::npos)
                << leaf << " has a second stamp: " << umxtest::escaped(text);
        }
    }
}

// A named backup whose file is missing (a run ended between the backup's
// two steps) is put back under its file's name first, said on standard
// error, and that file is converted: never the backup as itself, unless
// --force asks for that.  A name that does not exist fails, with the
// reason on standard error only.
TEST(Batch, BackupsAndMissingNames) {
    const struct {
        std::vector<std::string> args;
        const char* said;
        std::vector<std::string> left;
    } cases[] = {
        {{"-o", "beside", "orphan-BAK", "nosuch"},
         "umx: 'orphan-BAK' had no file beside it: restored as 'orphan'\n",
         {"orphan", "orphan-N"}},
        {{"-o", "beside", "--force", "orphan-BAK", "nosuch"}, "", {"orphan-BAK", "orphan-BAK-N"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        ScratchDir dir;
        write_file(dir / "orphan-BAK", kPc);
        RunResult r = run_umx_in(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        // The converted file's line ends alone; nothing for the missing name.
        EXPECT_EQ(r.out, "\t\n\n\n");
        EXPECT_EQ(r.err, std::string(c.said) +
                             "umx: cannot access 'nosuch': No such file or directory\n"
                             "umx: 1 converted, 0 skipped, 1 failed\n");
        EXPECT_EQ(umxtest::list_dir(dir.path()), c.left);
        EXPECT_EQ(read_file(dir / c.left[0]), kPc);
    }
}

// A walk that meets a backup whose file is missing puts it back and
// converts the file, with a backup again; a second run converts nothing,
// and the original is under the backup name.
TEST(Batch, AWalkPutsBackAnOrphanedBackup) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "tree").c_str(), 0755), 0);
    write_file(dir / "tree/a.txt-BAK", kPc);
    RunResult r = run_umx_in({"-r", "tree"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "umx: 'tree/a.txt-BAK' had no file beside it: restored as 'tree/a.txt'\n"
              "umx: 1 converted, 0 skipped, 0 failed\n");
    EXPECT_EQ(read_file(dir / "tree/a.txt-BAK"), kPc);
    EXPECT_EQ(read_file(dir / "tree/a.txt").substr(0, kUtf8.size()), kUtf8);
    r = run_umx_in({"-r", "tree"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("0 converted"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "tree/a.txt-BAK"), kPc);
}

// A backup is never used up: in every naming, walked into or named, an
// orphaned backup is put back first, and the original's bytes are still
// there after the run (under the name, or as the backup again); in place,
// whose conversion would leave no copy of them, the file put back is
// passed over with the reason.
TEST(Batch, AnOrphanedBackupIsNeverUsedUp) {
    const struct {
        const char* naming;
        bool walk;
        std::vector<std::string> left;
        const char* original_in;  // the leaf that holds the original's bytes
        bool converted;
        bool force = false;
    } cases[] = {
        {"backup", true, {"a.txt", "a.txt-BAK"}, "a.txt-BAK", true},
        {"beside", true, {"a.txt", "a.txt-N"}, "a.txt", true},
        {"inplace", true, {"a.txt"}, "a.txt", false},
        {"inplace", false, {"a.txt"}, "a.txt", false},
        // --force converts a named backup as itself, but not in place.
        {"inplace", false, {"a.txt"}, "a.txt", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.naming) + (c.walk ? " -r" : " named") + (c.force ? " --force" : ""));
        ScratchDir dir;
        ASSERT_EQ(::mkdir((dir / "d").c_str(), 0755), 0);
        write_file(dir / "d/a.txt-BAK", kPc);
        std::vector<std::string> args = {"-o", c.naming};
        if (c.force) args.push_back("--force");
        if (c.walk) args.push_back("-r");
        args.push_back(c.walk ? "d" : "d/a.txt-BAK");
        RunResult r = run_umx_in(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(umxtest::list_dir(dir / "d"), c.left);
        EXPECT_EQ(read_file(dir / ("d/" + std::string(c.original_in))), kPc);
        if (c.converted) {
            EXPECT_NE(r.err.find("umx: 1 converted, 0 skipped"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err,
                      "umx: 'd/a.txt-BAK' had no file beside it: restored as 'd/a.txt', which is "
                      "not converted in place (no copy of its original would be left), skipped\n"
                      "umx: 0 converted, 1 skipped (1 backup), 0 failed\n");
        }
    }
}

// In place never converts a backup, not even one named with --force
// whose file is there: the backup may hold the only copy of an original.
TEST(Batch, InPlaceNeverConvertsABackup) {
    ScratchDir dir;
    write_file(dir / "a.txt", kUtf8);
    write_file(dir / "a.txt-BAK", kPc);
    RunResult r = run_umx_in({"-o", "inplace", "--force", "a.txt-BAK"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "umx: 'a.txt-BAK' is a backup, which in place would leave no copy of its original, "
              "skipped\n"
              "umx: 0 converted, 1 skipped (1 backup), 0 failed\n");
    EXPECT_EQ(read_file(dir / "a.txt-BAK"), kPc);
    EXPECT_EQ(read_file(dir / "a.txt"), kUtf8);
}

// Runs that promise to leave the tree as it is leave an orphaned backup
// where it is: a run into another folder, a survey, a dry run, --detect -r.
TEST(Batch, RunsThatChangeNothingLeaveAnOrphanedBackupAlone) {
    const std::vector<std::vector<std::string>> cases = {
        {"-r", "-O", "out", "tree"},
        {"-O", "out", "tree/a.txt-BAK"},
        {"--survey", "-r", "tree"},
        {"--dry-run", "-r", "tree"},
        {"--detect", "-r", "tree"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args.back());
        ScratchDir dir;
        ASSERT_EQ(::mkdir((dir / "tree").c_str(), 0755), 0);
        write_file(dir / "tree/a.txt-BAK", kPc);
        RunResult r = run_umx_in(args, dir.path());
        EXPECT_EQ(r.err.find("restored"), std::string::npos) << r.err;
        EXPECT_EQ(umxtest::list_dir(dir / "tree"), std::vector<std::string>{"a.txt-BAK"});
        EXPECT_EQ(read_file(dir / "tree/a.txt-BAK"), kPc);
    }
}

// With -r a folder's files are converted in sorted order, folder by
// folder; links are not followed, backups, temporary files, binary and
// converted files are passed over.  Without -r the folder is skipped.
TEST(Batch, RecursiveWalk) {
    ScratchDir dir;
    ScratchDir outside;
    const std::string top = dir / "archive";
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/b").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/b/deep").c_str(), 0755), 0);
    write_file(top + "/c.txt", kPc);
    write_file(top + "/a.txt", kPc);
    write_file(top + "/b/z.txt", kPc);
    write_file(top + "/b/deep/y.txt", kPc);
    write_file(top + "/b/deep/y.txt-BAK", "an old backup\n");
    write_file(top + "/.umx-1-2-3.tmp", kPc);
    write_file(top + "/b/image.png", "\x89PNG\r\n\x1A\n" + kPc);
    write_file(outside / "secret.txt", kPc);
    ASSERT_EQ(::symlink(outside.path().c_str(), (top + "/b/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (top + "/link.txt").c_str()), 0);

    RunResult plain = run_umx_as_typed({"archive"}, dir.path());
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err,
              "umx: 'archive' is a folder (use -r), skipped\n"
              "umx: 0 converted, 1 skipped (1 folder), 0 failed\n");

    // With -v every reason is told, and each file's messages are on
    // standard output.
    RunResult r = run_umx_in({"-r", "--no-stamp", "archive/"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "umx: 'archive/.umx-1-2-3.tmp' is a temporary file of umx, skipped\n"
              "umx: 'archive/b/deep/y.txt' already converted: 'archive/b/deep/y.txt-BAK' exists, "
              "skipped\n"
              "umx: 'archive/b/deep/y.txt-BAK' is a backup, skipped\n"
              "umx: 'archive/b/link' is a symbolic link, skipped\n"
              "umx: 'archive/link.txt' is a symbolic link, skipped\n"
              // Found in its bytes as the conversion reads it, after the
              // selection has looked at every entry.
              "umx: 'archive/b/image.png' is a binary file (PNG image; use --force), skipped\n"
              "umx: 3 converted, 6 skipped (2 symbolic links, 1 backup, 1 temporary file, "
              "1 binary file, 1 already converted), 0 failed\n");
    // Converted in the walk's order, each with its backup.
    const size_t at_a = r.out.find("rename: '" + top + "/a.txt'");
    const size_t at_z = r.out.find("rename: '" + top + "/b/z.txt'");
    const size_t at_c = r.out.find("rename: '" + top + "/c.txt'");
    EXPECT_LT(at_a, at_z) << r.out;
    EXPECT_LT(at_z, at_c) << r.out;
    EXPECT_NE(at_c, std::string::npos) << r.out;
    for (const char* leaf : {"/a.txt", "/b/z.txt", "/c.txt"}) {
        EXPECT_EQ(read_file(top + leaf), kUtf8) << leaf;
        EXPECT_EQ(read_file(top + leaf + "-BAK"), kPc) << leaf;
    }
    EXPECT_EQ(read_file(top + "/b/deep/y.txt"), kPc);
    EXPECT_EQ(list_dir(outside.path()), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(read_file(outside / "secret.txt"), kPc);

    // The same run again: without a stamp to go by, every FILE-BAK says
    // the file was converted before.  Without -v what was converted before
    // and the backups are counted, not listed; with -v each is told; with
    // -q nothing is (nothing failed).
    RunResult again = run_umx_as_typed({"-r", "--no-stamp", "archive/"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    const std::string summary = "umx: 0 converted, 12 skipped (2 symbolic links, 4 backups, "
                                "1 temporary file, 1 binary file, 4 already converted), 0 failed\n";
    EXPECT_EQ(again.err,
              "umx: 'archive/.umx-1-2-3.tmp' is a temporary file of umx, skipped\n"
              "umx: 'archive/b/link' is a symbolic link, skipped\n"
              "umx: 'archive/link.txt' is a symbolic link, skipped\n"
              "umx: 'archive/b/image.png' is a binary file (PNG image; use --force), skipped\n" +
                  summary);
    RunResult verbose = run_umx_in({"-r", "-v", "--no-stamp", "archive/"}, dir.path());
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    for (const char* told : {"'archive/a.txt' already converted: 'archive/a.txt-BAK' exists, skipped\n",
                             "'archive/b/deep/y.txt' already converted: 'archive/b/deep/y.txt-BAK' "
                             "exists, skipped\n",
                             "'archive/c.txt-BAK' is a backup, skipped\n"})
        EXPECT_TRUE(has(verbose.err, told)) << told << verbose.err;
    EXPECT_TRUE(has(verbose.err, summary)) << verbose.err;
    RunResult quiet = run_umx_in({"-r", "-q", "--no-stamp", "archive/"}, dir.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // A FILE named on the command line still gets its reason.
    RunResult named = run_umx_as_typed({"archive/a.txt"}, dir.path());
    EXPECT_EQ(named.err, "umx: 'archive/a.txt' already converted: 'archive/a.txt-BAK' exists, "
                         "skipped\n"
                         "umx: 0 converted, 1 skipped (1 already converted), 0 failed\n");
    for (const char* leaf : {"/a.txt", "/b/z.txt", "/c.txt"}) {
        EXPECT_EQ(read_file(top + leaf), kUtf8) << leaf;
        EXPECT_EQ(read_file(top + leaf + "-BAK"), kPc) << leaf;
    }
}

// The reason of a file that fails reaches standard error, also with -q
// and when standard output goes elsewhere; standard output keeps the
// conversion's own message.
TEST(Batch, FailureReasonsOnStandardError) {
    umxtest::ReachableScratch dir("reasons");
    const std::string folder = dir / "locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_file(folder + "/a.txt", kPc);
    ASSERT_EQ(::chmod((folder + "/a.txt").c_str(), 0644), 0);
    for (bool quiet : {false, true}) {
        umxtest::Launch how{{"locked/a.txt"}};
        if (quiet) how.args.insert(how.args.begin(), "-q");
        how.cwd = dir.path();
        how.as_nobody = ::geteuid() == 0;
        RunResult r = umxtest::run_umx(how);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "umx: 'locked/a.txt': ")) << r.err;
        EXPECT_TRUE(has(r.err, "(Permission denied), left as it is\n")) << r.err;
        // Quiet, the failure is all there is: no summary.
        EXPECT_EQ(has(r.err, "umx: 0 converted, 0 skipped, 1 failed\n"), !quiet) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), quiet ? 1 : 2) << r.err;
        EXPECT_EQ(has(r.out, "left as it is"), !quiet) << r.out;
    }
    EXPECT_EQ(read_file(folder + "/a.txt"), kPc);
}

// A binary or converted file that may be read but not written is passed
// over as one that may be written, not failed for the write.
TEST(Batch, ReadOnlyBinaryAndConvertedFilesArePassedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files another user may only read";
    umxtest::ReachableScratch dir("readonly");
    const std::string folder = dir / "locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    write_file(folder + "/logo.png", "\x89PNG\r\n\x1A\n" + kPc);
    write_file(folder + "/c.txt", kPc);
    ASSERT_EQ(run_umx_in({"-o", "beside", folder + "/c.txt"}).status, 0);
    umxtest::Launch how{{"locked/logo.png", "locked/c.txt-N"}};
    how.cwd = dir.path();
    how.as_nobody = true;
    RunResult r = umxtest::run_umx(how);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "umx: 'locked/logo.png' is a binary file (PNG image; use --force), skipped\n"
              "umx: 'locked/c.txt-N' already converted (it ends with the stamp; use --force), "
              "skipped\n"
              "umx: 0 converted, 2 skipped (1 binary file, 1 already converted), 0 failed\n");
}

// An export mode on a foreign file imports it: umx says so.
TEST(Batch, ExportThatBecameAnImport) {
    ScratchDir dir;
    write_file(dir / "brief-dos.txt", kPc);
    write_file(dir / "brief-utf8.txt", kUtf8);
    RunResult r =
        run_umx_in({"-m", "pc", "-o", "beside", "brief-dos.txt", "brief-utf8.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "umx: 'brief-dos.txt' is PC text, not UTF-8: imported instead of exported\n"
              "umx: 2 converted, 0 skipped, 0 failed\n");
    EXPECT_TRUE(exists(dir / "brief-dos.txt-N"));
    EXPECT_TRUE(exists(dir / "brief-utf8.txtP"));
}

// umx run in the folder of the files, as a file manager starts it, loads
// no library that lies there: one of the names umx and its add-on need,
// planted in the folder, is never taken for the real one (a planted
// library would run its code as the user; these ones would stop umx).
TEST(Batch, LibrariesInTheFolderAreNeverLoaded) {
    ScratchDir dir("libraries");
    for (const char* name : {"libstdc++.so.6", "libgcc_s.so.1", "libc.so.6", "libm.so.6",
                             "libumx_platform.so"})
        write_file(dir / name, "not a library\n");
    write_file(dir / "brief.txt", kPc);
    RunResult r = run_umx_in({"brief.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "brief.txt-BAK"), kPc);
    EXPECT_EQ(read_file(dir / "brief.txt").substr(0, kUtf8.size()), kUtf8);
}

// -r stays on the mount it starts on: a bind mount of the same file
// system (the same device) inside the tree is not entered, by a
// conversion nor by a restore, and says so; the rest of the tree is done.
TEST(Batch, RecursiveWalkEntersNoOtherMount) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    ScratchDir dir;
    for (const char* folder : {"tree", "tree/inner", "elsewhere"})
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
    write_file(dir / "tree/a.txt", kPc);
    write_file(dir / "elsewhere/b.txt", kPc);
    write_file(dir / "elsewhere/c.txt-BAK", kPc);
    if (::mount((dir / "elsewhere").c_str(), (dir / "tree/inner").c_str(), nullptr, MS_BIND,
                nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir / "tree/inner"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "tree"},
          std::vector<std::string>{"--restore", "-r", "tree"}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = run_umx_in(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, "umx: 'tree/inner' is on another file system, skipped\n")) << r.err;
        EXPECT_EQ(read_file(dir / "elsewhere/b.txt"), kPc);
        EXPECT_EQ(list_dir(dir / "elsewhere"), (std::vector<std::string>{"b.txt", "c.txt-BAK"}));
    }
    EXPECT_EQ(read_file(dir / "tree/a.txt"), kPc);  // converted, then restored
}

// A file with other hard links, converted under its own name (backup, in
// place), gets a new file there; the other names keep the original, and
// standard error says so.  Beside the file nothing is split: no word.
TEST(Batch, OtherHardLinksAreTold) {
    const struct {
        const char* naming;
        const char* said;
    } cases[] = {
        {"backup", "umx: 'a.txt' has 2 other names, which keep the original\n"},
        {"inplace", "umx: 'a.txt' has 2 other names, which keep the original\n"},
        {"beside", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.naming);
        ScratchDir dir;
        write_file(dir / "a.txt", kPc);
        for (const char* other : {"b.txt", "c.txt"})
            ASSERT_EQ(::link((dir / "a.txt").c_str(), (dir / other).c_str()), 0);
        RunResult r = run_umx_in({"-o", c.naming, "a.txt"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, std::string(c.said) + "umx: 1 converted, 0 skipped, 0 failed\n");
        for (const char* other : {"b.txt", "c.txt"}) EXPECT_EQ(read_file(dir / other), kPc);
    }
}

// A walk passes over a text its import would only stamp (UTF-8, plain
// ASCII), counted as already UTF-8, without a backup or a stamp, and
// prints nothing on standard output; whatever the conversion would change
// is converted.  A FILE named, and --force, convert it all the same.
TEST(Batch, WalkLeavesAloneWhatNeedsNoChange) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> options;
        bool changes;  // the conversion changes more than the stamp
    } cases[] = {
        {"UTF-8", kUtf8, {}, false},
        {"plain ASCII", "plain text\n", {}, false},
        {"UTF-8, no stamp", kUtf8, {"--no-stamp"}, false},
        {"TAB kept", "a\tb\n", {}, false},
        {"TAB expanded", "a\tb\n", {"-t", "4"}, true},
        {"CR LF line ends", "plain text\r\n", {}, true},
        {"a control character dropped", "a\x01 b\n", {}, true},
        {"code page 437", kPc, {}, true},
        {"LaTeX spellings with -m latex", "Gr\"u\"se\n", {"-m", "latex"}, true},
        {"LaTeX spellings without it", "Gr\"u\"se\n", {}, false},
        {"exported to HTML", kUtf8, {"-m", "html"}, true},
        // An export is what was asked for, whatever it writes.
        {"plain ASCII exported to 7-bit", "plain text\n", {"-m", "7bit"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* how : {"walk", "named", "forced walk"}) {
            SCOPED_TRACE(how);
            ScratchDir dir;
            const std::string file = dir / "sub/t.txt";
            ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
            write_file(file, c.text);
            std::vector<std::string> args = c.options;
            const bool walk = std::string(how) != "named";
            if (walk) args.push_back("-r");
            if (std::string(how) == "forced walk") args.push_back("--force");
            args.push_back(walk ? dir.path() : file);
            const RunResult r = run_umx_as_typed(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            const bool left = walk && std::string(how) == "walk" && !c.changes;
            EXPECT_EQ(exists(file + "-BAK"), !left)
                << escaped(read_file(file));
            if (left) {
                EXPECT_EQ(read_file(file), c.text);
                EXPECT_EQ(list_dir(dir / "sub"), std::vector<std::string>{"t.txt"});
                EXPECT_TRUE(has(r.err, "umx: 0 converted, 1 skipped (1 already UTF-8), 0 failed\n"))
                    << r.err;
            } else {
                EXPECT_TRUE(has(r.err, "umx: 1 converted, 0 skipped, 0 failed\n")) << r.err;
            }
        }
    }
}

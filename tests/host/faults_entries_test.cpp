// What a user's selection can hold besides ordinary files, and names and
// places a conversion must not trip over: files and folders the user may
// not read or write, entries that are not regular files with content (or
// stop being one before their turn), hostile names, paths at the length
// limits, and links planted where the converted file goes.  All of it runs
// the real umx; nothing may be converted that was not meant, nothing
// damaged, and no run may hang.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "faults_support.h"
#include "stamp.h"

using namespace umxtest;

namespace {

const std::string kPcFile = pc_text_block();

// What a conversion of one pc_text_block() file puts under its name: the
// converted body, then the stamp naming the leaf (in UTF-8) and its size.
void expect_converted(const std::string& path, const std::string& leaf) {
    const std::string text = read_file(path);
    const std::string body = pc_text_block_converted();
    EXPECT_EQ(text.substr(0, body.size()), body) << escaped(text);
    const std::string stamp_line =
        "\n\n/* --- converted with Umlautix :\n'" + stamp_leaf(leaf) + "'   " +
        std::to_string(kPcFile.size()) + " Bytes    ";
    EXPECT_NE(text.find(stamp_line, body.size()), std::string::npos) << escaped(text);
    const std::string end = "\nfrom: PC\n--- */\n";
    EXPECT_EQ(text.size() >= end.size() ? text.substr(text.size() - end.size()) : text, end);
}

// The summary line; `kinds` is what follows the skipped count in brackets.
std::string summary(int converted, int skipped, int failed, const std::string& kinds = "") {
    return "umx: " + std::to_string(converted) + " converted, " + std::to_string(skipped) +
           " skipped" + (kinds.empty() ? "" : " (" + kinds + ")") + ", " +
           std::to_string(failed) + " failed\n";
}

// A unix socket bound at `path`; the entry stays after the socket closes.
bool make_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Makes folders under `base` so that the returned folder's path is exactly
// `length` bytes long.
std::string folder_of_length(const std::string& base, size_t length) {
    std::string folder = base;
    char fill = 'a';
    while (folder.size() < length) {
        size_t room = length - folder.size() - 1;  // after the slash
        size_t part = room <= 200 ? room : std::min<size_t>(200, room - 2);
        folder += "/" + std::string(part, fill++);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            ADD_FAILURE() << "mkdir: " << std::strerror(errno);
    }
    EXPECT_EQ(folder.size(), length);
    return folder;
}

}  // namespace

// Run as the unprivileged user, on the user's own files: a file it may
// not read, a read-only file (the reader opens for reading and writing), a
// read-only folder, a folder it may not search.  Each: a diagnostic, exit
// 1, and not one byte or permission changed.
TEST(Entries, PlacesTheUserCannotReadOrWrite) {
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        mode_t file_mode;
        mode_t folder_mode;
    } cases[] = {
        {"file without read permission", 0200, 0755},
        {"read-only file", 0444, 0755},
        {"read-only folder", 0644, 0555},
        {"folder without search permission", 0644, 0644},
    };
    ReachableScratch top("nobody");
    int n = 0;
    for (const auto& c : cases) {
        for (int naming : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", naming " + std::to_string(naming));
            const std::string folder = top / ("case" + std::to_string(n++));
            ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
            const std::string file = folder + "/letter.txt";
            write_file(file, kPcFile);
            if (root) {
                ASSERT_EQ(::chown(folder.c_str(), kNobodyUid, kNobodyGid), 0);
                ASSERT_EQ(::chown(file.c_str(), kNobodyUid, kNobodyGid), 0);
            }
            ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0);
            ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
            const FolderState before = folder_state(folder);

            Launch how{{"--naming", std::to_string(naming), file}};
            how.as_nobody = root;
            RunResult r = run_umx(how);
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find("Permission denied"), std::string::npos)
                << escaped(r.out) << escaped(r.err);
            EXPECT_NE(r.err.find("0 converted, 0 skipped, 1 failed"), std::string::npos) << r.err;
            EXPECT_EQ(folder_changes(before, folder_state(folder)), "");
            ::chmod(folder.c_str(), 0755);
        }
    }
}

// Entries that are not regular files with content, each given alone and
// all together: nothing converted, nothing on standard output, the reason
// on standard error, nothing touched, and a FIFO does not make the run
// wait for a writer.
TEST(Entries, NotRegularFilesWithContentAreLeftAlone) {
    ScratchDir dir("entries");
    write_file(dir / "victim.txt", kPcFile);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    write_file(dir / "folder/inner.txt", kPcFile);
    ASSERT_EQ(::symlink("victim.txt", (dir / "link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("ghost.txt", (dir / "link-dangling").c_str()), 0);
    ASSERT_EQ(::symlink("folder", (dir / "link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("link-loop", (dir / "link-loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_TRUE(make_socket(dir / "socket"));
    write_file(dir / "empty.txt", "");
    std::vector<std::string> entries = {"folder",    "link-to-file", "link-dangling",
                                        "link-to-folder", "link-loop", "fifo",
                                        "socket",    "empty.txt"};
    // Each one's reason and its words in the summary.
    const auto reason = [](const std::string& leaf) -> std::pair<std::string, std::string> {
        if (leaf == "folder") return {"is a folder (use -r)", "1 folder"};
        if (leaf.rfind("link", 0) == 0) return {"is a symbolic link", "1 symbolic link"};
        if (leaf == "empty.txt") return {"is empty", "1 empty file"};
        return {"is not a regular file", "1 special file"};
    };
    // A device node of its own (the one of /dev/null), so that no test
    // ever points the writer at the real /dev.
    if (::mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        entries.push_back("device");
    else
        std::printf("no device node: mknod refused (%s)\n", std::strerror(errno));
    const FolderState before = folder_state(dir.path());
    const FolderState inner_before = folder_state(dir / "folder");

    for (int naming : {0, 1, 2}) {
        for (const auto& leaf : entries) {
            SCOPED_TRACE(leaf + ", naming " + std::to_string(naming));
            Launch how{{"--naming", std::to_string(naming), dir / leaf}};
            how.timeout = 20;
            RunResult r = run_umx(how);
            ASSERT_NE(r.status, kHung) << "the run hung";
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "");
            const auto [why, kind] = reason(leaf);
            EXPECT_EQ(r.err, "umx: '" + dir / leaf + "' " + why + ", skipped\n" +
                                 summary(0, 1, 0, kind));
            EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
        }
    }

    // All of them in one selection, with an ordinary file last: the run
    // goes past every one of them and converts the file.
    write_file(dir / "ordinary.txt", kPcFile);
    FolderState expected = folder_state(dir.path());
    std::vector<std::string> args;
    for (const auto& leaf : entries) args.push_back(dir / leaf);
    args.push_back(dir / "ordinary.txt");
    Launch how{args};
    how.timeout = 20;
    RunResult r = run_umx(how);
    ASSERT_NE(r.status, kHung) << "the run hung";
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string kinds = entries.size() == 9
                                  ? "1 folder, 4 symbolic links, 3 special files, 1 empty file"
                                  : "1 folder, 4 symbolic links, 2 special files, 1 empty file";
    EXPECT_NE(r.err.find(summary(1, int(entries.size()), 0, kinds)), std::string::npos) << r.err;
    expect_converted(dir / "ordinary.txt", "ordinary.txt");
    EXPECT_EQ(read_file(dir / "ordinary.txt-BAK"), kPcFile);
    expected.erase("ordinary.txt");
    FolderState after = folder_state(dir.path());
    after.erase("ordinary.txt");
    after.erase("ordinary.txt-BAK");
    EXPECT_EQ(folder_changes(expected, after), "");
    EXPECT_EQ(folder_changes(inner_before, folder_state(dir / "folder")), "");
}

// An entry that changes while an earlier file is converted: removed, or
// replaced by a link to another file, a FIFO or a folder.  At its turn it
// is judged as what it is then; the removed one counts as failed.  One
// file at a time, in place: a preloaded library holds umx right after the
// first file took its name, until the change is made.
TEST(Entries, EntryThatChangesBeforeItsTurn) {
    enum Change { kRemoved, kLinkToAnotherFile, kFifo, kFolder };
    const struct {
        const char* what;
        Change change;
        int status;
        const char* summary;
    } cases[] = {
        {"removed", kRemoved, 1, "umx: 1 converted, 0 skipped, 1 failed\n"},
        {"link to another file", kLinkToAnotherFile, 0,
         "umx: 1 converted, 1 skipped (1 changed before its turn), 0 failed\n"},
        {"fifo", kFifo, 0, "umx: 1 converted, 1 skipped (1 changed before its turn), 0 failed\n"},
        {"folder", kFolder, 0,
         "umx: 1 converted, 1 skipped (1 changed before its turn), 0 failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("turn");
        const std::string first = dir / "first.txt";
        const std::string later = dir / "later.txt";
        const std::string paused = first + ".paused";
        write_file(dir / "victim.txt", kPcFile);
        write_file(later, kPcFile);
        write_file(first, kPcFile);
        Launch how{{"-j", "1", "-o", "inplace", first, later}};
        how.env = {"LD_PRELOAD=" UMX_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
                   "UMX_PAUSE_AFTER_NAMING=first.txt 60000"};
        how.timeout = 90;
        RunResult r;
        std::thread runner([&] { r = run_umx(how); });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!exists(paused) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const bool caught = exists(paused);
        ::unlink(later.c_str());
        switch (c.change) {
            case kRemoved: break;
            case kLinkToAnotherFile: ::symlink("victim.txt", later.c_str()); break;
            case kFifo: ::mkfifo(later.c_str(), 0644); break;
            case kFolder: ::mkdir(later.c_str(), 0755); break;
        }
        ::unlink(paused.c_str());  // umx goes on
        runner.join();
        ASSERT_TRUE(caught) << "umx never held after the first file";
        ASSERT_NE(r.status, kHung) << "the run hung";
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        // The summary last, after the removed file's reason.
        ASSERT_GE(r.err.size(), std::strlen(c.summary));
        EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(c.summary)), c.summary);
        if (c.change == kRemoved) {
            EXPECT_NE(r.err.find("'" + later + "': Cannot read the entry"), std::string::npos)
                << r.err;
        }
        EXPECT_EQ(read_file(dir / "victim.txt"), kPcFile);
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    }
}

// Names with spaces, a line end, a leading dash, percent signs, bytes that
// are not UTF-8: converted, and every text built from the name (the
// rename message, the stamp) holds it whole; on standard output, a name
// with a control character or malformed UTF-8 in the shell's quoting.
TEST(Names, HostileNamesAreWrittenWhole) {
    const struct {
        std::string leaf;
        std::string shown;  // between the message's quotes; "" the leaf itself
    } cases[] = {
        {"with space.txt", ""},
        {" leading and trailing ", ""},
        {"line\nend.txt", "line'$'\\n''end.txt"},
        {"tab\there", "tab'$'\\t''here"},
        {"-n.txt", ""},
        {"--mode=52", ""},
        {"-", ""},
        {"%s%n%x%%%999999d.txt", ""},
        {"\xFF\xFE\x80 not utf-8 \xE4.txt", "'$'\\377\\376\\200'' not utf-8 '$'\\344''.txt"},
        {"quote'and\"double", ""},
        {std::string(251, 'L'), ""},  // its backup name has 255 bytes
    };
    for (const auto& c : cases) {
        const std::string& leaf = c.leaf;
        SCOPED_TRACE(escaped(leaf));
        ReachableScratch dir("names");
        const std::string path = dir / leaf;
        const std::string shown = dir / (c.shown.empty() ? leaf : c.shown);
        write_file(path, kPcFile);
        // Relative, after "--", from inside the folder: the shape that
        // trips option parsing.
        Launch how{{"--", leaf}};
        how.cwd = dir.path();
        RunResult r = run_umx(how);
        EXPECT_EQ(r.status, 0) << escaped(r.out) << r.err;
        EXPECT_EQ(r.out, "\t\n rename: '" + shown + "' \n \t to: '" + shown + "-BAK'\n\n\n")
            << escaped(r.out);
        expect_converted(path, leaf);
        EXPECT_EQ(read_file(path + "-BAK"), kPcFile);
    }
}

// A leaf of 255 bytes, the most a folder takes: in place it converts; its
// backup or beside name cannot exist, so those namings refuse it.  Paths
// up to the 1023 bytes the name buffers hold convert; a longer one is
// refused and never taken for its first 1023 bytes, which may well name
// another file.
TEST(Names, LeafAndPathLengthLimits) {
    ReachableScratch dir("long");
    const std::string leaf255(255, 'M');
    for (int naming : {0, 1, 2}) {
        SCOPED_TRACE("255-byte leaf, naming " + std::to_string(naming));
        const std::string path = dir / leaf255;
        write_file(path, kPcFile);
        const FolderState before = folder_state(dir.path());
        RunResult r = run_umx({{"--naming", std::to_string(naming), path}});
        if (naming == 2) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            expect_converted(path, leaf255);
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.out.find("'" + path + "' left as it is"), std::string::npos)
                << escaped(r.out);
            EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
        }
        ::unlink(path.c_str());
    }

    const struct {
        size_t length;  // of the whole path
        int naming;
        bool converts;
    } cases[] = {
        {1019, 0, true},  {1020, 0, false}, {1020, 2, true},  {1021, 1, true},
        {1022, 1, false}, {1023, 2, true},  {1024, 2, false}, {1024, 0, false},
        {1024, 1, false}, {1300, 2, false},
    };
    const size_t leaf_length = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE("path of " + std::to_string(c.length) + " bytes, naming " +
                     std::to_string(c.naming));
        const std::string folder = folder_of_length(dir.path(), c.length - leaf_length - 1);
        const std::string leaf(leaf_length, 'f');
        const std::string path = folder + "/" + leaf;
        ASSERT_EQ(path.size(), c.length);
        write_file(path, kPcFile);
        const FolderState before = folder_state(folder);
        RunResult r = run_umx({{"--naming", std::to_string(c.naming), path}});
        if (c.converts) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            expect_converted(c.naming == 1 ? path + "-N" : path, leaf);
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find("left as it is"), std::string::npos)
                << escaped(r.out) << r.err;
            EXPECT_EQ(folder_changes(before, folder_state(folder)), "");
        }
        ::unlink(path.c_str());
        ::unlink((path + "-BAK").c_str());
        ::unlink((path + "-N").c_str());
    }

    // The first 1023 bytes of a longer path name another file: that file
    // must stay as it is.
    const std::string folder = folder_of_length(dir.path(), 1000);
    const std::string near = folder + "/" + std::string(1023 - 1001, 'n');
    const std::string far = near + "-and-more";
    ASSERT_EQ(near.size(), 1023u);
    write_file(near, kPcFile);
    write_file(far, kPcFile);
    const FolderState before = folder_state(folder);
    for (int naming : {0, 1, 2}) {
        SCOPED_TRACE("path cut to another file's, naming " + std::to_string(naming));
        RunResult r = run_umx({{"--naming", std::to_string(naming), far}});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(folder_changes(before, folder_state(folder)), "");
    }
}

// Links planted where the converted file or the backup goes.  The target
// of naming 1 is left alone, and with --force replaced as a name, never
// written through: what a link
// points to stays as it is, a dangling link's target is not created, a
// second hard link to another file keeps that file's content.  A planted
// backup name, whatever it is, means the backup exists and the file is
// left alone.  (The temporary file's name is chosen at random when the
// run starts and opened with O_EXCL | O_NOFOLLOW, so it cannot be planted
// from outside.)
TEST(PlantedLinks, NothingIsWrittenThroughThem) {
    enum Plant { kSymlinkToFile, kDanglingSymlink, kSymlinkToFolder, kHardLinkToFile };
    const struct {
        const char* what;
        Plant plant;
        int naming;
    } cases[] = {
        {"symbolic link to a file at the target", kSymlinkToFile, 1},
        {"dangling symbolic link at the target", kDanglingSymlink, 1},
        {"symbolic link to a folder at the target", kSymlinkToFolder, 1},
        {"hard link to a file at the target", kHardLinkToFile, 1},
        {"symbolic link to a file at the backup", kSymlinkToFile, 0},
        {"dangling symbolic link at the backup", kDanglingSymlink, 0},
        {"hard link to a file at the backup", kHardLinkToFile, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("planted");
        const std::string file = dir / "letter.txt";
        const std::string victim = dir / "victim.txt";
        const std::string plant = file + (c.naming == 1 ? "-N" : "-BAK");
        write_file(file, kPcFile);
        write_file(victim, "the victim's own words\n");
        ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
        switch (c.plant) {
            case kSymlinkToFile: ASSERT_EQ(::symlink("victim.txt", plant.c_str()), 0); break;
            case kDanglingSymlink: ASSERT_EQ(::symlink("ghost.txt", plant.c_str()), 0); break;
            case kSymlinkToFolder: ASSERT_EQ(::symlink("folder", plant.c_str()), 0); break;
            case kHardLinkToFile: ASSERT_EQ(::link(victim.c_str(), plant.c_str()), 0); break;
        }
        FolderState before = folder_state(dir.path());

        RunResult r = run_umx({{"--naming", std::to_string(c.naming), file}});
        EXPECT_EQ(read_file(victim), "the victim's own words\n");
        EXPECT_FALSE(exists(dir / "ghost.txt"));
        EXPECT_EQ(list_dir(dir / "folder"), std::vector<std::string>{});
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
        FolderState after = folder_state(dir.path());
        if (c.naming == 1) {
            // Beside the source nothing is replaced unless asked to ...
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_NE(r.out.find("Target '" + plant + "' exists, '" + file + "' left as it is"),
                      std::string::npos)
                << escaped(r.out);
            EXPECT_EQ(folder_changes(before, after), "");
            // ... and with --force the name is replaced, never written through.
            r = run_umx({{"--naming", "beside", "--force", file}});
            EXPECT_EQ(read_file(victim), "the victim's own words\n");
            EXPECT_FALSE(exists(dir / "ghost.txt"));
            EXPECT_EQ(list_dir(dir / "folder"), std::vector<std::string>{});
            after = folder_state(dir.path());
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(after["letter.txt-N"].kind, 'f');
            expect_converted(plant, "letter.txt");
            before.erase("letter.txt-N");
            after.erase("letter.txt-N");
        } else {
            // The planted backup name counts as an earlier run's backup,
            // also with --force, which never replaces a backup.
            for (const std::vector<std::string>& args :
                 {std::vector<std::string>{file}, std::vector<std::string>{"--force", file}}) {
                r = run_umx({args});
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_EQ(r.out, "");
                EXPECT_NE(r.err.find("already converted: '" + plant + "' exists"),
                          std::string::npos)
                    << escaped(r.err);
            }
        }
        EXPECT_EQ(folder_changes(before, after), "");
    }
}

// The endings 7 A P M T U a d h join the name without a separator, so the
// target beside a file can be another file the user keeps: it is never
// replaced, nor a folder of that name, unless --force is given.
TEST(Beside, AnExistingTargetIsKeptUnlessForced) {
    ScratchDir dir("beside");
    const std::string file = dir / "Kapitel";
    const std::string target = file + "7";
    write_file(file, "Gr\xC3\xBC\xC3\x9F" "e\n");
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder at the target" : "a file at the target");
        ::unlink(target.c_str());
        if (folder)
            ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
        else
            write_file(target, "my only copy\n");
        const FolderState before = folder_state(dir.path());
        RunResult r = run_umx({{"-m", "7bit", "-o", "beside", file}});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out, "\t Target '" + target + "' exists, '" + file + "' left as it is\n");
        EXPECT_EQ(r.err, "umx: '" + file + "': Target 'Kapitel7' exists, left as it is\n" +
                             summary(0, 0, 1));
        EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
        r = run_umx({{"-m", "7bit", "-o", "beside", "--force", file}});
        if (folder) {
            // A folder is not replaced by a file in one step: still refused.
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
            ::rmdir(target.c_str());
        } else {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(read_file(target).substr(0, 8), "Gruesse\n");
        }
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    }
}

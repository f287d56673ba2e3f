// Failures of single system calls of the file transaction, injected
// through umx's own system call seam (a preloaded library swaps entries of
// umx::os::calls() in the real umx): each leaves FILE and FILE-BAK as they
// were and the run says why and fails; an interrupted call is made again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include "faults_support.h"

using namespace umxtest;

namespace {

struct Fault {
    const char* fault;   // UMX_SEAM_FAULT: the call, the error, the name
    const char* naming;  // umx -o
    const char* said;    // what umx says of FILE on standard error
    bool every = false;  // every such call fails, and a second file is converted at once
};

// What the preloaded library says when it makes a call fail.
constexpr const char* kInjected = "seam fault injected\n";

// The folder as /proc shows the descriptors in it.
std::string real_folder(const ScratchDir& dir) {
    char* real = ::realpath(dir.path().c_str(), nullptr);
    std::string path = real ? real : dir.path();
    free(real);
    return path;
}

RunResult run_with_fault(const ScratchDir& dir, const std::string& fault, bool every,
                         std::vector<std::string> args) {
    Launch how(std::move(args));
    how.env = {"LD_PRELOAD=" UMX_SEAM_FAULT_PRELOAD, "ASAN_OPTIONS=verify_asan_link_order=0",
               "UMX_SEAM_FOLDER=" + real_folder(dir), "UMX_SEAM_FAULT=" + fault};
    if (every) how.env.push_back("UMX_SEAM_FAULT_EVERY=1");
    return run_umx(how);
}

// A source with an attribute of its own, which the result is to keep.
void write_source(const std::string& path) {
    write_file(path, pc_text_block());
    ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "Atari", 5, 0), 0);
}

TEST(SeamFaults, FailedCallLeavesFileAndBackupAsTheyWere) {
    const Fault faults[] = {
        {"read EIO", "backup", "/f': Read error (Input/output error), left as it is"},
        {"write EIO", "backup", "/f': Write error (Input/output error), left as it is"},
        {"write ENOSPC", "inplace", "/f': Write error (No space left on device), left as it is"},
        {"fsync EIO", "inplace", "/f': Write error (Input/output error), left as it is"},
        // The files of a batch in place wait for one sync of the file system.
        {"syncfs EIO", "inplace", "/f': Write error (Input/output error), left as it is", true},
        // The backup as a second name of FILE, then the result and FILE
        // exchange their names.
        {"linkat EIO f-BAK", "backup",
         "/f': Cannot put the target in place (Input/output error), left as it is"},
        {"renameat2 EIO f", "backup",
         "/f': Cannot put the target in place (Input/output error), left as it is"},
        {"renameat2 EIO f", "inplace",
         "/f': Cannot put the target in place (Input/output error), left as it is"},
        {"fsetxattr EIO user.origin", "backup",
         "/f': Cannot keep the attribute user.origin (Input/output error), left as it is"},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(std::string(f.fault) + " -o " + f.naming);
        ScratchDir dir("seam");
        const std::string file = dir / "f";
        write_source(file);
        std::vector<std::string> args = {"-m", "pc", "-o", f.naming, file};
        if (f.every) {
            write_source(dir / "g");
            args.insert(args.end(), {dir / "g", "-j", "2"});
        }
        const FolderState before = folder_state(dir.path());
        const RunResult r = run_with_fault(dir, f.fault, f.every, args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(kInjected), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(f.said), std::string::npos) << r.err;
        EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
    }
}

TEST(SeamFaults, InterruptedCallIsMadeAgain) {
    const Fault interrupts[] = {
        {"read EINTR", "backup", ""},   // the source
        {"write EINTR", "backup", ""},  // the result
        {"fsync EINTR", "inplace", ""},
    };
    for (const Fault& f : interrupts) {
        SCOPED_TRACE(std::string(f.fault) + " -o " + f.naming);
        ScratchDir dir("seam");
        const std::string file = dir / "f";
        write_source(file);
        const RunResult r =
            run_with_fault(dir, f.fault, false, {"-m", "pc", "--no-stamp", "-o", f.naming, file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(kInjected), std::string::npos) << r.err;
        EXPECT_EQ(read_file(file), pc_text_block_converted());
        const bool backup = std::string(f.naming) == "backup";
        EXPECT_EQ(exists(file + "-BAK"), backup);
        if (backup) EXPECT_EQ(read_file(file + "-BAK"), pc_text_block());
    }
}

// --restore puts FILE-BAK in FILE's place by exchanging the two names and
// removing the backup's, which then names the converted file, or with
// --force by one rename.  Where a step fails, both names hold what they
// held before, as umx says.
TEST(SeamFaults, FailedRestoreLeavesFileAndBackupAsTheyWere) {
    const struct {
        const char* fault;
        std::vector<std::string> first;
    } faults[] = {
        {"renameat2 EIO f", {}},
        {"unlinkat EIO f-BAK", {}},
        {"renameat EIO f", {"--force"}},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.fault);
        ScratchDir dir("seam");
        const std::string file = dir / "f";
        write_file(file, pc_text_block());
        ASSERT_EQ(run_umx_in({"-m", "pc", file}).status, 0);
        const FolderState before = folder_state(dir.path());
        std::vector<std::string> args = f.first;
        args.insert(args.end(), {"--restore", file});
        const RunResult r = run_with_fault(dir, f.fault, false, args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(kInjected), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("/f': cannot restore (Input/output error), left as it is"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
    }
}

}  // namespace

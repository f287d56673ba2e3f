// Conversions that cannot run their course: writes that fail midway
// under a file-size limit, two runs on the same files at once.  Whatever
// happens, the user's file is complete under its name or its backup name,
// and a name never holds a partial conversion.  All of it runs the real
// umx.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "faults_support.h"

using namespace umxtest;


// Writes fail with EFBIG once the output passes the limit: at once, after
// one page, after the first flush, or at the very last byte of the
// trailer.  Nothing may change at all: the source keeps its name and
// content, no backup, no target, no temporary file.  A file of 5 MB, and
// one of 12 MB, which threads translate in pieces that take turns writing,
// and whose temporary file reserves its space ahead.
TEST(InterruptedWrite, FileSizeLimitLeavesEverythingAsItWas) {
    for (long long size : {5LL << 20, 12LL << 20}) {
        SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
        ScratchDir dir("fsize");
        const std::string file = dir / "big.txt";
        make_pc_file(file, size);
        const Digest converted = reference_conversion(file);
        ASSERT_GT(converted.size, size);
        const FolderState before = folder_state(dir.path());

        const long long limits[] = {0, 4096, 1 << 20, converted.size - 1};
        for (int naming : {0, 1, 2}) {
            for (long long limit : limits) {
                SCOPED_TRACE("naming " + std::to_string(naming) + ", limit " +
                             std::to_string(limit));
                Launch how{{"--naming", std::to_string(naming), file}};
                how.fsize_limit = limit;
                RunResult r = run_umx(how);
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                EXPECT_NE(r.out.find("File too large"), std::string::npos) << escaped(r.out);
                EXPECT_NE(r.out.find("'" + file + "' left as it is"), std::string::npos)
                    << escaped(r.out);
                EXPECT_NE(r.err.find("0 converted, 0 skipped, 1 failed"), std::string::npos)
                    << r.err;
                EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
            }
        }

        // The limits are what made them fail: with room for exactly the
        // converted file, each naming converts.
        for (int naming : {0, 1, 2}) {
            SCOPED_TRACE("naming " + std::to_string(naming) + ", limit fits");
            Launch how{{"--naming", std::to_string(naming), file}};
            how.fsize_limit = converted.size;
            RunResult r = run_umx(how);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const std::string target = naming == 1 ? file + "-N" : file;
            EXPECT_EQ(digest_file(target), converted);
            if (naming == 0) {
                ASSERT_EQ(::rename((file + "-BAK").c_str(), file.c_str()), 0);
            } else if (naming == 1) {
                ::unlink(target.c_str());
            } else {
                make_pc_file(file, size);
            }
            EXPECT_EQ(folder_changes(before, folder_state(dir.path())), "");
        }
    }
}

// Two runs on the same two files at once, many times: for each file one
// run converts and the other skips it or is refused the backup; the
// original is in the backup and the name holds one complete conversion.
TEST(InterruptedWrite, TwoRunsAtOnceConvertEachFileOnce) {
    ScratchDir dir("twice");
    const std::string files[] = {dir / "a.txt", dir / "b.txt"};
    const long long size = 3 << 20;
    Digest original[2], converted[2];
    for (int k = 0; k < 2; ++k) {
        make_pc_file(files[k], size);
        original[k] = digest_file(files[k]);
        converted[k] = reference_conversion(files[k]);
    }

    const int rounds = env_count("UMX_FAULT_ROUNDS", 20);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const auto& f : files) {
            ::unlink((f + "-BAK").c_str());
            make_pc_file(f, size);
        }
        const Launch how{{files[0], files[1]}};
        auto results = run_umx_together({how, how});
        for (int k = 0; k < 2; ++k) {
            // The run that comes second finds the backup there when it
            // looks at the file (and skips it), or made while it converts,
            // or, when it looks earlier, the source given its second name
            // meanwhile, or, when it opens the file late, the other run's
            // result under the name it selected, which it refuses or, its
            // bytes read, finds stamped and skips; or it looks at the file
            // in the moment the backup is a second name of the source not
            // yet replaced, as a run cut short there leaves it, and
            // refuses it; or it looks for the file or opens it in the
            // moment between the first run's two steps, where the file is
            // under its backup name and its own name is free.
            const std::string skipped = "'" + files[k] + "' already converted: '" + files[k] +
                                        "-BAK' exists, skipped";
            const std::string stamped =
                "'" + files[k] + "' already converted (it ends with the stamp; use --force)";
            const std::string second_name =
                "'" + files[k] + "-BAK' is a second name of the same unconverted file";
            const std::string refused = "Backup '" + files[k] + "-BAK' exists";
            const std::string changed = "Changed while being converted, '" + files[k] + "'";
            const std::string replaced = "Not the file that was selected, '" + files[k] + "'";
            const std::string renamed = "rename: '" + files[k] + "'";
            const std::string both = results[0].out + results[1].out;
            const std::string errs = results[0].err + results[1].err;
            const std::string free_name[] = {
                "cannot access '" + files[k] + "': No such file or directory",
                "Cannot read the entry '" + files[k] + "'",
                "(No such file or directory), '" + files[k] + "' left as it is"};
            size_t found_free = 0;
            for (const auto& words : free_name) found_free += occurrences(both + errs, words);
            EXPECT_EQ(occurrences(both, refused) + occurrences(both, changed) +
                          occurrences(both, replaced) + occurrences(errs, skipped) +
                          occurrences(errs, stamped) + occurrences(errs, second_name) + found_free,
                      1u)
                << escaped(results[0].out) << "\n" << escaped(results[1].out) << "\n" << errs;
            EXPECT_EQ(occurrences(results[0].out + results[1].out, renamed), 1u);
            EXPECT_EQ(digest_file(files[k] + "-BAK"), original[k]);
            EXPECT_EQ(digest_file(files[k]), converted[k]);
        }
        for (const auto& r : results) {
            const bool was_refused = r.out.find("left as it is") != std::string::npos ||
                                     r.err.find("is a second name of") != std::string::npos ||
                                     r.err.find("No such file or directory") != std::string::npos ||
                                     r.out.find("Cannot read the entry") != std::string::npos;
            EXPECT_EQ(r.status, was_refused ? 1 : 0) << r.out << r.err;
        }
        EXPECT_EQ(temp_files(dir.path()), std::vector<std::string>{});
    }
}

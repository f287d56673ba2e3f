// What umx says before it changes anything: --survey counts what the
// FILEs hold as the conversion that follows counts it, --dry-run lists
// what the run would do to each file, --detect --json gives one object a
// file; none of them touches a file or makes a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "faults_support.h"

using namespace umxtest;

namespace {

const std::string kPc = "Gr\x94\xE1" "e\r\n";        // code page 437
const std::string kTos = "Gr\x94\x9E" "e\r\n";       // Atari ST: ß is 9E
const std::string kUtf8 = "Gr\xC3\xB6\xC3\x9F" "e\n";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An archive with something of every kind a run meets: texts in three
// sources, plain ASCII, a binary file, an empty one, a link, a file
// converted before (stamped, beside its backup), and, for an
// unprivileged user, a file it may not write.
struct Archive {
    ReachableScratch dir{"survey"};
    std::string top = dir / "archive";
    Archive() {
        EXPECT_EQ(::mkdir(top.c_str(), 0777), 0);
        EXPECT_EQ(::mkdir((top + "/sub").c_str(), 0777), 0);
        write_file(top + "/dos.txt", kPc);
        write_file(top + "/sub/atari.txt", kTos + kTos);
        write_file(top + "/utf8.txt", kUtf8);
        write_file(top + "/plain.txt", "plain\n");
        write_file(top + "/logo.png", "\x89PNG\r\n\x1A\n rest");
        write_file(top + "/empty.txt", "");
        EXPECT_EQ(::symlink("dos.txt", (top + "/link.txt").c_str()), 0);
        write_file(top + "/old.txt", kPc);
        EXPECT_EQ(run_umx_in({top + "/old.txt"}).status, 0);
        write_file(top + "/locked.txt", kPc);
        EXPECT_EQ(::chmod((top + "/locked.txt").c_str(), 0444), 0);
        for (const char* leaf : {"", "/sub", "/dos.txt", "/sub/atari.txt", "/utf8.txt", "/plain.txt",
                                 "/logo.png", "/empty.txt", "/old.txt", "/old.txt-BAK"})
            ::chown((top + leaf).c_str(), kNobodyUid, kNobodyGid);
    }
    // As the unprivileged user where the tests run as root, so that the
    // file it may not write fails.
    RunResult run(std::vector<std::string> args) const {
        Launch how{std::move(args)};
        how.as_nobody = ::geteuid() == 0;
        return run_umx(how);
    }
};

// The JSON number after "key": in `text`, or -1.
long long json_number(const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\"" + key + "\":([0-9]+)"))) return -1;
    return std::stoll(m[1]);
}

}  // namespace

// The survey's counts are the run's: what it would convert, pass over and
// fail is what the conversion that follows converts, skips and fails, by
// source and by reason; the survey changed nothing before it.
TEST(Survey, CountsAreThoseOfTheRunThatFollows) {
    Archive a;
    const FolderState before = folder_state(a.top);
    RunResult json = a.run({"--survey", "--json", "-r", a.top});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(folder_changes(before, folder_state(a.top)), "");
    RunResult table = a.run({"--survey", "-r", a.top});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(folder_changes(before, folder_state(a.top)), "");

    const bool unprivileged = ::geteuid() == 0;
    // The walk's UTF-8 and plain ASCII files need no change.
    EXPECT_TRUE(has(json.out, "\"sources\":{\"tos\":{\"files\":1,\"bytes\":14},"
                              "\"pc\":{\"files\":" +
                                  std::string(unprivileged ? "1" : "2") + ",\"bytes\":"))
        << json.out;
    EXPECT_TRUE(has(json.out, "\"passed_over\":{\"symbolic links\":1,\"empty files\":1,"
                              "\"backups\":1,\"binary files\":1,\"already converted\":1,"
                              "\"already UTF-8\":2}"))
        << json.out;
    if (unprivileged)
        EXPECT_TRUE(has(json.out, "\"would_fail\":{\"not writable\":1}")) << json.out;
    EXPECT_TRUE(std::regex_search(table.out, std::regex("\n  to convert +[0-9]+ +[0-9,]+\n")))
        << table.out;

    RunResult run = a.run({"-r", a.top});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.err, m,
                                  std::regex("umx: ([0-9]+) converted, ([0-9]+) skipped.*, "
                                             "([0-9]+) failed\n")))
        << run.err;
    EXPECT_EQ(json_number(json.out, "to_convert"), std::stoll(m[1]));
    EXPECT_EQ(json_number(json.out, "passed_over"), std::stoll(m[2]));
    EXPECT_EQ(json_number(json.out, "would_fail"), std::stoll(m[3]));
    EXPECT_EQ(std::stoll(m[1]), unprivileged ? 2 : 3);
}

// A dry run says, file by file, what the run would do in each naming,
// the target's name with it, and changes nothing: no backup, no result,
// no folder for -O.
TEST(DryRun, SaysWhatEachNamingWouldDoAndChangesNothing) {
    Archive a;
    const std::string dos = a.top + "/dos.txt";
    const struct {
        std::vector<std::string> options;
        std::string line;
    } cases[] = {
        {{}, "'" + dos + "' (pc): converted, the original kept as '" + dos + "-BAK'\n"},
        {{"-o", "beside"}, "'" + dos + "' (pc): converted to '" + dos + "-N'\n"},
        {{"-o", "beside", "-m", "html"}, "'" + dos + "' (pc): converted to '" + dos + "-N'\n"},
        {{"-o", "inplace"}, "'" + dos + "' (pc): converted in place\n"},
        {{"-O", a.top + "/converted"},
         "'" + dos + "' (pc): converted to '" + a.top + "/converted/dos.txt'\n"},
        {{"--from", "tos"}, "'" + dos + "' (tos): converted, the original kept as '" + dos + "-BAK'\n"},
    };
    const FolderState before = folder_state(a.dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {"--dry-run", "-r"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(a.top);
        RunResult r = a.run(args);
        EXPECT_TRUE(has(r.out, c.line)) << r.out;
        EXPECT_TRUE(has(r.out, "'" + a.top + "/logo.png': skipped: is a binary file (PNG image; "
                               "use --force)\n"))
            << r.out;
        EXPECT_TRUE(has(r.err, "umx: dry run: ")) << r.err;
        EXPECT_TRUE(has(r.err, "; nothing was changed\n")) << r.err;
        EXPECT_EQ(folder_changes(before, folder_state(a.dir.path())), "");
    }
    // The export's ending, for a native text.
    RunResult html = a.run({"--dry-run", "-o", "beside", "-m", "html", a.top + "/utf8.txt"});
    EXPECT_EQ(html.out, "'" + a.top + "/utf8.txt' (native): converted to '" + a.top +
                            "/utf8.txt.html'\n");
    // What would fail, as the run then fails it.
    if (::geteuid() == 0) {
        const std::string locked = a.top + "/locked.txt";
        RunResult dry = a.run({"--dry-run", locked});
        EXPECT_EQ(dry.status, 1);
        EXPECT_EQ(dry.out, "'" + locked + "': would fail: cannot be opened for writing (Permission "
                                          "denied)\n");
        RunResult run = a.run({locked});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(has(run.err, "0 converted, 0 skipped, 1 failed")) << run.err;
    }
}

// An export's characters its set lacks: the dry run names them as the run
// then counts them, and with --strict says the file would fail, as it
// then does.
TEST(DryRun, ExportStandInsAsTheRunTellsThem) {
    ScratchDir dir("standins");
    const std::string file = dir / "quotes.txt";
    write_file(file, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x9Ehallo\xE2\x80\x9C\n");
    const std::string words = "2 characters not in code page 437 (first: \xE2\x80\x9E in line 1)";
    RunResult dry = run_umx_in({"--dry-run", "-m", "pc", "-o", "beside", file});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "'" + file + "' (native): converted to '" + file + "P', stand-ins for " +
                           words + "\n");
    EXPECT_TRUE(has(dry.err, "umx: dry run: 1 to be converted (1 with stand-ins), ")) << dry.err;
    RunResult run = run_umx_in({"-m", "pc", "-o", "beside", file});
    EXPECT_TRUE(has(run.err, "umx: 1 converted (1 with stand-ins), ")) << run.err;
    ::unlink((file + "P").c_str());

    RunResult strict = run_umx_in({"--dry-run", "--strict", "-m", "pc", "-o", "beside", file});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.out, "'" + file + "': would fail: not converted: " + words + "\n");
    run = run_umx_in({"--strict", "-m", "pc", "-o", "beside", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "not converted: " + words)) << run.err;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"quotes.txt"});
}

// One JSON object a line: the source, the line-end flags, each
// candidate's letters and the rule; a binary file's kind; a name with a
// control character and a byte that is no UTF-8, escaped so that the
// line stays valid JSON.
TEST(DetectJson, OneObjectPerFile) {
    ScratchDir dir("json");
    const std::string odd = dir / "tab\there\xFF.txt";
    write_file(dir / "dos.txt", kPc);
    write_file(dir / "logo.png", "\x89PNG\r\n\x1A\n rest");
    write_file(odd, "plain\n");
    RunResult r = run_umx_in({"--detect", "--json", "dos.txt", "logo.png", odd.substr(odd.rfind('/') + 1)},
                             dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\"path\":\"dos.txt\",\"source\":\"pc\",\"flags\":3,\"letters\":{\"native\":[],"
              "\"tos\":[\"\xC3\xB6\"],\"pc\":[\"\xC3\xB6\",\"\xC3\x9F\"],\"mac\":[],\"ansi\":[]},"
              "\"rule\":\"ranking\"}\n"
              "{\"path\":\"logo.png\",\"source\":\"binary\",\"flags\":3,\"binary\":\"PNG image\"}\n"
              "{\"path\":\"tab\\u0009here\\udcff.txt\",\"source\":\"none\",\"flags\":1,\"letters\":"
              "{\"native\":[],\"tos\":[],\"pc\":[],\"mac\":[],\"ansi\":[]},\"rule\":\"ranking\"}\n");
}

// Where the user must decide, umx says so: the survey and the run count
// the files with LaTeX spellings and name -m latex; the survey and
// --detect --json mark what a tie decided, with the --from to try;
// --detect -r lists an empty file as --detect FILE does.
TEST(Survey, SaysWhereTheUserMustDecide) {
    ScratchDir dir;
    const std::string top = dir / "d";
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    write_file(top + "/latex.txt", "Gr\"u\"se aus K\"oln\n");
    write_file(top + "/tie.txt", "\x84\n");  // ä in code page 437 and for the Atari alike
    write_file(top + "/pc.txt", kPc);
    write_file(top + "/empty.txt", "");

    const RunResult table = run_umx_as_typed({"--survey", "-r", top});
    const RunResult json = run_umx_as_typed({"--survey", "--json", "-r", top});
    const RunResult detect = run_umx_as_typed({"--detect", "--json", top + "/tie.txt"});
    const RunResult walked = run_umx_as_typed({"--detect", "-r", top});
    const RunResult named = run_umx_as_typed({"--detect", top + "/empty.txt"});
    const std::string hint = "1 file holds LaTeX spellings (\"a \"o \"s), which -m latex reads";
    const struct {
        const char* what;
        const std::string& text;
        std::string part;
    } cases[] = {
        {"survey: LaTeX", table.out, "hint: " + hint},
        {"survey: tie", table.out, "  '" + top + "/tie.txt': tos; try --from pc\n"},
        {"survey --json: LaTeX", json.out, "\"latex_spellings\":1,"},
        {"survey --json: tie", json.out,
         "\"ties\":[{\"path\":\"" + top + "/tie.txt\",\"source\":\"tos\",\"try\":[\"pc\"]}]"},
        {"detect --json: tie", detect.out, "\"rule\":\"tie: earlier candidate\",\"tie\":[\"pc\"]}"},
        {"detect -r: empty file", walked.out, named.out},
        {"detect -r: the others", walked.out, top + "/pc.txt\tpc\t3\n"},
    };
    for (const auto& c : cases) EXPECT_TRUE(has(c.text, c.part)) << c.what << ":\n" << c.text;
    EXPECT_EQ(named.out, top + "/empty.txt\tnone\t0\n");
    // What is decided needs no hint: not with -m latex, no tie for pc.txt.
    EXPECT_FALSE(has(run_umx_as_typed({"--survey", "-m", "latex", "-r", top}).out, "hint:"));
    EXPECT_FALSE(has(table.out, "pc.txt'"));

    const RunResult run = run_umx_as_typed({"-r", top});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.err, "umx: hint: " + hint)) << run.err;
    EXPECT_FALSE(has(run_umx_as_typed({"-q", "-r", top}).err, "hint")) ;
}

// The dry run and the survey look at each file through the conversion the
// run then makes: a file the run passes over or fails is never predicted
// as converted, and the three counts agree, whatever decided it.
TEST(DryRun, PredictsWhatTheConversionDecides) {
    const std::string text = "Gr\x94\xE1" "e\r\n";
    std::string past_first_block;
    while (past_first_block.size() < 8192) past_first_block += text;
    const long binary_at = long(past_first_block.size());
    past_first_block += std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x0E\x0F", 10);
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        bool in_walk;
        std::string said;  // the dry run's words for the file
    } cases[] = {
        {"no German letter", "abc \xFF def\n", {}, false,
         "skipped: no German letter tells its source; name it with --from"},
        {"binary data past the first block", past_first_block, {}, false,
         "would fail: binary data at byte " + std::to_string(binary_at)},
        {"stray byte under --strict", "Gr\xC3\xBC\xC3\x9F" "e und K\xE4se\n", {"--strict"}, false,
         "would fail: not converted: UTF-8 with 1 byte of code page 1252 (line 1)"},
        {"a result that is no UTF-8", "Gr\xF6\xDF" "e \xC2\n", {"--from", "native"}, false,
         "would fail: not converted: the result would not be valid UTF-8 (byte 2)"},
        {"UTF-8 in a walk", "Gr\xC3\xB6\xC3\x9F" "e\n", {}, true,
         "skipped: is already UTF-8 (use --force)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("foresee");
        const std::string file = dir / "f.txt";
        write_file(file, c.bytes);
        std::vector<std::string> args = c.options;
        if (c.in_walk) args.push_back("-r");
        args.push_back(c.in_walk ? dir.path() : file);
        auto with = [&](std::vector<std::string> first) {
            first.insert(first.end(), args.begin(), args.end());
            return first;
        };
        const RunResult dry = run_umx_in(with({"--dry-run", "-v"}));
        EXPECT_TRUE(has(dry.out, "'" + file + "': " + c.said + "\n")) << dry.out;
        const RunResult survey = run_umx_in(with({"--survey", "--json"}));
        const RunResult run = run_umx_in(with({}));
        EXPECT_EQ(dry.status, run.status) << run.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(run.err, m,
                                      std::regex("umx: ([0-9]+) converted, ([0-9]+) skipped.*, "
                                                 "([0-9]+) failed\n")))
            << run.err;
        EXPECT_EQ(std::stoll(m[1]), 0);
        EXPECT_TRUE(has(dry.err, "umx: dry run: 0 to be converted, " + m[2].str() + " skipped"))
            << dry.err;
        EXPECT_TRUE(has(dry.err, ", " + m[3].str() + " to fail;")) << dry.err;
        EXPECT_EQ(json_number(survey.out, "to_convert"), 0) << survey.out;
        EXPECT_EQ(json_number(survey.out, "passed_over"), std::stoll(m[2])) << survey.out;
        EXPECT_EQ(json_number(survey.out, "would_fail"), std::stoll(m[3])) << survey.out;
        EXPECT_EQ(read_file(file), c.bytes);
    }
}

// The file-manager entries: valid for their validator, and each one's
// command converts a selection of two files the way its file manager
// hands it over.  No display here: umx --gui falls back to the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "entries.h"
#include "support.h"

namespace guitest {
namespace {

std::string desktop_file(const std::string& name) { return umxtest::source_dir() + "/desktop/" + name; }

// Empty when the program is not on PATH. PassTheValidator needs it, while the install test merely
// leaves out its check.
std::string validator() { return find_program("desktop-file-validate"); }

// The validator's complaints, less those it makes about any KDE service
// menu: it knows MimeType and Actions only for applications, while the
// service menu format has them for Type=Service too.
std::vector<std::string> complaints(const std::string& file) {
    // Both output streams are read, so a complaint counts wherever the validator prints it.
    umxtest::RunResult r = umxtest::run({validator(), file});
    std::vector<std::string> out;
    std::istringstream lines(r.out + r.err);
    for (std::string line; std::getline(lines, line);) {
        bool serviceKey = line.find("but the type is \"Service\"") != std::string::npos &&
                          (line.find("key \"MimeType\"") != std::string::npos ||
                           line.find("key \"Actions\"") != std::string::npos);
        if (!serviceKey) out.push_back(line);
    }
    // A bad exit status without any message still counts as a complaint. Service menus are
    // excepted, because there the status may come from just the lines that were filtered out
    // above.
    if (out.empty() && r.status != 0 && file.find("servicemenu") == std::string::npos)
        out.push_back("exit status " + std::to_string(r.status));
    return out;
}

TEST(DesktopEntries, PassTheValidator) {
    UMX_NEED(!validator().empty(), "desktop-file-validate is not installed (Debian package desktop-file-utils)");
    for (const std::string& file : {desktop_file("umlautix.desktop"), desktop_file("umlautix-servicemenu.desktop")}) {
        std::vector<std::string> c = complaints(file);
        // The message after << is built only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(c.empty()) << file << ":\n" << c.front();
    }
}

TEST(DesktopEntries, OpenWithEntryIsForTextFilesAndRunsUmxOnTheSelection) {
    const std::string entry = desktop_file("umlautix.desktop");
    EXPECT_EQ(entry_value(entry, "Desktop Entry", "Name"), "Umlautix");
    EXPECT_EQ(entry_value(entry, "Desktop Entry", "MimeType"), "text/plain;");
    // %F is the place where put_selection() inserts the paths, so one umx process gets the whole
    // selection.
    EXPECT_EQ(entry_value(entry, "Desktop Entry", "Exec"), "umx --gui %F");
    EXPECT_EQ(entry_value(entry, "Desktop Entry", "Icon"), "umlautix");
}

// One way a file manager starts an entry on the selected paths.
struct Launch {
    const char* manager;
    // Returns the result of the started command, so that one test body can judge the launches
    // alike.
    std::function<umxtest::RunResult(const std::vector<std::string>& paths)> start;
};

// Turns an entry's command line into arguments and runs it. A bare program name is looked up in
// the build's own folder, so an installed umx cannot be tested by mistake.
umxtest::RunResult start_command(const std::string& command, Selection how, const std::vector<std::string>& paths) {
    std::vector<std::string> argv = put_selection(command, how, paths);
    // A missing key makes entry_value() return an empty command, which has no first word to
    // resolve. The empty result then fails the caller's check for the summary line.
    if (argv.empty()) return {};
    argv[0] = resolve(argv[0]);
    // The empty DISPLAY is what makes umx --gui work in the terminal, even when the tests run
    // inside a desktop session.
    return umxtest::run(argv, {"DISPLAY=", "PATH=" + test_path()});
}

// Starts the script with the selection in the named variable, or with an empty name as arguments
// only. The script is run directly, so its file must be executable.
umxtest::RunResult start_script(const std::string& variable, const std::vector<std::string>& paths,
                                const std::vector<std::string>& args) {
    std::string list;
    for (const std::string& p : paths) list += p + "\n";  // as the file managers write it
    std::vector<std::string> argv = {desktop_file("umlautix-script")};
    argv.insert(argv.end(), args.begin(), args.end());
    // Both variables are emptied first, so a selection inherited from the session cannot reach the
    // script. The wanted one is added behind them and has to win over its empty setting.
    std::vector<std::string> env = {"DISPLAY=", "PATH=" + test_path(), "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=",
                                    "CAJA_SCRIPT_SELECTED_FILE_PATHS="};
    if (!variable.empty()) env.push_back(variable + "=" + list);
    return umxtest::run(argv, env);
}

std::string thunar_command() {
    std::string xml = umxtest::read_file(desktop_file("thunar-uca.xml"));
    // 9 is the length of "<command>". The text up to the closing tag is taken as it stands,
    // without decoding XML entities.
    size_t from = xml.find("<command>") + 9;
    return xml.substr(from, xml.find("</command>") - from);
}

// The launches differ in how the paths reach umx: as separate arguments, quoted within a command
// line, or line by line in a variable. The sample names contain a space and umlauts, so wrong
// quoting or splitting shows up as a missing file.
const Launch kLaunches[] = {
    {"Open With (desktop entry)",
     [](auto& paths) {
         return start_command(entry_value(desktop_file("umlautix.desktop"), "Desktop Entry", "Exec"),
                              Selection::kSeparateWords, paths);
     }},
    {"Dolphin service menu",
     [](auto& paths) {
         return start_command(entry_value(desktop_file("umlautix-servicemenu.desktop"),
                                          "Desktop Action convertWithUmlautix", "Exec"),
                              Selection::kSeparateWords, paths);
     }},
    {"Nemo action",
     [](auto& paths) {
         const std::string action = desktop_file("umlautix.nemo_action");
         // The launch below imitates double quotes around each path. That is true to the file
         // manager only as long as the action asks for them.
         EXPECT_EQ(entry_value(action, "Nemo Action", "Quote"), "double");
         return start_command(entry_value(action, "Nemo Action", "Exec"), Selection::kDoubleQuoted, paths);
     }},
    {"Thunar custom action",
     [](auto& paths) { return start_command(thunar_command(), Selection::kShellQuoted, paths); }},
    {"GNOME Files script",
     [](auto& paths) { return start_script("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", paths, {}); }},
    {"Caja script", [](auto& paths) { return start_script("CAJA_SCRIPT_SELECTED_FILE_PATHS", paths, {}); }},
    {"script with the files as arguments", [](auto& paths) { return start_script("", {}, paths); }},
};

TEST(DesktopEntries, EachEntryConvertsBothSelectedFiles) {
    for (const Launch& launch : kLaunches) {
        SCOPED_TRACE(launch.manager);
        // A new folder for each launch, because the backups of an earlier one would make the
        // writer refuse the same names.
        umxtest::ScratchDir dir("selection");
        std::vector<std::string> paths = make_samples(dir);
        umxtest::RunResult r = launch.start(paths);
        EXPECT_EQ(r.status, 0) << r.err;
        // One summary has to count both files. An entry that started umx once per file would not
        // give this line.
        EXPECT_NE(r.err.find("umx: 2 converted"), std::string::npos) << r.err;
        expect_converted(paths);
    }
}

// The user's own folders, as install-user.sh fills and empties them.
class InstallUserTest : public ::testing::Test {
protected:
    umxtest::RunResult Install(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/bin/sh", desktop_file("install-user.sh")};
        argv.insert(argv.end(), args.begin(), args.end());
        // The two XDG variables are empty, which the XDG rules treat as unset, so the folders
        // below HOME apply and the tester's own are not touched. PATH leaves out the build folder,
        // so the script has to use the umx it is told about.
        return umxtest::run(argv, {"HOME=" + fHome.path(), "XDG_DATA_HOME=", "XDG_CONFIG_HOME=",
                                   "PATH=/usr/bin:/bin"});
    }
    std::string Data(const std::string& p) const { return fHome / (".local/share/" + p); }
    std::string Config(const std::string& p) const { return fHome / (".config/" + p); }

    // A new home for each test, since the fixture is built anew every time.
    umxtest::ScratchDir fHome{"home"};
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The part must not be empty.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// False for a missing file as well, so one check covers both presence and the owner's execute bit.
bool executable(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

TEST_F(InstallUserTest, PutsEveryEntryInPlaceAndTakesThemAwayAgain) {
    const std::string build = umxtest::bin_dir() + "/..";
    // The entries are expected to hold the path with ".." and links resolved, so the comparison
    // needs the same form.
    const std::string umx = std::filesystem::canonical(umxtest::bin_dir() + "/umx").string();
    // A custom action of the user's own, which must survive.
    const std::string uca = Config("Thunar/uca.xml");
    std::filesystem::create_directories(Config("Thunar"));
    umxtest::write_file(uca, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n"
                             "\t<name>Mine</name>\n\t<unique-id>mine-1</unique-id>\n\t<command>true %f</command>\n"
                             "</action>\n</actions>\n");

    for (int round = 0; round < 2; ++round) {  // a second install replaces the first
        umxtest::RunResult r = Install({"--build", build});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string script = "Convert with Umlautix";
    for (const std::string& p : {Data("nautilus/scripts/" + script), Config("caja/scripts/" + script),
                                 Data("kio/servicemenus/umlautix-servicemenu.desktop")})
        EXPECT_TRUE(executable(p)) << p;
    const std::string entry = Data("applications/umlautix.desktop");
    EXPECT_EQ(entry_value(entry, "Desktop Entry", "Exec"), umx + " --gui %F");
    EXPECT_EQ(entry_value(Data("nemo/actions/umlautix.nemo_action"), "Nemo Action", "Exec"), umx + " --gui %F");
    // The newlines on both sides make sure that the assignment is a whole line of the script and
    // not part of a comment or a longer line.
    EXPECT_NE(umxtest::read_file(Data("nautilus/scripts/" + script)).find("\nUMX='" + umx + "'\n"), std::string::npos);
    for (const char* size : {"32x32", "16x16"}) {
        std::string icon = std::string("icons/hicolor/") + size + "/apps/umlautix.png";
        EXPECT_EQ(umxtest::read_file(Data(icon)), umxtest::read_file(build + "/share/" + icon)) << icon;
    }
    std::string actions = umxtest::read_file(uca);
    // One action after two installs shows that the second replaced the first. The single closing
    // tag below shows that the action was put inside the user's document, not added behind it.
    EXPECT_EQ(occurrences(actions, "<unique-id>umlautix-convert</unique-id>"), 1u) << actions;
    EXPECT_EQ(occurrences(actions, "<unique-id>mine-1</unique-id>"), 1u) << actions;
    EXPECT_EQ(occurrences(actions, "</actions>"), 1u) << actions;
    if (!validator().empty()) {
        std::vector<std::string> c = complaints(entry);
        EXPECT_TRUE(c.empty()) << c.front();
    }

    // The installed entries run umx by its full path, with no umx on PATH.
    {
        umxtest::ScratchDir dir("installed");
        std::vector<std::string> paths = make_samples(dir);
        std::vector<std::string> argv = put_selection(entry_value(entry, "Desktop Entry", "Exec"),
                                                      Selection::kSeparateWords, paths);
        // resolve() is left out on purpose: the first word must already be a full path, or the
        // program would not be found on this PATH.
        umxtest::RunResult r = umxtest::run(argv, {"DISPLAY=", "PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.status, 0) << r.err;
        expect_converted(paths);
    }
    {
        umxtest::ScratchDir dir("installed-script");
        std::vector<std::string> paths = make_samples(dir);
        umxtest::RunResult r = umxtest::run({Data("nautilus/scripts/" + script)},
                                            {"DISPLAY=", "PATH=/usr/bin:/bin",
                                             "NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=" + paths[0] + "\n" + paths[1] + "\n"});
        EXPECT_EQ(r.status, 0) << r.err;
        expect_converted(paths);
    }

    umxtest::RunResult r = Install({"--uninstall"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& p : {entry, Data("nautilus/scripts/" + script), Config("caja/scripts/" + script),
                                 Data("nemo/actions/umlautix.nemo_action"),
                                 Data("kio/servicemenus/umlautix-servicemenu.desktop"),
                                 Data("icons/hicolor/32x32/apps/umlautix.png")})
        EXPECT_FALSE(umxtest::exists(p)) << p;
    actions = umxtest::read_file(uca);
    // Searched without its tags, so a leftover fragment of the action would be found too. The file
    // itself has to stay, with the user's own action in it.
    EXPECT_EQ(occurrences(actions, "umlautix-convert"), 0u) << actions;
    EXPECT_EQ(occurrences(actions, "<unique-id>mine-1</unique-id>"), 1u) << actions;
}

TEST_F(InstallUserTest, RefusesAPathTheEntriesCannotCarry) {
    // The dollar sign is the point of this test: shells and desktop entries give it a meaning even
    // inside double quotes.
    umxtest::ScratchDir odd("odd$dir");
    const std::string umx = odd / "umx";
    std::filesystem::copy_file(umxtest::bin_dir() + "/umx", umx);
    ::chmod(umx.c_str(), 0755);
    umxtest::RunResult r = Install({"--umx", umx});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot carry"), std::string::npos) << r.err;
    // The refusal has to come before the desktop entry is written, not after a partial install.
    EXPECT_FALSE(umxtest::exists(Data("applications/umlautix.desktop")));
}

}  // namespace
}  // namespace guitest

// Entries, paths, files, nodes and the file type attribute on a real file
// system.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "Storage.h"
#include "support.h"

using umxtest::ScratchDir;
using umxtest::read_file;
using umxtest::write_file;

namespace {

// Gives the expected paths independently of the code under test; an empty string when the path
// cannot be resolved.
std::string real(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? buf : "";
}

// A scratch folder with a file, a folder, links and a FIFO in it.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "file.txt", "hello");
        ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
        // The link targets are relative and so resolve inside the scratch folder, wherever that
        // is.
        ASSERT_EQ(::symlink("file.txt", (dir / "link").c_str()), 0);
        ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
        ASSERT_EQ(::symlink("sub", (dir / "sublink").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        root = real(dir.path());
    }
    ScratchDir dir{"storage"};
    std::string root;  // dir with every link resolved
};

// The cases pair a path with the folder and name expected. A trailing slash is dropped, while a
// leaf of . or .. is resolved first: sub/.. gives the scratch folder as an entry of its own
// parent.
TEST_F(StorageTest, RefForPathResolvesTheFolderButNotTheLeaf) {
    std::string rootParent = root.substr(0, root.rfind('/'));
    std::string rootLeaf = root.substr(root.rfind('/') + 1);
    std::string relative = dir.path().substr(dir.path().rfind('/') + 1);  // tests run in its parent
    struct Case {
        std::string path, directory, name;
    } cases[] = {
        {dir / "file.txt", root, "file.txt"},
        {relative + "/file.txt", root, "file.txt"},
        {dir / "link", root, "link"},                 // a link at the leaf is kept
        {dir / "dangling", root, "dangling"},
        {dir / "sublink/x", root + "/sub", "x"},      // links in the folder part are resolved
        {dir / "sub//../file.txt", root, "file.txt"},
        {dir / "not-there", root, "not-there"},       // the entry need not exist
        {dir / "sub/", root, "sub"},
        {dir / "sub/.", root, "sub"},                 // dot leaves name the folder itself
        {dir / "sub/..", rootParent, rootLeaf},
        {"/tmp", "/", "tmp"},
    };
    for (const Case& c : cases) {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(c.path.c_str(), &ref), B_OK) << c.path;
        EXPECT_EQ(ref.directory, c.directory) << c.path;
        EXPECT_EQ(ref.name, c.name) << c.path;
    }
}

// The root folder has no parent to be an entry of, so every spelling of it is refused, /..
// included. A bad folder part passes on the system's own error.
TEST_F(StorageTest, RefForPathFailures) {
    struct Case {
        std::string path;
        status_t expected;
    } cases[] = {
        {"", B_BAD_VALUE},
        {"/", B_BAD_VALUE},
        {"//", B_BAD_VALUE},
        {"/..", B_BAD_VALUE},
        {dir / "nofolder/x", B_FROM_ERRNO(ENOENT)},
        {dir / "file.txt/x", B_FROM_ERRNO(ENOTDIR)},
        {dir / "dangling/x", B_FROM_ERRNO(ENOENT)},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a failure leaves the caller's reference as it was.
        entry_ref ref("keep", "me");
        EXPECT_EQ(get_ref_for_path(c.path.c_str(), &ref), c.expected) << c.path;
        EXPECT_EQ(ref, entry_ref("keep", "me")) << c.path;
    }
    EXPECT_EQ(get_ref_for_path(nullptr, nullptr), B_BAD_VALUE);
}

// One EntryRefMaker over a list gives, path by path, what
// get_ref_for_path gives, also where a path has the folder part of the
// one before, or only looks like it has; a folder part that could not be
// resolved is tried again.
TEST_F(StorageTest, RefMakerGivesTheRefsOfRefForPath) {
    const std::string relative = dir.path().substr(dir.path().rfind('/') + 1);
    // Neighbours share a folder part, change it, or fail in it twice. The paths sub/. and sub/..
    // have the same text before the last slash but belong to different folders, so comparing that
    // text alone would give a wrong answer.
    const std::string paths[] = {
        dir / "file.txt",   dir / "link",        relative + "/file.txt", relative + "/sub",
        dir / "sublink/x",  dir / "sublink/y",   dir / "sub/x",          dir / "sub/.",
        dir / "sub/..",     dir / "nofolder/x",  dir / "nofolder/y",     dir / "file.txt/x",
        "/tmp",             "",                  dir / "sub//../file.txt", "file.txt",
    };
    // A single maker for the whole list, so that anything it keeps from one path can affect the
    // next; get_ref_for_path, called afresh, supplies the expected result.
    EntryRefMaker maker;
    for (const std::string& path : paths) {
        entry_ref want("keep", "me"), got("keep", "me");
        const status_t expected = get_ref_for_path(path.c_str(), &want);
        EXPECT_EQ(maker.Make(path.c_str(), &got), expected) << path;
        EXPECT_EQ(got, want) << path;
    }
    // The folder failed twice in the loop above. Now that it exists, a remembered failure would
    // show up as an error here.
    ASSERT_EQ(::mkdir((dir / "nofolder").c_str(), 0755), 0);
    entry_ref ref;
    ASSERT_EQ(maker.Make((dir / "nofolder/z").c_str(), &ref), B_OK);
    EXPECT_EQ(ref, entry_ref((root + "/nofolder").c_str(), "z"));
}

// A link in the folder part is followed when root or this user owns it;
// another user's link, which that user may point anywhere at any moment,
// is not.
TEST_F(StorageTest, RefForPathFollowsOnlyTrustedLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    ASSERT_EQ(::symlink("sub", (dir / "mine").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (dir / "theirs").c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and change sub.
    ASSERT_EQ(::lchown((dir / "theirs").c_str(), 65534, 65534), 0);
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path((dir / "mine/x").c_str(), &ref), B_OK);
    EXPECT_EQ(ref, entry_ref((root + "/sub").c_str(), "x"));
    EXPECT_EQ(get_ref_for_path((dir / "theirs/x").c_str(), &ref), B_FROM_ERRNO(EACCES));
    // At the leaf a link is the entry itself, whoever owns it.
    ASSERT_EQ(get_ref_for_path((dir / "theirs").c_str(), &ref), B_OK);
    EXPECT_EQ(ref, entry_ref(root.c_str(), "theirs"));
}

// A folder opened as BDirectory never through a link, anywhere in its
// path; what is opened in it is its own entry.
TEST_F(StorageTest, DirectoryRefusesLinksAnywhereInItsPath) {
    ASSERT_EQ(::symlink("sub", (dir / "sublink2").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "sub/inner").c_str(), 0755), 0);
    write_file(dir / "sub/inner/f", "inner");
    // These paths start from root, not dir: a link somewhere above the scratch folder would also
    // give ELOOP and hide what is being tested.
    EXPECT_EQ(BDirectory((root + "/sublink2").c_str()).InitCheck(), B_FROM_ERRNO(ELOOP));
    // Here the link is in the middle of the path, where O_NOFOLLOW on a plain open would not
    // notice it.
    EXPECT_EQ(BDirectory((root + "/sublink2/inner").c_str()).InitCheck(), B_FROM_ERRNO(ELOOP));
    BDirectory inner((root + "/sub/inner").c_str());
    ASSERT_EQ(inner.InitCheck(), B_OK);
    BFile f(inner, "f", B_READ_ONLY);
    ASSERT_EQ(f.InitCheck(), B_OK);
    EXPECT_EQ(f.OpenedStat().st_size, 5);
    // The name leads back to the same file, yet it is refused because it is a path and not a
    // single entry name.
    EXPECT_EQ(BFile(inner, "../inner/f", B_READ_ONLY).InitCheck(), B_BAD_VALUE);
}

TEST_F(StorageTest, EntryOnFileGivesPathNameAndStat) {
    entry_ref ref(root.c_str(), "file.txt");
    BEntry entry(&ref);
    ASSERT_EQ(entry.InitCheck(), B_OK);
    BPath path;
    ASSERT_EQ(entry.GetPath(&path), B_OK);
    EXPECT_STREQ(path.Path(), (root + "/file.txt").c_str());
    EXPECT_STREQ(path.Leaf(), "file.txt");
    char name[B_FILE_NAME_LENGTH];
    ASSERT_EQ(entry.GetName(name), B_OK);
    EXPECT_STREQ(name, "file.txt");
    struct stat st;
    ASSERT_EQ(entry.GetStat(&st), B_OK);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 5);
    EXPECT_TRUE(entry.Exists());
}

TEST_F(StorageTest, EntryTakesALinkAsItselfUnlessTraversed) {
    // The dangling link has no target, but as an entry it exists and can be examined, because the
    // link itself is what is looked at.
    for (const char* leaf : {"link", "dangling"}) {
        entry_ref ref(root.c_str(), leaf);
        BEntry entry(&ref, false);
        struct stat st;
        ASSERT_EQ(entry.GetStat(&st), B_OK) << leaf;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << leaf;
        EXPECT_TRUE(entry.Exists()) << leaf;
        BPath path;
        ASSERT_EQ(entry.GetPath(&path), B_OK);
        EXPECT_STREQ(path.Leaf(), leaf);
    }
    entry_ref link(root.c_str(), "link");
    BEntry followed(&link, true);
    entry_ref target;
    ASSERT_EQ(followed.GetRef(&target), B_OK);
    // With traversal on, the entry stands for the target, so the reference names file.txt and not
    // link.
    EXPECT_EQ(target, entry_ref(root.c_str(), "file.txt"));

    entry_ref dangling(root.c_str(), "dangling");
    // A failed SetTo replaces the earlier good state. GetPath then reports the same error and
    // leaves the path unset, instead of giving the old target.
    EXPECT_EQ(followed.SetTo(&dangling, true), B_FROM_ERRNO(ENOENT));
    BPath path;
    EXPECT_EQ(followed.GetPath(&path), B_FROM_ERRNO(ENOENT));
    EXPECT_EQ(path.Path(), nullptr);
}

TEST_F(StorageTest, MissingAndUnsetEntries) {
    entry_ref missing(root.c_str(), "not-there");
    BEntry entry(&missing);
    // A missing file is still a good entry as long as its folder and name are well formed; its
    // absence shows in Exists and GetStat.
    EXPECT_EQ(entry.InitCheck(), B_OK);
    EXPECT_FALSE(entry.Exists());
    struct stat st;
    EXPECT_EQ(entry.GetStat(&st), B_FROM_ERRNO(ENOENT));

    BEntry unset;
    char name[B_FILE_NAME_LENGTH];
    EXPECT_EQ(unset.GetName(name), B_NO_INIT);
    EXPECT_EQ(unset.GetStat(&st), B_NO_INIT);
    // In turn: no folder, a folder that is not absolute, no name, and a name with a slash in it.
    for (entry_ref bad : {entry_ref("", "x"), entry_ref("rel", "x"), entry_ref("/", ""),
                          entry_ref("/", "a/b")})
        EXPECT_EQ(entry.SetTo(&bad), B_BAD_VALUE) << bad.directory << " " << bad.name;
}

TEST_F(StorageTest, NamesUpToTheBufferSize) {
    // 255 bytes and the closing NUL just fill the name buffer.
    std::string longest(255, 'n');
    write_file(dir / longest, "x");
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path((dir / longest).c_str(), &ref), B_OK);
    BEntry entry(&ref);
    char name[B_FILE_NAME_LENGTH];
    ASSERT_EQ(entry.GetName(name), B_OK);
    EXPECT_EQ(name, longest);
    struct stat st;
    EXPECT_EQ(entry.GetStat(&st), B_OK);

    // A reference can name more than the buffer holds; it must not overrun.
    entry_ref tooLong(root.c_str(), std::string(256, 'n').c_str());
    ASSERT_EQ(entry.SetTo(&tooLong), B_OK);
    std::memset(name, 'z', sizeof name);
    EXPECT_EQ(entry.GetName(name), B_NAME_TOO_LONG);
    // SetTo took the name without asking the file system, so the system's own limit comes to light
    // here.
    EXPECT_EQ(entry.GetStat(&st), B_FROM_ERRNO(ENAMETOOLONG));
}

TEST_F(StorageTest, FileRefusesAnythingButARegularFileWithoutBlocking) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sockPath = dir / "sock";
    // Strictly less, because the strcpy below also needs room for the NUL.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates the socket's entry in the folder, which is all the test needs; nothing
    // listens on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    alarm(20);  // a FIFO open that blocks would hang here for good
    for (const char* leaf : {"fifo", "sub", "link", "dangling", "sock"}) {
        // The modes cover different dangers: reading or writing a FIFO can block, and creating
        // through the dangling link would make its target. The casts give the list one element
        // type.
        for (uint32 mode : {uint32(B_READ_ONLY), uint32(B_READ_WRITE), uint32(B_WRITE_ONLY | B_CREATE_FILE)}) {
            BFile file((dir / leaf).c_str(), mode);
            EXPECT_EQ(file.InitCheck(), B_BAD_TYPE) << leaf << " mode " << mode;
            EXPECT_LT(file.FD(), 0);
        }
    }
    // A pending alarm would otherwise end the whole test program during a later test.
    alarm(0);
    ::close(sock);
    // The link points at this file, so the opens for writing must have left it alone.
    EXPECT_EQ(read_file(dir / "file.txt"), "hello");
    EXPECT_FALSE(umxtest::exists(dir / "missing"));  // not created through the link
}

TEST_F(StorageTest, FileOpenModes) {
    std::string path = dir / "file.txt";
    EXPECT_EQ(BFile((dir / "none").c_str(), B_READ_ONLY).InitCheck(), B_FROM_ERRNO(ENOENT));
    EXPECT_EQ(BFile(path.c_str(), B_CREATE_FILE | B_FAIL_IF_EXISTS | B_WRITE_ONLY).InitCheck(),
              B_FROM_ERRNO(EEXIST));
    // Read-only, write-only and read-write are 0, 1 and 2; 3 fills the access bits without being
    // any of them.
    EXPECT_EQ(BFile(path.c_str(), 3).InitCheck(), B_BAD_VALUE);
    {
        // The inner blocks close each file before its content is read back or it is opened in
        // another mode.
        BFile file(path.c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
        ASSERT_EQ(file.InitCheck(), B_OK);
        EXPECT_EQ(file.Write(" world", 6), 6);
    }
    EXPECT_EQ(read_file(path), "hello world");
    {
        BFile file(path.c_str(), B_READ_ONLY);
        EXPECT_LT(file.Write("x", 1), 0);
        EXPECT_LT(file.SetSize(0), 0);  // not open for writing
    }
    {
        // Erasing brings the size to 0, and SetSize then grows the file to three bytes, which read
        // as zeros.
        BFile file(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
        off_t size = -1;
        ASSERT_EQ(file.GetSize(&size), B_OK);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(file.SetSize(3), B_OK);
    }
    EXPECT_EQ(read_file(path), std::string(3, '\0'));
    BFile created((dir / "new").c_str(), B_CREATE_FILE | B_WRITE_ONLY);
    EXPECT_EQ(created.InitCheck(), B_OK);
    EXPECT_TRUE(umxtest::exists(dir / "new"));
}

TEST_F(StorageTest, FileReadsTheWholeFileInBlockingMode) {
    std::string data;
    // The repeating alphabet makes a piece that is lost or put in the wrong place visible in the
    // comparison.
    for (int i = 0; i < 300000; ++i) data += char('a' + i % 26);
    write_file(dir / "big", data);
    BFile file((dir / "big").c_str(), B_READ_WRITE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    // However the open avoids waiting on a FIFO, the descriptor handed out must be a blocking one.
    EXPECT_EQ(::fcntl(file.FD(), F_GETFL) & O_NONBLOCK, 0);
    off_t size = 0;
    ASSERT_EQ(file.GetSize(&size), B_OK);
    ASSERT_EQ(size, off_t(data.size()));
    // 100 bytes more than the file holds, so Read has to stop at the end and return what it got,
    // not what was asked for.
    std::string buffer(data.size() + 100, '\0');
    ASSERT_EQ(file.Read(buffer.data(), buffer.size()), ssize_t(data.size()));
    EXPECT_EQ(buffer.substr(0, data.size()), data);
    // At the end of the file the result is 0, which is not an error.
    EXPECT_EQ(file.Read(buffer.data(), 10), 0);
    BFile unset;
    EXPECT_EQ(unset.Read(buffer.data(), 1), B_NO_INIT);
}

// Unlike BFile, a node accepts a FIFO and a folder. A link is neither followed nor opened, which
// gives ELOOP. The alarm ends the test if opening the FIFO blocks.
TEST_F(StorageTest, NodeOpensWithoutFollowingOrBlocking) {
    alarm(20);
    BNode fifo((dir / "fifo").c_str());
    alarm(0);
    EXPECT_EQ(fifo.InitCheck(), B_OK);
    EXPECT_EQ(BNode((dir / "sub").c_str()).InitCheck(), B_OK);
    EXPECT_EQ(BNode((dir / "link").c_str()).InitCheck(), B_FROM_ERRNO(ELOOP));
    EXPECT_EQ(BNode((dir / "none").c_str()).InitCheck(), B_FROM_ERRNO(ENOENT));
    EXPECT_EQ(BNode("").InitCheck(), B_BAD_VALUE);
}

TEST_F(StorageTest, NodeInfoTypeRoundTrip) {
    std::string path = dir / "file.txt";
    // The probe skips the test just for ENOTSUP; any other failure lets it go on and show up in
    // the checks.
    if (::setxattr(path.c_str(), "user.probe", "x", 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the file system of the build tree has no user attributes (ENOTSUP)";

    BNode node(path.c_str());
    BNodeInfo info(&node);
    ASSERT_EQ(info.InitCheck(), B_OK);
    char type[B_MIME_TYPE_LENGTH];
    EXPECT_EQ(info.GetType(type), B_FROM_ERRNO(ENODATA));  // no type yet

    ASSERT_EQ(info.SetType("text/plain"), B_OK);
    char raw[64];
    // getxattr returns the length of the value: ten letters, with no NUL counted.
    ASSERT_EQ(::getxattr(path.c_str(), kMimeTypeAttribute, raw, sizeof raw), 10);
    EXPECT_EQ(std::string(raw, 10), "text/plain");  // stored without a NUL
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "text/plain");

    // A refused type must not disturb the one already stored, so the old value is read back.
    EXPECT_EQ(info.SetType("not a type"), B_BAD_VALUE);
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "text/plain");

    // Other tools may store the NUL.
    ASSERT_EQ(::setxattr(path.c_str(), kMimeTypeAttribute, "text/html", 10, 0), 0);
    // Ten bytes were stored, nine letters and the NUL, and the type must read the same as without
    // it.
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "text/html");
    // A value that no buffer of a type holds is refused, not cut.
    std::string huge(300, 'a');
    ASSERT_EQ(::setxattr(path.c_str(), kMimeTypeAttribute, huge.data(), huge.size(), 0), 0);
    EXPECT_EQ(info.GetType(type), B_BAD_VALUE);

    BNode unset;
    // A node that was never set passes on its own state, while a null pointer is a bad argument.
    EXPECT_EQ(BNodeInfo(&unset).InitCheck(), B_NO_INIT);
    EXPECT_EQ(BNodeInfo(nullptr).InitCheck(), B_BAD_VALUE);
}

// A valid type has one slash with something on both sides. Spaces, control characters, bytes
// outside ASCII and the separators shown here, such as ; and (, are refused.
TEST(MimeType, IsValid) {
    struct Case {
        const char* type;
        bool valid;
    } cases[] = {
        {"text/plain", true},
        {"text/html", true},
        {"application/x-vnd.Be-elfexecutable", true},
        {"application/x-tracker-add-on", true},
        {"a/b", true},
        {nullptr, false},
        {"", false},
        {"text", false},
        {"/plain", false},
        {"text/", false},
        {"text/plain/x", false},
        {"text/pl ain", false},
        {"text/pl\tain", false},
        {"text/plain;charset=x", false},
        {"te(xt/plain", false},
        {"text/pl\"ain", false},
        {"text/pl\\ain", false},
        {"text/pl[a]in", false},
        {"text/pl\x7f", false},
        {"text/pl\xc3\xa4in", false},
    };
    // The null case is printed as a word, since a null char pointer must not be streamed.
    for (const Case& c : cases) EXPECT_EQ(BMimeType::IsValid(c.type), c.valid) << (c.type ? c.type : "null");
    // Two characters and B_MIME_TYPE_LENGTH - 3 more make one less than the buffer, which leaves
    // room for the NUL; one more letter is too long.
    std::string longest = "a/" + std::string(B_MIME_TYPE_LENGTH - 3, 'b');
    EXPECT_TRUE(BMimeType::IsValid(longest.c_str()));
    EXPECT_FALSE(BMimeType::IsValid((longest + "b").c_str()));
}

}  // namespace

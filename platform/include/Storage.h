// Storage kit of our platform layer: entries, paths, files, nodes and the
// file type attribute, on POSIX.
//
// An entry_ref names an entry by its folder and its leaf name, so a
// symbolic link can be named without being followed.  The file type is
// kept in the extended attribute "user.mime_type", the attribute that
// Linux file managers read.
#pragma once

#include <string>
#include <sys/stat.h>

#include "SupportDefs.h"

// Open modes of BFile.  The access part is the low two bits.
enum : uint32 {
    B_READ_ONLY = 0x0000,
    B_WRITE_ONLY = 0x0001,
    B_READ_WRITE = 0x0002,
    B_ACCESS_MODE_MASK = 0x0003,
    B_CREATE_FILE = 0x0200,
    B_FAIL_IF_EXISTS = 0x0400,
    B_OPEN_AT_END = 0x0800,
    B_ERASE_FILE = 0x1000,
};

// The extended attribute that holds a file's type.
inline constexpr const char* kMimeTypeAttribute = "user.mime_type";
// The extended attribute that holds a file's POSIX access ACL.
inline constexpr const char* kAclAttribute = "system.posix_acl_access";

struct entry_ref {
    std::string directory;  // absolute path of the folder holding the entry
    std::string name;       // leaf name, no slash

    entry_ref() = default;
    entry_ref(const char* dir, const char* leaf);
    bool operator==(const entry_ref& other) const;
    bool operator!=(const entry_ref& other) const { return !(*this == other); }
};

// Fills *ref for the entry at `path` without following a symbolic link at
// its leaf.  The folder part is made absolute and resolved; the entry
// itself need not exist.  Fails for an empty path, for "/" (no leaf) and
// for a folder part that cannot be resolved.  A symbolic link in the
// folder part is followed only when root or this process's user owns it;
// another user's link fails with B_FROM_ERRNO(EACCES), since that user
// can point it elsewhere at any moment.
status_t get_ref_for_path(const char* path, entry_ref* ref);

// get_ref_for_path for many paths, one after the other, with the same
// results for fewer system calls: the working folder is read once, and a
// folder part is resolved once while the paths that follow have the same
// one (a selection names a folder's files one after the other).  Meant
// for one pass over a list: a folder part is not looked at again.
class EntryRefMaker {
public:
    status_t Make(const char* path, entry_ref* ref);

private:
    std::string fCwd;       // empty until read
    std::string fFolder;    // the last folder part resolved...
    std::string fResolved;  // ...and what it resolved to
};

class BPath {
public:
    BPath();
    explicit BPath(const char* path);
    status_t SetTo(const char* path);
    void Unset();
    status_t InitCheck() const;
    const char* Path() const;  // nullptr when not initialised
    const char* Leaf() const;  // nullptr when not initialised

private:
    std::string fPath;
    status_t fStatus;
};

class BEntry {
public:
    BEntry();
    BEntry(const entry_ref* ref, bool traverse = false);
    // Sets the entry to `ref`.  With traverse false a symbolic link is
    // the entry itself; with true it is resolved to what it points to.
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t InitCheck() const;
    bool Exists() const;
    status_t GetPath(BPath* path) const;
    // Copies the leaf name into `buffer`, which holds B_FILE_NAME_LENGTH
    // bytes.
    status_t GetName(char* buffer) const;
    // Status record of the entry itself (lstat).
    status_t GetStat(struct stat* st) const;
    status_t GetRef(entry_ref* ref) const;

private:
    entry_ref fRef;
    status_t fStatus;
};

// A folder, opened once so that what is done in it later is done in this
// folder, whatever its path names by then.  The path must not pass through
// a symbolic link anywhere (openat2 with RESOLVE_NO_SYMLINKS where the
// kernel has it, else O_NOFOLLOW, which covers the last component): a
// folder swapped for a link, or a link planted above it, is refused
// (B_FROM_ERRNO(ELOOP)) instead of followed.  The descriptor is an O_PATH
// one: it needs search permission only, not permission to read the
// folder's listing.
class BDirectory {
public:
    BDirectory() = default;
    explicit BDirectory(const char* path) { SetTo(path); }
    ~BDirectory() { Unset(); }
    BDirectory(const BDirectory&) = delete;
    BDirectory& operator=(const BDirectory&) = delete;

    status_t SetTo(const char* path);
    void Unset();
    status_t InitCheck() const { return fStatus; }
    int FD() const { return fFd; }
    status_t GetStat(struct stat* st) const;  // of the folder itself
    // Status record of the entry `leaf` in the folder, not following a link.
    status_t GetStatFor(const char* leaf, struct stat* st) const;

private:
    int fFd = -1;
    status_t fStatus = B_NO_INIT;
};

// A node: an open file descriptor on an entry, for its attributes.
class BNode {
public:
    BNode();
    explicit BNode(const char* path);
    virtual ~BNode();
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;

    status_t SetTo(const char* path);
    // Works on a descriptor that stays the caller's: Unset leaves it open.
    status_t SetToDescriptor(int fd);
    void Unset();
    status_t InitCheck() const;
    status_t GetStat(struct stat* st) const;  // fstat of the open node
    int FD() const { return fFd; }

    // Extended attributes of the node.  ReadAttr returns the attribute's
    // length or a negative status; WriteAttr B_OK or a negative status.
    ssize_t ReadAttr(const char* name, void* buffer, size_t size) const;
    status_t WriteAttr(const char* name, const void* buffer, size_t size);

protected:
    status_t OpenFd(const char* path, int flags);
    int fFd;
    status_t fStatus;
    bool fBorrowed = false;
};

// A regular file.  The leaf is never followed if it is a symbolic link,
// and only regular files can be opened: anything else (folder, FIFO,
// device, socket) fails with B_BAD_TYPE and is never blocked on.
class BFile : public BNode {
public:
    BFile();
    BFile(const char* path, uint32 openMode);
    // The entry `leaf` of `folder`.
    BFile(const BDirectory& folder, const char* leaf, uint32 openMode);
    status_t SetTo(const char* path, uint32 openMode);
    status_t SetTo(const BDirectory& folder, const char* leaf, uint32 openMode);

    status_t GetSize(off_t* size) const;
    status_t SetSize(off_t size);
    // Reads up to `size` bytes from the current position, retrying after
    // interrupts and short reads until `size` bytes or the end of the file.
    // Returns the count read or a negative status.
    ssize_t Read(void* buffer, size_t size);
    ssize_t Write(const void* buffer, size_t size);
    // The file's status record as it was when it was opened (an open
    // makes one fstat anyway, to refuse what is not a regular file).
    const struct stat& OpenedStat() const { return fOpened; }

private:
    // Keeps the descriptor only when it is a regular file, which was
    // opened with the status flags `flags`.
    status_t CheckRegular(int flags);
    struct stat fOpened = {};
};

class BNodeInfo {
public:
    BNodeInfo();
    explicit BNodeInfo(BNode* node);
    status_t SetTo(BNode* node);
    status_t InitCheck() const;
    // Copies the file type into `type` (B_MIME_TYPE_LENGTH bytes).  Fails
    // when the node has no type.
    status_t GetType(char* type) const;
    status_t SetType(const char* type);

private:
    BNode* fNode;
    status_t fStatus;
};

class BMimeType {
public:
    // A valid type is "supertype/subtype": both parts non-empty, of
    // printable ASCII other than blanks and the characters ()<>@,;:\"[]?=
    // and a second slash, and shorter than B_MIME_TYPE_LENGTH in all.
    static bool IsValid(const char* type);
};

// entry_ref, get_ref_for_path, BPath and BEntry.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Storage.h"
#include "os.h"

namespace {

std::string join_path(const std::string& directory, const std::string& leaf) {
    return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

// A link is followed only when root or this process's user owns it.  A
// link of another user in a path is one that user can point anywhere at
// any moment, also between the selection and the conversion: following
// it would let that user choose the files a run of root's converts.  The
// rule of the kernel's protected_symlinks, for every folder.
bool trusted_link(const struct stat& st) {
    static const uid_t me = ::geteuid();
    return st.st_uid == 0 || st.st_uid == me;
}

// Resolves every link and dot of the absolute `path`; the result names a
// folder.  A link that is not trusted is refused (B_FROM_ERRNO(EACCES)).
status_t resolve_folder(const std::string& path, std::string* resolved) {
    constexpr int kMaxLinks = 40;  // as the kernel's limit
    std::vector<std::string> todo;  // components still to walk, last first
    auto push_components = [&](const std::string& p) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= p.size();) {
            size_t end = p.find('/', at);
            if (end == std::string::npos) end = p.size();
            if (end > at) parts.push_back(p.substr(at, end - at));
            at = end + 1;
        }
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push_components(path);
    std::string done;  // resolved so far, "" for the root
    int links = 0;
    while (!todo.empty()) {
        const std::string part = std::move(todo.back());
        todo.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            done.erase(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + part;
        struct stat st;
        if (umx::os::lstat(next.c_str(), &st) != 0) return B_FROM_ERRNO(errno);
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) return B_FROM_ERRNO(ELOOP);
            if (!trusted_link(st)) return B_FROM_ERRNO(EACCES);
            std::string target(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            const ssize_t n = umx::os::readlink(next.c_str(), target.data(), target.size());
            if (n < 0) return B_FROM_ERRNO(errno);
            if (size_t(n) >= target.size()) return B_FROM_ERRNO(ENAMETOOLONG);  // changed meanwhile
            target.resize(size_t(n));
            if (!target.empty() && target[0] == '/') done.clear();
            push_components(target);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return B_FROM_ERRNO(ENOTDIR);
        done = next;
    }
    *resolved = done.empty() ? "/" : done;
    return B_OK;
}

// `cwd`: the working folder, read here when empty.
status_t absolute_path(const char* path, std::string* cwd, std::string* out) {
    if (path[0] == '/') {
        *out = path;
        return B_OK;
    }
    if (cwd->empty()) {
        std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
        if (!here) return B_FROM_ERRNO(errno);
        *cwd = here.get();
    }
    *out = join_path(*cwd, path);
    return B_OK;
}

// Splits an absolute path without trailing slash into folder and leaf.
void split_path(const std::string& path, std::string* folder, std::string* leaf) {
    size_t slash = path.rfind('/');
    *folder = slash == 0 ? "/" : path.substr(0, slash);
    *leaf = path.substr(slash + 1);
}

}  // namespace

entry_ref::entry_ref(const char* dir, const char* leaf)
    : directory(dir ? dir : ""), name(leaf ? leaf : "") {}

bool entry_ref::operator==(const entry_ref& other) const {
    return directory == other.directory && name == other.name;
}

status_t get_ref_for_path(const char* path, entry_ref* ref) {
    return EntryRefMaker().Make(path, ref);
}

status_t EntryRefMaker::Make(const char* path, entry_ref* ref) {
    if (!path || !ref || !*path) return B_BAD_VALUE;
    std::string p;
    if (status_t err = absolute_path(path, &fCwd, &p); err != B_OK) return err;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return B_BAD_VALUE;

    std::string folder, leaf;
    split_path(p, &folder, &leaf);
    if (leaf == "." || leaf == "..") {
        // The leaf is itself a folder named by a dot: name it by its own
        // folder and leaf.
        std::string whole;
        if (status_t err = resolve_folder(p, &whole); err != B_OK) return err;
        if (whole == "/") return B_BAD_VALUE;
        split_path(whole, &folder, &leaf);
    } else if (folder == fFolder && !fResolved.empty()) {
        folder = fResolved;
    } else {
        std::string resolved;
        if (status_t err = resolve_folder(folder, &resolved); err != B_OK) return err;
        fFolder = std::move(folder);
        fResolved = resolved;
        folder = std::move(resolved);
    }
    ref->directory = folder;
    ref->name = leaf;
    return B_OK;
}

// BPath

BPath::BPath() : fStatus(B_NO_INIT) {}

BPath::BPath(const char* path) : fStatus(B_NO_INIT) { SetTo(path); }

status_t BPath::SetTo(const char* path) {
    fPath.clear();
    if (!path || !*path) return fStatus = B_BAD_VALUE;
    fPath = path;
    while (fPath.size() > 1 && fPath.back() == '/') fPath.pop_back();
    return fStatus = B_OK;
}

void BPath::Unset() {
    fPath.clear();
    fStatus = B_NO_INIT;
}

status_t BPath::InitCheck() const { return fStatus; }

const char* BPath::Path() const { return fStatus == B_OK ? fPath.c_str() : nullptr; }

const char* BPath::Leaf() const {
    if (fStatus != B_OK) return nullptr;
    size_t slash = fPath.rfind('/');
    return fPath.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// BEntry

BEntry::BEntry() : fStatus(B_NO_INIT) {}

BEntry::BEntry(const entry_ref* ref, bool traverse) : fStatus(B_NO_INIT) { SetTo(ref, traverse); }

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
    fRef = entry_ref();
    if (!ref || ref->directory.empty() || ref->directory[0] != '/' || ref->name.empty() ||
        ref->name.find('/') != std::string::npos)
        return fStatus = B_BAD_VALUE;
    if (!traverse) {
        fRef = *ref;
        return fStatus = B_OK;
    }
    // Follow the whole chain of links; a dangling link fails here.
    std::unique_ptr<char, decltype(&std::free)> target(
        umx::os::realpath(join_path(ref->directory, ref->name).c_str(), nullptr), &std::free);
    if (!target) return fStatus = B_FROM_ERRNO(errno);
    if (std::strcmp(target.get(), "/") == 0) return fStatus = B_BAD_VALUE;
    split_path(target.get(), &fRef.directory, &fRef.name);
    return fStatus = B_OK;
}

status_t BEntry::InitCheck() const { return fStatus; }

bool BEntry::Exists() const {
    struct stat st;
    return GetStat(&st) == B_OK;
}

status_t BEntry::GetPath(BPath* path) const {
    if (!path) return B_BAD_VALUE;
    if (fStatus != B_OK) {
        path->Unset();
        return fStatus;
    }
    return path->SetTo(join_path(fRef.directory, fRef.name).c_str());
}

status_t BEntry::GetName(char* buffer) const {
    if (!buffer) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    if (fRef.name.size() >= size_t(B_FILE_NAME_LENGTH)) return B_NAME_TOO_LONG;
    std::memcpy(buffer, fRef.name.c_str(), fRef.name.size() + 1);
    return B_OK;
}

status_t BEntry::GetStat(struct stat* st) const {
    if (!st) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    if (umx::os::lstat(join_path(fRef.directory, fRef.name).c_str(), st) != 0)
        return B_FROM_ERRNO(errno);
    return B_OK;
}

status_t BEntry::GetRef(entry_ref* ref) const {
    if (!ref) return B_BAD_VALUE;
    if (fStatus != B_OK) return fStatus;
    *ref = fRef;
    return B_OK;
}

#include "kept_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "storage/os.h"

namespace {

// The process's umask.  umask() reads it only by setting it, and a file
// another thread creates in that moment would take the wrong mode (with
// several files at once a result came out 0600), so it is read from the
// kernel's status file, and only where that has no Umask line by umask(),
// as the add-on is loaded, before any conversion runs.
mode_t read_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return mode_t(mask);
    }
    const mode_t m = ::umask(077);
    ::umask(m);
    return m;
}

const mode_t kProcessUmask = read_umask();

}  // namespace

int KeptMetadata::read(int fd, const struct stat& source, int folder,
                       const struct stat& folder_st) {
    fSource = source;
    if (int err = read_attributes(fd, &fAttributes)) return err;
    // The new file gets the source's permission bits, owner and group
    // before anyone else can open it: where a new file in this folder
    // would not have them by itself, or an ACL will decide who may read
    // it, it starts private and takes them once it is the source's.
    fPerm = source.st_mode & (S_ISVTX | 0777);
    static const uid_t my_uid = ::geteuid();
    static const gid_t my_gid = ::getegid();
    const gid_t new_gid = (folder_st.st_mode & S_ISGID) ? folder_st.st_gid : my_gid;
    fSameOwners = source.st_uid == my_uid && source.st_gid == new_gid;
    // A folder with a default ACL gives the new file an ACL of its own,
    // which may let in a user or group the source kept out.
    fInheritsAcl = folder_passes_on_acl(folder);
    fPrivateFirst = !fSameOwners || fAttributes.acl || fInheritsAcl;
    return 0;
}

const char* KeptMetadata::take_owners(int fd, bool must_keep) {
    if (fSameOwners || umx::os::fchown(fd, fSource.st_uid, fSource.st_gid) == 0) return nullptr;
    if (must_keep) return fSource.st_uid != ::geteuid() ? "owner" : "group";
    if (umx::os::fchown(fd, uid_t(-1), fSource.st_gid) != 0) fPerm &= ~mode_t(070);
    return nullptr;
}

KeptMetadata::Failure KeptMetadata::apply(int fd) {
    Failure f;
    const char* attribute = "";
    if (int err = write_attributes(fd, fAttributes, &attribute))
        return {"Cannot keep the attribute", err, attribute};
    // Without an ACL of the source's, the one from the folder goes: the
    // permission bits alone decide, as they did for the source.
    if (fInheritsAcl && !fAttributes.acl) {
        if (int err = remove_access_acl(fd)) return {"Cannot keep the permissions", err, nullptr};
    }
    if ((fPrivateFirst || (fPerm & kProcessUmask) != 0) && umx::os::fchmod(fd, fPerm) != 0)
        return {"Cannot keep the permissions", errno, nullptr};
    return f;
}

int KeptMetadata::keep_times(int fd) const {
    const timespec times[2] = {fSource.st_atim, fSource.st_mtim};
    return umx::os::futimens(fd, times) == 0 ? 0 : errno;
}

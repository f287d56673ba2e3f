// What a converted file keeps of its source, in one place: the permission
// bits (never set-user-ID or set-group-ID), owner and group, the POSIX
// access ACL, the extended attributes (the file type among them), and the
// times where asked.  The steps come in the order the new file needs
// them: its creation mode before it exists, the owners once it exists,
// attributes, ACL and permission bits after its text is written (writes
// would take security.capability away again), the times last.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "safe_write.h"

class KeptMetadata {
public:
    // What a result in the folder `folder` (a descriptor, `folder_st` its
    // status) keeps of the open source `fd` (`source` its status).  0, or
    // the errno value of attributes that cannot be read.
    int read(int fd, const struct stat& source, int folder, const struct stat& folder_st);

    // The mode the new file is created with: the source's permission bits
    // where no one else could open it meanwhile, else private (0600).
    mode_t creation_mode() const { return fPrivateFirst ? 0600 : fPerm; }

    // Gives the new file `fd` the source's owner and group where a new
    // file does not have them by itself.  Null, or, where they cannot be
    // kept and `must_keep` (in place nothing else keeps them), which one:
    // "owner" or "group".  Without `must_keep` the result stays this
    // user's, its group bits going to nobody when the group is not kept.
    const char* take_owners(int fd, bool must_keep);

    // After the writes: the attributes, the ACL (the folder's inherited one
    // taken off where the source had none) and the permission bits.
    struct Failure {
        const char* what = nullptr;       // null: all kept
        int err = 0;
        const char* attribute = nullptr;  // the attribute that could not be kept
    };
    Failure apply(int fd);

    // The source's access and modification times on `fd`: 0 or an errno value.
    int keep_times(int fd) const;

    // The source's file type, or null.
    const std::string* type() const { return fAttributes.type; }

private:
    struct stat fSource {};
    KeptAttributes fAttributes;
    mode_t fPerm = 0;
    bool fSameOwners = true;
    bool fInheritsAcl = false;
    bool fPrivateFirst = false;
};

// The write path: converted text goes to a new temporary file in the
// target's folder and is moved into place only when it is complete, so a
// name never holds a partial conversion and nothing is replaced that has
// no copy elsewhere.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "unfinished_steps.h"
#include "translate.h"

// A new, empty file in the folder `dir` (a descriptor; every name below
// is a leaf in it): a new name created exclusively (O_EXCL), never
// through a symbolic link, or an unnamed file (below), with `mode` less
// the umask.  Removed again by the destructor unless it was committed.
//
// With `unnamed`, where the file system has them, the file has no name at
// all until it is committed (O_TMPFILE): commit_replace then links it to a
// free target name in one step, which costs half of creating a temporary
// name and renaming it in a large folder; a result that replaces a name
// takes a temporary one just before (give_name).  A run killed before the
// commit leaves nothing behind.  Such a file lives only through its
// descriptor, so close_file leaves it open; committing closes it.
class FileReport;

class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // 0 or an errno value.
    int create_in(int dir, mode_t mode, bool unnamed = false);
    int fd() const { return fFd; }
    int dir() const { return fDir; }
    bool unnamed() const { return fUnnamed; }
    const char* name() const { return fName.c_str(); }  // its leaf, while named
    int sync();        // fsync; 0 or an errno value
    int close_file();  // 0 or an errno value
    // The temporary name is gone: renamed to the target or linked away.
    void committed() {
        fCommitted = true;
        fHeld.release();
    }

    // An unnamed file: links it to `name`, a free name, after which it
    // is named (and close_file closes it); 0 or an errno value (EEXIST
    // when the name is taken).
    int link_to(const char* name);
    // An unnamed file: gives it a temporary name, and closes it; 0 or an
    // errno value.
    int give_name();

private:
    // Makes the temporary name `name` with make() (0 or an errno value),
    // held in the table of unfinished steps from just before it exists, so that
    // a signal that ends the run removes it.
    template <class Make>
    int make_held(const char* name, Make make) {
        fHeld.hold_temporary(fDir, name);
        const int err = make();
        if (err) fHeld.release();
        return err;
    }
    int create_unnamed(mode_t mode);
    void discard();  // close and remove
    int fFd = -1;
    int fDir = -1;
    std::string fName;
    bool fUnnamed = false;
    bool fCommitted = false;
    HeldStep fHeld;
};

// Buffered writes to a new, empty file (the temporary file).  The first
// failure is kept; later writes are ignored.
//
// A large output reserves its disk space ahead of the writes, in steps
// (fallocate, not changing the file's size): the file system then finds
// the blocks of each step at once instead of page by page, which took a
// third of the write's time.  finish() gives back what the last step
// reserved beyond the end.  Where space cannot be reserved the writes go
// on as they would without it.
class FdSink : public ByteSink {
public:
    explicit FdSink(int fd);
    ~FdSink() override;
    void write(const char* bytes, size_t count) override;
    int finish();  // flushes; 0 or the first errno value

private:
    void flush();
    void write_out(const char* bytes, size_t count);
    void reserve_for(off_t end);
    int fFd;
    char* fBuffer;
    size_t fUsed = 0;
    int fError = 0;
    off_t fWritten = 0;
    off_t fReserved = 0;
    bool fReserving = true;
};

// A read lease on the source (F_SETLEASE) while it is converted, where
// the file system and the user's rights allow one: a program that opens
// the file for writing meanwhile breaks it (and waits, up to the system's
// lease-break time, for the conversion to let go), so that a change in
// the moment before the result takes the source's name is seen.  The
// lease goes with the last descriptor of the open file.
enum class Lease {
    kHeld,
    kInUse,  // open for writing elsewhere: no lease to be had
    kNone,   // none here (another user's file, a file system without them)
};
// `fd` must be the only descriptor of the file open for writing in this
// process, and none may be: a lease is refused while any is.
Lease take_read_lease(int fd);

// The source as the commit looks at it once more after the result has
// taken its name, so that a change made in the moment of the commit
// undoes it.  The name moves change the source's change time, so what
// is compared is its lease (broken by a writer), size, content time,
// mode and owners: a write, an append, a chmod or a chown.
struct SourceWatch {
    int fd = -1;  // the source, open for reading
    bool leased = false;
    struct stat read = {};  // as it was read
    bool changed() const;
};

// A source descriptor of its own (a duplicate), for a file that waits in
// the in-place batch with its lease; closed with it.
class HeldSource {
public:
    HeldSource() = default;
    explicit HeldSource(int fd);  // duplicates it; -1 where that fails
    ~HeldSource();
    HeldSource(HeldSource&& other) noexcept : fFd(other.fFd) { other.fFd = -1; }
    HeldSource& operator=(HeldSource&& other) noexcept;
    int fd() const { return fFd; }

private:
    int fFd = -1;
};

// How a commit_with_backup failed.
struct BackupFailure {
    bool after_move = false;  // after the backup name was made, which is taken away again
    bool changed = false;     // the source changed in the moment of the commit: undone
    // Undone, the result, which another program wrote to while it held
    // the name, is kept under this name (TARGET-CONVERTED); else empty.
    std::string result_kept_as;
};

// Gives the file `name` in `dir` a second name, a fresh temporary one of
// this run (file_names.h), which a step keeps it under a moment: 0 and
// the name in *second, or an errno value of the link.
int link_temporary_name(int dir, const char* name, std::string* second);

// Keeps the file `now` in `dir`, which another program wrote to while it
// held the name `target`, under TARGET-CONVERTED (or -CONVERTED-2 and so
// on): never under a temporary name, which a later run would remove.  Its
// name goes to *kept_as (`now` where none could be had).
void keep_as_converted(int dir, const char* now, const char* target, std::string* kept_as);

// Removes, once per folder and process, the temporary files in the folder
// `dir` (`folder` its status, `folder_path` its path with a slash, or
// empty) of runs that no longer exist: of this machine and process id
// space, with no process of that id that started at that moment.  A run
// killed (SIGKILL, a crash) between a result's naming and its commit, or
// on a file system without unnamed files, leaves them.  Each one removed
// is noted in `report` (umx says it on standard error).  Those of runs that
// cannot be seen from here (another machine, another container, an
// earlier boot) and of versions whose names carry no run stay.
void remove_dead_temporaries(FileReport& report, int dir, const struct stat& folder,
                             const std::string& folder_path);

// In the folder of `tmp`, a complete converted file: makes `backup` a
// second name of `source` (a hard link), then `tmp` replaces the source's
// name in one step, so that the name holds the original or the result at
// every instant.  `backup` is never replaced: when it exists the first
// step fails with EEXIST.  On a failure after it, the second name is
// taken away again (while it still names the source).  Returns 0 or an
// errno value, and on failure says how in *failure.
//
// With `watch`, once both steps are done the source is looked at again;
// changed (a writer came in the moment of the commit), the source is put
// back over the result and the commit fails (ECANCELED, failure->changed):
// what the writer wrote is under the source's name, not under the backup
// name alone.
int commit_with_backup(TempFile& tmp, const char* source, const char* backup,
                       BackupFailure* failure, const SourceWatch* watch = nullptr);

// In place, in the folder of `tmp` (named now, if it had no name): the
// result takes the name `target` of the source, which `watch` looks at
// once more before the source is let go: the two are exchanged
// (RENAME_EXCHANGE), the source, under the temporary name now, is looked
// at, and then removed, or, when it changed, exchanged back (ECANCELED,
// *changed): nothing a writer put in the source in the moment of the
// commit is lost with it.  Where the file system cannot exchange names,
// the source keeps a second name until that look has passed, and is put
// back over the result when it changed.  Where the way back fails, the
// result keeps the name and the source, with the change, is kept under
// the backup name where that is free, else under the temporary name; its
// name in *kept_as (empty otherwise).  Undone, a result that another
// program wrote to while it held the name is kept, under
// TARGET-CONVERTED, named in *result_kept_as (empty otherwise).  Returns 0
// or an errno value.
int commit_in_place(TempFile& tmp, const char* target, const SourceWatch& watch, bool* changed,
                    std::string* kept_as, std::string* result_kept_as);

// In the folder of `tmp`: moves `tmp` to `target`.  With `replace`, an
// entry of that name (a file, or a symbolic link itself, never what a
// link points to) is replaced in one step; without, an existing entry is
// never replaced and the result is EEXIST.  An unnamed `tmp` is linked to
// `target` when the name is free, else named and moved the same way.
// Returns 0 or an errno value.
int commit_replace(TempFile& tmp, const char* target, bool replace);

// The source is the file that was read (`read`, its status then) and
// unchanged (`now`, its status at the last step): same device and inode,
// and the same size, content time and change time, so nothing was written
// to it, truncated or appended in the meantime.  The one check before a
// result takes the source's place.
bool unchanged_since_read(const struct stat& now, const struct stat& read);

// What a converted file keeps of its source besides the permission bits
// and the owners: the extended attributes that can be read (user.,
// trusted., security.) and the POSIX access ACL (system.posix_acl_access,
// copied as it is stored).  The source's file type is one of them.
struct KeptAttributes {
    std::vector<std::pair<std::string, std::string>> list;  // name, value
    bool acl = false;
    const std::string* type = nullptr;  // user.mime_type's value, in `list`
};

// Reads the attributes of the open file `fd`; an attribute that is listed
// but cannot be read is not kept.  0 or an errno value.
int read_attributes(int fd, KeptAttributes* kept);
// Sets them on `fd`; 0, or an errno value with the attribute's name in
// *failed.
int write_attributes(int fd, const KeptAttributes& kept, const char** failed);

// Whether a new file in the folder `dir` (a descriptor, an O_PATH one
// too) starts with an access ACL of its own, made from the folder's
// default ACL.  Its named users and groups then get what the creation
// mode's group bits allow, which may be more than the source let them
// have.  True where it cannot be told.  Asked for every file: each file
// made in the folder moves its change time, so no memo of the answer
// would hold for the next one.
bool folder_passes_on_acl(int dir);
// Takes the access ACL off `fd`; 0 (also where it had none) or an errno
// value.
int remove_access_acl(int fd);

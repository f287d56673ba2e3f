// What the libraries the tests preload into umx share: the C library's
// own definition of a function they stand in for, and openat with
// openat64, which only their names tell apart (glibc's 64-bit open forms
// call the second).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>

// The next definition of `name` after the preloaded library's: the C
// library's own.
template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenatFunction = int (*)(int dirfd, const char* path, int flags, ...);

// Defines openat and openat64 as `handler(real, dirfd, path, flags,
// mode)`, where `real` is the C library's function of that name and
// `mode` is taken only where the flags say one follows.
#define UMX_PRELOAD_OPENAT(handler)            \
    UMX_PRELOAD_OPENAT_NAMED(openat, handler) \
    UMX_PRELOAD_OPENAT_NAMED(openat64, handler)

#define UMX_PRELOAD_OPENAT_NAMED(name, handler)                                   \
    extern "C" int name(int dirfd, const char* path, int flags, ...) {           \
        static const auto real = next<OpenatFunction>(#name);                    \
        va_list ap;                                                              \
        va_start(ap, flags);                                                     \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; \
        va_end(ap);                                                              \
        return handler(real, dirfd, path, flags, mode);                          \
    }

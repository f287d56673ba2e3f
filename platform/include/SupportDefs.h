// Basic types and status codes of our platform layer.
//
// The conversion code was written against a desktop platform's kits; this
// layer gives it the few types it expects, on POSIX.  Values are our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/types.h>

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using uchar = unsigned char;
using status_t = int32;
using bigtime_t = int64;

// Status codes.  B_OK is 0; every error is negative.  Errors that come
// from a failed system call are reported as -errno, so the cause stays
// visible (B_FROM_ERRNO(ENOENT) == -ENOENT); the named codes below lie
// outside the errno range.
enum : status_t {
    B_OK = 0,
    B_ERROR = -0x7fff0000,
    B_NO_MEMORY,
    B_BAD_VALUE,
    B_BAD_INDEX,
    B_NAME_NOT_FOUND,
    B_NO_INIT,
    B_BAD_TYPE,
    B_NAME_TOO_LONG,
    B_ENTRY_NOT_FOUND,
    B_BAD_DATA,
};

inline constexpr status_t B_FROM_ERRNO(int err) { return -err; }

// The text of a status that came from a failed system call, else
// `otherwise` (the named codes have no system text).
inline const char* status_text(status_t status, const char* otherwise) {
    return status < 0 && status > -4096 ? std::strerror(-status) : otherwise;
}

// Lengths of names, with their terminating NUL.
inline constexpr int B_PATH_NAME_LENGTH = 1024;
inline constexpr int B_FILE_NAME_LENGTH = 256;
inline constexpr int B_MIME_TYPE_LENGTH = 240;

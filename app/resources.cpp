// The application's resources, built at compile time into one resource
// block (format in Resources.h) that the linker places in the ELF section
// ".umx_rsrc" of the umlautix executable.  Read them back with
// umx-resources.
#include <array>
#include <iterator>
#include <stdexcept>

#include "Application.h"
#include "Resources.h"
#include "icons.h"
#include "sysApplication.h"
#include "version_record.h"

namespace {

constexpr char kFileType[] = "application/x-vnd.Be-elfexecutable";

constexpr uint32 kVarietyBeta = 2;    // B_APPV_BETA
constexpr uint32 kSingleLaunch = 0;   // B_SINGLE_LAUNCH

struct app_version {
    uint32 major, middle, minor, variety, internal;
    const char* short_info;
    const char* long_info;
};

// The first record describes the application; the second, left all zero,
// is kept for the system's own version.
constexpr app_version kAppVersion = {0, 7, 5, kVarietyBeta, 0, "Umlautix-GT",
                                     "convert German-Umlaute 0.75"};

template <size_t N>
constexpr void put_text(std::array<uint8, N>& out, size_t at, size_t field, const char* text) {
    size_t n = resource_block_detail::name_length(text);
    if (n >= field) throw std::logic_error("version text too long");
    for (size_t i = 0; i < n; ++i) out[at + i] = uint8(text[i]);
}

constexpr std::array<uint8, 2 * kVersionRecordSize> make_versions(const app_version& v) {
    std::array<uint8, 2 * kVersionRecordSize> out{};
    const uint32 numbers[] = {v.major, v.middle, v.minor, v.variety, v.internal};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = uint8(numbers[i] >> (8 * b));
    put_text(out, kShortInfoOffset, kShortInfoSize, v.short_info);
    put_text(out, kLongInfoOffset, kLongInfoSize, v.long_info);
    return out;
}

// A text with its terminating NUL.
template <size_t N>
constexpr std::array<uint8, N> text_bytes(const char (&text)[N]) {
    std::array<uint8, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = uint8(text[i]);
    return out;
}

constexpr auto kSignatureBytes = text_bytes(kAppSignature);
constexpr auto kFileTypeBytes = text_bytes(kFileType);
constexpr auto kVersionBytes = make_versions(kAppVersion);
constexpr std::array<uint8, 4> kFlagBytes = {uint8(kSingleLaunch), 0, 0, 0};

template <size_t N>
constexpr resource_def def(const char (&type)[5], int32 id, const char* name,
                           const std::array<uint8, N>& data) {
    return {four_cc(type), id, name, data.data(), N};
}

constexpr resource_def kResources[] = {
    def("ICON", 101, "BEOS:L:STD_ICON", kLargeIcon),
    def("MICN", 101, "BEOS:M:STD_ICON", kSmallIcon),
    def("MIMS", 1, "BEOS:APP_SIG", kSignatureBytes),
    def("MIMS", 2, "BEOS:TYPE", kFileTypeBytes),
    def("APPV", 1, "BEOS:APP_VERSION", kVersionBytes),
    def("APPF", 1, "BEOS:APP_FLAGS", kFlagBytes),
};

constexpr size_t kBlockSize = resource_block_size(kResources, std::size(kResources));

// The section name is kResourceSection; the attribute needs it spelled out.
[[gnu::section(".umx_rsrc"), gnu::used]] constexpr std::array<uint8, kBlockSize> kResourceBlock =
    make_resource_block<kBlockSize>(kResources, std::size(kResources));

}  // namespace

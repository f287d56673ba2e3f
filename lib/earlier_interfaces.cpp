// The calls as programs built against interface versions 1 and 2 link
// them (symbol versions UMLAUTIX_1 and UMLAUTIX_2): their umx_result and
// umx_detection had no `size`, and their umx_options_init knew a smaller
// umx_options.  Each converts between those layouts and today's calls.
//
// The structures below are those versions' own, under their names, as
// such a program was compiled with them; today's header is read in the
// namespace `now`.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace now {
#include "umlautix.h"
}

extern "C" {

typedef struct umx_options {
    uint32_t size;
    int32_t mode;
    int32_t naming;
    int32_t nul;
    int32_t tabs;
    int32_t source;
    int32_t stamp;
    int32_t force;
    int32_t keep_date;
    int32_t pass_over;
    const char* stamp_name;
    int64_t stamp_time;
    const char* output_dir;
    int32_t strict;
} umx_options;

typedef struct umx_detection {
    const char* binary;
    int32_t style;
    int32_t flags;
    int32_t rule;
    uint8_t letters[10];
    uint8_t candidate[10];
} umx_detection;

typedef struct umx_result {
    int32_t style;
    int32_t flags;
    int32_t imported_instead;
    int32_t reserved;
    int64_t stand_ins;
    uint64_t bytes_out;
    char reason[512];
} umx_result;

typedef int (*umx_sink)(void* context, const char* bytes, size_t count);
typedef long (*umx_source)(void* context, char* buffer, size_t size);
typedef int (*umx_units_sink)(void* context, const void* units, size_t count, int32_t kind);

}  // extern "C"

namespace {

// The earlier options are the first fields of today's, whose `size` tells
// the library how many the caller knows.
const now::umx_options* as_now(const umx_options* options) {
    return reinterpret_cast<const now::umx_options*>(options);
}

void to_earlier(const now::umx_result& r, umx_result* result) {
    if (!result) return;
    *result = umx_result{};
    result->style = r.style;
    result->flags = r.flags;
    result->imported_instead = r.imported_instead;
    result->stand_ins = r.stand_ins;
    result->bytes_out = r.bytes_out;
    memcpy(result->reason, r.reason, sizeof result->reason);
}

// A result of today's kind for a call, handed back in the earlier layout
// when the call returns.
class EarlierResult {
public:
    explicit EarlierResult(umx_result* to) : fTo(to) {}
    ~EarlierResult() { to_earlier(r, fTo); }
    EarlierResult(const EarlierResult&) = delete;
    EarlierResult& operator=(const EarlierResult&) = delete;
    now::umx_result* get() { return fTo ? &r : nullptr; }
    now::umx_result r{sizeof(now::umx_result), 0, 0, 0, 0, -1, 0, 0, {0}, 0, 0};

private:
    umx_result* fTo;
};

}  // namespace

#define UMX_EARLIER(name, node) __asm__(".symver umx_" #node "_" #name ", umx_" #name "@UMLAUTIX_" #node)

extern "C" {

UMX_EARLIER(options_init, 1);
void umx_1_options_init(umx_options* options) {
    if (!options) return;
    *options = umx_options{};
    options->size = sizeof(umx_options);
    options->stamp = 1;
}

UMX_EARLIER(detect_buffer, 1);
int umx_1_detect_buffer(const void* data, size_t size, const umx_options* options,
                        umx_detection* found) {
    if (!found) return now::UMX_ERROR_ARGUMENT;
    now::umx_detection record{};
    record.size = sizeof record;
    const int status = now::umx_detect_buffer(data, size, as_now(options), &record);
    if (status != now::UMX_OK) return status;
    *found = umx_detection{};
    found->binary = record.binary;
    found->style = record.style;
    found->flags = record.flags;
    found->rule = record.rule;
    memcpy(found->letters, record.letters, sizeof found->letters);
    memcpy(found->candidate, record.candidate, sizeof found->candidate);
    return status;
}

UMX_EARLIER(convert_buffer, 1);
int umx_1_convert_buffer(const void* data, size_t size, const umx_options* options,
                         umx_sink sink, void* sink_context, umx_result* result) {
    EarlierResult r(result);
    return now::umx_convert_buffer(data, size, as_now(options), sink, sink_context, r.get());
}

UMX_EARLIER(convert_stream, 1);
int umx_1_convert_stream(umx_source source, void* source_context, const umx_options* options,
                         umx_sink sink, void* sink_context, umx_result* result) {
    EarlierResult r(result);
    return now::umx_convert_stream(source, source_context, as_now(options), sink, sink_context,
                                   r.get());
}

UMX_EARLIER(convert_file, 1);
int umx_1_convert_file(const char* path, const umx_options* options, umx_result* result) {
    EarlierResult r(result);
    return now::umx_convert_file(path, as_now(options), r.get());
}

// Version 2 read the text where it lies when data[size] was 0, which its
// callers had to keep readable.
UMX_EARLIER(convert_units, 2);
int umx_2_convert_units(const void* data, size_t size, const umx_options* options,
                        now::umx_units_sink sink, void* sink_context, umx_result* result) {
    EarlierResult r(result);
    if (!options || options->size < offsetof(umx_options, strict))
        return now::umx_convert_units(data, size, as_now(options), sink, sink_context, r.get());
    now::umx_options o;
    now::umx_options_init(&o);
    memcpy(&o, options, std::min<size_t>(options->size, sizeof(umx_options)));
    o.size = sizeof o;
    o.terminated = data && static_cast<const unsigned char*>(data)[size] == 0;
    return now::umx_convert_units(data, size, &o, sink, sink_context, r.get());
}

}  // extern "C"

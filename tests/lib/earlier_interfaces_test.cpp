// A program built against interface version 1 or 2 of umlautix.h, linked
// to the calls of those versions by their symbol versions: their structs
// (below as those headers had them) are filled as before, and nothing is
// written past them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support.h"

namespace {

// Field order and types are an ABI and must stay as they are. On a 64-bit platform the fields end
// at byte 68 and the struct is padded to 72.
struct EarlierOptions {
    uint32_t size;
    int32_t mode, naming, nul, tabs, source, stamp, force, keep_date, pass_over;
    const char* stamp_name;
    int64_t stamp_time;
    const char* output_dir;
    int32_t strict;
};

// Unlike the options, this struct and EarlierResult carry no size, so a call cannot learn from
// them how much room the caller has.
struct EarlierDetection {
    const char* binary;
    int32_t style, flags, rule;
    uint8_t letters[10];
    uint8_t candidate[10];
};

struct EarlierResult {
    int32_t style, flags, imported_instead, reserved;
    int64_t stand_ins;
    uint64_t bytes_out;
    char reason[512];
};

// A struct with a tripwire behind it. Bytes need no alignment, so `after` begins right where
// `value` ends, and a write up to 64 bytes too far changes the pattern.
template <class T>
struct Guarded {
    T value;
    unsigned char after[64];
    // `value` is filled too, so a field the call leaves alone holds 0xA5 bytes and fails the
    // equality checks below.
    Guarded() { std::memset(static_cast<void*>(this), 0xA5, sizeof *this); }
    bool untouched_after() const {
        for (unsigned char b : after)
            if (b != 0xA5) return false;
        return true;
    }
};

using Sink = int (*)(void*, const char*, size_t);
using UnitsSink = int (*)(void*, const void*, size_t, int32_t);

}  // namespace

extern "C" {
void earlier_options_init(EarlierOptions*);
int earlier_detect_buffer(const void*, size_t, const EarlierOptions*, EarlierDetection*);
int earlier_convert_buffer(const void*, size_t, const EarlierOptions*, Sink, void*, EarlierResult*);
int earlier_convert_file(const char*, const EarlierOptions*, EarlierResult*);
int earlier_convert_units(const void*, size_t, const EarlierOptions*, UnitsSink, void*,
                          EarlierResult*);
}
// A single @ binds the local name to that exact symbol version, not to the library's default one.
// The names must match unmangled symbols, hence the extern "C" above.
__asm__(".symver earlier_options_init, umx_options_init@UMLAUTIX_1");
__asm__(".symver earlier_detect_buffer, umx_detect_buffer@UMLAUTIX_1");
__asm__(".symver earlier_convert_buffer, umx_convert_buffer@UMLAUTIX_1");
__asm__(".symver earlier_convert_file, umx_convert_file@UMLAUTIX_1");
__asm__(".symver earlier_convert_units, umx_convert_units@UMLAUTIX_2");

namespace {

// Appends, so the text may arrive in several pieces; returning 0 lets the conversion go on.
int append(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return 0;
}

// Assigns, so a second call would replace the first one's units.
int take(void* context, const void* units, size_t count, int32_t) {
    static_cast<std::string*>(context)->assign(static_cast<const char*>(units), count);
    return 0;
}

constexpr int kStylePc = 3, kStyleNative = 1, kModePc = 23;

TEST(EarlierInterfaces, ConvertAsTheyDidWithoutWritingPastTheirStructs) {
    Guarded<EarlierOptions> o;
    // The struct holds only the fill pattern here, so the size checked next must come from the
    // call itself.
    earlier_options_init(&o.value);
    EXPECT_EQ(o.value.size, sizeof(EarlierOptions));
    EXPECT_EQ(o.value.stamp, 1);
    EXPECT_TRUE(o.untouched_after()) << "the options of version 1 are smaller than today's";
    // With the stamp on, the exact comparison of `out` below would fail.
    o.value.stamp = 0;

    // The literal is split because "\xE1e" would be read as one hex escape.
    const std::string dos("Gr\x81\xE1" "e\r\n");
    Guarded<EarlierDetection> found;
    ASSERT_EQ(earlier_detect_buffer(dos.data(), dos.size(), &o.value, &found.value), 0);
    EXPECT_EQ(found.value.style, kStylePc);
    EXPECT_EQ(found.value.binary, nullptr);
    EXPECT_EQ(found.value.letters[kStylePc], 0x02 | 0x40);  // ü ß
    EXPECT_TRUE(found.untouched_after());

    Guarded<EarlierResult> result;
    std::string out;
    ASSERT_EQ(earlier_convert_buffer(dos.data(), dos.size(), &o.value, append, &out, &result.value), 0);
    // 0x81 and 0xE1 become two bytes each and CR LF becomes LF, so 7 bytes in give 8 out.
    EXPECT_EQ(out, "Gr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_EQ(result.value.style, kStylePc);
    EXPECT_EQ(result.value.bytes_out, out.size());
    EXPECT_TRUE(result.untouched_after());

    // An export's stand-ins, and version 2's units of a text with its NUL
    // behind it.
    o.value.mode = kModePc;
    const std::string euro = "f\xC3\xBCr 5 \xE2\x82\xAC\n";
    Guarded<EarlierResult> units;
    std::string latin1;
    ASSERT_EQ(earlier_convert_units(euro.c_str(), euro.size(), &o.value, take, &latin1, &units.value), 0);
    EXPECT_EQ(units.value.style, kStyleNative);
    EXPECT_EQ(units.value.stand_ins, 1);
    EXPECT_FALSE(latin1.empty());
    EXPECT_TRUE(units.untouched_after());

    // A file that fails says why in the earlier result.
    umxtest::ScratchDir dir;
    Guarded<EarlierResult> file;
    o.value.mode = 0;
    EXPECT_LT(earlier_convert_file((dir / "missing.txt").c_str(), &o.value, &file.value), 0);
    EXPECT_NE(file.value.reason[0], '\0');
    EXPECT_TRUE(file.untouched_after());
}

}  // namespace

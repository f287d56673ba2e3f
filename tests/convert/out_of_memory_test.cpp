// Memory refused while a file is written: that file fails, cleanly, and
// the next one is converted.  This test binary replaces the global
// operator new so that allocations can be refused on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "convert.h"
#include "support.h"
#include "table_harness.h"

namespace {
// Only large requests are refused: the translation's output buffer, so
// that memory runs out while the file is written, after its temporary
// file exists, and not already for the name of that file.
bool refuse = false;
constexpr size_t kRefusedFrom = 1 << 18;
}  // namespace

void* operator new(size_t size) {
    if (refuse && size >= kRefusedFrom) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The array forms too: the output buffer is an array, and under the
// address sanitizer they do not go through operator new.
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

TEST(OutOfMemory, RefusedWhileWritingLeavesTheFileAlone) {
    umxtest::ScratchDir dir;
    umxtest::Settings s(kModeImport, kNamingBeside);
    const std::string src = dir / "big";
    const std::string text(300000, 'a');
    umxtest::write_file(src, text);
    FileReport report;
    FileWork work{report};
    refuse = true;
    const Outcome outcome = read_source(src.c_str(), s.options, "", work);
    refuse = false;
    const std::string& out = report.lines;
    EXPECT_NE(out.find("(Cannot allocate memory), '" + src + "' left as it is"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Write error"), std::string::npos) << out;
    EXPECT_EQ(umxtest::list_dir(dir.path()), std::vector<std::string>{"big"});
    EXPECT_EQ(umxtest::read_file(src), text);
    EXPECT_EQ(outcome, Outcome::kFailed);

    // The next conversion runs as usual.
    FileReport again;
    FileWork next{again};
    read_source(src.c_str(), s.options, "", next);
    EXPECT_EQ(umxtest::read_file(src + "-N").substr(0, text.size()), text);
}

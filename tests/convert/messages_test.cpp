// The conversion's messages: straight to standard output, or held per
// thread while a FileMessages is active.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "messages.h"
#include "support.h"

using umxtest::captured_stdout;

TEST(Messages, GoToStandardOutputWithoutABuffer) {
    EXPECT_EQ(captured_stdout([] { conv_printf(" Read error (%s), '%s'\n", "short read", "a.txt"); }),
              " Read error (short read), 'a.txt'\n");
}

TEST(Messages, AreHeldWhileABufferIsActiveAndTheOuterOneReturns) {
    std::string outer_text, inner_text;
    testing::internal::CaptureStdout();
    {
        // The braces set each buffer's lifetime: text printed while `inner` lives goes to it
        // alone, so `outer` ends up with "a1" and "c" but no "b".
        FileMessages outer;
        conv_printf("a%d", 1);
        {
            FileMessages inner;
            // Longer than any small stack buffer the formatting may use.
            conv_printf("%s|", std::string(1000, 'x').c_str());
            inner_text = inner.take();
            // take() hands over the text and empties the buffer but leaves it active, so the
            // second take() gives just "b".
            conv_printf("b");
            EXPECT_EQ(inner.take(), "b");
        }
        conv_printf("c");
        outer_text = outer.take();
    }
    // With both buffers gone, output is direct again; "after" alone in the capture also shows that
    // no held text was printed when they ended.
    conv_printf("after");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after");
    EXPECT_EQ(outer_text, "a1c");
    EXPECT_EQ(inner_text, std::string(1000, 'x') + "|");
}

TEST(Messages, EachThreadHasItsOwnBuffer) {
    std::string texts[4];
    testing::internal::CaptureStdout();
    {
        std::thread threads[4];
        for (int k = 0; k < 4; ++k) {
            // Each thread writes only its own element of `texts`, so no lock is needed; the joins
            // must come before the strings are read.
            threads[k] = std::thread([k, &texts] {
                FileMessages held;
                for (int i = 0; i < 200; ++i) conv_printf("%d", k);
                texts[k] = held.take();
            });
        }
        for (auto& t : threads) t.join();
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One digit per call makes 200 characters, so for k = 2 a lost or foreign piece would break
    // the run of 2s.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(texts[k], std::string(200, char('0' + k)));
}

// The kernel's printf: every conversion as the C library gives it, and a
// pointer as the firmware's own address (docs/kernel.md, "Addresses in the
// firmware's output"): an object of the image relative to the executable's
// start, a thread's local at the same depth on the stack the kernel gave
// the thread, a translation window's address as it is.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/tests/platform_test_util.h"
#include "sched/sched.h"
#include "ziv/format.h"
#include "ziv/thread.h"

extern "C" char __executable_start[];

namespace platform_test {
namespace {

using Format = Fixture;

std::string ours(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string ours(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    int n = ziv_vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    EXPECT_EQ(n, static_cast<int>(strlen(text)));
    return text;
}

template <typename... Args>
std::string library(const char* format, Args... args) {
    char text[256];
    snprintf(text, sizeof text, format, args...);
    return text;
}

TEST_F(Format, EveryOtherConversionIsTheLibrarys) {
    const long long big = -1234567890123ll;
    EXPECT_EQ(ours("%d|%5i|%-5u|%05x|%#X|%o", -7, 42, 3u, 0xabu, 0xCDu, 8u),
              library("%d|%5i|%-5u|%05x|%#X|%o", -7, 42, 3u, 0xabu, 0xCDu, 8u));
    EXPECT_EQ(ours("%hhd %hu %ld %lld %llx %zu %zd %jd %td", 300, 70000, -5l, big, 0xfeedull, size_t(9), -3l,
                   intmax_t(-4), ptrdiff_t(-6)),
              library("%hhd %hu %ld %lld %llx %zu %zd %jd %td", 300, 70000, -5l, big, 0xfeedull, size_t(9), -3l,
                      intmax_t(-4), ptrdiff_t(-6)));
    EXPECT_EQ(ours("%*d|%-*.*s|%.3s|%c|%%|%s", 6, 12, 8, 3, "abcdef", "xyzw", 'q', "end"),
              library("%*d|%-*.*s|%.3s|%c|%%|%s", 6, 12, 8, 3, "abcdef", "xyzw", 'q', "end"));
    EXPECT_EQ(ours("%f %.2e %g %10.3f %Lf", 1.5, 31415.9, 0.0001, -2.25, 1.25L),
              library("%f %.2e %g %10.3f %Lf", 1.5, 31415.9, 0.0001, -2.25, 1.25L));
    EXPECT_EQ(ours("%p %p", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x7e9000001000ull)),
              library("%p %p", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x7e9000001000ull)));
}

TEST_F(Format, ACutTextCountsWhatItWouldHaveBeen) {
    char text[8];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(ziv_snprintf(text, sizeof text, "%s-%d", "abcdef", 12345), 12);
    EXPECT_STREQ(text, "abcdef-");
    EXPECT_EQ(ziv_snprintf(nullptr, 0, "%d", 123), 3);
    EXPECT_EQ(ziv_snprintf(text, 1, "abc"), 3);
    EXPECT_STREQ(text, "");
}

uint64_t g_object;

TEST_F(Format, APointerIsTheFirmwaresOwnAddress) {
    static uint64_t s_local, s_top, s_bytes;
    static std::string s_text;
    run([] {
        ziv_test::become_thread("init", 30);
        ZIV_thread_create(
            "T",
            +[](void*) {
                uint64_t local = 0;
                _ziv_thread* self = ziv_current();
                s_top = reinterpret_cast<uint64_t>(self->stack_base) + self->stack_size;
                s_bytes = self->stack_size;
                s_text = ours("%p", static_cast<void*>(&local));
                s_local = ziv_firmware_pointer(&local);
                (void)local;
            },
            nullptr, nullptr, 4096, 40);
        ZIV_scheduler_pause(100);
    });
    const uint64_t image = reinterpret_cast<uintptr_t>(__executable_start);
    // An object of the image: where nm names it.
    EXPECT_EQ(ours("%p", static_cast<void*>(&g_object)),
              library("%p", reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(&g_object) - image)));
    // A thread's local: on the stack the kernel gave the thread (from the
    // kernel heap, inside the image), not on the host stack it ran on.
    ASSERT_NE(s_top, 0u);
    EXPECT_LT(s_local, s_top - image);
    EXPECT_GE(s_local, s_top - image - s_bytes);
    EXPECT_EQ(s_text, library("%p", reinterpret_cast<void*>(s_local)));
}

}  // namespace
}  // namespace platform_test

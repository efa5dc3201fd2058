// The firmware's log formatter: the C library's text for every conversion
// but %p, which prints the firmware's own address of its pointer, so two
// runs of one scenario log the same bytes.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "arch/cpu.h"
#include "sched/sched.h"
#include "startup/image.h"
#include "testing/harness.h"
#include "ziv/log_format.h"
#include "ziv/thread.h"

extern "C" char __executable_start[];

namespace {

std::string library(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string firmware(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    ZIV_vformat(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

TEST(LogFormat, EveryConversionButPointersReadsAsTheLibrarys) {
    const long long big = -1234567890123ll;
    const size_t size = 4096;
    const struct {
        std::string got, want;
    } cases[] = {
        {firmware("%d %i %u %x %X %o", -5, 7, 42u, 0xbeefu, 0xcafeu, 8u),
         library("%d %i %u %x %X %o", -5, 7, 42u, 0xbeefu, 0xcafeu, 8u)},
        {firmware("[%-6d|%06x|%+d|% d|%#x]", 12, 0x1f, 3, 4, 255u),
         library("[%-6d|%06x|%+d|% d|%#x]", 12, 0x1f, 3, 4, 255u)},
        {firmware("%lld %llx %lu %zu %hhx %hd", big, 0xffffffffffull, 9ul, size, 0x1ff, 70000),
         library("%lld %llx %lu %zu %hhx %hd", big, 0xffffffffffull, 9ul, size, 0x1ff, 70000)},
        {firmware("%*d|%-*s|%.*s|%.3f|%8.2e|%g", 5, 1, 4, "ab", 2, "xyz", 3.14159, 12345.678, 0.5),
         library("%*d|%-*s|%.*s|%.3f|%8.2e|%g", 5, 1, 4, "ab", 2, "xyz", 3.14159, 12345.678, 0.5)},
        {firmware("%c%c 100%% %s", 'o', 'k', "done"), library("%c%c 100%% %s", 'o', 'k', "done")},
        {firmware("%p", nullptr), "(nil)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// An object of the image by its link address, code by its offset in the
// executable, a physical address as it is.
TEST(LogFormat, PointersPrintTheFirmwaresAddress) {
    const void* object = &_ziv_power_block;
    const uint64_t link = ZIV_CONFIG_LINK_BASE + uint64_t(static_cast<const uint8_t*>(object) - __ziv_image_start);
    EXPECT_EQ(firmware("%p", object), library("0x%llx", (unsigned long long)link));
    const void* code = reinterpret_cast<const void*>(&ZIV_vformat);
    const uint64_t offset = uint64_t(reinterpret_cast<const char*>(code) - __executable_start);
    EXPECT_EQ(firmware("at %p.", code), library("at 0x%llx.", (unsigned long long)offset));
    EXPECT_EQ(firmware("%p", reinterpret_cast<const void*>(0x8001ba000ull)), "0x8001ba000");
    EXPECT_EQ(firmware("[%20p]", reinterpret_cast<const void*>(0x1000ull)), library("[%20s]", "0x1000"));
}

// A thread's local: where it lies on the stack the kernel gave the thread
// (from the kernel heap, inside the image), not on the host stack the
// thread ran on this run.
TEST(LogFormat, AThreadsLocalIsOnItsFirmwareStack) {
    static uint64_t s_local, s_top, s_bytes;
    static std::string s_text;
    ziv_test::KernelHarness h;
    h.run_as_thread([] {
        ZIV_thread_create(
            "T",
            +[](void*) {
                uint64_t local = 0;
                _ziv_thread* self = ziv_current();
                s_top = ZIV_firmware_address(static_cast<uint8_t*>(self->stack_base) + self->stack_size - 1) + 1;
                s_bytes = self->stack_size;
                s_local = ZIV_firmware_address(&local);
                s_text = firmware("%p", static_cast<void*>(&local));
            },
            nullptr, nullptr, 4096, 40);
        ZIV_scheduler_pause(100);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    ASSERT_NE(s_top, 0u);
    EXPECT_GE(s_top, ZIV_CONFIG_LINK_BASE);
    EXPECT_LT(s_local, s_top);
    EXPECT_GE(s_local, s_top - s_bytes);
    EXPECT_EQ(s_text, library("0x%llx", (unsigned long long)s_local));
}

// vsnprintf's contract: cut to the room with its NUL, the whole length answered.
TEST(LogFormat, ATextPastItsRoomIsCutAndItsLengthAnswered) {
    char text[8];
    const std::string line(300, 'x');
    EXPECT_EQ(ZIV_format(text, sizeof text, "%s and %d", line.c_str(), 12345), 300 + 5 + 5);
    EXPECT_STREQ(text, "xxxxxxx");
    EXPECT_EQ(ZIV_format(text, sizeof text, "%300s", "y"), 300);
    EXPECT_EQ(ZIV_format(nullptr, 0, "%d", 7), 1);
}

}  // namespace

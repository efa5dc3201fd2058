#include <cstring>

#include "capture.h"
#include "fixture.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace fwtest {
namespace {

std::string built(size_t size, const char* prefix, const char* file, size_t line, const char* format, ...) {
    std::string out(size + 8, '\xEE');
    va_list args;
    va_start(args, format);
    size_t n = CLogger::BuildMessageString(out.data(), size, prefix, file, line, format, args);
    va_end(args);
    return n ? std::string(out.data(), n - 1) : std::string("<0>");
}

// The prefixed form, through the console and into a buffer (cut texts
// still end with their newline; the length counts the newline and NUL).
TEST(Logger, PrefixedMessages) {
    Framework f;
    std::string console;
    std::vector<std::string> texts;
    f.run([&] {
        gPrinted.clear();
        CLogger logger(&capturePrint, &captureVsnprint);
        CLogger::Error("ERR: ", "pool.cpp", 12, "no %s left", "queue");
        CLogger::Error("ERR: ", nullptr, 12, "short form");
        CLogger::Error("FLOW ERR: ", "flow.cpp", 7, "%d", 3);
        CLogger::Error("ERR: ", "/build/tree/framework/pool.cpp", 3, "own newline\n");
        console = gPrinted;
        texts.push_back(built(64, "ERR: ", "pool.cpp", 12, "no %s left", "queue"));
        texts.push_back(built(64, "WRN: ", nullptr, 0, "x"));
        texts.push_back(built(16, "ERR: ", "pool.cpp", 12, "long message"));
        texts.push_back(built(8, "ASSERT: ", "a.cpp", 1, "x"));
        texts.push_back(built(2, "ERR: ", "a.cpp", 1, "x"));
        texts.push_back(built(64, "ERR: ", "/build/tree/framework/pool.cpp", 3, "own newline\n"));
        CLogger::errorEnabled = false;
        gPrinted.clear();
        CLogger::Error("ERR: ", "pool.cpp", 1, "silent");
        texts.push_back(gPrinted);
    });
    // The file by its base name; a message's own newline ends the line.
    EXPECT_EQ(console,
              "ERR: pool.cpp, 12: no queue left\nERR: : short form\nFLOW ERR: flow.cpp, 7: 3\n"
              "ERR: pool.cpp, 3: own newline\n");
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], std::string("ERR: pool.cpp, 12: no queue left\n"));
    EXPECT_EQ(texts[1], std::string("WRN: : x\n"));
    EXPECT_EQ(texts[2], std::string("ERR: pool.cpp\n"));  // 13 characters, newline and NUL
    EXPECT_EQ(texts[3], std::string("ASSER\n"));
    EXPECT_EQ(texts[4], "<0>");
    EXPECT_EQ(texts[5], std::string("ERR: pool.cpp, 3: own newline\n"));
    EXPECT_EQ(texts[6], "");
}

// Four slots (the header and three messages), four messages unread: the
// last two remain, the read offset having been pushed on twice.
TEST(Logger, SharedBufferDropsTheOldestWhenFull) {
    Framework f;
    uint32_t write = 0, read = 0;
    std::string slot1, slot2, slot3;
    f.run([&] {
        alignas(8) static uint8_t buffer[4 * 64];
        memset(buffer, 0, sizeof buffer);
        CLoggerSharedBuffer logger(&captureVsnprint, buffer, sizeof buffer, 64);
        CLogger::Print("one");
        CLogger::Log("two");
        CLogger::Error("ERR: ", "f.cpp", 3, "three");
        CLogger::Print("%0200d", 4);  // cut to the slot
        memcpy(&write, buffer, 4);
        memcpy(&read, buffer + 4, 4);
        slot1 = reinterpret_cast<char*>(buffer + 64);
        slot2 = reinterpret_cast<char*>(buffer + 128);
        slot3 = reinterpret_cast<char*>(buffer + 192);
    });
    EXPECT_EQ(write, 128u);
    EXPECT_EQ(read, 192u);
    EXPECT_EQ(slot3, "ERR: f.cpp, 3: three\n");
    EXPECT_EQ(slot1.size(), 63u);  // the fourth message, its last byte the NUL
    EXPECT_EQ(slot2, "two");       // overwritten next, already read past
}

int gFromTimer = -1;

TEST(Logger, NothingIsPrintedInInterruptContext) {
    Framework f;
    f.run([&] {
        gPrinted.clear();
        gFromTimer = -1;
        CLogger logger(&capturePrint, &captureVsnprint);
        static _ziv_timer_call timer;
        timer = {};
        timer.callback = [](void*) { gFromTimer = CLogger::Print("from the timer"); };
        ZIV_timer_call_after(&timer, 100);
        ZIV_scheduler_pause(1000);
        CLogger::Print("from the thread");
    });
    EXPECT_EQ(gFromTimer, 0);
    EXPECT_EQ(gPrinted, "from the thread");
}

}  // namespace
}  // namespace fwtest

namespace fwtest {
namespace {

int gCoredumpCalls;
int gCoredumpAsserted;
bool gCoredumpRing;

TEST(Logger, AssertMarksTheFirmwareAndPreparesTheCoreDump) {
    Framework f;
    int32_t asserted = 0;
    f.run([&] {
        gPrinted.clear();
        CLogger logger(&capturePrint, &captureVsnprint);
        extPrepare4Coredump = [](int (*)(const char*, ...), void*, int a, bool ring) {
            ++gCoredumpCalls;
            gCoredumpAsserted = a;
            gCoredumpRing = ring;
            return 0;
        };
        CLogger::assertEnabled = false;  // printing off: still marked and prepared
        CLogger::Assert("ASSERT: ", "a.cpp", 5, "%s\n", "x == y");
        CLogger::assertEnabled = true;
        CLogger::Assert("ASSERT: ", "a.cpp", 5, "%s", "x == y");
        asserted = gCLoggerAsserted;
        extPrepare4Coredump = nullptr;
    });
    EXPECT_EQ(asserted, 1);
    EXPECT_EQ(gCoredumpCalls, 2);
    EXPECT_EQ(gCoredumpAsserted, 1);
    EXPECT_TRUE(gCoredumpRing);
    EXPECT_EQ(gPrinted, "ASSERT: a.cpp, 5: x == y\n");
}

}  // namespace
}  // namespace fwtest

// The host's "DEBUG" tool on a ring in DRAM, with the test playing the agent.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/core/dram.h"
#include "sim/host/framework_debug_host.h"

namespace {

using sim::FrameworkDebugHost;

constexpr uint64_t kRing = 0x1000, kMessages = 0x4000;

// Members are declared in the order the host needs them: it is built last, from the address of
// dram and a callback that captures this, so a Tool must stay where it was constructed.
struct Tool {
    sim::Dram dram{1 << 20};
    int doorbells = 0;
    FrameworkDebugHost host{{&dram, kRing, 2, &sim::fwire::kNarrowEntry, kMessages, 4, [this] { ++doorbells; }}};

    uint32_t word(uint64_t pa) {
        uint32_t v = 0;
        dram.read(pa, &v, 4);
        return v;
    }
    void set(uint64_t pa, uint32_t v) { dram.write(pa, &v, 4); }
    // The agent's answer to the request in entry `k`: status, then the owner bit.
    void answer(uint32_t k, uint16_t status) {
        // Setting bit 0 keeps the message address in the entry, so 0x4000 reads back as 0x4001.
        dram.write(kMessages + k * FrameworkDebugHost::kSlotBytes + 6, &status, 2);
        set(kRing + k * 64, word(kRing + k * 64) | 1);
    }
};

TEST(FrameworkDebugHost, RefusedLinesPostNothing) {
    Tool t;
    // Besides unknown words and missing arguments, the list holds a 34-character name, a level
    // that is not a number and 70000, which is beyond 16 bits.
    const char* lines[] = {"",
                           "bogus",
                           "child 0x10",
                           "child $nope 0",
                           "find",
                           "find 0123456789012345678901234567890123",
                           "setlevel 0x10 high",
                           "cmd 70000",
                           "special 0x10 1 2 3"};
    for (const char* line : lines) {
        std::string error;
        EXPECT_FALSE(t.host.post(line, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    EXPECT_EQ(t.host.pending(), 0u);
    EXPECT_EQ(t.doorbells, 0);
}

TEST(FrameworkDebugHost, PostsDecodesInOrderAndRemembersHandles) {
    Tool t;
    ASSERT_TRUE(t.host.post("root", nullptr));
    EXPECT_EQ(t.word(kRing + 4), FrameworkDebugHost::kSlotBytes);  // length
    EXPECT_EQ(t.word(kRing + 8), FrameworkDebugHost::kSlotBytes);  // room
    EXPECT_EQ(t.word(kRing), kMessages);                           // owner bit clear: posted
    EXPECT_EQ(t.word(kMessages + 4) & 0xFFFF, 4u);
    ASSERT_TRUE(t.host.post("cmd 40", nullptr));
    std::string error;
    EXPECT_FALSE(t.host.post("fsms", &error));  // two entries, both in flight
    EXPECT_EQ(error, "the DEBUG ring is full");

    t.answer(1, 2);  // the second first: it waits behind the first
    EXPECT_TRUE(t.host.collect().empty());
    t.set(kMessages + 12, 0x1234);
    // Five bytes include the terminating zero.
    t.dram.write(kMessages + 16, "ROOT", 5);
    t.set(kMessages + 48, 20);
    t.set(kMessages + 52, 3);
    t.answer(0, 0);
    const std::vector<std::string> lines = t.host.collect();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "debug root: handle 0x1234 \"ROOT\" level 20, 3 children");
    EXPECT_EQ(lines[1], "debug cmd: status 2 (not handled)");

    // The next request goes into the first entry again, with the remembered handle.
    ASSERT_TRUE(t.host.post("setlevel $root 300", nullptr));
    // The whole word is compared, so this also shows that the owner bit left by the first answer
    // has been cleared again.
    EXPECT_EQ(t.word(kRing), kMessages);
    EXPECT_EQ(t.word(kMessages + 12), 0x1234u);
    EXPECT_EQ(t.word(kMessages + 16), 300u);
    // Only root, cmd and setlevel rang; the fsms request refused for lack of room did not.
    EXPECT_EQ(t.doorbells, 3);
}

TEST(FrameworkDebugHost, ExecuteRunsUntilTheAnswerAndSplitsText) {
    Tool t;
    const std::vector<std::string> lines = t.host.execute("pools", [&t] {
        // The text is 10 + 12 = 22 characters, and the 23rd byte written is the terminating zero,
        // which the reported length leaves out. The final newline adds no empty line to the
        // output.
        t.dram.write(kMessages + 16, "- Pools -\n  Queues: 4\n", 23);
        t.answer(0, 0);
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "debug pools: 22 bytes of text");
    EXPECT_EQ(lines[1], "debug| - Pools -");
    EXPECT_EQ(lines[2], "debug|   Queues: 4");
    // The callback never answers, so this shows that execute gives up with a message instead of
    // waiting for good.
    EXPECT_EQ(t.host.execute("level 0x40", [] {}).front(), "debug: no answer yet");
}

}  // namespace

// The register stream: chunks that never cross a base-address window, the
// chunk limit, bounds, the direct path and its observer, pinned buffers'
// refusals, and a register file that ends up holding exactly what the
// streams wrote.
#include <map>
#include <vector>

#include "display/framebuffer/regstream/tests/regstream_fixture.h"

namespace {

using namespace regstream_test;
using qumb_test::lines_with;

// What the streams wrote: the register words less the board's own silicon
// status, there from power-on.
std::map<uint64_t, uint32_t> streamed() {
    std::map<uint64_t, uint32_t> w = g_space->words();
    w.erase(sim::GlazonBoard::kSiliconStatus);
    return w;
}

// The direct packets' value counts of a kicked command, in order.
std::vector<uint32_t> packet_counts(size_t kick) {
    // Walks from header to header: a packet is its values plus one word, so counts of 4 and 296
    // move i from 0 to 5 and then to 302. It fits commands made of direct packets only; a jump or
    // a packet of value addresses would be misread.
    std::vector<uint32_t> counts;
    uint64_t at = kicks().at(kick).first;
    for (uint32_t i = 0; i < kick_length(kick);) {
        uint32_t header = dram_word(at + 4 * i);
        counts.push_back((header >> 18 & 0xFFF) + 1);
        i += counts.back() + 1;
    }
    return counts;
}

struct Observer : CorvaneRegisterStream::WriteObserver {
    // Pairs of byte offset and value in the order they were reported, so a test can check the
    // order as well as the contents.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    void write(uint32_t byteOffset, uint32_t value) override { seen.emplace_back(byteOffset, value); }
};

class RegisterStream : public RegStreamTest {};

TEST_F(RegisterStream, AWriteAcrossA256KiBBoundaryIsSplitThere) {
    std::vector<uint32_t> values = ramp(300, 0x3000);
    run([&] {
        CorvaneRegisterStream s = stream({.words = 8192});
        // The write starts at 0x3FFF0, four words short of the boundary. Values 0x3000 to 0x3003
        // go before it and 0x3004 is the first one after, which gives packets of 4 and 296 in a
        // single command.
        s.write(0x40000 - 16, values.data(), 300);
        s.flushWait_gated();
        unbind(s);
    });
    ASSERT_EQ(kicks().size(), 1u);
    EXPECT_EQ(packet_counts(0), std::vector<uint32_t>({4, 296}));
    EXPECT_EQ(g_space->word(0x40000 - 4), 0x3003u);
    EXPECT_EQ(g_space->word(0x40000), 0x3004u);
    EXPECT_EQ(g_space->word(0x40000 - 16 + 4 * 299), 0x3000u + 299);
}

TEST_F(RegisterStream, TheChunkLimitFollowsTheCommandBuffer) {
    struct Case {
        uint32_t words;
        std::vector<uint32_t> counts;
    };
    // A buffer of 4096 words limits a chunk to half its size, 2048, and leaves 5000 - 2 x 2048 =
    // 904. For 32768 words the limit is 4096, the most that a header can count, not half the
    // buffer. The target range crosses no window boundary, so only the limit splits it.
    const std::vector<Case> cases = {{4096, {2048, 2048, 904}}, {32768, {4096, 904}}};
    std::vector<uint32_t> values = ramp(5000, 0);
    std::vector<std::vector<uint32_t>> got;
    run([&] {
        for (const Case& c : cases) {
            // The log belongs to the board and outlives each engine, so it is emptied for every
            // case.
            g_space->engine().clear_logs();
            CorvaneRegisterStream s = stream({.words = c.words});
            s.write(0x80000, values.data(), 5000);
            s.flushWait_gated();
            unbind(s);
            got.emplace_back();
            // The counts are joined across kicks, because how many commands the write takes
            // depends on the buffer's size and is not what is tested here.
            for (size_t k = 0; k < kicks().size(); ++k)
                for (uint32_t n : packet_counts(k)) got.back().push_back(n);
        }
    });
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].counts) << cases[i].words;
}

TEST_F(RegisterStream, AWriteEndingAtTheMapsEndIsInBounds) {
    uint32_t values[2] = {0xAB, 0xCD};
    run([&] {
        CorvaneRegisterStream s = stream();
        // Two words from kSpaceBytes - 8 end exactly at the map's end. The end is exclusive, so
        // this is the last position where the write is accepted.
        s.write(uint32_t(kSpaceBytes - 8), values, 2);
        s.flushWait_gated();
        unbind(s);
    });
    EXPECT_EQ(g_space->word(kSpaceBytes - 4), 0xCDu);
}

TEST_F(RegisterStream, AWriteOneWordPastTheMapStopsTheFirmware) {
    uint32_t values[2] = {0xAB, 0xCD};
    std::string message = run_to_halt([&] {
        // The same write as above, with the stream's base moved by one word. It now ends at
        // kSpaceBytes + 4, so the check has to include baseOffset, and it has to come before any
        // value is written.
        CorvaneRegisterStream s = stream({}, 4);
        s.write(uint32_t(kSpaceBytes - 8), values, 2);
    });
    EXPECT_NE(message.find("write request out of bounds of register map"), std::string::npos) << message;
    EXPECT_TRUE(streamed().empty());
}

TEST_F(RegisterStream, NothingToWriteQueuesNothing) {
    Observer observer;
    run([&] {
        CorvaneRegisterStream s = stream();
        s.observer = &observer;
        // With a count of 0 the null pointer must not be read. The same holds for the engine's own
        // writeBlock below, which is called without the stream in front of it.
        s.write(0x100, nullptr, 0);
        GLBCorvaneRegStmQPIODMA::WriteRequest empty = {&g_map, 0x100, 0, nullptr, 1, 1};
        s.engine->writeBlock(&empty);
        s.flushWait_gated();
        unbind(s);
    });
    EXPECT_TRUE(observer.seen.empty());
    EXPECT_TRUE(kicks().empty());
}

TEST_F(RegisterStream, TheObserverSeesEveryValueOnBothPaths) {
    uint32_t values[3] = {1, 2, 3};
    Observer queued, direct;
    run([&] {
        // A base other than zero shows that the observer is given offsets in the register map, not
        // in the stream's space: 0x1000 + 0x10 is reported as 0x1010.
        CorvaneRegisterStream s = stream({}, 0x1000);
        s.observer = &queued;
        s.write(0x10, values, 3);
        s.flushWait_gated();
        s.observer = &direct;
        s.direct = 1;  // bypasses the bound engine
        s.write(0x40, values, 3);
        unbind(s);
    });
    using Seen = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(queued.seen, Seen({{0x1010, 1}, {0x1014, 2}, {0x1018, 3}}));
    EXPECT_EQ(direct.seen, Seen({{0x1040, 1}, {0x1044, 2}, {0x1048, 3}}));
    // Only the first write was kicked; the second went straight to the window although the engine
    // was still bound.
    EXPECT_EQ(kicks().size(), 1u);
    EXPECT_EQ(g_space->word(0x1048), 3u);
}

TEST_F(RegisterStream, AShadowWriteOfStrideZeroRepeatsTheFirstValue) {
    uint32_t values[2] = {0x5A, 0x77};
    Observer observer;
    // With stride 0 each value is taken from index i x 0, so 0x5A is written four times and 0x77
    // is never used. The target still advances by 4 bytes each time.
    run([&] { CorvaneRegisterStream::shadow_write(kSpace, &observer, 0x300, values, 4, 0); });
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(g_space->word(0x300 + 4 * i), 0x5Au) << i;
    EXPECT_EQ(observer.seen.size(), 4u);
}

TEST_F(RegisterStream, PinnedBufferCallsWithoutAnEngineOrAConstructionRefuse) {
    run([] {
        EXPECT_FALSE(CorvaneRegisterStream::beginPinnedBuffer(nullptr, 4, 1));
        EXPECT_EQ(CorvaneRegisterStream::endPinnedBuffer(nullptr), nullptr);
        CorvaneRegisterStream s = stream();
        EXPECT_EQ(CorvaneRegisterStream::endPinnedBuffer(s.engine), nullptr);
        EXPECT_TRUE(CorvaneRegisterStream::beginPinnedBuffer(s.engine, 4, 1));
        // An engine records one pinned buffer at a time. The second call is refused and the first
        // construction is then ended as usual.
        EXPECT_FALSE(CorvaneRegisterStream::beginPinnedBuffer(s.engine, 4, 1));
        delete CorvaneRegisterStream::endPinnedBuffer(s.engine);
        unbind(s);
    });
    EXPECT_EQ(lines_with("Can't construct pinned buffer -- no QPIODMA").size(), 1u);
    EXPECT_EQ(lines_with("Can't complete pinned buffer -- no QPIODMA").size(), 1u);
    EXPECT_EQ(lines_with("no pin buffer construction in progress").size(), 1u);
    EXPECT_EQ(lines_with("pin buffer construction already in progress").size(), 1u);
}

// A pinned buffer grows as it is recorded; where neither the platform nor
// the host has memory for it the write is refused rather than written past
// the buffer's end.
TEST_F(RegisterStream, APinnedBufferThatCannotGrowRefusesTheWrite) {
    std::vector<uint32_t> values = ramp(2048, 0);
    uint32_t first = 1, second = 0, command = 0;
    run([&] {
        bring_up_link();
        CorvaneRegisterStream s = stream();
        // The first write takes 2049 words with its header and fits in 4096. The second would
        // bring the total to 4098, two words too many, so it is the one that needs the buffer to
        // grow.
        ASSERT_TRUE(CorvaneRegisterStream::beginPinnedBuffer(s.engine, 2000, 1));  // 16 KiB: 4096 words
        first = s.write(0x1000, values.data(), 2048);
        // Both sources are closed only now, after the engine and the pinned buffer have got their
        // memory. Earlier, the set-up itself would have failed and not the growth.
        g_allocation_budget = 0;
        g_memory->refuse_next_buffer(0, 0);
        second = s.write(0x4000, values.data(), 2048);
        CorvaneRegisterStream::PinnedBuffer* buffer = CorvaneRegisterStream::endPinnedBuffer(s.engine);
        command = buffer->commandWord();
        delete buffer;
        unbind(s);
    });
    EXPECT_EQ(first, 0u);
    // The refusal reaches the caller as a non-zero result, while a write that was recorded returns
    // 0.
    EXPECT_EQ(second, 0x80000101u);
    EXPECT_EQ(command, (2049u << 8) | 1);  // only the first write recorded
    EXPECT_EQ(lines_with("pinned buffer cannot grow").size(), 1u);
    EXPECT_EQ(g_memory->log().size(), 1u);  // asked the host once, and it refused
}

// Without the platform's memory the engine records into buffers the host
// lends, and gives them back when it goes.
TEST_F(RegisterStream, BuffersTheHostLendsCarryTheCommands) {
    std::vector<uint32_t> values = ramp(8, 0x900);
    run([&] {
        bring_up_link();
        // Set before stream(), so that the platform refuses the engine's first request and the
        // engine has to ask the host. The link must be up by then.
        g_allocation_budget = 0;
        CorvaneRegisterStream s = stream({.words = 4096, .registerValue = 1, .relative = 1});
        s.write(0x2000, values.data(), 8);
        s.flushWait_gated();
        unbind(s);
    });
    EXPECT_EQ(g_space->word(0x2000 + 4 * 7), 0x907u);
    // unbind() has destroyed the engine, so no lent buffer may still be out.
    EXPECT_EQ(g_memory->live(), 0u);
    ASSERT_GE(g_memory->log().size(), 2u);
    // The capacity is the 4096 words asked for, in bytes.
    EXPECT_EQ(g_memory->log()[0], "D451 buffer options 0x703 capacity 16384 alignment 4");
}

TEST_F(RegisterStream, APinnedBufferGrowsToHoldItsWrites) {
    std::vector<uint32_t> values = ramp(3000, 0x40);
    std::vector<std::pair<uint64_t, uint32_t>> replayed;
    run([&] {
        CorvaneRegisterStream s = stream();
        // Room is asked for 11 words, which dram_allocate rounds up to 16 KiB or 4096 words. The
        // 9000 values that follow do not fit, so the buffer has to grow and keep what it already
        // holds.
        ASSERT_TRUE(CorvaneRegisterStream::beginPinnedBuffer(s.engine, 10, 1));
        for (int i = 0; i < 3; ++i) s.write(0x10000 * (i + 1), values.data(), 3000);
        CorvaneRegisterStream::PinnedBuffer* buffer = CorvaneRegisterStream::endPinnedBuffer(s.engine);
        set_engine_reg(0x08, 0);  // the replay's completion is not the driver's
        set_engine_reg(0x50, uint32_t(buffer->deviceAddress() >> 32));
        set_engine_reg(0x4C, uint32_t(buffer->deviceAddress()));
        set_engine_reg(0x54, buffer->commandWord() | 0x10);
        set_engine_reg(0x04, 0x1F);
        s.engine->hwInit();
        // Nothing else was started in this test, so the log holds the replay alone and needs no
        // clearing first.
        replayed = g_space->engine().performed();
        delete buffer;
        unbind(s);
    });
    ASSERT_EQ(replayed.size(), 9000u);
    // The last value of the third write: a missing or misplaced part of the recording would show
    // in this pair or in the count of 9000.
    EXPECT_EQ(replayed.back(), std::make_pair(uint64_t(0x30000 + 4 * 2999), 0x40u + 2999));
}

// Two streams on one engine, several windows, a wrap of the ring: the
// register file holds exactly the values written, nothing more.
TEST_F(RegisterStream, TheRegisterFileHoldsExactlyWhatTheStreamsWrote) {
    std::map<uint64_t, uint32_t> expected;
    run([&] {
        CorvaneRegisterStream a = stream({.words = 2048});
        CorvaneRegisterStream b = stream({.words = 2048}, 0x1000000);
        struct Write {
            CorvaneRegisterStream* stream;
            uint32_t offset, count, first;
        };
        // The writes at 0x3FFF0 and 0x7FFFC each cross a window boundary. The one at 0x3FFF8
        // replaces the third value of the first write, 0x102, with 0x500, so the writes must also
        // take effect in the order they were made. Together they need more than 2048 words, which
        // forces the wrap.
        for (const Write& w :
             {Write{&a, 0x3FFF0, 10, 0x100}, Write{&b, 0x20, 700, 0x200}, Write{&a, 0x80000, 900, 0x300},
              Write{&b, 0x7FFFC, 2, 0x400}, Write{&a, 0x3FFF8, 1, 0x500}, Write{&b, 0x200000, 1000, 0x600},
              Write{&a, 0x1000, 3, 0x700}}) {
            std::vector<uint32_t> values = ramp(w.count, w.first);
            w.stream->write(w.offset, values.data(), w.count);
            // Assigning through the map's index keeps the latest value for an address written
            // twice, as the register does.
            for (uint32_t i = 0; i < w.count; ++i) expected[w.stream->baseOffset + w.offset + 4 * i] = w.first + i;
        }
        // Both streams share the engine, so waiting through a also covers what b wrote.
        a.flushWait_gated();
        b.clearEngine();
        unbind(a);
    });
    EXPECT_GT(kicks().size(), 1u);  // the ring wrapped
    EXPECT_EQ(streamed(), expected);
}

}  // namespace

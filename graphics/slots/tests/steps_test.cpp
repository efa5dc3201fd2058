// The data masters' steps of a slot stream (vertex end by sub-state,
// register save and restore) and the vertex slot events with their
// parameter buffer.
#include <string.h>

#include <vector>

#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/mmu/context.h"
#include "graphics/slots/interpreter.h"
#include "graphics/slots/steps.h"
#include "graphics/slots/vertex_events.h"

namespace {

using namespace grafel_test;

// The stream, the work record it names, the words it stores to and the parameter buffer lie in
// separate areas, so one can be cleared without touching another.
constexpr uint64_t kStream = 0x600000, kWork = 0x608000, kData = 0x610000, kBuffer = 0x620000;
// Nonzero, so that a store that ran differs from the cleared word.
constexpr uint32_t kMarker = 0x5a5a;

void dword(std::vector<uint32_t>& s, uint64_t v) {
    s.push_back(uint32_t(v));
    s.push_back(uint32_t(v >> 32));
}
void lay(const std::vector<uint32_t>& words) {
    memcpy(vrezHostPtr(gh::va(kStream), words.size() * 4), words.data(), words.size() * 4);
}
// A vertex end naming the work record, then a store of the marker.
std::vector<uint32_t> vertex_end_then_marker() {
    // Type 34 is 0x22, the same command that ends the stream below. The work record's address sits
    // at byte 8 and a zero address at byte 16.
    std::vector<uint32_t> s = {34, 0};
    dword(s, gh::va(kWork));
    dword(s, 0);
    // The command is 116 bytes long, so its 6 words are padded with zeros to 29. The marker store
    // has to begin exactly there, or the interpreter would go on in the middle of a command.
    s.resize(116 / 4, 0);
    s.push_back(13 | 2u << 28);
    dword(s, gh::va(kData));
    s.push_back(kMarker);
    s.push_back(0x22);  // another vertex end without records: the stream ends
    return s;
}
// Data master 0 and slot 0 (from the value initialisation), which is why the tests set and read
// state[0][0].
vrez_stream_slot vertex_slot() {
    vrez_stream_slot s{};
    s.position = gh::va(kStream);
    s.data_master = 0;
    s.started = 1;
    return s;
}

class Steps : public PartFixture {};

TEST_F(Steps, VertexEndBySubState) {
    // The sub-state set before the run, then what the run should leave: the completion word, the
    // marker word and the number of continuations.
    struct Case {
        uint32_t sub, complete, marker, continued;
    };
    // 5: out of buffer memory, set aside (the stream ends there); 2 and 4:
    // the work closes and the stream goes on; 4 (the hardware's own end)
    // also goes on in the vertex data master's next kick.
    const Case cases[] = {
        {kVertexGrowing, 0, 0, 0}, {kVertexHandedOver, 1, kMarker, 0}, {kVertexWithPixel, 1, kMarker, 1}};
    struct Seen {
        uint32_t complete, marker, state, continued, kicked;
    };
    std::vector<Seen> seen;
    run_fw([&] {
        vrezSlotTablesReset();
        for (const Case& c : cases) {
            // Marker and work record are cleared per case; otherwise a marker stored by one case
            // would pass for the next one's.
            gh::write32(dram(), kData, 0);
            for (uint32_t o = 0; o < kWorkRecordBytes; o += 4) gh::write32(dram(), kWork + o, 0);
            lay(vertex_end_then_marker());
            vrezSlotStateSet(0, 0, c.sub);
            vrez_stream_slot s = vertex_slot();
            // The continuation counter is not reset between cases, so the difference is what gets
            // recorded.
            uint32_t before = vrez_steps.continuations;
            vrezBackgroundEvents = 0;
            vrezRunStream(s);
            seen.push_back({word(kWork + kWorkComplete), word(kData), vrez_slots.state[0][0],
                            vrez_steps.continuations - before, vrezBackgroundEvents & 1});
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].complete, cases[i].complete) << "sub-state " << cases[i].sub;
        EXPECT_EQ(seen[i].marker, cases[i].marker) << "sub-state " << cases[i].sub;
        EXPECT_EQ(seen[i].state, 0u) << "the sub-state is cleared in all cases";
        EXPECT_EQ(seen[i].continued, cases[i].continued) << "sub-state " << cases[i].sub;
        // Bit 0 of the background events has to agree with the counter: both are 1 for
        // kVertexWithPixel and 0 for the other two.
        EXPECT_EQ(seen[i].kicked, cases[i].continued) << "sub-state " << cases[i].sub;
    }
}

TEST_F(Steps, SaveAndRestoreTouchOnlyHostMemoryAndTheGpuWindow) {
    uint32_t result = 0, refused_big = 0;
    run_fw([&] {
        board.gpu().set64(0x1200, 0x1111222233334444ull);
        // Bit 6 selects saving and the pair count starts at bit 7. A pair is four words: a 64-bit
        // host address, then a 64-bit register offset.
        std::vector<uint32_t> s = {32 | 1u << 6 | 3u << 7};  // save three
        dword(s, gh::va(kData));
        s.push_back(0x1200), s.push_back(0);
        dword(s, 0x10);  // outside the host window: skipped
        s.push_back(0x1200), s.push_back(0);
        dword(s, gh::va(kData + 8));
        s.push_back(0x9000000), s.push_back(0);  // beyond the GPU window: skipped
        // With bit 6 clear the copy goes from memory to the register. It reads the value the save
        // above has just stored, so 0x1300 is right only if both directions work and the two
        // skipped pairs did not stop the stream.
        s.push_back(32 | 1u << 7);               // restore one
        dword(s, gh::va(kData));
        s.push_back(0x1300), s.push_back(0);
        // No pairs follow, so the count alone has to be enough to refuse it.
        s.push_back(32 | 300u << 7);  // more pairs than a command may name
        lay(s);
        // A known value where the third pair points: it has to survive, since a skipped pair
        // writes nothing, not even zero.
        gh::write64(dram(), kData + 8, 7);
        vrez_stream_slot sl = vertex_slot();
        result = vrezRunStream(sl);
        // The position stays on the refused command and does not move past it: 18 words come
        // before it, so it is 72 bytes into the stream.
        refused_big = sl.position == gh::va(kStream) + 4 * (s.size() - 1);
    });
    EXPECT_EQ(read64(kData), 0x1111222233334444ull);
    EXPECT_EQ(read64(kData + 8), 7u);
    EXPECT_EQ(board.gpu().get64(0x1300), 0x1111222233334444ull);
    EXPECT_EQ(result, kStreamEnded);
    EXPECT_TRUE(refused_big) << "the stream ends at the oversized save";
}

TEST_F(Steps, VertexSlotEventsWithTheBoundBuffer) {
    // The first group is the slot's request word and three counts placed before the run; the
    // second is the state and the two register values expected after it.
    struct Case {
        const char* what;
        uint32_t request, progress, last, consumed;
        uint32_t state_after, handed_over, went_on;
    };
    const Case cases[] = {
        {"a request outstanding: left alone", kBufferRequestSent, 3, 3, 3, kVertexDecide, 0, 0},
        {"consumed, growing not allowed: context handed over", kBufferRequestNone, 3, 3, 3, kVertexHandedOver, 1, 0},
        {"the buffer moved on: the slot goes on", kBufferRequestNone, 4, 3, 3, kVertexIdle, 0, 1},
        {"the host grew it: the slot goes on", kBufferGrown, 3, 3, 3, kVertexIdle, 0, 1},
    };
    struct Seen {
        uint32_t state, handed_over, went_on;
    };
    std::vector<Seen> seen;
    uint32_t low_after_release = 1, state_after_release = 0;
    run_fw([&] {
        vrezSlotTablesReset();
        vrezVertexEventsReset();
        uint8_t* b = static_cast<uint8_t*>(vrezHostPtr(gh::va(kBuffer), 140));
        // Table entry 5 holds the record and slot 0's current word names it; without both, the
        // slot would count as having no buffer and would simply go on.
        vrezParameterBufferTable[5] = b;
        vrezParameterBufferCurrent[0] = 5;
        vrezVertexValidSet(0, 1);
        for (const Case& c : cases) {
            // Both registers are cleared per case, so a 1 read afterwards was written by that
            // case.
            board.gpu().set32(0x16998, 0);
            board.gpu().set32(0x169a0, 0);
            memset(b, 0, 140);
            memcpy(b + 0, &c.progress, 4);
            memcpy(b + 16, &c.consumed, 4);
            // The buffer has to count as already seen. A different id would reset the last count
            // to 0, and a progress of 3 would then look like movement in the cases meant to stand
            // still.
            vrez_vdm.last_buffer[0] = 5;
            vrez_vdm.last_count[0] = c.last;
            vrez_vdm.request[0] = c.request;
            vrezSlotStateSet(0, 0, kVertexDecide);
            // With true the latched masks are left alone and the slot is judged by the state set
            // just above.
            vrezVertexSlotEvents(true);
            seen.push_back({vrez_slots.state[0][0], board.gpu().get32(0x16998), board.gpu().get32(0x169a0)});
        }
        uint32_t one = 1;
        memcpy(b + vrez_pb::kLowFlag, &one, 4);
        vrezSlotStateSet(0, 0, kVertexDecide);
        // Mask 1 releases slot 0. A release does not add the slot to the set that is evaluated, so
        // kVertexDecide is still there afterwards.
        vrezVertexEventsLatch(0, 0, 1);
        vrezVertexSlotEvents(false);
        memcpy(&low_after_release, b + vrez_pb::kLowFlag, 4);
        state_after_release = vrez_slots.state[0][0];
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].state, cases[i].state_after) << cases[i].what;
        EXPECT_EQ(seen[i].handed_over, cases[i].handed_over) << cases[i].what;
        EXPECT_EQ(seen[i].went_on, cases[i].went_on) << cases[i].what;
    }
    EXPECT_EQ(low_after_release, 0u) << "a released slot's buffer loses its low flag";
    EXPECT_EQ(state_after_release, kVertexDecide) << "and the slot's state stays";
}

// A command that asks the hardware to grow its buffer: the other vertex
// slot writing into the same buffer is stopped first, the grow address
// goes to the hardware and the slot waits in state 5.
TEST_F(Steps, VertexGrowStopsTheSlotSharingTheBuffer) {
    uint32_t state = 0, other_state = 0;
    uint64_t grow = 0;
    run_fw([&] {
        vrezSlotTablesReset();
        vrezVertexEventsReset();
        uint8_t* b = static_cast<uint8_t*>(vrezHostPtr(gh::va(kBuffer), 140));
        memset(b, 0, 140);
        // Lies at byte 132 of the record. The register is expected to read 0x44001 because bit 0
        // is set along with the address.
        const uint64_t address = 0x44000;
        memcpy(b + 132, &address, 8);
        vrezParameterBufferTable[5] = b;
        // Both slots name buffer 5, so growing it for slot 0 gives a sharing mask of 2, which is
        // slot 1.
        vrezParameterBufferCurrent[0] = vrezParameterBufferCurrent[1] = 5;
        vrezVertexValidSet(0, 1);
        vrezSlotStateSet(0, 1, kVertexDecide);
        vrez_ch.dm[0].busy = 3;
        vrez_vdm.grow_requested[0] = 1;
        vrezSlotStateSet(0, 0, kVertexDecide);
        vrezVertexSlotEvents(true);
        grow = board.gpu().get64(0x16930);
        state = vrez_slots.state[0][0];
        other_state = vrez_slots.state[0][1];
        // Put back because vrezVertexEventsReset clears vrez_vdm alone, and these globals would
        // carry over into later tests.
        vrez_ch.dm[0].busy = 0;
        vrezParameterBufferCurrent[1] = vrez_pb::kNoSlot;
    });
    EXPECT_EQ(other_state, 0u) << "the sharing slot is stopped";
    EXPECT_EQ(grow, 0x44001u);
    EXPECT_EQ(state, kVertexGrowing);
}

TEST_F(Steps, VertexDoneRecordsTheCommandsStatistics) {
    constexpr uint64_t kCommand = 0x630000;
    // The counter keeps its low 22 bits; the command's partial counts 5
    // and 7 go into its total of 100. A command named outside host memory
    // gets nothing written and the slot still hands its buffer over.
    struct Seen {
        uint32_t counter, total, state;
    };
    Seen named{}, outside{};
    run_fw([&] {
        vrezSlotTablesReset();
        vrezVertexEventsReset();
        // Static, so the pointer stored in the channel table does not dangle when the lambda
        // returns; the table entry is set back to null at the end as well.
        static vrez_command c{};
        vrez_ch.dm[0].slots[1].command = &c;
        vrezVertexValidSet(1, 1);
        // Wider than 22 bits on purpose: 0x7abcdef masked with 0x3fffff gives 0x2bcdef.
        board.gpu().hold(0x16920, 0x7abcdef);
        auto done_on_slot_1 = [&](uint64_t address) {
            c.host_address = address;
            // Written afresh for both runs, so a counter of 0 and a total of 100 after the second
            // show that nothing was stored.
            gh::write32(dram(), kCommand + kVertexCmdCounter, 0);
            gh::write32(dram(), kCommand + kVertexCmdPartialA, 5);
            gh::write32(dram(), kCommand + kVertexCmdPartialB, 7);
            gh::write32(dram(), kCommand + kVertexCmdTotal, 100);
            vrezSlotStateSet(0, 1, kVertexIdle);
            // Mask 2 marks slot 1 as done. The call below turns that into kVertexDone and finishes
            // the slot in the same pass, which leaves kVertexWithPixel.
            vrezVertexEventsLatch(0, 2, 0);
            vrezVertexSlotEvents(false);
            return Seen{word(kCommand + kVertexCmdCounter), word(kCommand + kVertexCmdTotal), vrez_slots.state[0][1]};
        };
        named = done_on_slot_1(gh::va(kCommand));
        outside = done_on_slot_1(0x1000);
        vrez_ch.dm[0].slots[1].command = nullptr;
    });
    EXPECT_EQ(named.counter, 0x2bcdefu);
    EXPECT_EQ(named.total, 112u);
    EXPECT_EQ(named.state, kVertexWithPixel);
    EXPECT_EQ(outside.counter, 0u);
    EXPECT_EQ(outside.total, 100u);
    EXPECT_EQ(outside.state, kVertexWithPixel);
}

}  // namespace

// Slot command streams: value registers, memory and register access,
// branches, event waits, and streams that are malformed or hostile.
#include <string.h>

#include <vector>

#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/host/host_window.h"
#include "graphics/slots/interpreter.h"

namespace {

using namespace grafel_test;

// Both are raw addresses: gh::va turns them into what the firmware uses, while word and read64 in
// the checks take them as they stand.
constexpr uint64_t kStream = 0x600000, kData = 0x610000;

// Commands.
uint32_t op(uint32_t type, uint32_t bits = 0) { return type | bits; }
// The low half goes first, so a 64-bit operand fills two stream words.
void dword(std::vector<uint32_t>& s, uint64_t v) {
    s.push_back(uint32_t(v));
    s.push_back(uint32_t(v >> 32));
}
// Four words, 16 bytes: the command, the address in two words, the value. The taken branch below
// counts on that length. The vector is returned by reference so that a caller can hand it straight
// to push_back.
std::vector<uint32_t>& store32_imm(std::vector<uint32_t>& s, uint64_t address, uint32_t v) {
    s.push_back(op(13, 2u << 28));
    dword(s, address);
    s.push_back(v);
    return s;
}
// Three words, with the source register's number in the bits from 28 up and no value word.
std::vector<uint32_t>& store64_r(std::vector<uint32_t>& s, uint64_t address, uint32_t reg) {
    s.push_back(op(14, reg << 28));
    dword(s, address);
    return s;
}
constexpr uint32_t kEnd = 0x22;  // a start/end step: the stream ends here in these tests

// Copies the words to the start of the stream and leaves what lies behind them, so a stream has to
// end itself: words of a longer, earlier stream may still follow.
void lay(const std::vector<uint32_t>& words) {
    memcpy(vrezHostPtr(gh::va(kStream), words.size() * 4), words.data(), words.size() * 4);
}
uint32_t run(vrez_stream_slot& s) { return vrezRunStream(s); }
// The slot index stays 0 from the value initialisation, so the slot's bit in an event mask is 1u
// << 0.
vrez_stream_slot slot() {
    vrez_stream_slot s{};
    s.position = gh::va(kStream);
    s.data_master = 2;
    s.started = 1;
    return s;
}

class Interpreter : public PartFixture {
protected:
    uint64_t data64(uint32_t n) { return read64(kData + n * 8ull); }
};

TEST_F(Interpreter, ValuesMemoryRegistersAndBranches) {
    run_fw([] {
        memset(&vrez_interp, 0, sizeof vrez_interp);
        std::vector<uint32_t> s;
        store32_imm(s, gh::va(kData), 0x1234);
        s.push_back(op(15, 1u << 31));  // R1 := mem32
        dword(s, gh::va(kData));
        // Traced values: R1 holds 0x1234, so R0 becomes 0x1244 and the shift leaves 0x124400 in
        // R1, which data64(2) checks.
        s.push_back(op(22, 1u << 27 | 0x10u << 11));                     // R0 := R1 + 0x10
        s.push_back(op(21, 1u << 31 | 4u << 19 | 0u << 23 | 2u << 27));  // R1 := R0 << 8
        dword(s, 8);
        s.push_back(op(5, 2u << 8 | 0x1000u << 12));  // reg64 0x1000 := immediate (two words)
        dword(s, 0xfeedface00000001ull);
        // Replaces 0x1244 in R0, so data64(1) shows that the immediate went through the register.
        // The nonzero R0 also feeds both conditions below.
        s.push_back(op(9, 0x1000u << 12));  // R0 := reg64 0x1000
        store64_r(s, gh::va(kData + 8), 0);
        store64_r(s, gh::va(kData + 16), 1);
        s.push_back(op(20, 0u << 27));            // condition := (R0 != 0) == 0: false
        s.push_back(op(29, 0x80u | (12u << 8)));  // not taken
        store32_imm(s, gh::va(kData + 24), 1);
        s.push_back(op(20, 1u << 31));            // condition := (R0 != 0) == 1: true
        // The distance counts from the branch's own word: 4 bytes of branch and 16 of store make
        // 20, which lands on the end command.
        s.push_back(op(29, 0x80u | (20u << 8)));  // taken: over the next store
        store32_imm(s, gh::va(kData + 32), 1);
        s.push_back(kEnd);
        lay(s);
        vrez_stream_slot sl = slot();
        EXPECT_EQ(run(sl), kStreamEnded);
    });
    EXPECT_EQ(data64(1), 0xfeedface00000001ull);
    EXPECT_EQ(data64(2), uint64_t(0x1244) << 8);
    EXPECT_EQ(word(kData + 24), 1u) << "an untaken conditional branch continues";
    EXPECT_EQ(word(kData + 32), 0u) << "a taken branch skips";
}

TEST_F(Interpreter, WaitsConsumeLatchedEventsAndSuspendOtherwise) {
    uint32_t first = 9, second = 9, third = 9;
    // latched starts away from the 0 expected of it, so the check cannot pass unless the run
    // stored a result.
    uint64_t awaited = 0, latched = 1;
    run_fw([&] {
        memset(&vrez_interp, 0, sizeof vrez_interp);
        std::vector<uint32_t> s;
        s.push_back(op(1, 0x40u << 6));  // status bit 6, latched already
        s.push_back(op(1, 8u << 6));     // accumulator of event 8
        store32_imm(s, gh::va(kData), 7);
        s.push_back(kEnd);
        lay(s);
        vrez_interp.latched = 0x40;
        vrez_stream_slot sl = slot();
        first = run(sl);
        awaited = sl.awaited;
        latched = vrez_interp.latched;
        second = vrezEventArrived(8, sl.slot, false);
        // The awaited event is put in place by hand, as this slot's bit in the accumulator, before
        // the slot runs again.
        vrez_interp.accumulators[1] = 1u << sl.slot;
        // The same slot object carries on where it was suspended. Begun again at kStream, it would
        // meet the first wait with its latched bit already consumed.
        third = run(sl);
    });
    EXPECT_EQ(first, kStreamSuspended);
    EXPECT_EQ(latched, 0u) << "the latched event was not consumed";
    EXPECT_EQ(awaited, 8u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(third, kStreamEnded);
    EXPECT_EQ(word(kData), 7u);
}

TEST_F(Interpreter, HostileStreamsAreRefusedWithoutHarm) {
    std::vector<uint32_t> refused, hangs;
    run_fw(
        [&] {
            std::vector<std::vector<uint32_t>> streams;
            std::vector<uint32_t> s;
            // push_back copies the vector, so s can be cleared and filled again for the next
            // stream.
            streams.push_back(store32_imm(s, 0x1000, 5));  // outside host memory
            s.clear();
            s.push_back(op(29, 0));  // branch to itself
            streams.push_back(s);
            s.clear();
            s.push_back(op(10, 0x1008u << 12));  // poll a register that never matches
            s.push_back(1);
            s.push_back(1);
            streams.push_back(s);
            for (auto& st : streams) {
                // Zeroed per stream, so an entry in refused or hangs counts for that one stream.
                memset(&vrez_interp, 0, sizeof vrez_interp);
                st.push_back(kEnd);
                lay(st);
                vrez_stream_slot sl = slot();
                run(sl);
                refused.push_back(vrez_interp.refused);
                hangs.push_back(vrez_interp.hangs);
            }
        },
        200000);
    EXPECT_EQ(refused, (std::vector<uint32_t>{1, 1, 0}));
    EXPECT_EQ(hangs, (std::vector<uint32_t>{0, 0, 1}));
}

TEST_F(Interpreter, UnknownTypeStops) {
    std::string halt = run_fw_halting([] {
        // A lone word without an end command: the halt has to come from this type itself.
        lay({39});
        vrez_stream_slot sl = slot();
        run(sl);
    });
    EXPECT_NE(halt.find("Unknown SKU command type 39"), std::string::npos) << halt;
}

TEST_F(Interpreter, UnsupportedTypeStops) {
    std::string halt = run_fw_halting([] {
        lay({12});
        vrez_stream_slot sl = slot();
        run(sl);
    });
    EXPECT_NE(halt.find("VrezSKUCommandTypeJump is not supported"), std::string::npos) << halt;
}

}  // namespace

// The register-DMA engine against the board's engine model: packets as the
// model reads them, the ring's wrap in each flush mode, eight commands in
// flight, the completion counter's wrap, flush waiters, the hardware
// version and the fatal interrupt statuses.
#include <vector>

#include "display/framebuffer/regstream/tests/regstream_fixture.h"
#include "kernel/testing/harness.h"
#include "ziv/thread.h"
#include "ziv/vm.h"

namespace {

using namespace regstream_test;
using qumb_test::lines_with;

class RegisterDmaEngine : public RegStreamTest {};

// Version 0 gives packet version 1; 0x10001, 0x20001 and 0x30000 give 2; 0x20002 and 0x20000 leave
// the stream with no engine. The last two differ from 0x20001 only in their low half, so the
// accepted versions are not one plain range.
TEST_F(RegisterDmaEngine, HardwareVersionChoosesThePacketVersion) {
    struct Case {
        uint32_t version;
        bool bound;
        uint32_t packetVersion;
    };
    const std::vector<Case> cases = {{0, true, 1},       {0x10001, true, 2},  {0x20001, true, 2},
                                     {0x30000, true, 2}, {0x20002, false, 0}, {0x20000, false, 0}};
    std::vector<std::pair<bool, uint32_t>> got;
    run([&] {
        for (const Case& c : cases) {
            // The version is set before stream() because the engine is made on first use. unbind()
            // at the end of each pass lets that engine go, so the next case gets a new one instead
            // of sharing one that read the earlier version.
            g_space->engine().set_version(c.version);
            CorvaneRegisterStream s = stream();
            // The packet version is read while the stream still holds its engine; a refused
            // version has no engine to ask and is recorded as 0.
            got.emplace_back(s.engine != nullptr, s.engine ? s.engine->packetVersion() : 0);
            unbind(s);
        }
    });
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].bound) << std::hex << cases[i].version;
        EXPECT_EQ(got[i].second, cases[i].packetVersion) << std::hex << cases[i].version;
    }
    EXPECT_EQ(lines_with("unsupported hardware version").size(), 2u);
}

TEST_F(RegisterDmaEngine, AMapTooShortForTheVersionRegisterGivesVersionOne) {
    // The test above shows 0x20002 being refused, so a result of version 1 here can only mean that
    // the register was not consulted.
    board_->display().engine().set_version(0x20002);
    uint32_t packetVersion = 0;
    run([&] {
        GLB::RegisterMap shortMap = {kSpace, kEngineOffset + 0xB8};  // 184 bytes past the engine
        auto d = descriptor();
        d.registerMap = &shortMap;
        // Built by hand, because stream() would bind it to the full g_map. Its window stays 0,
        // which does no harm as nothing is written through it, and it is unbound before shortMap
        // goes out of scope.
        CorvaneRegisterStream s;
        s.registerMap = &shortMap;
        s.withDescriptor(&d);
        packetVersion = s.engine ? s.engine->packetVersion() : 0;
        unbind(s);
    });
    EXPECT_EQ(packetVersion, 1u);
}

TEST_F(RegisterDmaEngine, StreamsOnOneWindowShareAnEngineAndSmallBuffersAreRaised) {
    run([] {
        CorvaneRegisterStream a = stream({.words = 100});
        CorvaneRegisterStream b = stream({.words = 100}, 0x200000);
        EXPECT_EQ(a.engine, b.engine);
        // One reference each for a and b, and one for the list that lets the second stream find
        // the engine. unbind() relies on the same count.
        EXPECT_EQ(a.engine->retainCount(), 3u);
        // The 100 words asked for are raised to the minimum of 2048. b asks for 100 as well but
        // finds the engine already made, so the message is logged once.
        EXPECT_EQ(a.engine->commandWords(), 2048u);
        auto other = descriptor();
        other.registerOffset = kEngineOffset + 0x1000;  // no engine answers there: a second engine
        CorvaneRegisterStream c = stream();
        c.withDescriptor(&other);
        EXPECT_NE(c.engine, a.engine);
        unbind(c);
        // b lets go before a is unbound: unbind() releases the list's reference only when the
        // count is down to 2, so the last user of a shared engine has to be the one unbound.
        b.clearEngine();
        unbind(a);
    });
    EXPECT_EQ(lines_with("Command buffer too small, using miniumum").size(), 1u);
}

// The largest packet there can be: the header's 12-bit field holds the count less one, so 4096
// values are stored as 4095 (0xFFF). With the header word the kick is 4097 words long.
TEST_F(RegisterDmaEngine, ADirectWriteOf4096ValuesIsOnePacket) {
    std::vector<uint32_t> values = ramp(4096, 0x1000);
    uint32_t header = 0;
    run([&] {
        CorvaneRegisterStream s = stream({.words = 16384});
        s.write(0x40000, values.data(), 4096);
        s.flushWait_gated();
        header = dram_word(kicks().at(0).first);
        unbind(s);
    });
    ASSERT_EQ(kicks().size(), 1u);
    EXPECT_EQ(kick_length(0), 4097u);
    EXPECT_EQ(header >> 18 & 0xFFF, 4095u);
    EXPECT_EQ(header & 3, 1u);  // incrementing, direct
    EXPECT_EQ(g_space->word(0x40000), 0x1000u);
    EXPECT_EQ(g_space->word(0x40000 + 4 * 4095), 0x1000u + 4095);
}

TEST_F(RegisterDmaEngine, RegisterValuesThatStraddleTheRingEndGoAsTwoPackets) {
    std::vector<uint32_t> first = ramp(2040, 0x10), second = ramp(16, 0xA000);
    std::vector<uint32_t> command;
    run([&] {
        // In this mode the packets hold addresses of values kept in a ring of their own, so it is
        // that ring's end, not the command's, that splits the write.
        CorvaneRegisterStream s = stream({.words = 2048, .registerValue = 1, .relative = 1});
        s.write(0x8000, first.data(), 2040);
        // The first 2040 values have to retire here. Only 2048 - 2040 = 8 words are left before
        // the end, and the next 16 values need the start of the ring to be free again.
        s.flushWait_gated();
        s.write(0x20000, second.data(), 16);
        s.flushWait_gated();
        for (uint32_t i = 0; i < kick_length(1); ++i) command.push_back(dram_word(kicks().at(1).first + 4 * i));
        unbind(s);
    });
    ASSERT_EQ(kicks().size(), 2u);
    ASSERT_EQ(command.size(), 8u);
    // A packet is four words and its addresses straddle them. The value address has its low 8 bits
    // at the top of word 0 and the next 24 in word 1; the target has its low 4 bits at the top of
    // word 1 and the next 28 in word 2.
    auto valueAddress = [&](unsigned p) { return uint64_t(command[4 * p + 1] & 0xFFFFFF) << 8 | command[4 * p] >> 24; };
    auto target = [&](unsigned p) { return uint64_t(command[4 * p + 2] & 0xFFFFFFF) << 4 | command[4 * p + 1] >> 28; };
    EXPECT_EQ(command[0] & 0x0002C007, 0x0002C007u);
    EXPECT_EQ(command[3], 32u);  // eight values before the ring's end
    EXPECT_EQ(command[7], 32u);  // eight after its start
    // The first half lies 2040 words beyond the second, which puts the second at the ring's very
    // start. The targets stay consecutive all the same: 0x20000 plus 32 bytes is 0x20020.
    EXPECT_EQ(valueAddress(0), valueAddress(1) + 4 * 2040);
    EXPECT_EQ(target(0), 0x20000u);
    EXPECT_EQ(target(1), 0x20020u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(g_space->word(0x20000 + 4 * i), 0xA000u + i) << i;
    EXPECT_TRUE(lines_with("Command buffer too small").empty());  // 2048 words is the minimum itself
    EXPECT_EQ(g_space->word(0x8000 + 4 * 2039), 0x10u + 2039);
}

// Version 2 without auto-flush: the command that reaches the end goes on at
// the start through a jump packet, counted in its kick.
TEST_F(RegisterDmaEngine, VersionTwoContinuesACommandThroughAJump) {
    board_->display().engine().set_version(0x20001);
    // In a ring of 2048 words the filler takes 1502, two headers included. a takes 301 and ends at
    // 1803; b would end at 2104, past 2046, the last two words being kept for a jump.
    std::vector<uint32_t> filler = ramp(1500, 0), a = ramp(300, 0x100), b = ramp(300, 0x500);
    uint32_t jump[2] = {};
    run([&] {
        CorvaneRegisterStream s = stream({.words = 2048, .noAutoFlush = 1});
        s.write(0x1000, filler.data(), 1500);
        s.flushWait_gated();  // two packets; the ring is empty again, its writer at 1502
        s.write(0x4000, a.data(), 300);
        s.write(0x8000, b.data(), 300);  // no room before 2046: continues at the start
        s.flushWait_gated();
        // The jump is the last two words of the kick, whose length covers the words before the
        // ring's end only. The 301 words at the start are counted in the jump itself.
        uint64_t at = kicks().at(1).first + 4ull * (kick_length(1) - 2);
        jump[0] = dram_word(at);
        jump[1] = dram_word(at + 4);
        unbind(s);
    });
    ASSERT_EQ(kicks().size(), 2u);
    EXPECT_EQ(kick_length(1), 301u + 2);  // its packet before the end, then the jump
    EXPECT_EQ(jump[0] & 3, 3u);
    EXPECT_EQ(jump[0] >> 4 & 0x3FFFFF, 301u);                      // the words written from the start
    // The jump's second word is the ring's start. The kicked command began 1502 words after it,
    // which gives the comparison without a separate look at the ring's address.
    EXPECT_EQ(uint64_t(jump[1]) + 4 * 1502, kicks().at(1).first);  // after the filler's two packets
    EXPECT_EQ(g_space->word(0x4000 + 4 * 299), 0x100u + 299);
    EXPECT_EQ(g_space->word(0x8000 + 4 * 299), 0x500u + 299);
}

TEST_F(RegisterDmaEngine, VersionTwoStopsOnASecondWrapOfOneCommand) {
    board_->display().engine().set_version(0x20001);
    std::vector<uint32_t> values = ramp(900, 0);
    std::string message = run_to_halt([&] {
        CorvaneRegisterStream s = stream({.words = 2048, .noAutoFlush = 1});
        s.write(0x1000, values.data(), 900);
        s.flushWait_gated();
        // Each write is 901 words with its header, so the three make 2703 and cannot fit in 2048.
        // They belong to one command that has not been started, so waiting for the hardware could
        // not free any room and the firmware halts.
        for (int i = 0; i < 3; ++i) s.write(0x4000, values.data(), 900);
    });
    EXPECT_NE(message.find("Single command consumed entire command buffer."), std::string::npos) << message;
}

// Version 1 without auto-flush cannot jump: the command moves to the start.
TEST_F(RegisterDmaEngine, VersionOneMovesACommandThatReachesTheEnd) {
    std::vector<uint32_t> filler = ramp(1500, 0), a = ramp(300, 0x100), b = ramp(300, 0x500);
    uint64_t ringStart = 0;
    run([&] {
        CorvaneRegisterStream s = stream({.words = 2048, .noAutoFlush = 1});
        s.write(0x1000, filler.data(), 1500);
        s.flushWait_gated();
        // The filler was the first command in a new ring, so its kick address is the ring's start.
        ringStart = kicks().at(0).first;
        s.write(0x4000, a.data(), 300);
        s.write(0x8000, b.data(), 300);
        s.flushWait_gated();
        unbind(s);
    });
    ASSERT_EQ(kicks().size(), 2u);
    EXPECT_EQ(kicks().at(1).first, ringStart);
    // Both packets are in the kick, 2 x 301 words and no jump: a was already written at word 1502
    // and has been carried to the start along with b. The filler had retired, so those words were
    // free.
    EXPECT_EQ(kick_length(1), 602u);
    EXPECT_EQ(g_space->word(0x4000), 0x100u);
    EXPECT_EQ(g_space->word(0x8000 + 4 * 299), 0x500u + 299);
}

// With auto-flush the command is started as it stands and the next one
// begins at the buffer's start.
TEST_F(RegisterDmaEngine, AutoFlushStartsTheCommandAtTheEnd) {
    std::vector<uint32_t> filler = ramp(1500, 0), a = ramp(300, 0x100), b = ramp(300, 0x500);
    run([&] {
        CorvaneRegisterStream s = stream({.words = 2048});
        s.write(0x1000, filler.data(), 1500);
        s.flushWait_gated();
        s.write(0x4000, a.data(), 300);
        s.write(0x8000, b.data(), 300);
        s.flushWait_gated();
        unbind(s);
    });
    // The filler, a and b each get a kick. The one for a is 301 words, not 303, since no jump
    // follows it, and the one for b starts where the filler did.
    ASSERT_EQ(kicks().size(), 3u);
    EXPECT_EQ(kick_length(1), 301u);
    EXPECT_EQ(kicks().at(2).first, kicks().at(0).first);
    EXPECT_EQ(g_space->word(0x8000 + 4 * 299), 0x500u + 299);
}

// Filled in by the completer thread and read by the test body. It is global because the thread's
// entry point is a plain function, so the test clears it before use.
struct Helper {
    size_t kicksSeen;
    bool completed;
};
Helper g_helper;

void complete_one_later(void*) {
    // The pause gives the test body time to issue its commands and block. The number of kicks is
    // noted before the completion, so it shows how far the body got with nothing retired.
    ZIV_scheduler_pause(5000);
    g_helper.kicksSeen = kicks().size();
    g_helper.completed = true;
    complete(1);
}

TEST_F(RegisterDmaEngine, ANinthCommandWaitsForTheOldestToRetire) {
    board_->display().engine().set_auto_complete(false);
    g_helper = {};
    // Starts as true so that a body which never gets as far as the loop's end fails the check
    // below.
    bool returnedBeforeCompletion = true;
    run([&] {
        CorvaneRegisterStream s = stream();
        uint32_t value = 7;
        ziv_test::spawn("completer", complete_one_later, 20, nullptr, 16384);
        // The eighth flush starts its command and only then waits, which is why the helper sees 8
        // kicks and not 7. One completion lets it return with 7 in flight, leaving a slot free for
        // the next command.
        for (int i = 0; i < 8; ++i) {
            s.write(0x100 + 4 * i, &value, 1);
            s.flush_gated(nullptr);
        }
        returnedBeforeCompletion = !g_helper.completed;
        EXPECT_EQ(s.engine->inFlight(), 7u);
        // Automatic completion has to be back on before the ninth command, or flushWait_gated
        // would wait for a completion that nobody gives. The seven older commands are still
        // retired by hand.
        g_space->engine().set_auto_complete(true);
        complete(7);
        s.write(0x200, &value, 1);
        s.flushWait_gated();
        EXPECT_EQ(s.engine->inFlight(), 0u);
        unbind(s);
    });
    EXPECT_FALSE(returnedBeforeCompletion);  // the eighth start waited for a free slot
    EXPECT_EQ(g_helper.kicksSeen, 8u);
    EXPECT_EQ(kicks().size(), 9u);
    EXPECT_EQ(g_space->word(0x200), 7u);
}

TEST_F(RegisterDmaEngine, ACounterWrappingFrom63To1RetiresTwo) {
    // Set before stream() makes the engine, so that the engine counts from 63. Two completions
    // take the counter through 0 to 1, and the difference modulo 64, (1 - 63) & 63, is 2; a plain
    // comparison would see it go backwards.
    board_->display().engine().set_counter(63);
    board_->display().engine().set_auto_complete(false);
    run([] {
        CorvaneRegisterStream s = stream();
        uint32_t value = 1;
        for (int i = 0; i < 2; ++i) {
            s.write(0x100, &value, 1);
            s.flush_gated(nullptr);
        }
        EXPECT_EQ(s.engine->inFlight(), 2u);
        complete(2);
        s.flushWait_gated();
        EXPECT_EQ(s.engine->inFlight(), 0u);
        unbind(s);
    });
    EXPECT_EQ(g_space->engine().counter(), 1u);
}

std::vector<std::string> g_fired;
// Appends the name given in the request. A status other than 1 changes the recorded text, so the
// comparisons of the order check the status too.
void fired(void* name, void*, uint32_t status) {
    g_fired.push_back(std::string(static_cast<const char*>(name)) + (status == 1 ? "" : " (bad status)"));
}

TEST_F(RegisterDmaEngine, FlushCallbacksFireAfterTheCommandsBeforeThem) {
    board_->display().engine().set_auto_complete(false);
    g_fired.clear();
    std::vector<std::vector<std::string>> seen;
    run([&] {
        CorvaneRegisterStream s = stream();
        GLBCorvaneRegStmQPIODMA::FlushRequest now = {s.engine, fired, (void*)"at once", nullptr};
        // Nothing is outstanding, so the callback runs before flush_gated returns; the list is
        // copied straight afterwards, with no pause.
        s.flush_gated(&now);
        seen.push_back(g_fired);
        uint32_t value = 1;
        s.write(0x100, &value, 1);
        GLBCorvaneRegStmQPIODMA::FlushRequest first = {s.engine, fired, (void*)"first", nullptr};
        s.flush_gated(&first);  // after one
        s.write(0x104, &value, 1);
        // Both writes go out as one command at the next flush, so a single completion is enough
        // for the waiters on it.
        s.write(0x108, &value, 1);
        GLBCorvaneRegStmQPIODMA::FlushRequest second = {s.engine, fired, (void*)"second", nullptr};
        s.flush_gated(&second);  // after two
        GLBCorvaneRegStmQPIODMA::FlushRequest also = {s.engine, fired, (void*)"also second", nullptr};
        // Nothing was written since the last flush, so no new command is started and this request
        // waits for the same command as "second".
        s.flush_gated(&also);
        complete(1);
        // The pause lets the firmware handle the retirement and run the callbacks before the list
        // is copied.
        ZIV_scheduler_pause(100);
        seen.push_back(g_fired);
        complete(1);
        ZIV_scheduler_pause(100);
        seen.push_back(g_fired);
        unbind(s);
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::vector<std::string>({"at once"}));
    EXPECT_EQ(seen[1], std::vector<std::string>({"at once", "first"}));
    // Waiters due at one retirement fire newest first.
    EXPECT_EQ(seen[2], std::vector<std::string>({"at once", "first", "also second", "second"}));
}

// A pinned buffer replays through other hardware; here the test starts it
// as the replaying block would, from its command word and device address.
// Its completion is not the driver's: the interrupt stays masked and the
// engine is initialised again afterwards.
void replay(CorvaneRegisterStream::PinnedBuffer* buffer, GLBCorvaneRegStmQPIODMA* engine) {
    set_engine_reg(0x08, 0);
    set_engine_reg(0x50, uint32_t(buffer->deviceAddress() >> 32));
    set_engine_reg(0x4C, uint32_t(buffer->deviceAddress()));
    // Bit 4 is what starts the command and the buffer's own word never has it, so it is added
    // here, after both halves of the address are in place.
    set_engine_reg(0x54, buffer->commandWord() | 0x10);
    set_engine_reg(0x04, 0x1F);
    engine->hwInit();
}

TEST_F(RegisterDmaEngine, PinnedBuffersReplayAndKeepTheirBaseEntriesAcrossPowerCycles) {
    std::vector<uint32_t> lut = ramp(3, 0x77), other = ramp(2, 0x99);
    uint32_t command = 0;
    std::vector<std::pair<uint64_t, uint32_t>> replayed;
    run([&] {
        CorvaneRegisterStream s = stream();
        // Room for 3 + 2 values and one header for each of the two writes. The targets lie in
        // different 256 KiB windows, 0x40000 and 0x80000, so the recording depends on two base
        // entries.
        ASSERT_TRUE(CorvaneRegisterStream::beginPinnedBuffer(s.engine, 5, 2));
        s.write(0x50000, lut.data(), 3);
        s.write(0x90000, other.data(), 2);
        CorvaneRegisterStream::PinnedBuffer* buffer = CorvaneRegisterStream::endPinnedBuffer(s.engine);
        ASSERT_NE(buffer, nullptr);
        command = buffer->commandWord();
        EXPECT_TRUE(kicks().empty());  // recorded, not started
        // Power cycle: the hardware forgets its base registers.
        for (uint32_t i = 0; i < 8; ++i) set_engine_reg(0x24 + 4 * i, 0);
        // hwInit has to put back the base entries that the pinned buffer uses. Its packets name an
        // entry and not a full address, so with the entries still zero the replay would land
        // elsewhere.
        s.engine->hwInit();
        // Leaves only the replay's own register writes in performed().
        g_space->engine().clear_logs();
        replay(buffer, s.engine);
        replayed = g_space->engine().performed();
        // endPinnedBuffer hands the buffer to the caller, who deletes it while the engine still
        // exists.
        delete buffer;
        unbind(s);
    });
    EXPECT_EQ(command, (7u << 8) | 1);  // seven words, never bit 4
    ASSERT_EQ(replayed.size(), 5u);
    EXPECT_EQ(replayed[0], std::make_pair(uint64_t(0x50000), 0x77u));
    EXPECT_EQ(replayed[4], std::make_pair(uint64_t(0x90004), 0x9Au));
}

// The firmware's own engine kicks a command of the test's words.
class FatalStatus : public RegStreamTest {
protected:
    // Places the words in DRAM and starts them by hand while an engine is bound and its interrupt
    // unmasked, so the error status reaches the firmware's own handler. Returns the message of the
    // halt.
    std::string kick_own(std::vector<uint32_t> command) {
        return run_to_halt([command] {
            CorvaneRegisterStream s = stream();
            EXPECT_NE(s.engine, nullptr);
            uint64_t device = 0;
            void* memory = nullptr;
            dram_allocate(nullptr, 16, &device, &memory);
            auto* words = static_cast<uint32_t*>(memory);
            for (size_t i = 0; i < command.size(); ++i) words[i] = command[i];
            set_engine_reg(0x24 + 4 * 3, 0x3FFFFu << 14);  // entry 3: far outside the space
            set_engine_reg(0x50, uint32_t(device >> 32));
            set_engine_reg(0x4C, uint32_t(device));
            set_engine_reg(0x54, uint32_t(command.size()) << 8 | 0x11);
            // Delivers the interrupt that the model has raised; the pause after it leaves time for
            // the handler to stop the firmware.
            ziv_cpu_poll_interrupts();
            ZIV_scheduler_pause(1000);
        });
    }
};

TEST_F(FatalStatus, AParseErrorStopsTheFirmware) {
    std::string message = kick_own({0xE});  // no packet has this form
    EXPECT_NE(message.find("QPIODMA command parse error"), std::string::npos) << message;
}

TEST_F(FatalStatus, AnAddressBoundsErrorStopsTheFirmware) {
    // The header's top two bits pick base entry 3, which kick_own has pointed outside the space.
    // Its count field is 0, meaning one value, the 5 that follows.
    std::string message = kick_own({3u << 30 | 1, 5});
    EXPECT_NE(message.find("Address bounds err in QPIODMA"), std::string::npos) << message;
}

}  // namespace

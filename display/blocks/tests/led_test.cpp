// The LED compensation block: the roll-off ramp, the zone table in bypass,
// the control word from the boot arguments, and the host's block type 23.
#include <cstring>
#include <vector>

#include "display/blocks/led/led.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using LED = GLB::UPBlock_PCC2DLed_v1;
namespace led = GLB::led;

// Boots the LED block against a fake host and a recording register stream, then checks what it
// computes, which registers it writes and how it answers the host's data requests. boot() connects
// block, host and stream, and request() builds the header that selects a structure and an
// operation. Some registers are addressed relative to this base and others absolutely, so the
// expectations add it only where the block does. The parameters and table images are shared beyond
// a single block, so tests that change them set them back to zero.
constexpr uint32_t kBase = 0x20C000;

// Answers the block's questions from plain fields a test can change between calls, and records the
// power states in the order they are requested. The stream stays null until boot() sets it.
struct FakeHost : LED::Host {
    uint32_t tunables_target() override { return target; }
    uint32_t tunables_set() override { return set; }
    CorvaneRegisterStream* immediate_stream() override { return stream; }
    uint32_t register_base() override { return kBase; }
    uint32_t program_mems(CorvaneRegisterStream*) override { return 0; }
    void set_power_state(CorvaneRegisterStream*, uint32_t s) override { states.push_back(s); }
    uint32_t target = 3, set = 1;
    CorvaneRegisterStream* stream = nullptr;
    std::vector<uint32_t> states;
};

class LedCompensation : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        // The base fixture is set up first because the simulated board is built on its h.
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    void allow(const char* args) {
        std::vector<uint8_t> b(21, 0);
        b[0] = 3, b[16] = 1, b[20] = 1;
        ASSERT_TRUE(h.loader().patch("BtIn", b));
        boot_args_text = args;
    }
    // The host gets its stream before the block gets the host, so immediate_stream() has something
    // to return from init() onwards. The block keeps using the host after boot, so the host and
    // the stream must outlive its last call.
    static void boot(LED& b, FakeHost& host, Stream& s) {
        host.stream = &s.stream;
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s.stream);
    }
    const char* boot_args_text = "";
    std::unique_ptr<sim::GlazonBoard> board_;
};

// The structure id goes to bytes 8 to 11 and the operation to bytes 12 to 15, with everything else
// zero.
std::vector<uint8_t> request(uint32_t id, uint32_t op) {
    std::vector<uint8_t> r(led::kDataRequestBytes, 0);
    std::memcpy(r.data() + 8, &id, 4);
    std::memcpy(r.data() + 12, &op, 4);
    return r;
}

TEST_F(LedCompensation, TheRampForScaleOneStepsByFour) {
    std::vector<float> ramp;
    uint32_t shift = 0;
    uint8_t dirtyAgain = 0;
    Stream s;
    run([&] {
        FakeHost host;
        LED b;
        boot(b, host, s);
        b.build_ramp(1.0f);
        ramp.assign(b.ramp(), b.ramp() + led::kRampEntries);
        shift = b.ramp_shift();
        b.display_on();
        // Programs the ramp built above and leaves its dirty bit clear. Without this step the
        // check after the second build_ramp could not tell a kept ramp from one still waiting to
        // be written.
        b.program_swap(&s.stream, nullptr, false);
        b.build_ramp(1.0f);  // the same scale: nothing to rebuild
        dirtyAgain = b.dirty() & LED::kDirtyRamp;
    });
    EXPECT_EQ(shift, 10u);
    // Entries up to 183 are exactly 1.0, the roll-off lies between, and from 844 on the ramp is
    // exactly 0. The neighbours 184 and 843 pin both corners to the entry.
    EXPECT_EQ(ramp[183], 1.0f);
    EXPECT_LT(ramp[184], 1.0f);
    EXPECT_GT(ramp[843], 0.0f);
    EXPECT_EQ(ramp[844], 0.0f);
    EXPECT_EQ(ramp[1023], 0.0f);
    EXPECT_EQ(dirtyAgain, 0);
    // 0x3FFFFF is 2^22 - 1, the largest 22-bit value, so full scale is held just under the power
    // of two.
    EXPECT_EQ(s.recorder.last(led::kRamp), 0x3FFFFFu) << "1.0 is written as 0x3FFFFF";
    // Ramp entries are four bytes apart, so entry 844 is at offset 3376.
    EXPECT_EQ(s.recorder.last(led::kRamp + 4 * 844), 0u);
    EXPECT_EQ(s.recorder.last(led::kRampFormat) & 0x1F, 10u);
}

TEST_F(LedCompensation, TheLedModeBootArgumentGivesBypassAndTheControlWord) {
    allow("");
    uint32_t control = 0, plainControl = 0;
    bool bypass = false;
    uint32_t firstZone = 0, kept = 0;
    run([&] {
        boot_args_set("glb_pcc2d_led_mode=2", kBootArgsBytes);
        Stream s;
        FakeHost host;
        LED b;
        boot(b, host, s);
        bypass = b.bypass();
        control = b.control_word();
        std::vector<uint32_t> zones(led::kZones, 0x77);
        b.set_zone_table(zones.data());
        firstZone = b.zone_table()[0];
        // The text is emptied before the second block boots, so that block takes the path without
        // the argument while the first keeps what it read at its own boot.
        boot_args_set("", kBootArgsBytes);
        LED plain;
        boot(plain, host, s);
        plainControl = plain.control_word();
        plain.set_zone_table(zones.data());  // not in bypass: ignored
        kept = plain.zone_table()[0];
    });
    EXPECT_TRUE(bypass);
    // That is 0x2802: the mode value 2 in the low bits and bit 11 appear only with the argument,
    // while bit 13 is set in both blocks.
    EXPECT_EQ(control, 1u << 13 | 1u << 11 | 2);
    EXPECT_EQ(plainControl, 1u << 13);
    EXPECT_EQ(firstZone, 0x77u);
    EXPECT_EQ(kept, 0u);
}

TEST_F(LedCompensation, PowerOnLoadsTheMicrocontrollerAndItsParameters) {
    Stream s;
    // Host and stream live outside run() because the recorded states and registers are read after
    // it.
    FakeHost host;
    run([&] {
        LED b;
        boot(b, host, s);
        // The parameters are static, so the value has to be in place before power-on copies them
        // to the registers, and it is cleared afterwards to keep it from later tests.
        LED::parameters()[0x16C / 4] = 0xABCD;  // the main table's first entry
        b.did_power_on(&s.stream);
        LED::parameters()[0x16C / 4] = 0;
    });
    // The order matters here: state 1 is requested before state 2.
    EXPECT_EQ(host.states, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(s.recorder.last(0x215380), 0xABCDu);
    EXPECT_EQ(s.recorder.last(0x215244), 0x200000u);
    EXPECT_EQ(s.recorder.last(kBase + led::kControlWord), 1u << 13) << "accel out 0 from the absent mode argument";
    // Entry 2799 lies 11196 bytes into the zone table. Checking that far in shows that the table
    // is written well past its start.
    EXPECT_EQ(s.recorder.last(kBase + led::kZoneTable + 4 * 2799), 0u);
    EXPECT_EQ(s.recorder.last(led::kBypassB), 0xFu);
    EXPECT_EQ(s.recorder.count(0x1DC74C), 1u) << "the LED bank's replay";
}

TEST_F(LedCompensation, TheHostsStructuresAreCheckedAndServed) {
    struct Case {
        const char* what;
        uint32_t id, op, length, status;
    };
    // The lengths sit one byte off the accepted sizes, 9148 for structure 1 and 12308 for
    // structure 2. A log buffer that is too small, 2943 bytes against 2944, is the exception: it
    // returns 0 and not an error.
    const Case cases[] = {
        {"structure 0", 0, 2, 9148, 0x8000000A},
        {"structure 1 one byte short", 1, 2, 9147, 0x8000000A},
        {"structure 2 one byte long", 2, 2, 12309, 0x8000000A},
        {"structure 2, operation 3", 2, 3, 12308, 0},
        {"structure 4 too small for the log", 4, 0, 2943, 0},
    };
    std::vector<uint32_t> got;
    // Sized for the longest length in the table, so no case describes more memory than there is.
    std::vector<uint8_t> buffer(12309, 0x5A);
    std::vector<uint8_t> ramp(led::kStructure2Bytes, 0xEE), log(led::kLogBytes, 0), busyLog(led::kLogBytes, 0x11);
    uint32_t imageAfterOp3 = 0;
    run([&] {
        Stream s;
        FakeHost host;
        LED b;
        boot(b, host, s);
        for (const Case& c : cases) got.push_back(b.data_set(request(c.id, c.op).data(), buffer.data(), c.length));
        // Operation 3 returned 0 with a buffer full of 0x5A, yet this word must still be zero: the
        // operation is accepted without storing anything.
        imageAfterOp3 = GLB::tunables::led_image()[19];
        GLB::tunables::led_image()[19] = 0x1234;
        EXPECT_EQ(b.data_set(request(2, 2).data(), ramp.data(), led::kStructure2Bytes), 0u);
        GLB::tunables::led_image()[19] = 0;
        // The log: first while the microcontroller still logs, then done.
        const uint32_t logging = 1, done = 0, address = 0x1000, entry = 0xCAFE;
        // The test plays the microcontroller by writing its registers: a request word of 1 means
        // it is still logging, 0 that it has finished.
        s.stream.write(kBase + led::kLogRequest, &logging, 1);
        EXPECT_EQ(b.data_set(request(4, 0).data(), busyLog.data(), led::kLogBytes), 0u);
        s.stream.write(kBase + led::kLogRequest, &done, 1);
        s.stream.write(kBase + led::kLogAddress, &address, 1);
        // The log address is relative to the register base, and the entry goes one word in, so it
        // must come back as the second word of the buffer.
        s.stream.write(kBase + address + 4, &entry, 1);
        EXPECT_EQ(b.data_set(request(4, 0).data(), log.data(), led::kLogBytes), 0u);
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].status) << cases[i].what;
    EXPECT_EQ(imageAfterOp3, 0u);
    uint32_t ten = 0, five = 0;
    std::memcpy(&ten, ramp.data() + 0x4C, 4);
    std::memcpy(&five, ramp.data() + 0x50, 4);
    // One image word feeds two structure fields. 0x1234 is 4660 = 145 * 32 + 20, so the ten-bit
    // field reads 145 and the five-bit field 20.
    EXPECT_EQ(ten, (0x1234u >> 5) & 0x3FF);
    EXPECT_EQ(five, 0x1234u & 0x1F);
    EXPECT_EQ(busyLog[0], 0x11) << "busy: the buffer is left alone";
    uint32_t second = 0;
    std::memcpy(&second, log.data() + 4, 4);
    EXPECT_EQ(second, 0xCAFEu);
    EXPECT_EQ(qumb_test::lines_with("Logging already in progress").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("Structure Id invalid").size(), 1u);
}

// Structure 3 is the LED table image and the table bank's run-time words
// as bit fields: stored into each word's field, read back masked; with the
// bank not addressable nothing is stored and only the single fields read.
TEST_F(LedCompensation, TheTableViewMapsOntoTheTableImageAndItsRunTimeWords) {
    namespace tun = GLB::tunables;
    // Fields are moved with memcpy because the structure is a plain byte buffer.
    auto put = [](std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto get = [](const std::vector<uint8_t>& b, uint32_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // Storing all ones makes each image word show the mask of its fields, and reading back shows
    // how wide each field is. The 0x77 fill marks what a later read leaves alone.
    std::vector<uint8_t> all(led::kStructure3Bytes, 0xFF), back(led::kStructure3Bytes, 0),
        other(led::kStructure3Bytes, 0x77);
    uint32_t statuses[4] = {}, image[6] = {}, wordA = 0, wordD = 0, afterTarget4 = 0;
    run([&] {
        Stream s;
        FakeHost host;
        LED b;
        boot(b, host, s);
        statuses[0] = b.data_set(request(3, 1).data(), all.data(), led::kStructure3Bytes - 1);
        // Operation 1 stores the structure and operation 2 reads it back.
        statuses[1] = b.data_set(request(3, 1).data(), all.data(), led::kStructure3Bytes);
        const uint32_t* img = tun::led_table_image();
        const uint32_t words[6] = {0, 4, 91, 100, 105, 170};
        for (int i = 0; i < 6; ++i) image[i] = img[words[i]];
        wordA = tun::runtime_word(tun::kWordA), wordD = tun::runtime_word(tun::kWordD);
        statuses[2] = b.data_set(request(3, 2).data(), back.data(), led::kStructure3Bytes);
        host.target = 4;
        // The first word is zero here, so a store that went through would clear the flag in image
        // word 0 and be seen in afterTarget4.
        put(other, 0x000, 0);
        b.data_set(request(3, 1).data(), other.data(), led::kStructure3Bytes);
        afterTarget4 = tun::led_table_image()[0];
        statuses[3] = b.data_set(request(3, 2).data(), other.data(), led::kStructure3Bytes);
        // The image and the run-time words outlive this block, so they are zeroed, but only after
        // the values to check have been copied out.
        std::memset(tun::led_table_image(), 0, tun::kLedTableImageWords * 4);
        for (unsigned w = tun::kWordA; w <= tun::kWordD; ++w) tun::set_runtime_word(tun::RuntimeWord(w), 0);
    });
    EXPECT_EQ(statuses[0], 0x8000000Au);
    EXPECT_EQ(qumb_test::lines_with(" Structure size mismatch \n").size(), 1u);
    EXPECT_EQ(statuses[1], 0u);
    EXPECT_EQ(statuses[2], 0u);
    EXPECT_EQ(statuses[3], 0u);
    // The flag byte's bit 1, a 17-bit group word, the split words, a packed
    // pair, the 65 halves and a (first << 16 | second) pair.
    EXPECT_EQ(image[0], 0x2u);
    EXPECT_EQ(image[1], 0x1FFFFu);
    EXPECT_EQ(image[2], 0xFFFFFFFFu);
    EXPECT_EQ(image[3], 0x1FFF1FFFu);
    EXPECT_EQ(image[4], 0x1FFF1FFFu);
    EXPECT_EQ(image[5], 0x0FFF0FFFu);
    EXPECT_EQ(wordA, 0xFFFFu);
    EXPECT_EQ(wordD, 0xFFFFu);
    // Read back: each field shifted down, other bits zero.
    EXPECT_EQ(back[0x000], 1u);
    EXPECT_EQ(get(back, 0x004), 0xFFFFFu);
    // Index 80 of the group that starts at 0x024, at byte offset 0x164.
    EXPECT_EQ(get(back, 0x024 + 80 * 4), 0x1FFFFu);
    EXPECT_EQ(get(back, 0x1B8), 0xFFFFu);
    EXPECT_EQ(get(back, 0x1DC), 0xFFFFFFFFu);
    EXPECT_EQ(get(back, 0x21C), 0xFFFu);
    EXPECT_EQ(get(back, 0x32C + 64 * 4), 0x1FFFu);
    EXPECT_EQ(get(back, 0x43C), 0xFFFFu);
    EXPECT_EQ(get(back, 0x16C), 0u) << "not used";
    // Target 4: nothing stored; the single fields read, the groups left.
    EXPECT_EQ(afterTarget4, 0x2u);
    // Although the store was refused, the read still fills the single fields with what the first
    // store left, replacing the zero put there above. The groups keep their 0x77 fill.
    EXPECT_EQ(other[0x000], 1u);
    EXPECT_EQ(get(other, 0x010), 0xFFFFu);
    EXPECT_EQ(get(other, 0x024), 0x77777777u);
    EXPECT_EQ(get(other, 0x228), 0x77777777u);
}

// The log address comes from the microcontroller's memory: one that would
// run the 2944-byte copy past the register space is refused with the
// buffer untouched; the last one that fits is copied.
TEST_F(LedCompensation, ALogAddressPastTheRegisterSpaceIsRefused) {
    // 0x3000000 - 0x20C000 - 0xB80 = 0x2DF3480. A copy from there ends exactly at 0x3000000, and
    // one word more would cross it.
    constexpr uint32_t kLastFitting = 0x3000000 - kBase - led::kLogBytes;
    struct Case {
        const char* what;
        uint32_t address, status;
        bool copied;
    };
    const Case cases[] = {
        {"the last address that fits", kLastFitting, 0, true},
        {"one word further", kLastFitting + 4, 0x8000000A, false},
        {"the top of the word", 0xFFFFFFFC, 0x8000000A, false},
    };
    std::vector<uint32_t> statuses;
    std::vector<bool> copied;
    run([&] {
        Stream s;
        FakeHost host;
        LED b;
        boot(b, host, s);
        const uint32_t done = 0, entry = 0xCAFE;
        s.stream.write(kBase + led::kLogRequest, &done, 1);
        for (const Case& c : cases) {
            s.stream.write(kBase + led::kLogAddress, &c.address, 1);
            // The marker is written only where the address fits, since for the other cases it
            // would itself land outside the register space.
            if (c.copied) s.stream.write(kBase + c.address + 4, &entry, 1);
            std::vector<uint8_t> log(led::kLogBytes, 0x11);
            statuses.push_back(b.data_set(request(4, 0).data(), log.data(), led::kLogBytes));
            uint32_t second = 0;
            std::memcpy(&second, log.data() + 4, 4);
            copied.push_back(second == entry);
            // For a refused address a single changed byte counts as copied, so false means the
            // whole buffer is still 0x11.
            if (!c.copied && log != std::vector<uint8_t>(led::kLogBytes, 0x11)) copied.back() = true;
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(statuses[i], cases[i].status) << cases[i].what;
        EXPECT_EQ(copied[i], cases[i].copied) << cases[i].what;
    }
    // One line for each of the two refused addresses and none for the one that fits.
    EXPECT_EQ(qumb_test::lines_with("Pcc2dLed: log address").size(), 2u);
}

TEST_F(LedCompensation, AnAccelLogIsRequestedOnlyWhileTheDisplayIsOn) {
    Stream s;
    std::vector<uint32_t> statuses;
    run([&] {
        FakeHost host;
        LED b;
        boot(b, host, s);
        GLB::PropMgr props(nullptr, nullptr);
        b.add_runtime_properties(props);
        // The same value is set twice, with only display_on() in between, so the change from
        // 0x8000000A to 0 comes from the display state.
        statuses.push_back(props.setProp<GLB::kUInt32>(led::kAccelLogProperty, 5));
        b.display_on();
        statuses.push_back(props.setProp<GLB::kUInt32>(led::kAccelLogProperty, 5));
        // Setting the bypass property is refused even with the display on.
        statuses.push_back(props.setProp<GLB::kBoolean>(led::kBypassProperty, 1));
    });
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0x8000000A, 0, 0x8000000A}));
    // The accepted value becomes the number of log entries, and the request word is raised to 1.
    EXPECT_EQ(s.recorder.last(kBase + led::kLogEntries), 5u);
    EXPECT_EQ(s.recorder.last(kBase + led::kLogRequest), 1u);
}

}  // namespace

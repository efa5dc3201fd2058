// The IMX405 model's frames and its link: each frame latches what was
// written before its latch line (4 lines before its end), the next frame
// runs with that frame length and those gains, the one after with that
// exposure; its full training locks its lanes only over an AUX channel on
// a receiver set up for them, and a link power-down takes them down again.
#include "sim/devices/imx405_sensor.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "sim/devices/serial_link_receiver.h"
#include "sim/tests/sensor_rig.h"

namespace {

using namespace imx405;
using sim::SerialLinkReceiver;

using Chip = sim_test::SensorRig<sim::Imx405Sensor, kAddress>;

TEST(Imx405Sensor, FramesRunWithWhatTheirLatchTook) {
    // Frames of 1000 lines of 2040 clocks are 2000 us; the latch line is 4
    // lines (8 us) before a frame's end.
    struct Case {
        const char* what;
        uint64_t into_us;  // into frame 1 when the values are written
        uint32_t gain_from, exposure_from;
    } cases[] = {
        {"written early in frame 1", 100, 2, 3},
        {"written after frame 1's latch line", 1995, 3, 4},
    };
    for (const Case& k : cases) {
        Chip c;
        c.put(kLineLength, {0x07, 0xF8});
        c.put3(kFrameLengthLines, 1000);
        c.put(kModeSelect, {1});
        c.run(2, k.into_us);  // frame 1 began
        c.put(kAnalogGain, {0x40});
        c.put(kDigitalGain, {0x40});
        c.put3(kCoarseTime, 500);
        c.put3(kFrameLengthLines, 2000);
        c.run(6);
        const auto& f = c.chip.frames();
        for (uint32_t n = 0; n < 6; ++n) {
            EXPECT_EQ(f[n].analog_gain, n >= k.gain_from ? 0x40u : 0u) << k.what << " frame " << n;
            EXPECT_EQ(f[n].digital_gain, n >= k.gain_from ? 0x40u : 0u) << k.what << " frame " << n;
            EXPECT_EQ(f[n].frame_lines, n >= k.gain_from ? 2000u : 1000u) << k.what << " frame " << n;
            EXPECT_EQ(f[n].coarse, n >= k.exposure_from ? 500u : 0u) << k.what << " frame " << n;
        }
        // Each frame lasts its own length.
        EXPECT_EQ(f[1].period_ns, 2000000u) << k.what;
        EXPECT_EQ(f[k.gain_from].period_ns, 2 * f[1].period_ns) << k.what;
    }
}

// Receiver controller 0 with lanes 9 and 10 on PHY RX1, set up as the
// driver does for two lanes at 9 Gbit/s, its AUX lane routed and on when
// asked.
constexpr uint64_t kP = 0x22C344000ull, kX = 0x22C340000ull, kC0 = 0x22C220000ull, kFast = 9000000000ull;
struct Receiver {
    sim::Bus bus;
    SerialLinkReceiver rx;
    SerialLinkReceiver::Port port{rx, 0};
    explicit Receiver(bool aux) {
        rx.attach(bus);
        put(kP + 0xBC, 1);
        put(kX, 9 | 10 << 8);
        put(kX + 0x30, 0x0007);
        for (unsigned n = 9; n < 11; ++n) {
            put(SerialLinkReceiver::lane_control(n), 1);
            rate(n, kFast);
        }
        put(kC0 + 0x10024, 0xC);  // logical lanes 0 and 1 on
        if (aux) {
            put(kX + 0x24, 0x77777770);
            put(kP + 0x28, 1);
            put(SerialLinkReceiver::lane_block(0) + 0x500C, 1);
        }
    }
    ~Receiver() { rx.detach(bus); }
    void put(uint64_t at, uint32_t v) { bus.write(at, 4, v); }
    void rate(unsigned lane, uint64_t hz) {
        put(SerialLinkReceiver::lane_block(lane) + 0x20A8, SerialLinkReceiver::rate_code(hz) << 16);
    }
};

TEST(Imx405Sensor, FullTrainingLocksOverTheAuxChannelWhereTheReceiverAgrees) {
    struct Case {
        const char* what;
        bool aux;
        uint32_t code;  // the link rate, 200 kHz units
        uint8_t state, status, lanes;
    } cases[] = {
        {"as set up", true, 45000, 0x4D, 1, 0x77},
        {"no AUX channel", false, 45000, 0x4C, 2, 0},
        {"another rate than the receiver's", true, 31050, 0x4C, 1, 0},
    };
    for (const Case& k : cases) {
        Receiver r(k.aux);
        Chip c;
        c.chip.set_link(&r.port);
        c.put(kLinkLanes, {0x82});
        c.put(kLinkFreq, {static_cast<uint8_t>(k.code >> 8), static_cast<uint8_t>(k.code)});
        c.put(kLinkPower, {0});
        c.put(kTrainingStart, {0x21});
        c.put(kLinkReset, {1});
        c.put(kLinkEcho, {1});
        EXPECT_EQ(c.chip.reg(kLinkState), k.state) << k.what;
        EXPECT_EQ(c.chip.link_trained(), k.state == 0x4D) << k.what;
        // The receiver's lane status through the AUX window.
        c.put(kAuxAddress, {0x00, 0x02, 0x02});
        c.put(kAuxRequest, {0x80});
        EXPECT_EQ(c.chip.reg(kAuxStatus), k.status) << k.what;
        if (k.status == 1) {
            EXPECT_EQ(c.chip.reg(kAuxData), k.lanes) << k.what;
        }
        EXPECT_EQ(r.port.carries(2, uint64_t{k.code} * 200000), k.state == 0x4D) << k.what;
        // Link power-down: the lanes go idle, the part reports no link.
        c.put(kLinkPower, {1});
        EXPECT_FALSE(r.port.carries(2, uint64_t{k.code} * 200000)) << k.what;
        EXPECT_EQ(c.chip.reg(kLinkState), 0u) << k.what;
    }
}

// The optical-black averages read the part's pedestal, big-endian at ten
// bits, at the ES2 addresses and the ES1 ones, the overall word and the
// four colours after the unused one.
TEST(Imx405Sensor, ItsBlackAveragesReadItsPedestal) {
    Chip c;
    for (uint16_t at : {uint16_t{0x0400}, uint16_t{0x0418}}) {
        for (uint16_t word : {0, 4, 6, 8, 10})
            EXPECT_EQ(
                c.chip.reg(static_cast<uint16_t>(at + word)) << 8 | c.chip.reg(static_cast<uint16_t>(at + word + 1)),
                16)
                << std::hex << at + word;
        EXPECT_EQ(c.chip.reg(static_cast<uint16_t>(at + 3)), 0);
    }
}

}  // namespace

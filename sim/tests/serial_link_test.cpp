// The serial-link receiver as a sensor's link sees it: the lanes lock only
// where the receiver was set up for the link's lanes and bit rate, the
// training phases show in the controller's DPCD lane statuses, and the AUX
// channel needs an AUX lane routed and on; the IMX603's trainings and AUX
// bridge over it.
#include "sim/devices/serial_link_receiver.h"

#include <gtest/gtest.h>

#include "sim/core/clock.h"
#include "sim/devices/imx603_sensor.h"

namespace {

using sim::SerialLinkReceiver;
using Phase = SerialLinkReceiver::Phase;

// Register bases for the writes below: kP for the PHY switches, kX for lane routing, kC0 for
// controller 0.
constexpr uint64_t kP = 0x22C344000ull, kX = 0x22C340000ull, kC0 = 0x22C220000ull;
constexpr uint64_t kFast = 9000000000ull, kSlow = 4150000000ull;

// Controller 0 with lanes 9, 10, 11 on PHY RX1, set up as the driver does
// for three lanes at 9 Gbit/s.
struct Rig {
    // Declaration order matters: port is built from rx, so rx must come first.
    sim::Bus bus;
    SerialLinkReceiver rx;
    SerialLinkReceiver::Port port{rx, 0};
    Rig() {
        // Every put goes through the bus, so the receiver has to be attached before the first one.
        rx.attach(bus);
        put(kP + 0xBC, 1);                // PHY RX1
        put(kX, 9 | 10 << 8 | 11 << 16);  // logical lanes 0-2
        // One hex digit per lane, lowest first: lane 8 gets 7, while 0 sends lanes 9, 10 and 11 to
        // controller 0.
        put(kX + 0x30, 0x0007);           // lanes 8-11: 7, 0, 0, 0
        for (unsigned n = 9; n < 12; ++n) {
            put(SerialLinkReceiver::lane_control(n), 1);
            rate(n, kFast);
        }
        // A set bit turns a logical lane off: 0x8 is binary 1000, leaving lanes 0-2 on.
        put(kC0 + 0x10024, 0x8);  // logical lanes 0-2 on
    }
    // Runs before the members are destroyed, so bus and receiver both still exist here.
    ~Rig() { rx.detach(bus); }
    void put(uint64_t at, uint32_t v) { bus.write(at, 4, v); }
    void rate(unsigned lane, uint64_t hz) {
        // The rate code sits in the upper 16 bits of the lane's register.
        put(SerialLinkReceiver::lane_block(lane) + 0x20A8, SerialLinkReceiver::rate_code(hz) << 16);
    }
    uint32_t dpcd(uint32_t r) const { return rx.reg(SerialLinkReceiver::dpcd(0, r)); }
};

TEST(SerialLink, LanesLockOnlyWhereTheReceiverWasSetUpForThem) {
    EXPECT_EQ(SerialLinkReceiver::rate_code(kSlow), 8965u);
    EXPECT_EQ(SerialLinkReceiver::rate_code(kFast), 19441u);
    // Each case spoils one part of a fresh Rig, or trains with a different lane count or a stuck
    // lane. The status bytes hold four bits per logical lane: 0x202 has lane 0 low and lane 1
    // high, 0x203 has lane 2. Clock recovery sets 1 and equalisation 7, so three good lanes read
    // 0x11, 0x01 and then 0x77, 0x07. With lane 0 stuck, 0x202 reads 0x10 and then 0x70.
    struct Case {
        const char* what;
        void (*spoil)(Rig&);
        unsigned lanes, stuck;
        uint32_t cr202, cr203, eq202, eq203, aligned;
    } cases[] = {
        {"as set up", [](Rig&) {}, 3, 0, 0x11, 0x01, 0x77, 0x07, 1},
        {"a lane that never locks", [](Rig&) {}, 3, 1, 0x10, 0x01, 0x70, 0x07, 0},
        {"the controller enables two lanes", [](Rig& r) { r.put(kC0 + 0x10024, 0xC); }, 3, 0, 0, 0, 0, 0, 0},
        {"the sensor sends two lanes", [](Rig&) {}, 2, 0, 0, 0, 0, 0, 0},
        {"lane 10 routed to controller 1", [](Rig& r) { r.put(kX + 0x30, 0x0107); }, 3, 0, 0, 0, 0, 0, 0},
        {"lane 11 off", [](Rig& r) { r.put(SerialLinkReceiver::lane_control(11), 0); }, 3, 0, 0, 0, 0, 0, 0},
        {"PHY RX1 off", [](Rig& r) { r.put(kP + 0xBC, 0); }, 3, 0, 0, 0, 0, 0, 0},
        {"lane 9 at the slow rate", [](Rig& r) { r.rate(9, kSlow); }, 3, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Rig r;
        k.spoil(r);
        // Alignment is expected only when all the lanes lock, so it doubles as the expected result
        // of training.
        const bool all = k.aligned != 0;
        EXPECT_EQ(r.port.train(Phase::ClockRecovery, k.lanes, kFast, k.stuck), all && k.cr202) << k.what;
        EXPECT_EQ(r.dpcd(0x202), k.cr202) << k.what;
        EXPECT_EQ(r.dpcd(0x203), k.cr203) << k.what;
        // Alignment must not show after clock recovery, even on a good link.
        EXPECT_EQ(r.dpcd(0x204), 0u) << k.what;
        EXPECT_EQ(r.port.train(Phase::Equalised, k.lanes, kFast, k.stuck), all) << k.what;
        EXPECT_EQ(r.dpcd(0x202), k.eq202) << k.what;
        EXPECT_EQ(r.dpcd(0x203), k.eq203) << k.what;
        EXPECT_EQ(r.dpcd(0x204), k.aligned) << k.what;
        EXPECT_EQ(r.port.carries(k.lanes, kFast), all) << k.what;
    }
}

// A trained link stops carrying once the receiver is taken down under it.
TEST(SerialLink, ATrainedLinkCarriesWhileItsLanesStayUp) {
    Rig r;
    ASSERT_TRUE(r.port.train(Phase::Equalised, 3, kFast));
    // The lanes are still up here, so only the bit rate can make this false.
    EXPECT_FALSE(r.port.carries(3, kSlow));
    // 63 sets the low six bits, which turns off logical lanes 0-2 without a new training.
    r.put(kC0 + 0x10024, 63);
    EXPECT_FALSE(r.port.carries(3, kFast));
}

TEST(SerialLink, TheAuxChannelNeedsAnAuxLaneRoutedAndOn) {
    Rig r;
    EXPECT_FALSE(r.port.aux_connected());
    r.put(kX + 0x24, 0x77777770);          // AUX lane 0 to controller 0
    EXPECT_FALSE(r.port.aux_connected());  // its PHY (RX0) and the lane are off
    r.put(kP + 0x28, 1);
    // The value 2 does not turn the lane on; 1 does.
    r.put(SerialLinkReceiver::lane_block(0) + 0x500C, 2);
    EXPECT_FALSE(r.port.aux_connected());
    r.put(SerialLinkReceiver::lane_block(0) + 0x500C, 1);
    EXPECT_TRUE(r.port.aux_connected());
}

// The IMX603 on the rig's link: 3 lanes, 45000 x 200 kHz.
struct Sensor {
    sim::Clock clock{24000000};
    sim::Imx603Sensor chip{clock};
    explicit Sensor(SerialLinkReceiver::Port* port) {
        chip.set_link(port);
        chip.set_powered(true);
        // The low bits of 0x83 give the three lanes.
        put(imx603::kLinkStatus, 0x83);
        // High byte first: 0xAFC8 is 45000, and 45000 x 200 kHz is 9 Gbit/s, the rate Rig sets on
        // its lanes.
        put(imx603::kLinkFreq, 0xAF);
        put(imx603::kLinkFreq + 1, 0xC8);
    }
    // One bus write: the address with its low bit clear, the register number high byte first, then
    // the value.
    void put(uint16_t r, uint8_t v) {
        chip.start(imx603::kAddress << 1);
        chip.write(static_cast<uint8_t>(r >> 8));
        chip.write(static_cast<uint8_t>(r));
        chip.write(v);
        chip.stop();
    }
    void fast() {
        for (uint8_t phase : {3, 2, 0}) put(imx603::kLinkMode, phase);
    }
    void full() {
        put(imx603::kTrainingStart, 0x21);
        put(imx603::kLinkReset, 1);
        put(imx603::kLinkEcho, 1);
    }
};

TEST(SerialLink, Imx603TrainingsEndAsTheReceiverLetsThem) {
    struct Case {
        const char* what;
        bool fast, aux, slow_lane;
        uint8_t state, error;
    } cases[] = {
        {"fast, lanes agree", true, false, false, 0x4D, 0},
        {"fast, a lane at the slow rate", true, false, true, 0x4C, 1},
        {"full without an AUX channel", false, false, false, 0x4C, 1},
        {"full with one", false, true, false, 0x4D, 0},
    };
    for (const Case& k : cases) {
        Rig r;
        // Lane 10 is logical lane 1; one lane at the wrong rate fails the whole training.
        if (k.slow_lane) r.rate(10, kSlow);
        if (k.aux) {
            r.put(kX + 0x24, 0x77777770);
            r.put(kP + 0x28, 1);
            r.put(SerialLinkReceiver::lane_block(0) + 0x500C, 1);
        }
        // Declared after the Rig, so the sensor is destroyed before the port it points to.
        Sensor s(&r.port);
        k.fast ? s.fast() : s.full();
        // The clock is never advanced, so training has to finish within the register writes
        // themselves.
        EXPECT_EQ(s.chip.reg(imx603::kLinkState), k.state) << k.what;
        EXPECT_EQ(s.chip.reg(imx603::kLinkError), k.error) << k.what;
        EXPECT_EQ(r.port.carries(3, kFast), k.state == 0x4D) << k.what;
    }
}

TEST(SerialLink, Imx603AuxReadsTheReceiversDpcdOrFailsWithoutAnAuxChannel) {
    for (bool aux : {false, true}) {
        Rig r;
        // Placed straight into the receiver, so that the sensor's read has a known value to
        // return.
        r.rx.poke(SerialLinkReceiver::dpcd(0, 0x101), 0x83);
        if (aux) {
            r.put(kX + 0x24, 0x77777770);
            r.put(kP + 0x28, 1);
            r.put(SerialLinkReceiver::lane_block(0) + 0x500C, 1);
        }
        Sensor s(&r.port);
        // The DPCD address goes in high byte first: 0x00, 0x01, 0x01 is 0x101, the register filled
        // above.
        s.put(0x05E0, 0x00);
        s.put(0x05E1, 0x01);
        s.put(0x05E2, 0x01);
        s.put(0x05E3, 0x80);  // one byte
        // Status 1 means the byte arrived in 0x05F0; 2 means the transfer failed, and the data
        // register is then left unchecked.
        EXPECT_EQ(s.chip.reg(0x05E4), aux ? 1 : 2) << aux;
        if (aux) {
            EXPECT_EQ(s.chip.reg(0x05F0), 0x83);
        }
    }
}

}  // namespace

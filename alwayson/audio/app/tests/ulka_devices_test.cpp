// The DSP path's device nodes: the switching rule over every step, a power
// source that may not switch off, and the mute words 'lacd' writes into
// the DSP's memory once its firmware runs.
#include "alwayson/audio/app/ulka_devices.h"

#include <gtest/gtest.h>

#include <vector>

#include "alwayson/audio/app/ulka_default_firmware.h"
#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;

// The client in whose name the tests request states. It has to be in a node's client list and
// registered there before walk is used.
constexpr uint32_t kHpai = fourcc("hpai");

class UlkaDevices : public audio_test::OnCore {};

TEST(UlkaDeviceRule, OnFromTheActiveStateUp) {
    struct Case {
        uint32_t code, active;
        bool on, off;
    };
    // Code 3 steps up into the powered state and 107 steps down out of it. Code 106 comes down
    // into that state and code 4 leaves it upwards, so the device stays on through both. The rows
    // for kPower1 show the same one rung lower, with codes 2 and 108.
    const Case cases[] = {
        {3, S::kPowered, true, false},  {107, S::kPowered, false, true}, {106, S::kPowered, false, false},
        {4, S::kPowered, false, false}, {2, S::kPower1, true, false},    {108, S::kPower1, false, true},
        {3, S::kPower1, false, false},  {106, S::kPower1, false, false}, {107, S::kPower1, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deviceSwitchesOn(c.code, c.active), c.on) << c.code;
        EXPECT_EQ(deviceSwitchesOff(c.code, c.active), c.off) << c.code;
    }
}

// A component that counts its switches. The base receives the lock's address before the lock is
// constructed, so it can do no more than keep it at that point.
struct Counting : PlainComponent {
    int ons = 0, offs = 0;
    Counting() : PlainComponent(fourcc("cnt "), fourcc("test"), &lock) {}
    uint32_t _performEnable(bool on, bool*) override {
        ++(on ? ons : offs);
        return kOk;
    }
    ZIVMutex lock;
};

// Requests the states in turn, one rung at a time. A failed assertion leaves this helper but not
// the calling test, which goes on with its next line.
void walk(AudioNode& n, std::initializer_list<uint32_t> states) {
    for (uint32_t s : states) {
        bool pending = false;
        ASSERT_EQ(n.requestStateChange(kHpai, s, &pending), 0u) << s;
    }
}

TEST_F(UlkaDevices, PowerSourceSwitchesAtItsActiveState) {
    run([] {
        static constexpr uint32_t kClients[1] = {kHpai};
        static ClientInfo clients{kClients, 1}, fixedClients{kClients, 1};
        static Counting block, fixed;
        static PMGRSource source(fourcc("apsr"), &clients, block, S::kPower1, true);
        // Same active state as the first source, but with disabling not allowed.
        static PMGRSource kept(fourcc("aps2"), &fixedClients, fixed, S::kPower1, false);
        for (PMGRSource* s : {&source, &kept}) {
            s->registerClientManager(kHpai);
            // The climb passes the active state and goes on to running, and the descent returns to
            // idle. A source that switched on more than one rung would show counts above 1.
            walk(*s, {S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning});
            walk(*s, {S::kPowered, S::kPower1, S::kPower0, S::kIdle});
        }
        EXPECT_EQ(block.ons, 1);
        EXPECT_EQ(block.offs, 1);
        EXPECT_EQ(fixed.ons, 1);
        EXPECT_EQ(fixed.offs, 0);
        // The skipped switch-off leaves the node's own flag set too, so a later climb would not
        // enable the block again.
        EXPECT_TRUE(kept.enabled());
    });
}

TEST_F(UlkaDevices, MuteWordsAndRegisterAccess) {
    run([] {
        static FakeRegisters space, gregs, misc;
        space.settleMask = misc.settleMask = 0;
        // Matches the three cores given to the cluster below.
        gregs.words[UlkaClusterZ5540::kCoreCountRegister] = 3;
        static constexpr UlkaCoreClear kCores[3] = {};
        static UlkaClusterZ5540 cluster(space, gregs, kCores, 3);
        static Counting ps;
        struct Clock : ConfiguredComponent<uint32_t> {
            Clock() : ConfiguredComponent<uint32_t>(fourcc("ckul"), fourcc("test"), &lock) {
                // The configuration is set in the constructor's body, when the lock member already
                // exists.
                uint32_t c = 1;
                setConfig(&c, sizeof c);
            }
            ZIVMutex lock;
        };
        static Clock clock;
        static ZIVMutex lock;
        static UlkaZ5540 core(&lock, cluster, space, misc, ps, clock);
        static UlkaAudioControlZ5540 control(core);
        // Has to hold the whole image: 65536 bytes for an image of 40384.
        static std::vector<uint8_t> storage(65536);
        static NuvexAudioFirmwareAsset lpfw(fourcc("lpfw"), storage.data(), storage.size());
        ASSERT_EQ(lpfw.setProperty(kFirmware, k9xxaon_default_firmware, k9xxaon_default_firmware_szBytes), 0u);
        static constexpr uint32_t kClients[1] = {kHpai};
        static ClientInfo clients{kClients, 1};
        // No mute switch is attached in this test, so the hardware mute counts as open and the
        // software mute alone decides the words.
        static UlkaMuteControlDevice lacd(fourcc("lacd"), &clients, lpfw, control, 0, 4096, 0x1201B8, 0x110388,
                                          S::kPower1);
        lacd.registerClientManager(kHpai);
        uint64_t address = 0x40000;
        uint32_t word = 0;
        EXPECT_EQ(lacd.readRegister(8, &address, 4, &word), kNoPower);  // no firmware yet
        // The step into kPower1 is code 2, which loads the image and starts the DSP. The mute
        // words follow one step later.
        walk(lacd, {S::kPower0, S::kPower1});
        EXPECT_EQ(control.state(), uint32_t(UlkaAudioControlZ5540::kEnabled));
        walk(lacd, {S::kPowered});  // code 3: the mute words as they stand
        EXPECT_EQ(space.words[0x110388], UlkaMuteControlDevice::kRampOpen);
        EXPECT_EQ(space.words[0x1201B8], UlkaMuteControlDevice::kGainOpen);
        uint8_t mute = 1;
        ASSERT_EQ(lacd.setProperty(kSoftwareMute, &mute, 1), 0u);
        // Plain numbers rather than the class's constants, so a changed constant fails here.
        EXPECT_EQ(space.words[0x110388], 894785u);
        EXPECT_EQ(space.words[0x1201B8], 0u);
        mute = 0;
        ASSERT_EQ(lacd.setProperty(kSoftwareMute, &mute, 1), 0u);
        EXPECT_EQ(space.words[0x110388], 223696u);
        EXPECT_EQ(space.words[0x1201B8], 0x3F800000u);
        EXPECT_EQ(lacd.setProperty(kHardwareMute, &mute, 1), kNotWritable);
        // A length of 0 is refused before the value is looked at, so the mute stays as it was.
        EXPECT_EQ(lacd.setProperty(kSoftwareMute, &mute, 0), kBadArgument);
        EXPECT_EQ(lacd.readRegister(8, &address, 4, &word), 0u);
        EXPECT_EQ(word, space.words[0x40000]);
        EXPECT_EQ(lacd.readRegister(4, &address, 4, &word), kBadArgument);
        // The address width is right here. It is the audio control beneath the node that refuses a
        // length of 6.
        EXPECT_EQ(lacd.readRegister(8, &address, 6, &word), kBadArgument);
        // Two steps: code 107 ends the watch on the switch, and code 108 leaves the active state
        // and resets the DSP.
        walk(lacd, {S::kPower1, S::kPower0});  // code 108: the DSP reset
        EXPECT_EQ(control.state(), uint32_t(UlkaAudioControlZ5540::kReset));
        EXPECT_EQ(lacd.readRegister(8, &address, 4, &word), kNoPower);
    });
}

}  // namespace

// The audio block's driver instances as the registry holds them: the
// capture path's set, the DSP wrapper's and the rest, built in that order
// over registers in memory. Lookups by code find the last one built of a
// code, every family is complete, and the composite names its eleven
// microphone and speaker channels.
#include <gtest/gtest.h>

#include "alwayson/audio/drivers/mca_drivers.h"
#include "alwayson/audio/drivers/pdm_path_drivers.h"
#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;

class DriverInstances : public audio_test::OnCore {};

struct Instances {
    FakeRegisters clocks, power, config, pdmc, dec[5];
    PdmPathDrivers pdm{PdmPathBlocks{clocks, power, config, pdmc, {&dec[0], &dec[1], &dec[2], &dec[3], &dec[4]}}};
    UlkaPlatform ulka{clocks, power, pdm.plla(), pdm.pllf()};
    McaDrivers mca{clocks, power, McaClockRoots{pdm.xi0(), pdm.plla(), pdm.pllf(), pdm.dvn0(), ulka.lpck()}};
    Instances() {
        power.powerStates = true;
        power.settleMask = 0;
    }
};

TEST_F(DriverInstances, LookupsFindTheLastBuiltAndEveryFamilyIsComplete) {
    run([] {
        static Instances i;
        // Three power states share 'ashm'; the lookup finds the one at 0x4040.
        Component* ashm = Component::find(fourcc("ashm"), fourcc("pmgr"));
        ASSERT_NE(ashm, nullptr);
        i.power.writes.clear();
        ASSERT_EQ(ashm->enable(true), 0u);
        ASSERT_FALSE(i.power.writes.empty());
        EXPECT_EQ(i.power.writes.front().first, 0x4040u);
        EXPECT_NE(ashm, &i.ulka.ashm());  // the DSP's source switches the one at 0x40C8
        // A receive and a transmit serialiser of one name.
        Component* rx = Component::find(fourcc("mc0a"), fourcc("rser"));
        Component* tx = Component::find(fourcc("mc0a"), fourcc("tser"));
        ASSERT_TRUE(rx && tx);
        EXPECT_NE(rx, tx);
        const struct {
            const char* id;
            const char* type;
        } last[] = {{"fmx3", "lfmx"}, {"tpc1", "lpdm"}, {"rpc9", "lpdm"}, {"tm15", "lmca"}, {"rm15", "lmca"},
                    {"lt12", "uktf"}, {"lr12", "ukrf"}, {"dt12", "ldmc"}, {"dr12", "ldmc"}, {"hlcp", "lcom"},
                    {"ckg5", "ckg "}, {"syn5", "syn "}, {"mc5b", "tser"}, {"lc7b", "rser"}, {"lc7b", "tser"},
                    {"idt5", "idat"}, {"isc5", "isyn"}, {"imk5", "imck"}, {"fi5b", "rfif"}, {"fi5b", "tfif"},
                    {"mck5", "clk "}, {"ashm", "clk "}, {"ref1", "clk "}, {"pre1", "pdiv"}, {"dvm1", "cdiv"},
                    {"in8 ", "cfin"}, {"mca5", "pmgr"}, {"ref1", "pmgr"}, {"tdkh", "ukcp"}, {"ulka", "ulka"}};
        for (const auto& c : last) {
            const uint32_t id = uint32_t(uint8_t(c.id[0])) << 24 | uint32_t(uint8_t(c.id[1])) << 16 |
                                uint32_t(uint8_t(c.id[2])) << 8 | uint8_t(c.id[3]);
            const uint32_t type = uint32_t(uint8_t(c.type[0])) << 24 | uint32_t(uint8_t(c.type[1])) << 16 |
                                  uint32_t(uint8_t(c.type[2])) << 8 | uint8_t(c.type[3]);
            EXPECT_NE(Component::find(id, type), nullptr) << c.id << " " << c.type;
        }
        // The serialisers sit at their sides' bases.
        EXPECT_EQ(i.mca.serdes(false, 1).base(), 0x400u);
        EXPECT_EQ(i.mca.serdes(true, 12).base(), 0x300u);  // the second bank's first
        // The 'ulka' clock's default: 288 MHz from 'pllf', input 1.
        ASSERT_EQ(i.ulka.prepare(), 0u);
        Component* clock = Component::find(fourcc("ulka"), fourcc("clk "));
        ASSERT_NE(clock, nullptr);
        ASSERT_EQ(clock->configure(), 0u);
        EXPECT_EQ(i.clocks.words[0x40004] >> 24 & 0xF, 1u);
        // The composite's configuration: one group of eleven, rpc4 first with frame generator 36.
        const UlkaCompositeConnectConfig& c = i.ulka.compositeConfig();
        ASSERT_EQ(c.count, 11u);
        EXPECT_EQ(static_cast<const UlkaPdmConnectConfig*>(c.configs[0])->frameGenNum, 36u);
        EXPECT_EQ(static_cast<const UlkaPdmConnectConfig*>(c.configs[10])->frameGenNum, 48u);
        EXPECT_TRUE(i.ulka.composite().isValidConfig(&c, sizeof c));
    });
}

}  // namespace

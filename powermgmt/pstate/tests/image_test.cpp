// The PM core inside the image: started by the init message, driven by
// type-2 words on endpoint 32 and property sets, with the state banks and
// request registers on Zura's board behind the secondary controller.
#include <cstring>

#include "powermgmt/config/pstate_chip.h"
#include "powermgmt/core/tests/zura_fixture.h"
#include "powermgmt/props/directory.h"
#include "powermgmt/pstate/names_block.h"

namespace zura_test {
namespace {

constexpr uint64_t type2(uint32_t command, uint32_t domain, uint32_t high, uint32_t low) {
    return (2ull << 52) | (uint64_t(command) << 44) | (uint64_t(domain) << 40) | (uint64_t(high) << 16) | low;
}

// The host keeps the processor awake (no nap once the handshake is done), so
// the domains' completion interrupts stay on for the whole test.
class PmImage : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_before_main = [] { _zura_patch_PWRG.value = 0; };
    }
    template <typename T>
    T read(uint32_t offset) {
        T value;
        h.board().soc().dram().read(kBufferPa + offset, &value, sizeof value);
        return value;
    }
    std::vector<uint64_t> type2_answers() const {
        std::vector<uint64_t> out;
        for (uint64_t w : host.received)
            if (zura_type(w) == 2) out.push_back(w);
        return out;
    }
    void bus_write(uint64_t pa, uint32_t value) { ASSERT_TRUE(h.board().soc().bus().write(pa, 4, value)); }
};

TEST_F(PmImage, InitPublishesTheNamesBlockAndThePmDirectory) {
    boot();
    init();
    auto domain = read<pm_names_domain>(kNamesOffset);
    EXPECT_STREQ(domain.label, "DCS");
    EXPECT_STREQ(domain.levels[2].label, "HIGH");
    EXPECT_EQ(domain.levels[2].value, 1600u);
    auto agent = read<pm_names_agent>(kNamesOffset + kNamesAgentsAt + 3 * kNamesAgentBytes);
    EXPECT_STREQ(agent.name, "GPU");

    auto header = read<pm_prop_header>(0);
    EXPECT_STREQ(header.name, "PM");
    EXPECT_EQ(header.count, 72u);
    auto first = read<pm_prop_entry>(kPropEntriesOffset);
    EXPECT_STREQ(first.name, "pm-device-sampling-mask");
    EXPECT_EQ(first.value, (1u << 22) - 1);
}

TEST_F(PmImage, HostMessagesReachTheCoreAndAFloorIsAnsweredWhenTheBanksGetThere) {
    boot();
    init();
    send(type2(2, 0, 1, 0));
    send(type2(4, 0, 2, 0), 5000);
    EXPECT_EQ(type2_answers(), (std::vector<uint64_t>{type2(3, 0, 1, 0), 0x20500000000000ull}));

    // Index 0 is the sampling mask: bits above the 22 agents are dropped,
    // the answer and the directory carry the value asked for.
    send(word(0, 3, 0xFFFFFFFDull));
    EXPECT_EQ(answers(0, 4), (std::vector<uint64_t>{word(0, 4, 0xFFFFFFFDull)}));
    EXPECT_EQ(read<pm_prop_entry>(kPropEntriesOffset).value, 0xFFFFFFFDu);
    send(word(0, 3, (200ull << 32) | 5));  // no such index
    EXPECT_EQ(answers(0, 4).back(), word(0, 4, (200ull << 32) | 0xFFFFFFFFull));
}

TEST_F(PmImage, ARungRequestRegisterVotesThroughTheSecondaryController) {
    boot();
    init();
    send(type2(2, 0, 1, 0));
    send(type2(10, 0, 0x14, 32));  // the ISP's register 32
    auto record = read<pm_names_request>(kNamesOffset + kNamesRequestsAt);
    EXPECT_STREQ(record.name, "ISP");
    // The record is packed: its words are copied out before they are compared.
    uint64_t address = record.address, doorbell = record.doorbell;
    uint32_t bit = record.bit;
    EXPECT_EQ(address, kRequestRegisterBase + 4 * 32);
    EXPECT_EQ(doorbell, kRequestDoorbellBase);
    EXPECT_EQ(bit, 1u);

    bus_write(kRequestRegisterBase + 4 * 32, 7000);  // read MB/s: DCS level 2
    bus_write(kRequestDoorbellBase + kRequestDoorbellRing, 1);
    run(5000);
    uint64_t pending = 1;
    h.board().soc().bus().read(kRequestDoorbellBase + kRequestDoorbellPending, 4, &pending);
    EXPECT_EQ(pending, 0u);
    uint64_t status = 0;
    h.board().soc().bus().read(kPstateBankBase + kPstateStatusOffset, 4, &status);
    EXPECT_EQ((status >> kPstateStatusLevelShift) & 0xF, 0x9u);  // DCS at its top encoding
}

}  // namespace
}  // namespace zura_test

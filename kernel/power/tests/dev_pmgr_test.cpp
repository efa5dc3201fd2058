// The power-manager driver against the board's power-manager model: the
// state handshake, the domain table's registers, status flags that only an
// explicit test clears, the reset pulse and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "power/dev_pmgr.h"
#include "testing/harness.h"

namespace {

using ziv_test::hex;

sim::PowerManager* g_model;
std::vector<std::string> g_out;

ziv_status_t set(uint32_t slot, uint32_t domain, uint64_t value) {
    return ZIV_DEVICE_METHOD(ZIV_dev_pmgr, slot, ziv_pmgr_set_t)(ZIV_dev_pmgr, domain, value);
}
ziv_status_t get(uint32_t slot, uint32_t domain, uint32_t* out) {
    return ZIV_DEVICE_METHOD(ZIV_dev_pmgr, slot, ziv_pmgr_get_t)(ZIV_dev_pmgr, domain, out);
}
void start() { ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr); }

constexpr uint64_t kDomain8 = 0x84000, kDomain1 = 0x84000 + 8 * 9;

class Pmgr : public ::testing::Test {
protected:
    void SetUp() override {
        g_model = &h.board().power_manager();
        g_out.clear();
    }
    ziv_test::KernelHarness h;
};

TEST_F(Pmgr, SetStateWritesTheCodeAndReturnsOnlyOnceTheCurrentFieldShowsIt) {
    g_model->set_settle_reads(3);
    static uint32_t state;
    h.run_as_thread([] {
        start();
        g_out.push_back(hex(set(ZIV_PMGR_SET_POWER_STATE, 8, 2)));
        g_out.push_back(std::to_string(g_model->reads_while_settling(kDomain8)));
        g_out.push_back(hex(get(ZIV_PMGR_GET_POWER_STATE, 8, &state)));
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "4", "0x0"}));
    EXPECT_EQ(state, 2u);
    EXPECT_EQ(g_model->reg(kDomain8) & 0xFF, 0xFFu);
}

TEST_F(Pmgr, RefusesUnknownDomainsAbsentRegistersBadValuesAndUnknownCodes) {
    g_model->set_reg(kDomain1, 7u << 4);  // a current-state code outside 0, 4, 15
    static uint32_t unknown;
    h.run_as_thread([] {
        start();
        uint32_t v = 0;
        g_out = {hex(get(ZIV_PMGR_GET_POWER_STATE, 0, &v)),  // id 0 ends the table
                 hex(get(ZIV_PMGR_GET_POWER_STATE, 5, &v)),  // not in the table
                 hex(set(ZIV_PMGR_SET_CLOCK_ENABLE, 6, 1)),  // no clock register
                 hex(get(ZIV_PMGR_GET_AUX_BIT31, 76, &v)),   // no auxiliary register
                 hex(set(ZIV_PMGR_SET_POWER_STATE, 8, 3)),        hex(set(ZIV_PMGR_SET_CLOCK_DIVIDER, 24, 16)),
                 hex(get(ZIV_PMGR_GET_POWER_STATE, 1, &unknown)), hex(ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, 7, 0, nullptr))};
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x8000000c", "0x8000000c", "0x8000000b", "0x8000000b", "0x80000001",
                                               "0x80000001", "0x8000000a", "0x80000003"}));
    EXPECT_EQ(unknown, 3u);
}

TEST_F(Pmgr, FieldsLandInTheDomainsOwnRegisters) {
    h.run_as_thread([] {
        start();
        set(ZIV_PMGR_SET_CLOCK_DIVIDER, 24, 5);
        set(ZIV_PMGR_SET_CLOCK_SOURCE, 76, 0x13);
        set(ZIV_PMGR_SET_CLOCK_ENABLE, 49, 1);
        set(ZIV_PMGR_SET_AUX_FIELD, 75, 2);
        set(ZIV_PMGR_SET_MINIMUM_STATE, 81, 1);
        uint32_t v = 0;
        get(ZIV_PMGR_GET_CLOCK_DIVIDER, 24, &v);
        g_out.push_back(std::to_string(v));
        get(ZIV_PMGR_GET_MINIMUM_STATE, 81, &v);
        g_out.push_back(std::to_string(v));
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_model->reg(0x40000), 5u << 24);
    EXPECT_EQ(g_model->reg(0x40004), 0x13u);
    EXPECT_EQ(g_model->reg(0x40020), 1u << 31);
    EXPECT_EQ(g_model->reg(0x9C0C0), 2u << 28);
    EXPECT_EQ(g_model->reg(0x84000 + 8 * 29), 4u << 16);
    EXPECT_EQ(g_out, (std::vector<std::string>{"5", "1"}));
}

// Bits 8 and 9 survive every read-modify-write; only a test with the
// clear request clears the one it tests.
TEST_F(Pmgr, StatusFlagsAreClearedOnlyByTheirTest) {
    g_model->set_reg(kDomain8, 0x300);
    static uint8_t flag0, flag1;
    h.run_as_thread([] {
        start();
        set(ZIV_PMGR_SET_BIT28, 8, 1);
        auto test = [](uint32_t slot, uint8_t* out, uint32_t clear) {
            return ZIV_DEVICE_METHOD(ZIV_dev_pmgr, slot, ziv_pmgr_test_t)(ZIV_dev_pmgr, 8, out, clear);
        };
        test(ZIV_PMGR_TEST_STATUS1, &flag1, 0);
        test(ZIV_PMGR_TEST_STATUS0, &flag0, 1);
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(flag0, 1u);
    EXPECT_EQ(flag1, 1u);
    EXPECT_EQ(hex(g_model->reg(kDomain8)), "0x10000200");
}

TEST_F(Pmgr, ResetPulseSetsAndClearsTheResetBit) {
    static ziv_status_t status;
    h.run_as_thread([] {
        start();
        status = _ziv_pmgr_reset(ZIV_dev_pmgr, 1);
    });
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(status, 0u);
    std::vector<std::string> resets;
    for (auto& w : g_model->writes())
        if (w.first == kDomain1) resets.push_back(hex(w.second));
    EXPECT_EQ(resets, (std::vector<std::string>{"0x80000000", "0x0"}));
}

}  // namespace

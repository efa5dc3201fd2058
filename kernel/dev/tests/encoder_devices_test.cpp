// The video-encoder build's devices: the general-purpose-register control
// device over a window of registers (DRAM standing in for them here), and
// the second mailbox pair on channel 1 of the wrapper's mailbox block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "mbox/mailbox.h"
#include "sim/core/dram.h"
#include "ziv/gpr_control.h"

namespace {

using chip_test::note;
using ziv_test::hex;

constexpr uint64_t kRegisters = 0x00500000;  // DRAM in place of the register window
constexpr uint32_t kLast = 15;               // a window of sixteen registers given to the device

class EncoderDevices : public chip_test::Fixture {};

ziv_status_t gpr_write(uint32_t index, uint32_t value) {
    return ZIV_DEVICE_METHOD(ZIV_DEV_GPR_CONTROL, ZIV_GPR_WRITE, ziv_gpr_write_t)(ZIV_DEV_GPR_CONTROL, index, value);
}
ziv_status_t gpr_read(uint32_t index, uint32_t* out) {
    return ZIV_DEVICE_METHOD(ZIV_DEV_GPR_CONTROL, ZIV_GPR_READ, ziv_gpr_read_t)(ZIV_DEV_GPR_CONTROL, index, out);
}

TEST_F(EncoderDevices, GeneralPurposeRegistersAreWrittenAndReadByIndexWithinTheWindow) {
    run([] {
        uint32_t value = 0;
        note("before start " + hex(gpr_write(0, 1)));
        ZIV_dev_configure_mmio(ZIV_DEV_GPR_CONTROL, kRegisters, 4 * (kLast + 1));
        note("start " + hex(ZIV_DEVICE_CONTROL(ZIV_DEV_GPR_CONTROL, ZIV_DEV_START, 0, nullptr)));
        note("write " + hex(gpr_write(3, 0xCAFE)) + ", last " + hex(gpr_write(kLast, 7)) + ", past " +
             hex(gpr_write(kLast + 1, 1)));
        chip_test::board().soc().dram().write(kRegisters + 4 * 5, "\x44\x33\x22\x11", 4);
        ziv_status_t st = gpr_read(5, &value);
        note("read " + hex(st) + " " + hex(value) + ", past " + hex(gpr_read(kLast + 1, &value)));
        note("unknown op " + hex(ZIV_DEVICE_CONTROL(ZIV_DEV_GPR_CONTROL, 40, 0, nullptr)));
    });
    EXPECT_EQ(chip_test::g_log,
              (std::vector<std::string>{"before start 0x80000008", "start 0x0", "write 0x0, last 0x0, past 0x80000001",
                                        "read 0x0 0x11223344, past 0x80000001", "unknown op 0x80000003"}));
    uint32_t stored = 0;
    ASSERT_TRUE(h.soc().dram().read(kRegisters + 4 * 3, &stored, sizeof stored));
    EXPECT_EQ(stored, 0xCAFEu);
}

TEST_F(EncoderDevices, TheSecondMailboxPairIsChannelOneOfTheWrapperBlock) {
    run([] {
        for (_ziv_device* d : {ZIV_dev_tyxo_inbox, ZIV_dev_tyxo_outbox}) {
            uint32_t format = 0;
            ziv_status_t st = ZIV_DEVICE_CONTROL(d, ZIV_DEV_START, 0, nullptr);
            ZIV_DEVICE_CONTROL(d, ZIV_MAILBOX_OP_FORMAT, 0, &format);
            auto* m = reinterpret_cast<_ziv_mailbox*>(d);
            note("start " + hex(st) + " format " + hex(format) + " control " + hex(m->control) + " send " +
                 hex(m->send_pair));
        }
    });
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"start 0x0 format 0x100 control 0x118 send 0x840",
                                                          "start 0x0 format 0x100 control 0x11c send 0x860"}));
}

}  // namespace

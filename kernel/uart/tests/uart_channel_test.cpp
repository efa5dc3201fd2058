// The DMA client's channel buffers: a receive buffer at the memory-cookie
// alignment handed to the channel's device and started with the same
// address; release frees what the helpers allocated and leaves a lent
// buffer to its owner; the channel's interrupt reaches its handler.
#include <string>
#include <vector>

#include "platform/tests/platform_test_util.h"
#include "ziv/heap.h"
#include "ziv/thread.h"
#include "ziv/uart_channel.h"
#include "ziv/vm.h"

namespace platform_test {
namespace {

using UartChannel = Fixture;

// The stub methods write here and the test reads it after run returns. The first test clears it
// before use because it checks entries by index.
std::vector<std::string> g_device;
// Result the stub gives for the hand step, so a test can turn an accepted buffer into a refused
// one between two setups.
ziv_status_t g_hand_status;
// Slots 0 to 2 are null, so a channel on this device must not reach them; slot 3 takes the handed
// buffer and slot 4 the start.
const ziv_method_t kChannelDevice[5] = {
    nullptr,
    nullptr,
    nullptr,
    ZIV_METHOD(+[](_ziv_device*, uint64_t physical, uint64_t bytes) {
        g_device.push_back("hand " + hex(physical) + " " + std::to_string(bytes));
        return g_hand_status;
    }),
    ZIV_METHOD(+[](_ziv_device*, uint64_t physical, uint64_t bytes) {
        g_device.push_back("start " + hex(physical) + " " + std::to_string(bytes));
        return ZIV_ST_OK;
    }),
};
_ziv_device g_channel_device = {kChannelDevice, {}};

TEST_F(UartChannel, ReceiveBufferIsAlignedHandedAndStartedAndReleaseFreesOnlyItsOwn) {
    // Static because the thread body captures nothing, while the assertions after run still need
    // the value.
    static uint64_t expected_physical;
    run([] {
        ziv_test::become_thread("init", 30);
        g_device.clear();
        g_hand_status = ZIV_ST_OK;
        _ziv_uart_channel channel{&g_channel_device, {}, {}, 0, 0};
        note("setup " + hex(ZIV_uart_channel_setup_receive(&channel, 512)));
        ZIV_vm_virt_to_phys(reinterpret_cast<uintptr_t>(channel.receive.address), &expected_physical);
        // The mask 0x3FFF tests for a 16 KiB boundary: an address ending in 0x4000 passes, one
        // ending in 0x2000 fails.
        note(std::string("aligned ") +
             ((reinterpret_cast<uintptr_t>(channel.receive.address) & 0x3FFF) == 0 ? "yes" : "no") + ", remembered " +
             (channel.handed_physical == expected_physical ? "yes" : "no"));
        // Sampled right before the release, so a larger figure afterwards comes from the receive
        // buffer and not from earlier work.
        size_t before = ZIV_heap_free();
        ZIV_uart_channel_release(&channel, ZIV_UART_RECEIVE);
        note(std::string("own buffer freed ") + (ZIV_heap_free() > before ? "yes" : "no"));

        static uint8_t lent[64] = {7};
        // The transmit side gets static storage, which the heap never gave out. Release must leave
        // both the free total and the first byte alone, yet drop the address.
        channel.transmit = _ziv_uart_buffer{lent, sizeof lent, 1};
        before = ZIV_heap_free();
        ZIV_uart_channel_release(&channel, ZIV_UART_TRANSMIT);
        note(std::string("lent buffer kept ") + (ZIV_heap_free() == before && lent[0] == 7 ? "yes" : "no") +
             ", forgotten " + (channel.transmit.address == nullptr ? "yes" : "no"));
        note("bad side " + hex(ZIV_uart_channel_release(&channel, 2)));

        // From here the stub refuses the buffer, and setup must return that status instead of
        // going on to start.
        g_hand_status = ZIV_ST_BUSY;
        note("refused hand " + hex(ZIV_uart_channel_setup_receive(&channel, 512)));
        ZIV_uart_channel_release(&channel, ZIV_UART_RECEIVE);
        ziv_test::park();
    });
    // Two entries come from the first setup and one from the refused hand; a fourth would mean the
    // device was started after refusing its buffer.
    ASSERT_EQ(g_device.size(), 3u);
    EXPECT_EQ(g_device[0], "hand " + hex(expected_physical) + " 512");
    EXPECT_EQ(g_device[1], "start " + hex(expected_physical) + " 512");
    EXPECT_EQ(g_log, (std::vector<std::string>{"setup 0x0", "aligned yes, remembered yes", "own buffer freed yes",
                                               "lent buffer kept yes, forgotten yes", "bad side 0x80000001",
                                               "refused hand 0x80000006"}));
}

TEST_F(UartChannel, TheHookedInterruptReachesItsHandler) {
    run([] {
        ziv_test::become_thread("init", 30);
        // The line is configured at the interrupt controller before the channel hooks it and
        // before it is raised.
        ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_CONFIGURE, ziv_intc_configure_t)
        (ZIV_dev_wrapper_icu, kTestLine, ZIV_INTC_OPT_CLEAR_BEFORE_HANDLING);
        _ziv_uart_channel channel{&g_channel_device, {}, {}, 0, kTestLine};
        // The device address serves as the context, so the handler can tell whether its own
        // pointer came back.
        note("hook " + hex(ZIV_uart_channel_hook_interrupt(
                           &channel, +[](void* c) { note(c == &g_channel_device ? "handler" : "wrong context"); },
                           &g_channel_device)));
        raise_test_line();
        ziv_test::park();
    });
    // The whole log is compared, so a second handler call for the single raise would fail as well.
    EXPECT_EQ(g_log, (std::vector<std::string>{"hook 0x0", "handler"}));
}

}  // namespace
}  // namespace platform_test

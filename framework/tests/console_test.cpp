/*
 * Runs the kernel console against a fake UART whose method table leads to two local functions.
 * Those find the running test's record through gFake, which must be set before the console touches
 * the device. One test compares the control requests made while an input device is set up; the
 * other follows characters to two registered outputs.
 */
#include <vector>

#include "fixture.h"
#include "framework/console/kernel_console.h"
#include "ziv/uart.h"

namespace fwtest {
namespace {

// A UART stand-in: records its control requests, takes a byte only on
// every second try (a full FIFO in between), can refuse receive callbacks.
struct sFakeUart {
    _ziv_device device;
    bool receiveCallbacks;
    bool modemCallbacks;
    std::vector<uint32_t> ops;
    std::vector<uint64_t> args;
    std::string written;
    int tries;
};
// Points at a local of the running test, so it is valid only while that test or loop pass lasts.
sFakeUart* gFake;

ziv_status_t fakeControl(_ziv_device*, uint32_t op, uint64_t argument, void*) {
    // Recorded before any refusal, so a refused request shows up in the list too.
    gFake->ops.push_back(op);
    gFake->args.push_back(argument);
    if (op == ZIV_UART_OP_RECEIVE_CALLBACK && !gFake->receiveCallbacks) return ZIV_ST_NOT_SUPPORTED;
    if (op == ZIV_UART_OP_MODEM_CALLBACK && !gFake->modemCallbacks) return ZIV_ST_NOT_SUPPORTED;
    return ZIV_ST_OK;
}

ziv_status_t fakeTransfer(_ziv_device*, uint32_t flags, uint8_t* buffer, uint32_t* count) {
    if (flags != ZIV_UART_XFER_TRANSMIT) return ZIV_ST_INVALID_PARAMETER;
    // Odd tries return OK with a count of 0, so a caller must look at the count and not just the
    // status. Four written bytes take eight tries.
    if (++gFake->tries % 2) {
        *count = 0;
        return ZIV_ST_OK;
    }
    gFake->written += static_cast<char>(*buffer);
    return ZIV_ST_OK;
}

// Position matters: control sits in slot 0 and transfer in slot 1.
const ziv_method_t kFakeMethods[] = {reinterpret_cast<ziv_method_t>(&fakeControl),
                                     reinterpret_cast<ziv_method_t>(&fakeTransfer), nullptr, nullptr, nullptr};

TEST(KernelConsole, InputSetUpByWhatTheDeviceOffers) {
    struct Case {
        bool receive, modem;
        std::vector<uint32_t> ops;
        uint8_t interrupts;
    };
    // A refused receive callback ends the setup after request 21. A refused modem callback only
    // drops request 33.
    const Case cases[] = {
        {false, false, {21}, 0},
        {true, true, {21, 34, 33, 37}, 1},
        {true, false, {21, 34, 37}, 1},
    };
    for (const Case& c : cases) {
        Framework f;
        sFakeUart fake{{kFakeMethods, {}}, c.receive, c.modem, {}, {}, {}, 0};
        gFake = &fake;
        // 9 is neither of the expected values, so a field that was never copied shows.
        uint8_t interrupts = 9;
        f.run([&] {
            static ZIV_console console;
            // The console is static and outlives a loop pass, so it is cleared for each case.
            console = {};
            ZIV_console_set_input_device(&console, &fake.device);
            interrupts = console.inputInterrupts;
        });
        EXPECT_EQ(fake.ops, c.ops) << c.receive << c.modem;
        EXPECT_EQ(interrupts, c.interrupts);
        if (c.ops.size() == 4) {
            EXPECT_EQ(fake.args[2], 4u);  // receive trigger level
        }
        if (c.ops.size() >= 3) {
            EXPECT_EQ(fake.args.back(), c.modem ? 1u : 0u);  // FIFOs on or off
        }
    }
}

TEST(KernelConsole, EveryOutputGetsEveryCharacter) {
    Framework f;
    sFakeUart fake{{kFakeMethods, {}}, true, true, {}, {}, {}, 0};
    gFake = &fake;
    int results[3] = {};
    f.run([&] {
        ZIV_console_add_output_device(&ZIV_console_default, &fake.device);
        // Adding the same device again makes a second output, which is why each character appears
        // twice.
        ZIV_console_add_output_device(&ZIV_console_default, &fake.device);
        results[0] = ZIV_console_putchar('o');
        results[1] = ZIV_console_putchar('k');
        results[2] = static_cast<int>(ZIV_console_default.outputCount);
    });
    // "ookk" and not "okok": a character reaches both outputs before the next one starts.
    EXPECT_EQ(fake.written, "ookk");
    EXPECT_EQ(results[0], 'o');
    EXPECT_EQ(results[1], 'k');
    EXPECT_EQ(results[2], 2);
}

}  // namespace
}  // namespace fwtest

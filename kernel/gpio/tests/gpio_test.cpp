// The GPIO driver against the GPIO block model: the register value a
// configuration word builds, the group a pin's bank is served by, edge and
// level interrupts through the group lines, debounce, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/devices/gpio_block.h"
#include "testing/harness.h"
#include "ziv/gpio.h"
#include "ziv/interrupts.h"
#include "ziv/thread_mutex.h"

namespace {

using ziv_test::hex;

constexpr uint64_t kBase0 = 0x24A820000ull, kBase1 = 0x23D1F0000ull;
constexpr std::array<unsigned, 7> kLines0 = {64, 65, 66, 67, 68, 69, 70};
constexpr std::array<unsigned, 7> kLines1 = {72, 73, 74, 75, 76, 77, 78};
constexpr uint64_t kDebounceTicks = 24 * 100;  // 100 µs

sim::GpioBlock* g_model;
sim::GpioBlock* g_model1;
std::vector<std::string> g_log;
unsigned g_calls;
_ziv_semaphore g_sema;

_ziv_device* gpio(unsigned n = 0) { return n ? &ZIV_dev_gpio_1.base : &ZIV_dev_gpio_0.base; }
ziv_status_t start(unsigned n = 0) { return ZIV_DEVICE_CONTROL(gpio(n), ZIV_DEV_START, 0, nullptr); }
ziv_status_t configure(uint32_t pin, uint32_t word, const ziv_gpio_intr_args* args = nullptr, unsigned n = 0) {
    return ZIV_DEVICE_METHOD(gpio(n), ZIV_GPIO_CONFIGURE, ziv_gpio_configure_t)(gpio(n), pin, word, args);
}
ziv_status_t interrupt_mode(uint32_t pin, uint32_t on) {
    return ZIV_DEVICE_METHOD(gpio(), ZIV_GPIO_INTERRUPT_MODE, ziv_gpio_interrupt_mode_t)(gpio(), pin, on);
}
ziv_status_t write_pin(uint32_t pin, uint32_t value) {
    return ZIV_DEVICE_METHOD(gpio(), ZIV_GPIO_WRITE, ziv_gpio_write_t)(gpio(), pin, value);
}
ziv_status_t read_pin(uint32_t pin, uint8_t* out) {
    return ZIV_DEVICE_METHOD(gpio(), ZIV_GPIO_READ, ziv_gpio_read_t)(gpio(), pin, out);
}

void count_call(void* argument) {
    ++g_calls;
    g_log.push_back("call " + std::to_string(reinterpret_cast<uintptr_t>(argument)));
}
const ziv_gpio_intr_args kCallback = {nullptr, count_call, reinterpret_cast<void*>(7), 0};
const ziv_gpio_intr_args kDebounced = {nullptr, count_call, reinterpret_cast<void*>(7), kDebounceTicks};

// The pin level changes outside the chip; the edge is taken within a few µs.
void drive(unsigned pin, bool level, sim::GpioBlock* model = nullptr) {
    (model ? model : g_model)->set_input(pin, level);
    thrd_sleep(5);
}

uint32_t group_field(uint32_t pin, sim::GpioBlock* model = nullptr) {
    return ((model ? model : g_model)->pin_register(pin) >> 16) & 7;
}
uint32_t mode_field(uint32_t pin) { return (g_model->pin_register(pin) >> 1) & 7; }

class Gpio : public ::testing::Test {
protected:
    void SetUp() override {
        model_ = std::make_unique<sim::GpioBlock>(h.board().intc(), kLines0);
        model_->attach(h.board().soc().bus(), kBase0);
        model1_ = std::make_unique<sim::GpioBlock>(h.board().intc(), kLines1);
        model1_->attach(h.board().soc().bus(), kBase1);
        g_model = model_.get();
        g_model1 = model1_.get();
        g_log.clear();
        g_calls = 0;
    }
    void run(std::function<void()> body, uint64_t us = 5000) {
        h.run_as_thread(std::move(body), us);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }

    // Declared before the harness: the models outlive the cores.
    std::unique_ptr<sim::GpioBlock> model_, model1_;
    ziv_test::KernelHarness h;
};

constexpr uint32_t pull(uint32_t code) { return code << ZIV_GPIO_CFG_PULL_SHIFT; }
constexpr uint32_t style(uint32_t code) { return code << ZIV_GPIO_CFG_STYLE_SHIFT; }
constexpr uint32_t drive_code(uint32_t code) { return code << ZIV_GPIO_CFG_DRIVE_SHIFT; }
constexpr uint32_t input_style(uint32_t code) { return code << ZIV_GPIO_CFG_INPUT_STYLE_SHIFT; }
constexpr uint32_t mode_bits(uint32_t mode) { return mode << 1; }
constexpr uint32_t kIe = 1u << 9;

struct WordCase {
    uint32_t pin;
    uint32_t word;
    uint32_t expected;  // the pin register afterwards
};

TEST_F(Gpio, ConfigurationWordsBuildThePinRegisterAndKeepWhatTheySayToKeep) {
    static const WordCase cases[] = {
        // Output, data 1, pull code 1, style on bit 13, drive 0b10_01, bit 14 set.
        {1, ZIV_GPIO_MODE_OUTPUT | ZIV_GPIO_CFG_DATA | pull(1) | style(1) | drive_code(0x9) | input_style(3),
         1 | mode_bits(1) | 0x180 | (1u << 13) | (1u << 10) | (2u << 22) | (1u << 14)},
        // Input keeps pull, style, drive and bit 14; data written 0.
        {1, ZIV_GPIO_MODE_INPUT | pull(4),
         mode_bits(0) | kIe | 0x180 | (1u << 13) | (1u << 10) | (2u << 22) | (1u << 14)},
        // Selection 1 clears bit 14.
        {1, ZIV_GPIO_MODE_INPUT | pull(4) | input_style(1),
         mode_bits(0) | kIe | 0x180 | (1u << 13) | (1u << 10) | (2u << 22)},
        {2, ZIV_GPIO_MODE_FUNCTION2 | pull(3) | style(2), mode_bits(7) | (2u << 5) | 0x100 | (1u << 15)},
        {2, ZIV_GPIO_MODE_OFF | pull(4) | style(3), mode_bits(7) | 0x100},
        {4, ZIV_GPIO_MODE_FUNCTION1 | pull(2), mode_bits(7) | (1u << 5) | kIe | 0x80},
        {4, ZIV_GPIO_MODE_FUNCTION3 | pull(0), mode_bits(7) | (3u << 5)},
        {6, ZIV_GPIO_MODE_OUTPUT_INPUT | ZIV_GPIO_CFG_DATA, 1 | mode_bits(1) | kIe},
    };
    static std::vector<uint32_t> registers;
    registers.clear();
    run([] {
        start();
        for (const WordCase& c : cases) {
            configure(c.pin, c.word);
            registers.push_back(g_model->pin_register(c.pin));
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(hex(registers[i]), hex(cases[i].expected)) << "case " << i;
}

TEST_F(Gpio, InputEnableIsWrittenBeforeTheRestWhenItTurnsOnAndAfterItWhenItTurnsOff) {
    static size_t mark;
    run([] {
        start();
        configure(1, ZIV_GPIO_MODE_OUTPUT | ZIV_GPIO_CFG_DATA);
        mark = g_model->writes().size();
        configure(1, ZIV_GPIO_MODE_INPUT);
        configure(1, ZIV_GPIO_MODE_OUTPUT);
    });
    std::vector<std::string> writes;
    for (size_t i = mark; i < g_model->writes().size(); ++i)
        if (g_model->writes()[i].first == 4) writes.push_back(hex(g_model->writes()[i].second));
    EXPECT_EQ(writes, (std::vector<std::string>{
                          hex(1 | mode_bits(1) | kIe), hex(mode_bits(0) | kIe),  // on: enable first
                          hex(mode_bits(1) | kIe), hex(mode_bits(1)),            // off: enable last
                      }));
}

TEST_F(Gpio, WriteAndReadMoveBitZero) {
    static uint8_t levels[3];
    run([] {
        start();
        configure(3, ZIV_GPIO_MODE_OUTPUT_INPUT);
        write_pin(3, 1);
        read_pin(3, &levels[0]);
        write_pin(3, 0x10);  // only bit 0 counts
        read_pin(3, &levels[1]);
        configure(5, ZIV_GPIO_MODE_INPUT);
        g_model->set_input(5, true);
        read_pin(5, &levels[2]);
    });
    EXPECT_EQ(levels[0], 1);
    EXPECT_EQ(levels[1], 0);
    EXPECT_EQ(levels[2], 1);
    EXPECT_FALSE(g_model->pad_level(3));
}

TEST_F(Gpio, ABankKeepsItsGroupAndANewBankTakesTheLeastLoadedUnreservedGroup) {
    static std::vector<uint32_t> groups;
    groups.clear();
    run([] {
        start();
        for (uint32_t pin : {3u, 5u, 40u, 70u, 100u}) {
            configure(pin, ZIV_GPIO_MODE_RISING, &kCallback);
            groups.push_back(group_field(pin));
        }
        drive(40, true);  // bank 1 on group 1's line
        drive(100, true);
    });
    EXPECT_EQ(groups, (std::vector<uint32_t>{0, 0, 1, 2, 3}));
    EXPECT_EQ(g_calls, 2u);
}

TEST_F(Gpio, ReservedGroupsAreNeverChosenAndTiesGoToTheFirst) {
    static std::vector<uint32_t> groups;
    groups.clear();
    run([] {
        ZIV_dev_gpio_1.reserved_groups = 5;
        start(1);
        for (uint32_t pin : {3u, 40u, 70u, 8u}) {
            configure(pin, ZIV_GPIO_MODE_RISING, &kCallback, 1);
            groups.push_back(group_field(pin, g_model1));
        }
        drive(70, true, g_model1);  // group 5 of the second controller: line 77
    });
    EXPECT_EQ(groups, (std::vector<uint32_t>{5, 6, 5, 5}));
    EXPECT_EQ(g_calls, 1u);
}

TEST_F(Gpio, EdgesWithoutDebounceCallEveryTimeAndSignalTheSemaphore) {
    static ziv_status_t waits[2];
    run([] {
        start();
        ZIV_semaphore_init(&g_sema);
        static const ziv_gpio_intr_args both = {&g_sema, count_call, reinterpret_cast<void*>(3), 0};
        configure(9, ZIV_GPIO_MODE_FALLING, &both);
        g_model->set_input(9, true);
        drive(9, false);
        waits[0] = ZIV_semaphore_wait_timeout(&g_sema, 10);
        drive(9, true);  // a rise is not a falling edge
        waits[1] = ZIV_semaphore_wait_timeout(&g_sema, 10);
        drive(9, false);
    });
    EXPECT_EQ(hex(waits[0]), "0x0");
    EXPECT_EQ(hex(waits[1]), hex(ZIV_ST_TIMEOUT));
    EXPECT_EQ(g_log, (std::vector<std::string>{"call 3", "call 3"}));
}

TEST_F(Gpio, ADebouncedEdgeCallsOnceAndTheExpiryCallsAgainOnlyWhenTheLevelChanged) {
    static std::vector<unsigned> calls;
    calls.clear();
    run([] {
        start();
        configure(12, ZIV_GPIO_MODE_ANY_EDGE, &kDebounced);
        drive(12, true);
        drive(12, false);  // bounces inside the 100 µs
        drive(12, true);
        calls.push_back(g_calls);
        thrd_sleep(200);  // expiry: the level is the one of the edge
        calls.push_back(g_calls);
        drive(12, false);  // a new edge, then a glitch back...
        drive(12, true);
        thrd_sleep(200);  // ...the expiry sees the level changed: called again
        calls.push_back(g_calls);
    });
    EXPECT_EQ(calls, (std::vector<unsigned>{1, 1, 3}));
}

TEST_F(Gpio, ALevelModeMasksThePinUntilItsInterruptModeIsTurnedOnAgain) {
    static std::vector<std::string> seen;
    seen.clear();
    run([] {
        start();
        configure(20, ZIV_GPIO_MODE_HIGH, &kCallback);
        drive(20, true);
        thrd_sleep(50);  // the level holds, but the pin is masked
        seen.push_back(std::to_string(g_calls) + " mode " + std::to_string(mode_field(20)));
        seen.push_back(hex(interrupt_mode(20, 1)));
        thrd_sleep(5);
        seen.push_back(std::to_string(g_calls) + " mode " + std::to_string(mode_field(20)));
        g_model->set_input(20, false);
        seen.push_back(hex(interrupt_mode(20, 1)));
        thrd_sleep(50);
        seen.push_back(std::to_string(g_calls) + " mode " + std::to_string(mode_field(20)));
        seen.push_back(hex(interrupt_mode(20, 0)));
        seen.push_back("off mode " + std::to_string(mode_field(20)));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1 mode 7", "0x0", "2 mode 7", "0x0", "2 mode 4", "0x0", "off mode 7"}));
}

TEST_F(Gpio, EitherEdgeModeSkipsAPendingPinWhoseLevelIsTheLastOneSeen) {
    run([] {
        start();
        configure(33, ZIV_GPIO_MODE_ANY_EDGE, &kCallback);
        uint32_t state = ZIV_disable_interrupts();
        g_model->set_input(33, true);  // rise and fall while masked: one pending bit
        g_model->set_input(33, false);
        ZIV_restore_interrupts(state);
        thrd_sleep(5);
        g_log.push_back("after a pulse " + std::to_string(g_calls));
        drive(33, true);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"after a pulse 0", "call 7"}));
}

TEST_F(Gpio, ANonInterruptModeClearsThePendingBitAndFreesTheRecord) {
    static ziv_status_t after;
    run([] {
        start();
        configure(34, ZIV_GPIO_MODE_RISING, &kCallback);
        uint32_t state = ZIV_disable_interrupts();
        g_model->set_input(34, true);
        g_log.push_back("pending " + hex(g_model->pending(0, 1)));
        configure(34, ZIV_GPIO_MODE_INPUT);
        g_log.push_back("pending " + hex(g_model->pending(0, 1)));
        ZIV_restore_interrupts(state);
        thrd_sleep(5);
        after = interrupt_mode(34, 1);
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"pending 0x4", "pending 0x0"}));
    EXPECT_EQ(hex(after), hex(ZIV_ST_INVALID_PARAMETER));
}

TEST_F(Gpio, TenInterruptRecordsAndTheRefusals) {
    static std::vector<std::string> st;
    st.clear();
    run([] {
        start();
        for (uint32_t pin = 0; pin < ZIV_GPIO_RECORDS; ++pin) configure(pin, ZIV_GPIO_MODE_RISING, &kCallback);
        st.push_back(hex(configure(10, ZIV_GPIO_MODE_RISING, &kCallback)));  // all in use
        st.push_back(hex(configure(9, ZIV_GPIO_MODE_FALLING, &kCallback)));  // pin 9 keeps its record
        configure(0, ZIV_GPIO_MODE_OUTPUT);
        st.push_back(hex(configure(10, ZIV_GPIO_MODE_RISING, &kCallback)));  // pin 0's record freed
        st.push_back(hex(configure(11, ZIV_GPIO_MODE_UNSUPPORTED)));
        st.push_back(hex(configure(11, 13)));
        st.push_back(hex(configure(512, ZIV_GPIO_MODE_INPUT)));
        st.push_back(hex(configure(11, ZIV_GPIO_MODE_INPUT | pull(5))));
        st.push_back(hex(interrupt_mode(11, 1)));
        st.push_back(hex(read_pin(11, nullptr)));
        st.push_back(hex(write_pin(512, 1)));
        uint8_t level;
        st.push_back(hex(read_pin(512, &level)));
        for (uint32_t op : {2u, 4u, 5u, 6u, 7u, 9u})
            st.push_back(std::to_string(op) + " " + hex(ZIV_DEVICE_CONTROL(gpio(), op, 0, nullptr)));
        ZIV_dev_gpio_1.reserved_groups = 7;
        st.push_back(hex(start(1)));
    });
    EXPECT_EQ(
        st, (std::vector<std::string>{"0x80000005", "0x0", "0x0", "0x8000000b", "0x80000001", "0x80000001",
                                      "0x80000001", "0x80000001", "0x80000001", "0x80000001", "0x80000001", "2 0x0",
                                      "4 0x0", "5 0x0", "6 0x80000003", "7 0x80000003", "9 0x80000003", "0x80000001"}));
}

TEST_F(Gpio, AnInterruptModeWithoutSemaphoreOrCallbackStopsTheCore) {
    static const ziv_gpio_intr_args empty = {nullptr, nullptr, nullptr, 0};
    h.run_as_thread([] {
        start();
        configure(1, ZIV_GPIO_MODE_RISING, &empty);
    });
    ASSERT_TRUE(h.halted());
    std::string message = h.halt_message();
    EXPECT_EQ(message.rfind("ASSERTION FAILED: dev_gpio:", 0), 0u) << message;
    EXPECT_NE(message.find("\n\tintr_args->sema || intr_args->callback"), std::string::npos) << message;
}

}  // namespace

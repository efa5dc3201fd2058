// The framebuffer driver's life: its threads, the boot arguments read at
// start-up, the start for the host ("A401", "D597", "A406"), the host
// having no display clients left ("A462"), power requests ("A475"), and
// waiting for swaps ("A466") with its modes, time-out, cancel and stop.
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/framebuffer/props/runtime_property.h"
#include "display/runtime/startup/boot_args.h"
#include "kernel/testing/harness.h"

namespace {

using driver_test::Client;
using driver_test::Driver;
using driver_test::Outstanding;
using driver_test::through;
using Bytes = Client::Bytes;
using qumb_test::lines_with;

constexpr uint32_t kCancelled = 0x80000103u, kBusy = 0x80000006u, kBad = 0x80000001u;

uint32_t category(uint32_t status) { return GLB::statusCategory(status); }

// The loader's boot information with boot arguments allowed.
std::vector<uint8_t> boot_info_allowing() {
    std::vector<uint8_t> b(21, 0);
    b[0] = 3;
    b[16] = 1;
    b[20] = 1;
    return b;
}

TEST(DriverStart, BootArgumentsReadAtStartUp) {
    struct Case {
        const char* args;
        uint32_t benchmarkNs;
        bool edr;
    };
    const Case cases[] = {
        {"", 0, true},
        {"glb_benchmark_fps=60", 16666666, true},
        {"glb_benchmark_fps=0 glb_enable_edr_scaling=0", 0, false},
        {"glb_enable_edr_scaling=1", 0, true},
    };
    for (const Case& c : cases) {
        ziv_test::KernelHarness harness;
        ASSERT_TRUE(harness.loader().patch("BtIn", boot_info_allowing()));
        uint32_t benchmark = ~0u;
        bool edr = !c.edr, started = false;
        harness.run_as_thread([&] {
            boot_args_set(c.args, strlen(c.args) + 1);
            GLB::Glassboard* driver = GLB::Glassboard::withInstance(1);
            started = driver->start_velbo();
            benchmark = driver->benchmark_period_ns();
            edr = driver->edr_scaling_enabled();
            driver->release();
        });
        EXPECT_TRUE(started) << c.args;
        EXPECT_EQ(benchmark, c.benchmarkNs) << c.args;
        EXPECT_EQ(edr, c.edr) << c.args;
    }
}

TEST(DriverStart, ADisabledDisplayFailsToLoadAndKeepsItsBootLog) {
    ziv_test::KernelHarness harness;
    ASSERT_TRUE(harness.loader().patch("BtIn", boot_info_allowing()));
    bool started = true;
    std::string log;
    harness.run_as_thread([&] {
        const char args[] = "glb_disable_display=1";
        boot_args_set(args, sizeof args);
        GLB::Glassboard* driver = GLB::Glassboard::withInstance(1);
        started = driver->start_velbo();
        log = GLB::Glassboard::bootLog(driver->instance_index());
        driver->release();
    });
    EXPECT_FALSE(started);
    EXPECT_EQ(log, "Display disabled using boot-arg glb_disable_display\n");
}

TEST_F(Driver, StartsForTheHostOnlyAfterTheBootLoaderStage) {
    Bytes early, late, generation;
    std::vector<std::string> callsBefore;
    bool hasThreads = false;
    run_driver([&](GLB::Glassboard& driver) {
        hasThreads = driver.getWorkloop() && driver.getLowWorkloop() && driver.gate()->inGate() == false;
        early = through({GLB::fourcc("A401"), {}, 1});
        callsBefore = answers_->calls();
        EXPECT_TRUE(driver.start_velbo());
        late = through({GLB::fourcc("A401"), {}, 1});
        generation = through({GLB::fourcc("A406"), {}, 4});
    });
    EXPECT_TRUE(hasThreads);
    EXPECT_EQ(early, Bytes{0});
    EXPECT_TRUE(callsBefore.empty()) << "nothing sent before the boot-loader stage";
    EXPECT_EQ(lines_with("Driver didn't load in Velbo").size(), 1u);
    EXPECT_EQ(late, Bytes{1});
    EXPECT_EQ(answers_->calls(), std::vector<std::string>{"D597"});
    ASSERT_EQ(generation.size(), 4u);
    EXPECT_GE(generation[0], 2) << "each start takes the next generation";
}

// With no clients left the host is asked whether to keep the display, and
// when not the display is released and the default framebuffer comes back.
TEST_F(Driver, NoClientsLeft) {
    struct Case {
        bool active;
        uint32_t keep;
        std::vector<std::string> calls;
        bool keepOnScreen = false;
    };
    const Case cases[] = {
        {false, 0, {}},
        {true, 1, {"D596"}},
        {true, 0, {"D596", "D588", "D584", "D595"}},
        {true, 0, {}, true},  // keep-on-screen: nothing asked, nothing submitted
    };
    std::vector<std::vector<std::string>> calls;
    std::vector<Bytes> outs;
    run_linked([&] {
        GLB::registerFramebufferCallees();
        for (const Case& c : cases) {
            answers_ = std::make_unique<sim::GlazonDriverHost>(*peer_);
            answers_->keep_display = c.keep;
            GLB::Glassboard* driver = GLB::Glassboard::withInstance(0);
            driver->swaps().setDisplay({1920, 1080}, c.active);
            EXPECT_TRUE(driver->start_velbo());
            driver->power_request(1, 0, nullptr);
            if (c.keepOnScreen) {  // a shown swap asked to stay
                GLB::GLBSwap keep = {};
                driver->swap_start(&keep.swapId, nullptr);
                keep.KeepOnScreen = 1;
                GLB::Surface* none[3] = {};
                driver->swap_submit_lyx(&keep, none, nullptr);
                driver->swaps().begin();
                driver->swaps().complete(true);
            }
            unsigned queuedBefore = driver->swaps().queued().count();
            outs.push_back(through({GLB::fourcc("A462"), {0}, 4}));
            EXPECT_EQ(driver->swaps().queued().count(), queuedBefore);
            calls.push_back(answers_->calls());
            driver->release();
        }
    });
    ASSERT_EQ(calls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(calls[i], cases[i].calls) << i;
        EXPECT_EQ(outs[i], Bytes({1, 0, 0, 0})) << "the display requested";
    }
}

TEST_F(Driver, PowerRequestsSetPowerOrDisplay) {
    std::vector<Bytes> outs;
    uint32_t power = 9;
    run_driver([&](GLB::Glassboard& driver) {
        auto request = [&](uint64_t value, uint8_t kind) {
            Bytes in(10, 0);
            memcpy(in.data(), &value, 8);
            in[8] = kind;
            outs.push_back(through({GLB::fourcc("A475"), in, 8}));
        };
        request(1, 0);  // display on
        request(1, 1);  // power on
        power = driver.power_on();
        request(0, 0);  // display off
    });
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[0], Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(outs[1], Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(outs[2], Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(power, 1u);
}

// Waits answered at once: by the requested display state, for swaps that
// are not on their way, without blocking, and unpowered.
TEST_F(Driver, WaitsAnsweredAtOnce) {
    std::vector<uint32_t> got;
    std::vector<uint32_t> want;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        Client::Swap swap;
        swap.id = started();
        swap.layers[0].surface = true;
        EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));  // queued
        auto wait = [&](uint8_t options, uint32_t id, uint32_t mode, uint32_t expect) {
            Client::Request r = client_.wait(options, id, mode, 0);
            got.push_back(client_.waited(r, through(r)));
            want.push_back(category(expect));
        };
        wait(0, 0, 0x80000004, 0);  // display not requested
        wait(0, 0, 0x80000003, kBusy);
        wait(0, 0, 4, 0);
        wait(0, 0, 3, kBad);
        wait(0, 77, 1, 0);  // an id not on its way
        wait(0, 77, 0, 0);
        wait(0, swap.id, 0x80000001, kBusy);
        wait(0, 0, 0x80000002, kBusy);  // the queue is not empty
        wait(0, 0, 9, kBad);            // no such mode
        driver.set_power_check_required(true);
        wait(0, swap.id, 1, 0x80000102);  // not powered
        through({GLB::fourcc("A470"), {0}, 0});
        wait(0, swap.id, 0x80000001, kBusy);
        through({GLB::fourcc("A464"), {0x10, 0, 0, 0}, 0});  // held swaps: nothing to wait for
        wait(0, swap.id, 1, 0);
        Client::Request cut = client_.wait(0, swap.id, 1, 0);
        cut.input.pop_back();  // a byte short
        got.push_back(client_.waited(cut, through(cut)));
        want.push_back(4);
    });
    EXPECT_EQ(got, want);
}

// Waits that block: until the swap completes, the time-out, a cancel, or the
// driver's stop; each answered as the swap's fate.
TEST_F(Driver, BlockingWaitsEndWithTheSwap) {
    struct Case {
        const char* what;
        uint32_t timeoutMs;
        uint32_t expect;
        uint32_t mode = 1;
    };
    const Case cases[] = {
        {"completed", 0, 0},
        {"completed within its time-out", 50, 0},
        {"shown, then replaced", 0, 0, 0},
        {"current, then completed", 0, 0},
        {"timed out", 5, kCancelled},
        {"cancelled", 0, kCancelled},
        {"stopping", 0, kCancelled},
    };
    std::vector<Outstanding> calls(std::size(cases));
    std::vector<bool> waitedWhileQueued;
    run_linked([&] {
        GLB::registerFramebufferCallees();
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            GLB::Glassboard* driver = GLB::Glassboard::withInstance(0);
            driver->swaps().setDisplay({1920, 1080}, true);
            Client::Swap swap;
            swap.id = started();
            swap.layers[0].surface = true;
            submitted(swap);
            std::string what = c.what;
            if (what == "current, then completed") driver->swaps().begin();
            if (what == "shown, then replaced") {  // on screen: mode 0 waits until it is not
                driver->swaps().begin();
                driver->swaps().complete(true);
                Client::Swap next = swap;
                next.id = started();
                submitted(next);
            }
            send(client_.wait(0, swap.id, c.mode, c.timeoutMs), calls[i]);
            ZIV_scheduler_pause(10000);
            waitedWhileQueued.push_back(!calls[i].answered());
            if (what == "completed" || what == "completed within its time-out" || what == "current, then completed" ||
                what == "shown, then replaced") {
                driver->swaps().begin();
                driver->swaps().complete(true);
            } else if (what == "cancelled") {
                driver->inGate([&] { return driver->swaps().cancel(swap.id); });
            } else if (what == "stopping") {
                through({GLB::fourcc("A403"), {}, 0});
            }
            wait_for(calls[i]);
            driver->release();
        }
    });
    ASSERT_EQ(waitedWhileQueued.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_TRUE(cases[i].timeoutMs == 5 || waitedWhileQueued[i]);
        ASSERT_TRUE(calls[i].answered());
        EXPECT_EQ(client_.waited(client_.wait(0, 0, 1, 0), calls[i].out), category(cases[i].expect));
    }
}

}  // namespace

namespace {

// A pipe whose display sleeps until the host link comes back up.
class SleepyDriver : public GLB::Glassboard {
public:
    static SleepyDriver* make() {
        auto* driver = new SleepyDriver();
        if (!driver->init(0, nullptr)) ZIV_abort("SleepyDriver");
        return driver;
    }
    bool asleep = true;

protected:
    bool displayAsleep() override { return asleep; }
    bool display_awake() override { return !asleep; }
};

// The link's power changes reach the driver through its two sources: the
// local bit and the remote state follow, and the link coming back up with
// the display awake sends the completions deferred while it slept.
TEST_F(Driver, LinkPowerChangesReachTheDriver) {
    std::vector<std::string> seen;
    run_linked([&] {
        GLB::registerFramebufferCallees();
        SleepyDriver* driver = SleepyDriver::make();
        link_set_power_sources(driver->local_power_source()->kernelEventSource(),
                               driver->remote_power_source()->kernelEventSource());
        driver->swaps().setDisplay({1920, 1080}, true);
        Client::Swap swap;
        swap.id = started();
        swap.layers[0].surface = true;
        submitted(swap);
        driver->swaps().begin();
        driver->swaps().complete(true);
        auto note = [&](const char* when) {
            ZIV_scheduler_pause(1000);
            seen.push_back(std::string(when) + (driver->local_power_off() ? " local off" : " local on") +
                           (driver->link_up() ? " link up" : " link down") + " deferred " +
                           std::to_string(driver->completions().deferredCount()));
        };
        note("start");
        link_power_callback(nullptr, 33, 8);
        note("sleeping");
        uint8_t keep = 0;
        link_quiesce(link_state(), &keep, 1, nullptr, 0);
        link_power_handler(nullptr, 33, 8);
        note("suspended");
        driver->asleep = false;
        link_power_callback(nullptr, 8, 33);
        link_power_handler(nullptr, 8, 33);
        note("resumed");
        link_set_power_sources(nullptr, nullptr);
        driver->release();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "start local off link up deferred 1", "sleeping local off link up deferred 1",
                        "suspended local off link down deferred 1", "resumed local on link up deferred 0"}));
    ASSERT_EQ(completions_->batches().size(), 1u);
    EXPECT_EQ(completions_->batches()[0].size(), 1u);
}

}  // namespace

namespace {

// A pipe that counts its host ticks.
class TickingDriver : public GLB::Glassboard {
public:
    static TickingDriver* make() {
        auto* driver = new TickingDriver();
        if (!driver->init(0, nullptr)) ZIV_abort("TickingDriver");
        return driver;
    }
    unsigned ticks = 0;

protected:
    void host_tick(double) override { ++ticks; }
};

// With the host's tick switch on, a signal on a host swap (queued or
// pending) ticks the pipe; other intents and the switch off do not.
TEST_F(Driver, SignalsOnHostSwapsTickThePipeWhenAsked) {
    std::vector<unsigned> ticks;
    run_linked([&] {
        GLB::registerFramebufferCallees();
        TickingDriver* driver = TickingDriver::make();
        driver->swaps().setDisplay({1920, 1080}, true);
        Client::Swap swap;
        swap.id = started();
        swap.completed = 0;
        swap.layers[0].surface = true;
        submitted(swap);  // queued, layer 0 to come
        uint32_t pending = started();
        signalled(swap.id, 0);
        ticks.push_back(driver->ticks);
        through({GLB::fourcc("A478"), {1}, 0});
        signalled(swap.id, 0);
        signalled(pending, 1);
        ticks.push_back(driver->ticks);
        Client::Swap other;
        other.id = started();
        other.intent = 3;
        other.completed = 0;
        submitted(other);
        signalled(other.id, 0);
        ticks.push_back(driver->ticks);
        driver->release();
    });
    EXPECT_EQ(ticks, (std::vector<unsigned>{0, 2, 2}));
}

}  // namespace

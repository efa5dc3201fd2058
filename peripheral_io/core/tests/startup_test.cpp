// The image's start-up as a whole: main brings the platform and the host's
// services up, becomes the thread "main" and serves endpoint 32; kernel
// timers still fire after the platform start's controller reset.
#include "testing/mailbox_host.h"
#include "vorio_fixture.h"
#include "ziv/timer.h"

namespace {

using namespace vorio_test;

const _ziv_mbi_config kTable = {
    0,
    {
        {0, 32, 0, {}, "management"},
        {32, 64, 0, {}, "vorio_msg"},
        {0, 0, 0, {}, nullptr},
    },
};

// Collects Vorio's replies on its endpoint.
class Host : public ziv_test::MailboxHost {
public:
    explicit Host(sim::KernelBoard& b)
        : MailboxHost(b, [](uint32_t endpoint, uint64_t w) {
              if (endpoint == vorio::kMessageEndpoint) g_replies.push_back(w);
          }) {}
};

class Startup : public Fixture {
protected:
    // The image as it starts: main on the start-up context, given time to
    // come up and wait for the host's services.
    void boot_image() {
        h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
        h.boot([] { vorio::vorioMain(); });
        h.run_for(20000);
    }
};

TEST_F(Startup, MainServesEndpoint32OnceTheHostsServicesAreUp) {
    Host host(h.board());
    boot_image();
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_TRUE(host.management.services_up());
    host.send(vorio::kMessageEndpoint, word(0, 1, 2, 0, 0));  // version
    host.send(vorio::kMessageEndpoint, word(9, 2, 1, 0, 0));  // an index with no endpoint
    h.run_for(20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_replies, std::vector<uint64_t>{word(0, 1, 103, 0, 9)});
}

// The platform start resets the wrapper's interrupt controller after the
// kernel enabled the timer's line: kernel timers must still fire.
TEST_F(Startup, KernelTimersFireAfterThePlatformStart) {
    static _ziv_timer_call call;
    static uint32_t fired, paused;
    fired = paused = 0;
    run([] {
        vorio::platformInit();
        call.callback = [](void*) { fired = 1; };
        ZIV_timer_call_after(&call, 500);
        ZIV_scheduler_pause(1000);
        paused = 1;
    });
    EXPECT_EQ(fired, 1u);
    EXPECT_EQ(paused, 1u);
}

// The image's one timed wait after the whole start-up: a message left queued
// while the outbox was full is taken by the loop's own retry, since nobody
// signals it when the host drains the outbox.
TEST_F(Startup, AMessageLeftQueuedByAFullOutboxIsRetriedAfterTheStartUp) {
    Host host(h.board());
    boot_image();
    ASSERT_TRUE(host.management.services_up());
    h.board().mailbox().set_depth(1);
    h.board().mailbox().on_send = nullptr;                    // the host reads only when told
    host.send(vorio::kMessageEndpoint, word(0, 1, 2, 0, 0));  // answered: the outbox is now full
    h.run_for(50);
    host.send(vorio::kMessageEndpoint, word(0, 2, 2, 0, 0));  // left queued
    h.run_for(1000);
    std::vector<sim::Mailbox::Message> while_full = h.board().mailbox().host_take();
    h.run_for(1000);
    std::vector<sim::Mailbox::Message> after_drain = h.board().mailbox().host_take();
    ASSERT_FALSE(h.halted()) << h.halt_message();
    using Replies = std::vector<sim::Mailbox::Message>;
    EXPECT_EQ(while_full, (Replies{{vorio::kMessageEndpoint, word(0, 1, 103, 0, 9)}}));
    EXPECT_EQ(after_drain, (Replies{{vorio::kMessageEndpoint, word(0, 2, 103, 0, 9)}}));
}

}  // namespace

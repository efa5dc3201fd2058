// The service loop against the host on the mailbox: messages dispatched by
// byte 0, one per iteration, each iteration with both passes over the
// active endpoints; the default endpoint for indices beyond the table; a
// full outbox leaves the message queued; the loop sleeps only when no work
// was flagged.
#include <new>

#include "peripheral_io/core/endpoint.h"
#include "vorio_fixture.h"

namespace {

using namespace vorio_test;
using vorio::Endpoint;

std::vector<std::string> g_trace;

// An endpoint on the active list that notes its passes and its messages.
class Probe final : public Endpoint {
public:
    explicit Probe(uint32_t index) : Endpoint(index) {}
    void service() override { g_trace.push_back("service"); }
    void handleMessage(uint64_t w) override {
        record(w);
        g_trace.push_back("message " + std::to_string(vorio::IoMessage::fromWord(w).value));
    }
    void finish() override { g_trace.push_back("finish"); }
};
alignas(Probe) unsigned char g_probe_storage[sizeof(Probe)];

Probe* make_active_probe(uint32_t index) {
    Probe* p = new (g_probe_storage) Probe(index);
    p->unlink();
    p->appendTo(vorio::gActiveEndpoints);
    p->active = 1;
    vorio::gEndpointTable[index] = p;
    return p;
}

class ServiceLoop : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_trace.clear();
    }
};

TEST_F(ServiceLoop, AMessageBeyondTheTableIsLoggedByTheDefaultEndpointAndNotAnswered) {
    static uint64_t logged;
    run([] {
        start_vorio();
        host_send(word(250, 7, 1, 0, 0x1234));
        logged = vorio::endpointFor(250)->loggedWord(0);
    });
    EXPECT_EQ(logged, word(250, 7, 1, 0, 0x1234));
    EXPECT_TRUE(g_replies.empty());
}

TEST_F(ServiceLoop, TwoMessagesTogetherAreHandledInTwoIterationsWithoutASleepBetween) {
    static uint32_t state_after;
    run([] {
        make_active_probe(5);
        start_vorio();  // one iteration with nothing to do, then the loop sleeps
        g_trace.push_back("host");
        g_board->mailbox().host_write(vorio::kMessageEndpoint, word(5, 1, 1, 0, 1));
        g_board->mailbox().host_write(vorio::kMessageEndpoint, word(5, 2, 1, 0, 2));
        ziv_cpu_poll_interrupts();
        ZIV_scheduler_pause(50);
        state_after = vorio::gWorkPending;
    });
    // The signals given while the loop ran are held in the semaphore: one
    // more empty iteration follows before the loop sleeps.
    std::vector<std::string> expected = {"service",   "finish", "host",    "service", "message 1", "finish", "service",
                                         "message 2", "finish", "service", "finish",  "service",   "finish"};
    EXPECT_EQ(g_trace, expected);
    EXPECT_EQ(state_after, 0u);  // asleep again with nothing flagged
}

TEST_F(ServiceLoop, AFullOutboxLeavesTheMessageQueuedUntilALaterIteration) {
    static uint32_t while_full, after_drain;
    h.board().mailbox().set_depth(1);
    h.board().mailbox().on_send = nullptr;  // the host reads only when told
    run([] {
        start_vorio();
        host_send(word(0, 1, 1, 0, 0));  // answered: the outbox is now full
        host_send(word(0, 2, 1, 0, 0));  // not taken while it is full
        while_full = vorio::endpointFor(0)->loggedWord(0) == word(0, 2, 1, 0, 0);
        for (auto& m : g_board->mailbox().host_take()) g_replies.push_back(m.payload);
        // Nobody signals the loop when the outbox drains: it retries on its own.
        ZIV_scheduler_pause(200);
        for (auto& m : g_board->mailbox().host_take()) g_replies.push_back(m.payload);
        host_send(word(0, 3, 1, 0, 0));
        for (auto& m : g_board->mailbox().host_take()) g_replies.push_back(m.payload);
        after_drain = 1;
    });
    EXPECT_EQ(while_full, 0u);
    ASSERT_EQ(after_drain, 1u);
    std::vector<uint64_t> expected = {word(0, 1, 101, 0, 1), word(0, 2, 101, 0, 1), word(0, 3, 101, 0, 1)};
    EXPECT_EQ(g_replies, expected);
}

}  // namespace

// The framebuffer driver under test: framebuffer 0 with the host's calls
// registered, the host's framebuffer client and its driver answers, every
// call made through the link peer.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/framebuffer/driver/glassboard.h"
#include "display/framebuffer/swap/tests/linked_completions.h"
#include "sim/host/glazon_driver_host.h"
#include "sim/host/glazon_framebuffer_client.h"
#include "sim/host/glazon_pipeline_host.h"
#include "ziv/thread.h"

namespace driver_test {

using Client = sim::GlazonFramebufferClient;
using Bytes = Client::Bytes;

// The host's call through the link peer, as its driver makes it.
inline Bytes through(const Client::Request& r, uint32_t linkStatus = 0) {
    return qumb_test::LinkedTest::host_call(r.selector, r.input, r.output_size, linkStatus);
}

// A host call left outstanding while the firmware goes on.
struct Outstanding {
    // Marks a call with no answer yet; an answer carrying this very status would still look
    // outstanding.
    static constexpr uint32_t kUnanswered = ~0u;
    uint32_t status = kUnanswered;
    Bytes out;
    bool answered() const { return status != kUnanswered; }
};

// The base set-up runs first because both simulated hosts are built on its peer_. On the way down
// the base is torn down first too, so problems the hosts note during that step still fail the
// test.
class Driver : public swap_test::LinkedCompletions {
protected:
    void SetUp() override {
        LinkedCompletions::SetUp();
        answers_ = std::make_unique<sim::GlazonDriverHost>(*peer_);
        pipeline_host_ = std::make_unique<sim::GlazonPipelineHost>(*peer_);
    }
    void TearDown() override {
        LinkedCompletions::TearDown();
        EXPECT_EQ(client_.problems(), std::vector<std::string>());
        EXPECT_EQ(answers_->problems(), std::vector<std::string>());
        EXPECT_EQ(pipeline_host_->problems(), std::vector<std::string>());
    }
    // The callback keeps a reference to `call`, so the Outstanding must outlive the answer.
    static void send(const Client::Request& r, Outstanding& call) {
        EXPECT_TRUE(swap_test::g_peer->call(r.selector, r.input, r.output_size, [&call](uint32_t st, const Bytes& o) {
            call.status = st;
            call.out = o;
        }));
    }
    // Gives up after 400 pauses without failing the test, so the caller must check answered()
    // afterwards.
    static void wait_for(const Outstanding& call) {
        for (int i = 0; i < 400 && !call.answered(); ++i) ZIV_scheduler_pause(50);
    }
    // Framebuffer 0 with the host's calls registered.
    void run_driver(std::function<void(GLB::Glassboard&)> body) {
        // The body is copied into the closure. An ASSERT failing inside it leaves only the body,
        // so the driver is still released; with no driver, the body never runs.
        run_linked([body] {
            GLB::registerFramebufferCallees();
            GLB::Glassboard* driver = GLB::Glassboard::withInstance(0);
            ASSERT_NE(driver, nullptr);
            body(*driver);
            driver->release();
        });
    }
    uint32_t started() {
        // The client handle is arbitrary to the tests here. A nonzero category marks the test
        // failed but does not stop it, and the id is returned all the same.
        Client::Request r = client_.start(0x1234);
        auto [id, category] = client_.started(r, through(r));
        EXPECT_EQ(category, 0u);
        return id;
    }
    // Nothing is expected of the answer here, unlike in started(), so a test can also submit swaps
    // it wants refused.
    std::pair<bool, uint32_t> submitted(const Client::Swap& swap) {
        Client::Request r = client_.submit(swap);
        return client_.submitted(r, through(r));
    }
    uint32_t signalled(uint32_t id, uint32_t layer) {
        Client::Request r = client_.signal(id, layer);
        return client_.signalled(r, through(r));
    }
    Client client_;
    // Null until SetUp has run, as they need the peer.
    std::unique_ptr<sim::GlazonDriverHost> answers_;
    std::unique_ptr<sim::GlazonPipelineHost> pipeline_host_;
};

}  // namespace driver_test

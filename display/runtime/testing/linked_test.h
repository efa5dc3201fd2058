// A test with the host link up: the link peer on its endpoint, behind the
// board's mailbox host. Subclasses add the host's services on the peer.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "display/runtime/link/ap_link.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/host/glazon_link_peer.h"
#include "testing/mailbox_host.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"

namespace qumb_test {

class LinkedTest : public QumbTest {
public:
    static constexpr uint32_t kLinkEndpoint = 33;  // the tests' kernel copy has no 55
    static constexpr uint64_t kLinkRegion = 0x00300000;
    // A call from the host on a free stream, waited for: its output, or
    // nothing when it was not answered (a test failure); the reply's link
    // status must be `expect`.
    static std::vector<uint8_t> host_call(uint32_t selector, const std::vector<uint8_t>& input, uint32_t output_size,
                                          uint32_t expect = 0) {
        uint32_t status = kUnanswered;
        std::vector<uint8_t> out;
        EXPECT_TRUE(s_peer->call(selector, input, output_size, [&](uint32_t st, const std::vector<uint8_t>& o) {
            status = st;
            out = o;
        }));
        for (int i = 0; i < 400 && status == kUnanswered; ++i) ZIV_scheduler_pause(50);
        EXPECT_EQ(status, expect) << "host call 0x" << std::hex << selector;
        return out;
    }

protected:
    void SetUp() override {
        QumbTest::SetUp();
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t payload) {
            if (endpoint == kLinkEndpoint) peer_->on_message(payload);
        });
        peer_ = std::make_unique<sim::GlazonLinkPeer>(*host_, kLinkRegion, 64, kLinkEndpoint);
        s_peer = peer_.get();
    }
    // The body runs with the link up. The host answers in virtual time, so
    // the run has a time budget rather than ending when the core first waits.
    void run_linked(std::function<void()> body, uint64_t us = kLinkedRunUs) {
        run([body] { link_up_then(body); }, us);
    }
    std::string run_linked_to_halt(std::function<void()> body) {
        return run_to_halt([body] { link_up_then(body); }, kLinkedRunUs);
    }
    std::unique_ptr<ziv_test::MailboxHost> host_;
    std::unique_ptr<sim::GlazonLinkPeer> peer_;

private:
    static constexpr uint64_t kLinkedRunUs = 200000;
    static constexpr uint32_t kUnanswered = ~0u;
    static void link_up_then(const std::function<void()>& body) {
        _ziv_mbi_route_set_enabled(0, 1);
        ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(0, kLinkEndpoint));
        link_allow_calls(true);
        ASSERT_EQ(link_setup(kLinkEndpoint), 0u);
        for (int i = 0; i < 400 && !s_peer->up(); ++i) ZIV_scheduler_pause(50);
        body();
    }
    inline static sim::GlazonLinkPeer* s_peer;  // the firmware-side body's view of the peer
};

}  // namespace qumb_test

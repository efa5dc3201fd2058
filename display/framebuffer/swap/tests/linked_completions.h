// A test's link to the host framebuffer driver's completion side: the link
// peer on its endpoint and the host's checks of every completion record.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/runtime/link/ap_link.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/host/glazon_completion_host.h"
#include "sim/host/glazon_link_peer.h"
#include "testing/mailbox_host.h"
#include "ziv/mbi.h"
#include "ziv/thread.h"

namespace swap_test {

using qumb_test::QumbTest;

constexpr uint32_t kEndpoint = 33;  // the tests' kernel copy has no 55
constexpr uint64_t kRegion = 0x00300000;
inline sim::GlazonLinkPeer* g_peer;

class LinkedCompletions : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        host_ = std::make_unique<ziv_test::MailboxHost>(h.board(), [this](uint32_t endpoint, uint64_t payload) {
            if (endpoint == kEndpoint) peer_->on_message(payload);
        });
        peer_ = std::make_unique<sim::GlazonLinkPeer>(*host_, kRegion, 64, kEndpoint);
        completions_ = std::make_unique<sim::GlazonCompletionHost>(*peer_);
        g_peer = peer_.get();
    }
    void TearDown() override { EXPECT_EQ(completions_->problems(), std::vector<std::string>()); }
    void run_linked(std::function<void()> body) {
        run([body] {
            _ziv_mbi_route_set_enabled(0, 1);
            ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(0, kEndpoint));
            link_allow_calls(true);
            ASSERT_EQ(link_setup(kEndpoint), 0u);
            for (int i = 0; i < 400 && !g_peer->up(); ++i) ZIV_scheduler_pause(50);
            body();
        });
    }
    std::unique_ptr<ziv_test::MailboxHost> host_;
    std::unique_ptr<sim::GlazonLinkPeer> peer_;
    std::unique_ptr<sim::GlazonCompletionHost> completions_;
};

}  // namespace swap_test

// The image's start-up as a whole: main brings the platform and the host's
// services up, becomes the thread "main" and serves endpoint 32.
#include "sim/host/host_link.h"
#include "sim/host/management_peer.h"
#include "vorio_fixture.h"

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

class Host : public sim::HostLink {
public:
    explicit Host(sim::KernelBoard& b) : board_(b), management(*this) {
        board_.mailbox().on_send = [this](const sim::Mailbox::Message& m) {
            if (m.endpoint == sim::ManagementPeer::kEndpoint) return management.on_message(m.payload);
            if (m.endpoint == vorio::kMessageEndpoint) g_replies.push_back(m.payload);
        };
    }
    void send(uint32_t endpoint, uint64_t payload) override { board_.mailbox().host_write(endpoint, payload); }
    bool allocate(uint64_t, uint64_t*) override { return false; }
    sim::Dram& dram() override { return board_.soc().dram(); }
    void say(const std::string&) override {}
    uint64_t now_us() const override { return 0; }

    sim::KernelBoard& board_;
    sim::ManagementPeer management;
};

class Startup : public Fixture {};

TEST_F(Startup, MainServesEndpoint32OnceTheHostsServicesAreUp) {
    Host host(h.board());
    h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
    h.boot([] { vorio::vorioMain(); });
    h.run_for(20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_TRUE(host.management.services_up());
    host.send(vorio::kMessageEndpoint, word(0, 1, 2, 0, 0));  // version
    host.send(vorio::kMessageEndpoint, word(9, 2, 1, 0, 0));  // an index with no endpoint
    h.run_for(20000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_replies, std::vector<uint64_t>{word(0, 1, 103, 0, 9)});
}

}  // namespace

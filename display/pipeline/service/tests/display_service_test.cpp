// The display service's start and its endpoint client: nothing is
// answered before the pipeline has started; afterwards the boot loader's
// packets and others reach the client base.
#include <memory>

#include "display/pipeline/service/display_service.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/platform/qumb_smc_service.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using qumb_test::QumbTest;

// The display's blocks are there: the service boots the pipe on them.
class DisplayServiceClient : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(DisplayServiceClient, IgnoresEveryPacketBeforeThePipelineStarted) {
    run([] {
        auto* display = new CorvaneLyxDisplayService(nullptr);
        display->init(nullptr);
        EXPECT_FALSE(display->started());
        auto* client = new CorvaneLyxDisplayServiceEPClient(nullptr);
        ASSERT_TRUE(display->attachClient(client, nullptr));
        endpoint_test::FakeInterface interface;
        uint8_t request[32] = {};
        Qumb_iovec v = {request, sizeof request};
        for (uint32_t type : {0xC0u, 0xC1u, 0x40u}) {
            QumbEndpointCommand command = {};
            client->handleCommand(&interface, &command, type, 0, &v, 1);
            EXPECT_EQ(interface.last_status, 0xffffffffu) << "type 0x" << std::hex << type;
        }
    });
}

TEST_F(DisplayServiceClient, StartedServiceHandsPacketsToTheClientBase) {
    run([] {
        auto* display = new CorvaneLyxDisplayService(nullptr);
        display->init(nullptr);
        ASSERT_TRUE(display->start(nullptr));
        EXPECT_TRUE(display->started());
        ASSERT_NE(display->pipeline(), nullptr);
        EXPECT_EQ(GLB::InstanceTracker::find(GLB::InstanceTracker::kFramebuffer, 0), display->pipeline());
        EXPECT_EQ(CorvaneLyxDisplayService::service(), display);
        auto* client = new CorvaneLyxDisplayServiceEPClient(nullptr);
        ASSERT_TRUE(display->attachClient(client, nullptr));
        endpoint_test::FakeInterface interface;
        uint8_t request[32] = {};
        Qumb_iovec v = {request, sizeof request};
        Qumb_iovec empty = {request, 0};
        struct Case {
            uint32_t type;
            const Qumb_iovec* payload;
        };
        for (const Case& c : {Case{0xC0, &v}, Case{0xC0, &empty}, Case{0xC1, &v}}) {
            interface.last_status = 0xffffffffu;
            QumbEndpointCommand command = {};
            client->handleCommand(&interface, &command, c.type, 0, c.payload, 1);
            EXPECT_EQ(interface.last_status, kQumbUnsupported) << "type 0x" << std::hex << c.type;
        }
    });
}

// The power manager published before the start and the SMC service after
// it are both kept; a service of another class is not taken for either.
TEST_F(DisplayServiceClient, KeepsThePowerManagerAndTheSMCServiceWhenTheyPublish) {
    run([] {
        auto* other = new CorvaneLyxDisplayServiceEPClient(nullptr);
        other->init(nullptr);
        other->registerService(0);
        auto* pmgr = new PMGRService(nullptr);
        pmgr->init(nullptr);
        pmgr->registerService(0);
        auto* display = new CorvaneLyxDisplayService(nullptr);
        display->init(nullptr);
        ASSERT_TRUE(display->start(nullptr));
        EXPECT_EQ(display->powerManager(), pmgr);
        EXPECT_EQ(display->smcService(), nullptr);
        auto* smc = new QumbSMCService(nullptr);
        smc->init(nullptr);
        smc->registerService(0);
        EXPECT_EQ(display->smcService(), smc);
        EXPECT_EQ(display->powerManager(), pmgr);
    });
}

}  // namespace

namespace {

// Published resources go to the pipeline's loader by name (none loads
// calibration data yet: each is logged as failed); a headless request
// needs the provider's display link.
TEST_F(DisplayServiceClient, MessagesReachThePipelinesLoaderByName) {
    run([] {
        auto* display = new CorvaneLyxDisplayService(nullptr);
        display->init(nullptr);
        ASSERT_TRUE(display->start(nullptr));
        for (const char* name : {"ovrel-boe", "ovr", "gamma-calibration-lut", "no-such-resource", "vemb-t0-data"}) {
            QumbString* s = QumbString::withCString(name);
            display->message(CorvaneLyxDisplayService::kResourcePublished, s, nullptr);
            s->release();
        }
        display->message(CorvaneLyxDisplayService::kHeadless, nullptr, nullptr);
    });
    using qumb_test::lines_with;
    EXPECT_EQ(lines_with("GLB: ovrel-boe loading!").size(), 1u);
    EXPECT_EQ(lines_with("GLB: BICS BOE param reload failed!").size(), 1u);
    EXPECT_EQ(lines_with("ovr ").size() + lines_with("GLB: ovr load").size(), 0u);
    EXPECT_EQ(lines_with("GLB: gamma-calibration-lut load failed!").size(), 1u);
    EXPECT_EQ(lines_with("no-such-resource").size(), 0u);
    EXPECT_EQ(lines_with("GLB: vemb-t0-data loading!").size(), 1u);
    EXPECT_EQ(lines_with("GLB: vemb-t0-data load failed!").size(), 1u);
    EXPECT_EQ(lines_with("ignored message: kLyxMessageTypeHeadless, param = 0, mipi = 0").size(), 1u);
}

}  // namespace

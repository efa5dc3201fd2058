// The display service's start and its endpoint client: nothing is
// answered before the pipeline has started; afterwards the boot loader's
// packets and others reach the client base.
#include <cstring>
#include <memory>
#include <vector>

#include "display/pipeline/service/display_service.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"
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

// Packets that are not boot-loader requests go to the client base, which
// does not serve them.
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
        for (const Case& c : {Case{0xC0, &empty}, Case{0xC1, &v}}) {
            interface.last_status = 0xffffffffu;
            QumbEndpointCommand command = {};
            client->handleCommand(&interface, &command, c.type, 0, c.payload, 1);
            EXPECT_EQ(interface.last_status, kQumbUnsupported) << "type 0x" << std::hex << c.type;
        }
    });
}

// A pipe that does not boot (a silicon status this firmware does not know)
// gives the start-up's lines: its boot failed, the start found no pipe,
// the driver did not load.
TEST_F(DisplayServiceClient, APipeThatDoesNotBootGivesTheStartUpsFailureLines) {
    board_->display().answer(sim::GlazonBoard::kSiliconStatus, 0xA0001);
    run([] {
        auto* display = new CorvaneLyxDisplayService(nullptr);
        display->init(nullptr);
        display->start(nullptr);
    });
    const char* lines[] = {"Status reg version mismatch: got A0001", "start_hardware_velbo_gated did boot failed",
                           "start_hardware_velbo_gated: start_hardware_root failed",
                           "src/UnifiedPipeline ERROR: DRIVER DIDN'T LOAD (start_hardware() failed.)"};
    for (const char* line : lines) EXPECT_EQ(qumb_test::lines_with(line).size(), 1u) << line;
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

namespace {

// The boot loader's requests through the endpoint client, served on the
// global queue: the header checks, the type range, and the built-in
// panel's one timing mode (the stub video interface, "glb_vistub").
TEST_F(DisplayServiceClient, BootLoaderRequestsAreAnsweredOnce) {
    std::vector<uint8_t> info(21, 0);
    info[0] = 3, info[16] = 1, info[20] = 1;
    ASSERT_TRUE(h.loader().patch("BtIn", info));
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        uint32_t status;
        size_t reply;
    };
    auto request = [](uint32_t type, uint32_t size, uint32_t stated) {
        std::vector<uint8_t> p(size, 0);
        if (size >= 8) {
            std::memcpy(p.data(), &type, 4);
            std::memcpy(p.data() + 4, &stated, 4);
        }
        return p;
    };
    std::vector<Case> cases = {
        {"15 bytes", request(4, 15, 0), 0xe00002c2, 0},
        {"type 24", request(24, 16, 16), 0xe00002bc, 0},
        {"a size beyond the payload", request(4, 16, 17), 0xe00002c2, 0},
        {"the timing modes", request(4, 16, 16), 0, 36},
        {"the colour modes", request(5, 16, 16), 0, 36},
        {"three resource entries in 70 bytes", request(0, 70, 70), 0xe00002c2, 0},
        {"hot plug", request(3, 16, 16), 0, 20},
    };
    cases[5].payload[16] = 3;
    std::vector<uint32_t> statuses;
    std::vector<std::vector<uint8_t>> replies;
    uint32_t width = 0, height = 0;
    run(
        [&] {
            boot_args_set("glb_vistub=1", kBootArgsBytes);
            auto* display = new CorvaneLyxDisplayService(nullptr);
            display->init(nullptr);
            ASSERT_TRUE(display->start(nullptr));
            auto* client = new CorvaneLyxDisplayServiceEPClient(nullptr);
            ASSERT_TRUE(display->attachClient(client, nullptr));
            endpoint_test::FakeInterface interface;
            for (const Case& c : cases) {
                interface.last_status = 0xffffffffu;
                interface.reply.clear();
                QumbEndpointCommand command = {};
                Qumb_iovec v = {const_cast<uint8_t*>(c.payload.data()), c.payload.size()};
                client->handleCommand(&interface, &command, 0xC0, 0, &v, 1);
                for (int i = 0; i < 50 && interface.last_status == 0xffffffffu; ++i) QumbSleepMilliseconds(1);
                statuses.push_back(interface.last_status);
                replies.push_back(interface.reply);
            }
            auto* unified = static_cast<GLB::UnifiedPipeline*>(display->pipeline());
            width = unified->display_width(), height = unified->display_height();
        },
        400000);
    ASSERT_EQ(statuses.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(statuses[i], cases[i].status) << cases[i].what;
        EXPECT_EQ(replies[i].size(), cases[i].reply) << cases[i].what;
    }
    auto u32 = [](const std::vector<uint8_t>& b, size_t at) {
        uint32_t v = 0;
        if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    // {type 4, length 36, n 1, {valid, height, width, 60 Hz, 0, 0}}.
    EXPECT_EQ(u32(replies[3], 0), 4u);
    EXPECT_EQ(u32(replies[3], 4), 36u);
    EXPECT_EQ(u32(replies[3], 8), 1u);
    EXPECT_NE(width, 0u);
    EXPECT_EQ(u32(replies[3], 16), height);  // the panel of the display target
    EXPECT_EQ(u32(replies[3], 20), width);
    EXPECT_EQ(u32(replies[3], 24), 0x3C0000u);
    EXPECT_EQ(u32(replies[4], 28), 32u);                       // the colour mode's bits per pixel
    EXPECT_EQ(replies[6].size() > 8 ? replies[6][8] : 0, 1u);  // connected
    EXPECT_EQ(qumb_test::lines_with("setResourceRequest: Bad Size! inSize 70 expectedSize 80").size(), 1u);
}

}  // namespace

// The display service's endpoint client before the pipeline has started:
// every packet, the boot loader's or another, goes unanswered.
#include "display/pipeline/service/display_service.h"
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

class DisplayServiceClient : public QumbTest {};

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

}  // namespace

// The DisplayPort service trains the link through this transmitter: its
// AUX engine carries the training's DPCD traffic to the simulated sink,
// its core and port take the lane count, rate, patterns and drive levels,
// and the service's video link runs the core's stream.
#include "display/dp/service/lyx_dp_service.h"
#include "display/dp/tx/tests/dptx_fixture.h"

namespace {

using namespace dptx_test;

// The service without the AV interfaces it would publish.
class TrainingService : public LyxDPService {
protected:
    void removeInterfaces() override {}
    bool addInterfaces() override { return true; }
};

class Training : public DPTXTest {};

TEST_F(Training, TheServiceTrainsTheSinkThroughTheCore) {
    uint32_t status = 1, lanes = 0, rate = 0, laneReg = 0, pattern = 9, portLanes = 0;
    run([&] {
        build();
        plug(true, 600000);
        LyxDPDevice* device = controller->device();
        ASSERT_NE(device, nullptr);
        auto* service = new TrainingService();
        ASSERT_NE(device->attachClient(service, nullptr), nullptr);
        QumbSleepMilliseconds(50);
        status = service->trainLink(nullptr, kLyxDPTrainOptionForce);
        lanes = service->currentTrainingData().laneCount;
        rate = service->currentTrainingData().linkRate;
        laneReg = core_.reg(0x684);
        pattern = core_.reg(0x688) & 3;
        portLanes = port->lanes;
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(lanes, 4u);
    EXPECT_EQ(rate, 0x14u);  // the sink's 5.4 Gbit/s
    EXPECT_EQ(laneReg, 4u);
    EXPECT_EQ(pattern, 0u);  // training over: no pattern on the lanes
    EXPECT_EQ(portLanes, 4u);
    EXPECT_EQ(sink_.dpcd(0x101) & 0x1F, 4);
    EXPECT_EQ(sink_.dpcd(0x100), 0x14);
}

// The service's video link reaches the transmitter through the device:
// its stream runs from start to stop.
TEST_F(Training, TheServicesVideoLinkRunsTheTransmittersStream) {
    LinkRun r;
    run([&] {
        // The internal port: its video clock is fixed, so the wrap's clock check passes.
        Options o;
        o.internal = true;
        build(o);
        plug(true, 600000);
        LyxDPDevice* device = controller->device();
        ASSERT_NE(device, nullptr);
        auto* service = new TrainingService();
        ASSERT_NE(device->attachClient(service, nullptr), nullptr);
        QumbSleepMilliseconds(50);
        ASSERT_EQ(service->trainLink(nullptr, kLyxDPTrainOptionForce), 0u);
        LyxAVLinkRecord link{};
        link.LinkType = kLyxAVLinkTypeVideo;
        LyxAVVideoLinkData& v = link.data.video;
        v.color.Depth = 8;
        v.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
        v.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
        v.timing.pixelClock = 148500000;
        r = runVideoLink(service, link);
    });
    expectRanAndStopped(r);
}

}  // namespace

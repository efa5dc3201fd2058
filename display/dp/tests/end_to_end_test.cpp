// A DisplayPort sink end to end: discovered, its EDID copied and decoded,
// the link trained when the elements are validated, and its video and
// audio interfaces published as the service's children; gone with the sink.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/interfaces/lyx_av_audio_interface.h"
#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/dp/tests/dp_fixture.h"
#include "display/runtime/serialize/qumb_serialize.h"

namespace {

using dp_test::Port;
using dp_test::writes;
using qumb_test::QumbTest;

class DPEndToEndTest : public QumbTest {};

// A DisplayPort monitor with 2-channel LPCM at 48 kHz and a speaker
// allocation on the port, and the port's service started (null when a
// step fails).
LyxDPService* startWithAudioSink(Port& p) {
    edid_test::Block cea = edid_test::ceaBlock(
        edid_test::join({edid_test::dataBlock(1, {0x09, 0x04, 0x07}), edid_test::dataBlock(4, {0x01, 0, 0})}));
    p.controller->sink.set_edid(edid_test::edidBytes({edid_test::baseBlock(), cea}));
    if (!p.startController() || !p.startDevice()) return nullptr;
    return p.startServiceOf<LyxDPService>();
}

TEST_F(DPEndToEndTest, ASinkGetsItsInterfacesAndLosesThemWhenItGoes) {
    run(
        [] {
            Port p;
            LyxDPService* service = startWithAudioSink(p);
            ASSERT_NE(service, nullptr);
            auto* video = qumb_cast<LyxAVSimpleVideoInterface>(service->interface("VidraVideoInterface"));
            ASSERT_NE(video, nullptr);
            EXPECT_GT(video->copyTimingElements()->getCount(), 0u);
            EXPECT_NE(qumb_cast<LyxAVAudioInterface>(service->interface("VidraAudioInterface")), nullptr);
            EXPECT_EQ(service->currentTrainingData().laneCount, 4u);  // trained for the validation
            EXPECT_FALSE(writes(p.controller->sink, 0x102).empty());
            p.controller->sink.set_dpcd(0x200, 0);
            p.controller->sink.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(service->interface("VidraVideoInterface"), nullptr);
            EXPECT_EQ(service->interface("VidraAudioInterface"), nullptr);
        },
        5000000);
}

// A port that also answers for the video link it runs, as a transmitter does.
class LinkDataController : public dp_test::SinkController {
public:
    LyxAVLinkRecord running{};
    uint32_t startLink(QumbService* device, const LyxAVLinkRecord* link) override {
        uint32_t status = SinkController::startLink(device, link);
        if (status == 0 && link->LinkType == kLyxAVLinkTypeVideo) running = *link;
        return status;
    }
    uint32_t getLinkData(QumbService* device, uint32_t type, LyxAVLinkRecord* out) override {
        if (type != kLyxAVLinkTypeVideo) return LyxDPController::getLinkData(device, type, out);
        if (!out) return 0xe00002c2;
        out->data = running.data;
        return 0;
    }
};

TEST_F(DPEndToEndTest, TheLinksOfRemovedInterfacesAreCompleted) {
    run(
        [] {
            Port p;
            p.controller->release();
            auto* port = new LinkDataController();
            p.controller = port;
            LyxDPService* service = startWithAudioSink(p);
            ASSERT_NE(service, nullptr);
            ASSERT_NE(service->interface("VidraVideoInterface"), nullptr);
            LyxAVLinkRecord v{};
            v.LinkType = kLyxAVLinkTypeVideo;
            v.data.video.color = LyxAVVideoColorData{8, 0, 0, 1, 0, 0, {0, 0}};
            v.data.video.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
            v.data.video.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
            v.data.video.timing.pixelClock = 148500000;
            ASSERT_EQ(service->startLink(&v, 0, 0), 0u);
            ASSERT_EQ(service->didStartLink(&v, 0, 0), 0u);
            EXPECT_EQ(port->activeLinks, 1u << kLyxAVLinkTypeVideo);
            // The sink goes: its interfaces, and the link they ran, end.
            p.controller->sink.set_dpcd(0x200, 0);
            p.controller->sink.raise_irq(0);
            QumbSleepMilliseconds(50);
            EXPECT_EQ(service->interface("VidraVideoInterface"), nullptr);
            EXPECT_EQ(port->activeLinks, 0u);
            EXPECT_EQ(port->streamStops, 1u);
            EXPECT_EQ(service->linkPreparedMask(), 0u);
            // So the host's first prepare on the sink's next interface is not refused as already prepared.
            EXPECT_EQ(service->prepareLink(&v, 0, 0), 0u);
            // Each interface's removal is in the service's event log.
            QumbSerialize* ser = QumbSerialize::binarySerializer(4096, 0);
            ASSERT_TRUE(service->eventLog()->serializeEvents(ser));
            QumbArray* events =
                qumb_cast<QumbArray>(QumbSerialize::unserializeBinary(ser->getBytes(), ser->getLength()));
            ser->release();
            ASSERT_NE(events, nullptr);
            std::vector<std::string> removed;
            for (uint32_t i = 0; i < events->getCount(); ++i) {
                auto* e = qumb_cast<QumbDictionary>(events->getObject(i));
                auto* kind = e ? qumb_cast<QumbString>(e->getObject("EventClass")) : nullptr;
                auto* payload = e ? qumb_cast<QumbDictionary>(e->getObject("EventPayload")) : nullptr;
                auto* name = payload ? qumb_cast<QumbString>(payload->getObject("Name")) : nullptr;
                if (kind && name && kind->isEqualTo("Remove Child")) removed.push_back(name->getCStringNoCopy());
            }
            EXPECT_EQ(removed, (std::vector<std::string>{"LyxAVAudioInterface", "LyxAVSimpleVideoInterface"}));
            events->release();
        },
        5000000);
}

// The port reports the links it runs, as the transmitter does: a stop of
// the service's running video link takes the will-stop step first; one of
// a link no longer running goes straight to the stop.
TEST_F(DPEndToEndTest, AStopOfARunningLinkTakesTheWillStopStepFirst) {
    class Steps : public LinkDataController {
    public:
        std::vector<std::string> steps;
        uint32_t willStopLink(QumbService* device, const LyxAVLinkRecord* link) override {
            steps.push_back("will stop");
            return LinkDataController::willStopLink(device, link);
        }
        uint32_t stopLink(QumbService* device, const LyxAVLinkRecord* link) override {
            steps.push_back("stop");
            return LinkDataController::stopLink(device, link);
        }
    };
    std::vector<std::string> steps;
    std::vector<bool> active;
    run(
        [&] {
            Port p;
            p.controller->release();
            auto* port = new Steps();
            p.controller = port;
            LyxDPService* service = startWithAudioSink(p);
            ASSERT_NE(service, nullptr);
            LyxAVLinkRecord v{};
            v.LinkType = kLyxAVLinkTypeVideo;
            v.data.video.color = LyxAVVideoColorData{8, 0, 0, 1, 0, 0, {0, 0}};
            v.data.video.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
            v.data.video.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
            v.data.video.timing.pixelClock = 148500000;
            ASSERT_EQ(service->startLink(&v, 0, 0), 0u);
            ASSERT_EQ(service->didStartLink(&v, 0, 0), 0u);
            port->steps.clear();
            active.push_back(service->getLinkStatus(kLyxAVLinkTypeVideo, 0));
            EXPECT_EQ(service->stopLink(&v, 0, 0), 0u);
            active.push_back(service->getLinkStatus(kLyxAVLinkTypeVideo, 0));
            EXPECT_EQ(service->stopLink(&v, 0, 0), 0u);
            steps = port->steps;
        },
        5000000);
    EXPECT_EQ(active, (std::vector<bool>{true, false}));
    EXPECT_EQ(steps, (std::vector<std::string>{"will stop", "stop", "stop"}));
}

// The audio interface's latency query reaches the sink's power state:
// only the status comes back.
TEST_F(DPEndToEndTest, TheAudioLatencyQueryReadsTheSinksPowerState) {
    run(
        [] {
            Port p;
            LyxDPService* service = startWithAudioSink(p);
            ASSERT_NE(service, nullptr);
            auto* audio = qumb_cast<LyxAVAudioInterface>(service->interface("VidraAudioInterface"));
            ASSERT_NE(audio, nullptr);
            uint8_t data[32] = {1, 0, 0, 0, 2};
            EXPECT_EQ(audio->getDataLatency(data), 0u);
            EXPECT_EQ(data[0], 1u);  // the caller's bytes stay as they were
            EXPECT_EQ(audio->getSourceDataLatency(0), 0u);
            EXPECT_EQ(audio->getSourceDataLatency(3), 0u);
            p.controller->sink.nak_next(1);
            EXPECT_NE(audio->getDataLatency(data), 0u);
        },
        5000000);
}

// A host's info frame reaches the sink's device through the service and
// leaves it again; only location 0 has a sink.
TEST_F(DPEndToEndTest, AHostsInfoFrameIsKeptByTheDeviceUntilCleared) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.startAll());
            LyxAVInfoFrameRecord frame{};
            frame.type = 0x83;
            frame.version = 1;
            frame.length = 25;
            frame.payload[0] = 0x47;
            ASSERT_EQ(p.service->setInfoFrame(frame, 0), 0u);
            LyxAVInfoFrameRecord held{};
            held.type = 0x83;
            ASSERT_EQ(p.device->getInfoFrame(&held), 0u);
            EXPECT_EQ(held.payload[0], 0x47);
            EXPECT_EQ(p.service->setInfoFrame(frame, 1), 0xe00002c7u);
            EXPECT_EQ(p.service->clearInfoFrame(frame, 0), 0u);
            EXPECT_EQ(p.device->getInfoFrame(&held), 0xe00002d7u);
            frame.length = 29;  // more than a record carries
            EXPECT_EQ(p.service->setInfoFrame(frame, 0), 0xe00002c2u);
            EXPECT_EQ(p.device->getInfoFrame(&held), 0xe00002d7u);
            frame.length = 25;
            frame.type = 0x90;  // not an info-frame type
            EXPECT_EQ(p.service->setInfoFrame(frame, 0), 0xe00002c2u);
        },
        2000000);
}

}  // namespace

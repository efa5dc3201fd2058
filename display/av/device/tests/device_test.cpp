// The AV device: link steps told to its clients around the controller's
// work, the pixel clock filled in, info-frame slots, EDID blocks over DDC.
#include <string.h>

#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

class Listener : public QumbService {
public:
    Listener() : QumbService(nullptr) {}
    std::vector<std::pair<uint32_t, uint64_t>> messages;
    void message(uint32_t type, void* argument, QumbService*) override {
        messages.push_back({type, reinterpret_cast<uint64_t>(argument)});
    }
};

// A sink whose EDID is 256 bytes of its offsets.
class Sink : public LyxAVDevice {
public:
    uint32_t ddcRead(uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) override {
        if (address != 0x50 || offset + length > 256) return 0xe00002bc;
        for (uint32_t i = 0; i < length; ++i) buffer[i] = uint8_t(offset + i);
        return 0;
    }
};

struct Rig {
    QumbService* provider;
    LyxAVController* controller;
    Sink* device;
    Listener* client;
    Rig() {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        controller = new LyxAVController();
        provider->attachClient(controller, nullptr);
        device = new Sink();
        device->init(nullptr);
        added = controller->addDevice(device);
        client = new Listener();
        device->attachClient(client, nullptr);
    }
    bool added;
};

class AVDeviceTest : public QumbTest {};

TEST_F(AVDeviceTest, LinkStepsAreToldAroundTheControllersWork) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.added);
            LyxAVLinkRecord v{};
            v.LinkType = kLyxAVLinkTypeVideo;
            v.data.video.timing.horizontal.Total = 2200;
            v.data.video.timing.vertical.Total = 1125;
            v.data.video.timing.vertical.SyncRate = 60u << 16;
            EXPECT_EQ(r.device->prepareLink(&v), 0u);
            EXPECT_EQ(v.data.video.timing.pixelClock, 148500000u);  // filled in from the totals
            // The base controller does not start video: the clients hear only the first message.
            EXPECT_EQ(r.device->startLink(&v), 0xe00002c7u);
            EXPECT_EQ(r.device->updateLink(&v), 0u);
            EXPECT_EQ(r.device->stopLink(&v), 0u);
            std::vector<std::pair<uint32_t, uint64_t>> want = {
                {0xe0115000, 1}, {0xe0115002, 1}, {0xe0115003, 1}, {0xe0115004, 1}, {0xe0115005, 1}};
            EXPECT_EQ(r.client->messages, want);
            // The controller's sleep reaches the device's clients; its device messages do not.
            r.client->messages.clear();
            r.controller->sleepDisplay();
            std::vector<std::pair<uint32_t, uint64_t>> sleep = {{0xe011500c, 0}, {0xe011500d, 0}, {0xe011500e, 0}};
            EXPECT_EQ(r.client->messages, sleep);
            r.device->message(0xe0115020, nullptr, r.controller);
            EXPECT_EQ(r.client->messages.size(), 3u);
            EXPECT_GE(r.device->eventLog()->getEventCount(), 2u);
        },
        100000);
}

TEST_F(AVDeviceTest, InfoFrameSlotsAndEDIDBlocks) {
    run(
        [] {
            Rig r;
            LyxAVInfoFrameRecord avi{};
            avi.type = 0x82;
            avi.length = 13;
            avi.payload[0] = 0x55;
            EXPECT_EQ(r.device->storeInfoFrame(avi), 0u);
            LyxAVInfoFrameRecord read{};
            read.type = 0x82;
            EXPECT_EQ(r.device->getInfoFrame(&read), 0u);
            EXPECT_EQ(read.payload[0], 0x55);
            read = {};
            read.type = 0x84;
            EXPECT_EQ(r.device->getInfoFrame(&read), 0xe00002d7u);
            read.type = 0x88;
            EXPECT_EQ(r.device->getInfoFrame(&read), 0xe00002c2u);
            LyxAVInfoFrameRecord bad{};
            bad.type = 0x7f;
            EXPECT_EQ(r.device->storeInfoFrame(bad), 0xe00002c2u);
            EXPECT_EQ(r.device->clearInfoFrameSlot(0x82), 0u);
            read.type = 0x82;
            EXPECT_EQ(r.device->getInfoFrame(&read), 0xe00002d7u);

            QumbData* block = nullptr;
            EXPECT_EQ(r.device->copyEDIDBlock(1, &block), 0u);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->getLength(), 128u);
            EXPECT_EQ(static_cast<const uint8_t*>(block->getBytesNoCopy())[0], 128u);
            block->release();
            EXPECT_EQ(r.device->copyEDIDBlock(2, &block), 0xe00002bcu);
            EXPECT_EQ(r.device->copyEDIDBlock(0, nullptr), 0xe00002c2u);
            int calls = 0;
            r.device->setLinkEventCallback(
                [](void* context, LyxAVDevice*, uint64_t reference) { *static_cast<int*>(context) += int(reference); },
                &calls, 3);
            r.device->notifyLinkEvent();
            EXPECT_EQ(calls, 3);
        },
        100000);
}

}  // namespace

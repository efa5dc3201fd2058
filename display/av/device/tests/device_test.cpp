// The AV device: link steps told to its clients around the controller's
// work, the pixel clock filled in, info-frame slots, EDID blocks over DDC.
#include <string.h>

#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/log/lyx_av_names.h"
#include "display/runtime/testing/host_read.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::hostRead;
using qumb_test::QumbTest;

// Messages are kept in arrival order, with the argument pointer read back as a number. For a link
// step it is the link type itself, so video arrives as 1, not as an address to follow.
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
    // Bytes are copied only when the whole range lies within the 256; otherwise the buffer is left
    // untouched. The value is the low byte of the offset, so the second block starts with 128.
    uint32_t ddcRead(uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) override {
        if (address != 0x50 || offset + length > 256) return 0xe00002bc;
        for (uint32_t i = 0; i < length; ++i) buffer[i] = uint8_t(offset + i);
        return 0;
    }
};

// The chain is built from the top: the provider has its workloop before the controller is
// attached, and the controller is attached before it is asked to take the device. The client comes
// last, so nothing sent while the device is being added lands in its list. `added` keeps the
// result of addDevice for the tests to check.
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

// A controller whose video link runs and whose DSC has RGB at 8 bits.
class RunningController : public LyxAVController {
public:
    // Counts the stops that reach the controller, so a test can tell a skipped stop from a
    // successful one: both look like 0 to the caller.
    uint32_t stops = 0;
    // The mask has a link type's bit at the position of the type's number. The audio bit stays
    // clear, which the completeLink test depends on.
    uint32_t getActiveLinkMask(QumbService*) override { return 1u << kLyxAVLinkTypeVideo; }
    uint32_t stopLink(QumbService*, const LyxAVLinkRecord*) override {
        ++stops;
        return 0;
    }
    bool supportsDSC() override { return true; }
    void copyDSCCapabilities(LyxAVLinkCapabilities* out) override {
        *out = {};
        out->version = 0x12;
        out->flags = (1u << 2) | (1u << 9);
        out->maxSliceWidth = 2560;
    }
};

class AVDeviceTest : public QumbTest {};

// The whole message list is compared, so an extra, missing or misplaced message fails the test.
// prepareLink runs first and must add nothing to it.
TEST_F(AVDeviceTest, LinkStepsAreToldAroundTheControllersWork) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.added);
            LyxAVLinkRecord v{};
            v.LinkType = kLyxAVLinkTypeVideo;
            v.data.video.timing.horizontal.Total = 2200;
            v.data.video.timing.vertical.Total = 1125;
            // The rate is 16.16 fixed point, so 60 Hz is 60 << 16. The pixel clock is left at 0,
            // which is what asks for it to be filled in: 2200 x 1125 x 60 = 148500000.
            v.data.video.timing.vertical.SyncRate = 60u << 16;
            EXPECT_EQ(r.device->prepareLink(&v), 0u);
            EXPECT_EQ(v.data.video.timing.pixelClock, 148500000u);  // filled in from the totals
            // The base controller does not start video: the clients hear only the first message.
            EXPECT_EQ(r.device->startLink(&v), 0xe00002c7u);
            EXPECT_EQ(r.device->updateLink(&v), 0u);
            EXPECT_EQ(r.device->stopLink(&v), 0u);
            // One message from the start that failed, then a before and after pair from the update
            // and another from the stop. 0xe0115001 is absent because a refused step sends no
            // second message.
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
            // A lower bound: further entries in the log do not fail the test.
            EXPECT_GE(r.device->eventLog()->getEventCount(), 2u);
        },
        100000);
}

// The frame type picks the slot. 0x7f and 0x88, just outside the eight types from 0x80, are bad
// arguments (0xe00002c2), while an accepted type with nothing stored gives 0xe00002d7, so a caller
// can tell empty from invalid.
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
            // The record is both question and answer: its type must be set before the call, and
            // the payload comes back in it.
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
            // The block is a new object that the caller owns and has to release.
            block->release();
            // Block 2 starts at 2 x 128 = 256, and 256 + 128 = 384 runs past the sink's 256 bytes,
            // so the error of its read comes back unchanged.
            EXPECT_EQ(r.device->copyEDIDBlock(2, &block), 0xe00002bcu);
            EXPECT_EQ(r.device->copyEDIDBlock(0, nullptr), 0xe00002c2u);
            int calls = 0;
            // Context and reference are handed back as they were given. The callback adds 3, so a
            // total of 3 means one call and 6 would mean two. The lambda captures nothing because
            // the callback is a plain function pointer.
            r.device->setLinkEventCallback(
                [](void* context, LyxAVDevice*, uint64_t reference) { *static_cast<int*>(context) += int(reference); },
                &calls, 3);
            r.device->notifyLinkEvent();
            EXPECT_EQ(calls, 3);
        },
        100000);
}

TEST_F(AVDeviceTest, PublishedLinkFramesAndCapabilities) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.added);
            LyxAVInfoFrameRecord avi{0x82, 2, 13, 0x5a, {}};
            // Byte 12 is the last one within a length of 13, so finding it in the published data
            // shows that the end was not cut off.
            avi.payload[12] = 0x77;
            EXPECT_EQ(r.device->setInfoFrame(avi), 0u);  // through the controller into the slot
            LyxAVInfoFrameRecord bad{0x88, 0, 0, 0, {}};
            EXPECT_EQ(r.device->setInfoFrame(bad), 0xe00002c2u);
            QumbObject* link = r.device->copyProperty("Link");
            QumbDictionary* read = qumb_cast<QumbDictionary>(hostRead(link));
            // `read` is still used after this release and has its own further down.
            qumb_release(link);
            ASSERT_NE(read, nullptr);
            auto* video = qumb_cast<QumbDictionary>(read->getObject("Video"));
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(video->getCount(), 0u);  // no link data from the base controller
            auto* frames = qumb_cast<QumbDictionary>(read->getObject("InfoFrames"));
            ASSERT_NE(frames, nullptr);
            // Empty slots leave no entry: one frame stored, one published, under the name of its
            // type.
            EXPECT_EQ(frames->getCount(), 1u);
            auto* data = qumb_cast<QumbData>(frames->getObject(LyxAVInfoFrameTypeString(0x82)->getCStringNoCopy()));
            ASSERT_NE(data, nullptr);
            ASSERT_EQ(data->getLength(), 13u);
            EXPECT_EQ(static_cast<const uint8_t*>(data->getBytesNoCopy())[12], 0x77u);
            read->release();
            EXPECT_EQ(r.device->clearInfoFrame(avi), 0u);
            // `avi` now serves as the query; its type is still 0x82, whose slot was just emptied.
            EXPECT_EQ(r.device->getInfoFrame(&avi), 0xe00002d7u);

            QumbObject* transport = r.device->copyProperty("Transport");
            auto* t = qumb_cast<QumbDictionary>(hostRead(transport));
            qumb_release(transport);
            ASSERT_NE(t, nullptr);
            EXPECT_NE(t->getObject("Upstream"), nullptr);
            EXPECT_NE(t->getObject("Downstream"), nullptr);
            t->release();

            QumbObject* sets = r.device->copyProperty("RegisterSets");
            auto* setsRead = qumb_cast<QumbArray>(hostRead(sets));
            qumb_release(sets);
            ASSERT_NE(setsRead, nullptr);  // the base device reads no registers of its own
            EXPECT_EQ(setsRead->getCount(), 0u);
            setsRead->release();

            EXPECT_NE(r.device->endpointClient(), nullptr);
            QumbObject* companion = QumbNumber::create(5);
            r.device->setCompanion(companion);
            // From here the device's own reference keeps the number alive for the comparison
            // below; setting the companion to null then drops it.
            companion->release();
            EXPECT_EQ(r.device->getCompanion(), companion);
            r.device->setCompanion(nullptr);

            // A device whose own start step refuses is not added.
            struct Refusing : LyxAVDevice {
                bool handleStart(QumbService*) override { return false; }
            };
            auto* refusing = new Refusing();
            refusing->init(nullptr);
            EXPECT_FALSE(r.controller->addDevice(refusing));
            EXPECT_FALSE(r.controller->containsDevice(refusing));
            refusing->release();

            // A device with no controller refuses the forwarded frames.
            auto* lone = new LyxAVDevice();
            lone->init(nullptr);
            // An empty slot gives this same code; here it means that there is no controller to
            // forward to.
            EXPECT_EQ(lone->setInfoFrame(avi), 0xe00002d7u);
            EXPECT_EQ(lone->clearInfoFrame(avi), 0xe00002d7u);
            lone->release();
        },
        100000);
}

// Both completions return 0, so the counter tells them apart: the video bit is set in the active
// mask and its stop reaches the controller, the audio bit is not and its stop is skipped.
TEST_F(AVDeviceTest, CompleteStopsOnlyARunningLinkAndCapabilitiesCombine) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
            auto* controller = new RunningController();
            ASSERT_TRUE(provider->attachClient(controller, nullptr));
            auto* device = new LyxAVDevice();
            device->init(nullptr);
            ASSERT_TRUE(controller->addDevice(device));
            LyxAVLinkRecord v{}, a{};
            v.LinkType = kLyxAVLinkTypeVideo;
            a.LinkType = kLyxAVLinkTypeAudio;
            EXPECT_EQ(device->completeLink(&v), 0u);
            EXPECT_EQ(device->completeLink(&a), 0u);
            EXPECT_EQ(controller->stops, 1u);
            EXPECT_TRUE(device->isLinkActive(kLyxAVLinkTypeVideo));
            EXPECT_FALSE(device->isLinkActive(kLyxAVLinkTypeAudio));

            LyxAVLinkCapabilities caps;
            device->copyLinkCapabilities(2, &caps);
            EXPECT_EQ(caps.version, 0x12u);
            EXPECT_EQ(caps.flags, (1u << 2) | (1u << 9));
            // `caps` still holds the controller's flags from the call before, so reading 0 shows
            // that location 1 clears the record.
            device->copyLinkCapabilities(1, &caps);
            EXPECT_EQ(caps.flags, 0u);
            // What both ends allow: the device's own part has nothing.
            device->copyLinkCapabilities(3, &caps);
            EXPECT_EQ(caps.flags, 0u);
            EXPECT_EQ(caps.maxSliceWidth, 0u);
            // A marker value: if 9 survives, an unknown location has not even cleared the record.
            caps.version = 9;
            device->copyLinkCapabilities(4, &caps);
            EXPECT_EQ(caps.version, 9u);  // nothing filled
            device->release();
        },
        100000);
}

}  // namespace

// The AV service's link state machine on a service whose device side is
// a recorder: masks, the virtual video for audio, DSC, the HDMI rate
// threshold and the interface restart sequence.
#include <string.h>

#include <string>
#include <vector>

#include "display/av/controller/lyx_av_audio_link_delegate.h"
#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Only the device-side steps are replaced here, so the masks, the ordering and the error codes
// under test come from LyxAVService itself. The tests read the order of steps from calls and the
// remaining effects from the counters.
class RecordingService : public LyxAVService {
public:
    std::vector<std::string> calls;
    // Bit n stands for link type n, so running video (type 1) gives 2 and running audio (type 0)
    // gives 1. Only starts and stops on source 0 change it.
    uint32_t active = 0;  // link-type bits running on the device
    bool scrambling = false;
    int interfacesRemoved = 0, interfacesAdded = 0, wakes = 0;

protected:
    uint32_t devicePrepareLink(LyxAVLinkRecord* l, uint32_t) override {
        calls.push_back("prepare " + std::to_string(l->LinkType));
        return 0;
    }
    // Only a video start spells out its timing, because the audio test has to see which raster the
    // service made up. SyncRate carries the rate in its upper 16 bits, so 60u << 16 prints as 60.
    // The default video() record gives "start 1 1920x1080/2200x1125@60 148500000 enc 0".
    uint32_t deviceStartLink(LyxAVLinkRecord* l, uint32_t source) override {
        const LyxAVVideoTimingData& t = l->data.video.timing;
        calls.push_back("start " + std::to_string(l->LinkType) +
                        (l->LinkType == 1
                             ? " " + std::to_string(t.horizontal.Active) + "x" + std::to_string(t.vertical.Active) +
                                   "/" + std::to_string(t.horizontal.Total) + "x" + std::to_string(t.vertical.Total) +
                                   "@" + std::to_string(t.vertical.SyncRate >> 16) + " " +
                                   std::to_string(t.pixelClock) + " enc " +
                                   std::to_string(l->data.video.color.PixelEncoding)
                             : ""));
        // This bit is what isLinkActive reports back. Without it the service would see no running
        // link, and completeLink would have nothing to stop first.
        if (source == 0) active |= 1u << l->LinkType;
        return 0;
    }
    uint32_t deviceStopLink(LyxAVLinkRecord* l, uint32_t source) override {
        calls.push_back("stop " + std::to_string(l->LinkType));
        if (source == 0) active &= ~(1u << l->LinkType);
        return 0;
    }
    // The other device-side steps succeed unrecorded.
    uint32_t deviceDidStartLink(LyxAVLinkRecord*, uint32_t, uint32_t) override { return 0; }
    uint32_t deviceWillStopLink(LyxAVLinkRecord*, uint32_t) override { return 0; }
    uint32_t deviceCompleteLink(LyxAVLinkRecord*, uint32_t) override { return 0; }
    // & binds tighter than &&, so this reads as source == 0 && ((active >> type) & 1). With active
    // at 2, type 1 answers true and type 0 false. Another source answers false whatever is
    // running.
    bool isLinkActive(uint32_t type, uint32_t source) override { return source == 0 && (active >> type) & 1; }
    bool getSupportsHDMIScrambling() override { return true; }
    // Keeps the last value asked for, not a count, so a test sees the state the service left
    // behind.
    uint32_t setHDMIScramblingEnabled(bool on) override {
        scrambling = on;
        return 0;
    }
    // Counts without calling the base, so nothing the base removal does to the service's state
    // happens here. RemovingService is there for the test that needs it.
    void removeInterfaces() override { ++interfacesRemoved; }
    uint32_t wakeTransport() override {
        ++wakes;
        return 0;
    }
    bool addInterfaces() override {
        ++interfacesAdded;
        return true;
    }
};

// A provider with its own workloop and a RecordingService attached directly under it, with no
// device or controller between. Use Chain where the path through those matters.
struct Rig {
    QumbService* provider;
    RecordingService* service;
    Rig() {
        provider = qumb_create<QumbService>("provider");
        // Set before attachClient, so the workloop is already in place when the service is
        // attached to this provider.
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        service = new RecordingService();
        started = provider->attachClient(service, nullptr) != nullptr;
    }
    bool started;
};

// A 1920x1080 record at 60 Hz whose default clock fits its raster: 2200 x 1125 x 60 = 148500000.
// Passing another clock changes that field alone, so two records can differ in nothing but the
// clock.
LyxAVLinkRecord video(uint32_t clock = 148500000) {
    LyxAVLinkRecord l{};
    l.LinkType = kLyxAVLinkTypeVideo;
    l.data.video.color.Depth = 8;
    // Total comes first and Active second. The next three values add up to the blanking: 44 + 148
    // + 88 = 280 = 2200 - 1920, and on the line below 5 + 36 + 4 = 45 = 1125 - 1080. Keep these
    // sums when changing a timing.
    l.data.video.timing.horizontal = {2200, 1920, 44, 148, 88, 0, 1, 0};
    l.data.video.timing.vertical = {1125, 1080, 5, 36, 4, 60u << 16, 1, 0};
    l.data.video.timing.pixelClock = clock;
    return l;
}

// The channel count must stay above zero, since AudioDelegate treats a nonzero count as a link
// that is present.
LyxAVLinkRecord audio() {
    LyxAVLinkRecord l{};
    l.LinkType = kLyxAVLinkTypeAudio;
    l.data.audio.Format = 1;
    l.data.audio.ChannelCount = 2;
    return l;
}

// A transmitter whose video stream runs from start to stop.
class StreamController : public LyxAVController {
public:
    // One entry per accepted step: the step name, the link type and the pixel clock the controller
    // was handed.
    std::vector<std::string> calls;
    // Same layout as the recorder's mask, one bit per link type. Prepare, update and the notices
    // leave it alone.
    uint32_t running = 0;
    uint32_t prepareLink(QumbService* d, const LyxAVLinkRecord* l) override { return note("prepare", d, l); }
    uint32_t startLink(QumbService* d, const LyxAVLinkRecord* l) override {
        // A second start of a running link is refused before it is noted, so it leaves no entry.
        // The service therefore has to stop the link before starting it again, or its own start
        // fails with this code.
        if (running & (1u << l->LinkType)) return 0xe00002d5;
        running |= 1u << l->LinkType;
        return note("start", d, l);
    }
    uint32_t didStartLink(QumbService* d, const LyxAVLinkRecord* l) override { return note("didStart", d, l); }
    uint32_t updateLink(QumbService* d, const LyxAVLinkRecord* l) override { return note("update", d, l); }
    uint32_t willStopLink(QumbService* d, const LyxAVLinkRecord* l) override { return note("willStop", d, l); }
    uint32_t stopLink(QumbService* d, const LyxAVLinkRecord* l) override {
        running &= ~(1u << l->LinkType);
        return note("stop", d, l);
    }
    uint32_t getActiveLinkMask(QumbService*) override { return running; }

private:
    // The " ?" suffix marks a step whose device is not a LyxAVDevice. An expected entry without
    // it, such as "start 1 148500000", thus also checks that the device itself was passed up and
    // not the service.
    uint32_t note(const char* step, QumbService* device, const LyxAVLinkRecord* l) {
        calls.push_back(std::string(step) + " " + std::to_string(l->LinkType) + " " +
                        std::to_string(l->data.video.timing.pixelClock) + (qumb_cast<LyxAVDevice>(device) ? "" : " ?"));
        return 0;
    }
};

class AVLinkStateTest : public QumbTest {};

// A provider, a controller of the given kind, one device under it and a
// base service on the device: the whole upstream chain.
template <typename Controller>
struct Chain {
    // These initializers run before the constructor body, so all three objects exist by the time
    // they are wired together.
    QumbService* provider = qumb_create<QumbService>("provider");
    Controller* controller = new Controller();
    LyxAVService* service = new LyxAVService();
    bool attached = false;
    Chain() {
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        auto* device = new LyxAVDevice();
        device->init(nullptr);
        // Attached from the top down: controller to provider, device to controller, service to
        // device. The && stops at the first failure and leaves attached false, so a test should
        // check it before using the chain.
        attached = provider->attachClient(controller, nullptr) && controller->addDevice(device) &&
                   device->attachClient(service, nullptr);
    }
};

// Follows one video link from the base service to the controller. The masks are checked on the
// service and the order of steps on the controller.
TEST_F(AVLinkStateTest, UpstreamLinksRunThroughTheDeviceToTheController) {
    run(
        [] {
            Chain<StreamController> chain;
            ASSERT_TRUE(chain.attached);
            QumbService* provider = chain.provider;
            auto* controller = chain.controller;
            LyxAVService* service = chain.service;
            // The controller must see 148500000, which is 2200 x 1125 x 60 from the record's own
            // timing.
            LyxAVLinkRecord v = video(0);  // the device fills the clock in
            // This one call produces both "prepare 1" and "start 1", because startLink prepares
            // the link itself.
            EXPECT_EQ(service->startLink(&v, 0, 0), 0u);
            EXPECT_TRUE(service->getLinkStatus(kLyxAVLinkTypeVideo, 0));
            EXPECT_FALSE(service->getLinkStatus(kLyxAVLinkTypeVideo, 2));
            EXPECT_EQ(service->didStartLink(&v, 0, 0), 0u);
            // The started bit comes from didStartLink, not from startLink. Video is type 1, hence
            // 1 << 1 = 2.
            EXPECT_EQ(service->linkStartedMask(), 2u);
            // An update is the device's alone; the base service has no other source.
            EXPECT_EQ(service->updateLink(&v, 0, 0), 0u);
            // The refused source never reaches the controller, which is why its list holds a
            // single "update".
            EXPECT_EQ(service->updateLink(&v, 2, 0), 0xe00002c7u);
            // A downstream notice leaves the upstream stream alone.
            EXPECT_EQ(service->willStopLink(&v, 2, 0), 0u);
            EXPECT_TRUE(service->getLinkStatus(kLyxAVLinkTypeVideo, 0));
            // Starting the running link again completes it first, willStop
            // before stop, as stopping it does.
            EXPECT_EQ(service->startLink(&v, 0, 0), 0u);
            // Completing the old run cleared the bit, and no didStartLink has followed the new
            // start. The link runs all the same, as the stop below shows.
            EXPECT_EQ(service->linkStartedMask(), 0u);
            // The controller gets willStop before stop here too, although didStart was never sent
            // for this second run.
            EXPECT_EQ(service->stopLink(&v, 0, 0), 0u);
            EXPECT_FALSE(service->getLinkStatus(kLyxAVLinkTypeVideo, 0));
            EXPECT_EQ(service->linkStartedMask(), 0u);
            // The link is already stopped, so completing it clears the prepared bit and adds no
            // second stop to the controller's list.
            EXPECT_EQ(service->completeLink(&v, 0, 0), 0u);
            EXPECT_EQ(service->linkPreparedMask(), 0u);
            // Read in three parts: the first run with its update, the willStop and stop caused by
            // starting again, then the second run, which has no didStart.
            EXPECT_EQ(controller->calls,
                      (std::vector<std::string>{"prepare 1 148500000", "start 1 148500000", "didStart 1 148500000",
                                                "update 1 148500000", "willStop 1 148500000", "stop 1 148500000",
                                                "prepare 1 148500000", "start 1 148500000", "willStop 1 148500000",
                                                "stop 1 148500000"}));
            // A service with no device under it has nothing to run a link on.
            auto* orphan = new LyxAVService();
            ASSERT_NE(provider->attachClient(orphan, nullptr), nullptr);
            EXPECT_EQ(orphan->prepareLink(&v, 0, 0), 0xe00002c0u);
            EXPECT_FALSE(orphan->getLinkStatus(kLyxAVLinkTypeVideo, 0));
        },
        100000);
}

TEST_F(AVLinkStateTest, DisplaySleepRemovesTheInterfacesAndWakeRunsTheTransport) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            // Taken as a baseline, because attaching the service may already have logged events.
            uint32_t events = r.service->eventLog()->getEventCount();
            r.service->message(0xe011500c, nullptr, r.provider);  // the controller's other sleep notices
            r.service->message(0xe011500d, nullptr, r.provider);
            // Two sleep notices, one removal: the interfaces must not be taken down once per
            // notice.
            EXPECT_EQ(r.service->interfacesRemoved, 1);
            EXPECT_EQ(r.service->wakes, 0);
            r.service->message(0xe011500a, nullptr, r.provider);
            EXPECT_EQ(r.service->wakes, 1);
            EXPECT_EQ(r.service->interfacesRemoved, 1);
            // Three messages were sent but only two entries are expected, so not every notice is
            // logged.
            EXPECT_EQ(r.service->eventLog()->getEventCount(), events + 2);
        },
        100000);
}

// Covers the prepared, starting and started masks over one life of a link, then the calls that
// must be refused.
TEST_F(AVLinkStateTest, PreparingTwiceIsRefusedUnlessAStartIsRunning) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            LyxAVLinkRecord v = video();
            EXPECT_EQ(r.service->prepareLink(&v, 0, 0), 0u);
            EXPECT_EQ(r.service->linkPreparedMask(), 2u);
            EXPECT_EQ(r.service->prepareLink(&v, 0, 0), 0xe00002eau);
            // The link is already prepared, yet the prepare inside startLink must not fail as the
            // direct call above did. Nor does it reach the device again: calls holds "prepare 1"
            // once.
            EXPECT_EQ(r.service->startLink(&v, 0, 0), 0u);  // its own prepare answers 0
            // The starting bit lasts only as long as the startLink call, so it is gone once that
            // returns.
            EXPECT_EQ(r.service->startingLinkMask(), 0u);
            EXPECT_EQ(r.service->didStartLink(&v, 0, 0), 0u);
            EXPECT_EQ(r.service->linkStartedMask(), 2u);
            EXPECT_EQ(r.service->completeLink(&v, 0, 0), 0u);  // stops the active link first
            EXPECT_EQ(r.service->linkPreparedMask(), 0u);
            EXPECT_EQ(r.service->linkStartedMask(), 0u);
            // The "stop 1" comes from completeLink alone, as the test never calls stopLink. The
            // encoding prints as 0 because video() leaves it zeroed.
            EXPECT_EQ(r.service->calls, (std::vector<std::string>{
                                            "prepare 1", "start 1 1920x1080/2200x1125@60 148500000 enc 0", "stop 1"}));
            // Sources 1 and 2 are not this service's.
            EXPECT_EQ(r.service->prepareLink(&v, 2, 0), 0xe00002c7u);
            r.service->setTerminating(true);
            // A terminating service refuses with the same code as one that has no device under it.
            EXPECT_EQ(r.service->startLink(&v, 0, 0), 0xe00002c0u);
            EXPECT_GE(r.service->eventLog()->getEventCount(), 3u);
        },
        100000);
}

// Audio needs a video stream to travel in, so the service supplies one when no video is running
// and takes it down again with the audio.
TEST_F(AVLinkStateTest, AudioAloneStartsAndStopsAVirtualVideo) {
    run(
        [] {
            Rig r;
            LyxAVLinkRecord a = audio();
            EXPECT_EQ(r.service->startLink(&a, 0, 0), 0u);
            EXPECT_TRUE(r.service->videoStartedForAudio());
            // The virtual video is prepared and started between the audio's own prepare and start,
            // so it is running before the audio starts. Its clock fits its raster: 1650 x 750 x 60
            // = 74250000.
            EXPECT_EQ(r.service->calls,
                      (std::vector<std::string>{"prepare 0", "prepare 1", "start 1 1280x720/1650x750@60 74250000 enc 3",
                                                "start 0"}));
            r.service->calls.clear();
            EXPECT_EQ(r.service->stopLink(&a, 0, 0), 0u);
            EXPECT_FALSE(r.service->videoStartedForAudio());
            // The reverse of the start order: the audio stops before the video that carries it.
            EXPECT_EQ(r.service->calls, (std::vector<std::string>{"stop 0", "stop 1"}));
            LyxAVLinkRecord v{};
            LyxAVService::makeVirtualVideoLink(&v);
            EXPECT_EQ(v.data.video.color.DynamicRange, 1u);
            EXPECT_EQ(v.data.video.color.Colorimetry, 1u);
            EXPECT_EQ(v.data.video.timing.vertical.SyncRate, 60u << 16);
        },
        100000);
}

// An audio link delegate that runs one link, as a transmitter's does.
class AudioDelegate : public LyxAVAudioLinkDelegate {
public:
    std::vector<std::string> calls;
    // Doubles as the link's status. startLink sets it and only completeLink clears it, so a
    // stopped link still reads as present until it is completed.
    uint32_t channels = 0;  // of the running link
    uint32_t step(const char* name, uint32_t result = 0) {
        calls.push_back(name);
        return result;
    }
    uint32_t validateLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) override { return step("validate"); }
    uint32_t prepareLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) override { return step("prepare"); }
    uint32_t startLink(QumbService*, QumbService*, const LyxAVAudioLinkData& a) override {
        channels = a.ChannelCount;
        return step("start");
    }
    uint32_t didStartLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) override { return step("didStart"); }
    uint32_t willStopLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) override { return step("willStop"); }
    uint32_t stopLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) override { return step("stop"); }
    uint32_t completeLink(QumbService*, QumbService*, const LyxAVAudioLinkData&) override {
        channels = 0;
        return step("complete");
    }
    bool getLinkStatus(QumbService*, QumbService*) override { return channels != 0; }
    // Fills in the channel count alone; the caller's other fields keep what they held.
    uint32_t getLinkData(QumbService*, QumbService*, LyxAVAudioLinkData* out) override {
        out->ChannelCount = channels;
        return 0;
    }
    uint32_t getDataLatency(QumbService*, QumbService*, const LyxAVAudioLinkData&) override { return 0; }
    uint32_t getChannelCount(QumbService*, QumbService*) override { return channels; }
};

// A transmitter that runs video itself and audio through its delegate.
class AudioPortController : public StreamController {
public:
    // Null until findAudioLinkDelegate is called. Each call creates a new delegate and replaces
    // this pointer, so it shows the calls of the latest one only.
    AudioDelegate* delegate = nullptr;
    LyxAVAudioLinkDelegate* findAudioLinkDelegate() override {
        delegate = new AudioDelegate();
        delegate->init(nullptr);
        return delegate;
    }
    // Audio goes to the base controller, which hands it to the delegate; other types go to the
    // recorder. didStartLink, updateLink and willStopLink are not split this way, so for audio
    // they land in StreamController's list and not in the delegate's.
    uint32_t prepareLink(QumbService* d, const LyxAVLinkRecord* l) override {
        return l->LinkType == kLyxAVLinkTypeAudio ? LyxAVController::prepareLink(d, l)
                                                  : StreamController::prepareLink(d, l);
    }
    uint32_t startLink(QumbService* d, const LyxAVLinkRecord* l) override {
        return l->LinkType == kLyxAVLinkTypeAudio ? LyxAVController::startLink(d, l)
                                                  : StreamController::startLink(d, l);
    }
    uint32_t stopLink(QumbService* d, const LyxAVLinkRecord* l) override {
        return l->LinkType == kLyxAVLinkTypeAudio ? LyxAVController::stopLink(d, l) : StreamController::stopLink(d, l);
    }
    // The recorder knows only the links it started itself, and audio never passes through its
    // startLink. Both masks are needed: video 2 and audio 1 together give 3.
    uint32_t getActiveLinkMask(QumbService* d) override {
        return StreamController::getActiveLinkMask(d) | LyxAVController::getActiveLinkMask(d);
    }
};

TEST_F(AVLinkStateTest, AudioRunsThroughTheDeviceToTheControllersDelegate) {
    run(
        [] {
            Chain<AudioPortController> chain;
            ASSERT_TRUE(chain.attached);
            auto* controller = chain.controller;
            LyxAVService* service = chain.service;
            LyxAVLinkRecord a = audio();
            EXPECT_EQ(service->startLink(&a, 0, 0), 0u);  // the virtual video first, on the port itself
            EXPECT_TRUE(service->videoStartedForAudio());
            EXPECT_TRUE(service->getLinkStatus(kLyxAVLinkTypeAudio, 0));
            // The service reads the running link through its device, upstream only.
            LyxAVLinkRecord data{};
            EXPECT_EQ(service->getLinkData(kLyxAVLinkTypeAudio, &data, 0), 0u);
            // The 2 set by audio() was stored by the delegate's startLink and has come back
            // through the controller and the device.
            EXPECT_EQ(data.data.audio.ChannelCount, 2u);
            EXPECT_EQ(service->getLinkData(kLyxAVLinkTypeAudio, &data, 2), 0xe00002c7u);
            EXPECT_EQ(service->getLinkData(kLyxAVLinkTypeAudio, nullptr, 0), 0xe00002c2u);
            EXPECT_EQ(service->didStartLink(&a, 0, 0), 0u);
            // Completing the running audio link stops it once and lets the
            // delegate forget it (the delegate holds a stopped link until then).
            EXPECT_EQ(service->completeLink(&a, 0, 0), 0u);
            EXPECT_FALSE(service->getLinkStatus(kLyxAVLinkTypeAudio, 0));
            EXPECT_FALSE(service->videoStartedForAudio());  // the virtual video went with it
            // One "stop" shows that completing did not stop the link twice, and "complete" has to
            // come after it. No "validate" is expected on this path.
            EXPECT_EQ(controller->delegate->calls, (std::vector<std::string>{"prepare", "start", "stop", "complete"}));
        },
        100000);
}

TEST_F(AVLinkStateTest, DSCNeedsItsPictureParameters) {
    run(
        [] {
            Rig r;
            LyxAVLinkRecord v = video();
            // Turns DSC on while the picture parameters are still all zero.
            v.data.video.flags = 1;
            EXPECT_EQ(r.service->startLink(&v, 0, 0), 0xe00002c2u);
            // A refused start must take its starting bit back, otherwise the retry below would
            // meet a start that seems to be under way.
            EXPECT_EQ(r.service->startingLinkMask(), 0u);
            // One nonzero byte is enough for the service to accept the parameters as present.
            v.data.video.dscParameters[0] = 0x11;
            EXPECT_EQ(r.service->startLink(&v, 0, 0), 0u);
        },
        100000);
}

TEST_F(AVLinkStateTest, ScramblingAboveThe340MegacharacterThreshold) {
    run(
        [] {
            Rig r;
            r.service->setTransports(3, 3);
            // The limit is exclusive: 340000000 stays unscrambled and 340000001 is scrambled. The
            // raster is the same in both records, so the clock alone decides.
            LyxAVLinkRecord at = video(340000000);
            EXPECT_EQ(r.service->startLink(&at, 0, 0), 0u);
            EXPECT_FALSE(r.service->scrambling);
            // Ends the first link, so that the second start begins from an idle service and not as
            // a restart of a running link.
            r.service->completeLink(&at, 0, 0);
            LyxAVLinkRecord above = video(340000001);
            EXPECT_EQ(r.service->startLink(&above, 0, 0), 0u);
            EXPECT_TRUE(r.service->scrambling);
        },
        100000);
}

// A restart removes the interfaces, holds the display off for a while and then adds them back.
// Until that is over, further requests are answered as busy.
TEST_F(AVLinkStateTest, RestartWhileRestartingIsBusy) {
    run(
        [] {
            Rig r;
            // A request for nothing is an invalid argument, not a restart, and must not make the
            // next call busy.
            EXPECT_EQ(r.service->restartInterfaces(0), 0xe00002c2u);
            EXPECT_EQ(r.service->restartInterfaces(3), 0u);
            EXPECT_EQ(r.service->restartInterfaces(3), 0xe00002d5u);
            // Lets the work begun by restartInterfaces run, so the removal is done while the
            // display is still held off.
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(r.service->restartInterfacesState(), 3u);
            EXPECT_EQ(r.service->interfacesRemoved, 1);
            EXPECT_EQ(r.service->restartInterfaces(3), 0xe00002d5u);
            ZIV_scheduler_pause(2100000);  // av_restart_interfaces_display_off_ms
            EXPECT_EQ(r.service->restartInterfacesState(), 0u);
            EXPECT_EQ(r.service->interfacesAdded, 1);
            // Accepted again because the state went back to 0 when the interfaces were added.
            EXPECT_EQ(r.service->restartInterfaces(3), 0u);
        },
        5000000);
}

// The base removal, counted.
class RemovingService : public RecordingService {
protected:
    // Calls LyxAVService directly, not RecordingService's version, which would only count. The
    // restart state this test watches belongs to the base.
    void removeInterfaces() override {
        LyxAVService::removeInterfaces();
        ++interfacesRemoved;
    }
};

TEST_F(AVLinkStateTest, ADisplaySleepDuringARestartEndsIt) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
            // Rig always builds a RecordingService, so the same setup is written out here for the
            // derived class.
            auto* service = new RemovingService();
            ASSERT_TRUE(provider->attachClient(service, nullptr));
            EXPECT_EQ(service->restartInterfaces(3), 0u);
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(service->restartInterfacesState(), 3u);  // the display held off
            service->message(0xe011500d, nullptr, provider);
            // The sleep notice must end the restart at once, without waiting for the hold-off to
            // run out.
            EXPECT_EQ(service->restartInterfacesState(), 0u);
            ZIV_scheduler_pause(2100000);            // past av_restart_interfaces_display_off_ms
            EXPECT_EQ(service->interfacesAdded, 0);  // the sleeping display gets none back
            // The service is not left busy by the restart that was cut short.
            EXPECT_EQ(service->restartInterfaces(3), 0u);
        },
        5000000);
}

}  // namespace

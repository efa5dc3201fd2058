// The AV controller: audio limits from the provider and boot arguments,
// audio link validation against them, the audio half of the links through
// the delegate, devices and their notifications, display sleep and wake.
#include <string.h>

#include <string>

#include "display/av/controller/lyx_av_audio_link_delegate.h"
#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/av/event/lyx_av_event_log.h"
#include "display/av/log/lyx_av_log.h"
#include "display/av/log/tests/logged_text.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/host_read.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::hostRead;
using qumb_test::QumbTest;

// Keeps what a client of the controller is told, and in some tests stands for a device. The two
// vectors grow together, so entry i of one belongs to entry i of the other.
class Listener : public QumbService {
public:
    Listener() : QumbService(nullptr) {}
    std::vector<uint32_t> messages;
    std::vector<uintptr_t> arguments;
    void message(uint32_t type, void* argument, QumbService* sender) override {
        messages.push_back(type);
        // Stored as a number and not dereferenced, because some messages carry a plain value in
        // the pointer, such as the identifier 0x1234.
        arguments.push_back(reinterpret_cast<uintptr_t>(argument));
    }
};

// Sets up a provider with a workloop and starts a controller under it. The workloop and the rate
// property go onto the provider first, because the controller starts, and settles its limits,
// during attachClient. started keeps the outcome for the test to assert on.
struct Rig {
    QumbService* provider;
    LyxAVController* controller;
    bool started;
    explicit Rig(uint32_t maxRate = 0) {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        // Zero means no property at all. Otherwise the rate travels as four raw bytes, not as a
        // number object.
        if (maxRate) {
            QumbData* d = QumbData::withBytes(&maxRate, 4);
            provider->setProperty("av_max_sample_rate_lpcm", d);
            d->release();
        }
        controller = new LyxAVController();
        started = provider->attachClient(controller, nullptr) != nullptr;
    }
};

// The parameters run rate, size, channels, but the record's fields run format, channels, size,
// rate, so the initializer reorders them: audio(48000, 16, 2) becomes {1, 2, 16, 48000, 0, 0, {}}.
LyxAVLinkRecord audio(uint32_t rate, uint32_t size, uint32_t channels, uint32_t format = 1) {
    LyxAVLinkRecord l{};
    l.LinkType = kLyxAVLinkTypeAudio;
    l.data.audio = {format, channels, size, rate, 0, 0, {}};
    return l;
}

// A port whose video link runs and whose controller has DSC.
class RunningController : public LyxAVController {
public:
    uint32_t stops = 0;
    // The mask has one bit per link type. stopLink below does not clear the bit, so the video link
    // looks active for the whole test and a second stopLinkIfNeeded for video would raise stops
    // again.
    uint32_t activeMask = 1u << kLyxAVLinkTypeVideo;
    uint32_t getActiveLinkMask(QumbService*) override { return activeMask; }
    uint32_t stopLink(QumbService*, const LyxAVLinkRecord*) override {
        ++stops;
        return 0;
    }
    bool supportsDSC() override { return true; }
    void copyDSCCapabilities(LyxAVLinkCapabilities* out) override {
        *out = {};
        out->flags = 1u << 2;
    }
    uint32_t getPower(bool* on) override {
        *on = true;
        return 0;
    }
};

class AVControllerTest : public QumbTest {};

TEST_F(AVControllerTest, AudioLimitsAndValidation) {
    run(
        [] {
            // The arguments must be in place before Rig starts the controller: the channel limit
            // of 2 is taken from them, and the level and mask govern the log lines that are
            // checked below.
            av_test::log_with("av_max_channel_count_lpcm=2 av_controller_level=7 av_controller_mask=8");
            Rig r(96000);
            ASSERT_TRUE(r.started);
            const LyxAVAudioLimits& l = r.controller->audioLimits();
            EXPECT_EQ(l.maxSampleRate, 96000u);  // the provider's data property
            // Neither the property nor the boot arguments name a minimum, so 48000 is the
            // controller's own value.
            EXPECT_EQ(l.minSampleRate, 48000u);
            EXPECT_EQ(l.maxChannelCount, 2u);  // the boot argument
            // The range the controller settled on, one line per pair.
            for (const char* line : {"_audio_max_sample_rate_lpcm=96000 _audio_min_sample_rate_lpcm=48000",
                                     "_audio_max_sample_size_lpcm=24 _audio_min_sample_size_lpcm=16",
                                     "_audio_max_channel_count_lpcm=2 _audio_min_channel_count_lpcm=1"})
                EXPECT_EQ(av_test::logged(line), 1u) << line;
            // The limit comes back as a QumbNumber although the provider gave it as raw data, so
            // the cast would yield null if the provider's object were merely passed on.
            QumbNumber* published = qumb_cast<QumbNumber>(r.controller->copyProperty("av_max_sample_rate_lpcm"));
            ASSERT_NE(published, nullptr);
            EXPECT_EQ(published->getValue(), 96000u);
            published->release();
            // Without an audio link delegate audio is not carried at all.
            LyxAVLinkRecord pcm = audio(48000, 16, 2);
            // 48000 Hz, 16 bits and 2 channels lie inside the limits checked above (48000 to
            // 96000, 16 to 24, 1 to 2), so the refusal can come only from the missing delegate.
            EXPECT_EQ(r.controller->validateLink(nullptr, &pcm), 0xe00002c7u);
            LyxAVLinkRecord video{};
            video.LinkType = kLyxAVLinkTypeVideo;
            EXPECT_EQ(r.controller->validateLink(nullptr, &video), 0u);
            EXPECT_EQ(r.controller->startLink(nullptr, &video), 0xe00002c7u);
            EXPECT_NE(r.controller->endpointClient(), nullptr);
            QumbObject* log = r.controller->copyProperty("EventLog");
            EXPECT_EQ(log, r.controller->eventLog());
            qumb_release(log);
            boot_args_set("", 1);
            LyxAVLogRebuildForTesting();
        },
        100000);
}

class AudioController : public LyxAVController {
public:
    // Audio counts as supported here without a delegate, so that validateLink goes on to the LPCM
    // limits and a status of 0 can be reached. The comparison relies on the audio type's value not
    // being above the video type's.
    bool supportsLinkType(QumbService*, uint32_t type) override { return type <= kLyxAVLinkTypeVideo; }
};

TEST_F(AVControllerTest, LPCMLimitsRefuseOutOfRangeAudio) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
            auto* controller = new AudioController();
            ASSERT_TRUE(provider->attachClient(controller, nullptr));
            // The rows probe the edges of 48000 Hz, 16 to 24 bits and 1 to 8 channels, which hold
            // when nothing sets other limits. 48000/24/8 sits on the upper edges and passes; 9 and
            // 0 channels fall just outside. The last row has format 2, and its 192000 Hz passes
            // although 96000 fails in format 1, so these limits do not bind that format.
            struct Case {
                LyxAVLinkRecord link;
                uint32_t status;
            } cases[] = {
                {audio(48000, 16, 2), 0},          {audio(48000, 24, 8), 0},          {audio(96000, 16, 2), 0xe00002c7},
                {audio(44100, 16, 2), 0xe00002c7}, {audio(48000, 32, 2), 0xe00002c7}, {audio(48000, 8, 2), 0xe00002c7},
                {audio(48000, 16, 9), 0xe00002c7}, {audio(48000, 16, 0), 0xe00002c7}, {audio(192000, 16, 8, 2), 0},
            };
            for (Case& c : cases)
                EXPECT_EQ(controller->validateLink(nullptr, &c.link), c.status)
                    << c.link.data.audio.LinkSampleRate << "/" << c.link.data.audio.SampleSize << "/"
                    << c.link.data.audio.ChannelCount;
        },
        100000);
}

TEST_F(AVControllerTest, DevicesAndDisplaySleep) {
    run(
        [] {
            av_test::log_with("av_controller_level=3");
            Rig r;
            auto* listener = new Listener();
            ASSERT_TRUE(r.controller->attachClient(listener, nullptr));
            auto* device = new Listener();
            device->init(nullptr);
            EXPECT_TRUE(r.controller->addDevice(device));
            EXPECT_FALSE(r.controller->addDevice(device));  // already there
            EXPECT_EQ(av_test::logged("bool ret=1"), 1u) << "a started device only";
            EXPECT_EQ(qumb_test::lines_with("already added").size(), 1u);
            QumbArray* devices = r.controller->copyDevices();
            EXPECT_EQ(devices->getCount(), 1u);
            devices->release();
            EXPECT_EQ(r.controller->sleepDisplay(), 0u);
            // Preset to the opposite of the expected answer, so the check fails if
            // getDisplayAsleep returns 0 without writing. The same variable still holds true when
            // the awake state is read.
            bool asleep = false;
            EXPECT_EQ(r.controller->getDisplayAsleep(&asleep), 0u);
            EXPECT_TRUE(asleep);
            EXPECT_EQ(r.controller->wakeDisplay(), 0u);
            EXPECT_EQ(r.controller->getDisplayAsleep(&asleep), 0u);
            EXPECT_FALSE(asleep);
            // The whole history in order: 0xe0115020 for the added device, then the messages of
            // the sleep, then those of the wake. The comparison is exact, so the refused second
            // add must not have sent anything.
            std::vector<uint32_t> want = {0xe0115020, 0xe011500c, 0xe011500d, 0xe011500e,
                                          0xe0115009, 0xe011500a, 0xe011500b};
            EXPECT_EQ(listener->messages, want);
            EXPECT_EQ(r.controller->eventLog()->getEventCount(), 2u);
            r.controller->removeDevice(device);
            EXPECT_EQ(listener->messages.back(), 0xe0115021u);
            devices = r.controller->copyDevices();
            EXPECT_EQ(devices->getCount(), 0u);
            devices->release();
            device->release();
            boot_args_set("", 1);
            LyxAVLogRebuildForTesting();
        },
        100000);
}

TEST_F(AVControllerTest, PublishedStateAndTheLinkQueries) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started);
            // The plain controller cannot tell its power state, and the property shows the error
            // code as text instead of a boolean, which is why the cast is to a string.
            QumbString* power = qumb_cast<QumbString>(hostRead(r.controller, "Power"));
            ASSERT_NE(power, nullptr);
            EXPECT_STREQ(power->getCStringNoCopy(), "ERROR(0xe00002c7)");
            power->release();
            EXPECT_EQ(hostRead(r.controller, "DisplayAsleep"), QumbFalseValue());
            r.controller->sleepDisplay();
            EXPECT_EQ(hostRead(r.controller, "DisplayAsleep"), QumbTrueValue());
            EXPECT_EQ(r.controller->copyProperty("SupportsDSC"), QumbFalseValue());
            // Left uninitialised: flags can be relied on to be 0 afterwards only if the call
            // clears the record when DSC is not supported.
            LyxAVLinkCapabilities caps;
            r.controller->copyDSCCapabilitiesIfSupported(&caps);
            EXPECT_EQ(caps.flags, 0u);
            // Without an audio delegate nothing runs and there is no link data.
            LyxAVLinkRecord a = audio(48000, 16, 2);
            EXPECT_EQ(r.controller->getActiveLinkMask(nullptr), 0u);
            EXPECT_FALSE(r.controller->isLinkActive(nullptr, kLyxAVLinkTypeAudio));
            EXPECT_EQ(r.controller->stopLinkIfNeeded(nullptr, &a), 0u);
            // This call has two reasons to fail, a null output and no audio link. It must report
            // the null output, 0xe00002c2; the next line, with a valid output, gets 0xe00002c7.
            EXPECT_EQ(r.controller->getLinkData(nullptr, kLyxAVLinkTypeAudio, nullptr), 0xe00002c2u);
            EXPECT_EQ(r.controller->getLinkData(nullptr, kLyxAVLinkTypeAudio, &a), 0xe00002c7u);
            LyxAVInfoFrameRecord frame{};
            frame.type = 0x82;
            EXPECT_EQ(r.controller->setInfoFrame(r.provider, frame), 0xe00002c2u);  // not a device
            EXPECT_TRUE(r.controller->isReady());

            auto* port = new RunningController();
            ASSERT_TRUE(r.provider->attachClient(port, nullptr));
            EXPECT_EQ(port->copyProperty("SupportsDSC"), QumbTrueValue());
            EXPECT_EQ(hostRead(port, "Power"), QumbTrueValue());
            port->copyDSCCapabilitiesIfSupported(&caps);
            EXPECT_EQ(caps.flags, 1u << 2);
            LyxAVLinkRecord v{};
            v.LinkType = kLyxAVLinkTypeVideo;
            EXPECT_EQ(port->stopLinkIfNeeded(nullptr, &v), 0u);
            EXPECT_EQ(port->stopLinkIfNeeded(nullptr, &a), 0u);  // audio is not running
            EXPECT_EQ(port->stops, 1u);
            // The mask is 32 bits wide, so type 40 has no bit. Shifting a 32-bit value by 40 is
            // undefined in C++ and on some processors acts as a shift by 8, so the type has to be
            // ruled out before any shift.
            EXPECT_FALSE(port->isLinkActive(nullptr, 40));
        },
        100000);
}

TEST_F(AVControllerTest, RemoveAllDevicesEndsEveryOne) {
    run(
        [] {
            Rig r;
            auto* listener = new Listener();
            ASSERT_TRUE(r.controller->attachClient(listener, nullptr));
            // Two devices, because with one a removal that stops after the first entry, or skips
            // one while the list shrinks, would pass unnoticed.
            Listener* devices[2] = {new Listener(), new Listener()};
            for (Listener* d : devices) {
                d->init(nullptr);
                EXPECT_TRUE(r.controller->addDevice(d));
            }
            r.controller->removeAllDevices();
            QumbArray* left = r.controller->copyDevices();
            EXPECT_EQ(left->getCount(), 0u);
            left->release();
            uint32_t removed = 0;
            for (uint32_t m : listener->messages) removed += m == 0xe0115021;
            EXPECT_EQ(removed, 2u);
            for (Listener* d : devices) d->release();
        },
        100000);
}

// A delegate that keeps one audio link, as a transmitter's does: started
// until completed, and a record of what the controller asked of it.
class RecordingDelegate : public LyxAVAudioLinkDelegate {
public:
    // Names in call order. The queries for status, latency and channel count leave no entry, so
    // the controller may poll them without upsetting the expected lists.
    std::vector<std::string> calls;
    uint32_t validateStatus = 0;
    LyxAVAudioLinkData running{};
    QumbService* device = nullptr;
    // Checks common to the recorded calls. audio stays null for getLinkData, where there is no
    // request to inspect. The 6 is fixed here, so tests using this delegate must ask for six
    // channels.
    uint32_t note(const char* name, QumbService* c, QumbService* d, const LyxAVAudioLinkData* audio = nullptr) {
        calls.push_back(name);
        EXPECT_EQ(c, getContext()) << name;  // the controller it serves
        device = d;
        if (audio) {
            EXPECT_EQ(audio->ChannelCount, 6u) << name;  // the request's own configuration
        }
        return 0;
    }
    uint32_t validateLink(QumbService* c, QumbService* d, const LyxAVAudioLinkData& a) override {
        note("validate", c, d, &a);
        return validateStatus;
    }
    uint32_t prepareLink(QumbService* c, QumbService* d, const LyxAVAudioLinkData& a) override {
        return note("prepare", c, d, &a);
    }
    uint32_t startLink(QumbService* c, QumbService* d, const LyxAVAudioLinkData& a) override {
        // The copy of the request is the delegate's whole link state: a nonzero channel count
        // means that the link is held. It is set here and cleared in completeLink, while stopLink
        // leaves it alone.
        running = a;
        return note("start", c, d, &a);
    }
    uint32_t didStartLink(QumbService* c, QumbService* d, const LyxAVAudioLinkData& a) override {
        return note("didStart", c, d, &a);
    }
    uint32_t willStopLink(QumbService* c, QumbService* d, const LyxAVAudioLinkData& a) override {
        return note("willStop", c, d, &a);
    }
    uint32_t stopLink(QumbService* c, QumbService* d, const LyxAVAudioLinkData& a) override {
        return note("stop", c, d, &a);
    }
    uint32_t completeLink(QumbService* c, QumbService* d, const LyxAVAudioLinkData& a) override {
        // Cleared before note reads a, so a must refer to the caller's record and not to running,
        // or the check for six channels would see 0.
        running = {};
        return note("complete", c, d, &a);
    }
    bool getLinkStatus(QumbService*, QumbService*) override { return running.ChannelCount != 0; }
    uint32_t getLinkData(QumbService* c, QumbService* d, LyxAVAudioLinkData* out) override {
        *out = running;
        return note("linkData", c, d);
    }
    uint32_t getDataLatency(QumbService*, QumbService*, const LyxAVAudioLinkData&) override { return 0; }
    uint32_t getChannelCount(QumbService*, QumbService*) override { return running.ChannelCount; }
};

class DelegatingController : public LyxAVController {
public:
    RecordingDelegate* made = nullptr;  // the test's own reference
    LyxAVAudioLinkDelegate* findAudioLinkDelegate() override {
        made = new RecordingDelegate();
        made->init(nullptr);
        // One reference goes to the controller with the return value, the extra one belongs to
        // made. It lets the test look at the delegate after the controller has dropped its own.
        made->retain();
        return made;
    }
};

TEST_F(AVControllerTest, AudioLinksRunThroughTheDelegate) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
            auto* controller = new DelegatingController();
            ASSERT_TRUE(provider->attachClient(controller, nullptr));
            RecordingDelegate* d = controller->made;
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->getContext(), controller);
            EXPECT_EQ(controller->getAudioLinkDelegate(0), d);
            EXPECT_EQ(controller->getAudioLinkDelegate(2), nullptr);
            EXPECT_TRUE(controller->supportsLinkType(nullptr, kLyxAVLinkTypeAudio));
            QumbService* device = provider;  // any object stands for the device here

            // The LPCM limits come first; only what passes them reaches the delegate.
            LyxAVLinkRecord a = audio(48000, 16, 6);
            LyxAVLinkRecord tooFast = audio(96000, 16, 6);
            EXPECT_EQ(controller->validateLink(device, &tooFast), 0xe00002c7u);
            EXPECT_TRUE(d->calls.empty());
            d->validateStatus = 0xe00002bc;
            EXPECT_EQ(controller->validateLink(device, &a), 0xe00002bcu);
            d->validateStatus = 0;
            EXPECT_EQ(controller->validateLink(device, &a), 0u);
            EXPECT_EQ(d->device, device);

            EXPECT_EQ(controller->prepareLink(device, &a), 0u);
            EXPECT_EQ(controller->startLink(device, &a), 0u);
            EXPECT_EQ(controller->getActiveLinkMask(device), 1u << kLyxAVLinkTypeAudio);
            LyxAVLinkRecord data{};
            EXPECT_EQ(controller->getLinkData(device, kLyxAVLinkTypeAudio, &data), 0u);
            EXPECT_EQ(data.data.audio.ChannelCount, 6u);
            EXPECT_EQ(data.data.audio.LinkSampleRate, 48000u);
            EXPECT_EQ(controller->getLinkData(device, kLyxAVLinkTypeVideo, &data), 0xe00002c7u);
            // A running audio link is stopped and then completed; a stopped one is left alone.
            d->calls.clear();
            EXPECT_EQ(controller->stopLinkIfNeeded(device, &a), 0u);
            EXPECT_EQ(d->calls, (std::vector<std::string>{"stop", "complete"}));
            EXPECT_EQ(controller->getActiveLinkMask(device), 0u);
            EXPECT_EQ(controller->stopLinkIfNeeded(device, &a), 0u);
            EXPECT_EQ(d->calls.size(), 2u);
            // A link stopped before its completion (the delegate holds it till
            // then) is only completed; started again, it is stopped again.
            EXPECT_EQ(controller->startLink(device, &a), 0u);
            EXPECT_EQ(controller->stopLink(device, &a), 0u);
            EXPECT_EQ(controller->startLink(device, &a), 0u);
            EXPECT_EQ(controller->stopLink(device, &a), 0u);
            // The delegate still reports the link here, since its stop does not clear it. The
            // controller has to remember the stop it made just before and send only complete. The
            // start that follows must wipe that memory, or the last call would skip its stop.
            EXPECT_EQ(controller->stopLinkIfNeeded(device, &a), 0u);
            EXPECT_EQ(controller->startLink(device, &a), 0u);
            EXPECT_EQ(controller->stopLinkIfNeeded(device, &a), 0u);
            EXPECT_EQ(d->calls, (std::vector<std::string>{"stop", "complete", "start", "stop", "start", "stop",
                                                          "complete", "start", "stop", "complete"}));

            // Video never reaches the delegate, and the controller starts none.
            LyxAVLinkRecord v{};
            v.LinkType = kLyxAVLinkTypeVideo;
            EXPECT_EQ(controller->prepareLink(device, &v), 0u);
            EXPECT_EQ(controller->startLink(device, &v), 0xe00002c7u);
            EXPECT_EQ(controller->stopLink(device, &v), 0u);
            // Still 10 after three video calls: two entries from the first stop and completion,
            // eight from the sequence above.
            EXPECT_EQ(d->calls.size(), 10u);
            // The delegate has no update step: an audio update is not carried.
            EXPECT_EQ(controller->updateAudioLink(device, &a), 0xe00002c7u);
            EXPECT_EQ(controller->updateAudioLink(device, &v), 0u);

            controller->terminate();
            // The stop may finish after terminate has returned, so the test waits before it looks
            // at the delegate.
            QumbSleepMilliseconds(50);
            EXPECT_EQ(d->getContext(), nullptr);  // let go at stop
            EXPECT_EQ(d->getRetainCount(), 1);    // only the test's reference is left
            d->release();
        },
        100000);
}

// A device that does not start, with an identifier in its companion.
class FailingDevice : public LyxAVDevice {
public:
    // The base start is not run, so this device never takes a controller, event log or endpoint
    // client.
    bool start(QumbService*) override { return false; }
};

TEST_F(AVControllerTest, DeviceNotificationsCarryTheCompanionsIdentifier) {
    run(
        [] {
            Rig r;
            auto* listener = new Listener();
            ASSERT_TRUE(r.controller->attachClient(listener, nullptr));
            auto* device = new LyxAVDevice();
            device->init(nullptr);
            // Without an identifier nothing is told.
            r.controller->notifyDeviceNoResponse(device);
            r.controller->notifyDeviceNoResponse(nullptr);
            r.controller->notifyDeviceDeferred(r.provider);  // not a device
            EXPECT_TRUE(listener->messages.empty());
            QumbNumber* id = QumbNumber::create(0x1234);
            // setCompanion retains the number, so the same id can serve the second device and be
            // released once at the end.
            device->setCompanion(id);
            r.controller->notifyDeviceNoResponse(device);
            r.controller->notifyDeviceDeferred(device);
            r.controller->notifyDeviceFailed(device);
            EXPECT_EQ(listener->messages, (std::vector<uint32_t>{0xe0115022, 0xe0115024, 0xe0115023}));
            EXPECT_EQ(listener->arguments, (std::vector<uintptr_t>{0x1234, 0x1234, 0x1234}));
            device->release();

            // A device that fails its start is not kept, and is reported.
            listener->messages.clear();
            listener->arguments.clear();
            auto* failing = new FailingDevice();
            failing->init(nullptr);
            failing->setCompanion(id);
            EXPECT_FALSE(r.controller->addDevice(failing));
            // The failure message stands alone: a device that is not kept must not be announced
            // with 0xe0115020, as an added one is.
            EXPECT_EQ(listener->messages, (std::vector<uint32_t>{0xe0115023}));
            EXPECT_EQ(listener->arguments, (std::vector<uintptr_t>{0x1234}));
            QumbArray* devices = r.controller->copyDevices();
            EXPECT_EQ(devices->getCount(), 0u);
            devices->release();
            failing->release();
            id->release();
        },
        100000);
}

}  // namespace

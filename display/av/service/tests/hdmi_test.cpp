// The service's HDMI link quality from reported character errors, and the
// host's HDR static metadata, on a port whose device side is a recorder.
#include <string.h>

#include <vector>

#include "display/av/event/lyx_av_event_log.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_log.h"
#include "display/av/log/tests/logged_text.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/object/qumb_containers.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// An HDMI port with no hardware behind it. The overrides record the info frames the service sends
// and clears, answer its questions from plain fields, and let the device's part of each link step
// succeed, so the results come from the service's own logic.
class HDMIPort : public LyxAVService {
public:
    using LyxAVService::copyCharacterErrorCounts;
    using LyxAVService::probeSinkSupportsSCDC;
    // scdcStatus is what the fake DDC read returns and scdcReads counts the reads it accepted. The
    // count shows whether the service asked the sink again or used an answer it had kept.
    uint32_t scdcStatus = 0, scdcReads = 0;
    uint8_t scdcVersion = 0;
    using LyxAVService::hdmiCharacterErrorDetectionReset;
    // videoRunning is the whole answer of isLinkActive. startLink and stopLink do not change it,
    // so a test sets it by hand at the point where a real link would have come up or gone down.
    bool videoRunning = false, monitoring = false, sinkSCDC = false;
    using LyxAVService::edid_;
    // A non-zero linkDataStatus makes getLinkData fail with that value. eotf is what the running
    // link reports and ends up in the HDR frame.
    uint32_t linkDataStatus = 0, eotf = 2;
    // Kept in call order, since the tests check the order of the frames as well as their contents.
    std::vector<LyxAVInfoFrameRecord> sent, cleared;
    int removed = 0;

    uint32_t setInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) override {
        // A frame for another location is refused before it is recorded, so sent holds only frames
        // accepted for location 0.
        if (location != 0) return kQumbUnsupported;
        sent.push_back(frame);
        return 0;
    }
    uint32_t clearInfoFrame(const LyxAVInfoFrameRecord& frame, uint32_t location) override {
        if (location != 0) return kQumbUnsupported;
        cleared.push_back(frame);
        return 0;
    }
    uint32_t getLinkData(uint32_t type, LyxAVLinkRecord* out, uint32_t source) override {
        // The chosen failure status wins. Without one, a wrong source or link type still fails
        // with 1, so out is written only for the video link of source 0.
        if (linkDataStatus || source != 0 || type != kLyxAVLinkTypeVideo) return linkDataStatus ? linkDataStatus : 1;
        *out = {};
        out->LinkType = type;
        out->data.video.color.Depth = 10;
        out->data.video.color.PixelEncoding = 0;
        out->data.video.color.EOTF = eotf;
        return 0;
    }

protected:
    // No device behind the port: its side of every step succeeds.
    uint32_t devicePrepareLink(LyxAVLinkRecord*, uint32_t) override { return 0; }
    // This and the other device steps succeed at once, so an error from a link call has to come
    // from the service itself.
    uint32_t deviceStartLink(LyxAVLinkRecord*, uint32_t) override { return 0; }
    uint32_t deviceDidStartLink(LyxAVLinkRecord*, uint32_t, uint32_t) override { return 0; }
    uint32_t deviceWillStopLink(LyxAVLinkRecord*, uint32_t) override { return 0; }
    uint32_t deviceStopLink(LyxAVLinkRecord*, uint32_t) override { return 0; }
    uint32_t deviceCompleteLink(LyxAVLinkRecord*, uint32_t) override { return 0; }
    bool isLinkActive(uint32_t type, uint32_t source) override {
        return videoRunning && type == kLyxAVLinkTypeVideo && source == 0;
    }
    bool getSupportsHDMILinkStatusMonitoring() override { return monitoring; }
    bool getSinkSupportsSCDC() override { return sinkSCDC; }
    // Counts the calls and does not pass them to the base, so a restart can be observed without
    // any interfaces existing. addInterfaces below likewise just reports success.
    void removeInterfaces() override { ++removed; }
    uint32_t deviceDDCRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) override {
        // Answers a single request: one byte at offset 0x01 of address 0x54, the sink version
        // register of SCDC. Any other read fails and is not counted.
        if (address != 0x54 || offset != 0x01 || length != 1) return 0xe00002bc;
        ++scdcReads;
        // The byte is written only when the read succeeds, so a failing case cannot hand over its
        // version by accident.
        if (scdcStatus == 0) *out = scdcVersion;
        return scdcStatus;
    }
    bool addInterfaces() override { return true; }
};

// The HDMI counterpart of a rig: provider, workloop and attached service. It sets no transports;
// monitorable or the test does that where they matter.
struct Port {
    QumbService* provider = qumb_create<QumbService>("provider");
    HDMIPort* service = new HDMIPort();
    bool started;
    Port() {
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        started = provider->attachClient(service, nullptr) != nullptr;
    }
};

// Builds the host's metadata dictionary. The caller owns the result, while the string and data are
// released here because the dictionary holds them.
QumbDictionary* metadata(const char* type, uint32_t length, uint8_t fill = 0x5a) {
    QumbDictionary* d = QumbDictionary::create();
    QumbString* t = QumbString::withCString(type);
    // length may be at most 32, the size of this buffer. The tests use 24, which is accepted, and
    // 23, which is one byte short.
    uint8_t bytes[32];
    memset(bytes, fill, sizeof bytes);
    QumbData* data = QumbData::withBytes(bytes, length);
    d->setObject("Type", t);
    d->setObject("Data", data);
    t->release();
    data->release();
    return d;
}

// A video link record of a CEA-861 format, 8 bits a component.
LyxAVLinkRecord ceaVideo(uint32_t vic, uint32_t encoding = 0, uint32_t eotf = 0) {
    LyxAVLinkRecord l{};
    l.LinkType = kLyxAVLinkTypeVideo;
    LyxAVGetCEATiming(vic, false, &l.data.video.timing);
    // Fields in order: depth, encoding, dynamic range, colorimetry, EOTF. Depth stays at 8 even in
    // the cases with EOTF 2.
    l.data.video.color = {8, encoding, 1, 1, eotf, 0, {}};
    return l;
}

// A port and sink that can monitor their HDMI link's character errors.
void monitorable(HDMIPort* s) {
    // Three conditions for monitoring are met here: the port can report link status, the sink has
    // SCDC and both ends are HDMI. The fourth, a fast enough link, is left to the test's choice of
    // format.
    s->monitoring = s->sinkSCDC = true;
    s->setTransports(3, 3);
}

class AVServiceHDMITest : public QumbTest {};

// Negative answers mean there is nothing to rate: -1 without a video link, -2 without an open
// window. Otherwise the errors gathered since the window opened give a percentage.
TEST_F(AVServiceHDMITest, LinkQualityRatesTheWindowsErrors) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.started);
            EXPECT_EQ(p.service->getLinkQuality(), -1);  // no video link
            p.service->videoRunning = true;
            EXPECT_EQ(p.service->getLinkQuality(), -2);  // no window yet
            p.service->resetLinkQualityWindow(QumbSystemTimeMicroseconds() + 1000000);
            EXPECT_EQ(p.service->getLinkQuality(), -2);  // a window in the future
            struct Case {
                uint32_t channel1;
                // Errors on channel 1 over a window of 2 s. 15 errors, or 7.5 a second, rate 75;
                // 23 and 25, or 11.5 and 12.5 a second, both rate 50; none rates 100.
                int32_t quality;
            } cases[] = {{25, 50}, {15, 75}, {23, 50}, {0, 100}};
            for (const Case& c : cases) {
                p.service->resetLinkQualityWindow(QumbSystemTimeMicroseconds());
                ZIV_scheduler_pause(2000000);
                // The first argument packs two channels, channel 0 in the low 32 bits and channel
                // 1 in the high 32. The second argument carries channel 2.
                p.service->hdmiCharacterErrorDetectionUpdate(uint64_t(c.channel1) << 32, 0);
                EXPECT_EQ(p.service->getLinkQuality(), c.quality) << c.channel1;
                // The answer started the next window.
                QumbDictionary* d = p.service->copyLinkQualityDictionary();
                QumbArray* counts = qumb_cast<QumbArray>(d->getObject("HDMICharacterErrorCounts"));
                ASSERT_NE(counts, nullptr);
                ASSERT_EQ(counts->getCount(), 3u);
                // The window's own counts are back to 0 although errors were just reported, since
                // reading the quality opened a new window.
                EXPECT_EQ(qumb_cast<QumbNumber>(counts->getObject(1))->getValue(), 0u);
                d->release();
            }
            // Errors reported before a window starts count only in the running totals.
            p.service->resetLinkQualityWindow(QumbSystemTimeMicroseconds() + 500000);
            p.service->hdmiCharacterErrorDetectionUpdate(40, 0);
            ZIV_scheduler_pause(1500000);
            EXPECT_EQ(p.service->getLinkQuality(), 100);
            uint32_t running[3] = {};
            EXPECT_EQ(p.service->copyCharacterErrorCounts(running), 0u);
            EXPECT_EQ(running[0], 40u);
            // The running totals ignore the windows: 25 + 15 + 23 + 0 = 63 from the four cases.
            EXPECT_EQ(running[1], 63u);
        },
        10000000);
}

TEST_F(AVServiceHDMITest, RunningCountsSaturateAndResetOnlyWhenMonitored) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.started);
            p.service->hdmiCharacterErrorDetectionUpdate(0xfffffff0u, 7);
            // 0xfffffff0 + 0x20 does not fit in 32 bits, nor does 7 + 0xfffffffe. Both totals must
            // stop at 0xffffffff; wrapping would leave 0x10 and 5 and make a bad link look nearly
            // free of errors.
            p.service->hdmiCharacterErrorDetectionUpdate(0x20, 0xfffffffeu);
            uint32_t counts[3] = {};
            ASSERT_EQ(p.service->copyCharacterErrorCounts(counts), 0u);
            EXPECT_EQ(counts[0], 0xffffffffu);
            EXPECT_EQ(counts[1], 0u);
            EXPECT_EQ(counts[2], 0xffffffffu);
            // With monitoring off the reset is refused and the totals stay as they were, which the
            // next read confirms.
            EXPECT_EQ(p.service->hdmiCharacterErrorDetectionReset(), 0xe00002c7u);
            p.service->copyCharacterErrorCounts(counts);
            EXPECT_EQ(counts[0], 0xffffffffu);
            p.service->monitoring = true;
            EXPECT_EQ(p.service->hdmiCharacterErrorDetectionReset(), 0u);
            p.service->copyCharacterErrorCounts(counts);
            // The OR of the three counts is 0 only if each of them is 0.
            EXPECT_EQ(counts[0] | counts[1] | counts[2], 0u);
        },
        100000);
}

TEST_F(AVServiceHDMITest, ASinkWithoutSCDCInItsEDIDIsAskedOncePerEnumeration) {
    run(
        [] {
            // Support needs a successful read and a plausible version. 0x00 and 0xff are both
            // rejected, and a failed read counts as no support even though a good version is
            // waiting.
            const struct {
                uint32_t status;
                uint8_t version;
                bool supported;
            } cases[] = {{0, 0x01, true}, {0, 0xff, false}, {0, 0x00, false}, {0xe00002bc, 0x01, false}};
            for (const auto& c : cases) {
                Port p;
                ASSERT_TRUE(p.started);
                p.service->scdcStatus = c.status;
                p.service->scdcVersion = c.version;
                EXPECT_EQ(p.service->probeSinkSupportsSCDC(), c.supported) << int(c.version);
                // The second call must give the same answer without a second read. That holds for
                // negative answers and for the failed read too, so a sink without SCDC is not
                // asked again and again.
                EXPECT_EQ(p.service->probeSinkSupportsSCDC(), c.supported);
                EXPECT_EQ(p.service->scdcReads, 1u);
                // A new enumeration may mean a different sink, so it discards the remembered
                // answer and the next probe reads once more.
                p.service->enumerateElements();
                p.service->probeSinkSupportsSCDC();
                EXPECT_EQ(p.service->scdcReads, 2u);  // asked again for the new enumeration
            }
        },
        1000000);
}

TEST_F(AVServiceHDMITest, ThresholdReportsRestartTheInterfacesOncePerEpisode) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.started);
            // Taken as a baseline, because starting the service may already have logged events.
            uint32_t events = p.service->eventLog()->getEventCount();
            p.service->hdmiCharacterErrorRateThresholdExceeded(1, 120);
            p.service->hdmiCharacterErrorRateThresholdExceeded(2, 300);
            // The second report arrives while recovery from the first is under way. The state
            // stays in that episode, and the log grows by one event instead of two.
            EXPECT_EQ(p.service->linkQualityState(), 5u);
            EXPECT_EQ(p.service->eventLog()->getEventCount(), events + 1);  // one RestartInterfaces
            // The removal happens on the workloop and not inside the report, so it needs a moment
            // to run before it can be counted.
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(p.service->removed, 1);
        },
        100000);
}

// Goes through three situations in turn: link down, where metadata is only stored; refused input,
// where nothing may change; and link running, where the frame goes out and is later cleared.
TEST_F(AVServiceHDMITest, HDRMetadataIsSentWhileVideoRunsAndKept) {
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.started);
            HDMIPort* s = p.service;
            QumbDictionary* first = metadata("CEA-861:Type1", 24);
            // Link down: only kept; the same again changes nothing; clearing forgets it.
            EXPECT_EQ(s->setHDRStaticMetadata(first), 0u);
            ASSERT_NE(s->hdrStaticMetadata(), nullptr);
            EXPECT_NE(s->hdrStaticMetadata(), first);  // a copy
            QumbDictionary* same = metadata("CEA-861:Type1", 24);
            // The kept object's address is remembered. Setting equal metadata must leave that very
            // object in place and not replace it with a new copy.
            QumbDictionary* kept = s->hdrStaticMetadata();
            EXPECT_EQ(s->setHDRStaticMetadata(same), 0u);
            EXPECT_EQ(s->hdrStaticMetadata(), kept);
            // Null removes the metadata. With the link down there is no frame to withdraw, so
            // cleared stays empty.
            EXPECT_EQ(s->setHDRStaticMetadata(nullptr), 0u);
            EXPECT_EQ(s->hdrStaticMetadata(), nullptr);
            EXPECT_TRUE(s->sent.empty());
            EXPECT_TRUE(s->cleared.empty());

            // Refused before anything is sent or kept.
            QumbDictionary* numbered = QumbDictionary::create();
            QumbNumber* n = QumbNumber::create(1);
            numbered->setObject("Type", n);
            n->release();
            QumbString* notADictionary = QumbString::withCString("CEA-861:Type1");
            // The link counts as running from here on. Otherwise sent would be empty anyway and
            // would prove nothing about the refusals.
            s->videoRunning = true;
            QumbDictionary* other = metadata("CEA-861:Type2", 24);
            QumbDictionary* shortData = metadata("CEA-861:Type1", 23);
            struct Refusal {
                // Typed as the base object because one of the inputs is a string and not a
                // dictionary at all.
                QumbObject* given;
                uint32_t status;
            } refusals[] = {
                {numbered, 0xe00002c2}, {notADictionary, 0xe00002c2}, {other, 0xe00002c7}, {shortData, 0xe00002c2}};
            for (const Refusal& r : refusals) {
                // Malformed input, meaning a wrong class, a Type that is not a string or too
                // little data, gives 0xe00002c2. A well-formed Type that the service does not
                // handle gives 0xe00002c7.
                EXPECT_EQ(s->setHDRStaticMetadata(r.given), r.status);
                EXPECT_EQ(s->hdrStaticMetadata(), nullptr);
            }
            // The metadata itself is good this time, but the link's data cannot be read. That
            // status is returned unchanged and no frame is sent.
            s->linkDataStatus = 0xe00002d7;
            EXPECT_EQ(s->setHDRStaticMetadata(first), 0xe00002d7u);
            s->linkDataStatus = 0;
            EXPECT_TRUE(s->sent.empty());

            // Running: the mastering frame goes out with the host's 24 bytes.
            EXPECT_EQ(s->setHDRStaticMetadata(first), 0u);
            ASSERT_EQ(s->sent.size(), 1u);
            const LyxAVInfoFrameRecord& f = s->sent[0];
            EXPECT_EQ(f.type, 0x87u);
            // Two bytes come before the host's 24, the first being the EOTF. The host's data
            // therefore fills payload 2 to 25, and both ends of that range are checked.
            EXPECT_EQ(f.length, 26u);
            EXPECT_EQ(f.payload[0], 2u);  // the link's EOTF
            EXPECT_EQ(f.payload[2], 0x5au);
            EXPECT_EQ(f.payload[25], 0x5au);
            EXPECT_EQ(s->setHDRStaticMetadata(nullptr), 0u);
            ASSERT_EQ(s->cleared.size(), 1u);
            EXPECT_EQ(s->cleared[0].type, 0x87u);
            // Clearing names the frame by type and carries no payload.
            EXPECT_EQ(s->cleared[0].length, 0u);
            // The casts give the braced list a single element type; pointers to different classes
            // would not deduce one.
            for (QumbObject* o : {static_cast<QumbObject*>(first), static_cast<QumbObject*>(same),
                                  static_cast<QumbObject*>(numbered), static_cast<QumbObject*>(notADictionary),
                                  static_cast<QumbObject*>(other), static_cast<QumbObject*>(shortData)})
                o->release();
        },
        100000);
}

// A video link on an HDMI or DisplayPort sink carries the frames its
// encoding needs, set in order at the start and withdrawn at the stop;
// the host's HDR metadata is kept, so the link started again sends it again.
TEST_F(AVServiceHDMITest, AStartingVideoLinkSetsItsInfoFramesAndTheStopWithdrawsThem) {
    // encoding 4 is a Dolby Vision mode and eotf 2 is PQ. In frames, 0x871a is type 0x87 with 0x1a
    // = 26 payload bytes, the same mastering frame as in the test above.
    struct Case {
        uint32_t sink, vic, encoding, eotf;
        bool dolbyFrameUse, metadata;
        std::vector<uint32_t> frames;  // type << 8 | length, in order
    } cases[] = {
        {3, 16, 0, 2, false, true, {0x871a}},           // HDR10 at 1080p: the mastering frame
        {3, 95, 0, 2, false, false, {0x8105, 0x871a}},  // 4K: the HDMI VIC first
        {3, 16, 4, 0, false, false, {0x8118}},          // Dolby Vision signalled in the HDMI frame
        {3, 16, 4, 0, true, false, {0x811b}},           // the sink takes the Dolby frame instead
        {0, 16, 4, 0, false, false, {0x811b}},          // DisplayPort: the Dolby frame
        {0, 16, 0, 0, false, false, {}},                // SDR on DisplayPort: none
    };
    run(
        [&cases] {
            for (const Case& c : cases) {
                Port p;
                ASSERT_TRUE(p.started);
                HDMIPort* s = p.service;
                s->setTransports(3, c.sink);
                // Written straight into the service's sink description, as this test never
                // enumerates an EDID.
                s->edid_->sink().dolby.usesDolbyInfoFrame = c.dolbyFrameUse;
                QumbDictionary* m = metadata("CEA-861:Type1", 24);
                // Set while the link is down, so it is only stored. startLink has to pick it up
                // and send it.
                if (c.metadata) {
                    EXPECT_EQ(s->setHDRStaticMetadata(m), 0u);
                }
                LyxAVLinkRecord l = ceaVideo(c.vic, c.encoding, c.eotf);
                EXPECT_EQ(s->startLink(&l, 0, 0), 0u);
                std::vector<uint32_t> sent, cleared;
                for (const LyxAVInfoFrameRecord& f : s->sent) sent.push_back(f.type << 8 | f.length);
                EXPECT_EQ(sent, c.frames) << "sink " << c.sink << " vic " << c.vic << " encoding " << c.encoding;
                // The fill byte shows that the host's data is in the frame. The 4K case sends a
                // mastering frame as well, without any host metadata.
                if (c.metadata && !s->sent.empty()) {
                    EXPECT_EQ(s->sent.back().payload[2], 0x5au);
                }
                // Set by hand so that the stop finds a running link.
                s->videoRunning = true;
                EXPECT_EQ(s->stopLink(&l, 0, 0), 0u);
                for (const LyxAVInfoFrameRecord& f : s->cleared) cleared.push_back(f.type << 8 | f.length);
                // The stop withdraws the same frames in the order they were set, and with their
                // lengths, unlike the HDR clear by null, which has length 0.
                EXPECT_EQ(cleared, c.frames);
                EXPECT_EQ(s->hdrStaticMetadata() != nullptr, c.metadata);
                if (c.metadata) {
                    // Emptied so that the second start is judged by itself. The metadata is not
                    // given again, so the frame can only come from the copy the service kept
                    // through the stop.
                    s->sent.clear();
                    s->videoRunning = false;
                    EXPECT_EQ(s->startLink(&l, 0, 0), 0u);
                    ASSERT_EQ(s->sent.size(), 1u);
                    EXPECT_EQ(s->sent.back().type, 0x87u);
                    EXPECT_EQ(s->sent.back().payload[2], 0x5au);
                    s->videoRunning = true;
                    EXPECT_EQ(s->stopLink(&l, 0, 0), 0u);
                }
                m->release();
            }
        },
        100000);
}

// The character-error monitor of a fast HDMI link: it waits, resets the
// counts, measures one period and, on a rate above the limit, recovers by
// restarting the interfaces once; the next start leaves it off.
TEST_F(AVServiceHDMITest, TheErrorMonitorWaitsMeasuresAndRecoversOnce) {
    // Follows the monitor through its states: armed by startLink, waiting after didStartLink, then
    // measuring, recovery and finally off. Each check depends on the time the pauses before it
    // have added up to.
    run(
        [] {
            Port p;
            ASSERT_TRUE(p.started);
            HDMIPort* s = p.service;
            monitorable(s);
            LyxAVLinkRecord l = ceaVideo(97);  // 2160p60: 594 MHz
            EXPECT_EQ(s->startLink(&l, 0, 0), 0u);
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorArmed));
            s->videoRunning = true;
            EXPECT_EQ(s->didStartLink(&l, 0, 0), 0u);
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorWaiting));
            // 1.24 s after the start it is still waiting and at 1.26 s it measures, so the two
            // pauses close in on the end of the delay from both sides.
            ZIV_scheduler_pause(1240000);
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorWaiting));
            ZIV_scheduler_pause(20000);
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorMeasuring));
            ZIV_scheduler_pause(2000000);
            // Reported within the measuring period, since errors from the waiting phase are wiped
            // by the reset of the counts. The next pause then carries the time past the end of the
            // period.
            s->hdmiCharacterErrorDetectionUpdate(uint64_t(40) << 32, 0);  // channel 1: about 14 a second
            ZIV_scheduler_pause(760000);
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorRecovery));
            // The state changes first and the restart then runs on the workloop, so the removal is
            // counted after this short pause.
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(s->removed, 1);
            // The link stops and starts again: recovery keeps the monitor off.
            EXPECT_EQ(s->stopLink(&l, 0, 0), 0u);
            // Recovery has to outlast the stop. It is how the next startLink knows to leave the
            // monitor off, without which a poor link could restart over and over.
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorRecovery));
            s->videoRunning = false;
            EXPECT_EQ(s->startLink(&l, 0, 0), 0u);
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorOff));
        },
        6000000);
}

// A slow link is not monitored: its link-quality window opens at its
// start, after the start delay.
TEST_F(AVServiceHDMITest, AQuietOrSlowLinkOpensItsLinkQualityWindow) {
    run(
        [] {
            av_test::log_with("av_service_level=6");
            Port p;
            ASSERT_TRUE(p.started);
            HDMIPort* s = p.service;
            // Everything but the speed allows monitoring here, so the slower format alone accounts
            // for the Off state.
            monitorable(s);
            LyxAVLinkRecord l = ceaVideo(16);  // 1080p60: 148.5 MHz
            EXPECT_EQ(s->startLink(&l, 0, 0), 0u);
            EXPECT_EQ(s->monitorState(), uint32_t(kLyxAVMonitorOff));
            // The logged line shows the inputs of the decision: SCDC and status monitoring are
            // both 1, yet the result is 0.
            EXPECT_EQ(av_test::logged("getSinkSupportsHDMIScramblingAtAllRates()=0, getSinkSupportsSCDC()=1, "
                                      "getSupportsHDMILinkStatusMonitoring()=1, enableLinkStatusMonitoring=0"),
                      1u);
            s->videoRunning = true;
            EXPECT_EQ(s->didStartLink(&l, 0, 0), 0u);
            EXPECT_EQ(s->getLinkQuality(), -2);  // the window opens 20 s on
            // One millisecond beyond the 20 s delay. The window has just opened without errors, so
            // the answer changes from -2 to 100.
            ZIV_scheduler_pause(20001000);
            EXPECT_EQ(s->getLinkQuality(), 100);
            // Replaces the boot arguments and then rebuilds the log settings from them, so that
            // this test's log level does not reach the tests after it.
            boot_args_set("", 1);
            LyxAVLogRebuildForTesting();
        },
        21000000);
}

}  // namespace

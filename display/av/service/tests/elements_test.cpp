// The AV service's ranking, validation and filtering of its elements.
#include "display/av/elements/lyx_av_audio_element.h"
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/log/lyx_av_log.h"
#include "display/av/log/tests/logged_text.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/value/lyx_av_value_set.h"
#include <string.h>
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// A sink that scrambles: modes above 340 Mcsc are possible on HDMI.
class ScramblingSink : public LyxAVService {
protected:
    // Answers the probe without a link to talk to. Rig builds this class, so each rig's own
    // service sees a sink with SCDC.
    bool probeSinkSupportsSCDC() override { return true; }
};

// Attaches a service to a bare provider with a workloop and passes one transport value for both
// sides. In these tests 3 is HDMI, 2 is DVI and 0 is DP.
struct Rig {
    QumbService* provider;
    LyxAVService* service;
    Rig(uint32_t transport) {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        service = new ScramblingSink();
        started = provider->attachClient(service, nullptr) != nullptr;
        service->setTransports(transport, transport);
    }
    bool started;
    template <class T>
    T* add(T* element) {
        // The service holds the element from here on, so the local reference is dropped. The
        // returned pointer is borrowed, good only while the service keeps the element; tests
        // compare it by identity with the service's lists.
        service->addElement(element);
        element->release();
        return element;
    }
};

// Derives the blanking from the totals: 1920 of 2200 leaves 280, split into 44, 88 and the
// remaining 148; 1080 of 1125 leaves 45, split into 5, 4 and 36. The totals must exceed the active
// size by at least 132 and 9, or the unsigned subtraction wraps.
LyxAVVideoTimingData timing(uint32_t h, uint32_t v, uint32_t hz, uint32_t ht, uint32_t vt) {
    LyxAVVideoTimingData t{};
    t.horizontal = {ht, h, 44, ht - h - 132, 88, 0, 1, 0};
    // The rate is 16.16 fixed point, so 60 becomes 0x3c0000.
    t.vertical = {vt, v, 5, vt - v - 9, 4, hz << 16, 1, 0};
    // 2200 x 1125 x 60 gives 148500000. The product is taken in 32 bits; the largest one used
    // here, 4400 x 2250 x 60 = 594000000, fits.
    t.pixelClock = ht * vt * hz;
    return t;
}

// As used below, encoding 0 is RGB 4:4:4, 1 is 4:2:0 and 4 is Dolby Vision. A non-zero range makes
// the second withData() argument 2, otherwise it is 1.
LyxAVVideoColorElement* color(uint32_t depth, uint32_t encoding, uint32_t range, uint32_t colorimetry) {
    LyxAVVideoColorData c{depth, encoding, range, colorimetry, 0, 0, {0, 0}};
    return LyxAVVideoColorElement::withData(&c, range ? 2 : 1, nullptr, nullptr, nullptr, nullptr);
}

class AVServiceElementsTest : public QumbTest {};

TEST_F(AVServiceElementsTest, RankingPromotesAMatchingActiveSize) {
    run(
        [] {
            Rig r(3);
            ASSERT_TRUE(r.started);
            auto* made = LyxAVVideoTimingElement::withTiming(timing(1920, 1080, 60, 2200, 1125), 1, 0);
            made->setPreferred(true, 3000);
            auto* preferred = r.add(made);
            // VIC 31 is 1080p50, the preferred size at another rate; VIC 4 is 720p60, the
            // preferred rate at another size. The test marks neither as preferred, so their
            // promotion has to come from the service.
            auto* fifty = r.add(LyxAVVideoTimingElement::withCEAShortID(31, false));
            auto* small = r.add(LyxAVVideoTimingElement::withCEAShortID(4, false));
            r.service->distributeElements();
            r.service->processElements();
            EXPECT_TRUE(fifty->isPromoted());
            // The first term is the active pixel rate in millions, rounded: 1920 x 1080 x 50 =
            // 103.68 million gives 104, and 124.4 million at 60 Hz gives 124. The 50 Hz mode gets
            // 50 where the 60 Hz modes get 1000, so the totals are 15254 and 16224.
            EXPECT_EQ(fifty->getScore(), 104u + 10000 + 5000 + 50 + 100);
            EXPECT_EQ(preferred->getScore(), 124u + 10000 + 5000 + 1000 + 100);
            // A CE timing at the preferred rate on HDMI is promoted too.
            EXPECT_TRUE(small->isPromoted());
            // 1280 x 720 x 60 is 55.3 million, hence 55 and a total of 16155. The matching rate
            // outweighs the smaller size, putting this mode above 1080p50.
            EXPECT_EQ(small->getScore(), 55u + 10000 + 5000 + 1000 + 100);
        },
        100000);
}

TEST_F(AVServiceElementsTest, OnlyVirtualTimingsRankAgainstVIC16) {
    run(
        [] {
            Rig r(0);
            auto* made = r.add(LyxAVVideoTimingElement::withTiming(timing(1920, 1080, 60, 2200, 1125), 1, 0));
            // The mark has to be set before processElements() runs, because that is where the
            // reference for ranking is chosen.
            made->setVirtual(true);
            r.add(color(8, 0, 0, 10));
            r.service->distributeElements();
            r.service->processElements();
            // The single entry is VIC 16, which the test did not add as such: with only virtual
            // timings present, the service brings its own reference.
            ASSERT_EQ(r.service->preferredTimingElements()->getCount(), 1u);
            auto* reference = qumb_cast<LyxAVVideoTimingElement>(r.service->preferredTimingElements()->getObject(0));
            EXPECT_EQ(reference->getCEAShortID(), 16u);
            r.service->validateTimingElements();
            r.service->copyFilteredVideoTimingElements();
            // The reference serves ranking alone and must not reach the published list; the
            // comparison is by pointer.
            for (uint32_t i = 0; i < r.service->publishedElements()->getCount(); ++i)
                EXPECT_NE(r.service->publishedElements()->getObject(i), reference);
        },
        100000);
}

TEST_F(AVServiceElementsTest, AudioTidyUp) {
    run(
        [] {
            Rig r(2);
            // The sink starts as transport 2 with 3 as its alternative. The audio found during
            // processing is what moves sinkTransport() to 3.
            r.service->setAlternativeTransport(3);
            auto lpcm = [](uint32_t channels, uint32_t bits) {
                LyxAVAudioLinkData d{};
                d.Format = 1;
                d.ChannelCount = channels;
                d.SampleSize = bits;
                d.LinkSampleRate = 48000;
                return LyxAVAudioElement::withLinkData(reinterpret_cast<const uint8_t*>(&d), 0, 0, false);
            };
            auto* twenty = r.add(lpcm(2, 20));
            auto* sixteen = r.add(lpcm(6, 16));
            r.service->distributeElements();
            r.service->processElements();
            // The 20-bit format is held back while no 24-bit one is present, which leaves the
            // six-channel format alone in the list.
            ASSERT_EQ(r.service->audioElements()->getCount(), 1u);
            EXPECT_EQ(r.service->audioElements()->getObject(0), sixteen);
            EXPECT_EQ(r.service->sinkTransport(), 3u);  // real audio: the DVI sink is HDMI
            ASSERT_NE(sixteen->getChannelLayouts(), nullptr);
            // The test gave the six-channel format no layout, so the service supplies one and
            // marks it virtual.
            ASSERT_EQ(sixteen->getChannelLayouts()->getCount(), 1u);
            auto* layout = qumb_cast<LyxAVAudioChannelLayoutElement>(sixteen->getChannelLayouts()->getObject(0));
            EXPECT_EQ(layout->getChannelAllocation(), 0x0bu);
            EXPECT_TRUE(layout->isVirtual());

            auto* twentyFour = r.add(lpcm(2, 24));
            r.service->distributeElements();
            r.service->processElements();
            // Adding the 24-bit format brings the 20-bit one back behind it. It is the same
            // element added at the start, so the first pass set it aside without losing it.
            ASSERT_EQ(r.service->audioElements()->getCount(), 3u);
            EXPECT_EQ(r.service->audioElements()->getObject(1), twentyFour);
            EXPECT_EQ(r.service->audioElements()->getObject(2), twenty);
        },
        100000);
}

TEST_F(AVServiceElementsTest, ValidationMarksUnsafeModesAndKeeps420ForItsVICs) {
    run(
        [] {
            Rig r(3);
            auto* made = LyxAVVideoTimingElement::withCEAShortID(97, true);
            made->setPreferred(true, 2000);
            // Allows 4:2:0 on this timing. The detailed timing below gets the same mark and the
            // same timing data but carries no VIC, and for that it must be refused 4:2:0.
            made->setPixelEncodingValid(1, true);
            auto* vic97 = r.add(made);
            auto* detailed = r.add(LyxAVVideoTimingElement::withTiming(vic97->getTimingData(), 1, 0));
            detailed->setPixelEncodingValid(1, true);
            auto* hd = r.add(LyxAVVideoTimingElement::withCEAShortID(4, true));
            auto* rgb = r.add(color(8, 0, 0, 10));
            auto* deep = r.add(color(12, 0, 0, 10));
            auto* ycc420 = r.add(color(8, 1, 1, 1));
            auto* dv = r.add(color(12, 4, 1, 8));
            r.service->distributeElements();
            r.service->validateTimingElements();
            auto has = [](LyxAVVideoTimingElement* t, LyxAVElement* c) {
                // Looks for this very element, not for one with equal values.
                return t->getColorModes()->containsIdentical(c);
            };
            EXPECT_TRUE(has(vic97, ycc420));
            EXPECT_FALSE(has(detailed, ycc420));
            EXPECT_TRUE(has(vic97, deep));
            // 594 MHz: 8-bit RGB is 594 Mcsc and 12-bit 891, both valid and listed
            // unsafe; 8-bit 4:2:0 is 297 Mcsc and safe.
            ASSERT_EQ(vic97->getUnsafeColorElementIDs()->getCount(), 2u);
            EXPECT_FALSE(has(vic97, dv));  // no 2160p60 Dolby Vision on this sink
            EXPECT_FALSE(has(hd, dv));     // no Dolby Vision at 1280 wide
            // VIC 4 runs at 74.25 MHz, so even 12-bit RGB needs only 74.25 x 12 / 8 = 111.375
            // Mcsc, below the 297 Mcsc that is still safe for VIC 97.
            EXPECT_EQ(hd->getUnsafeColorElementIDs()->getCount(), 0u);
            EXPECT_TRUE(has(hd, rgb));
            r.service->copyFilteredVideoTimingElements();
            EXPECT_GE(r.service->publishedElements()->getCount(), 3u);
        },
        100000);
}

TEST_F(AVServiceElementsTest, LinkValidationAgainstTheSinkLimits) {
    run(
        [] {
            av_test::log_with("av_service_level=7 av_service_mask=64");
            Rig r(3);
            // A reference into the service's own description, so each limit assigned below applies
            // to the next validateLink() call.
            LyxAVSinkDescription& sink = r.service->edid()->sink();
            auto request = [](uint32_t clock, uint32_t depth) {
                LyxAVLinkRequest q{};
                q.linkType = kLyxAVLinkTypeVideo;
                LyxAVVideoLinkData v{};
                v.color.Depth = depth;
                v.timing = timing(3840, 2160, 60, 4400, 2250);
                // Only the clock is replaced; the geometry and rate stay, so the trace still reads
                // 3840x2160p60.0000Hz for a clock of 594000001.
                v.timing.pixelClock = clock;
                memcpy(q.data, &v, sizeof v);
                return q;
            };
            sink.maxPixelClock = 594000000;
            LyxAVLinkRequest at = request(594000000, 8), above = request(594000001, 8);
            // The limit is inclusive: a clock equal to it passes and one hertz more is refused.
            EXPECT_EQ(r.service->validateLink(&at, 0, false), 0u);
            EXPECT_EQ(r.service->validateLink(&above, 0, false), 0xe00002ecu);
            EXPECT_EQ(r.service->validateLink(&above, 0, true), 0u);  // a made-up mode skips the limits
            // Zero means no limit, which leaves the decision to the TMDS values set next.
            sink.maxPixelClock = 0;
            sink.maxTMDSClock = 340000000;
            sink.maxTMDSClockDivisor = 1;  // no HDMI Forum block: the rate is the clock
            // 8-bit RGB takes one character per pixel, so this link needs 594 Mcsc against a limit
            // of 340.
            EXPECT_EQ(r.service->validateLink(&at, 0, false), 0xe00002ecu);
            // With the clock at a quarter of the character rate, 594 Mcsc needs only 148.5 MHz,
            // which is under 340 MHz.
            sink.maxTMDSClockDivisor = 4;
            EXPECT_EQ(r.service->validateLink(&at, 0, false), 0u);
            sink.maxTMDSCharacterRate = 600000000;
            LyxAVLinkRequest deep = request(594000000, 10);  // 742.5 Mcsc
            // The clock would still fit, at 742.5 / 4 = 185.625 MHz, so it is the character rate
            // limit of 600 Mcsc that refuses this link.
            EXPECT_EQ(r.service->validateLink(&deep, 0, false), 0xe00002ecu);
            // Each refusal of a video link is traced with the link and the limits.
            EXPECT_EQ(av_test::logged("ret=0xe00002ec source=Upstream 3840x2160p60.0000Hz pixelRate=594000001 "
                                      "depth=8 encoding=[RGB 4:4:4] maxTMDSClock=0 maxTMDSCharacterRate=0"),
                      1u);
            EXPECT_EQ(av_test::logged("depth=10 encoding=[RGB 4:4:4] maxTMDSClock=340000000 "
                                      "maxTMDSCharacterRate=600000000"),
                      1u);
            // Three refusals in all: one by pixel clock, one by TMDS clock and one by character
            // rate. The accepted calls, the made-up mode among them, add no such line.
            EXPECT_EQ(av_test::logged(" source=Upstream "), 3u);
            // The boot arguments are replaced and the log rebuilt so that this test's trace
            // settings do not carry over into later tests.
            boot_args_set("", 1);
            LyxAVLogRebuildForTesting();
        },
        100000);
}

TEST_F(AVServiceElementsTest, InfoFramesByTransportAndWorkarounds) {
    run(
        [] {
            Rig dpOverHDMI(3);
            // The device speaks DP to an HDMI port: AVI, audio and the HDMI vendor frame only.
            class DPDevice : public LyxAVService {
            protected:
                uint32_t deviceTransport() override { return 0; }
            };
            // A second service on the rig's provider, and the only one with a DP device side. The
            // rig's own service is used for the workarounds further down.
            auto* service = new DPDevice();
            ASSERT_TRUE(dpOverHDMI.provider->attachClient(service, nullptr));
            service->setTransports(3, 3);
            EXPECT_TRUE(service->supportsInfoFrame(0x82));
            EXPECT_TRUE(service->supportsInfoFrame(0x84));
            // The argument packs the frame type into the low bits, with further fields from bit 32
            // and bit 40; the casts come first because a 32-bit value cannot be shifted that far.
            // Type 0x81 alone does not decide: 0x030c00 in the top field is accepted and 0x46d000
            // is refused.
            EXPECT_TRUE(service->supportsInfoFrame(0x81 | uint64_t(5) << 32 | uint64_t(0x030c00) << 40));
            EXPECT_FALSE(service->supportsInfoFrame(0x81 | uint64_t(27) << 32 | uint64_t(0x46d000) << 40));
            EXPECT_FALSE(service->supportsInfoFrame(0x87 | uint64_t(26) << 32));
            service->setTransports(0, 0);
            // With the transports set to DP as well, the 0x87 frame refused just above is
            // accepted.
            EXPECT_TRUE(service->supportsInfoFrame(0x87 | uint64_t(26) << 32));

            // This is the EDID's own dictionary, so each edit shows up in the next
            // copyWorkarounds() call.
            QumbDictionary* product = dpOverHDMI.service->edid()->productAttributes();
            LyxAVDictionarySetString(product, "ManufacturerID", "GSM");
            // Bit 16 on top of 23412 makes the stored ID 88948. The workaround must still be
            // found, while 23413 below must find none.
            LyxAVDictionarySetNumber(product, "ProductID", 0x10000 | 23412);
            QumbArray* keys = dpOverHDMI.service->copyWorkarounds();
            ASSERT_EQ(keys->getCount(), 1u);
            EXPECT_TRUE(qumb_cast<QumbString>(keys->getObject(0))->isEqualTo("DPSplitStreamDelayOverride"));
            keys->release();
            LyxAVDictionarySetNumber(product, "ProductID", 23413);
            keys = dpOverHDMI.service->copyWorkarounds();
            EXPECT_EQ(keys->getCount(), 0u);
            keys->release();
            // A null list is refused with an error, not taken as an empty one.
            EXPECT_EQ(dpOverHDMI.service->enableWorkarounds(nullptr), 0xe00002c2u);
            QumbArray* sources = dpOverHDMI.service->copySupportedSources(1);
            ASSERT_EQ(sources->getCount(), 1u);
            EXPECT_TRUE(qumb_cast<QumbString>(sources->getObject(0))->isEqualTo("Upstream"));
            sources->release();
        },
        100000);
}

TEST_F(AVServiceElementsTest, DVIWithoutDualLinkIsUnsafeAbove165MHz) {
    run(
        [] {
            Rig r(2);
            LyxAVVideoTimingData t = timing(1920, 1200, 60, 2080, 1235);
            // timing() gives 2080 x 1235 x 60 = 154128000, under the limit, so the clock is set by
            // hand: one hertz past 165 MHz here, and exactly 165 MHz for the second timing, which
            // stays off the unsafe list.
            t.pixelClock = 165000001;
            auto* fast = r.add(LyxAVVideoTimingElement::withTiming(t, 1, 0));
            t.pixelClock = 165000000;
            t.horizontal.Active = 1910;
            auto* ok = r.add(LyxAVVideoTimingElement::withTiming(t, 1, 0));
            r.add(color(8, 0, 0, 10));
            r.service->distributeElements();
            r.service->validateTimingElements();
            EXPECT_EQ(fast->getUnsafeColorElementIDs()->getCount(), 1u);
            EXPECT_EQ(ok->getUnsafeColorElementIDs()->getCount(), 0u);
            r.service->setDualLink(true);
            // Validation has to run again for the dual link setting to show. It must also clear
            // the entry left by the first pass, bringing the count from 1 back to 0.
            r.service->validateTimingElements();
            EXPECT_EQ(fast->getUnsafeColorElementIDs()->getCount(), 0u);
        },
        100000);
}

}  // namespace

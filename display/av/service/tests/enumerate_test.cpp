// The AV service's enumeration from an EDID written as bytes, through to
// the published list; colour modes by transport; channel layouts.
#include <string.h>

#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/elements/lyx_av_audio_element.h"
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/interfaces/lyx_av_audio_interface.h"
#include "display/av/log/lyx_av_log.h"
#include "display/av/log/tests/logged_text.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace edid_test;
using qumb_test::QumbTest;

// Plays the sink for a service under test: its EDID read answers with whatever a test stored in
// bytes, so the whole path from EDID to published list runs without hardware. The two using lines
// make the base's interface methods callable from a test body.
class SinkService : public LyxAVService {
public:
    using LyxAVService::addInterfaces;
    using LyxAVService::removeInterfaces;
    // Empty stands for no sink connected, which makes copyEDID fail. A test fills it before
    // enumerateElements and clears it to imitate an unplug.
    std::vector<uint8_t> bytes;
    // One entry per call, in order, so a test can check how often the service reported an address
    // as well as which address it was.
    std::vector<uint32_t> physicalAddresses;
    uint32_t setPhysicalAddress(uint16_t address) override {
        physicalAddresses.push_back(address);
        return 0;
    }

protected:
    // A transport serves the virtual EDID in its mode, as the base does.
    uint32_t copyEDID(QumbData** out) override {
        // The mode is tested before bytes. In the other order an empty bytes would report not
        // connected and the virtual EDID would never be reached.
        if (virtualEDIDMode()) return LyxAVService::copyEDID(out);
        if (bytes.empty()) return kQumbNotConnected;
        *out = QumbData::withBytes(bytes.data(), uint32_t(bytes.size()));
        // The data object made above is neither kept nor released here, so its reference passes to
        // the caller through out.
        return 0;
    }
};

// Builds the smallest tree a service can run in: a provider with a workloop and the service
// attached to it. The transport number goes to both setTransports arguments, the second of which
// is the sink's.
struct Rig {
    QumbService* provider;
    SinkService* service;
    explicit Rig(uint32_t transport) {
        provider = qumb_create<QumbService>("provider");
        // The workloop is given to the provider before the client attaches, so it is already there
        // when the service starts. Keep this order.
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        service = new SinkService();
        // The result is stored, not asserted, because a fatal assertion cannot be used in a
        // constructor. Tests that depend on the attach assert started themselves.
        started = provider->attachClient(service, nullptr) != nullptr;
        service->setTransports(transport, transport);
    }
    bool started;
};

// Picks one element class out of a mixed list and keeps the list's order. An object of another
// class casts to null and is skipped.
template <class T>
std::vector<T*> ofClass(QumbArray* list) {
    // The pointers are borrowed from the list with no reference taken, so they are good only while
    // the list still holds the elements.
    std::vector<T*> out;
    for (uint32_t i = 0; i < list->getCount(); ++i)
        if (T* e = qumb_cast<T>(list->getObject(i))) out.push_back(e);
    return out;
}

// The sink most tests share. Its blocks have to keep yielding what those tests expect: a 1080p60
// mode, LPCM audio, PQ with BT.2020 colour, a maximum TMDS clock and the physical address 0x1000.
// A change to one block can therefore break several tests at once.
std::vector<uint8_t> television() {
    Block base = baseBlock();
    base.b[20] = 0xA2;  // HDMI-a
    Block cea =
        ceaBlock(join({dataBlock(2, {0x90, 31, 97}), dataBlock(1, {0x09, 0x06, 0x05}), dataBlock(4, {0x0F, 0x00, 0x00}),
                       dataBlock(7, {5, 0xC0, 0x00}), dataBlock(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x38, 0x78}),
                       dataBlock(7, {0, 0xC0}), dataBlock(7, {6, 0x05, 0x01})}),
                 0x70);
    return edidBytes({base, cea});
}

// A port with a converter behind it and DSC capabilities of its own.
class ConverterService : public SinkService {
public:
    // Every switch starts off, so a new service behaves as a port with no converter and each test
    // turns on just the ability it is about.
    bool converts = false, from422 = false, from444 = false, downstreamLocation = false;
    // Handed out by copyDeviceLinkCapabilities at the time of the call. The DSC test sets it
    // before enumerateElements, since the service holds its own copy of the capabilities after
    // that.
    uint16_t dscFlags = 0;

protected:
    // When true, distributeElements adds an upstream timing made by createUpstreamTimingElement
    // beside the sink's own timing.
    bool supportsDownstreamTimings() override { return converts; }
    LyxAVVideoTimingElement* createUpstreamTimingElement(LyxAVVideoTimingElement* t) override {
        // Upstream carries the same mode with one more line of blanking.
        LyxAVVideoTimingData d{};
        // Axis 0 is horizontal and axis 1 vertical. The sixth value is the sync rate; it stays 0
        // here and is filled in on the vertical axis only.
        d.horizontal = {
            t->getTotal(0), t->getActive(0), t->getSyncWidth(0), t->getBackPorch(0), t->getFrontPorch(0), 0, 1, 0};
        // The total and the back porch grow together, so the total still equals active plus sync
        // plus both porches. For 1080p60 the lines go from 1080 + 5 + 36 + 4 = 1125 to 1080 + 5 +
        // 37 + 4 = 1126. Raising one without the other would break that sum.
        d.vertical = {t->getTotal(1) + 1,
                      t->getActive(1),
                      t->getSyncWidth(1),
                      t->getBackPorch(1) + 1,
                      t->getFrontPorch(1),
                      t->getPreciseSyncRate(1),
                      1,
                      0};
        return LyxAVVideoTimingElement::withTiming(d, 0, 0);
    }
    // This switch and the next say from which upstream format the converter can make YCbCr 4:2:0.
    // The two are independent, and the 4:2:0 test turns them on separately to show which depth
    // needs which.
    bool supportsYCbCr420From422() override { return from422; }
    bool supportsYCbCr420From444() override { return from444; }
    // Location 0, the upstream side, is supported whatever the switch says. Any other location
    // depends on downstreamLocation, and the first argument is ignored.
    bool isLocationSupported(uint32_t, uint32_t location) override { return location == 0 || downstreamLocation; }
    void copyDeviceLinkCapabilities(LyxAVLinkCapabilities* out) override {
        *out = {};
        // The structure was zeroed just before, so the flags are the only capability this device
        // reports.
        out->flags = dscFlags;
    }
};

// The same set-up as Rig with a ConverterService on transport 0, DisplayPort, at both ends. The
// converter's switches are still off when it returns; a test sets them before the call that reads
// them.
struct ConverterRig {
    QumbService* provider;
    ConverterService* service;
    ConverterRig() {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        service = new ConverterService();
        // As in Rig, a failed attach shows up here as false and is left for the test to assert.
        started = provider->attachClient(service, nullptr) != nullptr;
        service->setTransports(0, 0);
    }
    bool started;
};

// The fixture adds no state of its own. Each test builds its rig inside the body passed to run, so
// no service is shared between tests.
class AVEnumerateTest : public QumbTest {};

// Runs the full sequence in its working order: enumerate, distribute, process, validate timings,
// validate audio, filter. The published list is read only after the last step, as each step works
// on what the earlier ones left.
TEST_F(AVEnumerateTest, AnHDMITelevisionFromItsEDIDToThePublishedList) {
    run(
        [] {
            // Transport numbers used in these tests: 0 is DisplayPort, 1 VGA, 2 DVI and 3 HDMI.
            Rig r(3);
            ASSERT_TRUE(r.started);
            r.service->bytes = television();
            r.service->enumerateElements();
            EXPECT_TRUE(r.service->edidRead());
            EXPECT_EQ(r.service->sinkTransport(), 3u);
            r.service->distributeElements();
            r.service->processElements();
            r.service->validateTimingElements();
            r.service->validateAudioElements();
            r.service->copyFilteredVideoTimingElements();
            QumbArray* published = r.service->publishedElements();
            auto timings = ofClass<LyxAVVideoTimingElement>(published);
            auto colors = ofClass<LyxAVVideoColorElement>(published);
            auto audio = ofClass<LyxAVAudioElement>(published);
            auto layouts = ofClass<LyxAVAudioChannelLayoutElement>(published);
            // Both checks are fatal because the loops below would pass without testing anything if
            // a list were empty.
            ASSERT_FALSE(timings.empty());
            ASSERT_FALSE(colors.empty());
            // The equivalent 59.94 and 60 Hz forms of VIC 16 and the DTD are one entry.
            int fhd60 = 0;
            // Rates are 16.16 fixed point, so 60 << 16 is 0x3c0000. Virtual timings are left out
            // of the count, and each match adds 1 because the condition is a bool.
            for (auto* t : timings)
                fhd60 += !t->isVirtual() && t->getActive(0) == 1920 && t->getSyncRate(1) == (60u << 16);
            EXPECT_EQ(fhd60, 1);
            // A timing published without a colour mode could not be used for a link, so every one
            // must have at least one left after validation.
            for (auto* t : timings) EXPECT_GT(t->getColorModes()->getCount(), 0u);
            // LPCM 2 channels at 44.1 and 48 kHz, 16 and 24 bits, plus the basic set's 32 kHz.
            EXPECT_GE(audio.size(), 4u);
            // Comparing the complete vector makes a missing code, a duplicate or a changed order
            // fail, which separate membership checks would miss.
            std::vector<uint32_t> codes;
            for (auto* l : layouts) codes.push_back(l->getChannelAllocation());
            EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 3, 8, 9, 10, 11}));
            // Every ID is the element's position in the element list.
            for (auto* t : timings) EXPECT_GT(t->getID(), 0u);
            // PQ colour modes exist: the sink declared SMPTE ST 2084 and BT.2020.
            bool pq = false;
            // EOTF 2 is PQ. One such mode is enough, hence the accumulated flag instead of a
            // count.
            for (auto* c : colors) pq |= c->getEOTF() == 2;
            EXPECT_TRUE(pq);
        },
        200000);
}

// Three services get the same colour description and differ only in transport, so any difference
// between the counts comes from the transport rules.
TEST_F(AVEnumerateTest, ColourModesFollowTheTransport) {
    run(
        [] {
            // Counts the modes that match both encoding and depth. Encoding 0 is RGB and encoding
            // 2 is YCbCr 4:2:2.
            auto count = [](LyxAVService* s, uint32_t encoding, uint32_t depth) {
                uint32_t n = 0;
                for (uint32_t i = 0; i < s->colorElements()->getCount(); ++i) {
                    auto* c = qumb_cast<LyxAVVideoColorElement>(s->colorElements()->getObject(i));
                    n += c && c->getPixelEncoding() == encoding && c->getDepth() == depth;
                }
                return n;
            };
            Rig hdmi(3), dp(0), dvi(2);
            for (LyxAVService* s : {static_cast<LyxAVService*>(hdmi.service), static_cast<LyxAVService*>(dp.service),
                                    static_cast<LyxAVService*>(dvi.service)}) {
                // YCbCr 4:2:2 and RGB at 8 and 10 bits, limited and full, BT.709 and sRGB, SDR and PQ.
                s->enumerateColorElements(2, 1u | 4u, 3, (1u << 1) | (1u << 10) | (1u << 9) | (1u << 7), 6, 5);
                s->distributeElements();
            }
            // HDMI carries 4:2:2 in a container of 12 bits a component, so the 8 and 10 bit modes
            // asked for must turn up as 12 bit ones and not under their own depth.
            EXPECT_EQ(count(hdmi.service, 2, 8), 0u);
            EXPECT_EQ(count(hdmi.service, 2, 10), 0u);
            EXPECT_GT(count(hdmi.service, 2, 12), 0u);
            // DisplayPort has 4:2:2 formats of its own at 8 and 10 bits, so here the requested
            // depths stay as they are.
            EXPECT_GT(count(dp.service, 2, 8), 0u);
            EXPECT_GT(count(dp.service, 2, 10), 0u);
            // DVI carries RGB only. The counts are unsigned, so a sum of 0 means each of them is
            // 0.
            EXPECT_EQ(count(dvi.service, 2, 8) + count(dvi.service, 2, 10) + count(dvi.service, 2, 12), 0u);
            EXPECT_GT(count(dvi.service, 0, 8), 0u);
            // PQ 10-bit BT.2020 RGB is made; PQ sRGB is not.
            bool pqBT2020 = false, pqSRGB = false;
            for (uint32_t i = 0; i < dp.service->colorElements()->getCount(); ++i) {
                auto* c = qumb_cast<LyxAVVideoColorElement>(dp.service->colorElements()->getObject(i));
                // SDR modes and the YCbCr encodings are passed over, which leaves the RGB modes
                // with PQ for the two flags.
                if (c->getEOTF() != 2 || c->getPixelEncoding() != 0) continue;
                pqBT2020 |= c->getColorimetry() == 9 && c->getDepth() == 10;
                pqSRGB |= c->getColorimetry() == 10;
            }
            EXPECT_TRUE(pqBT2020);
            EXPECT_FALSE(pqSRGB);
        },
        200000);
}

// Takes one service through two sinks: first none at all, which brings the basic DisplayPort
// elements, then the virtual EDID. The log counts at the end cover both phases together.
TEST_F(AVEnumerateTest, VirtualEDIDModeAndTheBasicFallbacks) {
    run(
        [] {
            av_test::log_with("av_service_level=7 av_service_mask=72");
            Rig r(0);
            r.service->enumerateElements();  // no sink EDID: basic DP timings and RGB modes
            // Each line must appear exactly once. The ret value is the status the rig's copyEDID
            // gives for empty bytes, so the fallback follows from a failed read and not from a
            // parsing error.
            for (const char* line : {"Downstream port type is DP; initial downstream sink type is DP",
                                     "copyEDID failure, ret=0xe00002d7", "Setting basic color elements for DP",
                                     "Setting basic timing elements for DP", "Setting basic audio elements for DP",
                                     "H V native format dimensions not available, using preferred mode"})
                EXPECT_EQ(av_test::logged(line), 1u) << line;
            EXPECT_FALSE(r.service->edidRead());
            r.service->distributeElements();
            EXPECT_GT(r.service->timingElements()->getCount(), 10u);
            EXPECT_EQ(r.service->colorElements()->getCount(), 8u - 1);  // no HDMI tunnelling
            uint8_t header[8];
            // This read is made again, with the same arguments, once the virtual mode is on. There
            // it succeeds, which shows that the virtual EDID answers it and not a device.
            EXPECT_EQ(r.service->ddcRead(0x50, 0, header, 8), 0xe00002c7u);  // no device behind it

            // Drops the basic elements of the first phase before the second enumeration, so the
            // two sinks' elements do not mix.
            r.service->resetElements();
            // With null for the data the service uses an EDID of its own. The rig's bytes are
            // still empty, so nothing else could supply one.
            EXPECT_EQ(r.service->setVirtualEDIDMode(true, nullptr), 0u);
            r.service->enumerateElements();
            EXPECT_TRUE(r.service->edidRead());
            QumbString* name = qumb_cast<QumbString>(r.service->edid()->productAttributes()->getObject("ProductName"));
            // Fatal, because the next line reads through the pointer.
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name->getCStringNoCopy(), "Virtual DP");
            QumbNumber* width = qumb_cast<QumbNumber>(
                r.service->edid()->displayAttributes()->getObject("NativeFormatHorizontalPixels"));
            ASSERT_NE(width, nullptr);
            EXPECT_EQ(width->getValue(), 3840u);  // the preferred detailed timing scores 3000
            EXPECT_EQ(r.service->ddcRead(0x50, 0, header, 8), 0u);
            // An EDID opens with 00 followed by six FF bytes, so byte 1 tells a real header from a
            // buffer that was not filled.
            EXPECT_EQ(header[1], 0xffu);
            uint8_t tail[8];
            // A read has to end within the EDID's two blocks of 128 bytes. 250 + 8 = 258 goes past
            // and is refused whole, not shortened; 248 + 8 = 256 on the next read is the last
            // start that fits.
            EXPECT_EQ(r.service->ddcRead(0x50, 250, tail, 8), 0xe00002c2u);  // past the 256 bytes
            EXPECT_EQ(r.service->ddcRead(0x50, 248, tail, 8), 0u);
            EXPECT_EQ(av_test::logged("virtual EDID mode enabled, _virtualEDIDData=0x"), 1u);
            EXPECT_EQ(qumb_test::lines_with("Processing EDID:").size(), 2u) << "both blocks of the virtual EDID";
            EXPECT_EQ(av_test::logged("Setting basic virtual color elements for DP"), 1u);
            // The one line counted is left from the first phase, so the virtual enumeration must
            // add none.
            EXPECT_EQ(qumb_test::lines_with("copyEDID failure").size(), 1u) << "the virtual EDID is not copied";
            // The log settings are global and would carry over into later tests. The boot
            // arguments are replaced first and the rebuild follows, since the rebuild takes its
            // settings from them.
            boot_args_set("", 1);
            LyxAVLogRebuildForTesting();
        },
        200000);
}

// The same call as in the test above, on an HDMI rig. The transport decides which built-in EDID is
// used: DisplayPort gave one named Virtual DP, HDMI gives one with HDMI vendor blocks.
TEST_F(AVEnumerateTest, TheBuiltInTelevisionDecodes) {
    run(
        [] {
            Rig r(3);
            EXPECT_EQ(r.service->setVirtualEDIDMode(true, nullptr), 0u);
            r.service->enumerateElements();
            // A reference into the service's EDID object, not a copy, so it is read before
            // anything enumerates again.
            const LyxAVSinkDescription& sink = r.service->edid()->sink();
            EXPECT_EQ(sink.edidRevision, 3u);
            EXPECT_TRUE(sink.hasH14bVSDB);
            EXPECT_TRUE(sink.hasHFVSDB);
            EXPECT_EQ(sink.physicalAddress, 0x1000u);
            // The two limits are separate fields in Hz. 300 MHz is the TMDS clock and 600 MHz the
            // character rate that goes with the HF block; neither overwrites the other.
            EXPECT_EQ(sink.maxTMDSClock, 300000000u);
            EXPECT_EQ(sink.maxTMDSCharacterRate, 600000000u);
            EXPECT_EQ(r.service->sinkTransport(), 3u);
        },
        200000);
}

// Feeds a single Dolby Vision block through enumeration and checks the exact set of colour modes
// that distributeElements makes from it.
TEST_F(AVEnumerateTest, DolbyVisionColourModes) {
    run(
        [] {
            Rig r(3);
            Block base = baseBlock();
            base.b[20] = 0xA2;
            // Version 2 low latency with 4:4:4 and RGB (q[2] bit 0), 12-bit depth.
            Block cea = ceaBlock(dataBlock(7, {1, 0x46, 0xD0, 0x00, 0x41, 0x09, 0x71, 0x01, 0x00, 0x00, 0x00}));
            r.service->bytes = edidBytes({base, cea});
            r.service->enumerateElements();
            r.service->distributeElements();
            std::vector<std::string> dv;
            for (uint32_t i = 0; i < r.service->colorElements()->getCount(); ++i) {
                auto* c = qumb_cast<LyxAVVideoColorElement>(r.service->colorElements()->getObject(i));
                uint32_t n = c->getPixelEncoding();
                // Keeps the encodings this test treats as Dolby Vision and ignores the ordinary
                // RGB and YCbCr modes that the base block also brings.
                if (n == 4 || n == 5 || (n >= 8 && n <= 12))
                    dv.push_back(std::to_string(n) + "/" + std::to_string(c->getDepth()) + "/" +
                                 std::to_string(c->getColorimetry()));
            }
            // Each string is encoding/depth/colorimetry. The vector is not sorted before the
            // comparison, so the order of the service's list counts too. Each mode is 12 bit,
            // encoding 12 alone has colorimetry 9, and neither 4 nor 5 may appear.
            EXPECT_EQ(dv, (std::vector<std::string>{"11/12/7", "12/12/9", "8/12/7", "9/12/7"}));
        },
        200000);
}

// Equality goes by content: a and b are separate objects built from the same data, and the second
// must be turned away.
TEST_F(AVEnumerateTest, AnEqualElementIsNotAddedTwice) {
    run(
        [] {
            Rig r(0);
            // The fields are depth, encoding, dynamic range, colorimetry and EOTF, so this is
            // 8-bit sRGB without HDR.
            LyxAVVideoColorData c{8, 0, 0, 10, 0, 0, {0, 0}};
            auto* a = LyxAVVideoColorElement::withData(&c, 1, nullptr, nullptr, nullptr, nullptr);
            auto* b = LyxAVVideoColorElement::withData(&c, 1, nullptr, nullptr, nullptr, nullptr);
            r.service->addElement(a);
            r.service->addElement(b);
            // An element gets its ID when it enters the list, counted from 1. b still has 0, which
            // shows that it was not added.
            EXPECT_EQ(a->getID(), 1u);
            EXPECT_EQ(b->getID(), 0u);
            // These drop the references withData gave the test. They are due for the refused
            // element as well.
            a->release();
            b->release();
            // Without an EDID the run reads nothing.
            r.service->resetElements();
            r.service->enumerateElements();
            EXPECT_FALSE(r.service->edidRead());
        },
        100000);
}

// Checks the DSC bit at three points: the capabilities copied at enumeration, the answer for one
// format, and the colour elements made from the sink's EDID.
TEST_F(AVEnumerateTest, DSCFlagsFollowTheDeviceCapabilities) {
    run(
        [] {
            ConverterRig r;
            ASSERT_TRUE(r.started);
            // RGB and 4:2:2 at 8 and 10 bits; no 4:4:4, no 4:2:0, no 12 bits.
            r.service->dscFlags = (1u << 2) | (1u << 4) | (1u << 9) | (1u << 10);
            r.service->bytes = edidBytes({baseBlock()});
            r.service->enumerateElements();
            // Enumeration has asked the device and stored its answer. The cases below are judged
            // against this copy.
            EXPECT_EQ(r.service->linkCapabilities().flags, r.service->dscFlags);
            // depthIndex counts the depths 6, 8, 10, 12 and 16 from 0, so index 1 is 8 bits and
            // index 3 is 12. Location 0 is upstream, and flags is the expected result, 1 for DSC.
            struct Case {
                uint32_t encoding, depthIndex, location, flags;
            } cases[] = {
                {0, 1, 0, 1}, {12, 2, 0, 1}, {2, 1, 0, 1}, {6, 2, 0, 1},
                {8, 1, 0, 1}, {9, 2, 0, 1},  {0, 3, 0, 0},  // no 12-bit bit
                {0, 0, 0, 0}, {0, 4, 0, 0},                 // 6 and 16 bits never
                {3, 1, 0, 0}, {11, 1, 0, 0}, {1, 1, 0, 0},  // formats without their bit
                {5, 1, 0, 0}, {13, 1, 0, 0},                // encodings with no DSC format
                {0, 1, 2, 0}, {0, 1, 1, 0},                 // only upstream
            };
            // A mode gets the flag when its format bit and its depth bit are both set. RGB at
            // index 1 has both and gives 1; RGB at index 3 has the format but lacks the 12-bit bit
            // and gives 0.
            for (const Case& c : cases)
                EXPECT_EQ(r.service->getDSCColorFlags(c.encoding, c.depthIndex, c.location), c.flags)
                    << c.encoding << "/" << c.depthIndex << "/" << c.location;
            LyxAVLinkCapabilities other;
            // Location 1 reports none of the device's flags, which agrees with the 0 that
            // getDSCColorFlags gave for locations 1 and 2.
            r.service->copyLinkCapabilities(1, &other);
            EXPECT_EQ(other.flags, 0u);
            // The sink's 8-bit RGB modes carry the bit.
            r.service->distributeElements();
            uint32_t dsc = 0;
            for (uint32_t i = 0; i < r.service->colorElements()->getCount(); ++i) {
                auto* c = qumb_cast<LyxAVVideoColorElement>(r.service->colorElements()->getObject(i));
                // Bit 0 of an element's flags is the value getDSCColorFlags returns. The device
                // offers 8 and 10 bits, so no other depth may carry it.
                if (c->getColorData().flags & 1) {
                    ++dsc;
                    EXPECT_TRUE(c->getDepth() == 8 || c->getDepth() == 10);
                }
            }
            // Without this check the loop would pass if no element had the bit at all.
            EXPECT_GT(dsc, 0u);
        },
        200000);
}

TEST_F(AVEnumerateTest, AConverterAddsAnUpstreamTimingPerSinkTiming) {
    run(
        [] {
            ConverterRig r;
            ASSERT_TRUE(r.started);
            // Has to be set before distributeElements, the step that asks for the upstream
            // timings.
            r.service->converts = true;
            LyxAVVideoTimingElement* sink = LyxAVVideoTimingElement::withCEAShortID(16, true);
            ASSERT_NE(sink, nullptr);
            r.service->addElement(sink);
            EXPECT_EQ(sink->getID(), 1u);
            r.service->distributeElements();
            // Fatal, as the element at index 1 is fetched next. The sink's timing comes first and
            // the one made for it follows.
            ASSERT_EQ(r.service->timingElements()->getCount(), 2u);
            auto* upstream = qumb_cast<LyxAVVideoTimingElement>(r.service->timingElements()->getObject(1));
            EXPECT_EQ(upstream->getID(), 2u);
            ASSERT_TRUE(upstream->hasDownstream());
            // The upstream timing refers to a copy of the sink's timing and not to the listed
            // element. The copy's ID is 1000 plus the upstream element's 2, not plus the sink's 1.
            const LyxAVVideoTimingElement* copy = upstream->getEffectiveElement();
            EXPECT_NE(copy, sink);
            EXPECT_EQ(copy->getID(), 1002u);
            // With VIC 16 the downstream copy keeps 1125 lines, while the upstream timing has the
            // 1126 made by createUpstreamTimingElement.
            EXPECT_EQ(copy->getTotal(1), sink->getTotal(1));
            EXPECT_EQ(upstream->getTotal(1), sink->getTotal(1) + 1);
            sink->release();
        },
        100000);
}

TEST_F(AVEnumerateTest, YCbCr420IsOfferedUpstreamAsTheConverterCarriesIt) {
    run(
        [] {
            // depth is that of the 4:2:0 mode added, and upstream lists the expected modes as
            // encoding/depth. At 10 and 16 bits the mode is carried as 4:2:2, encodings 2 and 6,
            // with 10 raised to 12. At 8 bits it needs encoding 3. The rows with one switch off
            // show that neither path replaces the other.
            struct Case {
                bool from422, from444, location;
                uint32_t depth;
                std::vector<std::string> upstream;
            } cases[] = {
                {true, true, true, 10, {"2/12", "6/12"}},
                {true, true, true, 16, {"2/16", "6/16"}},
                {true, true, true, 8, {"3/8"}},
                {false, true, true, 10, {}},
                {true, false, true, 8, {}},
                {true, true, false, 10, {}},  // no downstream location
            };
            for (const Case& c : cases) {
                // A new rig for each case keeps one case's elements out of the next one's list.
                ConverterRig r;
                ASSERT_TRUE(r.started);
                r.service->from422 = c.from422;
                r.service->from444 = c.from444;
                r.service->downstreamLocation = c.location;
                // Encoding 1 is YCbCr 4:2:0. Dynamic range 1, colorimetry 7 and EOTF 2 are the
                // values the upstream modes must take over unchanged.
                LyxAVVideoColorData d{c.depth, 1, 1, 7, 2, 0, {0, 0}};
                auto* ycc420 = LyxAVVideoColorElement::withData(&d, 2, nullptr, nullptr, nullptr, nullptr);
                // Marked virtual so that the check in the loop shows the mark being passed on to
                // the upstream modes.
                ycc420->setVirtual(true);
                r.service->addElement(ycc420);
                std::vector<std::string> made;
                r.service->distributeElements();
                for (uint32_t i = 0; i < r.service->colorElements()->getCount(); ++i) {
                    auto* e = qumb_cast<LyxAVVideoColorElement>(r.service->colorElements()->getObject(i));
                    if (e == ycc420) continue;
                    made.push_back(std::to_string(e->getPixelEncoding()) + "/" + std::to_string(e->getDepth()));
                    // The colour mode points at the listed element itself, unlike a converter's
                    // upstream timing, which points at a copy.
                    EXPECT_EQ(e->getEffectiveElement(), ycc420);
                    EXPECT_TRUE(e->isVirtual());
                    EXPECT_EQ(e->getColorimetry(), 7u);
                    EXPECT_EQ(e->getEOTF(), 2u);
                    EXPECT_EQ(e->getDynamicRange(), 1u);
                }
                // Stands after the loop so that the cases expecting no upstream mode are checked
                // as well.
                EXPECT_EQ(made, c.upstream) << c.depth;
                ycc420->release();
            }
        },
        200000);
}

// The timings are added for one manufacturer and product together. The last two checks change one
// half of that pair each and must find nothing.
TEST_F(AVEnumerateTest, AKnownDisplayGetsItsMissing1080pTimings) {
    run(
        [] {
            // Despite its name this returns the vertical rates of the added timings, in list
            // order, and not a number of them.
            auto count = [](uint32_t manufacturer, uint32_t product) {
                Rig r(0);
                Block base = baseBlock();
                // An EDID stores the manufacturer high byte first and the product low byte first.
                // Product 47381 is 0xB915, so byte 10 is 0x15 and byte 11 is 0xB9.
                base.b[8] = uint8_t(manufacturer >> 8);
                base.b[9] = uint8_t(manufacturer);
                base.b[10] = uint8_t(product);
                base.b[11] = uint8_t(product >> 8);
                // Comes after the four edits, since they change the sum of the block that the
                // checksum has to balance.
                base.checksum();
                r.service->bytes = edidBytes({base});
                r.service->enumerateElements();
                r.service->distributeElements();
                std::vector<uint32_t> clocks;
                for (uint32_t i = 0; i < r.service->timingElements()->getCount(); ++i) {
                    auto* t = qumb_cast<LyxAVVideoTimingElement>(r.service->timingElements()->getObject(i));
                    // A total of 2000 pixels singles out the added timings; the CEA form of
                    // 1080p60 has 2200.
                    if (t->getActive(0) == 1920 && t->getTotal(0) == 2000) clocks.push_back(t->getPreciseSyncRate(1));
                }
                return clocks;
            };
            // Three letters of five bits each, with A as 1. K, Z and W are 11, 26 and 23, which
            // pack to 0x2F57.
            uint32_t kzw = ('K' - 64) << 10 | ('Z' - 64) << 5 | ('W' - 64);
            // In 16.16 fixed point these are 59.94, 50 and 47.952 Hz, in that order.
            EXPECT_EQ(count(kzw, 47381), (std::vector<uint32_t>{0x3bf0a0, 0x320000, 0x2ff3b3}));
            EXPECT_TRUE(count(kzw, 47380).empty());
            uint32_t glz = ('G' - 64) << 10 | ('L' - 64) << 5 | ('Z' - 64);
            EXPECT_TRUE(count(glz, 47381).empty());
        },
        200000);
}

TEST_F(AVEnumerateTest, ANewRunDropsWhatThePreviousSinkPublished) {
    run(
        [] {
            Rig r(3);
            ASSERT_TRUE(r.started);
            // Reads a number property, giving -1 when it is absent or not a number. copyProperty
            // returns a reference of the caller's own, so it is released once the value has been
            // taken.
            auto number = [&](const char* key) -> int64_t {
                QumbObject* o = r.service->copyProperty(key);
                auto* n = qumb_cast<QumbNumber>(o);
                int64_t v = n ? int64_t(n->getValue()) : -1;
                qumb_release(o);
                return v;
            };
            auto has = [&](const char* key) {
                QumbObject* o = r.service->copyProperty(key);
                bool present = o != nullptr;
                qumb_release(o);
                return present;
            };
            r.service->bytes = television();
            r.service->enumerateElements();
            EXPECT_GT(number("MaxTMDSClock"), 0);
            QumbObject* edid = r.service->copyProperty("EDID");
            auto* data = qumb_cast<QumbData>(edid);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->getLength(), r.service->bytes.size());
            // The EDID property holds the sink's bytes unchanged, both blocks included.
            EXPECT_EQ(memcmp(data->getBytesNoCopy(), r.service->bytes.data(), data->getLength()), 0);
            qumb_release(edid);
            EXPECT_TRUE(has("EDID UUID"));
            EXPECT_EQ(r.service->physicalAddresses, (std::vector<uint32_t>{0x1000}));

            // With no bytes the next enumeration fails to read an EDID. It must then remove the
            // old sink's properties and not leave them standing.
            r.service->bytes.clear();  // unplugged: nothing read
            r.service->resetElements();
            r.service->enumerateElements();
            EXPECT_EQ(number("MaxTMDSClock"), -1);
            EXPECT_FALSE(has("EDID"));
            // This property goes back to a plain 1 for a missing sink, while the clock itself is
            // gone.
            EXPECT_EQ(number("MaxTMDSClockDivisor"), 1);
            // The count is still 1, so losing the sink does not report another physical address.
            EXPECT_EQ(r.service->physicalAddresses.size(), 1u);
        },
        200000);
}

TEST_F(AVEnumerateTest, TheInterfacesPropertiesAndTheAudioInterface) {
    run(
        [] {
            Rig r(3);
            ASSERT_TRUE(r.started);
            r.service->bytes = television();
            r.service->enumerateElements();
            r.service->distributeElements();
            r.service->processElements();
            r.service->validateTimingElements();
            r.service->validateAudioElements();
            r.service->copyFilteredVideoTimingElements();
            // Runs after the elements are final. It fills the property dictionaries held by the
            // EDID object, which the checks below read.
            ASSERT_TRUE(r.service->publishInterfaceProperties());
            QumbDictionary* video = r.service->edid()->videoProperties();
            QumbDictionary* audio = r.service->edid()->audioProperties();
            // Pointer equality: the dictionaries hold the service's own arrays and not copies of
            // them.
            EXPECT_EQ(video->getObject("TimingElements"), r.service->timingElements());
            EXPECT_EQ(video->getObject("ColorElements"), r.service->colorElements());
            EXPECT_EQ(video->getObject("HardwareMirrorSupport"), QumbFalseValue());
            auto* sources = qumb_cast<QumbArray>(video->getObject("SourceSupport"));
            ASSERT_NE(sources, nullptr);
            EXPECT_EQ(sources->getCount(), 1u);  // upstream only
            auto* transport = qumb_cast<QumbDictionary>(video->getObject("Transport"));
            ASSERT_NE(transport, nullptr);
            EXPECT_EQ(transport->getObject("Upstream"), LyxAVTransportString(3));
            EXPECT_EQ(audio->getObject("AudioElements"), r.service->audioElements());
            EXPECT_EQ(audio->getObject("AudioChannelLayoutElements"), r.service->channelLayoutElements());
            EXPECT_TRUE(r.service->wantsAudioInterface());
            LyxAVAudioInterface* interface = r.service->createAudioInterface(audio);
            ASSERT_NE(interface, nullptr);
            QumbObject* elements = interface->copyProperty("AudioElements");
            EXPECT_EQ(elements, r.service->audioElements());
            qumb_release(elements);
            interface->release();
            // Each missing piece refuses the interface.
            for (const char* key : {"AudioElements", "AudioChannelLayoutElements", "ProductAttributes", "EDID UUID"}) {
                // A new copy per key, so exactly one entry is missing each time and the full
                // dictionary stays intact for the checks that follow.
                QumbDictionary* partial = QumbDictionary::create(audio);
                QumbString* k = QumbString::withCString(key);
                partial->removeObject(k);
                k->release();
                EXPECT_EQ(r.service->createAudioInterface(partial), nullptr) << key;
                partial->release();
            }
            QumbDictionary* none = QumbDictionary::create(audio);
            QumbArray* empty = QumbArray::create();
            // The key is present here but its array is empty, and that is refused just as a
            // missing key is.
            none->setObject("AudioElements", empty);
            empty->release();
            EXPECT_EQ(r.service->createAudioInterface(none), nullptr);
            none->release();
            // A VGA sink carries no audio.
            r.service->setTransports(1, 1);
            EXPECT_EQ(r.service->createAudioInterface(audio), nullptr);
        },
        200000);
}

// Each interface's making and ending is traced: the framework's line for
// the video interface made, the two interfaces, each addition's result and
// each removed interface that has closed.
TEST_F(AVEnumerateTest, MakingAndRemovingTheInterfacesIsTraced) {
    run(
        [] {
            av_test::log_with("av_service_level=7 av_service_mask=8");
            // The framework's log mask is a global outside the service's log settings. It is saved
            // here and put back at the end, while the debug bit is added without disturbing the
            // others.
            const uint32_t frameworkMask = gQumbConfigLogMask;
            gQumbConfigLogMask |= 1u << kQumbLogDebug;
            Rig r(3);
            ASSERT_TRUE(r.started);
            r.service->bytes = television();
            r.service->enumerateElements();
            EXPECT_TRUE(r.service->addInterfaces());
            EXPECT_EQ(qumb_test::lines_with("[Qumb]creating SimpleVideoInterface (0x").size(), 1u);
            EXPECT_EQ(av_test::logged("videoInterface=0x"), 1u);
            EXPECT_EQ(av_test::logged("audioInterface=0x"), 1u);
            // One result line for each of the two interfaces, both reporting success.
            EXPECT_EQ(qumb_test::lines_with("result=1").size(), 2u);
            r.service->removeInterfaces();
            EXPECT_EQ(av_test::logged("LyxAVAudioInterface has closed us"), 1u);
            EXPECT_EQ(av_test::logged("LyxAVSimpleVideoInterface has closed us"), 1u);
            // A new virtual EDID mode makes the interfaces again.
            EXPECT_TRUE(r.service->addInterfaces());
            // Changing the virtual mode while interfaces exist closes them and makes new ones. The
            // closing count therefore reaches 2: one from removeInterfaces above and one from this
            // call.
            EXPECT_EQ(r.service->setVirtualEDIDMode(true, nullptr), 0u);
            EXPECT_EQ(av_test::logged("re-enumerating interfaces"), 1u);
            EXPECT_EQ(av_test::logged("LyxAVSimpleVideoInterface has closed us"), 2u);
            r.service->removeInterfaces();
            gQumbConfigLogMask = frameworkMask;
            boot_args_set("", 1);
            LyxAVLogRebuildForTesting();
        },
        200000);
}

// The interfaces' removal on its own is an unplug; within a restart, which
// brings them back after the display's off time, the transmitter is idle.
TEST_F(AVEnumerateTest, ARestartWaitsTheIdleDelayNotTheUnplugOne) {
    run(
        [] {
            av_test::log_with("av_service_level=6");
            Rig r(3);
            ASSERT_TRUE(r.started);
            r.service->bytes = television();
            r.service->enumerateElements();
            ASSERT_TRUE(r.service->addInterfaces());
            // The captured lines are emptied so that the two timer counts below cover the restart
            // alone.
            qumb_test::g_lines.clear();
            EXPECT_EQ(r.service->restartInterfaces(3), 0u);
            // Pauses are in microseconds. This short one lets the removal run on the workloop, and
            // until the interfaces return the state reads back the 3 passed to restartInterfaces.
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(r.service->restartInterfacesState(), 3u);
            EXPECT_EQ(av_test::logged("Starting idle power off timer (10000 ms delay)"), 1u);
            EXPECT_EQ(av_test::logged("Starting idle power off timer (300 ms delay)"), 0u);
            // Long enough for the display's off time to pass and the interfaces to come back,
            // which returns the state to 0.
            ZIV_scheduler_pause(2100000);
            EXPECT_EQ(r.service->restartInterfacesState(), 0u);
            // Emptied again, because the removal that follows must be the sole source of the 300
            // ms line.
            qumb_test::g_lines.clear();
            r.service->removeInterfaces();
            EXPECT_EQ(av_test::logged("Starting idle power off timer (300 ms delay)"), 1u);
            boot_args_set("", 1);
            LyxAVLogRebuildForTesting();
        },
        5000000);
}

TEST_F(AVEnumerateTest, OneDisplayModelGetsNoAudioInterface) {
    run(
        [] {
            Rig r(3);
            Block base = baseBlock();
            // K, V and R are 11, 22 and 18, which pack to 0x2ED2. The value needs 15 bits, so the
            // cast to 16 loses nothing.
            uint16_t kvr = uint16_t(('K' - 64) << 10 | ('V' - 64) << 5 | ('R' - 64));
            base.b[8] = uint8_t(kvr >> 8);
            base.b[9] = uint8_t(kvr);
            base.b[10] = uint8_t(37415 & 0xff);
            base.b[11] = uint8_t(37415 >> 8);
            base.checksum();
            r.service->bytes = edidBytes({base});
            r.service->enumerateElements();
            EXPECT_FALSE(r.service->wantsAudioInterface());
        },
        100000);
}

}  // namespace

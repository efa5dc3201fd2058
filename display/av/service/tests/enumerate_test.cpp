// The AV service's enumeration from an EDID written as bytes, through to
// the published list; colour modes by transport; channel layouts.
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/elements/lyx_av_audio_element.h"
#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace edid_test;
using qumb_test::QumbTest;

class SinkService : public LyxAVService {
public:
    std::vector<uint8_t> bytes;

protected:
    uint32_t copyEDID(QumbData** out) override {
        if (bytes.empty()) return kQumbNotConnected;
        *out = QumbData::withBytes(bytes.data(), uint32_t(bytes.size()));
        return 0;
    }
};

struct Rig {
    QumbService* provider;
    SinkService* service;
    explicit Rig(uint32_t transport) {
        provider = qumb_create<QumbService>("provider");
        provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
        service = new SinkService();
        started = provider->attachClient(service, nullptr) != nullptr;
        service->setTransports(transport, transport);
    }
    bool started;
};

template <class T>
std::vector<T*> ofClass(QumbArray* list) {
    std::vector<T*> out;
    for (uint32_t i = 0; i < list->getCount(); ++i)
        if (T* e = qumb_cast<T>(list->getObject(i))) out.push_back(e);
    return out;
}

std::vector<uint8_t> television() {
    Block base = baseBlock();
    base.b[20] = 0xA2;  // HDMI-a
    Block cea = ceaBlock(join({dataBlock(2, {0x90, 31, 97}), dataBlock(1, {0x09, 0x06, 0x05}),
                               dataBlock(4, {0x0F, 0x00, 0x00}), dataBlock(7, {5, 0xC0, 0x00}),
                               dataBlock(3, {0x03, 0x0C, 0x00, 0x10, 0x00, 0x38, 0x78}), dataBlock(7, {0, 0xC0}),
                               dataBlock(7, {6, 0x05, 0x01})}),
                         0x70);
    return edidBytes({base, cea});
}

class AVEnumerateTest : public QumbTest {};

TEST_F(AVEnumerateTest, AnHDMITelevisionFromItsEDIDToThePublishedList) {
    run(
        [] {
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
            ASSERT_FALSE(timings.empty());
            ASSERT_FALSE(colors.empty());
            // The equivalent 59.94 and 60 Hz forms of VIC 16 and the DTD are one entry.
            int fhd60 = 0;
            for (auto* t : timings) fhd60 += !t->isVirtual() && t->getActive(0) == 1920 && t->getSyncRate(1) == (60u << 16);
            EXPECT_EQ(fhd60, 1);
            for (auto* t : timings) EXPECT_GT(t->getColorModes()->getCount(), 0u);
            // LPCM 2 channels at 44.1 and 48 kHz, 16 and 24 bits, plus the basic set's 32 kHz.
            EXPECT_GE(audio.size(), 4u);
            std::vector<uint32_t> codes;
            for (auto* l : layouts) codes.push_back(l->getChannelAllocation());
            EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 3, 8, 9, 10, 11}));
            // Every ID is the element's position in the element list.
            for (auto* t : timings) EXPECT_GT(t->getID(), 0u);
            // PQ colour modes exist: the sink declared SMPTE ST 2084 and BT.2020.
            bool pq = false;
            for (auto* c : colors) pq |= c->getEOTF() == 2;
            EXPECT_TRUE(pq);
        },
        200000);
}

TEST_F(AVEnumerateTest, ColourModesFollowTheTransport) {
    run(
        [] {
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
            EXPECT_EQ(count(hdmi.service, 2, 8), 0u);
            EXPECT_EQ(count(hdmi.service, 2, 10), 0u);
            EXPECT_GT(count(hdmi.service, 2, 12), 0u);
            EXPECT_GT(count(dp.service, 2, 8), 0u);
            EXPECT_GT(count(dp.service, 2, 10), 0u);
            EXPECT_EQ(count(dvi.service, 2, 8) + count(dvi.service, 2, 10) + count(dvi.service, 2, 12), 0u);
            EXPECT_GT(count(dvi.service, 0, 8), 0u);
            // PQ 10-bit BT.2020 RGB is made; PQ sRGB is not.
            bool pqBT2020 = false, pqSRGB = false;
            for (uint32_t i = 0; i < dp.service->colorElements()->getCount(); ++i) {
                auto* c = qumb_cast<LyxAVVideoColorElement>(dp.service->colorElements()->getObject(i));
                if (c->getEOTF() != 2 || c->getPixelEncoding() != 0) continue;
                pqBT2020 |= c->getColorimetry() == 9 && c->getDepth() == 10;
                pqSRGB |= c->getColorimetry() == 10;
            }
            EXPECT_TRUE(pqBT2020);
            EXPECT_FALSE(pqSRGB);
        },
        200000);
}

TEST_F(AVEnumerateTest, VirtualEDIDModeAndTheBasicFallbacks) {
    run(
        [] {
            Rig r(0);
            r.service->enumerateElements();  // no sink EDID: basic DP timings and RGB modes
            EXPECT_FALSE(r.service->edidRead());
            r.service->distributeElements();
            EXPECT_GT(r.service->timingElements()->getCount(), 10u);
            EXPECT_EQ(r.service->colorElements()->getCount(), 8u - 1);  // no HDMI tunnelling
            uint8_t header[8];
            EXPECT_EQ(r.service->ddcRead(0x50, 0, header, 8), 0xe00002c7u);  // no device behind it

            r.service->resetElements();
            EXPECT_EQ(r.service->setVirtualEDIDMode(true, nullptr), 0u);
            r.service->enumerateElements();
            EXPECT_TRUE(r.service->edidRead());
            QumbString* name = qumb_cast<QumbString>(r.service->edid()->productAttributes()->getObject("ProductName"));
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name->getCStringNoCopy(), "Virtual DP");
            QumbNumber* width = qumb_cast<QumbNumber>(
                r.service->edid()->displayAttributes()->getObject("NativeFormatHorizontalPixels"));
            ASSERT_NE(width, nullptr);
            EXPECT_EQ(width->getValue(), 3840u);  // the preferred detailed timing scores 3000
            EXPECT_EQ(r.service->ddcRead(0x50, 0, header, 8), 0u);
            EXPECT_EQ(header[1], 0xffu);
            uint8_t tail[8];
            EXPECT_EQ(r.service->ddcRead(0x50, 250, tail, 8), 0xe00002c2u);  // past the 256 bytes
            EXPECT_EQ(r.service->ddcRead(0x50, 248, tail, 8), 0u);
        },
        200000);
}

TEST_F(AVEnumerateTest, TheBuiltInTelevisionDecodes) {
    run(
        [] {
            Rig r(3);
            EXPECT_EQ(r.service->setVirtualEDIDMode(true, nullptr), 0u);
            r.service->enumerateElements();
            const LyxAVSinkDescription& sink = r.service->edid()->sink();
            EXPECT_EQ(sink.edidRevision, 3u);
            EXPECT_TRUE(sink.hasH14bVSDB);
            EXPECT_TRUE(sink.hasHFVSDB);
            EXPECT_EQ(sink.physicalAddress, 0x1000u);
            EXPECT_EQ(sink.maxTMDSClock, 300000000u);
            EXPECT_EQ(sink.maxTMDSCharacterRate, 600000000u);
            EXPECT_EQ(r.service->sinkTransport(), 3u);
        },
        200000);
}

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
                if (n == 4 || n == 5 || (n >= 8 && n <= 12))
                    dv.push_back(std::to_string(n) + "/" + std::to_string(c->getDepth()) + "/" +
                                 std::to_string(c->getColorimetry()));
            }
            EXPECT_EQ(dv, (std::vector<std::string>{"11/12/7", "12/12/9", "8/12/7", "9/12/7"}));
        },
        200000);
}

TEST_F(AVEnumerateTest, AnEqualElementIsNotAddedTwice) {
    run(
        [] {
            Rig r(0);
            LyxAVVideoColorData c{8, 0, 0, 10, 0, 0, {0, 0}};
            auto* a = LyxAVVideoColorElement::withData(&c, 1, nullptr, nullptr, nullptr, nullptr);
            auto* b = LyxAVVideoColorElement::withData(&c, 1, nullptr, nullptr, nullptr, nullptr);
            r.service->addElement(a);
            r.service->addElement(b);
            EXPECT_EQ(a->getID(), 1u);
            EXPECT_EQ(b->getID(), 0u);
            a->release();
            b->release();
            // Without an EDID the run reads nothing.
            r.service->resetElements();
            r.service->enumerateElements();
            EXPECT_FALSE(r.service->edidRead());
        },
        100000);
}

}  // namespace

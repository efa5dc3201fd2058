// What the host reads of the AV service, serialized as the host gets it.
#include "display/av/log/lyx_av_names.h"
#include "display/av/service/lyx_av_service.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/testing/host_read.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::hostRead;
using qumb_test::QumbTest;

// Takes over the caller's reference. The characters are copied into out before the release,
// because getCStringNoCopy points into the object. A null or non-string object yields "(not a
// string)", so a wrong type shows up as a failed comparison.
std::string text(QumbObject* o) {
    QumbString* s = qumb_cast<QumbString>(o);
    std::string out = s ? s->getCStringNoCopy() : "(not a string)";
    if (o) o->release();
    return out;
}

// A port that has frames, DSC and HDMI link state to report.
class ReportingService : public LyxAVService {
protected:
    // Answers for source 0 with type 0x82 or 0x87 and fails for every other pair. This is why the
    // test expects two frames under "Upstream" and none under "Downstream".
    uint32_t getInfoFrame(uint32_t source, LyxAVInfoFrameRecord* frame) override {
        if (source != 0 || (frame->type != 0x82 && frame->type != 0x87)) return 0xe00002d7;
        frame->length = frame->type == 0x82 ? 13 : 0xff;  // the second claims more than it holds
        // Byte i holds i + 1, so a copied frame shows by its last byte where it was cut. The whole
        // payload is filled, whatever length was claimed above.
        for (uint32_t i = 0; i < sizeof frame->payload; ++i) frame->payload[i] = uint8_t(i + 1);
        return 0;
    }
    void copyDeviceLinkCapabilities(LyxAVLinkCapabilities* out) override {
        *out = {};
        out->version = 0x12;
        // Bits 0, 2 and 10 are set and the rest stay clear. The test reads five capability
        // booleans and expects three true; the other two must be present as false, not left out.
        out->flags = (1u << 0) | (1u << 2) | (1u << 10);
        out->bppIncrement = 4;
        out->maxSliceWidth = 2560;
        out->rateBufferBits = 6144;
        out->peakThroughput[1] = 340;
    }
    uint32_t getHDMIScramblingEnabled(bool* enabled) override {
        *enabled = true;
        // Status 0 makes the host see the boolean itself. The base service reads as error text for
        // the same key.
        return 0;
    }
    uint32_t copyCharacterErrorCounts(uint32_t* counts) override {
        counts[0] = 7;
        counts[1] = 0;
        // The largest 32-bit count shows a sign extension on the way to a 64-bit number: it has to
        // read as 4294967295.
        counts[2] = 0xffffffff;
        return 0;
    }
};

// All ones marks a key that is absent or not a number. No value expected below equals it, so a
// missing entry fails its comparison. The object found stays the dictionary's and is not released
// here.
uint64_t numberAt(QumbDictionary* d, const char* key) {
    QumbNumber* n = qumb_cast<QumbNumber>(d->getObject(key));
    return n ? n->getValue() : ~0ull;
}

class AVServicePropertiesTest : public QumbTest {};

// One service goes through the whole sequence, so the order matters: several reads depend on the
// calls before them. A failed ASSERT returns from the lambda and skips all later steps.
TEST_F(AVServicePropertiesTest, SerializersGiveTheCurrentState) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
            auto* service = new LyxAVService();
            ASSERT_TRUE(provider->attachClient(service, nullptr));
            EXPECT_EQ(text(hostRead(service, "RestartInterfacesReason")), "None");
            // "None" is what the host reads before any restart; reason 1 is then reported as
            // "Unknown".
            service->restartInterfaces(1);
            EXPECT_EQ(text(hostRead(service, "RestartInterfacesReason")), "Unknown");
            EXPECT_EQ(text(hostRead(service, "HDMILinkStatusErrorMonitorState")), "Off");
            EXPECT_EQ(text(hostRead(service, "SCDCTransactionsEnabled")), "ERROR(0xe00002c7)");
            // The current window's counts; reading them twice finds them still there.
            service->resetLinkQualityWindow(QumbSystemTimeMicroseconds());
            // The first argument packs two channels: its low 32 bits give channel 0 the count 3
            // and its high 32 bits give channel 1 the count 4. The second argument is channel 2,
            // giving {3, 4, 9}.
            service->hdmiCharacterErrorDetectionUpdate(uint64_t(4) << 32 | 3, 9);
            const uint64_t kWant[3] = {3, 4, 9};
            for (int read = 0; read < 2; ++read) {
                QumbDictionary* quality = qumb_cast<QumbDictionary>(hostRead(service, "LinkQuality"));
                ASSERT_NE(quality, nullptr);
                QumbArray* counts = qumb_cast<QumbArray>(quality->getObject("HDMICharacterErrorCounts"));
                ASSERT_NE(counts, nullptr);
                ASSERT_EQ(counts->getCount(), 3u);
                for (uint32_t channel = 0; channel < 3; ++channel)
                    EXPECT_EQ(qumb_cast<QumbNumber>(counts->getObject(channel))->getValue(), kWant[channel]);
                // The counts array belongs to this dictionary and was not retained, so the release
                // waits until the last channel is compared.
                quality->release();
            }
            QumbObject* hdr = hostRead(service, "HDRStaticMetadata");
            // With no metadata set, the host reads the shared false object, compared here by
            // address, and not a missing property.
            EXPECT_EQ(hdr, QumbFalseValue());
            QumbDictionary* given = QumbDictionary::create();
            LyxAVDictionarySetString(given, "Type", "CEA-861:Type1");
            ASSERT_EQ(service->setHDRStaticMetadata(given), 0u);
            // The test gives up its reference before reading back, so the metadata found
            // afterwards must be held by the service.
            given->release();
            QumbDictionary* kept = qumb_cast<QumbDictionary>(hostRead(service, "HDRStaticMetadata"));
            ASSERT_NE(kept, nullptr);
            EXPECT_TRUE(qumb_cast<QumbString>(kept->getObject("Type"))->isEqualTo("CEA-861:Type1"));
            kept->release();
            QumbDictionary* link = qumb_cast<QumbDictionary>(hostRead(service, "Link"));
            ASSERT_NE(link, nullptr);
            EXPECT_EQ(link->getCount(), 3u);
            // The "Upstream" entry has to exist even when it has no "Video" inside, so a host can
            // tell an empty link from a missing one.
            QumbDictionary* upstream = qumb_cast<QumbDictionary>(link->getObject("Upstream"));
            ASSERT_NE(upstream, nullptr);
            EXPECT_EQ(upstream->getObject("Video"), nullptr);  // no link data without a device
            link->release();
            QumbDictionary* video = qumb_cast<QumbDictionary>(hostRead(service, "VideoProperties"));
            ASSERT_NE(video, nullptr);
            EXPECT_NE(video->getObject("EDID UUID"), nullptr);
            video->release();
        },
        100000);
}

// Two services share one provider. The plain one shows the defaults and the reporting one shows
// what its overrides change, often under the same key.
TEST_F(AVServicePropertiesTest, FramesDSCAndHDMIStateAsTheHostReadsThem) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 8192));
            auto* base = new LyxAVService();
            auto* port = new ReportingService();
            ASSERT_TRUE(provider->attachClient(base, nullptr));
            ASSERT_TRUE(provider->attachClient(port, nullptr));
            for (const char* key : {"HDMIScramblingEnabled", "HDMILinkStatusMonitoringEnabled"})
                EXPECT_EQ(text(hostRead(base, key)), "ERROR(0xe00002c7)") << key;
            QumbArray* none = qumb_cast<QumbArray>(hostRead(base, "HDMICharacterErrorCounts"));
            ASSERT_NE(none, nullptr);
            EXPECT_EQ(none->getCount(), 3u);  // nothing reported yet
            none->release();
            // ReportingService does not override anything for this key, so it still reads as error
            // text although scrambling on the same port succeeds.
            EXPECT_EQ(text(hostRead(port, "HDMILinkStatusMonitoringEnabled")), "ERROR(0xe00002c7)");
            EXPECT_EQ(hostRead(port, "HDMIScramblingEnabled"), QumbTrueValue());

            QumbArray* counts = qumb_cast<QumbArray>(hostRead(port, "HDMICharacterErrorCounts"));
            ASSERT_NE(counts, nullptr);
            ASSERT_EQ(counts->getCount(), 3u);
            EXPECT_EQ(qumb_cast<QumbNumber>(counts->getObject(0))->getValue(), 7u);
            EXPECT_EQ(qumb_cast<QumbNumber>(counts->getObject(2))->getValue(), 0xffffffffu);
            counts->release();

            QumbDictionary* frames = qumb_cast<QumbDictionary>(hostRead(port, "InfoFrames"));
            ASSERT_NE(frames, nullptr);
            EXPECT_EQ(frames->getCount(), 3u);
            auto* upstream = qumb_cast<QumbDictionary>(frames->getObject("Upstream"));
            auto* downstream = qumb_cast<QumbDictionary>(frames->getObject("Downstream"));
            ASSERT_NE(upstream, nullptr);
            ASSERT_NE(downstream, nullptr);
            EXPECT_EQ(upstream->getCount(), 2u);
            EXPECT_EQ(downstream->getCount(), 0u);
            // The keys come from LyxAVInfoFrameTypeString, not from literals, so the lookup
            // follows any change in the names.
            auto* avi = qumb_cast<QumbData>(upstream->getObject(LyxAVInfoFrameTypeString(0x82)->getCStringNoCopy()));
            auto* last = qumb_cast<QumbData>(upstream->getObject(LyxAVInfoFrameTypeString(0x87)->getCStringNoCopy()));
            ASSERT_NE(avi, nullptr);
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(avi->getLength(), 13u);
            // Index 12 is the last of the 13 bytes, and the fill pattern puts 12 + 1 = 13 there.
            EXPECT_EQ(static_cast<const uint8_t*>(avi->getBytesNoCopy())[12], 13u);
            EXPECT_EQ(last->getLength(), 28u);  // never past the payload
            // The frame data pointers above are borrowed from this dictionary, so it is released
            // only after the last check on them.
            frames->release();

            QumbDictionary* dsc = qumb_cast<QumbDictionary>(hostRead(port, "DSCCapabilities"));
            ASSERT_NE(dsc, nullptr);
            EXPECT_EQ(numberAt(dsc, "Version"), 0x12u);
            EXPECT_EQ(dsc->getObject("SupportsVBR"), QumbTrueValue());
            EXPECT_EQ(dsc->getObject("SupportsRGB"), QumbTrueValue());
            EXPECT_EQ(dsc->getObject("SupportsYCbCr444"), QumbFalseValue());
            EXPECT_EQ(dsc->getObject("Supports8bpc"), QumbFalseValue());
            EXPECT_EQ(dsc->getObject("Supports10bpc"), QumbTrueValue());
            // The host gets the increment shifted left by 12 bits, so the 4 set above reads as
            // 16384.
            EXPECT_EQ(numberAt(dsc, "MinBppIncrement"), 4u << 12);
            EXPECT_EQ(numberAt(dsc, "MaxSliceWidth"), 2560u);
            EXPECT_EQ(numberAt(dsc, "RateBufferBitCount"), 6144u);
            EXPECT_EQ(numberAt(dsc, "PeakThroughputMode1"), 340u);
            dsc->release();
            QumbDictionary* zeros = qumb_cast<QumbDictionary>(hostRead(base, "DSCCapabilities"));
            ASSERT_NE(zeros, nullptr);
            // A service with no capabilities still gives a dictionary, with the key present and
            // false.
            EXPECT_EQ(zeros->getObject("SupportsRGB"), QumbFalseValue());
            zeros->release();
            QumbDictionary* displayID = qumb_cast<QumbDictionary>(hostRead(base, "ProductAttributesDisplayID"));
            ASSERT_NE(displayID, nullptr);
            // Without a device the property is an empty dictionary, not null, so a host can look
            // up keys in it directly.
            EXPECT_EQ(displayID->getCount(), 0u);
            displayID->release();
        },
        100000);
}

}  // namespace

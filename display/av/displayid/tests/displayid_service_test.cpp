// DisplayID inside a sink's EDID, through the AV service: its timings
// become elements, and its tiled topology and product identification are
// what the service answers with.
#include <string>

#include "display/av/displayid/lyx_av_displayid_delegate.h"
#include "display/av/displayid/tests/displayid_fixture.h"
#include "display/av/edid/tests/edid_fixture.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace displayid_test;
using qumb_test::QumbTest;

class Sink : public LyxAVService {
public:
    Bytes bytes;

protected:
    uint32_t copyEDID(QumbData** out) override {
        *out = QumbData::withBytes(bytes.data(), uint32_t(bytes.size()));
        return 0;
    }
};

// An EDID whose extension holds one DisplayID section.
Bytes edidWith(const Bytes& section) {
    edid_test::Block ext;
    ext.b[0] = 0x70;
    memcpy(ext.b + 1, section.data(), section.size());
    return edid_test::edidBytes({edid_test::baseBlock(), ext});
}

class AVDisplayIDTest : public QumbTest {};

TEST_F(AVDisplayIDTest, ATiledDisplaysDisplayIDReachesTheService) {
    run(
        [] {
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
            Sink* service = new Sink();
            ASSERT_NE(provider->attachClient(service, nullptr), nullptr);
            Bytes product = {'G', 'L', 'Z', 0x34, 0x12, 4, 3, 2, 1, 0xff, 30, 5, 'T', 'i', 'l', 'e', 'd'};
            Bytes tiled = {0x80, 0x10, 0x10, 0x00, 0xff, 0x0e, 0x6f, 0x08, 2, 1, 2,
                           3,    4,    'G',  'L',  'Z',  0x01, 0x02, 1,    0, 0, 0};
            Bytes bad = descriptor(593999, 0x00);
            bad[8] = 0xff;  // offset + sync beyond the blank: ignored, not counted
            Bytes timings = descriptor(593999, 0x00);
            timings.insert(timings.end(), bad.begin(), bad.end());
            Bytes t = descriptor(296999, 0x00);
            timings.insert(timings.end(), t.begin(), t.end());
            Bytes s = section({block(0x20, product), block(0x28, tiled), block(0x22, timings)});
            s[2] = 1;  // a base section with a product type
            uint8_t sum = 0;
            for (size_t i = 0; i + 1 < s.size(); ++i) sum = uint8_t(sum + s[i]);
            s.back() = uint8_t(-sum);
            service->bytes = edidWith(s);
            service->enumerateElements();
            LyxAVDisplayIDParserDelegate* d = service->displayID();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->timingsAdded(), 2u);
            const uint32_t* tile = service->getTileLocation();
            ASSERT_NE(tile, nullptr);
            EXPECT_EQ(tile[0], 1u);
            const uint8_t* info = service->getTiledDisplayInfo();
            uint32_t columns;
            memcpy(&columns, info + 32, 4);
            EXPECT_EQ(columns, 2u);
            QumbNumber* id = qumb_cast<QumbNumber>(d->productAttributes()->getObject("ProductID"));
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(id->getValue(), 0x1234u);
            EXPECT_NE(d->productAttributes()->getObject("ModelYear"), nullptr);
            // A version 2.0 section names an IEEE OUI, published as text with its third byte first.
            auto manufacturer = [&] {
                QumbString* m =
                    qumb_cast<QumbString>(service->displayID()->productAttributes()->getObject("ManufacturerID"));
                return std::string(m ? m->getCStringNoCopy() : "(not text)");
            };
            EXPECT_EQ(manufacturer(), "5a-4c-47");
            // The first timing of a base section is preferred with rank 3999; the next is not.
            uint32_t found = 0;
            service->distributeElements();
            QumbArray* list = service->timingElements();
            for (uint32_t i = 0; i < list->getCount(); ++i) {
                auto* e = qumb_cast<LyxAVVideoTimingElement>(list->getObject(i));
                if (!e || (e->getPixelClock() != 594000000 && e->getPixelClock() != 297000000)) continue;
                ++found;
                if (e->getPixelClock() == 594000000) {
                    EXPECT_TRUE(e->isPreferred());
                    EXPECT_EQ(e->getPreferenceRank(), 3999u);
                } else {
                    EXPECT_FALSE(e->isPreferred());
                }
            }
            EXPECT_EQ(found, 2u);
            // A version 1.3 section names a PNP ID: its three letters.
            service->bytes = edidWith(section({block(0x00, product)}, 0, 0x13));
            service->enumerateElements();
            EXPECT_EQ(manufacturer(), "GLZ");
            // A new sink without DisplayID forgets the topology.
            service->bytes = edid_test::edidBytes({edid_test::baseBlock()});
            service->enumerateElements();
            EXPECT_EQ(service->getTileLocation(), nullptr);
        },
        500000);
}

TEST_F(AVDisplayIDTest, TimingCodesAndFormulasBecomeRankedElements) {
    run(
        [] {
            LyxAVLogSetLevel("VidraService", 6);  // the delegate's traces
            QumbService* provider = qumb_create<QumbService>("provider");
            provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
            Sink* service = new Sink();
            ASSERT_NE(provider->attachClient(service, nullptr), nullptr);
            LyxAVDisplayIDParserDelegate* d = service->displayID();
            ASSERT_NE(d, nullptr);
            const uint8_t base[4] = {0x20, 0, 1, 0};  // a base section: it has a product type
            const uint8_t block[3] = {0x23, 0, 0};
            d->parserDidParseTimingCode(base, block, 0x52, 0);  // DMT 1920x1080@60: first, so preferred
            d->parserDidParseTimingCode(base, block, 16, 1);    // CEA VIC 16
            d->parserDidParseTimingCode(base, block, 2, 2);     // HDMI VIC 2 is CEA VIC 94
            // Nothing to add, nothing counted: an empty DMT entry, codes past
            // the tables, an HDMI VIC without a CEA twin, an unknown type.
            for (uint32_t c : {0x0fu, 0x59u, 500u}) d->parserDidParseTimingCode(base, block, c, 0);
            d->parserDidParseTimingCode(base, block, 127, 1);
            d->parserDidParseTimingCode(base, block, 5, 2);
            d->parserDidParseTimingCode(base, block, 1, 3);
            EXPECT_EQ(d->timingsAdded(), 3u);
            EXPECT_EQ(qumb_test::lines_with("wrong timing code type <3>").size(), 1u);
            d->parserDidParseTimingFormula(base, block, 2560, 1440, 60, true, false, 1);   // CVT reduced
            d->parserDidParseTimingFormula(base, block, 2560, 1440, 60, false, false, 3);  // no such blanking
            EXPECT_EQ(d->timingsAdded(), 5u);  // the failed formula still counts

            struct Want {
                uint32_t h, v, hz, standardType, rank;
                bool preferred;
            } want[] = {{1920, 1080, 60, 1, 3999, true},
                        {1920, 1080, 60, 2, 3998, false},
                        {3840, 2160, 25, 2, 3997, false},
                        {2560, 1440, 60, 1, 3996, true}};
            service->distributeElements();
            QumbArray* list = service->timingElements();
            ASSERT_EQ(list->getCount(), 4u);
            for (uint32_t i = 0; i < 4; ++i) {
                auto* e = qumb_cast<LyxAVVideoTimingElement>(list->getObject(i));
                ASSERT_NE(e, nullptr);
                const LyxAVVideoTimingData& t = e->getTimingData();
                EXPECT_EQ(t.horizontal.Active, want[i].h) << i;
                EXPECT_EQ(t.vertical.Active, want[i].v) << i;
                EXPECT_EQ((t.vertical.SyncRate + 0x8000) >> 16, want[i].hz) << i;
                EXPECT_EQ(e->getStandardType(), want[i].standardType) << i;
                EXPECT_EQ(e->isPreferred(), want[i].preferred) << i;
                if (want[i].preferred) {
                    EXPECT_EQ(e->getPreferenceRank(), want[i].rank) << i;
                }
            }
            // A fractional rate is the 1000/1001 one.
            d->parserDidParseTimingFormula(base, block, 1920, 1080, 60, false, true, 0);
            service->distributeElements();
            auto* last = qumb_cast<LyxAVVideoTimingElement>(list->getObject(list->getCount() - 1));
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->getTimingData().vertical.SyncRate, (60u * 1000 * 65536 + 500) / 1001);
        },
        500000);
}

// A DisplayPort sink whose DDC addresses 50h and 52h serve what a case
// gives them (nothing: the read fails), and whose EDID copy is counted.
class DDCSink : public LyxAVService {
public:
    Bytes at50, at52, edidBytes;
    uint32_t copies = 0;

protected:
    uint32_t copyEDID(QumbData** out) override {
        ++copies;
        *out = QumbData::withBytes(edidBytes.data(), uint32_t(edidBytes.size()));
        return 0;
    }
    uint32_t deviceDDCRead(uint32_t address, uint32_t offset, uint8_t* out, uint32_t length) override {
        const Bytes& b = address == 0x50 ? at50 : at52;
        if (address != 0x50 && address != 0x52) return 0xe00002c2;
        if (offset > b.size() || length > b.size() - offset) return 0xe00002bc;
        memcpy(out, b.data() + offset, length);
        return 0;
    }
};

// A base section: product 0x4321, a native size of 2560x1440 and one 3840x2160 timing.
Bytes describingSection() {
    Bytes product = {'G', 'L', 'Z', 0x21, 0x43, 0, 0, 0, 0, 0xff, 30, 0};
    Bytes parameters = {0, 0, 0, 0, 0x00, 0x0a, 0xa0, 0x05};
    Bytes s = section({block(0x20, product), block(0x21, parameters), block(0x22, descriptor(593999))});
    s[2] = 1;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) sum = uint8_t(sum + s[i]);
    s.back() = uint8_t(-sum);
    return s;
}

uint64_t number(QumbDictionary* d, const char* key) {
    auto* n = d ? qumb_cast<QumbNumber>(d->getObject(key)) : nullptr;
    return n ? n->getValue() : ~0ull;
}

// Only a DisplayID actually read where the EDID would be stands in for it:
// a failed read or a sink answering zeros (not ready) still gets its EDID
// copied; an EDID there is decoded and the DisplayID address read after it.
TEST_F(AVDisplayIDTest, DisplayIDOverDDCStandsInForTheEDIDOnlyWhenRead) {
    struct Case {
        const char* name;
        Bytes at50, at52;
        uint32_t copies;
        bool displayIDProduct;
    };
    const Bytes edid = edid_test::edidBytes({edid_test::baseBlock()});
    const Case cases[] = {
        {"DisplayID at 50h", describingSection(), {}, 0, true},
        {"50h unreadable", {}, {}, 1, false},
        {"50h zeros", Bytes(256, 0), {}, 1, false},
        {"EDID at 50h, DisplayID at 52h", edid, describingSection(), 1, true},
    };
    run(
        [&] {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name);
                QumbService* provider = qumb_create<QumbService>("provider");
                provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
                DDCSink* service = new DDCSink();
                ASSERT_NE(provider->attachClient(service, nullptr), nullptr);
                service->at50 = c.at50;
                service->at52 = c.at52;
                service->edidBytes = edid;
                service->enumerateElements();
                EXPECT_EQ(service->copies, c.copies);
                QumbObject* published = service->copyProperty("EDID");
                EXPECT_EQ(published != nullptr, c.copies == 1);
                qumb_release(published);
                QumbDictionary* product = service->updateProductAttributes();
                EXPECT_EQ(number(product, "ProductID"), c.displayIDProduct ? 0x4321u : 0x1234u);
                if (c.copies == 0) {
                    // No basic elements beside the DisplayID's one timing; its native size.
                    service->distributeElements();
                    EXPECT_EQ(service->timingElements()->getCount(), 1u);
                    QumbDictionary* attributes = service->edid()->displayAttributes();
                    EXPECT_EQ(number(attributes, "NativeFormatHorizontalPixels"), 2560u);
                    EXPECT_EQ(number(attributes, "NativeFormatVerticalPixels"), 1440u);
                }
            }
        },
        2000000);
}

TEST(AVDisplayIDSource, TheBufferSourceStaysInsideTheBlock) {
    uint8_t block[128] = {0x70, 1, 2, 3};
    LyxAVBufferDataSource source(block);
    uint8_t out[4] = {};
    EXPECT_EQ(source.read(0, out, 3), 0u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(source.read(125, out, 2), 0xe00002c2u);
    EXPECT_EQ(source.read(124, out, 2), 0u);
    EXPECT_EQ(source.read(126, out, 0), 0xe00002c2u);
}

}  // namespace

// DisplayID inside a sink's EDID, through the AV service: its timings
// become elements, and its tiled topology and product identification are
// what the service answers with.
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
            Bytes tiled = {0x80, 0x10, 0x10, 0x00, 0xff, 0x0e, 0x6f, 0x08, 2, 1, 2, 3, 4, 'G', 'L', 'Z', 0x01,
                           0x02, 1, 0, 0, 0};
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
            // A new sink without DisplayID forgets the topology.
            service->bytes = edid_test::edidBytes({edid_test::baseBlock()});
            service->enumerateElements();
            EXPECT_EQ(service->getTileLocation(), nullptr);
        },
        500000);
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

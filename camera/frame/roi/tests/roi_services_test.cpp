// The host-metadata, classifier and ROI services: entries handed out of a
// host record only inside it, the classifier's extremes and its one fresh
// flag, the ROI histories' window and order, and the drawing gates (age,
// channel, count, aspect) with a saliency box kept inside the frame.
#include <cstring>
#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/services/classifier_service.h"
#include "camera/foundation/services/host_metadata_service.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"

namespace camtest {
namespace {

TEST(HostMetaDataService, EntriesAreHandedOutOnlyInsideTheRecordAndSixteenAtMost) {
    Camera c;
    std::vector<uint8_t> record(2048, 0);
    const uint32_t offset = 1000;
    std::memcpy(&record[112], &offset, 4);
    std::vector<void*> got;
    void *absent = &c, *noSection = &c, *outside = &c, *farChannel = &c;
    c.run([&] {
        CHostMetaDataService s("HostMetaData", nullptr);
        auto* r = reinterpret_cast<sCIspMetaDataShared*>(record.data());
        for (int i = 0; i < 17; ++i) got.push_back(s.DMAConfigOneSectionGet(2, r, record.size()));
        absent = s.DMAConfigOneSectionGet(2, nullptr, 0);
        farChannel = s.DMAConfigOneSectionGet(6, r, record.size());
        std::vector<uint8_t> none(256, 0);
        noSection = s.DMAConfigOneSectionGet(0, reinterpret_cast<sCIspMetaDataShared*>(none.data()), none.size());
        std::vector<uint8_t> shortRecord(1200, 0);  // section at 1000 needs 644 bytes
        std::memcpy(&shortRecord[112], &offset, 4);
        outside =
            s.DMAConfigOneSectionGet(0, reinterpret_cast<sCIspMetaDataShared*>(shortRecord.data()), shortRecord.size());
    });
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], record.data() + offset + 4 + 40 * i) << i;
    EXPECT_EQ(got[16], nullptr);
    uint32_t count;
    std::memcpy(&count, &record[offset], 4);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(absent, nullptr);
    EXPECT_EQ(noSection, nullptr);
    EXPECT_EQ(outside, nullptr);
    EXPECT_EQ(farChannel, nullptr);
}

std::vector<uint8_t> classifierMessage(float lo, float hi) {
    std::vector<uint8_t> m(80, 0);
    for (int k = 0; k < 13; ++k) {
        const float v = lo + (hi - lo) * static_cast<float>(k) / 12.0f;
        std::memcpy(&m[12 + 4 * k], &v, 4);
    }
    return m;
}

TEST(ClassifierService, QueryReportsTheLastMessagesExtremesOnceAndRefusesFarChannels) {
    Camera c;
    float mn = -1, mx = -1, c9 = -1, c4 = -1, mn2 = -1, again = 5.0f;
    bool fresh = false, fresh2 = true;
    int far = 0, tooShort = 0;
    c.run([&] {
        CClassifierService s("Classifier", nullptr);
        std::vector<uint8_t> m = classifierMessage(0.2f, 0.7f);
        s.CClassifiersSet(3, m.data(), 80);
        s.GetSceneClassConfidenceforAWB(1, &mn, &mx, &c9, &c4, &fresh);  // any channel sees it fresh
        s.GetSceneClassConfidenceforAWB(3, &again, &again, &again, &again, &fresh2);
        std::vector<uint8_t> high = classifierMessage(1.5f, 3.0f);
        s.CClassifiersSet(0, high.data(), 80);
        s.GetSceneClassConfidenceforAWB(0, &mn2, nullptr, nullptr, nullptr, nullptr);
        far = s.CClassifiersSet(6, m.data(), 80);
        tooShort = s.CClassifiersSet(0, m.data(), 60);
    });
    EXPECT_FLOAT_EQ(mn, 0.2f);
    EXPECT_FLOAT_EQ(mx, 0.7f);
    EXPECT_TRUE(fresh);
    EXPECT_FALSE(fresh2);
    EXPECT_EQ(again, 5.0f);
    EXPECT_FLOAT_EQ(mn2, 1.0f);
    EXPECT_EQ(far, -1);
    EXPECT_EQ(tooShort, -1);
    EXPECT_EQ(c9, 0.0f);  // channel 1 had no message
}

_sROIInfoNode roiNode(uint32_t channel, uint64_t ts) {
    _sROIInfoNode n = {};
    std::memcpy(n.bytes + _sROIInfoNode::kHistoryChannelAt, &channel, 4);
    std::memcpy(n.bytes + _sROIInfoNode::kChannelAt, &channel, 4);
    std::memcpy(n.bytes + _sROIInfoNode::kTimestampAt, &ts, 8);
    return n;
}

TEST(ROIService, HistoriesKeepOrderAndTheirWindow) {
    Camera c;
    int equal = 0, afterReset = 1, farKind = 0;
    std::vector<int> readable;
    int lookup = -1;
    uint64_t lo = 0, hi = 0;
    c.run([&] {
        CROIService s("ROI", nullptr, 35, 5);
        _sROIInfoNode n = roiNode(2, 100);
        s.AddROI(1, &n);
        equal = s.AddROI(1, &n);
        s.ResetROIByChannel(2);
        afterReset = s.AddROI(1, &n);
        s.ResetROIByChannel(2);
        for (uint64_t k = 0; k < 40; ++k) {
            _sROIInfoNode e = roiNode(2, 1000 + 10 * k);
            s.AddROI(0, &e);
        }
        _sROIInfoNode out;
        for (uint64_t k = 0; k < 41; ++k) readable.push_back(s.GetByIndex(0, k, &out, 2, true));
        bool ex = false;
        lookup = s.GetIndexByTs(0, 1000 + 10 * 20 + 5, lo, hi, ex, 2);
        farKind = s.AddROI(3, &n);
    });
    EXPECT_EQ(equal, -1);
    EXPECT_EQ(afterReset, 0);
    for (size_t k = 0; k < 41; ++k) EXPECT_EQ(readable[k], k >= 11 && k < 40 ? 0 : -1) << k;
    EXPECT_EQ(lookup, 0);
    EXPECT_EQ(lo, 20u);
    EXPECT_EQ(hi, 21u);
    EXPECT_EQ(farKind, -1);
}

// Records what would be drawn.
class CountingROI : public CROIService {
public:
    CountingROI() : CROIService("ROI", nullptr, 35, 5) {}
    int rects = 0, maps = 0;
    uint32_t mapX = 0, mapY = 0, mapCols = 0, mapRows = 0, mapCell = 0;

protected:
    void DrawRect(const sFrame&, const float*, uint32_t, bool) override { ++rects; }
    void DrawMap(const sFrame&, uint32_t x, uint32_t y, const uint8_t*, uint32_t, uint32_t cols, uint32_t rows,
                 uint32_t cell) override {
        ++maps;
        mapX = x, mapY = y, mapCols = cols, mapRows = rows, mapCell = cell;
    }
};

struct Frame {
    std::vector<uint8_t> y, uv;
    CBuffer buffer{nullptr, false};
    Frame(uint32_t w, uint32_t h) : y(w * h), uv(w * h / 2) {
        const void* a[2] = {y.data(), uv.data()};
        const unsigned long sizes[2] = {y.size(), uv.size()}, strides[2] = {w, w};
        buffer.Assign(0, 2, a, sizes, strides);
    }
};

uint64_t msAgo(uint64_t ms) { return IspTimeCodeGet() - ms * CConfigDrv::tick_per_sec / 1000; }

void addRect(_sROIInfoNode& n) {
    const uint32_t one = 1;
    std::memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &one, 4);
    const float r[4] = {0.1f, 0.1f, 0.2f, 0.2f};
    std::memcpy(n.bytes + _sROIInfoNode::kList1At, r, sizeof r);
}

TEST(ROIService, LatestRectIsDrawnForOneSecondAndOnlyForItsChannel) {
    Camera c;
    std::vector<int> drawn;
    c.run(
        [&] {
            CConfigDrv::Instance(nullptr);
            ZIV_scheduler_pause(2000000);  // the time code runs past the ages below
            Frame f(640, 480);
            CountingROI s;
            s.DisplayConfigSet(1u << 1);  // kind 1
            for (uint64_t age : {999u, 1000u}) {
                s.ResetROIByChannel(0);
                _sROIInfoNode n = roiNode(0, msAgo(age));
                addRect(n);
                s.AddROI(1, &n);
                s.rects = 0;
                s.DrawLatestRect(1, &f.buffer, 640, 480, 0, 0, 0, 0, 0);
                drawn.push_back(s.rects);
            }
            s.ResetROIByChannel(0);
            _sROIInfoNode other = roiNode(3, msAgo(10));
            const uint32_t three = 3;
            std::memcpy(other.bytes + _sROIInfoNode::kHistoryChannelAt, &three, 4);
            addRect(other);
            s.AddROI(1, &other);
            s.rects = 0;
            s.DrawLatestRect(1, &f.buffer, 640, 480, 0, 0, 0, 0, 0);  // channel 0 has nothing
            drawn.push_back(s.rects);
        },
        4000000);
    EXPECT_EQ(drawn, (std::vector<int>{1, 0, 0}));
}

TEST(ROIService, DisplayDrawsAtMostThirtyTwoRectanglesWithASize) {
    Camera c;
    int rects = 0;
    c.run([&] {
        CConfigDrv::Instance(nullptr);
        ZIV_scheduler_pause(100000);
        Frame f(640, 480);
        CountingROI s;
        s.DisplayEnable(2, true);
        sROIDisplayNode n = {};
        const uint64_t ts = msAgo(1), count = 40;
        std::memcpy(n.bytes, &ts, 8);
        std::memcpy(n.bytes + sROIDisplayNode::kCountAt, &count, 8);
        for (uint32_t i = 0; i < sROIDisplayNode::kMaxRects; ++i) {
            const float r[4] = {0.1f, 0.1f, i == 5 ? 0.0f : 0.2f, 0.2f};
            std::memcpy(n.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes * i, r, sizeof r);
        }
        s.DisplaySetNode(1, 2, n);
        s.Display(2, 1, &f.buffer, 640, 480, 0, 0, 0, 0);
        rects = s.rects;
    });
    EXPECT_EQ(rects, 31);
}

sROISaliencyNode saliencyNode(uint16_t w, uint16_t h) {
    sROISaliencyNode n = {};
    const uint64_t ts = msAgo(1);
    std::memcpy(n.bytes, &ts, 8);
    std::memcpy(n.bytes + sROISaliencyNode::kMapWidthAt, &w, 2);
    std::memcpy(n.bytes + sROISaliencyNode::kMapHeightAt, &h, 2);
    std::memcpy(n.bytes + sROISaliencyNode::kMapStrideAt, &w, 2);
    n.bytes[sROISaliencyNode::kValidAt] = 1;
    return n;
}

// Threshold 16 (ninths) draws up to 16:9; a box larger than the frame is
// cut to the cells inside it.
TEST(ROIService, SaliencyMapFollowsTheAspectGateAndStaysInsideTheFrame) {
    Camera c;
    int wide = -1, narrow = -1;
    uint32_t x = 0, cols = 0, rows = 0, cell = 0;
    c.run([&] {
        CConfigDrv::Instance(nullptr);
        ZIV_scheduler_pause(100000);
        Frame f(2400, 1080);
        CountingROI s;
        s.SaliencyConfigSet(1 | 16u << 20 | 1u << 28 | 8u << 8);  // corner 1 (top right), margin 8
        s.SaliencySetNode(0, saliencyNode(64, 36));
        s.SaliencyDisplay(0, &f.buffer, 1920, 1080, 0, 0, 0);
        narrow = s.maps;
        s.SaliencyDisplay(0, &f.buffer, 2400, 1080, 0, 0, 0);
        wide = s.maps - narrow;
        s.maps = 0;
        s.SaliencyConfigSet(1 | 16u << 20 | 1u << 28 | 8u << 8 | 15u << 4);  // cells of 30: 1920 x 1080 box
        s.SaliencyDisplay(0, &f.buffer, 1920, 1080, 0, 0, 0);
        x = s.mapX, cols = s.mapCols, rows = s.mapRows, cell = s.mapCell;
    });
    EXPECT_EQ(narrow, 1);
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(cell, 30u);
    EXPECT_LE(x + cols * cell, 1920u);
    EXPECT_LE(rows * cell, 1080u);
    EXPECT_GT(cols, 0u);
}

TEST(ROIService, InfoNodeOfAnUnsyncedChannelIsItsOwnNewestRecord) {
    Camera c;
    int own = -1, none = 0;
    float x = 0;
    c.run([&] {
        CROIService s("ROI", nullptr, 35, 5);
        _sROIInfoNode n = roiNode(1, 50);
        const uint32_t one = 1;
        std::memcpy(n.bytes + _sROIInfoNode::kList1CountAt, &one, 4);
        const float sub = 0.25f;
        std::memcpy(n.bytes + _sROIInfoNode::kList1At + 16, &sub, 4);
        s.AddROI(1, &n);
        _sROIInfoNode out;
        own = s.GetROIInfoNode(&out, 1, 0, -1, 2.0f, 2.0f, 2.0f, 2.0f);
        std::memcpy(&x, out.bytes + _sROIInfoNode::kList1At + 16, 4);
        none = s.GetROIInfoNode(&out, 4, 0, -1, 2.0f, 2.0f, 2.0f, 2.0f);
    });
    EXPECT_EQ(own, 0);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_EQ(none, -1);
}

}  // namespace
}  // namespace camtest

// Swap and surface records: the surface copy's block pointers, the values
// read from plane 0 or the record, the request's copy of the host's swap
// record, and the layer classification.
#include <cstring>
#include <string>

#include "display/framebuffer/swap/swap_checks.h"
#include "display/framebuffer/swap/swap_history.h"
#include "display/framebuffer/swap/swap_records.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using GLB::SurfaceRecord;
using qumb_test::lines_with;
using qumb_test::QumbTest;

// The surface record's offsets as the host lays them out.
namespace at {
constexpr size_t kHasPlaneInfo = 3, kFormat = 11, kStride = 21, kWidth = 33, kHeight = 37, kAllocationSize = 41;
constexpr size_t kId = 53, kInternalBlock = 57, kInternalPointer = 81, kPlaneInfo = 89, kPlaneInfoPointer = 329;
constexpr size_t kCompression = 337, kCompressionPointer = 493;
constexpr size_t kPlaneWidth = 0, kPlaneHeight = 4, kPlaneStride = 16, kPlaneSize = 20;
}  // namespace at

void put32(SurfaceRecord& r, size_t at, uint32_t v) { std::memcpy(r.bytes + at, &v, 4); }
void put64(SurfaceRecord& r, size_t at, uint64_t v) { std::memcpy(r.bytes + at, &v, 8); }

SurfaceRecord plain_record() {
    SurfaceRecord r = {};
    put32(r, at::kFormat, 0x42475241);  // "BGRA"
    put32(r, at::kStride, 7680);
    put32(r, at::kWidth, 1920);
    put32(r, at::kHeight, 1080);
    put32(r, at::kAllocationSize, 7680 * 1080);
    put32(r, at::kId, 77);
    put32(r, at::kPlaneInfo + at::kPlaneWidth, 640);
    put32(r, at::kPlaneInfo + at::kPlaneHeight, 480);
    put32(r, at::kPlaneInfo + at::kPlaneStride, 2560);
    put32(r, at::kPlaneInfo + at::kPlaneSize, 2560 * 480);
    return r;
}

class SwapRecords : public QumbTest {};

TEST_F(SwapRecords, ASurfaceCopyPointsItsBlocksIntoItself) {
    run([] {
        SurfaceRecord r = plain_record();
        GLB::Surface* none = GLB::Surface::withRecord(r);
        EXPECT_EQ(none->u64(at::kInternalPointer), 0u);
        EXPECT_EQ(none->u64(at::kPlaneInfoPointer), 0u);
        EXPECT_EQ(none->u64(at::kCompressionPointer), 0u);
        put64(r, at::kInternalPointer, 0xDEAD0000);
        put64(r, at::kPlaneInfoPointer, 0xDEAD1000);
        put64(r, at::kCompressionPointer, 1);
        GLB::Surface* all = GLB::Surface::withRecord(r);
        auto at = [all](size_t offset) { return reinterpret_cast<uint64_t>(all->record().bytes + offset); };
        EXPECT_EQ(all->u64(at::kInternalPointer), at(at::kInternalBlock));
        EXPECT_EQ(all->u64(at::kPlaneInfoPointer), at(at::kPlaneInfo));
        EXPECT_EQ(all->u64(at::kCompressionPointer), at(at::kCompression));
        EXPECT_EQ(all->getType(), GLB::fourcc("SURF"));
        none->release();
        all->release();
    });
}

TEST_F(SwapRecords, SurfaceValuesComeFromPlaneZeroWhenPlanesAreDescribed) {
    struct Case {
        uint32_t planes;
        uint64_t pointer;
        uint32_t stride, width, height, size;
    };
    const Case cases[] = {
        {0, 0, 7680, 1920, 1080, 7680 * 1080},
        {0, 1, 7680, 1920, 1080, 7680 * 1080},
        {1, 0, 7680, 1920, 480, 7680 * 1080},  // the height follows the plane count alone
        {2, 1, 2560, 640, 480, 2560 * 480},
    };
    std::vector<std::vector<uint32_t>> got;
    run([&] {
        for (const Case& c : cases) {
            SurfaceRecord r = plain_record();
            put32(r, at::kHasPlaneInfo, c.planes);
            put64(r, at::kPlaneInfoPointer, c.pointer);
            GLB::Surface* s = GLB::Surface::withRecord(r);
            got.push_back({s->stride(), s->width(), s->height(), s->allocationSize(), s->id()});
            s->release();
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], std::vector<uint32_t>({cases[i].stride, cases[i].width, cases[i].height, cases[i].size, 77}))
            << i;
}

TEST_F(SwapRecords, TheRequestKeepsUpToFourEntriesAndTheLowRotationBits) {
    std::vector<uint32_t> got;
    run([&] {
        GLB::GLBSwap swap = {};
        swap.swapId = 9;
        swap.entry_count[0] = 7;
        swap.entry_count[1] = 3;
        for (unsigned e = 0; e < 4; ++e) swap.layer_entries[0][e][0] = swap.layer_entries[1][e][0] = uint8_t(e + 1);
        swap.rotation[2] = 0xFF;
        swap.completed = 2;
        GLB::SwapOwner owner = {0x1234, 1};
        GLB::SwapRequest* r = GLB::SwapRequest::create(&owner);
        r->body.completed = 1;
        r->copyFrom(swap);
        got = {r->body.entry_count[0],
               r->body.layer_entries[0][3][0],
               r->body.entry_count[1],
               r->body.layer_entries[1][3][0],
               r->body.rotation[2],
               r->body.completed,
               r->body.swapId,
               uint32_t(r->owner.handle),
               r->hasOwner,
               r->getType()};
        r->release();
    });
    EXPECT_EQ(got, std::vector<uint32_t>({4, 4, 3, 0, 7, 3, 9, 0x1234, 1, GLB::fourcc("SWRQ")}));
}

TEST_F(SwapRecords, LayersClassifyByMaskRectanglesAndSurface) {
    std::vector<uint32_t> got;
    run([&] {
        SurfaceRecord plain = plain_record(), pass = plain_record();
        put32(pass, at::kFormat, 0x3D3D3D32);
        GLB::Surface* a = GLB::Surface::withRecord(plain);
        GLB::Surface* b = GLB::Surface::withRecord(pass);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        r->body.enabled = 0x7;
        for (unsigned l = 0; l < 3; ++l) r->body.src[l] = r->body.dst[l] = {0, 0, 100, 100};
        r->body.surfaces[0] = a;
        r->body.surfaces[1] = b;  // layer 2 has none
        got.push_back(r->isLayerValidForSwap(0));
        got.push_back(r->isLayerValidForSwap(1));
        got.push_back(r->isLayerValidForSwap(2));
        r->body.dst[0].width = 0;  // a valid surface, nothing shown
        got.push_back(r->isLayerValidForSwap(0));
        got.push_back(r->isLayerValidForSwap(3));  // bit 3 clear: no log
        r->body.enabled |= 1u << 3;
        got.push_back(r->isLayerValidForSwap(3));
        got.push_back(r->isLayerValidForSwap(32));  // past the mask: not in the swap
        r->body.enabled = 0;
        got.push_back(r->isLayerValidForSwap(1));
        r->release();
        a->release();
        b->release();
    });
    EXPECT_EQ(got, std::vector<uint32_t>({2, 3, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(lines_with("isLayerValidForSwap: invalid layer: 3").size(), 1u);
}

TEST_F(SwapRecords, SwapIdsWrapPastZero) {
    EXPECT_EQ(GLB::nextSwapId(0), 1u);
    EXPECT_EQ(GLB::nextSwapId(41), 42u);
    EXPECT_EQ(GLB::nextSwapId(0xFFFFFFFF), 1u);
}

TEST_F(SwapRecords, TheHistoryKeepsFiftyRecordsNewestFirst) {
    std::vector<uint32_t> got;
    run([&] {
        auto* history = new GLB::SwapEventHistory();
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        for (uint32_t id = 1; id <= 51; ++id) {
            r->body.swapId = id;
            history->add(r, 0u, id * 10, id);
        }
        history->add(nullptr, 4u, 0, 0);
        got = {history->count(), history->at(0).swapId, history->at(0).intent, history->at(1).swapId,
               history->at(49).swapId};
        r->release();
        delete history;
    });
    // 52 records made: the two oldest (ids 1 and 2) were reused.
    EXPECT_EQ(got, std::vector<uint32_t>({50, 0, 23, 51, 3}));
}

TEST_F(SwapRecords, StateChangesFillTheSwapsNewestRecord) {
    std::vector<uint32_t> got;
    run([&] {
        auto* history = new GLB::SwapEventHistory();
        SurfaceRecord plain = plain_record();
        GLB::Surface* s = GLB::Surface::withRecord(plain);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        r->body.swapId = 7;
        r->body.enabled = 1;
        r->body.surfaces[0] = s;
        r->body.swap_param = 0x1111222233334444ull;
        GLB::SwapRequest* stranger = GLB::SwapRequest::create(nullptr);
        stranger->body.swapId = 99;
        history->setSwapState(stranger, 1u, 5, 5, 0);  // no record: only its state
        got.push_back(stranger->body.state);
        history->add(r, 0u, 100, 1);
        history->setSwapState(r, 1u, 110, 2, 0);
        const auto& rec = history->at(0);
        got.insert(got.end(), {rec.state, rec.surfaceId[0], rec.width[0], rec.swapParam, uint32_t(rec.changed)});
        r->body.written_registers = 321;
        history->setSwapState(r, 3u, 120, 3, 0);
        got.insert(got.end(), {rec.programmedValue, r->body.written_registers});
        history->setSwapState(r, 8u, 130, 4, 9);
        history->setSwapState(r, 4u, 140, 5, 10);  // a direct completion keeps its record
        got.insert(got.end(), {rec.state, rec.driverValue, uint32_t(rec.changed), r->body.state});
        stranger->body.swapId = 100;
        history->add(stranger, 1u, 150, 6);
        history->setSwapState(stranger, 7u, 160, 7, 11);  // dropped: the driver value and time
        got.insert(got.end(), {history->at(0).driverValue, uint32_t(history->at(0).changed)});
        r->body.surfaces[0] = nullptr;
        r->release();
        stranger->release();
        s->release();
        delete history;
    });
    EXPECT_EQ(got, std::vector<uint32_t>({1, 1, 77, 1920, 0x33334444, 100, 321, 0, 8, 9, 130, 8, 11, 160}));
}

// A swap of one 1920x1080 surface per enabled layer on a 1920x1080 display.
struct CheckCase {
    const char* what;
    uint32_t enabled, required;
    uint32_t format;  // of layer 0's surface
    GLB::SwapRect src, dst;
    bool layer1Surface;
    bool valid;
    const char* log;
};

TEST_F(SwapRecords, LayerChecksOfASubmittedSwap) {
    const GLB::SwapRect full = {0, 0, 1920, 1080};
    const CheckCase cases[] = {
        {"plain", 1, 0, 0x42475241, full, full, false, true, nullptr},
        {"layer 1 lacks its surface", 3, 2, 0x42475241, full, full, false, false, "layer 1 requires a surface"},
        {"layer 1 has it", 3, 2, 0x42475241, full, full, true, true, nullptr},
        {"passthrough not fullscreen",
         1,
         0,
         0x3D3D3D31,
         full,
         {0, 0, 1280, 720},
         false,
         false,
         "passthrough layers must be fullscreen: (1280, 720) != (1920, 1080)"},
        {"passthrough offset",
         1,
         0,
         0x3D3D3D33,
         full,
         {8, 0, 1920, 1080},
         false,
         false,
         "passthrough layers cannot have dest offsets: (8, 0) != (0, 0)"},
        {"source left of the surface",
         1,
         0,
         0x42475241,
         {-1, 0, 100, 100},
         full,
         false,
         false,
         "srcRect.x (-1) less than zero"},
        {"source past its width",
         1,
         0,
         0x42475241,
         {1900, 0, 100, 100},
         full,
         false,
         false,
         "Buffer width (1920) doesn't cover read region (x = 1900, w = 100)"},
        {"source past its height",
         1,
         0,
         0x42475241,
         {0, 1000, 100, 100},
         full,
         false,
         false,
         "Buffer height (1080) doesn't cover read region(y = 1000, h = 100)"},
        {"overflowing source",
         1,
         0,
         0x42475241,
         {0x7FFFFFF0, 0, 0x7FFFFFF0, 1},
         full,
         false,
         false,
         "doesn't cover read region"},
        {"disabled layers are not checked", 2, 1, 0x42475241, full, full, false, true, nullptr},
        {"no layer past the third", 9, 0, 0x42475241, full, full, false, true, nullptr},
    };
    std::vector<bool> valid;
    run([&] {
        for (const CheckCase& c : cases) {
            SurfaceRecord r0 = plain_record(), r1 = plain_record();
            put32(r0, at::kFormat, c.format);
            GLB::Surface* surfaces[3] = {GLB::Surface::withRecord(r0), nullptr, nullptr};
            if (c.layer1Surface) surfaces[1] = GLB::Surface::withRecord(r1);
            GLB::GLBSwap swap = {};
            swap.enabled = c.enabled;
            swap.surface_required[1] = c.required & 2;
            swap.surface_required[0] = c.required & 1;
            swap.src[0] = swap.src[1] = c.src;
            swap.dst[0] = swap.dst[1] = c.dst;
            valid.push_back(GLB::checkSwapLayers(swap, surfaces, {1920, 1080}));
            for (GLB::Surface* s : surfaces)
                if (s) s->release();
        }
    });
    ASSERT_EQ(valid.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(valid[i], cases[i].valid) << cases[i].what;
        if (cases[i].log) {
            EXPECT_FALSE(lines_with(cases[i].log).empty()) << cases[i].what;
        }
    }
}

TEST_F(SwapRecords, PassthroughLayersShowAlone) {
    struct Case {
        uint32_t kinds[3];
        uint32_t status;
    };
    const Case cases[] = {
        {{3, 0, 1}, 0}, {{2, 2, 1}, 0}, {{3, 2, 0}, 0x80000001}, {{3, 3, 0}, 0x80000001}, {{3, 3, 2}, 0x80000001},
    };
    std::vector<uint32_t> got;
    run([&] {
        for (const Case& c : cases) got.push_back(GLB::checkLayerKinds(c.kinds));
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got.at(i), cases[i].status) << i;
    EXPECT_EQ(lines_with("not more than one passthrough layer allowed, given 2").size(), 2u);
    EXPECT_EQ(lines_with("passthrough layer has to be the only layer enabled").size(), 2u);
}

}  // namespace

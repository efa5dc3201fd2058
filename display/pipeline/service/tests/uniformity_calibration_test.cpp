// The panel's uniformity calibration: taken at the late start (and when
// published) from the display's own properties (the blob's layout built
// here), checked against the panel's serial, converted to the
// compensator's words; and what the compensator makes of a
// configuration's nodes for its block.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "display/blocks/wpc/uniformity_compensator.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/service/display_service.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using GLB::UniformityCompensator;

constexpr uint32_t kBlobBytes = 49808, kGridAt = 0x290, kGridWords = 3 * 64 * 64;

void be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Version 3, the serial, P and Q, 63 x and 63 y nodes, the three planes.
std::vector<uint8_t> blob(const std::string& serial, uint32_t version = 3, size_t size = kBlobBytes) {
    std::vector<uint8_t> b(kBlobBytes, 0);
    be32(b, 0, version);
    be32(b, 4, uint32_t(serial.size()));
    std::memcpy(b.data() + 8, serial.data(), serial.size());
    be32(b, 0x90, 5);
    be32(b, 0x94, 900);
    for (uint32_t i = 0; i < 63; ++i) be32(b, 0x98 + 4 * i, 50 * (i + 1)), be32(b, 0x194 + 4 * i, 40 * (i + 1));
    for (uint32_t i = 0; i < kGridWords; ++i) be32(b, kGridAt + 4 * i, 0x04000000 + i);
    const uint32_t edges[] = {0x40000000, 0x3FFFFFFF, 0x80000000, 0x12345678};
    for (uint32_t i = 0; i < 4; ++i) be32(b, kGridAt + 4 * i, edges[i]);
    b.resize(size);
    return b;
}

void set_data(QumbService* s, const char* key, const std::vector<uint8_t>& bytes) {
    QumbData* d = QumbData::withBytes(bytes.data(), uint32_t(bytes.size()));
    s->setProperty(key, d);
    d->release();
}

// The node the display service starts on.
struct Node : QumbService {
    Node() : QumbService(nullptr) {}
};

class UniformityCalibration : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(UniformityCalibration, TheLateStartTakesThePanelsBlobAndAReloadChecksItsSerial) {
    struct Case {
        const char* what;
        std::vector<uint8_t> calibration;
        std::string panel;  // empty: no serial property
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"the panel's own serial", blob("ABCDE"), "ABCDE", true},
        {"a panel serial shorter than the blob's", blob("ABCDE"), "ABC", true},
        {"another panel's serial", blob("ABCDE"), "ABCDX", false},
        {"version 2", blob("", 2), "", false},
        {"a byte short", blob("", 3, kBlobBytes - 1), "", false},
        {"no calibration", {}, "", false},
    };
    std::vector<uint32_t> start;
    std::vector<std::string> wrong;
    run([&] {
        auto* provider = new Node();
        provider->init(nullptr);
        set_data(provider, "twod-uc-compensation", blob(""));
        auto* display = new CorvaneLyxDisplayService(nullptr);
        display->init(nullptr);
        ASSERT_TRUE(display->start(provider));
        auto* unified = static_cast<GLB::UnifiedPipeline*>(display->pipeline());
        ASSERT_NE(unified, nullptr);
        auto* pipe = static_cast<UPPipeLyx_Vardon*>(unified->pipe());
        ASSERT_NE(pipe, nullptr);
        UniformityCompensator* u = pipe->uniformity();
        ASSERT_NE(u, nullptr);
        start = {u->flags & 3,
                 u->gridSize,
                 u->rangeLow,
                 u->rangeHigh,
                 u->axes[0][0],
                 u->axes[0][62],
                 u->axes[1][62],
                 uint32_t(u->planes[0][0]),
                 uint32_t(u->planes[0][1]),
                 uint32_t(u->planes[0][2]),
                 uint32_t(u->planes[0][3]),
                 uint32_t(u->planes[0][4]),
                 uint32_t(u->planes[2][64 * 64 - 1])};
        for (const Case& c : cases) {
            u->rangeLow = 77;  // a refused blob leaves it
            set_data(provider, "twod-uc-compensation", c.calibration);
            if (!c.panel.empty()) set_data(provider, "coverglass-serial-number", {c.panel.begin(), c.panel.end()});
            else provider->setProperty("coverglass-serial-number", static_cast<QumbObject*>(nullptr));
            const bool loaded = unified->inGate([pipe] { return uint32_t(pipe->load_2d_uc_data()); });
            if (loaded != c.loaded || u->rangeLow != (c.loaded ? 5u : 77u)) wrong.push_back(c.what);
        }
        // The host publishing the resource by name reloads it.
        u->rangeLow = 77;
        set_data(provider, "twod-uc-compensation", blob(""));
        QumbString* name = QumbString::withCStringNoCopy("twod-uc-compensation");
        display->message(CorvaneLyxDisplayService::kResourcePublished, name, nullptr);
        name->release();
        if (u->rangeLow != 5) wrong.push_back("the published resource");
        // Without a panel size or a service nothing is read.
        u->rangeLow = 77;
        GLB::UPIOSvcProxy* product = unified->getProductService();
        for (auto [proxy, w, h] : {std::tuple{product, 0u, 1600u}, {product, 2560u, 0u}, {nullptr, 2560u, 1600u}})
            if (u->reload_2duc_calib(proxy, w, h) || u->rangeLow != 77) wrong.push_back("a size or service missing");
    });
    // Loaded and enabled; P and Q are the range; a word of 1.0 or more
    // (0x40000000) saturates at 0x10000000, the rest is shifted by 2.
    const std::vector<uint32_t> want = {3,
                                        64,
                                        5,
                                        900,
                                        50,
                                        3150,
                                        2520,
                                        0x10000000,
                                        0x0FFFFFFF,
                                        0x10000000,
                                        0x048D159E,
                                        0x01000001,
                                        0x01000000 + (kGridWords - 1) / 4};
    EXPECT_EQ(start, want);
    EXPECT_EQ(wrong, std::vector<std::string>());
}

// A block that asks 16 fraction bits for the reciprocals, 20 for the
// second ones.
struct Block : UniformityCompensator::Client {
    uint32_t uniformity_value() const override { return 16u << 16; }
    uint32_t uniformity_format() const override { return 0x14000C; }
    bool apply_uniformity() override { return ++applied, true; }
    int applied = 0;
};

TEST_F(UniformityCalibration, NodesAreFittedToThePanelAndTheirReciprocalsTaken) {
    run([] {
        static uint32_t grid[3 * 64 * 64];
        Block block;
        // Nodes 10, 100, 100, ... stop at index 2: the panel edge (200) moves
        // to index 1, the reciprocals end where the nodes stop increasing.
        auto* u = new UniformityCompensator();
        u->client = &block;
        uint32_t x[63], y[63];
        for (uint32_t i = 0; i < 63; ++i) x[i] = i ? 100 : 10, y[i] = 50 * (i + 1);
        EXPECT_TRUE(u->set({1, 1, 0, 0, 64, grid, x, y, 200, 1600}));
        EXPECT_EQ(u->axes[0][1], 200u);
        EXPECT_EQ(u->axes[2][0], 65536u / 10);
        EXPECT_EQ(u->axes[2][1], 65536u / 190);
        EXPECT_EQ(u->axes[2][2], 0u);
        // y: 50, 100, ... covers 1600 without a move; every interval 50 wide,
        // every pair 100 (the first from 0).
        EXPECT_EQ(u->axes[1][62], 3150u);
        EXPECT_EQ(u->axes[3][0], 65536u / 50);
        EXPECT_EQ(u->axes[3][62], 65536u / 50);
        EXPECT_EQ(u->secondReciprocals[1][0], (1u << 20) / 100);
        EXPECT_EQ(u->secondReciprocals[1][61], (1u << 20) / 100);
        EXPECT_EQ(u->flags & 5, 5u);  // enabled, second-derivative tables
        // Nodes one apart: 2^20 is kept below 2^20.
        for (uint32_t i = 0; i < 63; ++i) y[i] = i + 1;
        EXPECT_TRUE(u->set({1, 1, 0, 0, 64, grid, x, y, 200, 10}));
        EXPECT_EQ(u->secondReciprocals[1][0], (1u << 20) / 2);
        uint32_t ones[63];
        for (uint32_t i = 0; i < 63; ++i) ones[i] = 7 + i;
        ones[1] = 8, ones[0] = 7, ones[2] = 8;  // 7, 8, 8: X[2] - X[0] = 1
        EXPECT_TRUE(u->set({1, 1, 0, 0, 64, grid, x, ones, 200, 5}));
        EXPECT_EQ(u->secondReciprocals[1][1], (1u << 20) - 1);
        EXPECT_EQ(block.applied, 3);
        delete u;
    });
}

}  // namespace

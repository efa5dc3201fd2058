// The colour calibration state: curve and matrix blocks through their
// handlers, which locations become valid, the PQ mark, listeners, and the
// matrix a location programs.
#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/calibration_state.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

// Feeds hand-built 64-byte blocks to the calibration state, directly or through the block
// manager's handlers, and reads back its validity flags, slots and notifications. Parameter words
// choose the target: for a curve they are slot, channel mask and location from the second word on,
// for a matrix its index and then its location. Results are collected in one vector inside `run`,
// since the state is deleted there, and compared in order afterwards; a new check must extend the
// expected list at the same position. The last tests cover the matrix a location programs and the
// link to a colour manager.
std::vector<uint8_t> curve(uint32_t type, uint32_t samples = 0) {
    GLB::CurveBlock block = {};
    block.version = 1;
    block.type = type;
    block.g = 1;
    block.sampleCount = samples;
    std::vector<uint8_t> bytes(64);
    std::memcpy(bytes.data(), &block, 64);
    return bytes;
}

// Lays out a version word followed by 15 floats, 4 + 60 bytes: three offsets, nine coefficients by
// rows, three offsets. The diagonal therefore sits at values 3, 7 and 11.
std::vector<uint8_t> matrix_block(float diagonal) {
    std::vector<uint8_t> bytes(64, 0);
    uint32_t version = 1;
    std::memcpy(bytes.data(), &version, 4);
    float values[15] = {0, 0, 0, diagonal, 0, 0, 0, diagonal, 0, 0, 0, diagonal, 0, 0, 0};
    std::memcpy(bytes.data() + 4, values, 60);
    return bytes;
}

// Keeps the notifications as text in arrival order, so a test can check their number, kind and
// sequence together.
struct Notes : ColorCalibrationState::Listener {
    std::vector<std::string> seen;
    void locationChanged(uint32_t location) override { seen.push_back("location " + std::to_string(location)); }
    void globalChanged() override { seen.push_back("global"); }
};

// Multiplies the matrix it is given by diag(2, 2, 1) in s7.24. The unequal last entry matters: a
// uniform factor would vanish in the normalisation and prove nothing.
struct Doubler : ColorCalibrationState::MatrixSource {
    void fill(GLB::Matrix3x4* m, uint64_t, uint32_t) override {
        const uint32_t two[9] = {0x2000000, 0, 0, 0, 0x2000000, 0, 0, 0, 0x1000000};
        m->multiply(two, GLB::kS7_24);
    }
};

class CalibrationState : public QumbTest {};

TEST_F(CalibrationState, CurvesMakeALocationValidOnceEveryChannelIsCovered) {
    std::vector<uint32_t> got;
    Notes notes;
    run([&] {
        auto* state = new ColorCalibrationState();
        state->addListener(&notes);
        std::vector<uint8_t> c = curve(1);
        // The third word is a channel mask with R as 1, G as 2 and B as 4. 3 and 4 complete each
        // other to 7, which is when the location turns valid.
        const uint32_t rg[4] = {0, 0, 3, 1}, b[4] = {0, 0, 4, 1}, gb[4] = {0, 0, 6, 1}, all[4] = {0, 0, 7, 1};
        state->setCurve(c.data(), rg, nullptr, 0);
        got.push_back(state->locationValid[1]);
        state->setCurve(c.data(), b, nullptr, 0);
        got.push_back(state->locationValid[1]);
        state->setCurve(nullptr, all, nullptr, 0);  // everything of slot 0 goes
        state->setCurve(c.data(), all, nullptr, 0);
        // The new curve takes G and B away from the entry that held 7, leaving masks 1 and 6. The
        // two entries still cover all channels, so the location stays valid.
        state->setCurve(c.data(), gb, nullptr, 0);  // R stays with the first entry
        ColorCalibrationState::CurveSlot& s = state->slot(1, 0);
        got.push_back(s.entries[0].mask);
        got.push_back(s.entries[1].mask);
        got.push_back(state->locationValid[1]);
        state->setCurve(nullptr, all, nullptr, 0);
        got.push_back(s.entries[0].block == nullptr && s.entries[1].block == nullptr);
        got.push_back(state->locationValid[1]);
        delete state;
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0, 1, 1, 6, 1, 1, 0}));
    // One notification for each of the six `setCurve` calls, including the two that remove curves
    // and the one that leaves the location incomplete.
    EXPECT_EQ(notes.seen.size(), 6u);
    EXPECT_EQ(notes.seen[0], "location 1");
}

TEST_F(CalibrationState, TheGlobalLocationAndItsPqMark) {
    std::vector<uint32_t> got;
    Notes notes;
    run([&] {
        auto* state = new ColorCalibrationState();
        state->addListener(&notes);
        std::vector<uint8_t> pq = curve(6), m = matrix_block(1);
        const uint32_t extra[3] = {0, 4, 0};
        // The extra matrix has index 4. It notifies the global listener but does not make the
        // global location, flag 3, valid by itself.
        state->setMatrix(m.data(), extra);  // the extra matrix alone
        got.push_back(state->locationValid[3]);
        const uint32_t slot5[4] = {0, 5, 7, 0};
        state->setCurve(pq.data(), slot5, nullptr, 0);
        got.push_back(state->locationValid[3]);
        got.push_back(state->globalPQ);
        // Slot 2 with R alone is an incomplete curve set. It withdraws the global validity that
        // slot 5 had given, and the PQ mark falls with it.
        const uint32_t partial[4] = {0, 2, 1, 0};
        state->setCurve(pq.data(), partial, nullptr, 0);
        got.push_back(state->locationValid[3]);
        got.push_back(state->globalPQ);
        got.push_back(state->slot6Present);
        // Slot 7 is accepted and counts as global even though the words name location 2. Slot 8
        // and location 3 lie just past the accepted ranges and return 0x80000001.
        const uint32_t slot7[4] = {0, 7, 7, 2}, slot8[4] = {0, 8, 7, 2}, location3[4] = {0, 0, 7, 3};
        got.push_back(state->setCurve(pq.data(), slot7, nullptr, 0));
        got.push_back(state->slot7Present);
        got.push_back(state->slot6Present);
        got.push_back(state->setCurve(pq.data(), slot8, nullptr, 0));
        got.push_back(state->setCurve(pq.data(), location3, nullptr, 0));
        // Slot 0 at location 2 is the highest accepted location, and it reports to that location
        // instead of the global one.
        const uint32_t atTwo[4] = {0, 0, 7, 2};
        got.push_back(state->setCurve(pq.data(), atTwo, nullptr, 0));
        got.push_back(state->locationValid[2]);
        delete state;
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0, 1, 1, 0, 0, 0, 0, 1, 0, 0x80000001, 0x80000001, 0, 1}));
    // Four accepted global changes and one at a location; the two refused calls in between notify
    // nobody.
    EXPECT_EQ(notes.seen, std::vector<std::string>({"global", "global", "global", "global", "location 2"}));
}

TEST_F(CalibrationState, BlocksArriveThroughTheirHandlersWithTheirShapeChecked) {
    std::vector<uint32_t> got;
    std::vector<float> samples;
    run([&] {
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, nullptr);
        auto* state = new ColorCalibrationState();
        state->registerHandlers(manager);
        PBTBlockHandlerGeneric* matrices = manager->find(ColorCalibrationState::kMatrixBlock, 1);
        PBTBlockHandlerGeneric* curves = manager->find(ColorCalibrationState::kCurveBlock, 1);
        std::vector<uint8_t> m = matrix_block(0.5f);
        const uint32_t params[4] = {0, 0, 2, 0};
        // A matrix needs exactly 3 parameter words and 64 bytes. Two words, four words and 60
        // bytes are each refused, and `present` is read afterwards to show that no refused block
        // was stored.
        got.push_back(matrices->set(m.data(), 64, params, 2, nullptr, 0, 0));
        got.push_back(matrices->set(m.data(), 64, params, 4, nullptr, 0, 0));
        got.push_back(matrices->set(m.data(), 60, params, 3, nullptr, 0, 0));
        got.push_back(state->matrix(2, 0).present);
        got.push_back(matrices->set(m.data(), 64, params, 3, nullptr, 0, 0));
        got.push_back(state->matrix(2, 0).present);
        // A matrix at index 0 is enough to make its location valid without a curve, unlike the
        // extra matrix at index 4.
        got.push_back(state->locationValid[2]);
        const uint32_t bad[3] = {0, 5, 0};
        got.push_back(matrices->set(m.data(), 64, bad, 3, nullptr, 0, 0));
        std::vector<uint8_t> old = m;
        old[0] = 2;  // an unknown version
        // An unknown version has its own code, 0x8000000B, distinct from the 0x80000001 given for
        // a wrong shape or index.
        got.push_back(matrices->set(old.data(), 64, params, 3, nullptr, 0, 0));
        // A sampled curve takes only the samples its buffer holds.
        float values[4] = {0.f, 0.25f, 0.5f, 1.f};
        std::vector<uint8_t> c = curve(8, 4), tooMany = curve(8, 5);
        const uint32_t cp[4] = {0, 1, 7, 0};
        // The block claims 5 samples but the buffer holds 4 floats. The call still returns 0 and
        // the entry keeps a sample count of 0, so the return value alone does not tell whether
        // samples were taken.
        got.push_back(curves->set(tooMany.data(), 64, cp, 4, nullptr, uint64_t(uintptr_t(values)), sizeof values));
        got.push_back(state->slot(0, 1).entries[0].sampleCount);
        got.push_back(curves->set(c.data(), 64, cp, 4, nullptr, uint64_t(uintptr_t(values)), sizeof values));
        const ColorCalibrationState::CurveEntry& e = state->slot(0, 1).entries[0];
        // The samples are copied out here because the entry belongs to `state`, which is deleted
        // before the comparison.
        samples.assign(e.samples, e.samples + e.sampleCount);
        matrices->release();
        curves->release();
        delete state;
        delete manager;
    });
    EXPECT_EQ(got,
              std::vector<uint32_t>({0x80000001, 0x80000001, 0x80000001, 0, 0, 1, 1, 0x80000001, 0x8000000B, 0, 0, 0}));
    EXPECT_EQ(samples, std::vector<float>({0.f, 0.25f, 0.5f, 1.f}));
}

TEST_F(CalibrationState, ALocationsMatrixComesFromItsSourceAndCalibration) {
    GLB::Matrix3x4 invalid = {}, sourced = {}, calibrated = {};
    run([&] {
        auto* state = new ColorCalibrationState();
        Doubler doubler;
        state->source = &doubler;
        for (int i = 0; i < 3; ++i) state->D0[4 * i] = state->D1[4 * i] = 1.0f;
        invalid.identity();
        programColorMatrixRegisters(state, 0, &invalid, 0);  // no usable configuration: untouched
        std::vector<uint8_t> c = curve(1);
        const uint32_t all[4] = {0, 0, 7, 0};
        // A curve for all three channels makes location 0 valid, and from then on the call below
        // changes its matrix.
        state->setCurve(c.data(), all, nullptr, 0);
        sourced.identity();
        programColorMatrixRegisters(state, 0, &sourced, 0);
        std::vector<uint8_t> m = matrix_block(0.5f);
        const uint32_t second[3] = {0, 1, 0};
        state->setMatrix(m.data(), second);
        calibrated.identity();
        programColorMatrixRegisters(state, 0, &calibrated, 0);
        delete state;
    });
    EXPECT_EQ(invalid.flag, 0u);
    // 2, 2, 1 on the diagonal, normalised so the largest row sums to 1.0.
    EXPECT_NEAR(sourced.m[0][0], 0x1000000, 8);
    EXPECT_NEAR(sourced.m[2][2], 0x800000, 8);
    // The 0.5 turns the source's 2, 2, 1 into 1, 1, 0.5. Scaling the largest row to 1.0 gives 1,
    // 1, 0.5 in both cases, so the expected values match those without the calibration.
    EXPECT_NEAR(calibrated.m[0][0], 0x1000000, 8);  // the calibration's 0.5 is normalised away
    EXPECT_NEAR(calibrated.m[2][2], 0x800000, 8);
}

// Stands in for the colour manager and counts what the link asks of it. `registerLink` hands out a
// pointer to `words`, which `results` reads later, so the manager has to outlive the link.
struct FakeManager : ColorManagerLink::Manager {
    uint32_t words[2] = {5, 6};
    uint32_t recomputes = 0;
    uint64_t forwarded = 0, registration = 0;
    void recompute() override { ++recomputes; }
    void forward(uint64_t argument) override { forwarded = argument; }
    const uint32_t* registerLink(ColorManagerLink*, uint64_t r) override {
        registration = r;
        return words;
    }
};

TEST_F(CalibrationState, TheColourManagersLinkRecomputesOnlyOnANewRate) {
    FakeManager manager;
    uint32_t a = 0, b = 0;
    run([&] {
        auto* link = new ColorManagerLink(&manager, 0x77);
        link->setRate(1.0f);  // the rate it starts with
        // The expected total is one recompute over four calls, which the first 0.5 accounts for.
        // 0.0 differs from the starting rate and still triggers none.
        link->setRate(0.0f);
        link->setRate(0.5f);
        link->setRate(0.5f);
        link->forward(9);
        link->results(&a, &b);
        delete link;
    });
    EXPECT_EQ(manager.registration, 0x77u);
    EXPECT_EQ(manager.recomputes, 1u);
    EXPECT_EQ(manager.forwarded, 9u);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 6u);
}

}  // namespace

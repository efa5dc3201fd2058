// The assignment solver against scipy's totals, and the box suppression
// routines on tables of overlapping boxes with class and score ties.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/detection/box_suppression.h"
#include "camera/algorithms/detection/munkres.h"

namespace {
#include "detection_vectors.inc"

// Padding for cells outside a rectangular table. A full assignment of an n x n table uses exactly
// |rows - cols| padded cells, so their equal cost shifts all totals alike and leaves the choice
// among real cells unchanged.
constexpr float kDummy = 2.0f;

// Takes the table by value, so a caller's copy stays intact whatever the solver does with the
// cells. The solver's return code comes back unchanged.
int32_t solve(std::vector<float> cost, unsigned n, std::vector<unsigned>& assignment, unsigned* probes = nullptr) {
    std::vector<unsigned char> work(bmMunkresWorkSize(n));
    // 99 is out of range for the sizes used here, so an entry the solver never wrote shows up in
    // the checks.
    assignment.assign(n, 99);
    return bmMunkres(cost.data(), n, work.data(), unsigned(work.size()), assignment.data(), 0, probes);
}

TEST(DetectionSolver, TwoByTwoAssignsEachRowTheOtherColumn) {
    std::vector<unsigned> a;
    // The tables are row-major. The diagonal costs 0.5 + 0.9 = 1.4, the other pairing 0.1 + 0.2 =
    // 0.3.
    ASSERT_EQ(solve({0.5f, 0.2f, 0.1f, 0.9f}, 2, a), 0);
    EXPECT_EQ(a[0], 1u);  // column 0 takes row 1
    EXPECT_EQ(a[1], 0u);
}

TEST(DetectionSolver, SingleCellNeedsNeitherMatrixNorWorkArea) {
    // Starts at 7 to show that the solver writes the single result, row 0, even with null inputs.
    unsigned a = 7;
    EXPECT_EQ(bmMunkres(nullptr, 1, nullptr, 0, &a, 0, nullptr), 0);
    EXPECT_EQ(a, 0u);
}

TEST(DetectionSolver, ForcedChoicesLeaveProbesUntouched) {
    std::vector<unsigned> a;
    unsigned probes = 12345;
    ASSERT_EQ(solve({0, 1, 1, 1, 0, 1, 1, 1, 0}, 3, a, &probes), 0);
    EXPECT_EQ(probes, 12345u);
    EXPECT_EQ(a, (std::vector<unsigned>{0, 1, 2}));
    // All ties: only arbitrary choices, undone, then the completion search
    // takes the first free row of every column (1 + 2 + 3 rows examined).
    ASSERT_EQ(solve(std::vector<float>(9, 0.5f), 3, a, &probes), 0);
    // The count is set, not added to: the variable still held 12345 before this call.
    EXPECT_EQ(probes, 6u);
    EXPECT_EQ(a, (std::vector<unsigned>{0, 1, 2}));
}

// Random tables up to the tracker's 10 x 10, square and padded from
// rectangular with the association's dummy cost: the same total as scipy.
TEST(DetectionSolver, RandomTablesReachScipysTotal) {
    // Walks through tables stored back to back, rows * cols cells each, without the padding.
    const float* cells = kMunkresCosts;
    const unsigned tables = sizeof kMunkresDims / sizeof kMunkresDims[0] / 2;
    for (unsigned t = 0; t < tables; ++t) {
        const unsigned rows = kMunkresDims[2 * t], cols = kMunkresDims[2 * t + 1];
        const unsigned n = rows > cols ? rows : cols;
        // A 2 x 3 table becomes 3 x 3 with a third row of dummies; the loop below overwrites the
        // real cells.
        std::vector<float> cost(n * n, kDummy);
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c) cost[r * n + c] = cells[r * cols + c];
        std::vector<unsigned> a;
        ASSERT_EQ(solve(cost, n, a), 0) << "table " << t;
        std::vector<int> used(n, 0);
        double total = 0;
        for (unsigned c = 0; c < n; ++c) {
            // Has to come before the count below, which uses the value as an index into n entries.
            ASSERT_LT(a[c], n) << "table " << t;
            ++used[a[c]];
            // Padded cells are left out, so the sum compares with the total of the unpadded table.
            if (a[c] < rows && c < cols) total += cells[a[c] * cols + c];
        }
        for (unsigned r = 0; r < n; ++r) EXPECT_EQ(used[r], 1) << "table " << t << " row " << r;
        EXPECT_NEAR(total, kMunkresTotals[t], 1e-5) << "table " << t << " (" << rows << " x " << cols << ")";
        cells += rows * cols;
    }
}

TEST(DetectionSolver, BadCostsEndAndShortWorkAreasAreRefused) {
    // Costs that are not numbers end in some assignment rather than a loop.
    std::vector<unsigned> a;
    // Comparisons with NaN are false, so a search for a smallest cost or a zero may find none; the
    // call must still return.
    const int32_t rc = solve(std::vector<float>(16, NAN), 4, a);
    EXPECT_TRUE(rc == 0 || rc == -4);
    if (rc == 0) {
        // 0 + 1 + 2 + 3 = 6; a leftover 99 would break the sum.
        EXPECT_EQ(a[0] + a[1] + a[2] + a[3], 6u);
    }
    std::vector<float> cost = {0.5f, 0.2f, 0.1f, 0.9f};
    // One byte less than the solver asks for is already refused, and so is no work area at all
    // once n is above 1.
    std::vector<unsigned char> work(bmMunkresWorkSize(2) - 1);
    unsigned as[2];
    EXPECT_EQ(bmMunkres(cost.data(), 2, work.data(), unsigned(work.size()), as, 0, nullptr), -5);
    EXPECT_EQ(bmMunkres(cost.data(), 2, nullptr, 0, as, 0, nullptr), -5);
}

AcDetRect box(float x1, float y1, float x2, float y2, uint32_t cls, float score, bool square = false, float roll = 0,
              float yaw = 0) {
    // Positional, so the order must follow the fields of AcDetRect: two corners, class, a zero,
    // score, angles, square flag.
    return {x1, y1, x2, y2, cls, 0, score, roll, yaw, uint8_t(square)};
}

// Two boxes of area 1 shifted by d along x: IoU = (1 - d) / (1 + d).
float shiftForIou(float iou) { return (1 - iou) / (1 + iou); }

// Scores differ within each case, so they are enough to tell which boxes survived.
struct SuppressionCase {
    const char* name;
    std::vector<AcDetRect> in;
    std::vector<float> keptScores;  // in output order
};

TEST(DetectionSuppression, NonMaxSuppressionKeepsByScoreWithinAClass) {
    // Threshold 0.5. The first pair has IoU 0.5 / 1 and stays, so only a larger IoU drops a box. A
    // shift of 0.1 gives 0.9 / 1.1 = 0.82 and one of 0.2 gives 0.67. In the last case the middle
    // box goes at 0.7 / 1.3 = 0.54, while the outer two overlap by 0.4 / 1.6 = 0.25 and both stay.
    const std::vector<SuppressionCase> cases = {
        {"IoU exactly at the threshold keeps both",
         {box(0, 0, 1, 1, 1, 0.6f), box(0, 0, 1, 0.5f, 1, 0.9f)},
         {0.9f, 0.6f}},
        {"above it the lower score goes", {box(0, 0, 1, 1, 1, 0.6f), box(0.1f, 0, 1.1f, 1, 1, 0.9f)}, {0.9f}},
        {"another class survives", {box(0, 0, 1, 1, 2, 0.6f), box(0.1f, 0, 1.1f, 1, 1, 0.9f)}, {0.9f, 0.6f}},
        {"a chain: the survivor of the first pair still drops the third",
         {box(0, 0, 1, 1, 1, 0.7f), box(0.1f, 0, 1.1f, 1, 1, 0.8f), box(0.2f, 0, 1.2f, 1, 1, 0.9f)},
         {0.9f}},
        {"a box dropped by a better one drops nothing itself",
         {box(0, 0, 1, 1, 1, 0.9f), box(0.3f, 0, 1.3f, 1, 1, 0.8f), box(0.6f, 0, 1.6f, 1, 1, 0.7f)},
         {0.9f, 0.7f}},
    };
    for (const auto& c : cases) {
        // A copy, because the routine works in place and leaves the survivors at the front.
        std::vector<AcDetRect> r = c.in;
        const unsigned n = acNonMaxSuppression(r.data(), unsigned(r.size()), 0.5f);
        ASSERT_EQ(n, c.keptScores.size()) << c.name;
        for (unsigned i = 0; i < n; ++i) EXPECT_FLOAT_EQ(r[i].score, c.keptScores[i]) << c.name;
    }
}

TEST(DetectionSuppression, SquareBoxesPassTheirMeanAnglesToANonSquareWinner) {
    std::vector<AcDetRect> r = {box(0, 0, 1, 1, 1, 0.95f), box(0.05f, 0, 1.05f, 1, 1, 0.8f, true, 30, -45),
                                box(0, 0.05f, 1, 1.05f, 1, 0.7f, true, 90, 45),
                                box(0.02f, 0, 1, 1, 1, 0.6f, false, 7, 7)};
    // The roll is the plain mean (30 + 90) / 2 = 60. Weighting by score would give 58, counting
    // the winner's own 0 would give 40, and the non-square box with its 7 adds nothing.
    ASSERT_EQ(acNonMaxSuppression(r.data(), 4, 0.5f), 1u);
    EXPECT_FLOAT_EQ(r[0].roll, 60.0f);
    EXPECT_FLOAT_EQ(r[0].yaw, 0.0f);
}

TEST(DetectionSuppression, CrossClassRemovesClassBWhateverTheScores) {
    for (float iou : {0.9f, 0.7f}) {
        // IoU 0.9 needs a shift of 0.1 / 1.9 = 0.053, IoU 0.7 one of 0.3 / 1.7 = 0.176; the
        // threshold 0.8 lies between them.
        const float d = shiftForIou(iou);
        std::vector<AcDetRect> r = {box(0, 0, 1, 1, 2, 0.99f), box(d, 0, 1 + d, 1, 1, 0.1f)};
        const unsigned n = acCrossClassSuppression(r.data(), 1, 2, 2, 0.8f);
        ASSERT_EQ(n, iou > 0.8f ? 1u : 2u) << iou;
        // Class 1 comes out first although it went in second and has the lower score.
        EXPECT_EQ(r[0].classId, 1u);
        if (n == 2) {
            EXPECT_EQ(r[1].classId, 2u);
        }
    }
}

TEST(DetectionSuppression, OverlapRemovalKeepsTheBetterScoreAndDropsTheFirstOnTies) {
    const float d = shiftForIou(0.9f);
    std::vector<AcDetRect> r = {box(0, 0, 1, 1, 3, 0.6f), box(d, 0, 1 + d, 1, 1, 0.7f)};
    uint8_t flags[4];
    ASSERT_EQ(acRemoveOverlapBoxes(r.data(), 2, 0.8f, flags, 4), 1u);
    EXPECT_FLOAT_EQ(r[0].score, 0.7f);
    // Classes 3 and 1 compete here as well, since this routine compares boxes across classes. The
    // third box touches neither and must stay.
    r = {box(0, 0, 1, 1, 3, 0.7f), box(d, 0, 1 + d, 1, 1, 0.7f), box(5, 5, 6, 6, 1, 0.1f)};
    ASSERT_EQ(acRemoveOverlapBoxes(r.data(), 3, 0.8f, flags, 4), 2u);
    EXPECT_FLOAT_EQ(r[0].x1, d);  // the first of the tied pair went
    EXPECT_FLOAT_EQ(r[1].score, 0.1f);
}

TEST(DetectionSuppression, WeightedMergeAveragesByScoreAndCountsMerges) {
    std::vector<AcDetRect> one = {box(0.1f, 0.2f, 0.5f, 0.6f, 1, 0.8f)};
    ASSERT_EQ(acDetRectWeightedMerge(one.data(), 1, 0.6f, 1.0f), 1u);
    EXPECT_EQ(one[0].mergeCount, 1u);
    EXPECT_NEAR(one[0].x2, 0.5f, 1e-6f);
    EXPECT_NEAR(one[0].y2, 0.6f, 1e-6f);
    // Two near-identical boxes merge (weights 3:1), a distant one stays.
    std::vector<AcDetRect> r = {box(0, 0, 1, 1, 1, 0.75f), box(0.04f, 0, 1.04f, 1, 1, 0.25f), box(3, 3, 4, 4, 1, 0.5f)};
    // Weights 0.75 and 0.25 put x1 at 0.25 * 0.04 = 0.01 and x2 at 0.75 + 0.25 * 1.04 = 1.01.
    ASSERT_EQ(acDetRectWeightedMerge(r.data(), 3, 0.6f, 1.0f), 2u);
    EXPECT_EQ(r[0].mergeCount, 2u);
    EXPECT_NEAR(r[0].x1, 0.01f, 1e-6f);
    EXPECT_NEAR(r[0].x2, 1.01f, 1e-6f);
    EXPECT_EQ(r[1].mergeCount, 1u);
}

TEST(DetectionSuppression, SmallRectAndLowMergeCountRules) {
    // A zero-area box inside a larger one survives; a small one inside goes.
    std::vector<AcDetRect> r = {box(0, 0, 1, 1, 1, 0.9f), box(0.2f, 0.2f, 0.2f, 0.6f, 1, 0.8f),
                                box(0.2f, 0.2f, 0.6f, 0.6f, 1, 0.7f), box(0.2f, 0.2f, 0.6f, 0.6f, 2, 0.6f)};
    // The third box lies wholly inside the first and shares its class, so it goes; the fourth has
    // the same place but class 2 and stays.
    ASSERT_EQ(acDetRectSmallRectSuppression(r.data(), 4, 0.55f, 0.8f), 3u);
    EXPECT_FLOAT_EQ(r[1].score, 0.8f);
    EXPECT_EQ(r[2].classId, 2u);
    // Merge counts 20 > minimum 10 with a margin of 6 > 5 drop; a margin of 5 does not.
    auto counted = [](AcDetRect b, uint32_t count) {
        b.mergeCount = count;
        return b;
    };
    std::vector<AcDetRect> m = {counted(box(0, 0, 1, 1, 1, 0.5f), 20), counted(box(0.1f, 0, 1.1f, 1, 1, 0.9f), 14),
                                counted(box(0, 0.1f, 1, 1.1f, 1, 0.9f), 15), counted(box(0, 0, 1, 1, 2, 0.9f), 1)};
    // The box with count 14 goes despite its score of 0.9 against 0.5, so the counts decide. Count
    // 1 survives because its class differs.
    ASSERT_EQ(acDetRectLowMergeCountSuppression(m.data(), 4, 0.3f, 5, 10), 3u);
    EXPECT_EQ(m[1].mergeCount, 15u);
    EXPECT_EQ(m[2].classId, 2u);
}

TEST(DetectionSuppression, SmallboxVariantMeasuresAgainstTheSmallerBox) {
    // IoU 0.16 but the small box lies wholly inside: dropped at 0.8.
    std::vector<AcDetRect> r = {box(0, 0, 1, 1, 1, 0.9f), box(0.3f, 0.3f, 0.7f, 0.7f, 1, 0.95f)};
    ASSERT_EQ(acNonMaxSuppressionSmallbox(r.data(), 2, 0.8f), 1u);
    // The larger box is the one that goes: the overlap is 0.16 / 0.16 = 1, and the higher score
    // decides who stays.
    EXPECT_FLOAT_EQ(r[0].score, 0.95f);
}

}  // namespace

// The detection node on hand-made detector tensors (the decoder against a
// numpy decoder, the full post-processing into faces and objects), the
// saliency node on hand-made maps, and the node return codes.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/detection/box_decoder.h"
#include "camera/algorithms/detection/box_suppression.h"
#include "camera/algorithms/detection/det_node.h"
#include "camera/foundation/maths/blaslite_lstm.h"
#include "camera/tests/camera_rig.h"

namespace {
#include "detection_vectors.inc"

// The 42 tensors of one frame in one block, laid out as the node's report says.
class DetectorFrame {
public:
    // The frame keeps a reference to cfg, so that configuration must outlive it, while the tensor
    // descriptions are copied. Tensors follow one another without gaps, and each channel is a
    // plane of rows padded to 64 bytes: tensor 0 has 70 channels of 56 rows of 76 cells and takes
    // 70 x 56 x 128 = 501,760 bytes.
    DetectorFrame(const AcDetNodeConfig& cfg, const AcDetParams& params) : cfg_(cfg) {
        uint32_t at = 0;
        for (unsigned i = 0; i < kAcDetTensors; ++i) {
            desc_[i] = params.output[kAcDetNet_Face][i];
            offsets_[i] = at;
            at += desc_[i].channels * desc_[i].height * acAlign64(desc_[i].width);
        }
        memory_.assign(at, 0);
        // Byte 0x80 is -128 as int8, the lowest objectness, so a cell stays silent until a test
        // raises it. The tensors before 24 keep the zero fill.
        for (unsigned i = 24; i < kAcDetTensors; ++i)
            memset(&memory_[offsets_[i]], 0x80, desc_[i].channels * desc_[i].height * acAlign64(desc_[i].width));
    }
    // Channel planes are stacked as extra rows, so tensor 0 at c = 1, y = 2, x = 3 is byte (2 +
    // 56) x 128 + 3 = 7427 of that tensor. Indices are not checked: the caller must keep them
    // inside the tensor, or the write lands in a neighbouring one.
    int8_t& at(unsigned tensor, unsigned c, unsigned y, unsigned x) {
        const AcTensorDesc& d = desc_[tensor];
        return reinterpret_cast<int8_t&>(memory_[offsets_[tensor] + (y + d.height * c) * acAlign64(d.width) + x]);
    }
    // Cell words as the vector script lists them.
    void cell(const int* w) {
        // The words give x before y, whereas at() takes y before x.
        const unsigned s = w[0], a = w[1], x = w[2], y = w[3];
        // Only the scale's first objectness level is written here, so pool() has to run after the
        // last cell to bring the coarser levels into line.
        at(24 + cfg_.objFirst[s], a, y, x) = int8_t(w[4]);
        // Each anchor owns seven consecutive class channels: class 1 of anchor 5 is channel 36.
        for (unsigned c = 0; c < 7; ++c) at(s, a * 7 + c, y, x) = int8_t(w[5 + c]);
        for (unsigned k = 0; k < 4; ++k) at(6 + s, 4 * a + k, y, x) = int8_t(w[12 + k]);
        // Roll and yaw belong to groups of five anchors: anchors 0 to 4 use group 0 and 5 to 9
        // group 1. Two listed cells at the same place and scale with anchors of one group
        // therefore overwrite each other's angles.
        for (unsigned j = 0; j < 12; ++j) at(12 + s, (a / 5) * 12 + j, y, x) = int8_t(w[16 + j]);
        for (unsigned j = 0; j < 5; ++j) at(18 + s, (a / 5) * 5 + j, y, x) = int8_t(w[28 + j]);
    }
    // The pooled objectness levels, as the network makes them.
    void pool() {
        // Each level is built from the one before it, so the levels must be made in ascending
        // order. Every target cell is recomputed from its sources, which makes it correct to call
        // this again after a test lowers a value.
        for (unsigned s = 0; s < cfg_.numScales; ++s)
            for (unsigned j = 1; j < cfg_.objCount[s]; ++j) {
                const unsigned src = 24 + cfg_.objFirst[s] + j - 1, dst = src + 1;
                for (unsigned a = 0; a < desc_[dst].channels; ++a)
                    for (unsigned y = 0; y < desc_[dst].height; ++y)
                        for (unsigned x = 0; x < desc_[dst].width; ++x) {
                            int m = -128;
                            for (unsigned k = 0; k < 4; ++k) {
                                // k runs over the 2 x 2 source block as (0,0), (0,1), (1,0), (1,1)
                                // in row and column.
                                const unsigned yy = 2 * y + k / 2, xx = 2 * x + k % 2;
                                // Levels round up when halved, so the last block can hang over the
                                // edge. From 19 columns to 10, target column 9 reads source
                                // columns 18 and 19, and 19 does not exist.
                                if (yy < desc_[src].height && xx < desc_[src].width)
                                    m = std::max(m, int(at(src, a, yy, xx)));
                            }
                            at(dst, a, y, x) = int8_t(m);
                        }
            }
    }
    // Channels are folded into the row count, so tensor 0 becomes 70 x 56 = 3920 rows of 76. The
    // views point into memory_ and are valid only while this frame lives.
    std::vector<BmBuffer> views() {
        std::vector<BmBuffer> v(kAcDetTensors);
        for (unsigned i = 0; i < kAcDetTensors; ++i)
            v[i] = {&memory_[offsets_[i]], desc_[i].channels * desc_[i].height, desc_[i].width,
                    acAlign64(desc_[i].width), kBmS8};
        return v;
    }
    // A length of 0 stands for the whole block. The returned structure borrows memory_ and
    // offsets_, so the frame must outlive its use.
    AcDetNetOutputs outputs(uint32_t length = 0) const {
        AcDetNetOutputs o{};
        o.base[0] = memory_.data();
        o.length[0] = length ? length : uint32_t(memory_.size());
        o.offsets[0] = offsets_;
        o.count[0] = kAcDetTensors;
        return o;
    }

private:
    // Held by reference, so cell() and pool() see the node's current scale layout, not a copy from
    // construction time.
    const AcDetNodeConfig& cfg_;
    AcTensorDesc desc_[kAcDetTensors];
    uint32_t offsets_[kAcDetTensors];
    std::vector<uint8_t> memory_;
};

// The nodes allocate from the firmware's heaps: every body runs on the
// booted camera kernel.
void onCamera(const std::function<void()>& body) {
    camtest::Camera cam;
    cam.run(body, 20000000);
}

// A detection node on the face default with the test's dequantisation
// scales, and a saliency node beside it in one handle.
class DetectionNode : public ::testing::Test {
protected:
    // A failed ASSERT returns only from the function it stands in, so the body is skipped
    // explicitly when prepare() failed. The deletes still run then, and also after an ASSERT in
    // the body; pointers that were never set are null, which delete accepts. They stay inside the
    // lambda because the nodes live on the booted kernel's heaps.
    void run(const std::function<void()>& body) {
        onCamera([&] {
            prepare();
            if (!HasFatalFailure()) body();
            delete frame;
            delete det;
            delete sal;
        });
    }
    // The order matters: AcDetGetParams refuses states that have not reached the ready phase, so
    // both nodes are initialised first, and the frame can be laid out only from the params it
    // reports.
    void prepare() {
        det = new AcDetNode();
        sal = new AcSaliencyNode();
        handle = {det, sal};
        cfg = acDetFaceNodeConfigDefault();
        // Four scales cover the 42 tensors: classes are 0 to 5, boxes 6 to 11, roll and yaw
        // together 12 to 23, and objectness 24 to 41.
        for (unsigned i = 0; i < kAcDetTensors; ++i)
            cfg.tensorScale[i] = i < 6    ? kDecoderScales[0]
                                 : i < 12 ? kDecoderScales[1]
                                 : i < 24 ? kDecoderScales[2]
                                          : kDecoderScales[3];
        ASSERT_EQ(det->init(&cfg, states[0], kAcDetNet_Face), 0);
        ASSERT_EQ(sal->init(nullptr, states[1]), 0);
        ASSERT_EQ(AcDetGetParams(&handle, states, params), 0);
        frame = new DetectorFrame(det->config, params);
    }

    // Calls the decoder directly, bypassing AcDetPostProcess, so a test sees the raw candidates.
    // It must hand over the views and scales itself, in the same tensor order as prepare(). The
    // return value is the number of candidates; entries of out beyond it carry no result.
    unsigned decode(std::vector<AcDetBboxCoderRect>& out) {
        std::vector<BmBuffer> v = frame->views();
        for (unsigned s = 0; s < 6; ++s) {
            det->classViews[s] = v[s];
            det->classScales[s] = cfg.tensorScale[s];
            det->boxViews[s] = v[6 + s];
            det->boxScales[s] = cfg.tensorScale[6 + s];
            det->rollViews[s] = v[12 + s];
            det->rollScales[s] = cfg.tensorScale[12 + s];
            det->yawViews[s] = v[18 + s];
            det->yawScales[s] = cfg.tensorScale[18 + s];
        }
        for (unsigned k = 0; k < kAcDetObjTensors; ++k) {
            det->objViews[k] = v[24 + k];
            det->objScales[k] = cfg.tensorScale[24 + k];
        }
        // The decoder writes through a bare pointer, so the vector is given its full capacity
        // beforehand.
        out.resize(det->capacity);
        return acDetBboxCoderDecodeAll(det->config, det->logitThresholds, det->classViews, det->boxViews,
                                       det->rollViews, det->yawViews, det->objViews, det->classScales, det->boxScales,
                                       det->rollScales, det->yawScales, det->objScales, det->anchorWidths,
                                       det->anchorHeights, det->anchorCount, det->lowThresholds, out.data(),
                                       det->capacity, det->rollWork, det->yawWork, det->stack);
    }

    // Kept as a member so that a test can change a field and initialise the node again with it.
    AcDetNodeConfig cfg{};
    // Index 0 belongs to the detection node and index 1 to the saliency node. Both start at
    // version 1 in the created phase, which init accepts.
    AcNodeState states[2] = {{1, kAcNodeCreated, 0}, {1, kAcNodeCreated, 0}};
    AcDetNode* det = nullptr;
    AcSaliencyNode* sal = nullptr;
    AcDetHandle handle{};
    AcDetParams params{};
    DetectorFrame* frame = nullptr;
    // At 608 x 448 one image pixel equals one network input pixel, and one cell of scale 0 or of
    // the saliency map is 8 pixels.
    AcDetControl control{608, 448, 0};
    AcResult result{};
};

TEST_F(DetectionNode, ReportDescribesTheFaceTensorsAndTheSaliencyMap) {
    run([&] {
        // The candidate capacity equals the cell count of scale 0, 4,256.
        EXPECT_EQ(det->capacity, 76u * 56u);
        const AcTensorDesc& cls0 = params.output[kAcDetNet_Face][0];
        EXPECT_EQ(cls0.height, 56u);
        EXPECT_EQ(cls0.width, 76u);
        // Ten anchors times seven classes.
        EXPECT_EQ(cls0.channels, 70u);
        EXPECT_EQ(params.output[kAcDetNet_Face][11].channels, 5u * 4u);      // box tensor of the last scale
        // The ten anchors of scale 0 form two groups of five, each with twelve bins.
        EXPECT_EQ(params.output[kAcDetNet_Face][12].channels, 2u * 12u);     // roll bins per anchor group
        const AcTensorDesc& pooled = params.output[kAcDetNet_Face][24 + 6];  // scale 0's 1/64 objectness level
        // Six halvings that round up: 56, 28, 14, 7, 4, 2, 1 rows and 76, 38, 19, 10, 5, 3, 2
        // columns.
        EXPECT_EQ(pooled.height, 1u);
        EXPECT_EQ(pooled.width, 2u);
        EXPECT_STREQ(params.outputName[kAcDetNet_Face][0], "block8_box/conv_cls/Conv2D");
        EXPECT_STREQ(params.outputName[kAcDetNet_Face][38], "MaxPool2D_11/MaxPool/MaxPool");  // scale 2's last halving
        EXPECT_STREQ(params.outputName[kAcDetNet_Face][41], "block11_box/conv_obj/Conv2D");
        EXPECT_EQ(params.output[kAcDetNet_Saliency][0].width, 76u);
        EXPECT_STREQ(params.outputName[kAcDetNet_Saliency][0], "G_96/Conv_4/Conv2D/q");
    });
}

TEST_F(DetectionNode, DecoderGivesTheNumpyDecodersCandidates) {
    run([&] {
        const unsigned cells = sizeof kDecoderCells / sizeof kDecoderCells[0] / kDecoderCellWords;
        for (unsigned c = 0; c < cells; ++c) frame->cell(&kDecoderCells[c * kDecoderCellWords]);
        // Pooling once after all cells is enough, and it has to come before decoding.
        frame->pool();
        std::vector<AcDetBboxCoderRect> got;
        const unsigned n = decode(got);
        // Sorting by key makes the comparison independent of the order in which the decoder visits
        // scales and anchors; the expected rows are listed in key order.
        bmHeapsort(got.data(), n, sizeof got[0], acDetBboxCoderRectKeyCompare);
        // An expected row holds ten floats: four corners, class, score, roll, yaw, the square flag
        // and the sort key.
        const unsigned want = sizeof kDecoderExpected / sizeof kDecoderExpected[0] / 10;
        // Fatal on purpose: with a different count the loop below could read past the expected
        // table.
        ASSERT_EQ(n, want);
        for (unsigned i = 0; i < n; ++i) {
            const float* e = &kDecoderExpected[10 * i];
            const AcDetBboxCoderRect& r = got[i];
            EXPECT_NEAR(r.x1, e[0], 1e-5f) << i;
            EXPECT_NEAR(r.y1, e[1], 1e-5f) << i;
            EXPECT_NEAR(r.x2, e[2], 1e-5f) << i;
            EXPECT_NEAR(r.y2, e[3], 1e-5f) << i;
            EXPECT_EQ(r.classId, uint32_t(e[4])) << i;
            EXPECT_NEAR(r.score, e[5], 1e-5f) << i;
            EXPECT_EQ(r.roll, e[6]) << i;
            EXPECT_EQ(r.yaw, e[7]) << i;
            EXPECT_EQ(r.squareAnchor, uint8_t(e[8])) << i;
            EXPECT_NEAR(r.sortKey, e[9], 1e-5f) << i;
        }
    });
}

TEST_F(DetectionNode, DecoderStopsAtCapacity) {
    run([&] {
        // Every cell of scale 0's first anchor passes: decoding stops at 4,256.
        for (unsigned y = 0; y < 56; ++y)
            for (unsigned x = 0; x < 76; ++x) {
                frame->at(24, 0, y, x) = 3;
                frame->at(0, 1, y, x) = 6;
            }
        frame->pool();
        std::vector<AcDetBboxCoderRect> got;
        // One candidate per cell gives 76 x 56 = 4,256, which fills the output array to its last
        // entry.
        EXPECT_EQ(decode(got), 4256u);
    });
}

TEST_F(DetectionNode, FacesAndObjectsComeOutInImagePixelsWithTheirConfidences) {
    run([&] {
        // Without the low thresholds the face at p = 0.5 further down would be missing from the
        // result.
        det->useLowThresholds(true);
        // Scale 3, anchor 0 (square): class 1 at p = e^2 / (1 + e^2), roll bin -30.
        frame->at(24 + 15, 0, 2, 2) = 4;
        frame->at(3, 0, 2, 2) = 0;
        frame->at(3, 1, 2, 2) = 2;
        // Pushing the other classes to -128 removes them from the softmax, leaving only classes 0
        // and 1 to share the probability.
        for (unsigned c = 2; c < 7; ++c) frame->at(3, c, 2, 2) = -128;
        frame->at(15, 7, 2, 2) = 9;
        // Scale 0, anchor 0, far away: class 1 at p = 0.5 (reported by the low pass).
        frame->at(24, 0, 50, 70) = 4;
        // Classes 0 and 1 both stay at 0 and the rest vanish, so p is exactly one half.
        for (unsigned c = 2; c < 7; ++c) frame->at(0, c, 50, 70) = -128;
        frame->at(12, 7, 50, 70) = 9;
        // Scale 2, anchor 0: class 3 (an object of class 1).
        frame->at(24 + 12, 0, 1, 1) = 4;
        frame->at(2, 3, 1, 1) = 9;
        frame->pool();
        control = {1216, 896, 0};  // boxes doubled
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        ASSERT_EQ(result.numFaces, 2u);
        ASSERT_EQ(result.numObjects, 1u);
        const AcFace& strong = result.faces[0];
        const float p = expf(2) / (1 + expf(2));
        // Confidence maps p from 0.4 to 1 onto 0 to 1000, rounded. Here p = 0.8808, giving 801.3
        // and so 801.
        EXPECT_EQ(strong.confidence, int((p - 0.4f) / 0.6f * 1000 + 0.5f));
        // The same roll bin is reported as 330 for this face and as -30 for the weak one below, so
        // a caller must cope with both forms.
        EXPECT_EQ(strong.roll, 330);
        EXPECT_EQ(strong.classId, 0);
        EXPECT_EQ(strong.detected, 1);
        EXPECT_EQ(strong.isClassOne, 1);
        // Anchor centre (31.5 + 64 * 2, 63.5 + 64 * 2) in input pixels, doubled.
        EXPECT_NEAR(strong.x + strong.width / 2, 2 * 159.5f, 1e-3f);
        EXPECT_NEAR(strong.y + strong.height / 2, 2 * 191.5f, 1e-3f);
        EXPECT_NEAR(strong.width, 2 * 179.2f, 1e-2f);
        const AcFace& weak = result.faces[1];
        // (0.5 - 0.4) / 0.6 x 1000 = 166.7, rounded to 167.
        EXPECT_EQ(weak.confidence, 167);
        EXPECT_EQ(weak.roll, -30);
        EXPECT_EQ(result.objects[0].classId, 1);
        EXPECT_EQ(result.frameIndex, 0xDE7u);
        EXPECT_EQ(result.modelInfo.numModels, 1u);
        EXPECT_STREQ(result.modelInfo.modelNames[0], "det");
        EXPECT_STREQ(result.modelInfo.modelVersions[0], "8.7.2");
        EXPECT_STREQ(result.modelInfo.commitHash, "b95a6aee");
        // The same tensors again: only the frame counter is expected to move on.
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        EXPECT_EQ(result.frameIndex, 0xDE8u);
        // With the normal thresholds the weak face is not reported.
        det->useLowThresholds(false);
        // The result structure still holds two faces from the last call, so this also checks that
        // the count is written afresh.
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        EXPECT_EQ(result.numFaces, 1u);
    });
}

// Two square anchors of one cell find the same face: suppression keeps the
// better one's box, weighted merging (when enabled) their weighted mean.
TEST_F(DetectionNode, MergingAveragesWhatSuppressionWouldDrop) {
    run([&] {
        // Objectness has one channel per anchor, so channels 0 and 5 select the two anchors. The
        // class value 6 against 4 makes anchor 0 the better candidate.
        frame->at(24, 0, 30, 30) = 3;
        frame->at(0, 1, 30, 30) = 6;  // anchor 0: 17.92 pixels
        frame->at(24, 5, 30, 30) = 3;
        frame->at(0, 5 * 7 + 1, 30, 30) = 4;  // anchor 5: 26.88 pixels, shrunk to 18.47
        // Box channels 2 and 3 carry width and height. Shrinking anchor 5 to 18.47 around the same
        // centre gives an overlap of about 17.92² / 18.47² = 0.94, so the two count as one face.
        frame->at(6, 5 * 4 + 2, 30, 30) = -6;
        frame->at(6, 5 * 4 + 3, 30, 30) = -6;
        frame->pool();
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        ASSERT_EQ(result.numFaces, 1u);
        EXPECT_NEAR(result.faces[0].width, 17.92f, 1e-3f);
        cfg.enableMerge = 1;
        // The change in cfg reaches the node only through init, which must also accept a state
        // that is already in the ready phase.
        ASSERT_EQ(det->init(&cfg, states[0], kAcDetNet_Face), 0);
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        ASSERT_EQ(result.numFaces, 1u);
        // A weighted mean lies strictly between 17.92 and 18.47; equal weights would give about
        // 18.2. The bounds rule out either box being passed through unchanged.
        EXPECT_GT(result.faces[0].width, 18.0f);
        EXPECT_LT(result.faces[0].width, 18.4f);
    });
}

TEST_F(DetectionNode, AFloodOfCandidatesYieldsNothing) {
    run([&] {
        for (unsigned y = 0; y < 56; ++y)
            for (unsigned x = 0; x < 76; ++x) {
                frame->at(24, 0, y, x) = 3;
                frame->at(0, 1, y, x) = 6;
            }
        frame->pool();
        // The same input that fills the decoder to capacity: the call succeeds and reports an
        // empty frame, not an error.
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        EXPECT_EQ(result.numFaces, 0u);
        EXPECT_EQ(result.numObjects, 0u);
        // The model information is filled in even when no detection is reported.
        EXPECT_EQ(result.modelInfo.numModels, 1u);
    });
}

TEST_F(DetectionNode, AtMostNineObjectsAndTenFaces) {
    run([&] {
        // Twelve objects (class 3) and twelve faces (class 2), apart on scale 0.
        for (unsigned k = 0; k < 12; ++k) {
            // k / 6 picks the row and k % 6 the column. Neighbours are 12 cells (96 pixels) or 4
            // cells (32 pixels) apart, more than the 17.92-pixel anchor, so suppression cannot
            // merge them and only the output limits cut the counts.
            frame->at(24, 0, 4 * (k / 6) + 2, 12 * (k % 6) + 2) = 4;
            frame->at(0, 3, 4 * (k / 6) + 2, 12 * (k % 6) + 2) = 9;
            frame->at(24, 0, 4 * (k / 6) + 30, 12 * (k % 6) + 2) = 4;
            frame->at(0, 2, 4 * (k / 6) + 30, 12 * (k % 6) + 2) = 9;
        }
        frame->pool();
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        EXPECT_EQ(result.numFaces, 10u);
        EXPECT_EQ(result.numObjects, 0u);  // the faces used the output limit
        for (unsigned k = 0; k < 12; ++k) frame->at(0, 2, 4 * (k / 6) + 30, 12 * (k % 6) + 2) = 0;
        for (unsigned k = 0; k < 12; ++k) frame->at(24, 0, 4 * (k / 6) + 30, 12 * (k % 6) + 2) = -128;
        // The coarser levels still hold the maxima of the cells just cleared, so they must be
        // pooled again.
        frame->pool();
        ASSERT_EQ(AcDetPostProcess(&handle, control, frame->outputs(), states, &result), 0);
        EXPECT_EQ(result.numFaces, 0u);
        EXPECT_EQ(result.numObjects, 9u);
    });
}

// Saliency maps: int8 values of 100 are 0.76 after the default scale.
struct SaliencyMap {
    // 56 rows at a stride of 128 bytes, of which view() exposes the first 76 columns.
    std::vector<int8_t> v = std::vector<int8_t>(56 * 128, 0);
    void blob(unsigned x0, unsigned y0, unsigned w, unsigned h, int8_t value = 100) {
        for (unsigned y = y0; y < y0 + h; ++y)
            for (unsigned x = x0; x < x0 + w; ++x) v[y * 128 + x] = value;
    }
    // The view borrows v, so the map must outlive it.
    BmBuffer view() { return {v.data(), 56, 76, 128, kBmS8}; }
};

TEST_F(DetectionNode, SaliencyOfAnEmptyMapIsValidWithoutAnObject) {
    run([&] {
        SaliencyMap m;
        // Object search is switched on so that the zero count below comes from the empty map and
        // not from a search that never ran.
        ASSERT_EQ(AcDetSetRunSaliencyObjectDetection(&handle, true), 0);
        BmBuffer view = m.view();
        // The lists are indexed by network; the first two deliver nothing, and only the saliency
        // network has an output.
        const BmBuffer* lists[3] = {nullptr, nullptr, &view};
        const uint32_t counts[3] = {0, 0, 1};
        control = {4032, 3024, 0};
        ASSERT_EQ(AcDetPostProcessMultiNetOutputs(&handle, control, lists, counts, states, &result), 0);
        EXPECT_EQ(result.saliencyMapValid, 1);
        EXPECT_EQ(result.numSaliencyObjects, 0u);
        // 56 x 4032 / 3024 = 74.7, which becomes 75 columns. The stride stays 80, so rows must be
        // stepped by stride, not by width.
        EXPECT_EQ(result.saliencyMapWidth, 75);  // the part of the map that covers 4032 x 3024
        EXPECT_EQ(result.saliencyMapHeight, 56);
        EXPECT_EQ(result.saliencyMapStride, 80);
        for (uint8_t b : result.saliencyMap) ASSERT_EQ(b, 0);
    });
}

TEST_F(DetectionNode, SaliencyBoxStartsOnTheLargerBlobAndFollowsIt) {
    run([&] {
        SaliencyMap m;
        m.blob(5, 5, 6, 5);    // 30 pixels
        m.blob(40, 30, 8, 5);  // 40 pixels
        BmBuffer view = m.view();
        AcResult r{};
        r.saliencyMapWidth = 76;
        r.saliencyMapHeight = 56;
        r.saliencyMapValid = 1;
        // The same blobs at the result's stride of 80, with 191 well above the region threshold of
        // 63 used below.
        for (unsigned y = 0; y < 56; ++y)
            for (unsigned x = 0; x < 76; ++x) r.saliencyMap[80 * y + x] = m.v[y * 128 + x] ? 191 : 0;
        const BmBuffer raw{r.saliencyMap, 56, 76, 80, kBmU8};
        AcRect start{};
        // Starts as true, so the check below proves that the call clears it.
        bool empty = true;
        // An empty previous object has confidence 0, which forces the connected-region search.
        ASSERT_EQ(getInitialPos(raw, AcObject{}, sal->work, sal->workSize, 63, start, empty), 0);
        EXPECT_FALSE(empty);
        EXPECT_EQ(start.x, 40);
        EXPECT_EQ(start.y, 30);
        EXPECT_EQ(start.width, 8);
        EXPECT_EQ(start.height, 5);
        // Through the node: the refined object lies on the larger blob.
        sal->runObjectDetection = true;
        r.saliencyMapWidth = 76;
        ASSERT_EQ(sal->postProcessSaliency(&view, 1, states[1], &r), 0);
        ASSERT_EQ(r.numSaliencyObjects, 1u);
        const AcObject o = r.saliencyObject;
        // The refined box may grow beyond the blob but must cover its columns 40 to 47. Starting
        // right of 11 keeps it clear of the smaller blob, which ends at column 10.
        EXPECT_LE(o.x, 40.0f);
        EXPECT_GE(o.x + o.width, 48.0f);
        EXPECT_GT(o.x, 11.0f);
        EXPECT_EQ(o.confidence, 40);  // salient pixels inside
        EXPECT_EQ(o.classId, 6);
        // Through the node's entry: boxes in image pixels (8 per map cell at
        // 608 x 448) and the area measure 1000 (40 / (76 x 56))^0.2.
        ASSERT_EQ(AcDetSetRunSaliencyObjectDetection(&handle, true), 0);
        const BmBuffer* lists[3] = {nullptr, nullptr, &view};
        const uint32_t counts[3] = {0, 0, 1};
        AcResult full{};
        ASSERT_EQ(AcDetPostProcessMultiNetOutputs(&handle, control, lists, counts, states, &full), 0);
        ASSERT_EQ(full.numSaliencyObjects, 1u);
        EXPECT_EQ(full.saliencyMapWidth, 76);
        EXPECT_NEAR(full.saliencyObject.x, 8 * o.x, 1e-3f);
        EXPECT_NEAR(full.saliencyObject.width, 8 * o.width, 1e-3f);
        // 40 / 4256 to the power 0.2 is 0.3932, so the value is 393. The exponent is widened from
        // float to match the node's arithmetic, since the result is truncated.
        EXPECT_EQ(full.saliencyObject.confidence, int(1000.0 * pow(40.0 / (76 * 56), double(0.2f))));
    });
}

TEST_F(DetectionNode, SaliencyStartsFromThePreviousBoxWhileItHoldsThePeak) {
    run([&] {
        std::vector<uint8_t> raw(80 * 56, 0);
        for (unsigned y = 31; y < 35; ++y)
            for (unsigned x = 42; x < 47; ++x) raw[80 * y + x] = 200;
        raw[80 * 5 + 5] = 250;  // a brighter lone pixel elsewhere: 200 is still above half of it
        const BmBuffer map{raw.data(), 56, 76, 80, kBmU8};
        // This box covers columns 38 to 49 and rows 28 to 36, so the whole blob lies in it. Its
        // peak of 200 exceeds 125, half of the map's 250, and the box is returned unchanged.
        AcObject previous{0, 6, 38, 28, 12, 9, 40, 0};
        AcRect box{};
        bool empty = true;
        ASSERT_EQ(getInitialPos(map, previous, sal->work, sal->workSize, 63, box, empty), 0);
        EXPECT_EQ(box.x, 38);
        EXPECT_EQ(box.width, 12);
        previous.confidence = 0;  // the last frame ended without an object: search again
        // The region search ranks by pixel count, so the 20-pixel blob beats the single brighter
        // pixel.
        ASSERT_EQ(getInitialPos(map, previous, sal->work, sal->workSize, 63, box, empty), 0);
        EXPECT_EQ(box.x, 42);
        EXPECT_EQ(box.width, 5);
        // Confidence is still 0, so the search needs its work area, and 100 bytes are too few for
        // a map of 4,256 cells.
        ASSERT_EQ(getInitialPos(map, previous, sal->work, 100, 63, box, empty), -5);
    });
}

TEST_F(DetectionNode, SaliencyURegionIsOneRegionAndAFaintBlobIsNone) {
    run([&] {
        SaliencyMap m;
        // Scanned from the top, the arms look like two regions until row 18 connects them, so
        // their labels have to be merged. The joined box spans columns 10 to 21 and rows 10 to 19.
        m.blob(10, 10, 2, 8);        // left arm
        m.blob(20, 10, 2, 8);        // right arm
        m.blob(10, 18, 12, 2);       // bottom joins them
        // With 100 pixels this blob is larger than the U's 56, so it would win if the threshold
        // let it through.
        m.blob(50, 40, 10, 10, 30);  // 30 x 0.0076 x 255 = 58: at most the region threshold
        std::vector<uint8_t> raw(80 * 56, 0);
        for (unsigned y = 0; y < 56; ++y)
            for (unsigned x = 0; x < 76; ++x) raw[80 * y + x] = uint8_t(int(255.0f * 0.007647f * m.v[y * 128 + x]));
        const BmBuffer map{raw.data(), 56, 76, 80, kBmU8};
        AcRect box{};
        bool empty = true;
        ASSERT_EQ(getInitialPos(map, AcObject{}, sal->work, sal->workSize, 63, box, empty), 0);
        EXPECT_EQ(box.x, 10);
        EXPECT_EQ(box.y, 10);
        EXPECT_EQ(box.width, 12);
        EXPECT_EQ(box.height, 10);
        std::vector<uint8_t> faint(80 * 56, 0);
        // A value of exactly 63 does not count as salient: the comparison with the threshold is
        // strict.
        for (unsigned y = 40; y < 50; ++y)
            for (unsigned x = 50; x < 60; ++x) faint[80 * y + x] = 63;
        const BmBuffer faintMap{faint.data(), 56, 76, 80, kBmU8};
        box = {};
        ASSERT_EQ(getInitialPos(faintMap, AcObject{}, sal->work, sal->workSize, 63, box, empty), 0);
        EXPECT_TRUE(empty);
    });
}

// Every refusal the nodes give a caller, in one table.
TEST(DetectionNodeCodes, NullHandlesWrongVersionsAndShortBuffersAreRefused) {
    onCamera([&] {
        AcNodeState states[2] = {};
        AcDetHandle* handle = nullptr;
        const int word = 0;
        // Fatal because every later row relies on a live handle and on the states that creation
        // fills in.
        ASSERT_EQ(AcDetCreate(&handle, &word, states), 0);
        AcDetParams params{};
        AcResult result{};
        const AcDetControl control{608, 448, 0};
        std::vector<uint8_t> memory(1 << 20);
        // All tensors share offset 0 of one zeroed block. That is allowed here because the largest
        // needs 501,760 bytes and the block has 1,048,576.
        std::vector<uint32_t> offsets(kAcDetTensors, 0);
        AcDetNetOutputs outputs{};
        outputs.base[0] = memory.data();
        outputs.length[0] = uint32_t(memory.size());
        outputs.offsets[0] = offsets.data();
        outputs.count[0] = kAcDetTensors;
        // Each altered pair differs from the good states in one node only, and keeps the ready
        // phase so that the version alone causes the refusal.
        AcNodeState badDet[2] = {{2, kAcNodeReady, 0}, states[1]};
        AcNodeState badSal[2] = {states[0], {0, kAcNodeReady, 0}};
        AcNodeState unready[2] = {{1, kAcNodeCreated, 0}, states[1]};
        AcDetNetOutputs shortOut = outputs;
        // Every tensor starts 64 bytes before the end of the block, so tensor 0 cannot fit.
        std::vector<uint32_t> farOffsets(kAcDetTensors, uint32_t(memory.size()) - 64);
        shortOut.offsets[0] = farOffsets.data();
        AcDetNetOutputs count41 = outputs;
        count41.count[0] = 41;
        AcDetHandle empty{nullptr, nullptr};
        // The calls run while the table is being initialised, from top to bottom, before any
        // result is checked. The failed creations must therefore leave handle untouched for the
        // rows after them, and the good frame at the end shows that the refusals did no harm.
        struct Case {
            const char* name;
            int32_t got, want;
        } cases[] = {
            {"create without its parameters", AcDetCreate(&handle, nullptr, states), -4},
            {"create without a place for the handle", AcDetCreate(nullptr, &word, states), -4},
            {"destroy of nothing", AcDetDestroy(nullptr), -4},
            {"destroy of an empty handle", AcDetDestroy(&empty), -4},
            {"start without a handle", AcDetStart(nullptr, states), -4},
            {"low thresholds without a handle", AcDetUseLowThresholds(nullptr, true), -4},
            {"saliency switch without a handle", AcDetSetRunSaliencyObjectDetection(&empty, true), -4},
            {"parameters of a null handle", AcDetGetParams(nullptr, states, params), -4},
            {"parameters with a detection state of version 2", AcDetGetParams(handle, badDet, params), -7},
            {"parameters with a saliency state of version 0", AcDetGetParams(handle, badSal, params), -7},
            {"parameters before initialisation", AcDetGetParams(handle, unready, params), -4},
            {"post-process of a null handle", AcDetPostProcess(nullptr, control, outputs, states, &result), -4},
            {"post-process without a result", AcDetPostProcess(handle, control, outputs, states, nullptr), -4},
            {"post-process with a state of version 2", AcDetPostProcess(handle, control, outputs, badDet, &result), -7},
            {"a tensor past the output's length", AcDetPostProcess(handle, control, shortOut, states, &result), -4},
            {"41 face tensors", AcDetPostProcess(handle, control, count41, states, &result), -4},
            {"an image of 0 x 480", AcDetPostProcess(handle, AcDetControl{0, 480, 0}, outputs, states, &result), -4},
            {"the good frame", AcDetPostProcess(handle, control, outputs, states, &result), 0},
        };
        for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
        EXPECT_EQ(AcDetDestroy(handle), 0);
    });
}

TEST(DetectionNodeCodes, InitRefusesDefaultsItCannotServeAndBadConfigurations) {
    onCamera([&] {
        AcDetNode node;
        // The same node and state serve every case, so a refused init must leave the state in the
        // created phase for the next one.
        AcNodeState st{1, kAcNodeCreated, 0};
        EXPECT_EQ(node.init(nullptr, st, kAcDetNet_OD), -8);  // the object default is shorter than a configuration
        EXPECT_EQ(node.init(nullptr, st, kAcDetNet_Saliency), -8);
        AcDetNodeConfig cfg = acDetFaceNodeConfigDefault();
        cfg.maxOutputs = 11;
        EXPECT_EQ(node.init(&cfg, st, kAcDetNet_Face), -4);
        // Starting again from the default leaves only one bad field per case.
        cfg = acDetFaceNodeConfigDefault();
        cfg.tensorName[3][30] = 'x';
        EXPECT_EQ(node.init(&cfg, st, kAcDetNet_Face), -4);
        cfg = acDetFaceNodeConfigDefault();
        // With seven classes the valid channels are 0 to 6.
        cfg.listedChannel[2][5] = 7;  // a channel past the class count would be read out of the cell
        EXPECT_EQ(node.init(&cfg, st, kAcDetNet_Face), -4);
        st.version = 3;
        EXPECT_EQ(node.init(nullptr, st, kAcDetNet_Face), -7);
        // The version is right again here, so the unknown phase is the only reason for the
        // refusal.
        st = {1, 0x1234, 0};
        EXPECT_EQ(node.init(nullptr, st, kAcDetNet_Face), -4);
        st = {1, kAcNodeCreated, 0};
        EXPECT_EQ(node.init(nullptr, st, kAcDetNet_Face), 0);
        // Only a successful init moves the phase to ready and sets the counter to the first frame
        // number.
        EXPECT_EQ(st.phase, kAcNodeReady);
        EXPECT_EQ(st.frameCounter, 0xDE7u);
    });
}

}  // namespace

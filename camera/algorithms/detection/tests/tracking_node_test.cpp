// The tracking node frame by frame (detections, crops, hand-made score
// maps), the attribute node's crops and attributes, and their return codes.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "camera/algorithms/detection/attr_node.h"
#include "camera/algorithms/detection/trk_node.h"
#include "camera/tests/camera_rig.h"

namespace {

// The nodes allocate from the firmware's heaps: every body runs on the
// booted camera kernel.
void onCamera(const std::function<void()>& body) {
    // A new camera for each call, destroyed on return, so whatever a body allocates must also be
    // released inside that body.
    camtest::Camera cam;
    cam.run(body, 20000000);
}

// Levels of 1920 x 1080, 960 x 540 and 480 x 270. Both planes have a stride equal to the level's
// width, so rows carry no padding and an offset splits into row and column by dividing by the
// stride.
AcInputPyramidInfo pyramid1080() {
    AcInputPyramidInfo p{};
    p.format = 0;
    p.numLevels = 3;
    for (unsigned l = 0; l < 3; ++l) {
        p.width[l] = 1920 >> l;
        p.height[l] = 1080 >> l;
        p.stride[l][0] = p.stride[l][1] = 1920 >> l;
    }
    return p;
}

// Packs a float into half precision by rebiasing the exponent from 127 to 15 and cutting the
// mantissa from 23 bits to 10, without rounding. For 4.0 the exponent becomes 129 - 127 + 15 = 17,
// giving 0x4400. Inputs must stay below 65536 in magnitude; the maps here hold logits between
// about -2.4 and 4.
uint16_t toHalf(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    const uint32_t sign = (b >> 16) & 0x8000;
    const int exp = int((b >> 23) & 0xFF) - 127 + 15;
    // Zero and values too small for a normal half become a signed zero.
    if (exp <= 0) return uint16_t(sign);
    return uint16_t(sign | (uint32_t(exp) << 10) | ((b >> 13) & 0x3FF));
}

// x and y are the top-left corner. Confidence is in thousandths, so 800 means 0.8. All other
// fields, the id among them, start at zero.
AcFace face(float x, float y, float w, float h, int32_t confidence = 800, int32_t classId = 0) {
    AcFace f{};
    f.classId = classId;
    f.x = x;
    f.y = y;
    f.width = w;
    f.height = h;
    f.confidence = confidence;
    f.detected = 1;
    return f;
}

// Fixture for one tracked stream. A test calls run(), and inside its body create() and then
// frames: ask the schedule, pre-process, write score maps into the returned buffers, post-process.
// The state carries the tracks from one frame to the next, and the four vectors stand in for the
// networks' batch memory.
class TrackingNode : public ::testing::Test {
protected:
    void create(bool oneFramePerDetection) {
        ASSERT_EQ(AcTrkCreate(&handle, &oneFramePerDetection, *state), 0);
        ASSERT_EQ(AcTrkStart(handle, *state), 0);
        // The batch sizes are known only once the handle exists, so the regions are allocated
        // here.
        const AcTrkParams& p = handle->params;
        instance.assign(p.instanceBatchSize, 0);
        exemplar.assign(p.exemplarBatchSize, 0);
        kernel.assign(p.kernelBatchSize, 0);
        score.assign(p.scoreBatchSize, 0);
        // Taken after the vectors have their final size. Resizing one later would leave these
        // pointers dangling.
        pointers = {{instance.data(), uint32_t(instance.size())},
                    {exemplar.data(), uint32_t(exemplar.size())},
                    {kernel.data(), uint32_t(kernel.size())},
                    {score.data(), uint32_t(score.size())}};
    }
    // The handle is destroyed inside the same camera run that created it. A failed ASSERT in the
    // body returns only from the body, so the cleanup still happens.
    void run(const std::function<void()>& body) {
        onCamera([&] {
            body();
            // Still null when create() failed or was never called.
            if (handle) {
                EXPECT_EQ(AcTrkDestroy(handle), 0);
            }
        });
    }
    // A score map peaked at the centre cell: the object stays put.
    void centredPeak(const BmBuffer& b) {
        for (unsigned r = 0; r < 17; ++r)
            for (unsigned c = 0; c < 17; ++c) {
                // 4 at cell (8, 8), falling with the squared distance to 4 - 0.05 * 128 = -2.4 in
                // the corners.
                const float z = 4.0f - 0.05f * float((int(r) - 8) * (int(r) - 8) + (int(c) - 8) * (int(c) - 8));
                const uint16_t h = toHalf(z);
                // Rows start a stride apart and cells are two bytes each, so a row of 17 cells
                // fills 34 bytes of its stride.
                memcpy(static_cast<uint8_t*>(b.data) + r * b.stride + 2 * c, &h, 2);
            }
    }
    // A score map peaked `dc` cells right of the centre.
    void shiftedPeak(const BmBuffer& b, int dc) { peakAt(b, 8, 8 + dc, 4.0f, 1.0f); }
    // A bump of logits from -2 up to `peak` at (row, col), of width sigma.
    void peakAt(const BmBuffer& b, int row, int col, float peak, float sigma) {
        for (unsigned r = 0; r < 17; ++r)
            for (unsigned c = 0; c < 17; ++c) {
                const int dr = int(r) - row, dx = int(c) - col;
                // With peak 4 and sigma 1 a neighbouring cell gets -2 + 6 * 0.61 = 1.64. A larger
                // sigma spreads the bump without changing its top.
                const float z = -2.0f + (peak + 2.0f) * expf(-0.5f * float(dr * dr + dx * dx) / (sigma * sigma));
                const uint16_t h = toHalf(z);
                memcpy(static_cast<uint8_t*>(b.data) + r * b.stride + 2 * c, &h, 2);
            }
    }
    // One frame as the container drives it; the detections are passed
    // only when the schedule says the detector runs.
    AcResult frame(const std::vector<AcFace>& detections, bool& ranDetector) {
        // The schedule comes first, because pre-processing refuses detections on a frame where the
        // detector was not due.
        AcTrkDetScheduleInfo info{};
        EXPECT_EQ(AcTrkGetDetScheduleInfo(handle, state.get(), &info), 0);
        ranDetector = info.runDetector;
        AcResult det{};
        if (ranDetector) {
            // The list must fit the faces array of AcResult; nothing here checks its length.
            for (const AcFace& f : detections) det.faces[det.numFaces++] = f;
        }
        EXPECT_EQ(AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), 0);
        // Pre-processing decides which slots have a search crop and where their maps lie, and
        // post-processing reads those maps, so they must be written between the two calls.
        for (unsigned k = 0; k < crops.instanceCount; ++k) {
            if (crops.instance[k].isCrop) centredPeak(buffers.score[k]);
        }
        AcResult out{};
        EXPECT_EQ(AcTrkPostProcess(handle, control, pointers, *state, &out), 0);
        return out;
    }

    // make_unique value-initialises the state, so AcTrkCreate starts from zeroed memory unless a
    // constructor says otherwise.
    std::unique_ptr<AcTrkNodeState> state = std::make_unique<AcTrkNodeState>();
    AcTrkHandle* handle = nullptr;
    AcTrkControl control{1920, 1080, pyramid1080(), 0, 0, 0, 0};
    // These own the memory that `pointers` refers to, so they have to live as long as the stream
    // is in use.
    std::vector<uint8_t> instance, exemplar, kernel, score;
    AcTrkNetBufferPointers pointers{};
    AcTrkNetInputCropControls crops{};
    AcTrkNetBuffers buffers{};
};

TEST_F(TrackingNode, TwoCrossingFacesKeepTheirIds) {
    run([&] {
        create(true);  // the detector on every frame
        int32_t idA = 0, idB = 0;
        for (int t = 0; t < 20; ++t) {
            // The x positions cross between frames 11 and 12 (900 / 80 = 11.25). At frame 11 the
            // boxes are 20 apart in x and 120 in y, so they share 180 x 80 pixels, an IoU of 0.22.
            const float ax = 400.0f + 40.0f * t, bx = 1300.0f - 40.0f * t;
            bool ran = false;
            const AcResult out = frame({face(ax, 300, 200, 200), face(bx, 420, 200, 200, 700)}, ran);
            ASSERT_TRUE(ran) << t;
            ASSERT_EQ(out.numFaces, 2u) << t;
            for (unsigned i = 0; i < 2; ++i) {
                const AcFace& f = out.faces[i];
                // The rows stay at y = 300 and y = 420, so 360 tells the faces apart whatever
                // order the results come in.
                int32_t& id = f.y < 360 ? idA : idB;
                EXPECT_NEAR(f.x, f.y < 360 ? ax : bx, 0.01f) << t;
                if (t == 0) {
                    id = f.id;
                    EXPECT_EQ(f.isTracked, 0);
                } else {
                    EXPECT_EQ(f.id, id) << "frame " << t;
                    EXPECT_EQ(f.isTracked, 1);
                }
            }
            if (t == 0) {
                // Needed for the later checks to mean anything: two faces sharing one id would
                // also keep it.
                EXPECT_NE(idA, idB);
            }
        }
        EXPECT_STREQ(AcResult{}.modelInfo.modelNames[0], "");
    });
}

// Between detector runs the score maps carry the faces one cell (25
// pixels of a 800-pixel search crop) a frame towards each other.
TEST_F(TrackingNode, TwoCrossingFacesTrackedBetweenDetectionsKeepTheirIds) {
    run([&] {
        create(false);
        int32_t idA = 0, idB = 0;
        for (int t = 0; t < 26; ++t) {
            // The faces meet at x = 700 on frame 12, between the detector runs at 10 and 15, so
            // the score maps alone carry them through the crossing.
            const float ax = 400.0f + 25.0f * t, bx = 1000.0f - 25.0f * t;
            AcTrkDetScheduleInfo info{};
            ASSERT_EQ(AcTrkGetDetScheduleInfo(handle, state.get(), &info), 0);
            ASSERT_EQ(info.runDetector != 0, t % 5 == 0) << t;
            AcResult det{};
            if (info.runDetector) {
                det.numFaces = 2;
                det.faces[0] = face(ax, 300, 200, 200);
                det.faces[1] = face(bx, 420, 200, 200, 700);
            }
            ASSERT_EQ(AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), 0) << t;
            // Maps are addressed by the object's slot, not by its place in the list. Objects
            // without a valid search crop this frame get no map.
            for (unsigned i = 0; i < state->numTracked; ++i) {
                const AcTrkObject& o = state->objects[i];
                if (state->instanceValid[o.slot]) shiftedPeak(buffers.score[o.slot], o.face.y < 360 ? 1 : -1);
            }
            AcResult out{};
            ASSERT_EQ(AcTrkPostProcess(handle, control, pointers, *state, &out), 0) << t;
            ASSERT_EQ(out.numFaces, 2u) << t;
            for (unsigned i = 0; i < 2; ++i) {
                const AcFace& f = out.faces[i];
                const bool isA = f.y < 360;
                // 12.5 pixels is half a cell of 25, so a face that ended up one cell off would
                // fail.
                EXPECT_NEAR(f.x, isA ? ax : bx, 12.5f) << "frame " << t;
                int32_t& id = isA ? idA : idB;
                if (t == 0) id = f.id;
                EXPECT_EQ(f.id, id) << "frame " << t;
            }
        }
    });
}

TEST_F(TrackingNode, DetectorRunsOneFrameInFiveAndAMissedFaceGoesAtItsFourthMiss) {
    run([&] {
        create(false);
        std::vector<bool> schedule;
        for (int t = 0; t < 22; ++t) {
            bool ran = false;
            // The face is detected on frame 0 only. Later detector runs get an empty list, which
            // counts as a miss, while the centred maps hold the face in place in between.
            const AcResult out =
                frame(t == 0 ? std::vector<AcFace>{face(800, 400, 200, 200)} : std::vector<AcFace>{}, ran);
            schedule.push_back(ran);
            // Missed on the detection frames 5, 10, 15 and 20: gone at the fourth.
            ASSERT_EQ(out.numFaces, t < 20 ? 1u : 0u) << "frame " << t;
            if (out.numFaces) {
                EXPECT_EQ(out.faces[0].id, 1);
                EXPECT_NEAR(out.faces[0].x, 800.0f, 0.01f) << t;
                EXPECT_NEAR(out.faces[0].y, 400.0f, 0.01f) << t;
                // The count goes up on detector frames alone and keeps its value on the four
                // frames after each.
                EXPECT_EQ(out.faces[0].lossCount, t < 5 ? 0 : t < 10 ? 1 : t < 15 ? 2 : 3) << t;
            }
            EXPECT_EQ(out.modelInfo.numModels, 1u);
            EXPECT_STREQ(out.modelInfo.modelNames[0], "trk");
        }
        // Frames 0, 5, 10, 15 and 20 run the detector.
        for (int t = 0; t < 22; ++t) EXPECT_EQ(schedule[t], t % 5 == 0) << t;
    });
}

// One face, then maps whose peak falls from 0.9 to 0.6 and broadens (a
// divergence rise of 0.087): weak on frames 3 and 4, gone at the third.
TEST_F(TrackingNode, AFaceWeakThreeFramesInARowGoes) {
    run([&] {
        create(false);
        for (int t = 0; t < 6; ++t) {
            AcResult det{};
            if (t == 0) {
                det.numFaces = 1;
                det.faces[0] = face(800, 400, 200, 200);
            }
            ASSERT_EQ(AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), 0) << t;
            // logf(9) is the logit of 0.9 and logf(1.5) that of 0.6, since p / (1 - p) is 9 and
            // 1.5. Sigma goes from 1 to 1.25 on the same frame.
            for (unsigned k = 0; k < crops.instanceCount; ++k) {
                if (crops.instance[k].isCrop)
                    peakAt(buffers.score[k], 8, 8, t < 3 ? logf(9.0f) : logf(1.5f), t < 3 ? 1.0f : 1.25f);
            }
            AcResult out{};
            ASSERT_EQ(AcTrkPostProcess(handle, control, pointers, *state, &out), 0) << t;
            // Frame 5 is the third weak one. An empty detection there would not be enough by
            // itself, as a face goes only at its fourth miss.
            ASSERT_EQ(out.numFaces, t < 5 ? 1u : 0u) << "frame " << t;
            if (t == 4) {
                // Both counters read 2 after frames 3 and 4. No detection has been missed yet, so
                // the reported loss count comes from the weak frames.
                EXPECT_EQ(state->objects[0].weakFrames, 2u);
                EXPECT_EQ(out.faces[0].lossCount, 2);
            }
        }
    });
}

// A peak in the map's corner: the fit reads only cells inside the map and
// the face moves eight cells (200 pixels) up and left.
TEST_F(TrackingNode, ACornerPeakMovesTheFaceWithinTheMap) {
    run([&] {
        create(false);
        bool ran = false;
        // The first frame only starts the track. The next one passes no detection, so the score
        // map alone can move the face.
        frame({face(800, 400, 200, 200)}, ran);
        AcResult det{};
        ASSERT_EQ(AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), 0);
        ASSERT_EQ(crops.instanceCount, 1u);
        peakAt(buffers.score[0], 0, 0, 4.0f, 1.0f);
        AcResult out{};
        ASSERT_EQ(AcTrkPostProcess(handle, control, pointers, *state, &out), 0);
        ASSERT_EQ(out.numFaces, 1u);
        // 800 - 8 * 25 = 600 and 400 - 8 * 25 = 200, each within half a cell.
        EXPECT_NEAR(out.faces[0].x, 600.0f, 12.5f);
        EXPECT_NEAR(out.faces[0].y, 200.0f, 12.5f);
        // The map moves the face but leaves its size exactly as detected.
        EXPECT_EQ(out.faces[0].width, 200.0f);
    });
}

TEST_F(TrackingNode, ReportLayoutAndLowThresholdConfidences) {
    run([&] {
        create(false);
        const AcTrkParams& p = handle->params;
        // Each batch holds ten slots, written as a stride times rows: 512 x 128 for a search crop,
        // 256 x 64 for an exemplar, 64 x 17 for a score map and 128 x 128 for a kernel.
        EXPECT_EQ(p.instanceBatchSize, 512u * 128u * 10u);
        EXPECT_EQ(p.exemplarBatchSize, 256u * 64u * 10u);
        EXPECT_EQ(p.scoreBatchSize, 17u * 10u * 64u);
        EXPECT_EQ(p.kernelBatchSize, 128u * 10u * 128u);
        EXPECT_STREQ(p.exemplarProcedure[10], "procedure_10");
        EXPECT_STREQ(p.tensorName[1], "cc_kernel_input");
        // With low thresholds the confidence is mapped up and then rescaled above the class's
        // normal threshold, as the expected values below show.
        ASSERT_EQ(AcTrkDetUseLowThresholds(handle, true), 0);
        AcResult det{};
        det.numFaces = 2;
        det.faces[0] = face(300, 300, 200, 200, 500);  // 0.4 + 0.6 x 0.5 = 0.7 against 0.6
        det.faces[1] = face(1200, 300, 200, 200, 500);
        det.faces[1].isClassOne = 1;  // 0.4 + 0.6 x 0.5 = 0.7 against 0.59
        ASSERT_EQ(AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), 0);
        // Tracks already exist after pre-processing, so the state can be read without a
        // post-process call.
        ASSERT_EQ(state->numTracked, 2u);
        for (unsigned i = 0; i < 2; ++i) {
            const AcFace& f = state->objects[i].face;
            // (0.7 - 0.6) / (1 - 0.6) = 0.25 gives 250, and (0.7 - 0.59) / (1 - 0.59) = 0.268
            // gives 268. The flag picks the value, so the order of the objects does not matter.
            EXPECT_EQ(f.confidence, f.isClassOne ? 268 : 250) << i;
        }
        // Slots follow each other without gaps: slot 3 of the score batch starts at 3 * 17 * 64 =
        // 3264 bytes.
        EXPECT_EQ(static_cast<uint8_t*>(buffers.score[3].data) - score.data(), 3 * 17 * 64);
        EXPECT_EQ(static_cast<uint8_t*>(buffers.kernel[1].data) - kernel.data(), 128 * 128);
        AcTrkExtState ext{};
        AcTrkNetBufferPointers joined = pointers;
        // Places the kernel region right where the shortened exemplar region ends, so the two
        // touch.
        joined.kernel.data = exemplar.data() + 4096;
        joined.exemplar.size = 4096;
        ASSERT_EQ(AcTrkGetExtState(handle, state.get(), &joined, &ext), 0);
        // Touching regions are reported as one, leaving two regions here where separate ones give
        // three. The joined size is the sum of both.
        ASSERT_EQ(ext.count, 2u);
        EXPECT_EQ(ext.regions[1].size, 4096u + joined.kernel.size);
        // An empty region is refused instead of being left out.
        joined.kernel.size = 0;
        EXPECT_EQ(AcTrkGetExtState(handle, state.get(), &joined, &ext), -4);
    });
}

TEST_F(TrackingNode, MoreObjectsThanTrackSlotsSkipTheNetworksAndForceDetection) {
    run([&] {
        create(false);
        std::vector<AcFace> many;
        // Faces 120 wide every 170 pixels, so none overlap and the last ends at 1750, inside the
        // frame.
        for (int k = 0; k < 10; ++k) many.push_back(face(100.0f + 170 * k, 500, 120, 120));
        bool ran = false;
        frame(many, ran);
        EXPECT_EQ(state->numTracked, 10u);
        // Ten objects on ten slots still fit: the flag is for more objects than slots, not for a
        // full list.
        EXPECT_EQ(state->tooManyObjects, 0);
        EXPECT_EQ(crops.exemplarCount, 10u);
        // A second stream with fewer track slots than objects.
        AcTrkHandle* other = nullptr;
        auto second = std::make_unique<AcTrkNodeState>();
        const bool flag = false;
        ASSERT_EQ(AcTrkCreate(&other, &flag, *second), 0);
        // From here the node is called directly, because the handle calls used so far offer no way
        // to pass a changed configuration.
        AcTrkNode* node = other->node;
        auto cfg = std::make_unique<AcTrkNodeConfig>();
        memcpy(cfg.get(), kAcTrkNodeConfigDefaultRawData, sizeof *cfg);
        // Three tracks for the five detections passed below.
        cfg->maxTrackCount = 3;
        ASSERT_EQ(node->init(cfg.get(), false, *second), 0);
        ASSERT_EQ(node->preProcess(1920, 1080, control.pyramid, many.data(), 5, 0, *second, crops), 0);
        EXPECT_EQ(second->tooManyObjects, 1);
        // `crops` still held ten exemplars from the frame above, so a zero shows that the node
        // resets the counts.
        EXPECT_EQ(crops.instanceCount, 0u);
        EXPECT_EQ(crops.exemplarCount, 0u);
        AcFace list[kAcTrkListSize];
        unsigned n = 0;
        // Empty buffers are enough, since no crop was made and there is no score map to read.
        const BmBuffer none[kAcTrkMaxObjects] = {};
        ASSERT_EQ(node->postProcess(none, second->numTracked, *second, list, n), 0);
        // All five objects are still reported although none could be tracked.
        EXPECT_EQ(n, 5u);
        // Zero makes the detector due on the next frame, which is where new positions have to come
        // from without the networks.
        EXPECT_EQ(second->detCountdown, 0u);
        // The second handle is released here; run() takes care of the fixture's own.
        EXPECT_EQ(AcTrkDestroy(other), 0);
    });
}

// A configuration's counts: results from 1 to the ten objects, tracks from
// 1 to the results; one past either end is refused.
TEST(TrackingNodeConfig, TrackAndResultCountsAreBounded) {
    onCamera([] {
        AcTrkHandle* handle = nullptr;
        auto state = std::make_unique<AcTrkNodeState>();
        const bool flag = false;
        ASSERT_EQ(AcTrkCreate(&handle, &flag, *state), 0);
        auto cfg = std::make_unique<AcTrkNodeConfig>();
        // The limit on tracks depends on the results: 6 tracks fail with 5 results, while 10 pass
        // with 10. Both {11, 10} and {0, 0} fail on the result count.
        const struct {
            uint32_t results, tracks;
            int32_t want;
        } kRows[] = {{5, 4, kAcOk},
                     {5, 5, kAcOk},
                     {5, 6, kAcErrArgument},
                     {5, 0, kAcErrArgument},
                     {10, 10, kAcOk},
                     {10, 11, kAcErrArgument},
                     {11, 10, kAcErrArgument},
                     {0, 0, kAcErrArgument},
                     {1, 1, kAcOk}};
        for (const auto& row : kRows) {
            // Reloads the defaults for each row, so that one row's counts cannot leak into the
            // next.
            memcpy(cfg.get(), kAcTrkNodeConfigDefaultRawData, sizeof *cfg);
            cfg->maxResultCount = row.results;
            cfg->maxTrackCount = row.tracks;
            // The same node is initialised again and again. Rows expected to pass come after
            // refused ones, so a refusal must leave the node usable.
            EXPECT_EQ(handle->node->init(cfg.get(), false, *state), row.want)
                << row.results << " results, " << row.tracks << " tracks";
        }
        EXPECT_EQ(AcTrkDestroy(handle), 0);
    });
}

TEST(TrackingAssociation, ConfidenceOneNeverStartsATrackAndWeakFacesCannotMatch) {
    AcTrkNodeConfig cfg;
    memcpy(&cfg, kAcTrkNodeConfigDefaultRawData, sizeof cfg);
    // Sized for the capacity of ten passed to the calls below, not for the one or two faces in
    // use.
    std::vector<unsigned char> work(acTrkAssocWorkSize(10));
    auto objects = std::make_unique<AcTrkObject[]>(kAcTrkMaxObjects);
    unsigned N = 0, R = 0, nextId = 1;
    const AcFace first[] = {face(500, 500, 100, 100, 1), face(900, 500, 100, 100, 600)};
    unsigned n = acTrkObjectAssocTrkDet(objects.get(), 0, 10, first, 2, cfg.assoc, 500, N, R, nextId, work.data(),
                                        unsigned(work.size()));
    ASSERT_EQ(n, 1u);
    // The face at 500 with confidence 1 was ignored, and only one id was used up.
    EXPECT_EQ(objects[0].face.x, 900);
    EXPECT_EQ(nextId, 2u);
    // A face track, and two face detections on it: confidence 1 and 600.
    const AcFace second[] = {face(905, 500, 100, 100, 1), face(300, 300, 100, 100, 600)};
    n = acTrkObjectAssocTrkDet(objects.get(), 1, 10, second, 2, cfg.assoc, 500, N, R, nextId, work.data(),
                               unsigned(work.size()));
    ASSERT_EQ(n, 2u);  // the far one is new, the track was missed
    EXPECT_EQ(N, 1u);
    EXPECT_EQ(R, 0u);
    // The new object comes first in the list and the missed track moves behind it.
    EXPECT_EQ(objects[1].misses, 1u);
    // The detection at 905 overlaps the track with IoU 95 / 105 = 0.90, yet its confidence of 1
    // keeps it from matching, so the track stays at 900.
    EXPECT_EQ(objects[1].face.x, 900);
}

// A track its detections pass by is missed once a detection frame and goes
// at its class group's miss limit: kept after limit - 1 misses, gone at the
// limit, for faces, class 1 and the other classes alike.
TEST(TrackingAssociation, AMissedTrackGoesAtItsGroupsMissLimit) {
    AcTrkNodeConfig cfg;
    memcpy(&cfg, kAcTrkNodeConfigDefaultRawData, sizeof cfg);
    // Three different limits, so that using the wrong group's limit changes the frame on which the
    // track goes.
    cfg.assoc.maxMisses[0] = 3;
    cfg.assoc.maxMisses[1] = 2;
    cfg.assoc.maxMisses[2] = 5;
    std::vector<unsigned char> work(acTrkAssocWorkSize(10));
    auto objects = std::make_unique<AcTrkObject[]>(kAcTrkMaxObjects);
    for (const int32_t classId : {0, 1, 7}) {
        // Class 0 uses entry 0, class 1 entry 1, and all others, here 7, entry 2.
        const uint32_t limit = cfg.assoc.maxMisses[classId == 0 ? 0 : classId == 1 ? 1 : 2];
        // Far from the track, and of confidence 1: matches nothing, starts nothing.
        const AcFace far[] = {face(1500, 800, 100, 100, 1, classId)};
        // A frame's list with only that detection, and a frame's empty list:
        // each frame is a miss either way.
        for (const unsigned detected : {1u, 0u}) {
            // Set up anew for each list, because the previous pass ended with the track removed.
            objects[0] = {};
            objects[0].face = face(500, 500, 100, 100, 800, classId);
            objects[0].face.id = 1;
            objects[0].slot = 0;
            objects[0].age = 1;
            // Starts at 2 because the track already holds id 1.
            unsigned T = 1, N = 0, R = 0, nextId = 2;
            for (uint32_t miss = 1; miss <= limit; ++miss) {
                // The returned count goes into the next call, as it would from one frame to the
                // next.
                T = acTrkObjectAssocTrkDet(objects.get(), T, 10, far, detected, cfg.assoc, 500, N, R, nextId,
                                           work.data(), unsigned(work.size()));
                // With a limit of 3 the track survives misses 1 and 2 and is gone after the third.
                ASSERT_EQ(T, miss < limit ? 1u : 0u)
                    << "class " << classId << ", " << detected << " detections, miss " << miss;
                if (T) {
                    EXPECT_EQ(objects[0].misses, miss) << "class " << classId << ", " << detected << " detections";
                }
            }
        }
    }
}

TEST(TrackingAssociation, RoomForNewObjectsComesFromTheOldestMissed) {
    AcTrkNodeConfig cfg;
    memcpy(&cfg, kAcTrkNodeConfigDefaultRawData, sizeof cfg);
    std::vector<unsigned char> work(acTrkAssocWorkSize(10));
    auto objects = std::make_unique<AcTrkObject[]>(kAcTrkMaxObjects);
    std::vector<AcFace> dets;
    // Ten tracks fill the list. Detections are made for tracks 3 to 9, so seven match and 0, 1 and
    // 2 are missed.
    for (unsigned k = 0; k < 10; ++k) {
        AcTrkObject& o = objects[k];
        o = {};
        o.face = face(100.0f + 170 * k, 300, 100, 100);
        o.face.id = int32_t(k + 1);
        o.age = 20 + k;  // objects 0, 1 and 2 are missed below: 0 is the oldest... by age 20
        o.slot = int32_t(k);
        if (k >= 3) dets.push_back(o.face);
    }
    // The missed tracks now have ages 20, 50 and 40.
    objects[1].age = 50;  // the oldest missed
    objects[2].age = 40;
    // Two faces far below the others, so they match nothing and need places of their own.
    dets.push_back(face(100, 800, 100, 100));
    dets.push_back(face(400, 800, 100, 100));
    unsigned N = 0, R = 0, nextId = 11;
    // Seven matched, two new and three missed objects make twelve for ten places, so the two
    // oldest missed ones, aged 50 and 40, have to go.
    const unsigned n = acTrkObjectAssocTrkDet(objects.get(), 10, 10, dets.data(), unsigned(dets.size()), cfg.assoc, 500,
                                              N, R, nextId, work.data(), unsigned(work.size()));
    ASSERT_EQ(n, 10u);
    EXPECT_EQ(N, 2u);
    EXPECT_EQ(R, 7u);
    // The list runs from new objects to matched ones to missed ones, and the new ones take ids 11
    // and 12 from the counter.
    EXPECT_EQ(objects[0].face.id, 11);
    EXPECT_EQ(objects[1].face.id, 12);
    EXPECT_EQ(objects[9].face.id, 1);  // the youngest missed one stays, last
}

TEST(TrackingScoreMap, OlderOverlappingObjectsGo) {
    AcTrkObject o[3] = {};
    o[0].face = face(0, 0, 100, 100);
    o[0].age = 9;
    o[1].face = face(30, 0, 100, 100);  // intersection / smaller area 0.7
    o[1].age = 3;
    o[2].face = face(5, 5, 100, 100, 800, 2);  // another class, IoU 0.82 with the first
    o[2].age = 5;
    AcTrkObject same[3];
    // Both routines reorder the array in place, so each gets its own copy of the same objects.
    memcpy(same, o, sizeof o);
    // Within class 0 the overlap is 70 / 100 = 0.7, above 0.5, and the older object of age 9 goes.
    // The class 2 object is not compared with it here.
    ASSERT_EQ(acTrkObjectRemoveOldOverlapObjects(same, 3, 0.5f), 2u);
    EXPECT_EQ(same[0].age, 3u);  // youngest first; the older face went
    EXPECT_EQ(same[1].age, 5u);
    // Across classes the IoU of the first and third is 9025 / 10975 = 0.82, above 0.8, and age 9
    // loses to age 5. The second and third reach only 7125 / 12875 = 0.55, so both stay.
    ASSERT_EQ(acTrkObjectRemoveOldCrossClassOverlapObjects(o, 3, 0.8f), 2u);
    EXPECT_EQ(o[0].age, 3u);
    EXPECT_EQ(o[1].age, 5u);
}

TEST_F(TrackingNode, RefusalsLeaveTheStateAsItWas) {
    run([&] {
        create(false);
        AcTrkDetScheduleInfo info{};
        AcResult det{};
        det.numFaces = 1;
        det.faces[0] = face(800, 400, 200, 200);
        AcTrkNetBufferPointers shortScore = pointers;
        // One byte short is enough for a refusal.
        shortScore.score.size -= 1;
        AcTrkNodeState wrong{};
        wrong.version = 2;
        AcResult out{};
        struct Case {
            const char* name;
            int32_t got, want;
        };
        const bool flag = false;
        AcTrkHandle* none = nullptr;
        // A braced list is evaluated from first to last, so these calls run in the order written
        // and each meets the state the previous ones left. Moving a row changes the expected
        // codes: post-processing fails until a pre-process call succeeds, and a second pre-process
        // fails until the frame is post-processed.
        const Case before[] = {
            {"create without parameters", AcTrkCreate(&none, nullptr, wrong), -4},
            {"schedule of a null handle", AcTrkGetDetScheduleInfo(nullptr, state.get(), &info), -4},
            {"schedule without a state", AcTrkGetDetScheduleInfo(handle, nullptr, &info), -7},
            {"schedule with a state of version 2", AcTrkGetDetScheduleInfo(handle, &wrong, &info), -7},
            {"start with a state of version 2", AcTrkStart(handle, wrong), -7},
            {"pre-process with a short score region",
             AcTrkPreProcess(handle, control, det, *state, shortScore, crops, buffers), -4},
            {"post-process before pre-process", AcTrkPostProcess(handle, control, pointers, *state, &out), -4},
            {"pre-process of a null handle", AcTrkPreProcess(nullptr, control, det, *state, pointers, crops, buffers),
             -4},
            {"pre-process", AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), 0},
            {"pre-process again", AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), -7},
            {"post-process", AcTrkPostProcess(handle, control, pointers, *state, &out), 0},
            {"pre-process with a detection off the schedule",
             AcTrkPreProcess(handle, control, det, *state, pointers, crops, buffers), -7},
            {"destroy of nothing", AcTrkDestroy(nullptr), -4},
        };
        (void)flag;
        for (const Case& c : before) EXPECT_EQ(c.got, c.want) << c.name;
        // One track and one counted frame: only the accepted pair of calls changed the state.
        EXPECT_EQ(state->numTracked, 1u);
        EXPECT_EQ(state->detCountdown, 1u);
        AcTrkExtState ext{};
        ASSERT_EQ(AcTrkGetExtState(handle, state.get(), &pointers, &ext), 0);
        // The state itself comes first, and the exemplar and kernel regions stay apart because
        // they do not touch.
        EXPECT_EQ(ext.count, 3u);
        EXPECT_EQ(ext.regions[0].size, sizeof(AcTrkNodeState));
    });
}

// Crops for the attribute network: near every edge of a 1080p frame the
// window read stays inside the level it reads.
TEST(AttributeCrops, FacesNearTheImageEdgeStayInsideThePyramidLevel) {
    onCamera([&] {
        const AcInputPyramidInfo pyr = pyramid1080();
        // The crop box is the face enlarged by a tenth. At x = 1 it would start at 1 - 5 = -4 and
        // no crop is made, while the face at 3 with size 60 starts exactly at 0. Running over the
        // right or bottom edge is accepted: 1825 + 110 = 1935 is past 1920. A face of 25 gives
        // 27.5 pixels, and 128 / 27.5 = 4.7 is more than four-fold. The 660-pixel box is read from
        // level 2, where it is 165 pixels wide.
        struct Case {
            const char* name;
            AcRect face;
            unsigned made;
            unsigned level;
        } cases[] = {
            {"right edge", {1830, 500, 100, 100}, 1, 0},
            {"bottom edge", {900, 1000, 100, 100}, 1, 0},
            {"bottom-right corner", {1850, 1010, 80, 80}, 1, 0},
            {"top-left corner", {3, 3, 60, 60}, 1, 0},
            {"large face at the corner", {1500, 700, 600, 600}, 1, 2},
            {"past the left edge", {1, 500, 100, 100}, 0, 0},
            {"past the top edge", {800, 2, 100, 100}, 0, 0},
            {"too small: more than four-fold enlargement", {900, 500, 25, 25}, 0, 0},
        };
        AcAttrNodeState state{1, {}};
        AcAttrNode node;
        ASSERT_EQ(node.init(nullptr, state), 0);
        for (const Case& c : cases) {
            AcFace f = face(c.face.x, c.face.y, c.face.width, c.face.height);
            AcAttrNetInputCropControls crops{};
            ASSERT_EQ(node.preProcess(1920, 1080, pyr, &f, 1, state, crops), 0) << c.name;
            EXPECT_EQ(state.cropValid[0], c.made) << c.name;
            // Without a crop there is no window to check.
            if (!c.made) continue;
            const AcCropResizeCfg& k = crops.cfg[0];
            ASSERT_EQ(k.isCrop, 1) << c.name;
            EXPECT_EQ(k.level, c.level) << c.name;
            const unsigned lw = pyr.width[k.level], lh = pyr.height[k.level], stride = pyr.stride[k.level][0];
            // Splits the byte offset into row and column, which works because the column is always
            // less than the stride.
            const unsigned x64 = k.lumaOffset % stride, row = k.lumaOffset / stride;
            // The window starts on a multiple of 64 within its row; originX and startX then lead
            // to the actual first pixel.
            EXPECT_EQ(x64 % 64, 0u) << c.name;
            EXPECT_LE(x64 + k.srcWidth, lw) << c.name;
            EXPECT_LE(row + k.srcHeight, lh) << c.name;
            // Chroma has half as many rows as luma, so luma row 100 corresponds to chroma row 50.
            // The chroma start may lie at most one byte before the matching position.
            EXPECT_LE(row / 2 * pyr.stride[k.level][1] + x64, k.chromaOffset + 1) << c.name;
            // startX and startY count sixteenths of a pixel, hence the division before comparing
            // with the window size.
            EXPECT_LT(unsigned(k.originX) + k.startX / 16u, k.srcWidth) << c.name;
            EXPECT_LT(k.startY / 16u, k.srcHeight) << c.name;
            EXPECT_EQ(k.dstWidth, 128);
            // Equal steps keep a square face square in the network's input.
            EXPECT_EQ(k.stepX, k.stepY);
        }
        AcCropResizeCfg k{};
        // A box starting left of the frame yields no configuration, and the return value 0 says
        // so.
        EXPECT_EQ(acCropResizeGenerateConfig(1920, 1080, pyr, 128, 128, -1, 10, 100, 100, 1, k), 0u);
        // With the last flag at 0 the call still succeeds, but it describes the whole frame at
        // full size instead of the box, with isCrop cleared.
        ASSERT_EQ(acCropResizeGenerateConfig(1920, 1080, pyr, 128, 128, 10, 10, 100, 100, 0, k), 1u);
        EXPECT_EQ(k.isCrop, 0);
        EXPECT_EQ(k.srcWidth, 1920u);
        EXPECT_EQ(k.srcHeight, 1080u);
    });
}

// Hand-made network outputs: seven float vectors and the buffer views the node reads them through.
// The views point into this object's own array, so a copy would still refer to the original.
struct AttrOutputs {
    float v[kAcAttrOutputs][10] = {};
    BmBuffer views[kAcAttrOutputs];
    AttrOutputs() {
        const unsigned channels[] = {2, 3, 3, 4, 10, 10, 4};
        for (unsigned j = 0; j < kAcAttrOutputs; ++j) views[j] = {v[j], channels[j], 1, 4, kBmF32};
        // The last output gives eye centres as fractions of the crop box, so 0.5 puts both eyes in
        // its middle.
        for (unsigned c = 0; c < 4; ++c) v[6][c] = 0.5f;
    }
};

TEST(AttributeNode, SmileBlinkAndHeadPoseRules) {
    onCamera([&] {
        // The crop flag is set by hand, so post-processing can be tested without a pre-process
        // call.
        AcAttrNodeState state{1, {1}};
        AcAttrNode node;
        ASSERT_EQ(node.init(nullptr, state), 0);
        // The smile is 50 when accepted, -1 when its probability is too low and 0 when the head
        // pose rules it out. An uncertain eye clears the blink and the eye rectangles but leaves
        // the smile alone.
        struct Case {
            const char* name;
            float smileP, leftUncertain;
            unsigned yawBin, pitchBin;
            int32_t smile, blink;
            bool rects;
        } cases[] = {
            {"frontal", 0.85f, 0.01f, 5, 2, 50, 50, true},
            {"a smile of 0.69", 0.69f, 0.01f, 5, 2, -1, 50, true},
            {"an uncertain left eye keeps the smile", 0.85f, 0.15f, 5, 2, 50, 0, false},
            {"yaw of 45 degrees", 0.85f, 0.01f, 7, 2, 0, 0, false},
            {"yaw of 27 with a pitch of 34", 0.85f, 0.01f, 6, 3, 0, 0, false},
        };
        for (const Case& c : cases) {
            AttrOutputs o;
            // The other logit is 0, so a softmax over the two returns smileP: ln(0.85 / 0.15) =
            // 1.73 gives 0.85 again.
            o.v[0][1] = logf(c.smileP / (1 - c.smileP));
            for (unsigned eye = 1; eye <= 2; ++eye) {
                const float p2 = eye == 1 ? c.leftUncertain : 0.01f, p1 = 0.8f;
                // Logs of three probabilities that add up to 1, which a softmax returns unchanged.
                // An uncertain left eye has 0.05, 0.8 and 0.15.
                o.v[eye][0] = logf(1 - p1 - p2);
                o.v[eye][1] = logf(p1);
                o.v[eye][2] = logf(p2);
            }
            // Against zeros elsewhere, a logit of 20 puts practically all the weight on one bin,
            // so the angle is that bin's own.
            o.v[3][c.pitchBin] = 20;
            o.v[4][c.yawBin] = 20;
            AcFace f = face(100, 100, 100, 100);
            ASSERT_EQ(node.postProcess(o.views, kAcAttrOutputs, state, f, 0), 0) << c.name;
            EXPECT_EQ(f.smile, c.smile) << c.name;
            EXPECT_EQ(f.blink[0], c.blink) << c.name;
            // The attributes count as valid even when the pose or the eyes clear some of them.
            EXPECT_EQ(f.attrValid[0], 1) << c.name;
            if (c.rects) {
                // Eye centres at the middle of the 110-pixel crop box, 22 pixels wide.
                EXPECT_NEAR(f.eyeRect[0].x, 150 - 11, 1e-3f) << c.name;
                // 22 is a fifth of the 110-pixel crop box.
                EXPECT_NEAR(f.eyeRect[0].width, 22, 1e-3f) << c.name;
            } else {
                EXPECT_EQ(f.eyeRect[0].width, 0) << c.name;
            }
        }
        AttrOutputs o;
        // A single output of the wrong type rejects the face and leaves its attributes marked as
        // not valid.
        o.views[2].dataType = kBmS16;
        AcFace f = face(100, 100, 100, 100);
        EXPECT_EQ(node.postProcess(o.views, kAcAttrOutputs, state, f, 0), -3);
        EXPECT_EQ(f.attrValid[0], 0);
        // The output still has the wrong type, yet the call now succeeds: a face without a crop is
        // passed over before its outputs are looked at.
        state.cropValid[0] = 0;
        EXPECT_EQ(node.postProcess(o.views, kAcAttrOutputs, state, f, 0), 0);
        EXPECT_EQ(f.attrValid[0], 0);
    });
}

TEST(AttributeNode, BatchLayoutAndReturnCodes) {
    onCamera([&] {
        AcAttrNodeState state{};
        AcAttrHandle* handle = nullptr;
        const int word = 0;
        ASSERT_EQ(AcAttrCreate(&handle, &word, state), 0);
        AcAttrParams params{};
        ASSERT_EQ(AcAttrGetParams(handle, state, params), 0);
        EXPECT_EQ(params.inputBatchSize, 512u * 128u * 10u);
        // Ten faces, each with 2 + 3 + 3 + 4 + 10 + 10 + 4 = 36 channels of 64 bytes.
        EXPECT_EQ(params.outputBatchSize, 10u * 36u * 64u);
        std::vector<uint8_t> input(params.inputBatchSize), output(params.outputBatchSize);
        AcAttrNetBufferPointers ptr{};
        // Face-major: all outputs of one face lie together, followed by those of the next, and the
        // offsets count from the start of a face.
        ptr.layout = kAcAttrFaceMajor;
        ptr.input = uintptr_t(input.data());
        ptr.inputSize = int32_t(input.size());
        ptr.output = uintptr_t(output.data());
        ptr.outputSize = uint32_t(output.size());
        const unsigned channels[] = {2, 3, 3, 4, 10, 10, 4};
        // Running sums of 64 bytes a channel: 0, 128, 320, 512, 768, 1408 and 2048. The last
        // output ends at 2048 + 256 = 2304 = 36 * 64, where the next face begins.
        for (unsigned j = 1; j < kAcAttrOutputs; ++j) ptr.offsets[j] = ptr.offsets[j - 1] + channels[j - 1] * 64;
        AcResult result{};
        result.numFaces = 2;
        result.faces[0] = face(900, 500, 100, 100);
        result.faces[1] = face(-40, 500, 100, 100);  // no crop
        const AcAttrControl control{1920, 1080, pyramid1080(), 0};
        AcAttrNetInputCropControls crops{};
        AcAttrNetBuffers buffers{};
        ASSERT_EQ(AcAttrPreProcess(handle, control, result, state, ptr, crops, buffers), 0);
        // A face without a crop still takes up its place in the batch, so face and batch index
        // stay the same.
        EXPECT_EQ(crops.numFaces, 2u);
        EXPECT_EQ(static_cast<uint8_t*>(buffers.output[1][0].data) - output.data(), 36 * 64);
        EXPECT_EQ(static_cast<uint8_t*>(buffers.input[1].data) - input.data(), 512 * 128);
        // No network ran, so post-processing reads the zeros the output vector was filled with.
        ASSERT_EQ(AcAttrPostProcess(handle, control, ptr, state, &result), 0);
        EXPECT_EQ(result.faces[0].attrValid[0], 1);
        EXPECT_EQ(result.faces[1].attrValid[0], 0);
        EXPECT_EQ(result.faces[0].smile, -1);  // all-zero outputs: p = 0.5
        EXPECT_STREQ(result.modelInfo.modelNames[0], "attr");
        EXPECT_STREQ(result.modelInfo.modelVersions[0], "1.7.3");
        AcAttrNetBufferPointers shortIn = ptr;
        shortIn.inputSize -= 1;
        AcAttrNetBufferPointers shortOut = ptr;
        // The last output would begin exactly at the end of the batch and run past it.
        shortOut.offsets[6] = uint32_t(output.size());
        AcResult eleven{};
        eleven.numFaces = 11;
        AcAttrNodeState wrong{2, {}};
        AcResult full = result;
        // Four entries fill the model list, so there is no room for the one post-processing adds.
        full.modelInfo.numModels = 4;
        // The calls run in the order of the rows while the table is built. The refused create gets
        // the live handle's address and must leave it alone, as the destroy below still needs it.
        struct Case {
            const char* name;
            int32_t got, want;
        } cases[] = {
            {"create without parameters", AcAttrCreate(&handle, nullptr, state), -4},
            {"pre-process of a null handle", AcAttrPreProcess(nullptr, control, result, state, ptr, crops, buffers),
             -4},
            {"a short input batch", AcAttrPreProcess(handle, control, result, state, shortIn, crops, buffers), -4},
            {"an output past the batch", AcAttrPreProcess(handle, control, result, state, shortOut, crops, buffers),
             -4},
            {"eleven faces", AcAttrPreProcess(handle, control, eleven, state, ptr, crops, buffers), -4},
            {"a state of version 2", AcAttrPreProcess(handle, control, result, wrong, ptr, crops, buffers), -7},
            {"post-process without a result", AcAttrPostProcess(handle, control, ptr, state, nullptr), -4},
            {"a fifth model entry", AcAttrPostProcess(handle, control, ptr, state, &full), -4},
        };
        for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
        EXPECT_EQ(AcAttrDestroy(handle), 0);
        EXPECT_EQ(AcAttrDestroy(nullptr), -4);
    });
}

}  // namespace

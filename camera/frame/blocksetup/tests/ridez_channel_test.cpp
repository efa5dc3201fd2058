// The block-setup controller's channel defaults: the curves against numpy
// (ridez_vectors.py), the tables a set-up writes into a working image, the
// HDR-score model by channel and its score, and the generation's defaults.
#include "camera/frame/blocksetup/ridez_channel.h"

#include <math.h>
#include <string.h>

#include <array>
#include <initializer_list>

#include "camera/control/algo/algo_ridez.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/tuning_service.h"

#include <vector>

#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

#include "ridez_vectors.inc"

using namespace ridez;

TEST(RidezChannel, CurvesAreBt709OfTheirIndexAsNumpyComputesThem) {
    // A vector table of another length stops the build here; otherwise the loop below could read
    // past its end or leave entries unchecked.
    static_assert(sizeof kForwardWant / sizeof *kForwardWant == kCurveEntries);
    static_assert(sizeof kInverseWant / sizeof *kInverseWant == kCurveEntries);
    Camera c;
    std::vector<uint32_t> fwd, inv;
    c.run([&] {
        fwd.assign(ForwardCurve(), ForwardCurve() + kCurveEntries);
        inv.assign(InverseCurve(), InverseCurve() + kCurveEntries);
    });
    for (uint32_t i = 0; i < kCurveEntries; ++i) {
        EXPECT_EQ(fwd[i], kForwardWant[i]) << i;
        EXPECT_EQ(inv[i], kInverseWant[i]) << i;
    }
    // The first entries lie on the straight part of the BT.709 curve, slope 4.5: 4.5 x 1 / 256 x
    // 65536 = 1152, and twice that for entry 2. The last entry would be 65536 and is held at
    // 65535.
    EXPECT_EQ(fwd[1], 1152u);
    EXPECT_EQ(fwd[2], 2304u);
    EXPECT_EQ(fwd[256], 65535u);
    // The inverse divides by 4.5: 256 / 4.5 = 56.9 rounds to 57, and 512 / 4.5 = 113.8 rounds to
    // 114. Unlike the forward curve, its last entry reaches 65536, so it does not fit in 16 bits.
    EXPECT_EQ(inv[1], 57u);
    EXPECT_EQ(inv[2], 114u);
    EXPECT_EQ(inv[256], 65536u);
}

// Every table is first filled with a mark, so a table left unwritten shows.
TEST(RidezChannel, ASetUpWritesTheCurvesTheIdentityCubeAndTheZeroTables) {
    Engine e;
    std::vector<uint32_t> curves[6];
    std::vector<uint16_t> cube[3], zeros[2];
    e.run([&] {
        auto* img = Engine::image("W");
        std::vector<uint32_t> mark32(kCurveEntries, 0xBEEF);
        std::vector<uint16_t> mark16(kCubeEntries, 0xBEEF);
        for (uint32_t t : {73u, 82u, 79u, 91u, 93u, 78u}) img->AccessTable(t, mark32.data(), kCurveEntries, 0, 0, true);
        for (uint32_t b = 1; b <= 3; ++b) img->AccessTable(100, mark16.data(), kCubeEntries, 0, b, true);
        for (uint32_t t : {46u, 61u}) img->AccessTable(t, mark16.data(), kZeroEntries, 0, 0, true);
        WriteDefaultTables(*img);
        // The read-back order decides what is expected below: the first four tables hold the
        // forward curve, the last two, 93 and 78, the inverse.
        const uint32_t order[] = {73, 82, 79, 91, 93, 78};
        for (uint32_t i = 0; i < 6; ++i) {
            curves[i].assign(kCurveEntries, 0);
            img->AccessTable(order[i], curves[i].data(), kCurveEntries, 0, 0, false);
        }
        for (uint32_t b = 0; b < 3; ++b) {
            cube[b].assign(kCubeEntries, 0);
            // The cube's banks count from 1 while the vectors here count from 0.
            img->AccessTable(100, cube[b].data(), kCubeEntries, 0, b + 1, false);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            // Filled with 1 rather than 0, because a read that delivered nothing would otherwise
            // look like a zero table.
            zeros[i].assign(kZeroEntries, 1);
            img->AccessTable(i ? 61 : 46, zeros[i].data(), kZeroEntries, 0, 0, false);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t i = 0; i < 6; ++i)
        for (uint32_t n = 0; n < kCurveEntries; ++n)
            ASSERT_EQ(curves[i][n], i < 4 ? kForwardWant[n] : kInverseWant[n]) << "curve " << i << " [" << n << "]";
    // Node (r, g, b) at r + 17 g + 289 b; bank 1 holds r, 2 g, 3 b.
    for (uint32_t n = 0; n < kCubeEntries; ++n) {
        // Takes the index apart again. For n = 600 the node is r = 600 % 17 = 5, g = 35 % 17 = 1
        // and b = 600 / 289 = 2, and 5 + 17 + 578 gives 600 back.
        const uint32_t node[3] = {n % 17, n / 17 % 17, n / 289};
        for (uint32_t b = 0; b < 3; ++b) {
            // The identity in steps of 8192, which reaches the 16-bit limit at node 8, so nodes 8
            // to 16 of an axis all hold 65535.
            const uint32_t want = node[b] * 8192 < 65535 ? node[b] * 8192 : 65535;
            ASSERT_EQ(cube[b][n], want) << "bank " << b + 1 << " node " << n;
        }
    }
    EXPECT_EQ(cube[0][8], 65535u);  // 8 x 8192 saturates
    EXPECT_EQ(cube[0][7], 57344u);
    for (const auto& z : zeros) EXPECT_EQ(std::vector<uint16_t>(kZeroEntries, 0), z);
}

TEST(RidezChannel, ChannelsZeroOneAndFourTakeTheHdrModelTheOthersKeepTheirs) {
    const float w0[] = {-0.36525f, 1.3629f, 0.91765f, -1.2352f, -0.31802f, 0.97048f};
    const float w1[] = {-0.11724f, 0.86547f, 0.40305f, -0.10341f, 0.17414f, 0.32938f};
    for (uint64_t channel = 0; channel < 6; ++channel) {
        sHdrScoreModel m{};
        // Marks that differ from the defaults, 0.1219 and 6 terms, so a channel whose model is
        // left alone can be told from one that was rewritten.
        m.intercept = 7.0f;
        m.terms = 9;
        HdrScoreDefaults(channel, m);
        if (channel == 2 || channel == 3 || channel == 5) {
            EXPECT_EQ(m.intercept, 7.0f) << channel;
            EXPECT_EQ(m.terms, 9u) << channel;
            continue;
        }
        EXPECT_EQ(m.intercept, 0.1219f);
        EXPECT_EQ(m.terms, 6u);
        EXPECT_EQ(m.exponent, 0.25f);
        // Channel 0 has weights of its own; channels 1 and 4 share the second set.
        const float* w = channel == 0 ? w0 : w1;
        const uint16_t kinds[] = {1, 1, 2, 2, 3, 3}, bins[] = {254, 255, 254, 255, 254, 255};
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(m.kind[i], kinds[i]) << channel << " " << i;
            EXPECT_EQ(m.bin[i], bins[i]) << channel << " " << i;
            EXPECT_EQ(m.weight[i], w[i]) << channel << " " << i;
        }
        // The entry past the six terms stays zero, so the defaults write no more than terms says.
        EXPECT_EQ(m.kind[6], 0u);
        EXPECT_EQ(m.weight[6], 0.0f);
    }
}

// Constructor defaults come first, then a few fields are changed by hand, then a set-up runs. What
// the set-up has to reset and what it has to leave alone can thus be told apart in one record.
TEST(RidezChannel, DefaultsOfTheConstructorAndOfASetUp) {
    Camera c;
    sChannel ch{};
    c.run([&] {
        ConstructorDefaults(ch);
        EXPECT_EQ(ch.gdcStrengthPreview, kGdcUnset);
        ch.gdcStrengthPreview = 0.3f;  // the distortion step's to decide
        ch.tileGdcStill = 1;
        // Stale modes of an earlier run, one in each array; the set-up has to clear them.
        ch.lastMultiPassMode[1] = ch.lastMultiStepMode[0] = 4;
        ch.carCalAvailable = 1;
        ChannelDefaults(1, ch);
    });
    EXPECT_EQ(ch.hrdControl, 128u);
    EXPECT_EQ(ch.tfBufConfig, 3u);
    EXPECT_EQ(ch.vhdrOutputScheme, 1u);
    EXPECT_EQ(ch.gdcStrengthPreview, 0.3f);
    EXPECT_EQ(ch.tileGdcAny, 1u);
    EXPECT_EQ(ch.sbmParams.grid[0], 8u);
    EXPECT_EQ(ch.sbmParams.grid[1], 6u);
    EXPECT_EQ(ch.sbmTable95, 1u);
    EXPECT_EQ(ch.sbmMode, 0u);
    // The record carries its own copy of the inverse curve, the same values that go into two of
    // the image's tables.
    for (uint32_t i = 0; i < kCurveEntries; ++i) ASSERT_EQ(ch.sbmParams.curve[i], kInverseWant[i]) << i;
    // OR-ed together, so one mode left at 4 is enough to fail.
    EXPECT_EQ(ch.lastMultiPassMode[1] | ch.lastMultiStepMode[0], 0u);
    EXPECT_EQ(ch.carCalAvailable, 0u);
    // Channel 1 is among those with an HDR model, so a set-up has to fill that in as well.
    EXPECT_EQ(ch.hdrScore.terms, 6u);
}

// The filter's hooks without an engine client: defaults in every channel,
// a set-up without tables, channels past the last ignored.
struct Probe : CAlgoControlRidez {
    // The using declarations make the filter's hooks callable from here. The filter has six
    // channels, so 5 is the last valid index and 6 the first to be ignored.
    Probe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) {}
    using CAlgoControlRidez::ChannelInit;
    using CAlgoControlRidez::CreateHWDriver;
    using CAlgoControlRidez::EnableComponent;
    using CAlgoControlRidez::GetComponentRegion;
    using CAlgoControlRidez::SetComponentRegion;
};

TEST(RidezChannel, TheFilterKeepsEveryChannelsStateAndIgnoresChannelsPastItsLast) {
    Camera c;
    std::vector<uint32_t> hrd;
    float unsetBefore = 0, strength = 0;
    uint32_t corners[4] = {}, untouched[4] = {9, 9, 9, 9};
    bool pastLast = true, noConfig = false;
    c.run([&] {
        Probe p;
        // Read before any set-up: the constructor alone has to give all six channels their
        // defaults.
        for (uint64_t ch = 0; ch < 6; ++ch) hrd.push_back(p.Generation(ch)->hrdControl);
        unsetBefore = p.Generation(3)->gdcStrengthPreview;
        p.DbgLevelSet(10);
        // Emptied so that the count below covers just the calls that follow. The single message
        // belongs to channel 3; the calls for channels 6 and 99 must add none.
        fwtest::gPrinted.clear();
        p.CreateHWDriver(3), p.ChannelInit(3);
        noConfig = p.GenState(3)->regConfig == nullptr;
        strength = p.Generation(3)->gdcStrengthStill;
        // Channels 6 and 99 lie past the last. These calls have to return without touching any
        // state.
        p.ChannelInit(6), p.CreateHWDriver(99), p.EnableComponent(6, 4, true);
        const uint32_t rect[4] = {10, 20, 30, 40};
        // A channel past the last and a null rectangle have to be ignored, as does the null output
        // further down. The valid call comes after them and its result is the one read back.
        p.SetComponentRegion(6, 40, rect), p.SetComponentRegion(1, 40, nullptr);
        p.SetComponentRegion(1, 40, rect);
        p.GetComponentRegion(1, 40, corners);
        // Component 9 is not one with a region, so the output must keep its four 9s.
        p.GetComponentRegion(1, 9, untouched);
        p.GetComponentRegion(1, 40, nullptr);
        pastLast = p.Generation(6) != nullptr || p.GenState(6) != nullptr;
    });
    EXPECT_EQ(hrd, std::vector<uint32_t>(6, 128));
    EXPECT_EQ(unsetBefore, kGdcUnset);
    EXPECT_EQ(strength, 1.0f);
    EXPECT_TRUE(noConfig);
    EXPECT_EQ(Camera::count("ALGO ERR: No CDistMultiDrv found!\n"), 1u);
    EXPECT_FALSE(pastLast);
    // A region goes in as left, top, width and height and comes out as corners: 10 + 30 = 40 and
    // 20 + 40 = 60.
    EXPECT_EQ(std::vector<uint32_t>(corners, corners + 4), (std::vector<uint32_t>{10, 20, 40, 60}));
    EXPECT_EQ(std::vector<uint32_t>(untouched, untouched + 4), std::vector<uint32_t>(4, 9));
}

// A group frame's slave summaries whichever camera's frame comes first:
// the master's buffer waits for its slave's frame of the same tag, or the
// slave's waits for the master's; a master's frame past the slave's tag,
// the slave's stop or a master without the summaries' section lets a
// waiting buffer go unfilled. Nothing is held at the end of any order.
struct GroupProbe : CAlgoControlRidez {
    GroupProbe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) {}
    using CAlgoControlRidez::ChannelStopped;
    using CAlgoControlRidez::EarlySlaveHeld;
    using CAlgoControlRidez::SlaveGroup;
};

TEST(RidezChannel, SlaveSummariesWhicheverCamerasFrameComesFirst) {
    // Byte offsets in a host metadata buffer. The header words at 0x9C, 0x34 and 0xE0 hold the
    // offsets of three sections, here 276, 1636 and 2412. In the summaries' section each slot
    // takes 452 bytes, with its channel at byte 434.
    constexpr uint32_t kSlaves = 0x9C, kSlavesAt = 276, kSlot = 452, kSlotChannelAt = 0x1B2;
    constexpr uint32_t kColour = 0x34, kColourAt = kSlavesAt + 1360, kOwn = 0xE0, kOwnAt = kColourAt + 776;
    constexpr unsigned long kBytes = 4096, kAlign = 64, kStride = 0, kBuffers = 8;
    struct Frame {
        char who;        // 'm' the master's (ch 0), 's' the slave's (ch 1), 'x' the slave's stop
        uint32_t tag;    // the group frame's
        uint32_t count;  // the cameras that issued it
    };
    struct Case {
        const char* what;
        bool section;  // the master's buffers have the summaries' section
        std::vector<Frame> frames;
        // One entry per master frame, not per frame, so this list is shorter than frames and
        // heldAfter wherever a slave frame or a stop occurs.
        std::vector<int> slots;      // per master frame: the channel in its slot 0, -1 none
        std::vector<int> heldAfter;  // buffers held after each frame
    };
    // In the third case the count stays at 1 across two frames although the buffer changes: the
    // master's frame 6 lets go of the slave's buffer of tag 5, then waits itself for the slave's
    // frame 6.
    const Case cases[] = {
        {"the master's first", true, {{'m', 5, 2}, {'s', 5, 2}}, {1}, {1, 0}},
        {"the slave's first", true, {{'m', 4, 1}, {'s', 5, 2}, {'m', 5, 2}}, {-1, 1}, {0, 1, 0}},
        {"the master's frame of the slave's tag dropped",
         true,
         {{'m', 4, 1}, {'s', 5, 2}, {'m', 6, 2}, {'s', 6, 2}},
         {-1, 1},
         {0, 1, 1, 0}},
        {"the slave's frame dropped", true, {{'m', 5, 2}, {'m', 6, 1}}, {-1, -1}, {1, 0}},
        {"the slave's next frame outside a group", true, {{'m', 4, 1}, {'s', 5, 2}, {'s', 6, 1}}, {-1}, {0, 1, 0}},
        {"the slave stops while it waits", true, {{'m', 4, 1}, {'s', 5, 2}, {'x', 0, 0}}, {-1}, {0, 1, 0}},
        {"a second frame of the slave in one group frame",
         true,
         {{'m', 5, 2}, {'s', 5, 2}, {'s', 5, 2}},
         {1},
         {1, 0, 0}},
        {"the slave's frame after its master's next",
         true,
         {{'m', 5, 2}, {'m', 6, 1}, {'s', 5, 2}},
         {-1, -1},
         {1, 0, 0}},
        {"no section for the summaries", false, {{'m', 4, 1}, {'s', 5, 2}, {'m', 5, 2}}, {-1, -1}, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<int> slots, held;
        bool early = false;
        c.run([&] {
            // Declared outside the probe's scope, so the pool outlives the filter that may hold
            // its buffers, and the final count is taken once the filter is gone.
            CBufferPoolStatic pool("Host", nullptr, kBuffers, 1, &kBytes, &kAlign, &kStride);
            std::vector<CBuffer*> masters;
            {
                GroupProbe p;
                for (const Frame& f : k.frames) {
                    if (f.who == 'x') {
                        // Asked before the stop, because the stop releases the waiting buffer and
                        // the answer would then be no.
                        early = p.EarlySlaveHeld(1);
                        p.ChannelStopped(1);
                        held.push_back(static_cast<int>(kBuffers - pool.BufferInPoolGet()));
                        continue;
                    }
                    CBuffer* b = pool.Get(0);
                    uint8_t* h = static_cast<uint8_t*>(b->BlockAddress(0));
                    memset(h, 0, kBytes);
                    // An offset of 0 stands for an absent section. The summaries' section is given
                    // to the master's buffers alone, and not even to them in the last case; the
                    // section with the data to copy exists in the slave's buffers.
                    const uint32_t slaves = k.section && f.who == 'm' ? kSlavesAt : 0, colour = kColourAt,
                                   own = f.who == 's' ? kOwnAt : 0;
                    memcpy(h + kSlaves, &slaves, 4), memcpy(h + kColour, &colour, 4), memcpy(h + kOwn, &own, 4);
                    // The slave's 104 bytes get a pattern that the zeroed master buffer cannot
                    // contain by itself, so finding it there proves a copy.
                    if (own) memset(h + own, 0x5A, 104);
                    sMetaData m{};
                    // Bit 31 set, the camera count from bit 24 and the frame's tag in the low
                    // bits: tag 5 issued by two cameras gives 0x82000005.
                    m.syncTag = 1u << 31 | f.count << 24 | f.tag;
                    m.aeMaster = f.who == 'm';
                    p.SlaveGroup(f.who == 'm' ? 0 : 1, b, &m);
                    // The queue hands every buffer out once here: a master's is
                    // read after its release.
                    if (f.who == 'm') masters.push_back(b);
                    // Gives up the reference held here. From now on the buffer stays out of the
                    // pool only if the filter has kept one of its own, which is what the next line
                    // counts.
                    b->Release(false, false);
                    held.push_back(static_cast<int>(kBuffers - pool.BufferInPoolGet()));
                }
                for (CBuffer* b : masters) {
                    const uint8_t* h = static_cast<const uint8_t*>(b->BlockAddress(0));
                    uint16_t valid = 0, ch = 0;
                    // Slot 0 begins with a 16-bit valid mark, and its channel follows at byte 434
                    // of the slot.
                    memcpy(&valid, h + kSlavesAt, 2), memcpy(&ch, h + kSlavesAt + kSlotChannelAt, 2);
                    // The first and the last of the 104 bytes, at 184 and 287 of the section, so a
                    // copy that stops short is noticed.
                    const bool copied = h[kSlavesAt + 184] == 0x5A && h[kSlavesAt + 184 + 103] == 0x5A;
                    // The channel counts only when the slot is marked valid and the data arrived;
                    // a half-filled slot gives -1 like an empty one.
                    slots.push_back(k.section && valid == 1 && copied ? ch : -1);
                    if (k.section) {
                        EXPECT_EQ(h[kSlavesAt + kSlot], 0) << k.what;  // slot 1 stays empty
                    }
                }
            }
            // All eight buffers are back, so no order of frames leaks a reference.
            EXPECT_EQ(pool.BufferInPoolGet(), kBuffers) << k.what;
        });
        EXPECT_EQ(slots, k.slots) << k.what;
        EXPECT_EQ(held, k.heldAfter) << k.what;
        if (k.frames.back().who == 'x') {
            EXPECT_TRUE(early) << k.what;
        }
    }
}

// Answers 1, calibration present, and leaves its output arguments alone: the flag is what the
// set-up's result is checked for.
struct CarSensor : CSensorTuningParam {
    CarSensor() : CSensorTuningParam("Sensor", nullptr) {}
    uint32_t GetCARCalibData(double*, double*, uint8_t*, float*) override { return 1; }
};

// The services a set-up reaches: decimation slot 16 runs every frame (every
// other one while the PDE output runs); the sensor's CAR calibration flag.
TEST(RidezChannel, ASetUpConfiguresDecimationSlotSixteenAndReadsTheCarCalibration) {
    Camera c;
    uint32_t mask[2] = {}, period[2] = {};
    uint32_t car[2] = {9, 9};
    c.run([&] {
        CPipelineDecimationService dec("Decimation", nullptr, 6, 29);
        CTuningParamService tuning("tuning", nullptr);
        CarSensor sensor;
        // Registered for channel 2 alone and before the set-ups, which read the flag. Channel 1
        // has no sensor and has to end with 0.
        tuning.TuningParamRegister(2, &sensor);
        Probe p;
        p.ChannelInit(1);
        p.ChannelInit(2);
        int unused = 0, table = 0;
        dec.GetConfigSetting(16, 1, unused, table, &mask[0], &period[0]);
        car[0] = p.Generation(1)->carCalAvailable, car[1] = p.Generation(2)->carCalAvailable;
        // Generation hands out a const pointer, hence the cast. The flag is set between two
        // set-ups of channel 1, so the period goes from 1 to 2, which also shows that a set-up
        // does not clear the flag.
        const_cast<ridez::sChannel*>(p.Generation(1))->pdeOutputEnabled = 1;
        p.ChannelInit(1);
        // Put back to 0 so that both queries start from the same value.
        table = 0;
        dec.GetConfigSetting(16, 1, unused, table, &mask[1], &period[1]);
        // The sensor is destroyed before the service, being declared after it, so its registration
        // has to end first.
        tuning.TuningParamUnregister(2);
    });
    EXPECT_EQ(mask[0], 1u);
    EXPECT_EQ(period[0], 1u);
    EXPECT_EQ(period[1], 2u);
    EXPECT_EQ(car[0], 0u);
    EXPECT_EQ(car[1], 1u);
}

TEST(RidezChannel, HdrScoreTermsClampsAndChannelsWithoutAScore) {
    static uint32_t h[4][256];
    memset(h, 0, sizeof h);
    for (uint32_t i = 0; i < 256; ++i) h[0][i] = 4;  // total 1024
    h[0][200] = 260, h[1][10] = 512, h[2][255] = 0;
    h[0][255] = 256;
    // Two of the 256 bins of 4 were replaced: 1024 - 8 + 260 + 256 = 1540. Colour 0's total is the
    // divisor for colour 1's share as well, which gives 512 / 1540, about 0.33.
    const float t = 1024.0f - 8.0f + 260.0f + 256.0f;
    // Each term is kind, bin and weight, appended at m.terms, so the count always matches the
    // entries filled in.
    auto model = [](float bias, std::initializer_list<std::array<float, 3>> terms, float exponent = 1.0f) {
        ridez::sHdrScoreModel m{};
        m.intercept = bias, m.exponent = exponent;
        for (const auto& k : terms) {
            m.kind[m.terms] = static_cast<uint16_t>(k[0]), m.bin[m.terms] = static_cast<uint16_t>(k[1]);
            m.weight[m.terms++] = k[2];
        }
        return m;
    };
    struct Case {
        const char* what;
        uint64_t channel;
        ridez::sHdrScoreModel m;
        float want;
    };
    // Scores are held between 0 and 1, which leaves -1 free to mean that a channel has no score. A
    // term of an unknown kind, or one divided by an empty bin 255, adds nothing and the bias
    // remains. For kind 5, bin 200 over bin 255 gives 0.5 x 260 / 256, about 0.51.
    const Case cases[] = {
        {"no terms: the bias", 4, model(0.25f, {}), 0.25f},
        {"above 1", 4, model(1.5f, {}), 1.0f},
        {"below 0", 0, model(-0.5f, {}), 0.0f},
        {"channel 3 has none", 3, model(0.25f, {}), -1.0f},
        {"channel 5 has none", 5, model(0.25f, {}), -1.0f},
        {"colour 1's share", 1, model(0.0f, {{2, 10, 1.0f}}), 512.0f / t},
        {"square root of colour 0's share", 4, model(0.0f, {{1, 200, 0.5f}}, 0.5f), 0.5f * sqrtf(260.0f / t)},
        {"against bin 255", 4, model(0.0f, {{5, 200, 0.5f}}), 0.5f * 260.0f / 256.0f},
        {"against an empty bin 255", 4, model(0.1f, {{7, 3, 1.0f}}), 0.1f},
        {"an unknown kind", 4, model(0.1f, {{4, 3, 1.0f}}), 0.1f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ridez::HdrScore(c.channel, c.m, h), c.want) << c.what;
    static uint32_t empty[4][256];
    // With no pixels at all both divisors are 0. The terms have to drop out instead of producing
    // NaN, leaving the bias of 0.2.
    EXPECT_FLOAT_EQ(ridez::HdrScore(4, model(0.2f, {{1, 3, 1.0f}, {5, 3, 1.0f}}), empty), 0.2f);
}

TEST(RidezChannel, HdrShadowScoreRules) {
    static uint32_t h[4][256];
    memset(h, 0, sizeof h);
    // The three bins add up to 100, so the first two hold 60 / 100. The other three histograms
    // stay empty, so the share has to come from the fourth.
    h[3][0] = 30, h[3][1] = 30, h[3][100] = 40;  // dark share of two bins 0.6
    auto tuning = [] {
        sHDRShadowTuning t{};
        t.filled = 1;
        return t;
    };
    struct Case {
        const char* what;
        sHDRShadowTuning t;
        uint64_t channel;
        float a, inside, outside, want;
    };
    sHDRShadowTuning histo = tuning(), histoHigh = tuning(), none = tuning(), noneZero = tuning();
    // Reaching a threshold counts as passing it, and the rules are independent switches of which
    // one is enough. Here 0.6 passes 0.5, while the copy below with 0.7 fails.
    histo.histoUse = 1, histo.histoSum = 2, histo.histoThreshold = 0.5f;
    histoHigh = histo, histoHigh.histoThreshold = 0.7f;
    none.histoUse = 1, none.histoSum = 0, none.histoThreshold = 0.1f;  // no bins: share 0
    noneZero = none, noneZero.histoThreshold = 0.0f;
    sHDRShadowTuning model = tuning(), scaled = tuning(), huge = tuning(), contrast = tuning();
    // The histogram rule is off, yet histoSum still sets how many bins make up the share the model
    // uses. With weight 1 on a share of 0.6, z is 0.6 and p = 1 / (1 + e^-0.6) passes 0.6.
    model.modelUse = 1, model.histoSum = 2, model.modelThreshold = 0.6f, model.modelScale = 2.0f;
    model.model[1] = 1.0f;  // z = 0.6: p = 0.6457
    // Now 0.6457 falls short of 0.7. The scale of 2 lifts it over once the inside contrast is
    // above 0.01, with 0.01 itself not enough. The second weight lets the scene value in: z = 0.6
    // + 1.0 = 1.6 gives p of about 0.83.
    scaled = model, scaled.modelThreshold = 0.7f, scaled.model[2] = 1.0f;
    // e^1000 is infinite in a float, and infinity divided by infinity is NaN, which passes no
    // threshold, so the score would wrongly come out as 0.
    huge.modelUse = 1, huge.model[0] = 1000.0f, huge.modelThreshold = 0.9f;  // no overflow to NaN
    contrast.contrastUse = 1, contrast.contrastInside = 0.5f, contrast.contrastOutside = 0.8f;
    // A copy of a tuning that scores 1, with just the filled mark removed, so the 0 expected of it
    // can come from nothing else.
    sHDRShadowTuning unfilled = histo;
    unfilled.filled = 0;
    const Case cases[] = {
        {"dark share at its threshold", histo, 4, 0, 0, 0, 1.0f},
        {"dark share under it", histoHigh, 4, 0, 0, 0, 0.0f},
        {"no bins: a share of 0", none, 4, 0, 0, 0, 0.0f},
        {"no bins against a threshold of 0", noneZero, 4, 0, 0, 0, 1.0f},
        {"the model", model, 4, 0, 0, 0, 1.0f},
        {"the model under a higher threshold", scaled, 4, 0, 0.01f, 0, 0.0f},
        {"scaled once the inside contrast passes 0.01", scaled, 4, 0, 0.02f, 0, 1.0f},
        {"the scene value: z = 1.6", scaled, 4, 1.0f, 0, 0, 1.0f},
        {"a huge z", huge, 4, 0, 0, 0, 1.0f},
        {"inside contrast", contrast, 0, 0, 0.5f, 0, 1.0f},
        {"outside contrast", contrast, 0, 0, 0, 0.8f, 1.0f},
        {"both under", contrast, 0, 0, 0.4f, 0.7f, 0.0f},
        {"channel 3 has none", histo, 3, 0, 0, 0, 0.0f},
        {"channel 5 has none", histo, 5, 0, 0, 0, 0.0f},
        {"no tuning", unfilled, 4, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ridez::HdrShadowScore(c.channel, c.t, h, c.a, c.inside, c.outside), c.want) << c.what;
}

// The default shadow tunings of the four kinds, with the scene value and
// contrasts at 0 as the caller has them: a 1080p frame of mid-tones calls
// for no HDR, one with a third of its pixels in the shadows does.
TEST(RidezChannel, DefaultShadowTuningsAnswerTheScene) {
    static uint32_t grey[4][256], dark[4][256];
    memset(grey, 0, sizeof grey), memset(dark, 0, sizeof dark);
    constexpr uint32_t kPixels = 1920 * 1080;
    grey[3][128] = kPixels;
    // A third of 2073600 is 691200 pixels in bin 5; the rest stay at 128, so both scenes have the
    // same total.
    dark[3][5] = kPixels / 3, dark[3][128] = kPixels - kPixels / 3;
    std::vector<float> greyScores, darkScores;
    Engine e;
    e.run([&] {
        for (uint8_t kind : {0, 1, 2, 4}) {
            CSensorTuningParam t("Tuning", nullptr);
            t.SetChannel(kind);
            // Starts as an unfilled tuning, which scores 0 for any scene. The 1 expected of the
            // dark scene therefore also shows that the default was filled in.
            sHDRShadowTuning h{};
            t.getHDRShadowTuning(&h);
            // The score's channel stays 0 for all four kinds, because it merely has to be one that
            // has a score; the kind acts through the tuning.
            greyScores.push_back(ridez::HdrShadowScore(0, h, grey, 0, 0, 0));
            darkScores.push_back(ridez::HdrShadowScore(0, h, dark, 0, 0, 0));
        }
    });
    EXPECT_EQ(greyScores, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(darkScores, (std::vector<float>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace camtest

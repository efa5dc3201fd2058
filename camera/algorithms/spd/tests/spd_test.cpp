// The SPD filter: the column smoothing of packed 12-bit line pairs (its
// untouched borders, its saturation, the host's run of procedure 19 giving
// the same image), and the filter on the simulated camera: the mode chosen
// from the total gain with the low-light flag, the frame passed on, the
// properties and what a stop clears.
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/algorithms/spd/spd_filter.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/statemachine/fsm.h"
#include "sim/host/zizazoz_remote_runs.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

// Twenty 12-bit samples fill 20 x 12 / 8 = 30 bytes, so each 32-byte line ends in 2 bytes of
// padding. A line pair takes 64 bytes.
constexpr uint32_t kWidth = 20, kStride = 32;

// A packed image with a context that describes it, for calling SPD::Process without the filter.
// The pointer c aims into this object's own context vector, so a copied Image would still write to
// the first one's context; the tests copy the byte vectors instead. The context member must stay
// declared before c, whose initializer reads it.
struct Image {
    uint32_t pairs;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> context = std::vector<uint8_t>(SPD::kContextBytes);
    SPD::Context* c = reinterpret_cast<SPD::Context*>(context.data());
    Image(uint32_t p, uint16_t value) : pairs(p), bytes(2 * p * kStride, 0) {
        for (uint32_t l = 0; l < 2 * p; ++l)
            for (uint32_t i = 0; i < kWidth; ++i) SPD::SampleSet(line(l), i, value);
        // The geometry is written after Init and before Prepare. The total is the real size of the
        // byte vector, so a test can make the height disagree with it afterwards.
        SPD::Init(c);
        SPD::Set<uint32_t>(c, SPD::kWidthAt, kWidth);
        SPD::Set<uint32_t>(c, SPD::kHeightAt, p);
        SPD::Set<uint32_t>(c, SPD::kTotalAt, static_cast<uint32_t>(bytes.size()));
        SPD::Set<uint32_t>(c, SPD::kStrideAt, kStride);
        SPD::Prepare(c);
    }
    uint8_t* line(uint32_t l) { return bytes.data() + l * kStride; }
    uint16_t at(uint32_t l, uint32_t i) { return SPD::SampleGet(line(l), i); }
};

// On a flat image the expected sample is 17/8 of the input, cut to a whole number and limited to
// 4095. The value 100 gives 212.5, so 212; a result of 100 therefore means the sample was not
// smoothed.
TEST(SpdProcess, AFlatImageIsSummedInsideAndKeptAtTheBorders) {
    struct Case {
        uint16_t value, inside;
    } cases[] = {
        {100, 212},    // 17 x 100 / 8
        {2000, 4095},  // 4250 saturates (wrapping would give 154)
        {4095, 4095},
        {0, 0},
    };
    for (const Case& k : cases) {
        Image im(40, k.value);
        SPD::Process(im.c, im.bytes.data());
        EXPECT_EQ(SPD::Get<int32_t>(im.c, SPD::kResultAt), 0);
        for (uint32_t pair = 0; pair < 40; ++pair) {
            // Nine pairs at either end stay as they were: of 40 pairs, 0 to 8 and 31 to 39 keep
            // their value and the 22 from 9 to 30 change. The two checks below take an even line
            // and the last sample of an odd line, so both lines of a pair and the end of the row
            // are covered.
            const uint16_t want = pair >= 9 && pair <= 30 ? k.inside : k.value;
            EXPECT_EQ(im.at(2 * pair, 3), want) << k.value << " pair " << pair;
            EXPECT_EQ(im.at(2 * pair + 1, kWidth - 1), want) << k.value << " pair " << pair;
        }
        // The 24 bytes from the width on must reappear in the output part of the context:
        // smoothing leaves the geometry as it is. The filter later puts this output geometry into
        // the frame's record.
        EXPECT_EQ(memcmp(im.context.data() + SPD::kOutputAt, im.context.data() + SPD::kWidthAt, 24), 0);
    }
}

TEST(SpdProcess, EighteenPairsOrAWrongVersionOrGeometryLeaveTheImage) {
    // With 18 pairs the two borders of nine meet and no pair is left to smooth. That still counts
    // as success with result 0, unlike the wrong version below, which gives 1.
    Image small(18, 700);
    const std::vector<uint8_t> before = small.bytes;
    SPD::Process(small.c, small.bytes.data());
    EXPECT_EQ(small.bytes, before);
    EXPECT_EQ(SPD::Get<int32_t>(small.c, SPD::kResultAt), 0);
    Image wrong(40, 700);
    SPD::Set<uint32_t>(wrong.c, SPD::kVersionAt, 2);
    const std::vector<uint8_t> keep = wrong.bytes;
    SPD::Process(wrong.c, wrong.bytes.data());
    EXPECT_EQ(wrong.bytes, keep);
    EXPECT_EQ(SPD::Get<int32_t>(wrong.c, SPD::kResultAt), 1);
    Image big(40, 700);
    SPD::Set<uint32_t>(big.c, SPD::kHeightAt, 41);  // one pair more than the bytes hold
    SPD::Process(big.c, big.bytes.data());
    EXPECT_EQ(big.at(40, 0), 700);
}

TEST(SpdProcess, TheHostsRunFiltersAsTheLocalOne) {
    Image im(60, 0);
    std::mt19937 rng(7);
    // The random bytes also fill the padding, so the final comparison of whole images requires
    // both runs to treat the padding alike. The fixed seed keeps the input the same in every run.
    for (auto& b : im.bytes) b = static_cast<uint8_t>(rng());
    // Both copies are taken before the local run, which changes the image in place and writes its
    // result into the context. Taken later, the host would smooth an image that is already
    // smoothed.
    std::vector<uint8_t> hostImage = im.bytes, hostContext = im.context;
    SPD::Process(im.c, im.bytes.data());
    EXPECT_EQ(sim::HostSpdRun::run(hostContext, hostImage), "");
    EXPECT_EQ(hostImage, im.bytes);
}

// ---- the filter

struct SpdRig {
    // Sets up the host, the noise model, the pools and the pipes before the filter starts. Bit 19
    // in the client's word is CSPD::kCapabilityBit, for the procedure that smooths on the host.
    // The image pool is laid over shared memory that the rig allocates itself and must free
    // itself.
    explicit SpdRig(Camera& c) : host(std::make_unique<T2hHost>(c.rig.f.h.board().soc().dram())) {
        rpc = host->Client((1u << 19) | 1);
        noise = std::make_unique<CNoiseModel>("NoiseModel", nullptr, 6);
        const unsigned long size = 2 * kPairs * kStride, align = 64, stride = kStride;
        const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(2, 1, &size, &align);
        memory = CSharedMemory::instance->Malloc(bytes, 0x53504454, nullptr, nullptr, 0, __FILE__, __LINE__);
        images = std::make_unique<CBufferPoolStatic>("Raw", nullptr, memory, bytes, 2, 1, &size, &align, &stride);
        const unsigned long meta = sizeof(sMetaData), zero = 0;
        metas = std::make_unique<CBufferPoolStatic>("Meta", nullptr, 2, 1, &meta, &align, &zero);
        out.AttachFilter(&consumer);
        f = new CSPD("SPD0", nullptr, 110, 0);
        f->BindInput(0, &in);
        f->BindOutput(0, &out);
        f->Start();
    }
    // The order matters. The filter stops first, then take() releases the buffers still waiting in
    // the output pipe, so that they are back before their pool goes. The image pool goes before
    // the memory under it, and the client is deleted here while the host, a member, still exists.
    ~SpdRig() {
        f->Stop();
        take();
        delete f;
        images.reset();
        CSharedMemory::instance->Free(memory);
        delete rpc;
    }
    // The word is the third factor of the total gain, with 65536 standing for 1.0. Without this
    // call the factor is 0.125, as the cases of the gain test show.
    void noiseGain(uint32_t word) {
        sSensorNoiseModel m = {{0, word, 0, 0}};
        noise->SensorNoiseModelSet(0, 1, &m, 0, false);
    }
    // Sends one flat frame of samples of 100 and waits for the filter's task to handle it. Gains
    // are in 1/256, so 1024 is 4.0. Each pool has two buffers, so frames that were passed on must
    // be collected with take() before a third one is sent.
    void frame(uint16_t gain1, uint16_t gain2, uint32_t pairsClaimed = kPairs) {
        CBuffer* img = images->Get(0);
        auto* p = static_cast<uint8_t*>(img->BlockAddress(0));
        for (uint32_t l = 0; l < 2 * kPairs; ++l)
            for (uint32_t i = 0; i < kWidth; ++i) SPD::SampleSet(p + l * kStride, i, 100);
        img->PayloadSet(2 * kPairs * kStride);
        CBuffer* m = metas->Get(0);
        auto* meta = static_cast<sMetaData*>(m->BlockAddress(0));
        memset(meta, 0, sizeof *meta);
        meta->frameNumber = 3;
        meta->splitPD = 1;
        // Total size and height both follow pairsClaimed while the payload keeps its real size.
        // Claiming 80 pairs gives a record of 5120 bytes, consistent in itself, over a buffer of
        // 2560.
        meta->splitPdImage = {2 * pairsClaimed * kStride, kWidth, 0, kStride, pairsClaimed, 384, kStride, 4, 0, {}};
        meta->analogGain = gain1;
        meta->digitalGain = gain2;
        CBuffer* b[2] = {img, m};
        ruzMsg msg;
        msg.SetBuffers(0, 2, b, 0, nullptr);
        in.Post(&msg, -1);
        // The test gives up its own references once the message is posted; from then on whoever
        // takes the frame from a pipe has to release it.
        img->Release(false, false);
        m->Release(false, false);
        ZIV_scheduler_pause(200000);
    }
    // The images passed on: their sample at pair 20, and the record's flag.
    struct Out {
        uint16_t sample;
        uint8_t lowLight;
        sMetaData::sSplitPdImage image;
    };
    // Empties the output pipe without waiting, which is why frame() pauses before it returns.
    // Values are copied out before the buffers are released, because a released buffer can be
    // filled again by the next frame.
    std::vector<Out> take() {
        std::vector<Out> got;
        ruzMsg m;
        while (out.Pend(&m, 0) == 0)
            if (m.Kind() == eRuzMsgBuffers && m.BufferCount() == 2) {
                const auto* p = static_cast<const uint8_t*>(m.Buffers()[0]->BlockAddress(0));
                const auto* meta = static_cast<const sMetaData*>(m.Buffers()[1]->BlockAddress(0));
                got.push_back({SPD::SampleGet(p + 40 * kStride, 5), meta->extremeLowLight, meta->splitPdImage});
                for (unsigned i = 0; i < 2; ++i) m.Buffers()[i]->Release(false, false);
            }
        return got;
    }
    static constexpr uint32_t kPairs = 40;
    // Members are destroyed in reverse order, so this registry, declared first, outlives the other
    // objects of the rig.
    CFSM fsm{"FSMMan", nullptr};  // the image's registry of state machines
    std::unique_ptr<T2hHost> host;
    CRPCClient* rpc = nullptr;
    std::unique_ptr<CNoiseModel> noise;
    void* memory = nullptr;
    std::unique_ptr<CBufferPoolStatic> images, metas;
    CPipe in{"FrameVault2SPD", nullptr, 2}, out{"SPD2PCE", nullptr, 4};
    CObject consumer{"PCE", nullptr};
    CSPD* f = nullptr;
};

TEST(SpdFilter, TheTotalGainChoosesTheModeAndTheLowLightFlag) {
    struct Case {
        uint16_t gain1, gain2;
        uint32_t noiseWord;
        uint32_t mode;
        uint16_t sample;
        uint8_t flag;
    } cases[] = {
        {1024, 1024, 65536, CSPD::kRpcNonBlocking, 212, 1},  // 4 x 4 x 1.0 = 16: smoothed on the host
        {512, 512, 65536, CSPD::kBypass, 100, 0},            // 4.0: untouched
        {2560, 2560, 0, CSPD::kBypass, 100, 0},              // exactly 12.5 without a noise model: not above
        {2896, 2896, 0, CSPD::kRpcNonBlocking, 212, 1},      // 128 x 0.125 = 16
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<SpdRig::Out> got;
        uint32_t mode = 9, runs = 0;
        c.run(
            [&] {
                SpdRig r(c);
                if (k.noiseWord) r.noiseGain(k.noiseWord);
                r.frame(k.gain1, k.gain2);
                got = r.take();
                mode = r.f->LastMode();
                // Local and host smoothing both give 212, so the sample alone can't tell them
                // apart; the host's own run counter shows where the work was done.
                runs = r.host->peer.spd.runs;
            },
            3000000);
        ASSERT_EQ(got.size(), 1u) << k.gain1;
        EXPECT_EQ(mode, k.mode) << k.gain1;
        EXPECT_EQ(got[0].sample, k.sample) << k.gain1;
        EXPECT_EQ(got[0].lowLight, k.flag) << k.gain1;
        EXPECT_EQ(runs, k.mode == CSPD::kRpcNonBlocking ? 1u : 0u) << k.gain1;
    }
}

// Gains of 256 without a noise model total 1 x 1 x 0.125, far below 12.5, so the automatic choice
// would leave these frames alone. Smoothing and the low-light flag therefore follow from the
// forced mode.
TEST(SpdFilter, AForcedLocalModeAndAFailedHostRun) {
    Camera c;
    std::vector<SpdRig::Out> local, failed;
    c.run(
        [&] {
            SpdRig r(c);
            r.f->PropertyWrite(CSPD::kPropExecMode, CSPD::kLocal, -1);
            r.frame(256, 256);
            local = r.take();
            r.f->PropertyWrite(CSPD::kPropExecMode, CSPD::kRpcBlocking, -1);
            r.host->peer.spd.status = 4;
            r.frame(256, 256);
            failed = r.take();
        },
        3000000);
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].sample, 212);
    EXPECT_EQ(local[0].lowLight, 1);
    // The output geometry goes back into the record's descriptor: the
    // line's bytes follow from the width, the rest is kept.
    const sMetaData::sSplitPdImage& d = local[0].image;
    EXPECT_EQ(d.width, kWidth);
    EXPECT_EQ(d.height, SpdRig::kPairs);
    EXPECT_EQ(d.scale, 4u);
    EXPECT_EQ(d.totalSize, 2 * SpdRig::kPairs * kStride);
    EXPECT_EQ(d.paddedLineSize, kStride);
    // 20 samples x 12 bits are 30 bytes. The descriptor built by frame() has no 30 in it, so this
    // value must have been written by the filter.
    EXPECT_EQ(d.byteLineSize, 30u);
    EXPECT_EQ(d.sizePacket, 384u);
    EXPECT_EQ(failed.size(), 0u);  // a failed host run passes nothing on
}

// A record claiming more line pairs than the image's buffer holds: the
// run is bounded by the buffer, so the geometry does not fit and the
// image passes untouched (read and written past its end otherwise).
TEST(SpdFilter, ARecordLargerThanItsBufferIsNotFilteredPastIt) {
    Camera c;
    std::vector<SpdRig::Out> got;
    c.run(
        [&] {
            SpdRig r(c);
            r.f->PropertyWrite(CSPD::kPropExecMode, CSPD::kLocal, -1);
            r.frame(256, 256, 2 * SpdRig::kPairs);
            got = r.take();
        },
        3000000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sample, 100);
    // The record went in claiming 5120 bytes and comes out with 2560, the size of the buffer: the
    // bound is written back although no sample was changed.
    EXPECT_EQ(got[0].image.totalSize, 2 * SpdRig::kPairs * kStride);
}

// The starting values 9 and 7 are ones no successful read would give here, so a read that leaves
// its output alone can be told from one that fills it.
TEST(SpdFilter, PropertiesAndWhatAStopClears) {
    Camera c;
    uint32_t mode = 9, write = 9, log = 7;
    int32_t tuning3 = 0, tuningAfterUnset = 0, tuningAfterStop = 0;
    bool automatic = false;
    uint16_t countAfterStop = 9;
    c.run(
        [&] {
            SpdRig r(c);
            r.f->PropertyWrite(CSPD::kPropExecMode, 7, -1);
            automatic = r.f->Automatic();
            r.f->PropertyRead(CSPD::kPropExecMode, &mode);
            // The tuning's index sits in the top four bits and its value below: this sets tuning 3
            // to 5. A value of 0xFFFFFF makes the tuning read -1, the same as after a stop.
            r.f->PropertyWrite(CSPD::kPropTuning, 3u << 28 | 5, -1);
            tuning3 = r.f->Tuning(3);
            r.f->PropertyWrite(CSPD::kPropTuning, 3u << 28 | 0xFFFFFF, -1);
            tuningAfterUnset = r.f->Tuning(3);
            r.f->PropertyWrite(CSPD::kPropTuning, 2u << 28 | 9, -1);
            // The upper half holds the flags, 0x3000 for input and output image, and the lower
            // half the count of 3. A stop must bring the count to 0.
            r.f->PropertyWrite(CSPD::kPropWrite, 0x30000003, -1);
            r.f->PropertyRead(CSPD::kPropWrite, &write);
            r.f->PropertyRead(CSPD::kPropLog, &log);
            r.f->Stop();
            ZIV_scheduler_pause(10000);
            tuningAfterStop = r.f->Tuning(2);
            countAfterStop = r.f->WriteCount();
            // The rig's destructor stops the filter once more, so it is started again here to give
            // that stop a running filter.
            r.f->Start();
        },
        3000000);
    EXPECT_TRUE(automatic);
    EXPECT_EQ(mode, CSPD::kLocal);
    EXPECT_EQ(Camera::count("SPD: CH0 invalid exec mode (7), property ISP_PROPERTY_CSPD_EXEC_MODE not set"), 1u);
    EXPECT_EQ(tuning3, 5);
    EXPECT_EQ(tuningAfterUnset, -1);
    EXPECT_EQ(write, 0x30000003u);
    EXPECT_EQ(log, 7u);  // not readable
    EXPECT_EQ(Camera::count("unexpected property with id = 0x00006A02"), 1u);
    EXPECT_EQ(tuningAfterStop, -1);
    EXPECT_EQ(countAfterStop, 0u);
}

// Count 2 with the input and output image flags: two frames dumped and
// held back, then frames pass again and nothing more is written, though
// the flags stay.
// The dumps name the lens position of the channel's newest focus sample;
// without a lens service -1.
TEST(SpdFilter, ImageDumpsOfTheNextFramesHoldThemBack) {
    Camera c;
    std::vector<size_t> passed;
    std::vector<std::string> names;
    c.run(
        [&] {
            SpdRig r(c);
            r.f->PropertyWrite(CSPD::kPropExecMode, CSPD::kLocal, -1);
            r.f->PropertyWrite(CSPD::kPropWrite, 0x30000002, -1);
            for (int i = 0; i < 4; ++i) {
                r.frame(256, 256);
                passed.push_back(r.take().size());
            }
            for (const auto& [name, bytes] : r.host->peer.files()) names.push_back(name);
        },
        3000000);
    EXPECT_EQ(passed, (std::vector<size_t>{0, 0, 1, 1}));
    // Every frame of the rig has number 3, so the second dumped frame writes to the same two
    // names: two files remain, while the log below counts two writes of each. The name gives width
    // x pairs - stride, and a position of -1 in three places reads "-01".
    EXPECT_EQ(names, (std::vector<std::string>{"CH0-00000003-pos-01-in.20x40-32.spd",
                                               "CH0-00000003-pos-01-out.20x40-32.spd"}));
    // The dump is the whole image with its padding: 2 x 40 lines of 32 bytes are 2560.
    EXPECT_EQ(Camera::count("SPD: CH0 wrote CH0-00000003-pos-01-in.20x40-32.spd (2560 bytes, status = OK)"), 2u);
    EXPECT_EQ(Camera::count("SPD: CH0 wrote CH0-00000003-pos-01-out"), 2u);
    EXPECT_EQ(Camera::count("SPD: CH0 finished writing #00000003 (1 to go)"), 1u);
    EXPECT_EQ(Camera::count("SPD: CH0 finished writing #00000003 (done)"), 1u);
}

TEST(SpdFilter, TheContextNamesTheNewestFocusSamplesPosition) {
    Camera c;
    std::vector<std::string> names;
    c.run(
        [&] {
            std::unique_ptr<CLensService> own;
            // The service is declared before the rig and so outlives it, as the filter asks for
            // the lens position while it handles a frame. One that already exists is used as it
            // is.
            if (!CLensService::instance) own = std::make_unique<CLensService>("LensService", nullptr, 0, 0);
            for (uint16_t at : {40, 87}) {
                _sLenPositionZ z = {};
                // The second sample is later by at least 47 ticks and must win. Start and target
                // differ by 3 so that the file name shows which is used: 087 is the start, 090
                // would be the target.
                z.start = at, z.target = static_cast<uint16_t>(at + 3), z.timestamp = IspTimeCodeGet() + at;
                ASSERT_EQ(CLensService::instance->AddLenZPos(&z, 0), 0);
            }
            SpdRig r(c);
            r.f->PropertyWrite(CSPD::kPropExecMode, CSPD::kLocal, -1);
            r.f->PropertyWrite(CSPD::kPropWrite, 0x10000001, -1);
            r.frame(256, 256);
            r.take();
            for (const auto& [name, bytes] : r.host->peer.files()) names.push_back(name);
        },
        3000000);
    EXPECT_EQ(names, (std::vector<std::string>{"CH0-00000003-pos087-in.20x40-32.spd"}));
}

// The two lists are matched by index. Statuses 0 to 6 have names of their own; 7, the first one
// beyond them, and the largest 32-bit value both have to give the unknown name.
TEST(RemoteStatus, NamesOfTheHostsStatuses) {
    const char* want[] = {"OK",
                          "TIMEOUT",
                          "RUN_ERROR_NO_RESOURCE",
                          "RUN_ERROR_PARAMETER",
                          "RUN_ERROR_FILE_ACCESS",
                          "RUN_ERROR_OTHERS",
                          "RUN_ERROR_ISP_TEAR_DOWN",
                          "EXE_STATUS_UNKNOWN",
                          "EXE_STATUS_UNKNOWN"};
    const uint32_t status[] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFFFFFFFF};
    for (size_t i = 0; i < 9; ++i) EXPECT_STREQ(RemoteStatusName(status[i]), want[i]) << status[i];
}

}  // namespace
}  // namespace camtest

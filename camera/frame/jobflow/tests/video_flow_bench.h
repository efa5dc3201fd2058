// The video flow against a played engine: the test takes the place of the
// engine's requests (each recorded) and of its completions (the flow's own
// callback), and reads what leaves the flow's pins 0 and 1 as a sink and
// algorithm control would.
#pragma once
#include <string.h>

#include <vector>

#include "camera/control/algo/algo_control.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/task_pool.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

namespace camtest::flowbench {

using namespace jobflow;

// One entry per engine request, in the order the flow made them. A test takes `jobId` from here to
// pass to Ack, and StepDma uses `slot` to find the DMA manager the step was given.
struct Go {
    uint32_t source, reqIdx, slot, jobId;
    bool chained;
};

class PlayedFlow : public CVideoFlowRidez {
public:
    using CVideoFlowRidez::CVideoFlowRidez;
    // Records the request and reports success without running anything, so a job stays outstanding
    // until the test calls Ack with its id.
    int EngineGo(sChannelInfoBase*, uint32_t source, uint32_t reqIdx, uint32_t slot, uint32_t jobId,
                 bool chained) override {
        gos.push_back({source, reqIdx, slot, jobId, chained});
        return 0;
    }
    std::vector<Go> gos;
};

constexpr unsigned long kPlane = 640 * 480, kAlign = 64, kStride = 640;

struct Bench {
    // Members are destroyed in reverse order, so the client, pools and pipes declared before
    // `flow` outlive it. Keep `flow` below whatever is bound to it.
    CIspEngineClientRidez client{"Client", nullptr, 2};
    // Luma is 640 * 480 = 307200 bytes and the interleaved chroma plane half of that, 153600, at
    // the same stride.
    unsigned long nv12Sizes[2] = {kPlane, kPlane / 2}, nv12Aligns[2] = {kAlign, kAlign},
                  nv12Strides[2] = {kStride, kStride};
    unsigned long oneSize = 0x4000, oneAlign = kAlign, oneStride = 0;
    // Only two output buffers exist, so a test that runs more frames has to take them off
    // `frameOut` (TakeFrame or Drain) to let the pool refill.
    CBufferPoolStatic out{"Out", nullptr, 2, 2, nv12Sizes, nv12Aligns, nv12Strides};
    CBufferPoolStatic frames{"Frames", nullptr, 40, 1, &oneSize, &oneAlign, &oneStride};
    CBufferPoolStatic alg{"Alg", nullptr, 8, 1, &oneSize, &oneAlign, &oneStride};
    CBufferPoolStatic stats{"Stats", nullptr, 4, 1, &oneSize, &oneAlign, &oneStride};
    CPipe requests{"AlgoOutVFlow", nullptr, 12}, acks{"ISPEngeVFlowACK", nullptr, 6};
    CPipe frameOut{"VFlowFrameOut", nullptr, 8}, algOut{"VFlowAlgDataOut", nullptr, 8},
        syncOut{"VFlowSyncBufOut", nullptr, 4};
    CObject reader{"Reader", nullptr};
    PlayedFlow flow{"VFlow", nullptr, 40, 2, 2};
    // One request index serves the bench's whole life: StartFlow is given it, Ack completes jobs
    // on it and Routed reads its row.
    uint32_t reqIdx = client.AllocateReqIndex();

    explicit Bench(bool bindAcks = true) {
        flow.BindInput(0, 0, 0, &requests);
        if (bindAcks) flow.BindInput(0, 0, 1, &acks);
        flow.BindOutput(0, 0, 0, &frameOut);
        flow.BindOutput(0, 0, 1, &algOut);
        flow.BindOutput(0, 0, 2, &syncOut);
        for (CPipe* p : {&frameOut, &algOut, &syncOut}) p->AttachFilter(&reader);
        flow.BindBufferPool(0, 0, 0, &out);
        flow.BindBufferPool(0, 0, 6, &alg);
        flow.BindBufferPool(0, 0, 12, &stats);
        flow.Start();
        flow.ChannelStart(0);
    }
    // The channel is stopped and the pins unbound before the pipes are drained, so buffers still
    // queued go back while their pools exist. `algOut` needs DrainAlg because its messages carry a
    // record that names further buffers.
    ~Bench() {
        flow.ChannelStop(0, -1);
        for (unsigned long pin = 0; pin < 3; ++pin) flow.BindInput(0, 0, pin, nullptr);
        for (unsigned long pin = 0; pin < 3; ++pin) flow.BindOutput(0, 0, pin, nullptr);
        Drain(frameOut);
        DrainAlg(algOut);
        Drain(syncOut);
        client.ReturnReqIndex(reqIdx);
    }
    // Empties the pipe until Pend returns non-zero, releasing the reference each message carries.
    // Null slots are skipped, since a message may leave positions unused.
    static void Drain(CPipe& p) {
        ruzMsg m;
        while (p.Pend(&m, 0) == 0)
            for (uint64_t i = 0; i < m.BufferCount() && i < 14; ++i)
                if (CBuffer* b = m.Buffers()[i]) b->Release(false, false);
    }
    // Algorithm control's side: the record's buffers are its own to release.
    static void DrainAlg(CPipe& p) {
        ruzMsg m;
        while (p.Pend(&m, 0) == 0) {
            if (m.BufferCount() == 1 && m.Buffers()[0]) {
                // The record is copied out first because it lives inside the message's buffer. The
                // buffers it names are released next and the carrier last.
                sAlgDataRecord rec{};
                memcpy(&rec, m.Buffers()[0]->BlockAddress(0), sizeof rec);
                for (CBuffer* x : rec.buffers)
                    if (x) x->Release(false, false);
                m.Buffers()[0]->Release(false, false);
            }
        }
    }
    static sFlowBaseInputConfig Input(uint32_t source = 255) {
        sFlowBaseInputConfig in{};
        in.width = 640;
        in.height = 480;
        in.dmaFmt = 14;
        in.source = source;
        return in;
    }
    // Set-up and start of channel 0: one NV12 stream to the sink.
    int Setup(uint32_t pplMode = 0, uint32_t dstEn = 1u << kDstBes | 1u << kDstStats0, bool withClient = true,
              uint8_t streams = 1) {
        sFlowBaseSetupInfo s{};
        s.input = Input();
        s.pplMode = pplMode;
        s.passes = 1;
        s.numOutStrm = streams;
        s.engineClient = withClient ? &client : nullptr;
        s.dstEn = dstEn;
        s.outStrm[0] = {0, 0, 640, 480, 20, 0, 1, 0, {}};
        // The second stream is a copy of the first and is filled in even when `streams` is 1;
        // `numOutStrm` alone tells the flow how many to use.
        s.outStrm[1] = s.outStrm[0];
        const int r = flow.SetupFlow(&s, 0);
        if (r) return r;
        flow.ConfigOutStreamSelect(0, 0, 0, true, true);
        return flow.StartFlow(static_cast<int16_t>(reqIdx), 0, nullptr, 0);
    }
    // A request of three buffers (raw, metadata, host metadata), the raw
    // statistics input at position 7 when asked and the sensor-interface
    // raw at 6 with `sifRaw`; `posted` names them (not retained).
    bool sifRaw = false;
    CBuffer* posted[8] = {};
    // Posts one frame and waits for the flow to act on it, so `gos` can be read on return. The
    // frame number goes into both the metadata and the message extra, and `rateQ8` is a rate with
    // 8 fraction bits: 30 * 256 = 7680 means 30.
    void Request(uint32_t frame, uint8_t pass = 0, uint8_t step = 0, bool statsRaw = false, uint32_t rateQ8 = 30 * 256,
                 const sMetaData* base = nullptr) {
        CBuffer* b[8] = {frames.Get(0), frames.Get(0), frames.Get(0)};
        sMetaData meta{};
        // `base` supplies the other metadata fields; the frame number and rate are written after
        // it and so override its values.
        if (base) meta = *base;
        meta.frameNumber = frame;
        meta.frameRateQ8 = rateQ8;
        memcpy(b[1]->BlockAddress(0), &meta, sizeof meta);
        if (statsRaw) b[7] = frames.Get(0);
        if (sifRaw) b[6] = frames.Get(0);
        memcpy(posted, b, sizeof posted);
        sFrameExtraInfo x{};
        x.frameNumber = frame;
        x.passIndex = pass;
        x.stepIndex = step;
        ruzMsg m;
        // Either optional input raises the count to 8, with the unused positions null. With
        // `statsRaw` alone, slots 0 to 2 and 7 are filled and 3 to 6 are null.
        m.SetBuffers(0, statsRaw || sifRaw ? 8 : 3, b, sizeof x, &x);
        requests.Post(&m, 0);
        for (CBuffer* p : b)
            if (p) p->Release(false, false);  // the pipe holds them now
        settle();
    }
    // Calls the flow's completion callback directly on the test's thread, then settles so the
    // effects can be checked on return. `jobId` normally comes from a recorded Go.
    void Ack(uint32_t jobId) {
        EXPECT_EQ(CFlowBase::IspEngineCallback(&flow, 0, kDoneSourceB, reqIdx, jobId), 0);
        settle();
    }
    // Gives the flow's threads time to run; checks made right after a post or a callback depend on
    // it.
    static void settle() {
        for (int i = 0; i < 5; ++i) ZIV_scheduler_pause(200);
    }
    sChannelInfoRidez* ch0() const { return flow.ChannelRidez(0); }
};

struct FrameOut {
    bool got = false;
    CBuffer* slots[8] = {};
    sFrameOutExtra extra{};
};

// Takes one message without waiting for a later one; `got` stays false when the pipe is empty or
// the message does not have 8 slots.
inline FrameOut TakeFrame(CPipe& p) {
    FrameOut f;
    ruzMsg m;
    if (p.Pend(&m, 0) != 0) return f;
    f.got = m.BufferCount() == 8;
    memcpy(f.slots, m.Buffers(), sizeof f.slots);
    memcpy(&f.extra, m.Extra(), sizeof f.extra);
    // The sink's references are given back here, so `slots` serves to compare pointers and does
    // not keep the buffers from being reused.
    for (CBuffer* b : f.slots)
        if (b) b->Release(false, false);
    return f;
}

// Runs `body` inside the engine rig between the set-up and teardown of the client's shared state,
// so a Bench must be created and destroyed within `body`. A failed ASSERT in the body returns only
// from the body, and the teardown still runs.
template <typename Body>
inline void OnEngine(Body body) {
    Engine e;
    e.run(
        [&] {
            // A registry is made only when none exists, and only that one is deleted; otherwise
            // the pointer is null and the delete does nothing.
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            CIspEngineClientRidez::InitShared(3);
            body();
            CIspEngineClientRidez::DestroyShared();
            delete registry;
        },
        3, 1);
    ASSERT_TRUE(e.ready);
    if (::testing::Test::HasFailure()) fprintf(stderr, "%s\n", fwtest::gPrinted.c_str());
}

// The logical DMA channel `id` of the manager a step went with.
inline CISPLogicalDMARidez* StepDma(Bench& b, const Go& g, uint32_t id) {
    for (const sDmaSlot& s : b.ch0()->slots)
        if (s.manager && s.index == g.slot) return s.manager->GetDma(id, false);
    return nullptr;
}

// Whether the job's request routes source 5 to `destination`: every
// section the destination marks is set in the request's row.
inline bool Routed(const Bench& b, uint32_t destination) {
    const uint8_t* row = CIspEngineClientRidez::SectionRow(b.reqIdx, 5);
    const ispengine::sSectionList& l = ispengine::SectionsOfDestination(destination);
    // An empty section list counts as not routed; without this check the loop would find nothing
    // missing and report true.
    if (!row || !l.count) return false;
    for (uint32_t i = 0; i < l.count; ++i)
        if (!row[l.section[i]]) return false;
    return true;
}

}  // namespace camtest::flowbench

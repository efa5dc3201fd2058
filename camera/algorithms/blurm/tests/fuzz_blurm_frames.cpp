// The blur-metric and SPD filters under the fuzzing engine: an input is a
// script of steps (zeros past its end), each a property command of either
// filter (any id of its group, any value, written or read) or a frame: a
// pyramid of one to three planes of any sizes, strides and contents with
// a trailer of any input size for the blur metric, or a raw image of any
// geometry with any gains for the SPD filter. Whatever arrives, both
// filters take every post, run locally (no back channel here) and keep no
// buffer once stopped; a score may be anything, a read never lands outside
// a plane.
#include <cstring>
#include <vector>

#include "camera/algorithms/blurm/blurm_filter.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/spd/spd_filter.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_reader.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace {

constexpr unsigned long kAlign = 64, kZero = 0, kMetaBytes = sizeof(sMetaData), kPlaneBytes = 16384,
                        kImageBytes = 24576;

bool whole(CBufferPool& p) {
    CBuffer* taken[8] = {};
    unsigned long n = 0;
    while (n < p.BufferCount() && n < 8 && (taken[n] = p.Get(0))) ++n;
    const bool all = n == p.BufferCount();
    for (unsigned long i = 0; i < n; ++i) taken[i]->Release(false, false);
    return all;
}

struct Rig {
    CFSM fsm{"FSMMan", nullptr};
    CPipe blurIn{"VFlowBlurMOut", nullptr, 4}, blurOut{"BlurM2CAF", nullptr, 8};
    CPipe spdIn{"FrameVault2SPD", nullptr, 4}, spdOut{"SPD2PCE", nullptr, 8};
    const unsigned long planeSizes[3] = {kPlaneBytes, kPlaneBytes, kPlaneBytes}, aligns[3] = {kAlign, kAlign, kAlign},
                        strides[3] = {0, 0, 0};
    CBufferPoolStatic pyramids{"Pyr", nullptr, 3, 3, planeSizes, aligns, strides};
    CBufferPoolStatic images{"Raw", nullptr, 3, 1, &kImageBytes, &kAlign, &kZero};
    CBufferPoolStatic meta{"Meta", nullptr, 6, 1, &kMetaBytes, &kAlign, &kZero};
    CObject reader{"Reader", nullptr};
};

void drain(CPipe& p) {
    ruzMsg m;
    while (p.Pend(&m, 0) == 0)
        if (m.Kind() == eRuzMsgBuffers)
            for (uint64_t i = 0; i < m.BufferCount() && i < 4; ++i)
                if (m.Buffers()[i]) m.Buffers()[i]->Release(false, false);
}

CBuffer* record(Rig& r, camera_fuzz::Reader& in) {
    CBuffer* b = r.meta.Get(0);
    if (!b) return nullptr;
    auto* m = static_cast<sMetaData*>(b->BlockAddress(0));
    memset(m, 0, sizeof *m);
    m->frameNumber = in.u32();
    m->lensPosition = static_cast<int16_t>(in.u16());
    uint32_t lux = in.u32();
    memcpy(&m->lux, &lux, 4);  // any bits, not-a-number too
    m->width = in.u16();
    m->height = in.u16();
    m->analogGain = in.u16();
    m->digitalGain = in.u16();
    return b;
}

void property(CRemoteFrameFilter& f, uint32_t group, camera_fuzz::Reader& in) {
    const uint32_t id = group | in.u8() % 6;
    uint32_t value = in.u32();
    if (in.u8() & 1) f.PropertyRead(id, &value);
    else f.PropertyWrite(id, value, -1);
}

void pyramid(Rig& r, camera_fuzz::Reader& in) {
    CBuffer* p = r.pyramids.Get(0);
    CBuffer* m = record(r, in);
    if (!p || !m) {
        if (p) p->Release(false, false);
        if (m) m->Release(false, false);
        return;
    }
    const unsigned n = 1 + in.u8() % 3;
    const void* at[3];
    unsigned long sizes[3], strides[3], payloads[3];
    for (unsigned k = 0; k < n; ++k) {
        at[k] = p->BlockAddress(k);
        sizes[k] = kPlaneBytes;
        strides[k] = in.u16() % 512;
        payloads[k] = in.u16() % (kPlaneBytes + 1);
        auto* d = static_cast<uint8_t*>(p->BlockAddress(k));
        for (unsigned long i = 0; i < kPlaneBytes; ++i) d[i] = static_cast<uint8_t>(in.u8() ^ (i * 37));
    }
    p->Link(p->Tag(), n, at, sizes, strides, payloads);
    uint8_t trailer[8];
    in.bytes(trailer, sizeof trailer);
    CBuffer* b[2] = {p, m};
    ruzMsg msg;
    if (msg.SetBuffers(0, in.u8() % 3, b, in.u8() % 9, trailer)) r.blurIn.Post(&msg, 0);
    p->Release(false, false);
    m->Release(false, false);
}

void raw(Rig& r, camera_fuzz::Reader& in) {
    CBuffer* img = r.images.Get(0);
    CBuffer* m = record(r, in);
    if (img) {
        auto* d = static_cast<uint8_t*>(img->BlockAddress(0));
        for (unsigned long i = 0; i < kImageBytes; ++i) d[i] = static_cast<uint8_t>(in.u8() + i);
        img->PayloadSet(in.u16() % (kImageBytes + 1));
    }
    CBuffer* b[2] = {img, m};
    ruzMsg msg;
    if (msg.SetBuffers(0, 2, b, 0, nullptr)) r.spdIn.Post(&msg, 0);
    if (img) img->Release(false, false);
    if (m) m->Release(false, false);
}

void run_one(const uint8_t* bytes, size_t size) {
    camera_fuzz::Reader in{bytes, size};
    Rig r;
    for (CPipe* p : {&r.blurOut, &r.spdOut}) p->AttachFilter(&r.reader);
    {
        CBlurM blur("BlurM0", nullptr, 118, 0);
        CSPD spd("SPD0", nullptr, 110, 0);
        blur.BindInput(0, &r.blurIn);
        blur.BindOutput(0, &r.blurOut);
        spd.BindInput(0, &r.spdIn);
        spd.BindOutput(0, &r.spdOut);
        blur.Start();
        spd.Start();
        while (in.more()) {
            switch (in.u8() % 4) {
                case 0: property(blur, 0x6700, in); break;
                case 1: property(spd, 0x6A00, in); break;
                case 2: pyramid(r, in); break;
                default: raw(r, in); break;
            }
            ZIV_scheduler_pause(20000);
            drain(r.blurOut);
            drain(r.spdOut);
        }
        ZIV_scheduler_pause(50000);
        blur.Stop();
        spd.Stop();
        drain(r.blurOut);
        drain(r.spdOut);
        blur.BindInput(0, nullptr);
        spd.BindInput(0, nullptr);
    }
    if (!whole(r.pyramids) || !whole(r.images) || !whole(r.meta)) ziv_fuzz::fail("a frame's buffer was kept");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 400000000, "an input's steps did not end within its time");
}

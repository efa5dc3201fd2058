// The phase-detection filter under the fuzzing engine: an input is a
// script of steps (zeros past its end), each either a command record of
// opcode 0-11 for any channel with any length and content (a configure
// record with a descriptor pointer of the table or any other), or an
// AF-engine message or a PDE filter's shift map on channel 0 or 1: zero to
// three buffers, the frame record in part or whole and of any content, the
// data of any size.
// A step may also be a property record of an id in 1920-1943 with any
// value, or a region-of-interest record of the ROI service (faces, other
// objects, their counts and boxes of any content) that the next frames'
// object lists are built from, with the processing-window service's sizes
// of any value. Whatever arrives: the task takes every post, no buffer is
// kept (the record, data and result pools are whole once the filter stops).
#include <cstring>
#include <vector>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/algorithms/pdaf/pdaf_filter.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/fuzz_reader.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace {

constexpr unsigned long kAlign = 64, kZero = 0, kMetaBytes = sizeof(sMetaData), kDataBytes = 2048,
                        kResultBytes = CPDAFResult::kBytes;
const PDAF::SensorUnit kUnit = {};

// Every buffer of the pool can be taken: none was kept.
bool whole(CBufferPool& p) {
    CBuffer* taken[16] = {};
    unsigned long n = 0;
    while (n < p.BufferCount() && n < 16 && (taken[n] = p.Get(0))) ++n;
    const bool all = n == p.BufferCount();
    for (unsigned long i = 0; i < n; ++i) taken[i]->Release(false, false);
    return all;
}

struct Rig {
    CPipe afe[2] = {{"AFEProc2PDAF", nullptr, 8}, {"AFEProc2PDAF", nullptr, 8}};
    CPipe pde[2] = {{"PDEDxPDAF", nullptr, 8}, {"PDEDxPDAF", nullptr, 8}};
    CPipe caf[2] = {{"ICPDAFToCAF", nullptr, 8}, {"ICPDAFToCAF", nullptr, 8}};
    CBufferPoolStatic results[2] = {{"PDAFMetadata", nullptr, 4, 1, &kResultBytes, &kAlign, &kZero},
                                    {"PDAFMetadata", nullptr, 4, 1, &kResultBytes, &kAlign, &kZero}};
    CBufferPoolStatic meta{"Meta", nullptr, 4, 1, &kMetaBytes, &kAlign, &kZero};
    CBufferPoolStatic data{"Data", nullptr, 4, 1, &kDataBytes, &kAlign, &kZero};
    std::vector<uint8_t> updates = std::vector<uint8_t>(PDAF::PixelEngine::TaskPool::PoolBytes(3));
    CObject reader{"Reader", nullptr};
};

void drain(CPipe& p) {
    ruzMsg m;
    while (p.Pend(&m, 0) == 0)
        if (m.Kind() == eRuzMsgBuffers)
            for (uint64_t i = 0; i < m.BufferCount() && i < 4; ++i)
                if (m.Buffers()[i]) m.Buffers()[i]->Release(false, false);
}

void command(CPDAF& f, camera_fuzz::Reader& in) {
    const int32_t opcode = in.u8() % 12;
    uint8_t record[80] = {};
    const uint64_t ch = in.u8() % 8;
    memcpy(record, &ch, 8);
    size_t n = in.u8() % (sizeof record + 1);
    in.bytes(record, n);
    if ((opcode == CPDAF::kPropertyWrite || opcode == CPDAF::kPropertyRead) && (in.u8() & 1)) {
        const uint32_t id = 1920 + in.u8() % 24, value = in.u32();
        memcpy(record + CPDAF::kDataAt, &id, 4);
        memcpy(record + CPDAF::kDataAt + 4, &value, 4);
        if (n < CPDAF::kDataAt + 8) n = CPDAF::kDataAt + 8;
    }
    if (opcode == CPDAF::kConfigure && (in.u8() & 1)) {
        // A well-formed configuration: a descriptor of the table and the unit.
        const PDAF::Sensor s = {PDAF::SensorDescr::Get(in.u8() % 14),
                                &kUnit,
                                {0, 0, static_cast<int32_t>(in.u16()), static_cast<int32_t>(in.u16())},
                                1,
                                1};
        memcpy(record + CPDAF::kDataAt, &s, sizeof s);
    }
    sCIOObjectCmd cmd{};
    const size_t length = n > CPDAF::kDataAt + sizeof(PDAF::Sensor) ? n : CPDAF::kDataAt + sizeof(PDAF::Sensor);
    if (!cmd.msg.SetCmd(0, opcode, in.u8() & 1 ? length : n, record)) return;
    f.Cmd(&cmd, -1);
}

// An ROI record of the channel's camera, stamped now, its lists and
// counts of any content.
void objects(camera_fuzz::Reader& in) {
    static _sROIInfoNode node;
    memset(node.bytes, 0, sizeof node.bytes);
    const uint32_t ch = in.u8() & 1;
    in.bytes(node.bytes, in.u16() % (sizeof node.bytes + 1));
    const uint64_t now = IspTimeCodeGet();
    memcpy(node.bytes + _sROIInfoNode::kTimestampAt, &now, 8);
    memcpy(node.bytes + _sROIInfoNode::kChannelAt, &ch, 4);
    memcpy(node.bytes + _sROIInfoNode::kHistoryChannelAt, &ch, 4);
    if (CROIService::instance) CROIService::instance->AddROI(1, &node);
    if (CProcWindowService::instance)
        CProcWindowService::instance->SensorCfgSet(ch, 0, in.u16(), in.u16(), false, false);
}

void frame(Rig& r, camera_fuzz::Reader& in) {
    const uint8_t to = in.u8();
    const unsigned long ch = to & 1;
    CPipe& pin = (to & 2) ? r.pde[ch] : r.afe[ch];
    const unsigned count = in.u8() % 4;
    CBuffer* bufs[3] = {};
    for (unsigned i = 0; i < count; ++i) {
        const bool record = i == 0 ? (in.u8() & 3) != 0 : (in.u8() & 3) == 0;
        CBuffer* b = record ? r.meta.Get(0) : r.data.Get(0);
        if (!b) continue;
        auto* p = static_cast<uint8_t*>(b->BlockAddress(0));
        const uint32_t size = record ? kMetaBytes : kDataBytes;
        memset(p, 0, size);
        const size_t n = in.u16() % (size + 1);
        in.bytes(p, n);
        b->PayloadSet(in.u16() % (size + 1));
        bufs[i] = b;
    }
    ruzMsg msg;
    if (msg.SetBuffers(0, count, bufs, 0, nullptr)) pin.Post(&msg, 0);
    for (CBuffer* b : bufs)  // the pipe holds its own references
        if (b) b->Release(false, false);
}

void run_one(const uint8_t* bytes, size_t size) {
    camera_fuzz::Reader in{bytes, size};
    Rig r;
    for (CPipe& p : r.caf) p.AttachFilter(&r.reader);
    CROIService roi("ROI", nullptr, 8, 0);
    CProcWindowService windows("ProcWin", nullptr, 0);
    {
        CPDAF f("FlowPDAF", nullptr, 116, 6);
        volatile unsigned long* signals[3] = {f.completionSignal(0), f.completionSignal(1), f.completionSignal(2)};
        for (unsigned long ch = 0; ch < 2; ++ch) {
            f.BindInput(ch, 0, CPDAF::kInAFE, &r.afe[ch]);
            f.BindInput(ch, 0, CPDAF::kInShiftMap, &r.pde[ch]);
            f.BindOutput(ch, 0, CPDAF::kOutCAF, &r.caf[ch]);
            f.BindBufferPool(ch, 0, 0, &r.results[ch]);
        }
        f.taskPool().initWith(&f, 3, signals, r.updates.data(), r.updates.size());
        f.Start();
        f.ChannelStart(0);
        f.ChannelStart(1);
        while (in.more()) {
            const uint8_t step = in.u8();
            if (step & 1) command(f, in);
            else if ((step & 6) == 6) objects(in);
            else frame(r, in);
            ZIV_scheduler_pause(2000);
            for (CPipe& p : r.caf) drain(p);
        }
        ZIV_scheduler_pause(20000);
        f.ChannelStop(0, -1);
        f.ChannelStop(1, -1);
        f.Stop();
        for (CPipe& p : r.caf) drain(p);
        for (unsigned long ch = 0; ch < 2; ++ch) {
            f.BindInput(ch, 0, CPDAF::kInAFE, nullptr);
            f.BindInput(ch, 0, CPDAF::kInShiftMap, nullptr);
        }
    }
    if (!whole(r.meta) || !whole(r.data)) ziv_fuzz::fail("a frame's buffer was kept");
    if (!whole(r.results[0]) || !whole(r.results[1])) ziv_fuzz::fail("a result buffer was kept");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's steps did not end within its time");
}

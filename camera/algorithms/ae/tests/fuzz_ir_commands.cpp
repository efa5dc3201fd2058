// The infrared exposure filter's records under the fuzzing engine: an
// input is a script of steps, each an operation byte and its bytes (zeros
// past the input's end): the flow commands with any flow, option and
// parameter on any channel, repeat sequences of any bytes (or none),
// bracketing requests of any type, count and tables, frames of any strobe
// type, finished capture, bracketing flags and counter, face-detection
// sections of any offset, count and entries, GMC notifications and waits
// in virtual time. Whatever arrives: the operation mode stays one the
// flows know, no timer runs outside a flow, every buffer goes back and
// the firmware never stops.
#include <string.h>

#include <vector>

#include "camera/algorithms/ae/ae_ir_filter.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/tests/camera_fuzz.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_reader.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using camera_fuzz::Reader;
constexpr uint64_t kIR = 3;

struct Rig {
    CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
    camtest::aerig::Inputs in;
    const unsigned long outBytes = CAECorvaneIR::kResultBytes;
    CBufferPoolStatic out{"AEFLASHDATA", nullptr, 4, 1, &outBytes, &camtest::aerig::kAlign, &camtest::aerig::kZero};
    static constexpr unsigned long kHostBytes = 1024;
    CBufferPoolStatic host{"Host", nullptr, 2, 1, &kHostBytes, &camtest::aerig::kAlign, &camtest::aerig::kZero};
    CPipe stat{"Algo2AE", nullptr, 8}, ic{"AE2IC", nullptr, 64}, fd{"FD2AE", nullptr, 4}, gmc{"GMC2AE", nullptr, 4};
    camtest::aerig::Sink sink{&ic, false};
    CAECorvaneIR ir{"AEIR03", nullptr};
    uint8_t tables[CAEBase::kBracketTablesBytes] = {};
    uint32_t frame = 0;
    Rig() {
        ir.BindInput(kIR, 0, 0, &stat);
        ir.BindInput(kIR, 0, CAECorvaneIR::kInFD, &fd);
        ir.BindInput(kIR, 0, CAECorvaneIR::kInGMC, &gmc);
        ir.BindOutput(kIR, 0, 0, &ic);
        ir.BindBufferPool(kIR, 0, 0, &out);
        ir.ChannelStart(kIR);
    }
    ~Rig() {
        ir.ChannelStop(kIR, -1);
        delete registry;
    }
    void Face(Reader& r) {
        CBuffer* b = host.Get(0);
        if (!b) return;
        auto* p = static_cast<uint8_t*>(b->BlockAddress(0));
        memset(p, 0, kHostBytes);
        const uint32_t at = r.u16() % 1100;
        memcpy(p + aecore::kFDOffsetAt, &at, 4);
        const uint32_t ae = r.u16();
        memcpy(p + aecore::kAEOffsetAt, &ae, 4);
        if (at + 8 < kHostBytes) {
            const uint16_t count = r.u16();
            memcpy(p + at + 4, &count, 2);
            r.bytes(p + at + 8, kHostBytes - at - 8 < 96 ? kHostBytes - at - 8 : 96);
        }
        ruzMsg msg;
        if (msg.SetBuffers(0, 1, &b, 0, nullptr)) fd.Post(&msg, 0);
        b->Release(false, false);
    }
    void Check() {
        if (ir.OperationModeNow() > 8) ziv_fuzz::fail("an operation mode no flow knows");
        if (ir.FlowState() == aeir::kNonTAVI && ir.TimerRunning()) ziv_fuzz::fail("the flow timer runs outside a flow");
    }
    void run_one(const uint8_t* data, size_t size) {
        Reader r{data, size};
        for (int step = 0; step < 64 && r.at < r.size; ++step) {
            const uint8_t op = r.u8() % 8;
            const uint64_t ch = r.u8() % 8 == 0 ? r.u8() : kIR;
            switch (op) {
                case 0: {
                    const uint8_t flow = r.u8() % 6;
                    ir.TAVIStart(ch, flow, r.u32(), r.u8() % 5, r.u32());
                    break;
                }
                case 1: ir.TAVIStop(ch); break;
                case 2: {
                    sAEProjectorRepeatSequenceParams p;
                    r.bytes(&p, sizeof p);
                    ir.ProjectorRepeatParamsSet(ch, r.u8() % 8 ? &p : nullptr, true);
                    break;
                }
                case 3: {
                    CAEBase::sAEBracketingParams p{};
                    const uint8_t t = r.u8();
                    p.type = t < 200 ? 9 + t % 7 : r.u32();
                    r.bytes(p.bytes, 3);
                    p.count = r.u8() % 16;
                    const uint8_t mask = r.u8();
                    p.tables[0] = mask & 1 ? tables : nullptr;
                    p.tables[1] = mask & 2 ? tables + 240 : nullptr;
                    p.tables[2] = mask & 4 ? tables + 288 : nullptr;
                    ir.BracketingParamsSet(ch, &p, true);
                    break;
                }
                case 4: {
                    const uint8_t k = r.u8();
                    in.strobeType = k % 5;
                    in.bracketDone = r.u8() % 16;
                    in.bracketStep = r.u8() & 1;
                    in.aeBracketing = r.u8() % 4;
                    in.aeCounter = r.u8() % 4 ? ir.Record(kIR)->updateCounter : r.u16();
                    in.frameRateQ8 = r.u16();
                    in.Post(stat, ++frame, r.u8());
                    break;
                }
                case 5: Face(r); break;
                case 6: {
                    CBuffer* b = host.Get(0);
                    ruzMsg msg;
                    if (b && msg.SetBuffers(0, 1, &b, 0, nullptr)) gmc.Post(&msg, 0);
                    if (b) b->Release(false, false);
                    break;
                }
                default: break;
            }
            ZIV_scheduler_pause(op == 7 ? (r.u8() + 1u) * 4000u : 3000u);
            Check();
        }
        ir.TAVIStop(kIR);
        ZIV_scheduler_pause(3000);
        Check();
        CBuffer* b[2] = {host.Get(0), host.Get(0)};
        if (!b[0] || !b[1]) ziv_fuzz::fail("a host buffer was not given back");
        for (CBuffer* k : b)
            if (k) k->Release(false, false);
    }
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzRigInOneRun<Rig>(inputs, 400000000, "an input's commands did not end within their time");
}

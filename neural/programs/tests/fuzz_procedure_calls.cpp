// Procedure calls under the fuzzing engine, on one loaded program and its
// process. An input is a flags byte (bit 0: the call check on), then edits
// of a good call record (its header, statistics and four buffers): an
// offset byte and a value byte each. Whatever the host writes, a call the
// firmware takes reaches the engine naming only the process's own head-TD
// copies and buffers inside the shared region; a call it refuses reaches
// nothing; every call slot comes back.
#include <cstring>

#include "fake_loop.h"
#include "framework/boot/handshake.h"
#include "neural/programs/program_manager.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"
#include "program_fixture.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace nvtest;

constexpr size_t kSpan = 96 + 48 * 4;  // the header, the statistics and four buffers

sCTrevCmdProcedureCall good_call(uint32_t proc) {
    sCTrevCmdProcedureCall c{};
    c.cmdId = 0x204;
    c.processId = proc;
    c.priority = 2;
    c.uuid = 1;
    c.nbrOfBuffers = 2;
    descriptor(c.buffers[0], true, 10, 0, kBase + 0x59000, 0x100);
    descriptor(c.buffers[1], true, 11, 1, kBase + 0x5A000, 0x100);
    descriptor(c.statsBuffer, true, 0, 0, kBase + 0x5B000, 72);
    return c;
}

struct Calls {
    CVektProgramManagerKusk& m;
    FakeLoop& engine;
    uint32_t proc;
    uint64_t copiesBase, copiesEnd;

    void one(const uint8_t* data, size_t size) {
        sCTrevCmdProcedureCall c = good_call(proc);
        auto* bytes = reinterpret_cast<uint8_t*>(&c);
        for (size_t pos = 1; pos + 2 <= size; pos += 2) bytes[8 + data[pos] % (kSpan - 8)] = data[pos + 1];
        m.propertyWrite(0x10A6, size ? data[0] & 1 : 0);
        const size_t before = engine.reqs.size();
        const int rc = m.RunProc(&c, 1, 1);
        if ((rc == 0) != (engine.reqs.size() == before + 1))
            ziv_fuzz::fail("a call's answer disagrees with what reached the engine");
        if (rc == 0) {
            check(engine.reqs.back().r);
            engine.complete(engine.reqs.size() - 1, eVektRequestCallBackEvent_done);
        }
        engine.reqs.clear();
        if (m.CallsInFlight(proc) != 0) ziv_fuzz::fail("a call slot did not come back");
    }

    void check(const _sEngineRequest& q) {
        if (q.hwSetInfo.tdAddr < copiesBase || q.hwSetInfo.tdAddr >= copiesEnd)
            ziv_fuzz::fail("a call names a TD outside the process's copies");
        if (q.priority > 7) ziv_fuzz::fail("a call's priority past the engine's");
        for (uint32_t b = 0; b < kEngineBarSlots; ++b)
            if (q.bar[b] && !RuzInSharedRegion(q.bar[b], 1))
                ziv_fuzz::fail("a call's buffer outside the shared region");
        if (q.statsAddr && !RuzInSharedRegion(q.statsAddr, q.statsSize))
            ziv_fuzz::fail("a call's statistics outside the shared region");
    }
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    NeuralRig r;
    r.run(
        [&] {
            HostChannels host;
            FakeLoop engine;
            CVektProgramManagerKusk m(0x5072676D, 20, 100);
            Program p;
            sCTrevCmdProgramLoad* load = p.build();
            callableProcedure();
            if (m.AddProgram(load) != 0) return ziv_fuzz::fail("the good program would not load");
            const uint32_t proc = m.CreateProcess(0, nullptr);
            const auto* info = m.GetProcInfo(proc, 0);
            if (info == nullptr) return ziv_fuzz::fail("the good program's process has no procedure");
            Calls calls{m, engine, proc, info->base, uint64_t{info->base} + info->slotSize * kCallSlotsPerProcess};
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) calls.one(data, size);
            if (m.TerminateProcess(0, proc) != 0) ziv_fuzz::fail("the process would not end");
        },
        ~uint64_t{0} >> 8);
    if (r.r.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + r.r.f.h.halt_message());
}

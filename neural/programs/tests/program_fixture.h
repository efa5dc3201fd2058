// A small program laid in host-shared memory for the checker and program
// object tests: one generic section with two buffers, N TDs chained in a
// TD section (each one Cfg register block), their properties, one or more
// engine operations and one type-2 procedure. Tests break one field and
// see the right refusal.
#pragma once
#include <string.h>

#include <vector>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/heap/ruz_heap.h"
#include "neural/drivers/td_drv.h"
#include "neural/programs/program_format.h"

namespace nvtest {

inline constexpr uint64_t kBase = ruzhost::kLocalSharedBase + 0x100000;
inline constexpr uint64_t kGeneric = kBase, kTd = kBase + 0x10000, kTdProp = kBase + 0x20000, kOps = kBase + 0x30000,
                          kProcs = kBase + 0x40000, kKernelProp = kBase + 0x48000, kCall = kBase + 0x50000,
                          kLoad = kBase + 0x58000;
inline constexpr uint32_t kTdBytes = 48;

// The program object's register image (3 MiB) needs a framework heap
// larger than the kernel's.
inline constexpr size_t kHeapBytes = 8u << 20;
alignas(4096) inline uint8_t gHeapRam[kHeapBytes];
// Every run boots the firmware afresh, its heap's state cleared with it:
// the framework heap is laid again whenever it is not there.
inline void frameworkHeap() {
    if (_ruzHeapSize() == 0) _ruzHeapInit(gHeapRam, kHeapBytes);
}

template <typename T>
T* at(uint64_t a) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(a));
}

inline void descriptor(sCTrevBufferDescriptor& d, bool valid, uint32_t index, uint32_t type, uint64_t buffer,
                       uint64_t size) {
    memset(&d, 0, sizeof d);
    d.valid = valid;
    d.bufferIndex = index;
    d.type = type;
    d.buffer = buffer;
    d.size = size;
}

struct Program {
    uint32_t tds = 2;
    std::vector<std::pair<uint16_t, uint16_t>> ops{{0, 1}};

    sCTrevCmdProgramLoad* load() { return at<sCTrevCmdProgramLoad>(kLoad); }
    sCTrevCmdProgramGenericSection* generic() { return at<sCTrevCmdProgramGenericSection>(kGeneric); }
    sCTrevCmdProgramTDSectionListHeader* tdProp() { return at<sCTrevCmdProgramTDSectionListHeader>(kTdProp); }
    sCTrevCmdProgramOperationSectionListHeader* opsHdr() {
        return at<sCTrevCmdProgramOperationSectionListHeader>(kOps);
    }
    uint8_t* td(uint32_t i) { return at<uint8_t>(kTd + i * kTdBytes); }
    uint32_t word(uint32_t i, unsigned w) {
        uint32_t v;
        memcpy(&v, td(i) + 4 * w, 4);
        return v;
    }
    void setWord(uint32_t i, unsigned w, uint32_t v) { memcpy(td(i) + 4 * w, &v, 4); }

    // Lays it all out; task ids restart at 0 in every operation.
    sCTrevCmdProgramLoad* build() {
        frameworkHeap();
        if (!CTrevTDDrv::pInstance) createCTrevTDDrv("TrevTDDrv", nullptr, nullptr);
        RuzHostWire(kBase, 0x60000);
        memset(at<void>(kBase), 0, 0x60000);
        auto* g = generic();
        g->maxVektUsed = 1;
        g->nbrOfNe = 1;
        g->totalBufferNbr = 2;
        descriptor(g->buffers[0], true, 10, 0, kBase + 0x59000, 0x100);
        descriptor(g->buffers[1], true, 11, 1, kBase + 0x5A000, 0x100);
        auto* p = tdProp();
        p->tot = tds;
        for (uint32_t i = 0; i < tds; ++i) {
            uint32_t id = i;
            for (auto& [s, e] : ops)
                if (i >= s && i <= e) id = i - s;
            setWord(i, 0, id);
            setWord(i, 1, (kTdBytes / 4 - 1) << 16);
            setWord(i, 7, i + 1 < tds ? (i + 1) * kTdBytes : 0);
            setWord(i, 8, 1u << 24);
            setWord(i, 10, 0x34);  // one value for the Cfg register
            setWord(i, 11, 0);
            p->prop[i].taskId = id;
            p->prop[i].offset = i * kTdBytes;
            p->prop[i].len = kTdBytes;
        }
        auto* o = opsHdr();
        o->tot = static_cast<uint32_t>(ops.size());
        for (size_t k = 0; k < ops.size(); ++k) {
            auto& v = o->ops[k].data.vektOp;
            o->ops[k].opType = 0;
            v.tdStart = ops[k].first;
            v.tdEnd = ops[k].second;
            v.nbrOfNe = 1;
            v.nbrOfLocalbarSetup = 2;
            v.bar[0] = {0, 10};
            v.bar[1] = {1, 5};  // the TD section itself
        }
        auto* procs = at<sCTrevCmdProgramProcedureSectionListHeader>(kProcs);
        procs->tot = 1;
        procs->proc[0] = {24, 32};
        const uint32_t type2 = 2;
        memcpy(at<uint8_t>(kProcs) + 24 + 4, &type2, 4);
        auto* l = load();
        memset(l, 0, sizeof *l);
        l->cmdId = 0x200;
        descriptor(l->genericSection, true, 1, 0, kGeneric, kGenericHeaderBytes + 48 * 2);
        descriptor(l->tdSection, true, 5, 0, kTd, uint64_t{tds} * kTdBytes);
        descriptor(l->tdPropSection, true, 4, 0, kTdProp, 4 + 48ull * tds);
        descriptor(l->operationSection, true, 2, 0, kOps, 4 + 272ull * ops.size());
        descriptor(l->procedureSection, true, 3, 0, kProcs, 56);
        return l;
    }
};

// A program of `n` engine operations of one TD each.
inline sCTrevCmdProgramLoad* operations(Program& p, uint32_t n) {
    p.tds = n;
    p.ops.clear();
    for (uint32_t i = 0; i < n; ++i) p.ops.push_back({uint16_t(i), uint16_t(i)});
    return p.build();
}

// Makes the program's procedure a type-0 one of operation 0 (one mask, the
// engine's run action), which a procedure call can run.
inline void callableProcedure() {
    auto* rec = at<uint8_t>(kProcs) + 24;
    memset(rec, 0, 32);
    const uint32_t masks = 1;
    const uint64_t action = 8;
    memcpy(rec + 8, &masks, 4);
    memcpy(rec + 24, &action, 8);
}

// Whether a loaded program's operation is chained into one network ending
// at the last TD its lists name, read where the load command places them
// (the host may have moved any): with one operation the last of the TD
// properties (it runs them all), else the first operation's end. Only an
// engine operation is chained.
inline bool networkEndsAtLastTd(const sCTrevCmdProgramLoad* load) {
    const auto* ops = at<sCTrevCmdProgramOperationSectionListHeader>(load->operationSection.buffer);
    const auto* props = at<sCTrevCmdProgramTDSectionListHeader>(load->tdPropSection.buffer);
    if (ops->ops[0].opType != 0) return true;
    const uint32_t last = ops->tot <= 1 ? props->tot - 1 : ops->ops[0].data.vektOp.tdEnd;
    const uint8_t* td = at<uint8_t>(load->tdSection.buffer) + props->prop[last].offset;
    uint32_t w0, w7;
    memcpy(&w0, td, 4);
    memcpy(&w7, td + 28, 4);
    return ((w0 >> 25) & 1) == 1 && w7 == 0;
}

}  // namespace nvtest

// Built-in programs for the server tests: the programs fixture's small
// program (generic section, TDs and their properties, operations, a
// procedure) copied section by section into a package of built-in
// programs, with a list of procedure-call records, laid at kPackage in
// host-shared memory.
#pragma once
#include <string.h>

#include <vector>

#include "neural/builtin/vekt_server.h"
#include "neural/builtin/tests/vfpp_builder.h"
#include "neural/programs/program_manager.h"
#include "neural/programs/tests/program_fixture.h"

namespace nvtest {

inline constexpr uint64_t kPackage = ruzhost::kLocalSharedBase + 0x160000;  // after the programs fixture
inline constexpr uint64_t kPackageRoom = 0x80000;

inline std::vector<uint8_t> bytesAt(uint64_t a, uint64_t n) {
    const uint8_t* p = at<uint8_t>(a);
    return std::vector<uint8_t>(p, p + n);
}

// `calls` procedure-call records, procedure i with `buffers` descriptors
// whose sizes are 0x100.
inline std::vector<uint8_t> procedureCalls(uint32_t calls, uint32_t buffers = 2) {
    std::vector<uint8_t> out(sizeof(sCTrevCmdProcedureCall) * calls, 0);
    for (uint32_t i = 0; i < calls; ++i) {
        sCTrevCmdProcedureCall c{};
        c.cmdId = 0x204;
        c.procedureId = i;
        c.nbrOfBuffers = buffers;
        for (uint32_t b = 0; b < buffers; ++b) descriptor(c.buffers[b], true, 10 + b, b, 0, 0x100);
        memcpy(out.data() + i * sizeof c, &c, sizeof c);
    }
    return out;
}

// One built-in program made of the fixture program's sections. `type0`
// turns its procedure into one that starts operation 0 on the engine.
inline VfppProgram builtinProgram(uint32_t id, bool type0 = true, uint32_t calls = 1) {
    frameworkHeap();
    Program prog;
    sCTrevCmdProgramLoad* l = prog.build();
    for (uint32_t i = 0; i < prog.tds; ++i) prog.setWord(i, 6, 1u << 16);  // chained from BAR 1, the TD section
    if (type0) {
        uint8_t* procs = at<uint8_t>(kProcs);
        memset(procs, 0, 72);
        const uint32_t one = 1;
        const uint64_t rec = 24, len = 48, action = 28;
        memcpy(procs, &one, 4);
        memcpy(procs + 8, &rec, 8);
        memcpy(procs + 16, &len, 8);
        memcpy(procs + rec + 8, &one, 4);      // one event mask
        memcpy(procs + rec + 24, &action, 8);  // the action, counted from byte 4
        l->procedureSection.size = 72;
    }
    VfppProgram p{id};
    auto add = [&](uint32_t sid, const sCTrevBufferDescriptor& d) {
        p.sections.push_back({sid, bytesAt(d.buffer, d.size)});
    };
    p.sections.push_back({eVfppLoadTemplate, std::vector<uint8_t>(reinterpret_cast<uint8_t*>(l),
                                                                  reinterpret_cast<uint8_t*>(l) + sizeof *l)});
    add(eVfppGeneric, l->genericSection);
    add(eVfppTd, l->tdSection);
    add(eVfppTdProp, l->tdPropSection);
    add(eVfppOperation, l->operationSection);
    add(eVfppProcedure, l->procedureSection);
    if (calls) p.sections.push_back({eVfppProcCalls, procedureCalls(calls)});
    return p;
}

// Lays the package in shared memory, wired; its descriptor.
inline sCTrevBufferDescriptor layPackage(const std::vector<uint8_t>& bytes) {
    frameworkHeap();
    RuzHostWire(kPackage, kPackageRoom);
    memset(at<void>(kPackage), 0, kPackageRoom);
    memcpy(at<void>(kPackage), bytes.data(), bytes.size());
    sCTrevBufferDescriptor d{};
    d.valid = 1;
    d.buffer = kPackage;
    d.size = bytes.size();
    return d;
}

}  // namespace nvtest

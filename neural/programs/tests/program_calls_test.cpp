// Processes and procedure calls: the head-TD copies of a process, a call
// turned into an engine request (TD copy, BARs, priority, statistics
// header), its completion reported to the host or to the caller, the
// refusals of calls the host got wrong, and a process ended while its
// calls are in the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "neural/controller/rpc_client.h"
#include "neural/programs/debug_events.h"
#include "neural/programs/program_manager.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"
#include "fake_loop.h"
#include "program_fixture.h"

namespace nvtest {
namespace {

using fwtest::gPrinted;

constexpr uint64_t kIn = kBase + 0x59000, kOut = kBase + 0x5A000, kStats = kBase + 0x5B000;

using Engine = FakeLoop;

// A program of one engine operation (two TDs) and one type-0 procedure.
sCTrevCmdProgramLoad* typeZeroProgram(Program& p) {
    sCTrevCmdProgramLoad* load = p.build();
    callableProcedure();
    auto& op = p.opsHdr()->ops[0].data.vektOp;  // BAR 2 takes the output buffer
    op.nbrOfLocalbarSetup = 3;
    op.bar[2] = {2, 11};
    return load;
}

sCTrevCmdProcedureCall* call(uint32_t proc, uint32_t priority, uint64_t uuid) {
    static sCTrevCmdProcedureCall c;
    memset(&c, 0, sizeof c);
    c.cmdId = 0x204;
    c.programId = 0;
    c.processId = proc;
    c.priority = priority;
    c.uuid = uuid;
    c.nbrOfBuffers = 2;
    descriptor(c.buffers[0], true, 10, 0, kIn, 0x100);
    descriptor(c.buffers[1], true, 11, 1, kOut, 0x100);
    descriptor(c.statsBuffer, true, 0, 0, kStats, 72);
    return &c;
}

uint32_t rd32(uint64_t a) {
    uint32_t v;
    memcpy(&v, at<void>(a), 4);
    return v;
}

// Program events {id 0x300: uuid, program, process, procedure, type} seen.
struct Event {
    uint64_t uuid;
    uint32_t type;
};
std::vector<Event> programEvents(HostChannels& host) {
    std::vector<Event> out;
    for (const auto& m : host.seen()) {
        uint16_t id;
        memcpy(&id, at<void>(m.address + 4), 2);
        if (id != 0x300) continue;
        Event e;
        memcpy(&e.uuid, at<void>(m.address + 8), 8);
        e.type = rd32(m.address + 28);
        out.push_back(e);
    }
    return out;
}

template <typename Body>
void withManager(Body body) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        auto* rpc = new CRPCClient("RPCDaemon", nullptr, 20, host.manager(), 1, 20);
        Engine engine;
        {
            CVektProgramManagerKusk manager(0x5072676D, 20, 100);
            Program p;
            ASSERT_EQ(manager.AddProgram(typeZeroProgram(p)), 0u) << gPrinted;
            body(host, engine, manager, p);
        }
        delete rpc;
    });
}

TEST(ProgramManager, ProcessesCopyTheHeadTdOfEveryOperation) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        Program p;
        p.tds = 4;
        p.ops = {{0, 2}, {3, 3}};
        ASSERT_EQ(manager.AddProgram(p.build()), 0u) << gPrinted;
        const uint32_t proc = manager.CreateProcess(0, nullptr);
        ASSERT_EQ(proc, 0u);
        const auto* info = manager.GetProcInfo(proc, 0);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->slotSize, 1024u);  // 48-byte head TDs, rounded up to 1 KiB
        EXPECT_EQ(info->base % 1024, 0u);
        // Copy c of operation i at base + (2c + i) x slot: operation 1 starts
        // at TD 3, the last property entry.
        for (uint32_t c : {0u, 31u})
            for (uint32_t i : {0u, 1u})
                EXPECT_EQ(memcmp(at<void>(info->base + (2 * c + i) * 1024), p.td(3 * i), kTdBytes), 0) << c << i;
        EXPECT_EQ(manager.GetProcInfo(proc, 1), nullptr);  // another program's id
        EXPECT_EQ(manager.TerminateProcess(0, proc), 0);
        EXPECT_EQ(manager.GetProcInfo(proc, 0), nullptr);
        EXPECT_EQ(manager.TerminateProcess(0, proc), -1);  // ended already
        EXPECT_EQ(manager.statsBufferSizeGet(0, 10), 252u);
        EXPECT_EQ(manager.statsBufferSizeGet(0, 0xFFFFFFFFu), 20 * manager.Program(0)->getTotalDbgEvent() + 52);
    });
}

// Slots are as large as the largest head TD rounded up to 1 KiB: head TDs
// of 700 and 1500 bytes take 2048-byte slots, 2 x 32 of them.
TEST(ProgramManager, HeadTdsOf700And1500BytesTake2048ByteSlots) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        Program p;
        sCTrevCmdProgramLoad* load = operations(p, 2);
        // TD 1 moves to byte 700; each TD is filled to its length with
        // register blocks of at most 64 values.
        memmove(p.td(0) + 700, p.td(1), kTdBytes);
        for (const auto& [offset, len] : {std::pair{0u, 700u}, std::pair{700u, 1500u}}) {
            uint8_t* td = p.td(0) + offset;
            for (uint32_t pos = kTdBytes; pos < len;) {
                uint32_t n = std::min<uint32_t>(64, (len - pos) / 4 - 1);
                if (len - pos - 4 * (n + 1) == 4) --n;  // no 4-byte block is left over
                const uint32_t header = tdBlockHeader(0x1000, n);
                memcpy(td + pos, &header, 4);
                memset(td + pos + 4, 0, 4 * n);
                pos += 4 * (n + 1);
            }
        }
        p.tdProp()->prop[0].len = 700;
        p.tdProp()->prop[1].offset = 700;
        p.tdProp()->prop[1].len = 1500;
        load->tdSection.size = 2200;
        ASSERT_EQ(manager.AddProgram(load), 0u) << gPrinted;
        const uint32_t proc = manager.CreateProcess(0, nullptr);
        ASSERT_EQ(proc, 0u) << gPrinted;
        const auto* info = manager.GetProcInfo(proc, 0);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->slotSize, 2048u);
        EXPECT_LE(uint64_t{info->base} + 2 * 2048 * 32, info->block + 2 * 2048 * 32 + 1024);
        // The last copy of operation 1: slot 2 x 31 + 1.
        EXPECT_EQ(memcmp(at<void>(info->base + 63 * 2048), p.td(0) + 700, 1500), 0);
        EXPECT_EQ(manager.TerminateProcess(0, proc), 0);
    });
}

// Program ids run out at 256: the next load is refused and nothing of it is
// registered.
TEST(ProgramManager, The257thLoadIsRefused) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        Program p;
        for (uint32_t i = 0; i < kMaxPrograms; ++i) ASSERT_EQ(manager.AddProgram(p.build()), i) << gPrinted;
        EXPECT_EQ(manager.AddProgram(p.build()), 0xFFFFFFFFu);
        EXPECT_EQ(manager.ProgramsLoaded(), 256u);
        EXPECT_EQ(manager.DeleteProgram(17), 0);
        EXPECT_EQ(manager.AddProgram(p.build()), 17u);
    });
}

// Process ids run out at 512: the next creation says so and is refused.
// The host answers every block at one place, as the region holds fewer.
TEST(ProgramManager, The513thProcessIsRefused) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        Program p;
        ASSERT_EQ(manager.AddProgram(p.build()), 0u) << gPrinted;
        host.allocateAllAt(HostChannels::kAllocBase);
        for (uint32_t i = 0; i < kMaxProcesses; ++i) ASSERT_EQ(manager.CreateProcess(0, nullptr), i) << gPrinted;
        gPrinted.clear();
        EXPECT_EQ(manager.CreateProcess(0, nullptr), 0xFFFFFFFFu);
        EXPECT_NE(gPrinted.find("Create Process failed to allocate from pool"), std::string::npos) << gPrinted;
        EXPECT_EQ(manager.ProcessesLive(), 512u);
        EXPECT_EQ(manager.TerminateProcess(0, 300), 0);
        EXPECT_EQ(manager.CreateProcess(0, nullptr), 300u);
    });
}

TEST(ProgramManager, PropertiesSetTheirSwitches) {
    NeuralRig r;
    r.run([&] {
        CVektProgramManagerKusk manager(0x5072676D, 20, 100);
        EXPECT_EQ(manager.Flags(), kPmFlagBypass);
        EXPECT_EQ(manager.propertyWrite(0x10A3, 1), 0);
        EXPECT_EQ(manager.Flags() & kPmFlagDumps, kPmFlagDumps);
        EXPECT_EQ(manager.propertyWrite(0x10A3, 2), 0);  // only bit 0 of the value counts
        EXPECT_EQ(manager.Flags() & kPmFlagDumps, 0u);
        EXPECT_EQ(manager.propertyWrite(0x10C0, 0), 0);
        EXPECT_EQ(manager.Flags(), 0u);
        EXPECT_EQ(manager.propertyWrite(0x10A8, 7), 0);
        EXPECT_EQ(manager.RunToTdStop(), 7u);
        EXPECT_EQ(manager.propertyWrite(0x10A6, 0), 0);
        EXPECT_FALSE(manager.CheckOn());
        EXPECT_EQ(manager.propertyWrite(0x10FF, 1), -1);
    });
}

// The group-2 trace records the host got, in order: {code, values}.
struct TraceItem {
    uint32_t code, v[4];
    bool operator==(const TraceItem&) const = default;
};
std::vector<TraceItem> groupTwoTraces(HostChannels& host) {
    std::vector<TraceItem> out;
    for (const auto& m : host.seen()) {
        if ((rd32(m.address + 4) & 0xFFFF) != 0x103) continue;
        for (uint32_t i = 0, n = rd32(m.address + 12); i < n && i < 64; ++i) {
            const uint64_t r = m.address + 16 + 48 * i;
            const uint32_t word = rd32(r + 12);
            if ((word >> 8 & 0xFF) != 2) continue;
            out.push_back({word & 0xFF, {rd32(r + 16), rd32(r + 20), rd32(r + 24), rd32(r + 28)}});
        }
    }
    return out;
}

// A program's life told to the host: the manager, its load (the record's
// program id word), the program object made for it, process, call and
// completion (program, process, uuid high and low), the end of each, and
// the object going with the manager.
TEST(ProgramManager, TracesEachStepToTheHost) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        auto* rpc = new CRPCClient("RPCDaemon", nullptr, 20, host.manager(), 1, 20);
        rpc->PropertyWrite(0x1602, 1u << 2);
        Engine engine;
        {
            CVektProgramManagerKusk m(0x5072676D, 20, 100);
            Program p;
            sCTrevCmdProgramLoad* load = typeZeroProgram(p);
            load->programId = 9;
            ASSERT_EQ(m.AddProgram(load), 0u) << gPrinted;
            const uint32_t proc = m.CreateProcess(0, nullptr);
            ASSERT_EQ(proc, 0u);
            ASSERT_EQ(m.RunProc(call(proc, 2, 0x0000000A0000000Bull), 0, 0), 0);
            engine.complete(0, eVektRequestCallBackEvent_done);
            EXPECT_EQ(m.TerminateProcess(0, proc), 0);
            EXPECT_EQ(m.DeleteProgram(0), 0);
        }
        thrd_sleep(30000);  // a flush time for the last batch
        const std::vector<TraceItem> want = {{16, {}},
                                             {22, {9}},
                                             {48, {}},
                                             {23, {}},
                                             {18, {0}},
                                             {19, {0}},
                                             {26, {0, 0, 10, 11}},
                                             {27, {0, 0, 10, 11}},
                                             {30, {0, 0, 10, 11}},
                                             {31, {0, 0, 10, 11}},
                                             {20, {0, 0}},
                                             {21, {0, 0}},
                                             {24, {0}},
                                             {25, {0, 0}},
                                             {17, {}},
                                             {49, {}}};
        EXPECT_EQ(groupTwoTraces(host), want);
        delete rpc;
    });
}

TEST(ProcedureCall, BecomesAnEngineRequestAndReportsItsEnd) {
    withManager([](HostChannels& host, Engine& engine, CVektProgramManagerKusk& m, Program&) {
        const uint32_t proc = m.CreateProcess(0, nullptr);
        const uint32_t base = m.GetProcInfo(proc, 0)->base;
        memset(at<void>(kStats), 0xCC, 72);
        ASSERT_EQ(m.RunProc(call(proc, 2, 0x1122334455667788ull), 1, 1), 0) << gPrinted;
        ASSERT_EQ(engine.reqs.size(), 1u);
        const _sEngineRequest r = engine.reqs[0].r;
        EXPECT_EQ(r.id, 0u);
        EXPECT_EQ(r.hwSetInfo.tdAddr, base);
        EXPECT_EQ(r.hwSetInfo.totTdNbr, 2u);
        EXPECT_EQ(r.hwSetInfo.firstTdSize, kTdBytes);
        EXPECT_EQ(r.bar[0], static_cast<uint32_t>(kIn));
        EXPECT_EQ(r.bar[1], static_cast<uint32_t>(kTd));  // no call buffer: the TD section
        EXPECT_EQ(r.bar[2], static_cast<uint32_t>(kOut));
        EXPECT_EQ(r.outputAddr, static_cast<uint32_t>(kOut));
        EXPECT_EQ(engine.reqs[0].priority, 5u);  // call priority 2
        EXPECT_EQ(engine.reqs[0].jobId, proc);
        EXPECT_EQ(r.flags, kReqReportStart | kReqReportEnd);
        // The statistics header: 32 bytes of call data, the descriptor, the
        // debug-event header with room for one 20-byte record.
        EXPECT_EQ(rd32(kStats) & 0xFFFF, 0x0101u);
        EXPECT_EQ(rd32(kStats + 8), proc);
        EXPECT_EQ(rd32(kStats + 16), 0x55667788u);
        EXPECT_EQ(rd32(kStats + 20), 0x11223344u);
        EXPECT_EQ(rd32(kStats + 24), 2u);
        EXPECT_EQ(rd32(kStats + 28), 1u);
        EXPECT_EQ(rd32(kStats + 32), 40u);
        EXPECT_EQ(rd32(kStats + 36), 32u);
        EXPECT_EQ(rd32(kStats + 40), 1u);
        EXPECT_EQ(r.dbgEventArea, at<void>(kStats + 40));
        ASSERT_EQ(m.RunProc(call(proc, 7, 2), 1, 1), 0);
        ASSERT_EQ(engine.reqs.size(), 2u);
        EXPECT_EQ(engine.reqs[1].r.hwSetInfo.tdAddr, base + 1024);  // the second call's own copy
        EXPECT_EQ(engine.reqs[1].priority, 0u);
        EXPECT_EQ(m.CallsInFlight(proc), 2u);
        ASSERT_NE(CVektProgramInfo::instance, nullptr);
        const CVektProgramInfo& info = *CVektProgramInfo::instance;
        const uint32_t started = info.Procedures(4), completed = info.Procedures(6);
        engine.complete(0, eVektRequestCallBackEvent_pushed);
        engine.reqs[0].r.dbgEventCount[13] = 1;  // a debug event of kind 2 to report
        engine.complete(0, eVektRequestCallBackEvent_done);
        EXPECT_EQ(m.CallsInFlight(proc), 1u);
        // The diagnostics count the completed call as procedure event 6.
        EXPECT_EQ(info.Procedures(4), started);
        EXPECT_EQ(info.Procedures(6), completed + 1);
        EXPECT_EQ(info.Procedures(5), 0u);
        thrd_sleep(2000);
        const auto ev = programEvents(host);
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[0].uuid, 0x1122334455667788ull);
        EXPECT_EQ(ev[0].type, 0u);
        EXPECT_EQ(ev[1].type, 1u);
        size_t dbg = 0;
        for (const auto& msg : host.seen()) dbg += rd32(msg.address + 4) == 0x302 && rd32(msg.address + 32) == 2;
        EXPECT_EQ(dbg, 1u);
    });
}

// Call buffers are bound by their index; of two with one index the later
// one takes the BAR slot. A 52-byte statistics buffer is taken, with room
// for no record.
TEST(ProcedureCall, TheLastOfTwoBuffersWithOneIndexTakesTheBar) {
    withManager([](HostChannels&, Engine& engine, CVektProgramManagerKusk& m, Program&) {
        const uint32_t proc = m.CreateProcess(0, nullptr);
        constexpr uint64_t kSecondIn = kBase + 0x5C000;
        sCTrevCmdProcedureCall* c = call(proc, 2, 7);
        c->nbrOfBuffers = 3;
        descriptor(c->buffers[2], true, 10, 0, kSecondIn, 0x100);
        c->statsBuffer.size = 52;  // the smallest: room for no event record
        memset(at<void>(kStats), 0xCC, 52);
        ASSERT_EQ(m.RunProc(c, 1, 1), 0) << gPrinted;
        ASSERT_EQ(engine.reqs.size(), 1u);
        EXPECT_EQ(engine.reqs[0].r.bar[0], static_cast<uint32_t>(kSecondIn));
        EXPECT_EQ(engine.reqs[0].r.bar[2], static_cast<uint32_t>(kOut));
        EXPECT_EQ(engine.reqs[0].r.statsSize, 52u);
        EXPECT_EQ(rd32(kStats + 36), 12u);
        EXPECT_EQ(rd32(kStats + 40), 0u);
    });
}

TEST(ProcedureCall, CallsTheHostGotWrongAreRefusedWithAFailureEvent) {
    withManager([](HostChannels& host, Engine& engine, CVektProgramManagerKusk& m, Program&) {
        const uint32_t proc = m.CreateProcess(0, nullptr);
        struct Case {
            const char* what;
            void (*breakIt)(sCTrevCmdProcedureCall*);
        };
        const Case cases[] = {
            {"buffer outside the shared region", [](sCTrevCmdProcedureCall* c) { c->buffers[0].buffer = 0x1000; }},
            {"buffer past 4 GiB", [](sCTrevCmdProcedureCall* c) { c->buffers[0].buffer = 0x1DFB00000ull; }},
            {"statistics buffer too small", [](sCTrevCmdProcedureCall* c) { c->statsBuffer.size = 40; }},
            {"statistics buffer outside", [](sCTrevCmdProcedureCall* c) { c->statsBuffer.buffer = 0x2000; }},
            {"no buffers", [](sCTrevCmdProcedureCall* c) { c->nbrOfBuffers = 0; }},
            {"65 buffers", [](sCTrevCmdProcedureCall* c) { c->nbrOfBuffers = 65; }},
            {"priority 8", [](sCTrevCmdProcedureCall* c) { c->priority = 8; }},
            {"unknown process", [](sCTrevCmdProcedureCall* c) { c->processId = 7; }},
            {"unknown program", [](sCTrevCmdProcedureCall* c) { c->programId = 3; }},
            {"unknown procedure", [](sCTrevCmdProcedureCall* c) { c->procedureId = 1; }},
        };
        uint64_t uuid = 100;
        for (const Case& k : cases) {
            sCTrevCmdProcedureCall* c = call(proc, 2, ++uuid);
            k.breakIt(c);
            EXPECT_EQ(m.RunProc(c, 1, 1), -1) << k.what;
            EXPECT_EQ(m.CallsInFlight(proc), 0u) << k.what;
        }
        // A BAR whose buffer the call does not carry.
        sCTrevCmdProcedureCall* c = call(proc, 2, ++uuid);
        c->nbrOfBuffers = 1;
        EXPECT_EQ(m.RunProc(c, 1, 1), -1);
        EXPECT_TRUE(engine.reqs.empty());
        // The engine refusing: the slot comes back.
        engine.accept = false;
        EXPECT_EQ(m.RunProc(call(proc, 2, ++uuid), 1, 1), -1);
        EXPECT_EQ(m.CallsInFlight(proc), 0u);
        engine.accept = true;
        // 32 calls fill the process; the 33rd is refused.
        for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(m.RunProc(call(proc, 2, 1000 + i), 0, 0), 0) << i;
        EXPECT_EQ(m.RunProc(call(proc, 2, ++uuid), 1, 1), -1);
        thrd_sleep(2000);
        size_t failures = 0;
        for (const auto& e : programEvents(host)) failures += e.uuid > 100 && e.uuid < 1000 && e.type == 2;
        EXPECT_EQ(failures, uuid - 100);  // every refused call told the host
        // Ending the process aborts its calls and waits for their slots.
        EXPECT_EQ(m.TerminateProcess(0, proc), 0);
        EXPECT_EQ(m.ProcessesLive(), 0u);
    });
}

// A program of several operations keeps its lists in host memory: a call
// checks them again as they stand.
TEST(ProcedureCall, ListsTheHostChangedAfterTheLoadAreCheckedAgain) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        Engine engine;
        {
            CVektProgramManagerKusk m(0x5072676D, 20, 100);
            Program p;
            p.tds = 4;
            p.ops = {{0, 1}, {2, 3}};
            sCTrevCmdProgramLoad* load = typeZeroProgram(p);
            for (auto& op : p.opsHdr()->ops) op.data.vektOp.nbrOfLocalbarSetup = 2;
            ASSERT_EQ(m.AddProgram(load), 0u) << gPrinted;
            const uint32_t proc = m.CreateProcess(0, nullptr);
            ASSERT_EQ(m.RunProc(call(proc, 2, 1), 0, 0), 0) << gPrinted;
            auto& v = p.opsHdr()->ops[0].data.vektOp;
            const struct {
                const char* what;
                uint16_t start, end;
                uint32_t len;
            } cases[] = {{"end before start", 1, 0, kTdBytes},
                         {"past the TD list", 0, 9, kTdBytes},
                         {"head TD larger than its copy", 0, 1, 2048}};
            for (const auto& k : cases) {
                v.tdStart = k.start;
                v.tdEnd = k.end;
                p.tdProp()->prop[0].len = k.len;
                EXPECT_EQ(m.RunProc(call(proc, 2, 2), 0, 0), -1) << k.what;
            }
            EXPECT_EQ(engine.reqs.size(), 1u);
            engine.complete(0, eVektRequestCallBackEvent_done);
            EXPECT_EQ(m.TerminateProcess(0, proc), 0);
        }
    });
}

struct Seen {
    uint32_t events[8];
    uint32_t n;
};
void onEvent(uint32_t, uint32_t, uint32_t, uint64_t, uint32_t event, void* context, unsigned long) {
    auto* s = static_cast<Seen*>(context);
    if (s->n < 8) s->events[s->n++] = event;
}

TEST(ProcedureCall, CallbackRequestsGoToTheirCaller) {
    withManager([](HostChannels& host, Engine& engine, CVektProgramManagerKusk& m, Program&) {
        const uint32_t proc = m.CreateProcess(0, nullptr);
        Seen seen{};
        for (int i = 0; i < 4; ++i) ASSERT_EQ(m.RunProc2(call(proc, 2, 50 + i), &onEvent, &seen, 0), 0);
        EXPECT_EQ(engine.reqs[0].r.kind, kEngineRequestKindCallback);
        EXPECT_EQ(engine.reqs[0].r.flags, 0u);
        EXPECT_EQ(engine.reqs[0].r.statsAddr, 0u);  // no statistics for callback calls
        engine.complete(0, eVektRequestCallBackEvent_done);
        engine.complete(1, eVektRequestCallBackEvent_aborted);  // the caller gives its buffers back
        engine.complete(2, eVektRequestCallBackEvent_stopped);  // reported as aborted
        engine.reset(3);
        engine.complete(3, eVektRequestCallBackEvent_aborted);  // told once, by the reset
        ASSERT_EQ(seen.n, 4u);
        EXPECT_EQ(seen.events[0], 1u);
        EXPECT_EQ(seen.events[1], 2u);
        EXPECT_EQ(seen.events[2], 2u);
        EXPECT_EQ(seen.events[3], 3u);
        EXPECT_EQ(m.CallsInFlight(proc), 0u);
        thrd_sleep(2000);
        EXPECT_TRUE(programEvents(host).empty());
        // A completion for a process that is gone is only logged.
        EXPECT_EQ(m.TerminateProcess(0, proc), 0);
        engine.complete(0, eVektRequestCallBackEvent_done);
        EXPECT_EQ(seen.n, 4u);
    });
}

// There is no graph engine: a type-2 procedure, or any call with bypass
// mode off, is refused and its slot comes back.
TEST(ProcedureCall, TypeTwoAndGraphEngineCallsAreRefused) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        Engine engine;
        {
            CVektProgramManagerKusk m(0x5072676D, 20, 100);
            Program p;
            ASSERT_EQ(m.AddProgram(p.build()), 0u) << gPrinted;  // its one procedure is of type 2
            ASSERT_EQ(m.getProcedureCallType(0, 0), 2u);
            const uint32_t proc = m.CreateProcess(0, nullptr);
            Seen seen{};
            EXPECT_EQ(m.RunProc2(call(proc, 2, 1), &onEvent, &seen, 0), -1);
            EXPECT_EQ(m.RunProc(call(proc, 2, 2), 1, 1), -1);
            EXPECT_EQ(m.CallsInFlight(proc), 0u);
            EXPECT_TRUE(engine.reqs.empty());
            EXPECT_EQ(seen.n, 0u);
            EXPECT_EQ(m.TerminateProcess(0, proc), 0);
            EXPECT_EQ(m.DeleteProgram(0), 0);
            Program q;
            ASSERT_EQ(m.AddProgram(typeZeroProgram(q)), 0u);
            const uint32_t proc2 = m.CreateProcess(0, nullptr);
            EXPECT_EQ(m.propertyWrite(0x10C0, 0), 0);  // bypass off: the graph-engine route
            EXPECT_EQ(m.RunProc(call(proc2, 2, 3), 1, 1), -1);
            EXPECT_EQ(m.CallsInFlight(proc2), 0u);
            EXPECT_EQ(m.propertyWrite(0x10C0, 1), 0);
            EXPECT_EQ(m.RunProc(call(proc2, 2, 4), 1, 1), 0);
            engine.complete(0, eVektRequestCallBackEvent_done);
            EXPECT_EQ(m.TerminateProcess(0, proc2), 0);
        }
    });
}

TEST(ProcedureCall, Crc16LightSamplesEveryEighthWord) {
    uint32_t w[16] = {};
    w[0] = 0x12345678;
    w[8] = 0x0000FFFF;
    w[4] = 0xFFFFFFFF;  // not sampled
    unsigned long steps = 512;
    const uint32_t x = 0x12345678u ^ 0x0000FFFFu;
    EXPECT_EQ(CVektProgramManagerKusk::CRC16Light(w, sizeof w, steps, 8), (x ^ (x >> 16)) & 0xFFFF);
    EXPECT_EQ(steps, 2u);
    steps = 4;
    EXPECT_EQ(CVektProgramManagerKusk::CRC16Light(w, sizeof w, steps, 0), 0u);
    EXPECT_EQ(steps, 4u);  // 4 x 0 words fit
}

}  // namespace
}  // namespace nvtest

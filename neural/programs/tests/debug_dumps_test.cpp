// The program manager's debug files as the host receives them: the
// program dump of a load (the record and its sections as sent, one outside
// the shared region left unread), the call and statistics dumps of each
// call from its own record when several are in the engine, nothing while
// the flags are off, and a run-to-TD stop reported as an abort that clears
// the stop and still writes its call when no scratch block is to be had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "neural/controller/rpc_client.h"
#include "neural/controller/trace_buffer.h"
#include "neural/programs/program_manager.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"
#include "fake_loop.h"
#include "program_fixture.h"

namespace nvtest {
namespace {

using fwtest::gPrinted;

constexpr uint64_t kIn = kBase + 0x59000, kOut = kBase + 0x5A000, kStats = kBase + 0x5B000;
constexpr uint64_t kOpDbg = kBase + 0x5C000;

struct File {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The host's reading of a file write {12 function 6, 84 data, 92 size;
// block at 196: name, 128 its length}, taken as it arrives.
struct Files {
    explicit Files(HostChannels& host) {
        host.onSeen([this](const HostChannels::Message& m) {
            const auto* b = at<uint8_t>(m.address);
            uint16_t id;
            uint32_t fn, size, len;
            uint64_t data;
            memcpy(&id, b + 4, 2);
            memcpy(&fn, b + 12, 4);
            if (id != 0x7000 || fn != 6) return;
            memcpy(&data, b + 84, 8);
            memcpy(&size, b + 92, 4);
            memcpy(&len, b + 196 + 128, 4);
            const auto* bytes = at<uint8_t>(data);
            got.push_back(
                {std::string(reinterpret_cast<const char*>(b + 196), len), std::vector<uint8_t>(bytes, bytes + size)});
        });
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const File& f : got) n.push_back(f.name);
        return n;
    }
    const File* find(const std::string& name) const {
        for (const File& f : got)
            if (f.name == name) return &f;
        return nullptr;
    }
    std::vector<File> got;
};

std::vector<uint8_t> bytesAt(uint64_t a, size_t n) { return std::vector<uint8_t>(at<uint8_t>(a), at<uint8_t>(a) + n); }

sCTrevCmdProcedureCall* call(uint64_t uuid) {
    static sCTrevCmdProcedureCall c;
    memset(&c, 0, sizeof c);
    c.cmdId = 0x204;
    c.priority = 2;
    c.uuid = uuid;
    c.nbrOfBuffers = 2;
    descriptor(c.buffers[0], true, 10, 0, kIn, 0x100);
    descriptor(c.buffers[1], true, 11, 1, kOut, 0x100);
    descriptor(c.statsBuffer, true, 0, 0, kStats, 72);
    return &c;
}

// A manager with its loop, back channel and debug utility on a host that
// keeps every file written.
template <typename Body>
void withDumps(Body body) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        Files files(host);
        auto* rpc = new CRPCClient("RPCDaemon", nullptr, 20, host.manager(), 1, 20);
        auto* dbg = new CDebugUtility("DebugUtil", nullptr);
        FakeLoop engine;
        {
            CVektProgramManagerKusk manager(0x5072676D, 20, 100);
            body(host, files, engine, manager);
        }
        host.onSeen(nullptr);
        delete dbg;
        delete rpc;
    });
}

sCTrevCmdProgramLoad* callable(Program& p) {
    sCTrevCmdProgramLoad* load = p.build();
    callableProcedure();
    return load;
}

TEST(DebugDumps, ALoadWritesItsRecordAndSectionsAsSent) {
    withDumps([](HostChannels&, Files& files, FakeLoop&, CVektProgramManagerKusk& m) {
        Program p;
        sCTrevCmdProgramLoad* load = callable(p);
        ASSERT_EQ(m.AddProgram(load), 0u) << gPrinted;
        EXPECT_TRUE(files.got.empty());  // the flags are off
        ASSERT_EQ(m.DeleteProgram(0), 0);
        ASSERT_EQ(m.propertyWrite(0x10A3, 1), 0);
        load = callable(p);
        // The operation debug section is only carried: outside the shared
        // region it is left unread.
        descriptor(load->opDbgSection, true, 8, 0, ruzhost::kLocalSharedBase - 0x1000, 64);
        descriptor(load->procPropSection, true, 9, 0, kOpDbg, 24);
        memset(at<void>(kOpDbg), 0x5A, 24);
        const std::vector<uint8_t> record = bytesAt(kLoad, 448), tds = bytesAt(kTd, 2 * kTdBytes);
        ASSERT_EQ(m.AddProgram(load), 0u) << gPrinted;
        const std::vector<std::string> expected = {
            "./program/program.bin",   "./program/generic.bin", "./program/td.bin",      "./program/operation.bin",
            "./program/procedure.bin", "./program/tdProp.bin",  "./program/procProp.bin"};
        EXPECT_EQ(files.names(), expected);
        ASSERT_EQ(files.got.size(), expected.size());
        EXPECT_EQ(files.got[0].bytes, record);
        EXPECT_EQ(files.got[1].bytes, bytesAt(kGeneric, kGenericHeaderBytes + 48 * 2));
        // The TDs as sent: the dump comes before the load rewrites them.
        EXPECT_EQ(files.got[2].bytes, tds);
        EXPECT_NE(bytesAt(kTd, 2 * kTdBytes), tds);
        EXPECT_EQ(files.got[6].bytes, std::vector<uint8_t>(24, 0x5A));
        EXPECT_NE(gPrinted.find("./program/opDbg.bin: buffer"), std::string::npos) << gPrinted;
    });
}

// Two calls in the engine at once: each end writes its own record, its
// buffers and its statistics buffer, whichever ran last.
TEST(DebugDumps, EachCallThatEndsWritesItsOwnRecord) {
    withDumps([](HostChannels&, Files& files, FakeLoop& engine, CVektProgramManagerKusk& m) {
        Program p;
        ASSERT_EQ(m.AddProgram(callable(p)), 0u) << gPrinted;
        const uint32_t proc = m.CreateProcess(0, nullptr);
        ASSERT_EQ(m.propertyWrite(0x10A3, 1), 0);
        ASSERT_EQ(m.propertyWrite(0x10A7, 1), 0);
        memset(at<void>(kIn), 0x11, 0x100);
        memset(at<void>(kOut), 0xCC, 0x100);
        ASSERT_EQ(m.RunProc(call(0xA1), 1, 1), 0) << gPrinted;
        EXPECT_EQ(bytesAt(kOut, 0x100), std::vector<uint8_t>(0x100, 0));  // zeroed before the run
        ASSERT_EQ(m.RunProc(call(0xB2), 1, 1), 0) << gPrinted;
        ASSERT_EQ(engine.reqs.size(), 2u);
        auto uuidOf = [&](const char* name) {
            const File* f = files.find(name);
            uint64_t u = 0;
            if (f && f->bytes.size() == sizeof(sCTrevCmdProcedureCall)) memcpy(&u, &f->bytes[32], 8);
            return u;
        };
        engine.complete(1, eVektRequestCallBackEvent_done);
        EXPECT_EQ(uuidOf("./program/procedure_0/cmdprocedurecall.bin"), 0xB2u);
        const std::vector<std::string> expected = {
            "./program/procedure_0/cmdprocedurecall.bin", "./program/procedure_0/iobuf0-10-0.bin",
            "./program/procedure_0/iobuf1-11-1.bin", "./program/statsbuf0-0-0.bin"};
        EXPECT_EQ(files.names(), expected);
        ASSERT_EQ(files.got.size(), 4u);
        EXPECT_EQ(files.got[1].bytes, std::vector<uint8_t>(0x100, 0x11));
        EXPECT_EQ(files.got[3].bytes, bytesAt(kStats, 72));
        files.got.clear();
        engine.complete(0, eVektRequestCallBackEvent_done);
        EXPECT_EQ(uuidOf("./program/procedure_0/cmdprocedurecall.bin"), 0xA1u);
        EXPECT_EQ(files.got.size(), 4u);
        // An aborted call writes nothing.
        files.got.clear();
        ASSERT_EQ(m.RunProc(call(0xC3), 1, 1), 0);
        engine.complete(2, eVektRequestCallBackEvent_aborted);
        EXPECT_TRUE(files.got.empty());
        EXPECT_EQ(m.CallsInFlight(proc), 0u);
    });
}

// A stop is reported as an abort and clears itself; without a 2 MiB
// scratch block (this host has none to give) the engine's images are left
// out with an error, and the call and its buffers still go to "./td_<n>/".
TEST(DebugDumps, AStopIsReportedAsAnAbortAndWritesItsCall) {
    withDumps([](HostChannels& host, Files& files, FakeLoop& engine, CVektProgramManagerKusk& m) {
        Program p;
        ASSERT_EQ(m.AddProgram(callable(p)), 0u) << gPrinted;
        m.CreateProcess(0, nullptr);
        ASSERT_EQ(m.propertyWrite(0x10A8, 1), 0);
        ASSERT_EQ(m.RunProc(call(0xD4), 1, 1), 0) << gPrinted;
        EXPECT_EQ(engine.reqs[0].r.runToTdStop, 1u);
        engine.complete(0, eVektRequestCallBackEvent_stopped);
        EXPECT_EQ(m.RunToTdStop(), 0xFFFFFFFFu);
        const std::vector<std::string> expected = {"./td_1/cmdprocedurecall.bin", "./td_1/iobuf0-0.bin",
                                                   "./td_1/iobuf1-1.bin"};
        EXPECT_EQ(files.names(), expected);
        EXPECT_NE(gPrinted.find("no 2097152-byte scratch block for the TD 1 dump"), std::string::npos) << gPrinted;
        thrd_sleep(2000);
        uint32_t reported = 0;
        for (const auto& msg : host.seen()) {
            uint16_t id;
            memcpy(&id, at<void>(msg.address + 4), 2);
            if (id == 0x300) memcpy(&reported, at<void>(msg.address + 28), 4);
        }
        EXPECT_EQ(reported, uint32_t{eVektRequestCallBackEvent_aborted});
        // The next call runs without a stop.
        ASSERT_EQ(m.RunProc(call(0xE5), 1, 1), 0);
        EXPECT_EQ(engine.reqs[1].r.runToTdStop, 0xFFFFFFFFu);
    });
}

}  // namespace
}  // namespace nvtest

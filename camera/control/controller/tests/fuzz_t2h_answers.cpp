// The host's "IO_T2H" answers under the fuzzing engine. An input is a
// script of back-channel requests; every message the firmware sends is
// answered by the camera driver's peer and then overwritten with the
// script's bytes (any field, any answer length, up to twice the message).
//   0, stream, size(4)   memory-cache request
//   1, stream, size(4)   memory-cache update
//   2, stream            memory-cache release
//   3, n                 file information on a name of n bytes
//   4, n                 file read of n bytes
//   5, code              error notification
// The answer bytes come from the rest of the input, 16 at a time: u32
// answer length, then 12 bytes written over the message at 8 (stream,
// size and granted size, or the procedure's words). Whatever the host
// answers, the firmware goes on, a checked memory-cache answer never gives
// a record more than three entries, and a refused one leaves it as it was.
#include <cstring>
#include <vector>

#include "camera/foundation/backchannel/rpc_answers.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/sharedmem/shared_memory.h"
#include "framework/tests/rig.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread_mutex.h"

namespace {

struct Script {
    const uint8_t* data;
    size_t size, at;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
};

// The host's answer, rewritten from the script.
void tamper(Script& s, camtest::T2hHost& host, uint16_t id, std::vector<uint8_t>& m) {
    const uint32_t length = s.word() % (2 * static_cast<uint32_t>(m.size()) + 1);
    host.peer.answer_length[id] = length;
    for (size_t i = 8; i < 20 && i < m.size(); ++i) m[i] = s.byte();
}

// A memory-cache answer as the firmware reads it, checked and applied to a
// record of its own.
void checkAnswer(Script& s) {
    uint8_t m[64] = {};
    for (size_t i = 8; i < 40; ++i) m[i] = s.byte();
    const sRpcMCacheAnswer a = RpcMCacheAnswerRead(m, 0x1000);
    sMCacheStream record = {};
    std::memset(&record, 0x5A, sizeof record);
    const sMCacheStream before = record;
    const bool request = s.byte() & 1;
    if (!RpcMCacheAnswerCheck("fuzz", a, request)) {
        if (std::memcmp(&before, &record, sizeof record) != 0) ziv_fuzz::fail("a refused answer changed a record");
        return;
    }
    RpcMCacheRecordUpdate(&record, a, request);
    if (request && record.dsId[0] > 3) ziv_fuzz::fail("a record with more than three entries");
}

void run(Script& s, CRPCClient& rpc, camtest::T2hHost& host) {
    host.peer.tamper = [&](uint16_t id, std::vector<uint8_t>& m) { tamper(s, host, id, m); };
    auto* data = static_cast<uint8_t*>(CSharedMemory::instance->Malloc(256, 0x46555A5Au, nullptr, nullptr, 0, "f", 1));
    for (int ops = 0; s.at < s.size && ops < 16 && data; ++ops) {
        const uint8_t op = s.byte() % 7;
        const uint8_t a = s.byte();
        switch (op) {
            case 0: rpc.MCacheRequest(a, s.word()); break;
            case 1: rpc.MCacheUpdate(a, s.word()); break;
            case 2: rpc.MCacheRelease(a); break;
            case 3: {
                sRPCFileBlock info = {};
                std::memset(info.name, 'n', sizeof info.name);
                info.nameLength = a;
                rpc.FileInfo(&info);
                break;
            }
            case 4: rpc.FileRead("f", 1, data, a, 0); break;
            case 5: rpc.ErrorNotification(a, 0, 0); break;
            default: checkAnswer(s); break;
        }
    }
    thrd_sleep(2000);  // the queued requests answered
    host.peer.tamper = nullptr;
    if (data) CSharedMemory::instance->Free(data);
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    fwtest::Framework f;
    f.h.run_as_thread(
        [&] {
            RuzSharedRegionSet(ruzhost::kLocalSharedBase, ruzhost::kLocalSharedSize);
            CLogger logger(&fwtest::capturePrint, &fwtest::captureVsnprint);
            sRuzPools pools = ruzPoolsCreate(fwtest::kRigPools, nullptr);
            {
                camtest::T2hHost host(f.h.board().soc().dram());
                auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, host.manager(), camtest::T2hHost::kT2hIndex, 20);
                rpc->Enable(1);
                const uint8_t* data;
                size_t size;
                while (inputs.next(data, size)) {
                    fwtest::gPrinted.clear();
                    Script s{data, size, 0};
                    run(s, *rpc, host);
                    host.peer.answer_length.clear();
                }
                delete rpc;
            }
            fwtest::destroyPoolsAfterTasks(pools);
        },
        20000000, 30);
    if (f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + f.h.halt_message());
}

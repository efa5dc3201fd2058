// The neural-engine client against a fake of the engine's service over a
// real media-bus pair: the endpoint's set-up, the description, load and
// call exchange, refusals, the 200 ms time-out, the properties and the
// shared-buffer table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "camera/algorithms/neural_vision/tests/vekt_service_fake.h"
#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "camera/tests/camera_rig.h"
#include "framework/tests/shared_alloc_host.h"
#include "ziv/trace.h"

namespace vekttest {
namespace {

uint64_t nowUs() { return ZIV_tracekit_get_time(); }

// A user's calls. The client tells its users it is going down when the rig
// takes it away, after the test's own records are gone: a record no
// longer alive is not counted.
struct Calls {
    std::vector<sVektIpcProgramCallParam> got;
    int downs = 0;
    static std::set<const Calls*>& live() {
        static std::set<const Calls*> s;
        return s;
    }
    Calls() { live().insert(this); }
    ~Calls() { live().erase(this); }
    Calls(const Calls&) = delete;
    Calls& operator=(const Calls&) = delete;
};
void onCall(void* record, unsigned length, void* context) {
    auto* c = static_cast<Calls*>(context);
    sVektIpcProgramCallParam p;
    std::memcpy(&p, record, sizeof p);
    if (length == sizeof p) c->got.push_back(p);
}
void onDown(void* context) {
    auto* c = static_cast<Calls*>(context);
    if (Calls::live().count(c)) ++c->downs;
}

// One client wired to one fake service, inside the camera's rig.

// The connected client with one user and program `id` described and loaded.
void ready(CVektClient& c, Service& s, Calls& calls, uint32_t id, sVektProgramDescription2& d,
           sVektProgramContext& ctx) {
    ASSERT_EQ(s.connect(c), 0);
    ASSERT_EQ(c.RegIpcSapCallBack(0x1234, 0, &onCall, &calls, &onDown), 0);
    ASSERT_EQ(c.GetProgramDescription(0x1234, 0, id, &d), 0);
    ASSERT_EQ(c.LoadProgram(0x1234, 0, id, &ctx), 0);
}

sVektIpcProgramCallParam callOf(uint32_t program, uint32_t tag, const sVektProgramDescription2& d, uint64_t in,
                                uint64_t out, uint32_t handle) {
    sVektIpcProgramCallParam p{};
    p.bufNbr = 3;
    p.address[1] = in, p.address[2] = out;
    p.size[1] = d.procedures[0].buffers[0].size, p.size[2] = d.procedures[0].buffers[1].size;
    p.handle[1] = p.handle[2] = handle;
    p.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL;
    p.message.userId = 0x1234;
    p.message.size = 64;
    p.message.builtinProgramId = program;
    p.message.callTag = tag;
    return p;
}

// Endpoint 0 set: service access point 0 and 17 blocks of 49,560 bytes; a
// second set leaves the bus alone; endpoints above 3 are refused; the
// unset tells the users and frees every block.
TEST(NeuralClient, EndpointSetAllocatesSeventeenBlocksOnceAndUnsetReleasesThem) {
    withClient(
        [](CVektClient& c, Service& s) {
            EXPECT_EQ(CVektClient::instance, &c);
            EXPECT_EQ(CVektClient::Ready(), false);
            ASSERT_EQ(s.connect(c), 0);
            EXPECT_TRUE(CVektClient::Ready());
            EXPECT_EQ(c.Manager()->Endpoint(0).saps[0].used, 1u);
            uint64_t last = 0;
            for (uint32_t i = 0; i < kVektPrograms; ++i) {
                const auto& p = c.Program(i);
                EXPECT_NE(p.address, 0u) << i;
                EXPECT_EQ(p.size, 49560u);
                EXPECT_EQ(p.builtinProgramId, i);
                EXPECT_GE(p.address, last + 49560) << "blocks overlap at " << i;
                last = p.address;
            }
            EXPECT_EQ(c.Manager()->Endpoint(0).localCount, 17u);
            const size_t refusedBefore = camtest::Camera::count("STATE_IDLE");
            EXPECT_EQ(s.connect(c), 0);
            EXPECT_EQ(camtest::Camera::count("STATE_IDLE"), refusedBefore);  // the bus saw one set
            EXPECT_EQ(c.IpcEndpointSet(4, 0, 0, 0, 0, 0, 0, 0, 0, 0), -1);
            EXPECT_EQ(c.IpcEndpointUnset(7), -1);
            c.Info(&CLogger::Print);
            EXPECT_NE(fwtest::gPrinted.find("endpoint 0: SAP 0, 17 program blocks of 49560 bytes"), std::string::npos);
            EXPECT_NE(fwtest::gPrinted.find("  total receive CallProc = 0\n"), std::string::npos);

            Calls calls;
            ASSERT_EQ(c.RegIpcSapCallBack(7, 0, &onCall, &calls, &onDown), 0);
            EXPECT_EQ(c.IpcEndpointUnset(0), 0);
            EXPECT_EQ(calls.downs, 1);
            EXPECT_FALSE(CVektClient::Ready());
            EXPECT_EQ(c.Manager()->Endpoint(0).localCount, 0u);
            for (uint32_t i = 0; i < kVektPrograms; ++i) EXPECT_EQ(c.Program(i).address, 0u);
            EXPECT_EQ(c.User(0).valid, 0u);
        },
        false);
}

// Description (8 answered 4), then from the block without a message; load
// (9 answered 5) with the engine's ids; a call (11 answered 7) with its tag
// and buffers reaching the user's callback.
TEST(NeuralClient, DescriptionLoadAndCallRunTheExchange) {
    withClient(
        [](CVektClient& c, Service& s) {
            Calls calls;
            auto d = std::make_unique<sVektProgramDescription2>();
            sVektProgramContext ctx{};
            s.version = 0x01020304;
            ready(c, s, calls, 3, *d, ctx);
            EXPECT_EQ(d->numProcedures, 1u);
            EXPECT_EQ(d->procedures[0].numIoBuffers, 2u);
            EXPECT_EQ(d->version, 0x01020304u);
            EXPECT_EQ(ctx.programId, 0x103u);
            EXPECT_EQ(ctx.processId, 0x203u);
            ASSERT_EQ(s.count(8), 1u);
            const Request desc = s.seen()[0];
            EXPECT_EQ(desc.count, 1u);
            EXPECT_EQ(desc.length, 48u);
            EXPECT_EQ(desc.size[0], 49560u);
            EXPECT_EQ(u32(&desc.message[4]), 0x1234u);
            EXPECT_EQ(desc.program(), 3u);

            auto again = std::make_unique<sVektProgramDescription2>();
            EXPECT_EQ(c.GetProgramDescription(0x1234, 0, 3, again.get()), 0);
            EXPECT_EQ(std::memcmp(again.get(), d.get(), sizeof *d), 0);
            sVektProgramContext ctx2{};
            EXPECT_EQ(c.LoadProgram(0x1234, 0, 3, &ctx2), 0);
            EXPECT_EQ(ctx2.programId, 0x103u);
            EXPECT_EQ(s.count(8), 1u);
            EXPECT_EQ(s.count(9), 1u);

            uint32_t handle = 0;
            auto* io = static_cast<uint8_t*>(c.GetIpcSharedBuffer(2 * kIoBytes, handle));
            ASSERT_NE(io, nullptr);
            auto call = callOf(3, (2u << 16) | 0x77, *d, reinterpret_cast<uintptr_t>(io),
                               reinterpret_cast<uintptr_t>(io + kIoBytes), handle);
            EXPECT_EQ(c.CallProcedure(0x1234, 0, 3, &call), 0);
            for (int i = 0; i < 400 && calls.got.empty(); ++i) ZIV_scheduler_pause(500);
            ASSERT_EQ(calls.got.size(), 1u);
            const auto& done = calls.got[0];
            EXPECT_EQ(done.message.cmd, CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE);
            EXPECT_EQ(done.message.callTag, (2u << 16) | 0x77);
            EXPECT_EQ(done.message.status, 0u);
            EXPECT_EQ(done.bufNbr, 3u);
            EXPECT_EQ(done.address[0], c.Program(3).address);
            EXPECT_EQ(done.address[2], reinterpret_cast<uintptr_t>(io + kIoBytes));
            EXPECT_EQ(io[kIoBytes], 0xA5);
            EXPECT_EQ(c.Requests(0), 1u);
            EXPECT_EQ(c.Answers(3), 1u);
            EXPECT_EQ(c.Outstanding(), 0);
            c.ReturnIpcSharedBuffer(io, handle);
            EXPECT_EQ(c.Shared(0).address, 0u);
        },
        false);
}

// A refused description or load fails at its answer, not at the time-out;
// a refused call reaches its user with the refusal. Outside the table:
// -1 without a message.
TEST(NeuralClient, RefusalsFailAtTheirAnswer) {
    withClient(
        [](CVektClient& c, Service& s) {
            Calls calls;
            ASSERT_EQ(s.connect(c), 0);
            ASSERT_EQ(c.RegIpcSapCallBack(0x1234, 0, &onCall, &calls, nullptr), 0);
            auto d = std::make_unique<sVektProgramDescription2>();
            const uint64_t t0 = nowUs();
            EXPECT_EQ(c.GetProgramDescription(0x1234, 0, 16, d.get()), -1);
            EXPECT_LT(nowUs() - t0, 100000u);
            EXPECT_EQ(c.Program(16).state & CVektClient::kValid, 0u);
            EXPECT_EQ(camtest::Camera::count("200ms timeout"), 0u);
            EXPECT_EQ(c.GetProgramDescription(0x1234, 0, 17, d.get()), -1);
            EXPECT_EQ(c.GetProgramDescription(0x1234, 5, 2, d.get()), -1);
            EXPECT_EQ(s.count(8), 1u);

            sVektProgramContext ctx{};
            ASSERT_EQ(c.GetProgramDescription(0x1234, 0, 4, d.get()), 0);
            s.refuse = 4;
            EXPECT_EQ(c.LoadProgram(0x1234, 0, 4, &ctx), -1);
            EXPECT_EQ(c.Program(4).state & CVektClient::kLoaded, 0u);
            EXPECT_NE(c.Program(4).state & CVektClient::kValid, 0u);
            s.refuse = 99;
            EXPECT_EQ(c.LoadProgram(0x1234, 0, 4, &ctx), 0);  // a refusal is not kept: the next request goes out
            EXPECT_EQ(s.count(9), 2u);

            s.refuse = 4;
            auto call = callOf(4, 9, *d, 0, 0, 0);
            call.bufNbr = 1;
            EXPECT_EQ(c.CallProcedure(0x1234, 0, 4, &call), 0);
            for (int i = 0; i < 400 && calls.got.empty(); ++i) ZIV_scheduler_pause(500);
            ASSERT_EQ(calls.got.size(), 1u);
            EXPECT_EQ(calls.got[0].message.status, 1u);
            EXPECT_EQ(camtest::Camera::count("200ms timeout"), 0u);
        },
        false);
}

// What the client does not accept is dropped with its line: a payload
// over 68 bytes, a request type coming back, an answer for a user it does
// not know; none reaches a callback or moves a program's state.
TEST(NeuralClient, AnswersItDoesNotAcceptAreDropped) {
    withClient(
        [](CVektClient& c, Service& s) {
            Calls calls;
            ASSERT_EQ(s.connect(c), 0);
            ASSERT_EQ(c.RegIpcSapCallBack(0x1234, 0, &onCall, &calls, nullptr), 0);
            uint8_t m[72] = {};
            put32(&m[4], 0x1234);
            put32(&m[40], 2);
            auto send = [&](uint16_t cmd, unsigned length, const char* line) {
                m[2] = static_cast<uint8_t>(cmd);
                const uint64_t before = c.Received();
                ASSERT_EQ(s.sendRaw(m, length), 0);
                for (int i = 0; i < 400 && camtest::Camera::count(line) == 0; ++i) ZIV_scheduler_pause(500);
                EXPECT_EQ(camtest::Camera::count(line), 1u) << line;
                EXPECT_EQ(c.Received(), before + 1);
            };
            send(4, 72, "an answer of 72 bytes (at most 68) dropped");
            send(8, 48, "ERROR: VektClient cmd 8 not expected");
            send(12, 48, "ERROR: VektClient cmd 12 not expected");
            put32(&m[4], 0x999);
            send(7, 64, "ERROR: Could find VEKT user SAP service");
            put32(&m[4], 0x1234);
            put32(&m[40], 40);
            send(4, 48, "Couldn't find builtinProgramId 40 !!!");
            EXPECT_TRUE(calls.got.empty());
            EXPECT_EQ(c.Program(2).state, 0u);
            EXPECT_EQ(c.Answers(0), 1u);  // counted whether or not the entry was found
        },
        false);
}

struct Waiter {
    CVektClient* c;
    sVektProgramDescription2* d;
    int rc = 99;
    uint64_t endUs = 0;
};
void waitDescription(void* argument) {
    auto* w = static_cast<Waiter*>(argument);
    w->rc = w->c->GetProgramDescription(0x1234, 0, 2, w->d);
    w->endUs = nowUs();
}

// With the engine silent every pending request fails with -1 within 200 ms
// of the latest send: both waiters of one entry, and the pending call,
// whose user hears -1 once: the late answers that follow complete nobody a
// second time and leave the count of requests out at 0.
TEST(NeuralClient, TimeOutFailsEveryPendingRequest) {
    withClient(
        [](CVektClient& c, Service& s) {
            Calls calls;
            auto d = std::make_unique<sVektProgramDescription2>();
            sVektProgramContext ctx{};
            ready(c, s, calls, 1, *d, ctx);
            s.hold = true;
            auto call = callOf(1, 0x50005, *d, 0, 0, 0);
            call.bufNbr = 1;
            const uint64_t sent = nowUs();
            ASSERT_EQ(c.CallProcedure(0x1234, 0, 1, &call), 0);

            auto d1 = std::make_unique<sVektProgramDescription2>(), d2 = std::make_unique<sVektProgramDescription2>();
            Waiter a{&c, d1.get()}, b{&c, d2.get()};
            ZIV_scheduler_pause(100000);  // the timer restarts at the next send
            const uint64_t lastSend = nowUs();
            ZIV_thread_create("waitA", &waitDescription, &a, nullptr, 16384, 30);
            ZIV_scheduler_pause(2000);
            ZIV_thread_create("waitB", &waitDescription, &b, nullptr, 16384, 30);
            for (int i = 0; i < 1000 && (a.rc == 99 || b.rc == 99); ++i) ZIV_scheduler_pause(1000);
            EXPECT_EQ(a.rc, -1);
            EXPECT_EQ(b.rc, -1);
            EXPECT_EQ(s.count(8), 2u);  // program 1's, then program 2's once for both waiters
            EXPECT_LE(a.endUs - lastSend, 210000u);
            EXPECT_GE(a.endUs - lastSend, 195000u);
            EXPECT_GE(a.endUs - sent, 295000u);
            EXPECT_EQ(camtest::Camera::count("VEKT IPC command 200ms timeout"), 1u);
            ASSERT_EQ(calls.got.size(), 1u);
            EXPECT_EQ(calls.got[0].message.status, kVektStatusTimedOut);
            EXPECT_EQ(calls.got[0].message.callTag, 0x50005u);
            EXPECT_EQ(c.Outstanding(), 0);

            // The engine back late: the description lands in the block (then
            // answered from it), the call's done is dropped.
            s.hold = false;
            for (int i = 0; i < 400 && camtest::Camera::count("after its time-out dropped") == 0; ++i)
                ZIV_scheduler_pause(500);
            EXPECT_EQ(camtest::Camera::count("call done for program 1 after its time-out dropped"), 1u);
            EXPECT_EQ(calls.got.size(), 1u);
            EXPECT_EQ(c.Outstanding(), 0);
            EXPECT_EQ(c.GetProgramDescription(0x1234, 0, 2, d1.get()), 0);
            EXPECT_EQ(s.count(8), 2u);
            // A new request is still watched.
            s.hold = true;
            sVektProgramContext ctx3{};
            EXPECT_EQ(c.LoadProgram(0x1234, 0, 2, &ctx3), -1);
            EXPECT_EQ(camtest::Camera::count("VEKT IPC command 200ms timeout"), 2u);
        },
        false);
}

// An endpoint unset releases a description still waiting (-1 at once, not
// at the time-out) and the client is idle after it.
TEST(NeuralClient, UnsetReleasesAWaitingRequest) {
    withClient(
        [](CVektClient& c, Service& s) {
            Calls calls;
            ASSERT_EQ(s.connect(c), 0);
            ASSERT_EQ(c.RegIpcSapCallBack(0x1234, 0, &onCall, &calls, &onDown), 0);
            s.hold = true;
            auto d = std::make_unique<sVektProgramDescription2>();
            Waiter w{&c, d.get()};
            ZIV_thread_create("waitU", &waitDescription, &w, nullptr, 16384, 30);
            ZIV_scheduler_pause(5000);
            EXPECT_EQ(w.rc, 99);
            const uint64_t unset = nowUs();
            EXPECT_EQ(c.IpcEndpointUnset(0), 0);
            for (int i = 0; i < 100 && w.rc == 99; ++i) ZIV_scheduler_pause(500);
            EXPECT_EQ(w.rc, -1);
            EXPECT_LT(w.endUs - unset, 150000u);
            EXPECT_EQ(camtest::Camera::count("200ms timeout"), 0u);
            EXPECT_EQ(calls.downs, 1);
            EXPECT_EQ(c.Outstanding(), 0);
        },
        false);
}

void onOtherCall(void* record, unsigned length, void* context) { onCall(record, length, context); }

// Two users of one access point stay apart: each is known by its own id,
// access point and callback, and unregistering one leaves the other.
TEST(NeuralClient, TwoUsersOfOneAccessPointStayApart) {
    withClient(
        [](CVektClient& c, Service&) {
            Calls first, second;
            ASSERT_EQ(c.RegIpcSapCallBack(0x11, 0, &onCall, &first, &onDown), 0);
            ASSERT_EQ(c.RegIpcSapCallBack(0x22, 0, &onOtherCall, &second, &onDown), 0);
            EXPECT_TRUE(c.UserRegistered(0x11, 0, &onCall));
            EXPECT_TRUE(c.UserRegistered(0x22, 0, &onOtherCall));
            EXPECT_FALSE(c.UserRegistered(0x11, 0, &onOtherCall));
            EXPECT_FALSE(c.UserRegistered(0x33, 0, &onCall));
            ASSERT_EQ(c.UnRegIpcSapCallBack(0x11, 0, &first), 0);
            EXPECT_FALSE(c.UserRegistered(0x11, 0, &onCall));
            EXPECT_TRUE(c.UserRegistered(0x22, 0, &onOtherCall));
            ASSERT_EQ(c.UnRegIpcSapCallBack(0x22, 0, &first), 0);  // another user's context: not this user's entry
            EXPECT_TRUE(c.UserRegistered(0x22, 0, &onOtherCall));
        },
        true);
}

// 0x6301 bypasses the engine: the call returns at once and the user gets
// its own record (type 11); 0x6302 reads 0 without a command; a program
// not loaded returns 0 and sends nothing; more than 8 buffers or a
// message over 68 bytes is refused.
TEST(NeuralClient, PropertiesAndCallsThatSendNothing) {
    withClient(
        [](CVektClient& c, Service& s) {
            Calls calls;
            auto d = std::make_unique<sVektProgramDescription2>();
            sVektProgramContext ctx{};
            ready(c, s, calls, 0, *d, ctx);
            const uint64_t commands = c.CommandsProcessed();
            unsigned v = 77;
            EXPECT_EQ(c.PropertyRead(0x6302, &v), 0);
            EXPECT_EQ(v, 0u);
            EXPECT_EQ(c.CommandsProcessed(), commands);

            EXPECT_EQ(c.PropertyWrite(0x6305, 1), 0);
            EXPECT_EQ(c.BypassBits(), 0u);
            EXPECT_EQ(c.PropertyWrite(0x6301, 7), 0);
            EXPECT_EQ(c.BypassBits(), 1u);
            EXPECT_EQ(c.PropertyRead(0x6301, &v), 0);
            EXPECT_EQ(v, 1u);
            EXPECT_NE(fwtest::gPrinted.find("\t [VektClient] bypassFlagBits = 0x1\n"), std::string::npos);

            auto call = callOf(0, 0x10002, *d, 0, 0, 0);
            call.bufNbr = 1;
            EXPECT_EQ(c.CallProcedure(0x1234, 0, 0, &call), 0);
            for (int i = 0; i < 100 && calls.got.empty(); ++i) ZIV_scheduler_pause(200);
            ASSERT_EQ(calls.got.size(), 1u);
            EXPECT_EQ(calls.got[0].message.cmd, CVEKT_SUB_PACKET_PROCEDURE_CALL);
            EXPECT_EQ(calls.got[0].address[0], c.Program(0).address);
            EXPECT_EQ(s.count(11), 0u);
            EXPECT_EQ(c.PropertyWrite(0x6301, 0), 0);

            auto other = callOf(5, 1, *d, 0, 0, 0);
            EXPECT_EQ(c.CallProcedure(0x1234, 0, 5, &other), 0);
            EXPECT_NE(fwtest::gPrinted.find("Program 5 not loaded yet"), std::string::npos);
            call.bufNbr = 9;
            EXPECT_EQ(c.CallProcedure(0x1234, 0, 0, &call), -1);
            EXPECT_EQ(camtest::Camera::count("a call of 9 buffers (1 to 8)"), 1u);  // refused before anything is copied
            call.bufNbr = 0;
            EXPECT_EQ(c.CallProcedure(0x1234, 0, 0, &call), -1);
            call.bufNbr = 1;
            call.message.size = 69;
            EXPECT_EQ(c.CallProcedure(0x1234, 0, 0, &call), -1);
            ZIV_scheduler_pause(5000);
            EXPECT_EQ(s.count(11), 0u);
            EXPECT_EQ(c.Outstanding(), 0);
        },
        false);
}

// The bus keeps 32 blocks per endpoint, 17 of them the programs': the
// 16th buffer is refused with a log line, not an assertion; a buffer not
// handed out is not freed; the 16 users likewise.
TEST(NeuralClient, SharedBufferAndUserTablesRefuseWhenFull) {
    withClient(
        [](CVektClient& c, Service& s) {
            ASSERT_EQ(s.connect(c), 0);
            std::vector<std::pair<void*, uint32_t>> got;
            for (int i = 0; i < 15; ++i) {
                uint32_t h = 0;
                void* a = c.GetIpcSharedBuffer(4096, h);
                ASSERT_NE(a, nullptr) << i;
                got.push_back({a, h});
            }
            uint32_t h = 0xAB;
            EXPECT_EQ(c.GetIpcSharedBuffer(4096, h), nullptr);
            EXPECT_EQ(h, 0xABu);
            EXPECT_NE(fwtest::gPrinted.find("no shared memory of 4096 bytes"), std::string::npos);
            EXPECT_EQ(c.ReturnIpcSharedBufferStatus(got[3].first, got[3].second + 1), -1);
            EXPECT_EQ(c.ReturnIpcSharedBufferStatus(got[3].first, got[3].second), 0);
            EXPECT_NE(c.GetIpcSharedBuffer(4096, h), nullptr);  // the freed entry is used again

            Calls calls;
            for (unsigned u = 0; u < 16; ++u) EXPECT_EQ(c.RegIpcSapCallBack(u, 0, &onCall, &calls, nullptr), 0);
            EXPECT_EQ(c.RegIpcSapCallBack(99, 0, &onCall, &calls, nullptr), -1);
        },
        false);
}

}  // namespace
}  // namespace vekttest

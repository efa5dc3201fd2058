// The camera's service over the media bus: descriptions, loads, unloads
// and calls answered with the request's sub-packet and tags; every broken
// rule answered with the failure status, and the service goes on.
#include <gtest/gtest.h>

#include <string.h>

#include <map>

#include "neural/builtin/tests/camera_link.h"
#include "neural/testing/neural_rig.h"

namespace {

using namespace nvtest;
using fwtest::gPrinted;
using Rig = nvtest::NeuralRig;

// The bytes are copied out, so `p` needs no alignment for `T`; the caller makes sure that
// sizeof(T) bytes can be read there.
template <typename T>
T get(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The answer carries the request's bytes (48, or 64 for a call) with only
// `cmd` and the status word changed: `userId` routes it to its requester.
void expectCarried(const PeerAnswer& a, const SubPacket& s, uint16_t cmd, size_t bytes, uint32_t status = 0) {
    // The size is asserted first because the compares below read up to `bytes` bytes of the
    // answer. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.sub.size(), bytes);
    EXPECT_EQ(a.cmd(), cmd);
    EXPECT_EQ(a.status(), status);
    // The three compares leave two gaps: bytes 2 and 3, where `cmd` lies, and bytes 12 to 15, the
    // status word. For a 48-byte answer they cover 0-1, 4-11 and 16-47; for a call's 64 bytes the
    // last one runs to 63.
    EXPECT_EQ(memcmp(a.sub.data(), s.bytes, 2), 0);
    EXPECT_EQ(memcmp(a.sub.data() + 4, s.bytes + 4, 8), 0);
    EXPECT_EQ(memcmp(a.sub.data() + 16, s.bytes + 16, bytes - 16), 0);
}

// Description, load twice (the same ids), unload: each answered with the
// request's tag, and the program stays loaded.
TEST(VektService, DescriptionLoadAndUnload) {
    // The body runs as a lambda inside the rig, so a failed ASSERT returns from the lambda and
    // skips the rest of the test's steps.
    Rig r;
    r.run([&] {
        CameraLink link({builtinProgram(0), builtinProgram(4)});
        ASSERT_TRUE(link.loaded && link.registered && link.setUp) << gPrinted;
        CVektServer& srv = *link.server;

        SharedBuffer desc = link.buffer(sizeof(sVektProgramDescription));
        SubPacket get0(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0);
        ASSERT_TRUE(link.send(get0, {desc}));
        // `a` refers into `answers`, which grows with later requests, so it is read only before
        // the next send.
        const PeerAnswer& a = link.answers.back();
        expectCarried(a, get0, 4, 48);
        ASSERT_EQ(a.rec.count, 1u);
        EXPECT_EQ(a.rec.item[0], desc.item);
        // The description is read straight from the shared buffer that was lent with the request;
        // the answer itself carries only the sub-packet and the buffer's item.
        const auto* d = reinterpret_cast<const sVektProgramDescription*>(desc.address);
        EXPECT_EQ(d->numIoBuffers, 2u);  // the generic section's two buffers
        EXPECT_EQ(d->buffers[0].bufferIndex, 10u);
        EXPECT_EQ(d->buffers[1].bufferIndex, 11u);
        EXPECT_EQ(d->version, 1u);

        // One byte short: the description without its version word.
        SharedBuffer shortDesc = link.buffer(sizeof(sVektProgramDescription) - 1);
        // The fill tells written words from untouched ones: a word left alone would hold 0xEE
        // bytes, so neither the 2 nor the 0 checked below could come from the fill.
        memset(shortDesc.address, 0xEE, shortDesc.size);
        ASSERT_TRUE(link.send(get0, {shortDesc}));
        EXPECT_EQ(link.answers.back().status(), 0u);
        EXPECT_EQ(get<uint32_t>(shortDesc.address), 2u);
        EXPECT_EQ(get<uint32_t>(shortDesc.address + 3080), 0u);

        // The room after the description is for the program's context, which is read at exactly
        // sizeof(sVektProgramDescription) from the buffer's start.
        SharedBuffer ctx = link.buffer(sizeof(sVektProgramDescription) + 8);
        SubPacket load(CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM, 4);
        ASSERT_TRUE(link.send(load, {ctx}));
        expectCarried(link.answers.back(), load, 5, 48);
        EXPECT_EQ(link.answers.back().rec.item[0], ctx.item);
        // `c` points into the shared buffer, so the later checks through it see what each new
        // request wrote there, without another copy.
        const auto* c = reinterpret_cast<const sVektProgramContext*>(ctx.address + sizeof(sVektProgramDescription));
        EXPECT_EQ(c->programId, srv.Program(4).progId);
        EXPECT_EQ(c->processId, srv.Program(4).procId);
        // A second load of the same program is no error: it hands out the ids made at set-up again
        // instead of making a new process.
        ASSERT_TRUE(link.send(load, {ctx}));
        EXPECT_EQ(c->programId, srv.Program(4).progId);

        SubPacket unload(CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM, 4);
        // The unload goes out with the buffer that still holds the context from the load, since
        // the server compares that context with its own ids before it invalidates it.
        ASSERT_TRUE(link.send(unload, {ctx}));
        expectCarried(link.answers.back(), unload, 6, 48);
        EXPECT_EQ(c->programId, ECTrevCmdId_Invalid);
        EXPECT_EQ(c->processId, ECTrevCmdId_Invalid);
        EXPECT_TRUE(srv.Program(4).valid);
        // The short description counts as served too, which makes two descriptions; the repeated
        // load makes two loads.
        EXPECT_EQ(srv.Counters().descriptions, 2u);
        EXPECT_EQ(srv.Counters().loads, 2u);
        EXPECT_EQ(srv.Counters().unloads, 1u);
    });
}

// A call goes to the engine with the camera's buffers as its descriptors'
// addresses; on completion the whole 64-byte sub-packet comes back as 7
// with every buffer and tag.
TEST(VektService, CallAnsweredWhenTheEngineIsDone) {
    Rig r;
    r.run([&] {
        CameraLink link({builtinProgram(0)});
        ASSERT_TRUE(link.setUp) << gPrinted;
        SharedBuffer b0 = link.buffer(sizeof(sVektProgramDescription) + 8);
        SharedBuffer in = link.buffer(0x100), out = link.buffer(0x100);
        // The order matters: the load leaves the program's context in `b0`, and the call below
        // lends `b0` as buffer 0, from which the server learns the program and process to run.
        ASSERT_TRUE(link.send(SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0), {b0}));
        ASSERT_TRUE(link.send(SubPacket(CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM, 0), {b0}));
        SubPacket call(CVEKT_SUB_PACKET_CMD_CALL, 0);
        // Taken before the call, so that the checks below can tell its late answer from the two
        // answers already there.
        const size_t before = link.answers.size();
        ASSERT_FALSE(link.send(call, {b0, in, out}));  // no answer before the engine ends
        ASSERT_EQ(link.engine.reqs.size(), 1u) << gPrinted;
        const _sEngineRequest& q = link.engine.reqs[0].r;
        EXPECT_EQ(q.programId, link.server->Program(0).progId);
        EXPECT_EQ(q.processId, link.server->Program(0).procId);
        EXPECT_EQ(q.procedureId, 0u);
        EXPECT_EQ(link.answers.size(), before);
        // Two events are reported for one request. `callsDone` is expected to be 1 at the end, so
        // the pushed event does not count as the end of the call.
        link.engine.complete(0, eVektRequestCallBackEvent_pushed);
        link.engine.complete(0, eVektRequestCallBackEvent_done);
        // The send above has already given up waiting, so the test pumps the link itself until the
        // late answer comes in.
        ASSERT_TRUE(link.pump([&] { return link.answers.size() > before; }));
        const PeerAnswer& a = link.answers.back();
        expectCarried(a, call, 7, 64);
        ASSERT_EQ(a.rec.count, 3u);
        EXPECT_EQ(a.rec.item[0], b0.item);
        EXPECT_EQ(a.rec.item[1], in.item);
        EXPECT_EQ(a.rec.item[2], out.item);
        EXPECT_EQ(link.server->Counters().callsStarted, 1u);
        EXPECT_EQ(link.server->Counters().callsDone, 1u);
    });
}

// Requests that break a rule: each answered with its answer code and the
// failure status, every buffer given back, the rule it broke in its
// refusal line, and the next request served.
TEST(VektService, BrokenRequestsAreAnsweredWithFailure) {
    Rig r;
    r.run([&] {
        VfppProgram graph = builtinProgram(3, false);  // a type-2 procedure: no graph engine here
        CameraLink link({builtinProgram(0), graph});
        ASSERT_TRUE(link.setUp) << gPrinted;
        CameraLink* l = &link;
        // The sizes choose the rule that is broken: `small` has no room for a description or the
        // context behind it, and `tiny` has 16 bytes, fewer than the descriptor it is lent for.
        // `in` and `out` are large enough for a good call, as in the test above.
        SharedBuffer b0 = link.buffer(sizeof(sVektProgramDescription2) + 8);
        SharedBuffer small = link.buffer(64), in = link.buffer(0x100), out = link.buffer(0x100), tiny = link.buffer(16);
        // b0 with program 0's description and context, as a camera would hold it.
        ASSERT_TRUE(link.send(SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0), {b0}));
        ASSERT_TRUE(link.send(SubPacket(CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM, 0), {b0}));
        // A copy of the good context is kept aside because some cases spoil the one in `b0`.
        sVektProgramContext own;
        memcpy(&own, b0.address + sizeof(sVektProgramDescription), sizeof own);
        auto setContext = [&](sVektProgramContext c) {
            memcpy(b0.address + sizeof(sVektProgramDescription), &c, sizeof c);
        };
        struct Case {
            const char* what;
            SubPacket s;
            std::vector<SharedBuffer> bufs;
            uint16_t answer;
            // A plain function pointer takes only lambdas without captures, so the link, the good
            // context and the address of `b0` are handed in. The context comes by value: a hook
            // may change its copy without touching `own`.
            void (*before)(CameraLink&, sVektProgramContext own, uint8_t* b0);
            const char* reason;  // the refusal line's
        };
        auto nothing = [](CameraLink&, sVektProgramContext, uint8_t*) {};
        std::vector<Case> cases = {
            {"unknown command", SubPacket(5, 0), {b0}, 5, nothing, "unknown command"},
            {"program id 16",
             SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 16),
             {b0},
             4,
             nothing,
             "builtinProgramId < maxProgramServerSupported"},
            {"description with no buffer",
             SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0),
             {},
             4,
             nothing,
             "pMsg->bufNbr >= 1"},
            {"description into 64 bytes",
             SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0),
             {small},
             4,
             nothing,
             "buffer 0 cannot hold the description"},
            {"description with two buffers",
             SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0),
             {b0, in},
             4,
             nothing,
             "pMsg->bufNbr == 1"},
            {"description of a program not in the package",
             SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 2),
             {b0},
             4,
             nothing,
             "the program has no generic section"},
            {"load of a program not set up",
             SubPacket(CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM, 2),
             {b0},
             5,
             nothing,
             "progProcInfo[builtinProgramId].valid"},
            {"load without room for the context",
             SubPacket(CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM, 0),
             {small},
             5,
             nothing,
             "buffer 0 holds no context"},
            {"unload with another context",
             SubPacket(CVEKT_SUB_PACKET_CMD_UNLOAD_PROGRAM, 0),
             {b0},
             6,
             [](CameraLink&, sVektProgramContext c, uint8_t* p) {
                 // Only the lowest bit of the process id changes and the program id stays right,
                 // so a matching program id alone must not be enough for an unload.
                 c.processId ^= 1;
                 memcpy(p + sizeof(sVektProgramDescription), &c, sizeof c);
             },
             "(int32_t) progProcInfo[builtinProgramId].progId == pCtx->programId"},
            {"call with one buffer too few",
             SubPacket(CVEKT_SUB_PACKET_CMD_CALL, 0),
             {b0, in},
             7,
             nothing,
             "pMsg->bufNbr == 1 + progDesc.numIoBuffers"},
            {"call into a buffer smaller than its descriptor",
             SubPacket(CVEKT_SUB_PACKET_CMD_CALL, 0),
             {b0, in, tiny},
             7,
             nothing,
             "a call buffer smaller than its descriptor"},
            {"call in a process this server did not hand out",
             SubPacket(CVEKT_SUB_PACKET_CMD_CALL, 0),
             {b0, in, out},
             7,
             [](CameraLink&, sVektProgramContext c, uint8_t* p) {
                 // The program id is still the right one; only the process id differs from what
                 // the load gave out.
                 c.processId += 7;
                 memcpy(p + sizeof(sVektProgramDescription), &c, sizeof c);
             },
             "the context names no program of this server"},
            {"call of a type-2 procedure",
             SubPacket(CVEKT_SUB_PACKET_CMD_CALL, 3),
             {b0, in, out},
             7,
             [](CameraLink& k, sVektProgramContext, uint8_t* p) {
                 // Program 3 was never loaded over the link, so its ids are taken from the server.
                 // With a valid context the call passes the earlier checks and is refused only by
                 // the program manager.
                 sVektProgramContext c{k.server->Program(3).progId, k.server->Program(3).procId};
                 memcpy(p + sizeof(sVektProgramDescription), &c, sizeof c);
             },
             "the program manager refused the call (rc == 0)"},
            {"procedure call 2 with procedure 16",
             SubPacket(CVEKT_SUB_PACKET_CMD_PROCEDURE_CALL, 0, 16),
             {b0, in, out},
             7,
             nothing,
             "procedureId below 16"},
        };
        for (Case& k : cases) {
            // The good context goes back before the hook runs; otherwise a context spoiled by one
            // case would still be in `b0` for the next, which could then be refused for the wrong
            // reason.
            setContext(own);
            k.before(*l, own, b0.address);
            const size_t engineBefore = link.engine.reqs.size();
            // Cleared for each case, so that a refusal line left by an earlier one cannot satisfy
            // the search below.
            gPrinted.clear();
            ASSERT_TRUE(link.send(k.s, k.bufs)) << k.what;
            const PeerAnswer& a = link.answers.back();
            SCOPED_TRACE(k.what);
            // The newline ends the match at the full reason. Without it "pMsg->bufNbr == 1" would
            // also be found in the line for "pMsg->bufNbr == 1 + progDesc.numIoBuffers".
            EXPECT_NE(gPrinted.find(std::string(" refused: ") + k.reason + "\n"), std::string::npos) << gPrinted;
            expectCarried(a, k.s, k.answer, a.cmd() == 7 ? 64 : 48, kVektSubPacketFailed);
            EXPECT_EQ(a.rec.count, k.bufs.size()) << k.what;
            // The loop is also bounded by the answer's own count, because the EXPECT before it
            // does not stop the case when the counts differ.
            for (size_t i = 0; i < k.bufs.size() && i < a.rec.count; ++i) EXPECT_EQ(a.rec.item[i], k.bufs[i].item);
            // A refused call must not have reached the engine.
            EXPECT_EQ(link.engine.reqs.size(), engineBefore) << k.what;
        }
        // A sub-packet whose size field says more than 68 bytes.
        SubPacket big(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0);
        const uint32_t tooBig = 69;
        // Only the size field is overwritten, with 69, one above the limit; the request is
        // otherwise a good one.
        memcpy(big.bytes + SubPacket::kSizeAt, &tooBig, 4);
        gPrinted.clear();
        ASSERT_TRUE(link.send(big, {b0}));
        EXPECT_EQ(link.answers.back().status(), kVektSubPacketFailed);
        EXPECT_NE(gPrinted.find(" refused: maxCmdBufSize >= sizeof(*pMsg) + pCmdHdr->size\n"), std::string::npos);
        // The same for a call: its answer is still its whole message.
        SubPacket bigCall(CVEKT_SUB_PACKET_CMD_CALL, 0);
        memcpy(bigCall.bytes + SubPacket::kSizeAt, &tooBig, 4);
        ASSERT_TRUE(link.send(bigCall, {b0, in, out}));
        expectCarried(link.answers.back(), bigCall, 7, 64, kVektSubPacketFailed);

        setContext(own);
        ASSERT_TRUE(link.send(SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0), {b0}));
        EXPECT_EQ(link.answers.back().status(), 0u);
        // Each of the 14 cases is counted once, and the two oversized sub-packets make it 16. The
        // good requests add nothing.
        EXPECT_EQ(link.server->Counters().refused, cases.size() + 2);
    });
}

// Two users ask at once, one for a program beyond the 16, while a third
// user's call ends aborted: every answer reaches its own user by `userId`,
// the refusal and the abort told only in the status word.
TEST(VektService, EachAnswerReachesItsOwnUser) {
    Rig r;
    r.run([&] {
        CameraLink link({builtinProgram(0)});
        ASSERT_TRUE(link.setUp) << gPrinted;
        SharedBuffer b0 = link.buffer(sizeof(sVektProgramDescription) + 8), other = link.buffer(0x1000);
        SharedBuffer in = link.buffer(0x100), out = link.buffer(0x100);
        ASSERT_TRUE(link.send(SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0), {b0}));
        ASSERT_TRUE(link.send(SubPacket(CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM, 0), {b0}));
        // Three different user ids, so that an answer can be matched to its request whatever order
        // the answers come in.
        const uint32_t runner = 0x00C0FFEE, refused = 0x0BAD0002, served = 0x600D0003;
        const SubPacket call(CVEKT_SUB_PACKET_CMD_CALL, 0, 0, runner);
        // The call is left pending in the engine while the two other requests go out.
        ASSERT_FALSE(link.send(call, {b0, in, out}));
        ASSERT_EQ(link.engine.reqs.size(), 1u) << gPrinted;
        const size_t before = link.answers.size();
        const SubPacket bad(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 16, 0, refused);
        const SubPacket good(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0, 0, served);
        // Unlike send, post does not wait for an answer: both requests and the abort are in place
        // before the pump runs, so three answers are due together.
        link.post(bad, {other});
        link.post(good, {b0});
        link.engine.complete(0, eVektRequestCallBackEvent_aborted);
        ASSERT_TRUE(link.pump([&] { return link.answers.size() >= before + 3; })) << gPrinted;
        std::map<uint32_t, const PeerAnswer*> byUser;
        // Keyed by user, so two answers to the same user would fall into one entry and the size
        // check below would fail. The pointers into `answers` stay good because nothing is sent or
        // pumped after this.
        for (size_t i = before; i < link.answers.size(); ++i) byUser[link.answers[i].user()] = &link.answers[i];
        ASSERT_EQ(byUser.size(), 3u);
        // Checked before the lookups below, since operator[] on a missing user would insert a null
        // pointer that is then dereferenced.
        ASSERT_TRUE(byUser.count(refused) && byUser.count(served) && byUser.count(runner));
        expectCarried(*byUser[refused], bad, 4, 48, kVektSubPacketFailed);
        EXPECT_EQ(byUser[refused]->rec.item[0], other.item);
        expectCarried(*byUser[served], good, 4, 48, kVektSubPacketDone);
        EXPECT_EQ(byUser[served]->rec.item[0], b0.item);
        // An aborted call still comes back as a whole 64-byte answer with its three buffers; only
        // the status differs from a call that was done.
        expectCarried(*byUser[runner], call, 7, 64, kVektSubPacketFailed);
        EXPECT_EQ(byUser[runner]->rec.count, 3u);
    });
}

}  // namespace

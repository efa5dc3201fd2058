// The camera link through the host's commands: LOAD_VFPP of a package
// with one built-in program, IPC_ENDPOINT_SET2 with the rings and the
// peer's doorbell, then the camera side asks for the description (4),
// loads (5 with the context) and calls with its buffers (7 on completion,
// tags unchanged); UNSET2 takes the link down and UNLOAD_VFPP the package.
#include <gtest/gtest.h>

#include <string.h>

#include "neural/builtin/tests/camera_link.h"
#include "neural/controller/tests/controller_rig.h"
#include "sim/board/kernel_board.h"
#include "sim/devices/neural/register_file.h"

namespace {

using namespace nvtest;
using fwtest::gPrinted;

uint32_t package(uint8_t* m, uint16_t id, const sCTrevBufferDescriptor& d) {
    header(m, id, 56);
    memcpy(m + 8, &d, sizeof d);
    return 56;
}

uint32_t endpoint(uint8_t* m, uint16_t id, uint64_t doorbell) {
    header(m, id, 48);
    const uint32_t index = 0, len = kLinkRingBytes, bit = 1;
    const uint64_t read = CameraPeer::kToNeural, write = CameraPeer::kToCamera;
    memcpy(m + 8, &index, 4);
    memcpy(m + 12, &read, 8);
    memcpy(m + 20, &len, 4);
    memcpy(m + 24, &write, 8);
    memcpy(m + 32, &len, 4);
    memcpy(m + 36, &doorbell, 8);
    memcpy(m + 44, &bit, 4);
    return 48;
}

TEST(CameraLink, PackageEndpointAndTheCameraService) {
    ControllerRig rig;
    LinkSharedHost* host = nullptr;
    // The engine's receive doorbell: each interrupt is acknowledged there.
    // The board and its bus end with the run, before this file.
    sim::RegisterFile ack;
    sim::NeuvarBoard* board = nullptr;
    rig.onBoard = [&](sim::NeuvarBoard& b) {
        board = &b;
        ack.attach(b.kernel().soc().bus(), 0x26B400000ull, {{0x98C, 0x990}});
    };
    rig.before = [&] {
        frameworkHeap();  // the register images and the server come from the framework heap
        host = new LinkSharedHost;
    };
    rig.run([&](CVektControllerKusk& c, auto post) {
        const sCTrevBufferDescriptor pkg = layPackage(vfppBuild({builtinProgram(0)}));
        ASSERT_NE(c.Server(), nullptr) << gPrinted;
        auto* peer = new CameraPeer;
        uint8_t m[kIoRoom];
        const uint64_t bell = reinterpret_cast<uintptr_t>(&peer->bellToCamera().word);

        // The engine started as a host starts it: its PMU block and stream id.
        EXPECT_EQ(post(m, header(m, 0x00, 8), 8).status, 0u);
        header(m, 0x0C, 12);
        const uint32_t pmu = 0x3B70C000, dsid = 5;
        memcpy(m + 8, &pmu, 4);
        EXPECT_EQ(post(m, 12, 12).status, 0u);
        header(m, 0x25, 12);
        memcpy(m + 8, &dsid, 4);
        EXPECT_EQ(post(m, 12, 12).status, 0u);

        // The order the host must keep: no endpoint before the package.
        EXPECT_EQ(post(m, endpoint(m, 0x2A, bell), 48).status, 1u);
        EXPECT_EQ(post(m, package(m, 0x205, pkg), 56).status, 0u) << gPrinted;
        EXPECT_EQ(post(m, package(m, 0x205, pkg), 56).status, 1u);  // one package at a time
        // A doorbell in firmware memory is refused.
        EXPECT_EQ(post(m, endpoint(m, 0x2A, 0x0C001000), 48).status, 1u);
        ASSERT_EQ(post(m, endpoint(m, 0x2A, bell), 48).status, 0u) << gPrinted;
        CVektServer* srv = c.Server();
        ASSERT_NE(srv, nullptr);
        EXPECT_TRUE(srv->SetupDone());
        EXPECT_TRUE(srv->Program(0).valid);
        EXPECT_EQ(post(m, package(m, 0x206, pkg), 56).status, 1u);  // not while the endpoint is set
        peer->connect(c.MediaBus());

        SharedBuffer b0 = peer->buffer(sizeof(sVektProgramDescription) + 8);
        SharedBuffer in = peer->buffer(0x100), out = peer->buffer(0x100);
        ASSERT_TRUE(peer->send(SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0), {b0})) << gPrinted;
        EXPECT_EQ(peer->answers.back().cmd(), 4u);
        EXPECT_EQ(peer->answers.back().rec.item[0], b0.item);
        EXPECT_EQ(reinterpret_cast<sVektProgramDescription*>(b0.address)->numIoBuffers, 2u);
        ASSERT_TRUE(peer->send(SubPacket(CVEKT_SUB_PACKET_CMD_LOAD_PROGRAM, 0), {b0}));
        EXPECT_EQ(peer->answers.back().cmd(), 5u);
        const auto* ctx = reinterpret_cast<sVektProgramContext*>(b0.address + sizeof(sVektProgramDescription));
        EXPECT_EQ(ctx->programId, srv->Program(0).progId);
        EXPECT_EQ(ctx->processId, srv->Program(0).procId);

        SubPacket call(CVEKT_SUB_PACKET_CMD_CALL, 0);
        const size_t before = peer->answers.size();
        // The call runs on the engine's models: its TDs, their events and
        // the completion interrupt.
        peer->send(call, {b0, in, out});
        const bool answered = peer->pump([&] { return peer->answers.size() > before; }, 40000);
        ASSERT_TRUE(answered) << gPrinted;
        EXPECT_EQ(board->task_manager().lists().size(), 1u);  // one TD list on the engine
        EXPECT_TRUE(board->task_manager().idle());
        const PeerAnswer& done = peer->answers.back();
        EXPECT_EQ(done.cmd(), 7u);
        EXPECT_EQ(done.status(), 0u);
        ASSERT_EQ(done.rec.count, 3u);
        EXPECT_EQ(done.rec.item[0], b0.item);
        EXPECT_EQ(done.rec.item[1], in.item);
        EXPECT_EQ(done.rec.item[2], out.item);

        // A STOP while the server holds its programs: none of them is the
        // host's to unload (the busy endpoint is only logged).
        c.DbgLevelSet(20);
        gPrinted.clear();
        EXPECT_EQ(post(m, header(m, 0x01, 8), 8).status, 0u);
        EXPECT_EQ(gPrinted.find("NOT unloaded"), std::string::npos) << gPrinted;
        EXPECT_EQ(gPrinted.find("NOT terminated"), std::string::npos) << gPrinted;
        c.DbgLevelSet(0);

        // Down again: the endpoint SET2 set, its programs, then the package.
        EXPECT_EQ(post(m, endpoint(m, 0x2B, bell), 48).status, 0u) << gPrinted;
        EXPECT_FALSE(srv->SetupDone());
        EXPECT_FALSE(srv->Program(0).valid);
        eCDMediaBusManagerEndPointCBState state = ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING;
        EXPECT_EQ(c.MediaBus()->GetEndPointState(0, state), 0);
        EXPECT_EQ(state, ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE);
        EXPECT_EQ(post(m, endpoint(m, 0x2B, bell), 48).status, 1u);  // nothing set
        EXPECT_EQ(post(m, package(m, 0x206, pkg), 56).status, 0u);
        EXPECT_FALSE(srv->PackageLoaded());
        delete peer;
        delete host;  // before the controller: nothing of it is left in shared memory
    });
    const std::vector<uint32_t> acks = ack.writes(0x98C);
    EXPECT_FALSE(acks.empty());
    for (uint32_t v : acks) EXPECT_EQ(v, 0x100u);
}

}  // namespace

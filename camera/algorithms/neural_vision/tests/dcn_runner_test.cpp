// The network runner and the filter base against the fake service: the
// set-up of a network (description, version check, load, bounded retries),
// the call record of one frame, the completion of a frame of two networks,
// the post-processing contexts, and the network self-test's run.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/algorithms/neural_vision/DCN/dcn_proc.h"
#include "camera/algorithms/neural_vision/DCN/tavi_network_test.h"
#include "camera/algorithms/neural_vision/tests/vekt_service_fake.h"
#include "camera/tests/camera_rig.h"

namespace vekttest {
namespace {

void ignore(void*, unsigned, void*) {}

class TestNet : public CDcnProcKusk {
public:
    TestNet() : CDcnProcKusk("TestNet", nullptr, static_cast<int>(CTaskPool::BuildPriority(60)), 96, 6) {}
    FrameContext* ctxs(unsigned long key) override { return key < 4 ? &frames[key] : nullptr; }
    int PostProcessor(unsigned key) override {
        posted.push_back(key);
        return 0;
    }
    int CmdPropertyWrite(void*, unsigned long, unsigned long length, const void* payload) override {
        properties.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + length);
        return 0;
    }
    FrameContext frames[4] = {};
    std::vector<unsigned> posted;
    std::vector<uint8_t> properties;
};

sVektIpcProgramCallParam doneOf(uint32_t program, uint32_t key) {
    sVektIpcProgramCallParam p{};
    p.message.cmd = CVEKT_SUB_PACKET_PROCEDURE_CALL_DONE;
    p.message.builtinProgramId = program;
    p.message.callTag = key << 16 | 9;
    return p;
}

// The set-up registers, describes (a version other than the contract's is
// logged and kept), loads and fills the largest sizes; a program the
// engine refuses fails after the bounded retries, not never.
TEST(NetRunner, NetInitializeSetsUpAProgramAndGivesUpOnARefusedOne) {
    withClient(
        [](CVektClient& c, Service& s) {
            auto model = std::make_unique<CVektModelInfo>();
            model->builtinProgramId = 3;
            model->userId = 0x4E455430;
            s.version = 0x05010400;
            EXPECT_EQ(CDcnProcRidez::NetInitialize(*model, &ignore, nullptr, nullptr), 0);
            EXPECT_NE(fwtest::gPrinted.find("ERR: Net 3 Ver. mismatch 0x501040d (need) vs. 0x5010400 (get)"),
                      std::string::npos);
            EXPECT_EQ(model->context.programId, 0x103u);
            EXPECT_EQ(model->maxInputSize, kIoBytes);
            EXPECT_EQ(model->maxOutputSize, kIoBytes);
            EXPECT_EQ(model->maxSharedSize, 0u);
            EXPECT_EQ(c.User(0).userId, 0x4E455430u);

            auto refused = std::make_unique<CVektModelInfo>();
            refused->builtinProgramId = 16;
            refused->userId = 7;
            EXPECT_EQ(CDcnProcKusk::NetInitialize(*refused, &ignore, nullptr, nullptr), -1);
            EXPECT_EQ(s.count(8), 1u + kNetInitTries);
            EXPECT_NE(fwtest::gPrinted.find("Net 16: GetProgramDescription failed"), std::string::npos);
            refused->builtinProgramId = 17;
            EXPECT_EQ(CDcnProcKusk::NetInitialize(*refused, &ignore, nullptr, nullptr), -1);

            c.IpcEndpointUnset(0);
            fwtest::gPrinted.clear();
            FrameContext frame{};
            EXPECT_EQ(CDcnProcRidez::NetInitialize(*model, &ignore, nullptr, nullptr), -1);
            EXPECT_EQ(CDcnProcRidez::NetProcessor(frame, 1, *model, CVektSharedMemoryHandle{}, 0), -1);
            EXPECT_EQ(camtest::Camera::count("vektclient not ready"), 2u);
        },
        true);
}

// The largest size of each type over every procedure: types 3 to 5 are
// skipped, counts past the tables are bounded, no procedure gives zeros.
TEST(NetRunner, InfoProgramDescTakesTheLargestOfEachKind) {
    auto d = std::make_unique<sVektProgramDescription2>();
    auto m = std::make_unique<CVektModelInfo>();
    m->maxInputSize = m->maxOutputSize = m->maxSharedSize = 9;
    InfoProgramDesc(*d, *m, 50);
    EXPECT_EQ(m->maxInputSize + m->maxOutputSize + m->maxSharedSize, 0u);
    struct Buf {
        uint32_t proc, type;
        uint64_t size;
    };
    const Buf bufs[] = {{0, 0, 100}, {0, 1, 300}, {1, 0, 700}, {1, 2, 50}, {1, 3, 9000}, {2, 5, 9000}, {2, 2, 60}};
    for (const Buf& b : bufs) {
        sVektProcedureDesc& p = d->procedures[b.proc];
        p.buffers[p.numIoBuffers].type = b.type;
        p.buffers[p.numIoBuffers].size = b.size;
        ++p.numIoBuffers;
    }
    d->numProcedures = 2;  // procedure 2 not counted
    InfoProgramDesc(*d, *m, 0);
    EXPECT_EQ(m->maxInputSize, 700u);
    EXPECT_EQ(m->maxOutputSize, 300u);
    EXPECT_EQ(m->maxSharedSize, 50u);
    d->numProcedures = 1000;
    d->procedures[1].numIoBuffers = 5000;
    InfoProgramDesc(*d, *m, 0);
    EXPECT_EQ(m->maxSharedSize, 60u);
    EXPECT_EQ(VektIoBufferCount(*d), 2u);
}

// The call record: 1 + the procedure's buffers, each with the shared
// block's handle and its descriptor's size, type 2 at the frame's shared
// address, types 3 to 5 at 0, and the tag (key << 16) | (tag & 0xFFFF).
TEST(NetRunner, NetProcessorFillsTheCallRecordOfACallIndex) {
    withClient(
        [](CVektClient&, Service& s) {
            auto model = std::make_unique<CVektModelInfo>();
            model->builtinProgramId = 6;  // not loaded: the client sends nothing and the record stays as written
            model->userId = 0x55;
            const uint32_t types[4] = {2, 3, 2, 5};
            model->description.procedures[0].numIoBuffers = 4;
            for (uint32_t i = 0; i < 4; ++i) {
                model->description.procedures[0].buffers[i].type = types[i];
                model->description.procedures[0].buffers[i].size = 100 + i;
            }
            auto frame = std::make_unique<FrameContext>();
            frame->sharedAddress = 0xA000;
            frame->frameTag = 0x12345;
            EXPECT_EQ(CDcnProcRidez::NetProcessor(*frame, 3, *model, CVektSharedMemoryHandle{0xA000, 4096, 11}, 4), 0);
            const sVektIpcProgramCallParam& p = frame->callParam[4];
            EXPECT_EQ(p.bufNbr, 5u);
            const uint64_t want[4] = {0xA000, 0, 0xA000, 0};
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(p.address[1 + i], want[i]) << i;
                EXPECT_EQ(p.size[1 + i], 100u + i);
                EXPECT_EQ(p.handle[1 + i], 11u);
            }
            EXPECT_EQ(p.message.cmd, 11u);
            EXPECT_EQ(p.message.size, 64u);
            EXPECT_EQ(p.message.callTag, (3u << 16) | 0x2345);
            EXPECT_EQ(p.message.procedureId, 0u);
            uint32_t payload[2];
            std::memcpy(payload, frame->postProc.body, sizeof payload);
            EXPECT_EQ(payload[0], 3u);
            EXPECT_EQ(payload[1], 0x12345u);

            frame->inputAddress[1] = 0x1000, frame->outputAddress[1] = 0x2000;
            const uint32_t io[2] = {0, 1};
            for (uint32_t i = 0; i < 2; ++i) model->description.procedures[0].buffers[i].type = io[i];
            model->description.procedures[0].numIoBuffers = 2;
            EXPECT_EQ(CDcnProcRidez::NetProcessor(*frame, 0, *model, CVektSharedMemoryHandle{}, 1), 0);
            EXPECT_EQ(frame->callParam[1].address[1], 0x1000u);
            EXPECT_EQ(frame->callParam[1].address[2], 0x2000u);
            EXPECT_EQ(CDcnProcRidez::NetProcessor(*frame, 0, *model, CVektSharedMemoryHandle{}, 5), -1);
            EXPECT_EQ(s.count(11), 0u);
        },
        true);
}

// A frame of two networks is post-processed once, on the filter's task,
// after both call-done messages in either order; a repeated call-done of
// one does not complete it.
TEST(NetRunner, AFrameOfTwoNetworksCompletesOnlyWhenBothAreDone) {
    camtest::Camera cam;
    cam.run([] {
        auto* net = new TestNet;
        net->Start();
        net->ChannelStart(CDcnProcKusk::kPipeChannel);
        EXPECT_EQ(net->PostProcInput(), net->InputIndexGet(3, 0, 3));
        for (uint32_t key : {1u, 2u}) {
            FrameContext& f = net->frames[key];
            const uint32_t payload[2] = {key, 40 + key};
            f.postProc.SetData(0, sizeof payload, payload);
            f.netCount = 2;
            f.netProgramId[0] = 0, f.netProgramId[1] = 2;
        }
        auto a = doneOf(0, 1), b = doneOf(2, 1), b2 = doneOf(2, 2), a2 = doneOf(0, 2);
        CDcnProcKusk::NetProcDone(&a, sizeof a, net);
        CDcnProcKusk::NetProcDone(&a, sizeof a, net);
        CDcnProcKusk::NetProcDone(&b2, sizeof b2, net);
        ZIV_scheduler_pause(2000);
        EXPECT_TRUE(net->posted.empty());
        CDcnProcKusk::NetProcDone(&b, sizeof b, net);
        CDcnProcKusk::NetProcDone(&a2, sizeof a2, net);
        for (int i = 0; i < 100 && net->posted.size() < 2; ++i) ZIV_scheduler_pause(200);
        EXPECT_EQ(net->posted, (std::vector<unsigned>{1, 2}));
        EXPECT_EQ(net->RunState().callsDone, 5u);
        auto stray = doneOf(5, 9);
        CDcnProcKusk::NetProcDone(&stray, sizeof stray, net);  // no frame of key 9: counted, nothing else
        EXPECT_EQ(net->RunState().callsDone, 6u);

        for (unsigned long want : {0ul, 1ul, 2ul, 3ul}) EXPECT_EQ(net->PostProcContextAcquire(), want);
        EXPECT_EQ(net->PostProcContextAcquire(), CIndexPool::kNone);
        EXPECT_EQ(net->PostProcContextOutstanding(), 4);
        EXPECT_EQ(net->PostProcContextReturn(2), 0);
        EXPECT_EQ(net->PostProcContextAcquire(), 2u);

        EXPECT_EQ(net->PropertyWrite(3, 0x18B3, 1), 0);
        ASSERT_GE(net->properties.size(), 24u);
        uint32_t id, value;
        std::memcpy(&id, &net->properties[16], 4);
        std::memcpy(&value, &net->properties[20], 4);
        EXPECT_EQ(id, 0x18B3u);
        EXPECT_EQ(value, 1u);
        net->ChannelStop(CDcnProcKusk::kPipeChannel, -1);
        net->Stop();
        delete net;
    });
}

// The self-test runs program 0 once: description, load, one call, the
// output compared; a second run registers no second user and asks nothing
// again; with the engine silent it fails within its bound and frees its
// buffers.
TEST(NetworkSelfTest, RunsProgramZeroOnceAndRegistersOnce) {
    withClient(
        [](CVektClient& c, Service& s) {
            std::vector<uint8_t> expected(kIoBytes, 0xA5);
            CTaviNetworkTest::Param param{0, kIoBytes, nullptr, expected.data()};
            EXPECT_EQ(CTaviNetworkTest::verifyNet(nullptr, param), 0);
            EXPECT_NE(fwtest::gPrinted.find("Net 0 output: 0 of 65536 bytes differ"), std::string::npos);
            EXPECT_NE(fwtest::gPrinted.find("Network done\n"), std::string::npos);
            ASSERT_EQ(s.count(11), 1u);
            const Request call = s.seen().back();
            EXPECT_EQ(call.count, 3u);
            EXPECT_EQ(u32(&call.message[4]), CTaviNetworkTest::kUserId);
            const uint8_t* in = reinterpret_cast<const uint8_t*>(call.address[1]);
            EXPECT_EQ(in[0], CTaviNetworkTest::StoredInput(0));
            EXPECT_EQ(in[kIoBytes - 1], CTaviNetworkTest::StoredInput(kIoBytes - 1));

            s.outputByte = 0xA4;
            EXPECT_EQ(CTaviNetworkTest::verifyNet(nullptr, param), 0);
            EXPECT_NE(fwtest::gPrinted.find("Net 0 output: 65536 of 65536 bytes differ"), std::string::npos);
            unsigned users = 0;
            for (unsigned i = 0; i < CVektClient::kUsers; ++i) users += c.User(i).valid;
            EXPECT_EQ(users, 1u);
            EXPECT_EQ(s.count(8), 1u);
            EXPECT_EQ(s.count(9), 1u);

            s.answer = false;
            EXPECT_EQ(CTaviNetworkTest::verifyNet(nullptr, param), -1);
            for (unsigned i = 0; i < CVektClient::kSharedItems; ++i) EXPECT_EQ(c.Shared(i).address, 0u) << i;
            unsigned long total = 5;
            taviMemCount(total, "net", 0);
            EXPECT_EQ(total, 5u);
            EXPECT_NE(fwtest::gPrinted.find("[mem] net, 0\n"), std::string::npos);
        },
        true);
}

}  // namespace
}  // namespace vekttest

// The camera link on the test rig: the neural engine's media-bus manager
// (ring owner) and a camera-side manager standing for the camera's client,
// over crossing rings with doorbells the test delivers, a host
// "SHAREDMALLOC" that remaps blocks by handle, the program manager over an
// execution loop that keeps the requests it is given, and the server set up with
// a package laid in host-shared memory. The camera side allocates shared
// buffers, sends sub-packets to service access point 0 and collects the
// answers.
#pragma once
#include <string.h>

#include <memory>
#include <vector>

#include "framework/ipc/media_bus.h"
#include "framework/pools/task_pool.h"
#include "neural/builtin/tests/builtin_fixture.h"
#include "neural/programs/tests/fake_loop.h"
#include "shared_alloc_host.h"
#include "ziv/thread.h"

namespace nvtest {

inline constexpr unsigned kLinkRingBytes = 192 + 8192;
inline constexpr unsigned kNoInterrupt = 0xFFFFFFFFu;

// Blocks above the package and the programs fixture.
struct LinkSharedHost {
    static constexpr uint64_t kRing = ruzhost::kLocalSharedBase + 0x7000;
    LinkSharedHost() {
        fwtest::SharedAllocHost::initRingLayer(&lockState);
        alloc.layRing(channels, 0);
        channels.Spawn(CTaskPool::BuildPriority(32), -1);
        alloc.attach(0);
    }
    ~LinkSharedHost() { alloc.stop(); }
    uint32_t lockState = 0;
    fwtest::TestChannelManager channels{1};
    fwtest::SharedAllocHost alloc{kRing, ruzhost::kLocalSharedBase + 0x200000,
                                  ruzhost::kLocalSharedBase + ruzhost::kLocalSharedSize};
};

struct LinkDoorbell {
    volatile uint32_t word = 0;
    void deliver(CIOPRingBuffer* reader) {
        if (!word || !reader) return;
        word = 0;
        CIOPRingBuffer::NewMessageInterruptHandler(reader);
    }
};

struct PeerAnswer {
    sCDMediaBusManagerRecvBufMsg rec;
    std::vector<uint8_t> sub;
    uint16_t cmd() const { return sub.size() >= 4 ? uint16_t(sub[2] | sub[3] << 8) : 0xFFFF; }
    uint32_t word(uint32_t at) const {
        uint32_t v = 0xFFFFFFFFu;
        if (sub.size() >= at + 4) memcpy(&v, sub.data() + at, 4);
        return v;
    }
    uint32_t status() const { return word(12); }
    uint32_t user() const { return word(4); }
};

inline constexpr uint32_t kCameraUser = 0x5E5E0001;

// The camera's service message as its side lays it (its own offsets, not
// the server's): cmd at 2, userId at 4, the size at 8, the program at 40,
// the procedure at 56.
struct SubPacket {
    static constexpr uint32_t kSizeAt = 8, kProgramAt = 40, kProcedureAt = 56;
    uint8_t bytes[kVektSubPacketMax] = {};
    SubPacket(uint16_t cmd, uint32_t program, uint8_t procedure = 0, uint32_t user = kCameraUser) {
        bytes[0] = 0x5A;
        bytes[2] = static_cast<uint8_t>(cmd);
        bytes[3] = static_cast<uint8_t>(cmd >> 8);
        memcpy(bytes + 4, &user, 4);
        const uint32_t size = 64;
        memcpy(bytes + kSizeAt, &size, 4);
        memcpy(bytes + kProgramAt, &program, 4);
        bytes[kProcedureAt] = procedure;
        for (uint32_t i = 16; i < 40; ++i) bytes[i] = static_cast<uint8_t>(i);  // carried back unchanged
    }
};

struct SharedBuffer {
    uint8_t* address;
    unsigned long size;
    unsigned int item;
};

// The camera's side: its media-bus manager over two rings in host-shared
// memory (the neural side owns them), its shared buffers, its requests to
// service access point 0 and the answers that come back.
class CameraPeer {
public:
    static constexpr uint64_t kToNeural = ruzhost::kLocalSharedBase + 0x20000;
    static constexpr uint64_t kToCamera = ruzhost::kLocalSharedBase + 0x24000;
    static constexpr uint64_t kBells = ruzhost::kLocalSharedBase + 0x28000;

    CameraPeer() {
        RuzHostWire(kToNeural, 0x9000);
        memset(reinterpret_cast<void*>(kToNeural), 0, 0x9000);
        camera = std::make_unique<CDMediaBusManager>("DMBusManager", nullptr,
                                                     static_cast<int>(CTaskPool::BuildPriority(40)), 80, false, true);
        camera->Start();
    }
    ~CameraPeer() {
        if (up) camera->IpcEndpointUnset(0);
    }
    LinkDoorbell& bellToNeural() { return *reinterpret_cast<LinkDoorbell*>(kBells); }
    LinkDoorbell& bellToCamera() { return *reinterpret_cast<LinkDoorbell*>(kBells + 64); }
    // After the neural side has laid the rings.
    void connect(CDMediaBusManager* neuralSide) {
        neural = neuralSide;
        camera->IpcEndpointSet(0, kToCamera, kLinkRingBytes, kToNeural, kLinkRingBytes,
                               reinterpret_cast<uintptr_t>(&bellToNeural().word), 1, kNoInterrupt, 0, 0);
        camera->RegSAP(0, 0, &OnAnswer, this);
        up = true;
    }
    SharedBuffer buffer(unsigned long size) {
        SharedBuffer b{nullptr, size, 0};
        unsigned handle = 0;
        void* a = nullptr;
        const uint64_t acked = camera->Acked();
        if (camera->IpcSharedMemoryMalloc(0, size, b.item, handle, a) == 0) b.address = static_cast<uint8_t*>(a);
        pump([&] { return camera->Acked() > acked; });  // the neural side has remapped it
        if (b.address) memset(b.address, 0, size);
        return b;
    }
    // Sends one request; true when an answer came.
    bool send(const SubPacket& s, std::vector<SharedBuffer> bufs, uint32_t subBytes = kVektSubPacketMax) {
        const size_t before = answers.size();
        post(s, bufs, subBytes);
        return pump([&] { return answers.size() > before; });
    }
    // Sends one request and goes on.
    void post(const SubPacket& s, const std::vector<SharedBuffer>& bufs, uint32_t subBytes = kVektSubPacketMax) {
        void* a[kDMBusBuffers];
        unsigned long n[kDMBusBuffers];
        unsigned int items[kDMBusBuffers];
        for (size_t i = 0; i < bufs.size(); ++i) a[i] = bufs[i].address, n[i] = bufs[i].size, items[i] = bufs[i].item;
        camera->SendBufMsg(0, 0, const_cast<uint8_t*>(s.bytes), subBytes, static_cast<unsigned>(bufs.size()), a, n,
                           items);
    }
    template <typename Done>
    bool pump(Done done, int rounds = 4000) {
        for (int round = 0; round < rounds; ++round) {
            if (neural) bellToNeural().deliver(neural->IncomingRing(0));
            bellToCamera().deliver(camera->IncomingRing(0));
            if (done()) return true;
            ZIV_scheduler_pause(50);
        }
        return false;
    }

    std::unique_ptr<CDMediaBusManager> camera;
    CDMediaBusManager* neural = nullptr;
    std::vector<PeerAnswer> answers;
    bool up = false;

private:
    static int OnAnswer(sCDMediaBusManagerRecvBufMsg* rec, unsigned int, void* data, unsigned int dataLength,
                        void* context) {
        auto* self = static_cast<CameraPeer*>(context);
        PeerAnswer a{*rec, {}};
        if (data) a.sub.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + dataLength);
        self->answers.push_back(a);
        return 0;
    }
};

// The server on its own: the neural side's manager, the program manager
// over an engine that keeps its requests, and the server set up with a
// package of `programs`.
class CameraLink {
public:
    static constexpr int kServerPriority = 52;
    explicit CameraLink(const std::vector<VfppProgram>& programs) {
        package = layPackage(vfppBuild(programs));
        neural = std::make_unique<CDMediaBusManager>("TrevDMBusManager", nullptr,
                                                     static_cast<int>(CTaskPool::BuildPriority(40)), 80, true, true);
        neural->Start();
        neural->IpcEndpointSet(0, CameraPeer::kToNeural, kLinkRingBytes, CameraPeer::kToCamera, kLinkRingBytes,
                               reinterpret_cast<uintptr_t>(&peer.bellToCamera().word), 1, kNoInterrupt, 0, 0);
        peer.connect(neural.get());
        pm = std::make_unique<CVektProgramManagerKusk>(0x5072676D, 20, 100);
        server = new CVektServer("VektServer", nullptr, kServerPriority);
        loaded = server->VFPPLoad(package) == 0;
        registered = server->RegSapService(neural.get()) == 0;
        server->Start();
        setUp = server->ProgramSetup() == 0;
    }
    ~CameraLink() {
        peer.pump([&] { return false; }, 20);
        if (server->SetupDone()) server->ProgramUnsetup();
        delete server;
        peer.camera->IpcEndpointUnset(0);
        peer.up = false;
        neural->IpcEndpointUnset(0);
    }
    SharedBuffer buffer(unsigned long size) { return peer.buffer(size); }
    bool send(const SubPacket& s, std::vector<SharedBuffer> bufs, uint32_t subBytes = kVektSubPacketMax) {
        return peer.send(s, std::move(bufs), subBytes);
    }
    void post(const SubPacket& s, const std::vector<SharedBuffer>& bufs) { peer.post(s, bufs); }
    template <typename Done>
    bool pump(Done done, int rounds = 4000) {
        return peer.pump(done, rounds);
    }

    LinkSharedHost host;
    sCTrevBufferDescriptor package{};
    std::unique_ptr<CDMediaBusManager> neural;
    CameraPeer peer;
    std::vector<PeerAnswer>& answers = peer.answers;
    FakeLoop engine;  // keeps the requests until the test completes them
    std::unique_ptr<CVektProgramManagerKusk> pm;
    CVektServer* server = nullptr;
    bool loaded = false, registered = false, setUp = false;
};

}  // namespace nvtest

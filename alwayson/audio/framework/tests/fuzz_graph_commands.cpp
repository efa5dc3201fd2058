// The audio graph's host commands under the fuzzing engine: the framework
// command packets the host sends (through the audio service's command 32)
// to a controller over a running graph (the client manager 'lpai' has
// walked two audio nodes to 'runn'), back to back on one graph built
// afresh per input. An input is a script of
//   room (u8: the answer buffer's size, 0 for none), length (u16 LE), then
//   that many bytes of packet (a 36-byte header and its payload)
// After each command the graph still has its three nodes; an answer stays
// within the room given; nothing past the header's total length is read; a
// refused command leaves every node's framework state, power state, step in
// progress and attached client as it was, so a running graph keeps running,
// unless it is a pass over every node (a system suspend or resume, an event
// to 'bcst'): those go on past a node that fails and answer the last
// failure, so the nodes that did not fail have changed. The answer buffer
// is exactly the room, so a write past it is the sanitizer's to see.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "alwayson/audio/framework/af_cntl.h"
#include "alwayson/audio/framework/client_manager.h"
#include "testing/harness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace af;

constexpr uint32_t kMgr = fourcc("lpai"), kDev = fourcc("dev0"), kMic = fourcc("mic0");

// An audio node whose registers are a small block of memory of its own.
class Device : public AudioNode {
public:
    explicit Device(uint32_t id) : AudioNode(&mStore, &mClients) { setAudioIdentity(id, fourcc("audn"), 0); }

protected:
    uint32_t _readRegister(size_t, const void*, size_t dataSize, void* out) override {
        std::memcpy(out, mRegisters, dataSize < sizeof mRegisters ? dataSize : sizeof mRegisters);
        return kOk;
    }
    uint32_t _writeRegister(size_t, const void*, size_t dataSize, const void* data) override {
        std::memcpy(mRegisters, data, dataSize < sizeof mRegisters ? dataSize : sizeof mRegisters);
        return kOk;
    }

private:
    static constexpr uint32_t kClients[1] = {kMgr};
    ClientInfo mClients{kClients, 1};
    PropertyStore<24> mStore;
    uint8_t mRegisters[64] = {};
};

class Mgr : public ClientMgr {
public:
    explicit Mgr(KeyTable* nodes) : ClientMgr(&mStore, nodes) { setClientIdentity(kMgr); }

private:
    PropertyStore<24> mStore;
};

struct Graph {
    Device dev{kDev}, mic{kMic};
    uint32_t managedKeys[2] = {};
    KeyTable managed;
    Mgr mgr{&managed};
    uint32_t nodeKeys[4] = {};
    void* nodeValues[4] = {};
    KeyTable nodes;
    uint32_t loopKeys[2] = {};
    void* loopValues[2] = {};
    KeyTable loops;
    PropertyStore<16> properties;
    AFCntl cntl{&properties};
    Graph() {
        managed.init(managedKeys, nullptr, 2, false);
        managed.insert(kDev);
        managed.insert(kMic);
        nodes.init(nodeKeys, nodeValues, 4, false);
        nodes.insertWithValue(kMic, &mic);
        nodes.insertWithValue(kMgr, &mgr);
        nodes.insertWithValue(kDev, &dev);
        loops.init(loopKeys, loopValues, 2, false);
    }
};

// An event command whose passes go over every node: a failure on one
// leaves the others changed.
bool every_node(const std::vector<uint8_t>& packet) {
    if (packet.size() < sizeof(SubPacket) + 4) return false;
    uint32_t destination, command, type;
    std::memcpy(&destination, packet.data() + offsetof(SubPacket, destination), 4);
    std::memcpy(&command, packet.data() + offsetof(SubPacket, command), 4);
    std::memcpy(&type, packet.data() + sizeof(SubPacket), 4);
    return command == kCmdEvent && (type == fourcc("susp") || destination == kBroadcast);
}

uint32_t read32(Node& n, uint32_t id) {
    uint32_t v = 0;
    size_t size = sizeof v;
    return n.getProperty(id, &v, &size) == kOk ? v : 0xFFFFFFFF;
}

// What a refused command must leave alone.
std::vector<uint32_t> snapshot(Graph& g) {
    std::vector<uint32_t> s;
    for (AudioNode* n : {static_cast<AudioNode*>(&g.dev), static_cast<AudioNode*>(&g.mic)})
        for (uint32_t id : {uint32_t(kPropState), uint32_t(kPropAttachedClient), uint32_t(kPropPowerState),
                            uint32_t(kPropRequestedPowerState)})
            s.push_back(read32(*n, id));
    for (uint32_t id : {uint32_t(kPropState), uint32_t(kPropAttachedClient), uint32_t(kPropMgrPowerState),
                        uint32_t(kPropMgrRequestedState)})
        s.push_back(read32(g.mgr, id));
    return s;
}

void set_up(Graph& g) {
    if (g.cntl.init(&g.nodes, &g.loops, 0) != kOk || g.cntl.start() != kOk || g.cntl.systemReady() != kOk)
        ziv_fuzz::fail("the graph did not come up");
    uint32_t running = AudioNodeState2::kRunning;
    for (uint32_t step : {AudioNodeState2::kPower0, AudioNodeState2::kPower1, AudioNodeState2::kPowered,
                          AudioNodeState2::kPrimed, running})
        if (g.mgr.setProperty(kPropMgrRequest, &step, 4) != kOk) ziv_fuzz::fail("the graph did not reach 'runn'");
    if (g.dev.getPowerState().value() != running || g.mic.getPowerState().value() != running)
        ziv_fuzz::fail("the graph's nodes are not running");
}

void check_graph(Graph& g) {
    uint32_t count = 0;
    size_t size = sizeof count;
    if (g.cntl.getProperty(13, &count, &size) != kOk || count != 3 || g.cntl.findNode(kDev) != &g.dev ||
        g.cntl.findNode(kMic) != &g.mic || g.cntl.findNode(kMgr) != &g.mgr)
        ziv_fuzz::fail("the graph lost or gained a node");
}

void play(const uint8_t* data, size_t size) {
    Graph g;
    set_up(g);
    size_t at = 0;
    while (at + 3 <= size) {
        const size_t room = data[at], length = data[at + 1] | size_t(data[at + 2]) << 8;
        at += 3;
        const size_t take = length < size - at ? length : size - at;
        // Copies of their own, so a read or write past either is the sanitizer's to see; the
        // packet's copy ends at its header's total length where that lies inside it, since
        // what follows is not the packet's.
        size_t copied = take;
        if (take >= sizeof(SubPacket)) {
            uint32_t total;
            std::memcpy(&total, data + at + offsetof(SubPacket, totalLength), 4);
            if (total >= sizeof(SubPacket) && total < take) copied = total;
        }
        std::vector<uint8_t> packet(data + at, data + at + copied), out(room);
        at += take;
        const std::vector<uint32_t> before = snapshot(g);
        size_t outSize = room;
        const uint32_t status = g.cntl.processCommand(packet.empty() ? nullptr : packet.data(), take,
                                                      room ? out.data() : nullptr, room ? &outSize : nullptr);
        if (room && outSize > room) ziv_fuzz::fail("an answer larger than its room");
        check_graph(g);
        if (status != kOk && !every_node(packet) && snapshot(g) != before)
            ziv_fuzz::fail("a refused command (" + std::to_string(status) + ") changed the graph");
    }
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    h.run_as_thread(
        [&] {
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) play(data, size);
        },
        ~uint64_t{0} >> 8);
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
}

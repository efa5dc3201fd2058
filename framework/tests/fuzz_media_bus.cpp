// A media-bus peer under the fuzzing engine: an input is a list of the
// peer's endpoint messages, each a flags byte, a 16-bit length and the
// message's bytes. Flag 0x80 puts the bus marker into the header; flag 1
// puts the handle of the block the host lent into the message's handle
// fields (the remap command's, or the first n of a buffer message's, n the
// flags' bits 1-3). Whatever arrives, every buffer the manager hands its
// SAP lies inside the block it names (or is left empty), and the manager
// still answers a ping afterwards.
#include <algorithm>
#include <cstring>
#include <memory>

#include "framework/ipc/media_bus.h"
#include "framework/pools/task_pool.h"
#include "rig.h"
#include "shared_alloc_host.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/thread.h"

namespace {

// A 192-byte header comes first, then 2048 bytes of data.
constexpr unsigned kRingBytes = 192 + 2048;

struct alignas(64) Ring {
    uint8_t bytes[kRingBytes];
};

struct Checks {
    uintptr_t base = 0;
    uint64_t size = 0;
};

// The manager calls this for a delivery, with the registered Checks as context. If the block has
// 4096 bytes, a buffer at base + 4000 may be 96 bytes long, while 97 is reported.
int check(sCDMediaBusManagerRecvBufMsg* rec, unsigned int, void*, unsigned int, void* context) {
    auto* c = static_cast<Checks*>(context);
    if (rec->count > kDMBusBuffers) ziv_fuzz::fail("a delivery counts more buffers than it holds");
    for (unsigned i = 0; i < kDMBusBuffers && i < rec->count; ++i) {
        // An entry with neither address nor size counts as left empty. A zero address with a size
        // still goes on to the range check.
        if (!rec->address[i] && !rec->size[i]) continue;
        if (rec->address[i] < c->base || rec->address[i] + rec->size[i] > c->base + c->size)
            ziv_fuzz::fail("a buffer outside the block it names");
    }
    return 0;
}

struct Peer {
    CIOPRingBuffer* to_manager;
    CIOPRingBuffer* from_manager;
    CDMediaBusManager* manager;
    uint32_t handle;

    // The rings are built with interrupt line -1, so the peer calls the handler itself to make the
    // manager look at its incoming ring.
    void kick() { CIOPRingBuffer::NewMessageInterruptHandler(manager->IncomingRing(0)); }
    void drain(bool* ping_answered) {
        uint8_t sink[1024];
        // The read takes the capacity in n and returns the message's length in it. It is set back
        // after each message, or a short one would shrink the room for the next.
        unsigned long n = sizeof sink;
        while (from_manager->ReadMessage(sink, n, false, nullptr, nullptr, nullptr) == 0) {
            sCDMediaBusManagerEndPointCmdHeader a;
            std::memcpy(&a, sink, sizeof a);
            if (ping_answered && a.command == eDMBusPing && a.index == 77 && a.acknowledge) *ping_answered = true;
            n = sizeof sink;
        }
    }
    // The length must not exceed the 1024 bytes of msg; run_messages keeps it below that. Patching
    // happens in the copy, so the input stays as it was.
    void send(const uint8_t* bytes, uint32_t length, uint8_t flags) {
        uint8_t msg[1024] = {};
        std::memcpy(msg, bytes, length);
        if (flags & 0x80) reinterpret_cast<sCDMediaBusManagerEndPointCmdHeader*>(msg)->marker = kDMBusMarker;
        // The length alone picks the layout, not the command in the bytes, so a remap command as
        // long as a buffer message is patched as one. Flags 0x87 set the marker and fill ((0x87 >>
        // 1) & 7) + 1 = 4 handles.
        if ((flags & 1) && length >= sizeof(sCDMediaBusManagerEndPointSendBufMsgCmd)) {
            auto* b = reinterpret_cast<sCDMediaBusManagerEndPointSendBufMsgCmd*>(msg);
            for (unsigned k = 0; k < ((flags >> 1) & 7) + 1u; ++k) b->handle[k] = handle;
        } else if ((flags & 1) && length >= sizeof(sCDMediaBusManagerEndPointRemapCmd)) {
            reinterpret_cast<sCDMediaBusManagerEndPointRemapCmd*>(msg)->handle = handle;
        }
        // While the ring refuses the message, the manager gets a kick and time to take older ones,
        // and its answers are drained. After 20 refusals the message is dropped and the script
        // goes on.
        for (int tries = 0; tries < 20 && to_manager->WriteMessage(msg, length, 0, 0) != 0; ++tries) {
            kick();
            ZIV_scheduler_pause(500);
            drain(nullptr);
        }
        kick();
        drain(nullptr);
    }
    bool answers_ping() {
        sCDMediaBusManagerEndPointPingCmd ping{};
        ping.header.command = eDMBusPing;
        ping.header.length = sizeof ping;
        ping.header.marker = kDMBusMarker;
        ping.header.index = 77;
        for (int tries = 0; tries < 100 && to_manager->WriteMessage(&ping, sizeof ping, 0, 0) != 0; ++tries) {
            kick();
            ZIV_scheduler_pause(500);
            drain(nullptr);
        }
        bool answered = false;
        // The answer comes from the manager's side, so each round wakes it, looks for the answer
        // and then pauses. If the ping never got into the ring, the rounds run out and the result
        // is false.
        for (int round = 0; round < 400 && !answered; ++round) {
            kick();
            drain(&answered);
            ZIV_scheduler_pause(50);
        }
        return answered;
    }
};

void run_messages(Peer& peer, const uint8_t* data, size_t size) {
    // A trailing piece shorter than the three-byte prefix is ignored.
    for (size_t at = 0; at + 3 <= size;) {
        uint8_t flags = data[at];
        // The length bytes 0x10 0x04 give 1040, which becomes 16 after the modulo, or 10 if only
        // 10 bytes are left.
        uint32_t length =
            std::min<uint32_t>(uint32_t(data[at + 1] | data[at + 2] << 8) % 1024, uint32_t(size - at - 3));
        peer.send(data + at + 3, length, flags);
        at += 3 + length;
    }
    if (!peer.answers_ping()) ziv_fuzz::fail("the manager no longer answers a ping");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    fwtest::Rig rig;
    rig.run(
        [&] {
            fwtest::SharedMemoryHost shared;
            static Ring in, out;
            CIOPRingBuffer to_manager("peerW", nullptr, in.bytes, kRingBytes, false, -1, nullptr, 0, 0, true, nullptr);
            CIOPRingBuffer from_manager("peerR", nullptr, out.bytes, kRingBytes, true, -1, nullptr, 0, 0, true,
                                        nullptr);
            auto manager = std::make_unique<CDMediaBusManager>(
                "DMBusManager", nullptr, static_cast<int>(CTaskPool::BuildPriority(40)), 80, false, true);
            manager->Start();
            manager->IpcEndpointSet(0, reinterpret_cast<uintptr_t>(in.bytes), kRingBytes,
                                    reinterpret_cast<uintptr_t>(out.bytes), kRingBytes, 0, 0, 0xFFFFFFFFu, 0, 0);
            uint32_t handle = 0;
            const uint64_t block = shared.alloc.allocate(4096, &handle);
            static Checks checks;
            // The limit is the size the allocator has on record for the handle, not the 4096 asked
            // for. The struct is static because the manager gets a pointer to it.
            checks = {static_cast<uintptr_t>(block), shared.alloc.find(handle)->size};
            manager->RegSAP(0, 1, &check, &checks);
            Peer peer{&to_manager, &from_manager, manager.get(), handle};
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) run_messages(peer, data, size);
            // One manager serves all inputs, so state left by one input carries over to the next;
            // the endpoint is taken down only here.
            manager->IpcEndpointUnset(0);
        },
        ~uint64_t{0} >> 8);
    if (rig.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + rig.f.h.halt_message());
}

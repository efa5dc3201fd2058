// The camera driver's "IO_T2H" peer (sim/host/zizazoz_t2h_peer.h) behind a
// firmware channel manager, with "SHAREDMALLOC" on the same manager: the
// peer answers each back-channel message in place from the ring's
// doorbell, as promptly as a driver can, and its lines are kept.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "camera/foundation/backchannel/rpc_client.h"
#include "framework/tests/shared_alloc_host.h"
#include "sim/host/zizazoz_t2h_peer.h"
#include "sim/soc.h"

namespace camtest {

struct T2hHost {
    static constexpr uint64_t kAllocRing = ruzhost::kLocalSharedBase + 0x7000;
    static constexpr uint64_t kT2hRing = ruzhost::kLocalSharedBase + 0x7800;
    static constexpr uint32_t kT2hDepth = 16, kT2hIndex = 1;
    using View = fwtest::HostRingView;

    explicit T2hHost(sim::Dram& dram) : peer(dram, [this](const std::string& s) { lines.push_back(s); }) {
        fwtest::SharedAllocHost::initRingLayer(&lockState);
        alloc.layRing(channels, 0);
        std::memset(reinterpret_cast<void*>(kT2hRing), 0, kT2hDepth * ruzhost::kRingEntryBytes);
        channels.DoorBellSet(&Answer, this);
        channels.Init(kT2hIndex, "IO_T2H", ruzhost::kKindFirmwareRequests, reinterpret_cast<void*>(kT2hRing),
                      kT2hDepth);
        channels.DoorBellSet(nullptr, nullptr);
        channels.Spawn(CTaskPool::BuildPriority(32), -1);
        alloc.attach(0);
    }
    ~T2hHost() { alloc.stop(); }
    CChannelManager* manager() { return &channels; }
    // The firmware's back-channel client over this host, enabled with the
    // given capabilities, once its channel is up.
    CRPCClient* Client(uint32_t capability = 1) {
        auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, manager(), kT2hIndex, 20);
        rpc->Enable(capability);
        for (int i = 0; i < 100 && !rpc->Ready(); ++i) ZIV_scheduler_pause(1000);
        return rpc;
    }
    bool saw(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    // Every message the firmware posted is answered in place, its length
    // the peer's answer.
    static void Answer(void* self) {
        if (!static_cast<T2hHost*>(self)->hold) AnswerSome(self, ~0u);
    }
    // While held, the oldest message only: the others, and any posted
    // once the firmware sees this answer, stay unanswered.
    static void AnswerOldest(void* self) { AnswerSome(self, 1); }
    static void AnswerSome(void* self, uint32_t most) {
        auto* h = static_cast<T2hHost*>(self);
        for (uint32_t n = 0; n < most; ++n) {
            const uint32_t i = h->read;
            const uint64_t word = View::get(kT2hRing, i, View::kLayout.address);
            if (word & ruzhost::kOwnerBit) break;
            const uint64_t at = word & ~(ruzhost::kOwnerBit | ruzhost::kOneWayBit);
            const auto length = static_cast<uint32_t>(View::get(kT2hRing, i, View::kLayout.length));
            const auto room = static_cast<uint32_t>(View::get(kT2hRing, i, View::kLayout.argument));
            const uint32_t answered = h->peer.answer(at, length, room);
            View::put(kT2hRing, i, at + h->moveAnswer, answered, room, true);
            h->read = (i + 1) % kT2hDepth;
        }
        CChannelManager::Signal(&h->channels);
    }

    uint32_t lockState = 0;
    fwtest::TestChannelManager channels{2};
    fwtest::SharedAllocHost alloc{kAllocRing, ruzhost::kLocalSharedBase + 0x100000,
                                  ruzhost::kLocalSharedBase + ruzhost::kLocalSharedSize};
    sim::ZizazozT2hPeer peer;
    std::vector<std::string> lines;
    uint32_t read = 0;
    bool hold = false;        // leave messages unanswered
    uint64_t moveAnswer = 0;  // hand the answer back at another address
};

}  // namespace camtest

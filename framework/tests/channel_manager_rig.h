// A one-channel manager over a host request ring in the shared region, and
// the ring entries' fields, for the tests of the manager and its owners.
#pragma once
#include <cstdint>
#include <cstring>

#include "framework/boot/host_protocol.h"
#include "framework/channels/channel_manager.h"
#include "framework/channels/channel_table.h"
#include "rig.h"

namespace fwtest {

inline constexpr const ruzhost::sRingEntryLayout& kLayout =
    kRuzChannelTable.wideEntries ? ruzhost::kEntryWide : ruzhost::kEntryNarrow;
inline constexpr uint64_t kRing = ruzhost::kLocalSharedBase + 0x8000;
inline constexpr uint64_t kMsg = ruzhost::kLocalSharedBase + 0x9000;

class TestManager : public CChannelManager {
public:
    TestManager() : CChannelManager("TestChMan", nullptr, 1) {}
    void SignalManage() override {}
};

inline uint64_t entryField(uint32_t i, uint32_t offset) {
    uint64_t v = 0;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(kRing + i * ruzhost::kRingEntryBytes) + offset,
                kLayout.wide ? 8 : 4);
    return v;
}

inline void setEntryField(uint32_t i, uint32_t offset, uint64_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(kRing + i * ruzhost::kRingEntryBytes) + offset, &v, kLayout.wide ? 8 : 4);
}

}  // namespace fwtest

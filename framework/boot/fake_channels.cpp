#include "framework/boot/fake_channels.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/channels/channel_table.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace ruzhost;

namespace {

struct sFakeMapRecord {
    const char* name;
    CFakeChannel* target;
    CFakeChannel* host;
    unsigned long index;
};
sFakeMapRecord* sFakeMap;
uint32_t sFakeMapCount;

void* zeroedAlloc(size_t count, size_t size) { return _ruzCalloc(count, size); }

const sFakeMapRecord* find(const char* name) {
    for (uint32_t i = 0; name && i < sFakeMapCount; ++i)
        if (sFakeMap[i].name && strcmp(sFakeMap[i].name, name) == 0) return &sFakeMap[i];
    return nullptr;
}

CFakeChannel* makeSide(CObject* parent, const char* side, uint32_t group, unsigned long priority,
                       const sChannelDescriptor* descriptors, uint32_t n) {
    char name[64];
    snprintf(name, sizeof name, "%.18s%s%02u", parent ? parent->Name() : "", side, group & 0xFFu);
    name[31] = 0;  // cut to 31 characters
    return new CFakeChannel(name, parent, priority, descriptors, n);
}

}  // namespace

CFakeChannel::CFakeChannel(const char* name, CObject* parent, unsigned long priority,
                           const sChannelDescriptor* descriptors, uint32_t count)
    : CChannelManager(name, parent, count), mFakePriority(priority), mDescriptors(nullptr) {
    mDescriptors = static_cast<sChannelDescriptor*>(_ruzCalloc(count ? count : 1, sizeof(sChannelDescriptor)));
    if (mDescriptors) memcpy(mDescriptors, descriptors, count * sizeof(sChannelDescriptor));
}

CFakeChannel::~CFakeChannel() { _ruzFree(mDescriptors); }

int CFakeChannel::Activate(IOPDoorbell doorbell, CFakeChannel* peer) {
    if (!mDescriptors) return -1;
    DoorBellSet(doorbell, peer);
    for (uint32_t i = 0; i < Count(); ++i) {
        const sChannelDescriptor& d = mDescriptors[i];
        if (!Init(i, reinterpret_cast<const char*>(d.entry), static_cast<uint32_t>(d.kind), d.ring, d.depth))
            CLogger::Print("ERR: %s: channel %u refused\n", Name(), i);
    }
    _ruzFree(mDescriptors);
    mDescriptors = nullptr;
    return Spawn(mFakePriority, -1);
}

void CFakeChannel::DoorBellRing(void* peer) {
    if (peer) CChannelManager::Signal(peer);
}

int FakeChannelCreate(CObject* parent, unsigned long hostPriority, unsigned long targetPriority) {
    IOProcessorInit(&zeroedAlloc, &_ruzFree, &ChannelInterruptLock, &ChannelInterruptUnlock, nullptr, &ruzCacheFlush,
                    &ruzCacheInvalidate);
    uint32_t count = 0;
    const uint32_t bytes = ChannelTableSizeGet(&count);
    void* area = ChannelTableAlloc(bytes);
    if (!area) return -1;
    // Narrow entries name their rings in 32 bits.
    if (!kRuzChannelTable.wideEntries && reinterpret_cast<uintptr_t>(area) + bytes > 0xFFFFFFFFull) {
        CLogger::Print("ERR: stand-alone channel table at %p cannot be named in 32 bits\n", area);
        free(area);
        return -1;
    }
    uint8_t* table = ChannelTableCreate(area);
    // Both ends share cached memory.
    IOProcessorInit(&zeroedAlloc, &_ruzFree, &ChannelInterruptLock, &ChannelInterruptUnlock, nullptr, nullptr, nullptr);
    sFakeMap = static_cast<sFakeMapRecord*>(_ruzCalloc(count, sizeof(sFakeMapRecord)));
    uint8_t taken[kChannelCount] = {};
    if (!sFakeMap || count > kChannelCount) return -1;
    sFakeMapCount = count;
    for (;;) {
        uint32_t first = count;
        for (uint32_t i = 0; i < count && first == count; ++i)
            if (!taken[i]) first = i;
        if (first == count) break;
        const uint32_t group = ChannelTableEntry(table, first).group;
        sChannelDescriptor target[kChannelCount], host[kChannelCount];
        uint32_t members[kChannelCount];
        uint32_t n = 0;
        for (uint32_t i = first; i < count; ++i) {
            const sChannelEntryView e = ChannelTableEntry(table, i);
            if (taken[i] || e.group != group) continue;
            void* ring = reinterpret_cast<void*>(static_cast<uintptr_t>(e.ring));
            target[n] = {table + i * kChannelEntryBytes, e.kind, ring, e.depth};
            host[n] = {table + i * kChannelEntryBytes, TypeAdjust(true, e.kind), ring, e.depth};
            members[n++] = i;
            taken[i] = 1;
        }
        CFakeChannel* t = makeSide(parent, "ChManTarget", group, targetPriority, target, n);
        CFakeChannel* h = makeSide(parent, "ChManHost", group, hostPriority, host, n);
        if (t->Activate(&CFakeChannel::DoorBellRing, h) != 0 || h->Activate(&CFakeChannel::DoorBellRing, t) != 0)
            return -1;
        for (uint32_t k = 0; k < n; ++k)
            sFakeMap[members[k]] = {reinterpret_cast<const char*>(table + members[k] * kChannelEntryBytes), t, h, k};
    }
    return 0;
}

CChannelManager* FakeChannelManagerTargetGet(const char* name) {
    const sFakeMapRecord* r = find(name);
    return r ? r->target : nullptr;
}
unsigned long FakeChannelIndexTargetGet(const char* name) {
    const sFakeMapRecord* r = find(name);
    return r ? r->index : static_cast<unsigned long>(-1);
}
CChannelManager* FakeChannelManagerHostGet(const char* name) {
    const sFakeMapRecord* r = find(name);
    return r ? r->host : nullptr;
}
unsigned long FakeChannelIndexHostGet(const char* name) { return FakeChannelIndexTargetGet(name); }

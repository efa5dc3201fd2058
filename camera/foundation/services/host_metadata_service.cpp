/*
 * Claims one entry of a section inside a host-shared record by reading the section's offset,
 * checking its bounds and raising its count word under the channel's mutex.
 */
#include "camera/foundation/services/host_metadata_service.h"

#include <string.h>

#include "framework/core/ruz_lock.h"
#include "framework/pools/rtos_pool.h"

CHostMetaDataService* CHostMetaDataService::instance = nullptr;

CHostMetaDataService::CHostMetaDataService(const char* name, CObject* parent) : CObject(name, parent) {
    for (_ruz_mutex*& m : mMutex) m = CResourcePool::instance ? CResourcePool::instance->Acquire() : nullptr;
    instance = this;
}

CHostMetaDataService::~CHostMetaDataService() {
    for (_ruz_mutex*& m : mMutex)
        if (m && CResourcePool::instance) CResourcePool::instance->Return(m);
    if (instance == this) instance = nullptr;
}

// The count is tested and raised under the channel's lock, so no more
// than 16 entries are ever handed out of one record.
void* CHostMetaDataService::DMAConfigOneSectionGet(uint64_t channel, sCIspMetaDataShared* record,
                                                   uint64_t recordBytes) {
    if (!record || channel >= kChannels || recordBytes < kSectionOffsetAt + 4) return nullptr;
    auto* r = reinterpret_cast<uint8_t*>(record);
    uint32_t offset;
    memcpy(&offset, r + kSectionOffsetAt, sizeof offset);
    // The sum is taken in 64 bits: in 32, an offset of 0xFFFFFFF0 plus 644 would wrap to 628 and
    // pass.
    if (offset == 0 || static_cast<uint64_t>(offset) + kSectionBytes > recordBytes) return nullptr;
    CScopedLock lock(mMutex[channel]);
    uint32_t count;
    // Limit test, increment and address all use this one copy of the count.
    memcpy(&count, r + offset, sizeof count);
    if (count >= kEntries) return nullptr;
    const uint32_t next = count + 1;
    memcpy(r + offset, &next, sizeof next);
    // Entries follow the 4-byte count: with a count of 3, the entry is at offset + 4 + 120.
    return r + offset + 4 + kEntryBytes * count;
}

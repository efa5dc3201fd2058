// CHostMetaDataService "HostMetaData": hands out the entries of the
// DMA-configuration section of a frame's host-shared metadata record, one
// a call, so each DMA transfer of the frame can describe itself to the
// host. The record is the host's: its section offset (u32 at 112) is
// followed only when the count word and all 16 entries lie inside it.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct _ruz_mutex;
struct sCIspMetaDataShared;

class CHostMetaDataService : public CObject {
public:
    static constexpr uint32_t kSectionOffsetAt = 112, kEntries = 16, kEntryBytes = 40,
                              kSectionBytes = 4 + kEntries * kEntryBytes, kChannels = 6;

    CHostMetaDataService(const char* name, CObject* parent);
    ~CHostMetaDataService() override;

    // The next free 40-byte entry of the record's section (`recordBytes`
    // long), or null: no record, no section, a section not inside the
    // record, a full section, or a channel past the six.
    void* DMAConfigOneSectionGet(uint64_t channel, sCIspMetaDataShared* record, uint64_t recordBytes);

    static CHostMetaDataService* instance;

private:
    _ruz_mutex* mMutex[kChannels] = {};
};

// The interface a dynamic buffer pool sees of its manager: pools attach
// under an id, and every buffer that comes back is handed to the manager,
// which either delivers its memory towards the host or recycles it.
#pragma once
#include "framework/object/object.h"

class CBufferPoolDynamic;

class CBufferPoolDynamicManager : public CObject {
public:
    CBufferPoolDynamicManager(const char* name, CObject* parent) : CObject(name, parent) {}
    virtual int Attach(unsigned long long id, CBufferPoolDynamic* pool) = 0;  // slot 5
    virtual int Detach(unsigned long long id) = 0;                             // slot 6
    // False when the memory went back towards the host rather than being
    // recycled.
    virtual bool Return(CBufferPoolDynamic* pool, unsigned long long tag, unsigned long n,
                        void* const* addresses, bool empty) = 0;                // slot 7
};

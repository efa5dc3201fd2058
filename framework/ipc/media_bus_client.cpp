#include "framework/ipc/media_bus_client.h"

#include <string.h>

#include "framework/log/logger.h"

CMediaBusClient::CMediaBusClient(const char* name, CObject* parent, int managerPriority, unsigned long buffers,
                                 CPipe* pipe)
    : CObject(name, parent), mPipe(pipe) {
    const unsigned long sizes[1] = {kMediaBusClientBufferBytes};
    const unsigned long alignments[1] = {0};
    mPool = new CBufferPoolStatic("DMBusClientPool", this, buffers, 1, sizes, alignments, nullptr);
    mManager = new CDMediaBusManager("DMBusManager", this, managerPriority, kMediaBusClientDepth, false, true);
    mManager->Start();
}

CMediaBusClient::~CMediaBusClient() {
    // Children go with the object; the manager first, so no callback runs
    // into a pool that is gone.
    delete mManager;
    mManager = nullptr;
}

int CMediaBusClient::RegisterSap(unsigned int endpoint, unsigned int sap) {
    return mManager->RegSAP(endpoint, sap, &SAPServiceCallBackFunc, this);
}

void* CMediaBusClient::GetIpcSharedBuffer(unsigned long size, uint32_t& id) {
    sShared* e = nullptr;
    for (sShared& s : mShared)
        if (!s.address && !e) e = &s;
    if (!e) {
        RUZ_ERR(__FILE__, "%s: all %u shared buffers are out\n", Name(), kMediaBusClientSharedBuffers);
        return nullptr;
    }
    unsigned int item = 0, handle = 0;
    void* address = nullptr;
    if (mManager->IpcSharedMemoryMalloc(0, size, item, handle, address) != 0 || !address) {
        RUZ_ERR(__FILE__, "%s: no shared buffer of %lu bytes\n", Name(), size);
        return nullptr;
    }
    *e = {address, size, handle, item};
    id = handle;
    return address;
}

int CMediaBusClient::ReturnIpcSharedBuffer(void* address, uint32_t id) {
    for (sShared& s : mShared) {
        if (!address || s.address != address || s.handle != id) continue;
        const int rc = mManager->IpcSharedMemoryFree(0, address, s.item);
        if (rc == 0) s = {};
        return rc;
    }
    RUZ_ERR(__FILE__, "%s: shared buffer %p (id %u) was not handed out here\n", Name(), address, id);
    return -1;
}

int CMediaBusClient::SAPServiceCallBackFunc(sCDMediaBusManagerRecvBufMsg* message, unsigned int length, void* data,
                                            unsigned int dataLength, void* context) {
    auto* self = static_cast<CMediaBusClient*>(context);
    if (!self || !message) return -1;
    CBuffer* b = self->mPool->Get(-1);
    if (!b) return -1;
    uint8_t* to = static_cast<uint8_t*>(b->BlockAddress(0));
    const unsigned long record = length < sizeof *message ? length : sizeof *message;
    unsigned long extra = data ? dataLength : 0;
    if (extra > kMediaBusClientBufferBytes - record) extra = kMediaBusClientBufferBytes - record;
    memcpy(to, message, record);
    if (extra) memcpy(to + record, data, extra);
    b->PayloadSet(record + extra);
    ruzMsg msg{};
    msg.SetBuffers(0, 1, &b);
    int rc = self->mPipe ? self->mPipe->Post(&msg, -1) : -1;
    b->Release(false, false);
    return rc;
}

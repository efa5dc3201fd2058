// CMediaBusClient: the least client of the media bus, standing where the
// camera's neural-engine client sits. It creates and starts the manager
// "DMBusManager" (transaction depth 80, rings initialised by the peer,
// 24-bit handles) and hands every buffer message reaching its SAPs to its
// pipe: the 188-byte record and the inline data behind it, copied into a
// buffer of its own pool. It also lends blocks of memory the peer remaps
// (the I/O buffers of networks) on endpoint 0, at most 32 at a time.
#pragma once
#include "framework/buffers/buffer_pool.h"
#include "framework/ipc/media_bus.h"
#include "framework/pipes/pipe.h"

inline constexpr unsigned long kMediaBusClientDepth = 80;
inline constexpr unsigned long kMediaBusClientBufferBytes = 1024;
inline constexpr unsigned kMediaBusClientSharedBuffers = 32;

class CMediaBusClient : public CObject {
public:
    CMediaBusClient(const char* name, CObject* parent, int managerPriority, unsigned long buffers, CPipe* pipe);
    ~CMediaBusClient() override;

    CDMediaBusManager* Manager() const { return mManager; }
    int RegisterSap(unsigned int endpoint, unsigned int sap);
    // A block of `size` bytes remapped by the peer; its id into `id`. Null
    // when the bus or the table of 32 has no room (`id` unchanged).
    void* GetIpcSharedBuffer(unsigned long size, uint32_t& id);
    // 0, or -1 for an address and id this client did not hand out.
    int ReturnIpcSharedBuffer(void* address, uint32_t id);
    static int SAPServiceCallBackFunc(sCDMediaBusManagerRecvBufMsg* message, unsigned int length, void* data,
                                      unsigned int dataLength, void* context);

private:
    struct sShared {
        void* address;
        unsigned long size;
        uint32_t handle;
        uint32_t item;
    };
    CDMediaBusManager* mManager;
    sShared mShared[kMediaBusClientSharedBuffers] = {};
    CBufferPoolStatic* mPool;
    CPipe* mPipe;
};

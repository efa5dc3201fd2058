// CMediaBusClient: the least client of the media bus, standing where the
// camera's neural-engine client sits. It creates and starts the manager
// "DMBusManager" (transaction depth 80, rings initialised by the peer,
// 24-bit handles) and hands every buffer message reaching its SAPs to its
// pipe: the 188-byte record and the inline data behind it, copied into a
// buffer of its own pool.
#pragma once
#include "framework/buffers/buffer_pool.h"
#include "framework/ipc/media_bus.h"
#include "framework/pipes/pipe.h"

inline constexpr unsigned long kMediaBusClientDepth = 80;
inline constexpr unsigned long kMediaBusClientBufferBytes = 1024;

class CMediaBusClient : public CObject {
public:
    CMediaBusClient(const char* name, CObject* parent, int managerPriority, unsigned long buffers, CPipe* pipe);
    ~CMediaBusClient() override;

    CDMediaBusManager* Manager() const { return mManager; }
    int RegisterSap(unsigned int endpoint, unsigned int sap);
    static int SAPServiceCallBackFunc(sCDMediaBusManagerRecvBufMsg* message, unsigned int length, void* data,
                                      unsigned int dataLength, void* context);

private:
    CDMediaBusManager* mManager;
    CBufferPoolStatic* mPool;
    CPipe* mPipe;
};

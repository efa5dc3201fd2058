// CDMediaBusManager: buffers exchanged between two coprocessors without the
// host in the data path. Up to four endpoints, each a pair of rings (one
// read here, one written here); over them the two managers exchange
// endpoint commands: ping, remap and unmap of shared blocks, and buffer
// messages (buffers inside such blocks plus inline data) addressed to a
// service access point (SAP). Requests that want an answer carry a
// transaction index from the endpoint's pool; the answer brings it back.
//
// An active object: every public operation is a command run on the
// manager's task, which also reads the incoming rings when their
// semaphores are signalled. Everything the peer writes (lengths, counts,
// handles, offsets, transaction indexes) is checked before use; bad input
// is refused with an error line.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"
#include "framework/containers/fifo.h"
#include "framework/core/ruz_lock.h"
#include "framework/ipc/iop_ring_buffer.h"
#include "ziv/timer.h"

inline constexpr unsigned maxEndpoint = 4;
inline constexpr unsigned kDMBusSaps = 17;
inline constexpr unsigned kDMBusItems = 32;
inline constexpr unsigned kDMBusBuffers = 8;
inline constexpr uint32_t kDMBusMarker = 0x5A5AF0F0u;
inline constexpr uint16_t kDMBusNoAnswer = 0xFFFE;
inline constexpr uint32_t kDMBusRemoteItem = 0xFF000000u;
inline constexpr size_t kDMBusMaxCommand = 1024;
inline constexpr uint32_t kDMBusSharedTag = 0x4550534D;  // 'EPSM'

enum eCDMediaBusManagerEndPointCBState : uint32_t {
    ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_IDLE = 0,
    ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING = 1,
    ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_DRAINING = 2,
};

enum eDMBusEndpointCommand : uint32_t { eDMBusPing = 0, eDMBusRemap = 1, eDMBusUnmap = 2, eDMBusBufMsg = 3 };

struct __attribute__((packed)) sCDMediaBusManagerEndPointCmdHeader {
    uint32_t reserved0;
    uint32_t command;
    uint32_t length;
    uint32_t sequence;
    uint64_t reserved1;
    uint16_t status;
    uint16_t acknowledge;
    uint32_t reserved2;
    uint32_t marker;
    uint16_t index;
    uint8_t reserved3[6];
};
struct __attribute__((packed)) sCDMediaBusManagerEndPointPingCmd {
    sCDMediaBusManagerEndPointCmdHeader header;
    char text[32];
};
struct __attribute__((packed)) sCDMediaBusManagerEndPointRemapCmd {
    sCDMediaBusManagerEndPointCmdHeader header;
    uint32_t handle;
    uint64_t size;
};
struct __attribute__((packed)) sCDMediaBusManagerEndPointSendBufMsgCmd {
    sCDMediaBusManagerEndPointCmdHeader header;
    uint32_t sap;
    uint32_t count;
    uint32_t handle[kDMBusBuffers];
    uint64_t offset[kDMBusBuffers];
    uint64_t size[kDMBusBuffers];
};
static_assert(sizeof(sCDMediaBusManagerEndPointCmdHeader) == 44);
static_assert(sizeof(sCDMediaBusManagerEndPointPingCmd) == 76);
static_assert(sizeof(sCDMediaBusManagerEndPointRemapCmd) == 56);
static_assert(sizeof(sCDMediaBusManagerEndPointSendBufMsgCmd) == 212);

struct __attribute__((packed)) sCDMediaBusManagerRecvBufMsg {
    uint8_t reserved[16];
    uint32_t endpoint;
    uint32_t sap;
    uint32_t count;
    uint64_t address[kDMBusBuffers];
    uint64_t size[kDMBusBuffers];
    uint32_t item[kDMBusBuffers];
};
static_assert(sizeof(sCDMediaBusManagerRecvBufMsg) == 188);

using CDMediaBusSapCallback = int (*)(sCDMediaBusManagerRecvBufMsg* msg, unsigned int length, void* data,
                                      unsigned int dataLength, void* context);

class CDMediaBusManager : public CFilter {
public:
    CDMediaBusManager(const char* name, CObject* parent, int priority, unsigned long transactionDepth, bool ringOwner,
                      bool handles24);
    ~CDMediaBusManager() override;
    using CObject::Info;
    void Info() const override;
    int CmdProcessor(unsigned long code, unsigned long length, unsigned long sync, void* payload) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;

    int PropertyWrite(unsigned int id, unsigned int value);
    int PropertyRead(unsigned int id);
    int IpcEndpointSet(unsigned int endpoint, unsigned long readRingBufferAddr, unsigned int readRingBufferLen,
                       unsigned long writeRingBufferAddr, unsigned int writeRingBufferLen, unsigned long writeDoorbell,
                       unsigned int writeDoorbellValue, unsigned int readInterrupt, unsigned long readAcknowledge,
                       unsigned int readAcknowledgeValue);
    int IpcEndpointUnset(unsigned int endpoint);
    int IpcSharedMemoryMalloc(unsigned int endpoint, unsigned long size, unsigned int& item, unsigned int& handle,
                              void*& address);
    int IpcSharedMemoryFree(unsigned int endpoint, void* address, unsigned int item);
    int SendBufMsg(unsigned int endpoint, unsigned int sap, void* data, unsigned int dataLength, unsigned int count,
                   void** addresses, unsigned long* sizes, unsigned int* items);
    int RegSAP(unsigned int endpoint, unsigned int sap, CDMediaBusSapCallback callback, void* context);
    int UnRegSAP(unsigned int endpoint, unsigned int sap);
    int GetEndPointState(unsigned int endpoint, eCDMediaBusManagerEndPointCBState& state);
    int WaitUntilEndPointState(unsigned int endpoint, eCDMediaBusManagerEndPointCBState state);

    // The incoming ring of an endpoint: what the doorbell interrupt wakes.
    CIOPRingBuffer* IncomingRing(unsigned int endpoint) const {
        return endpoint < maxEndpoint ? mRingIn[endpoint] : nullptr;
    }
    uint64_t Acked() const { return mAcked; }
    uint64_t Processed() const { return mProcessed; }
    uint64_t Failed() const { return mFailed; }

    static CDMediaBusManager* instance;

    struct sItem {
        uint32_t handle;
        uint64_t size;
        uint64_t address;
        uint32_t refCount;
        uint32_t used;
        uint64_t held;
    };
    struct sSap {
        uint32_t id;
        uint32_t used;
        CDMediaBusSapCallback callback;
        void* context;
    };
    struct sEndpoint {
        eCDMediaBusManagerEndPointCBState state;
        uint32_t reserved;
        sSap saps[kDMBusSaps];
        uint32_t localCount;
        uint32_t remoteCount;
        sItem local[kDMBusItems];
        sItem remote[kDMBusItems];
    };
    // The endpoint's control block, for diagnostics; read it only while the
    // manager is idle.
    const sEndpoint& Endpoint(unsigned int endpoint) const { return mEndpoints[endpoint % maxEndpoint]; }

    struct sPayload;

private:
    int Post(uint32_t code, sPayload& payload);
    void DoPing();
    int DoSet(const sPayload& p);
    int DoUnset(unsigned endpoint);
    int DoMalloc(sPayload& p);
    int DoFree(const sPayload& p);
    int DoSendBufMsg(const sPayload& p);
    int DoRegSap(const sPayload& p);
    int DoUnRegSap(const sPayload& p);
    void ProcessEndpointCmd(unsigned endpoint);
    int EndpointCmdRemap(unsigned endpoint, uint8_t* message);
    int EndpointCmdUnmap(unsigned endpoint, uint8_t* message);
    int EndpointCmdSendBufMsg(unsigned endpoint, uint8_t* message, uint32_t length);
    void Answered(unsigned endpoint, uint16_t index);
    bool TakeIndex(unsigned endpoint, uint16_t& index);
    void GiveIndex(unsigned endpoint, uint16_t index);
    void FillHeader(sCDMediaBusManagerEndPointCmdHeader& h, uint32_t command, uint32_t length, uint16_t index);
    bool Protocol(bool ok, const char* text);
    void DrainSweep(unsigned endpoint);
    bool Running(unsigned endpoint) const;

    bool mNoAnswer = false;
    uint64_t mAcked = 0, mProcessed = 0, mFailed = 0;
    uint32_t mSequence = 0;
    bool mHandles24;
    unsigned long mDepth;
    bool mRingConfigured[maxEndpoint] = {};
    CIOPRingBuffer* mRingIn[maxEndpoint] = {};
    CIOPRingBuffer* mRingOut[maxEndpoint] = {};
    sEndpoint mEndpoints[maxEndpoint] = {};
    _ziv_timer_call* mTimers[maxEndpoint] = {};
    volatile unsigned long* mInSems[maxEndpoint] = {};
    volatile unsigned long* mSpareSems[maxEndpoint] = {};
    _ruz_mutex* mApiLock = nullptr;
    bool mRingOwner;
    CIndexPool* mTransactions[maxEndpoint] = {};
    uint8_t* mInFlight[maxEndpoint] = {};  // which transaction indexes await an answer
};

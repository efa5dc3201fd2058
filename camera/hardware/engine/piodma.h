// CPIODMA: the driver of one ISP PIO-DMA engine, and the engine's packet
// formats (the only definition of them).
//
// Submissions (UpdatePIO, ReadbackPIO, Memcpy) take the engine lock and
// return 0 when the command started, -1 when the engine had no free
// command slot (nothing written, no ring entry used). Flow control: a
// submission that leaves exactly two slots free asks for a signal, and the
// next submitter waits for that command to retire; the wait is bounded
// (kFlowWaitUs), so a command lost to an engine error cannot hold every
// later submitter. The interrupt retires completed commands from the
// completion counter (modulo 64), calls their callbacks and signals, and
// records error snapshots (the last five) for PrintDebugInfo.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"
#include "framework/core/ruz_lock.h"
#include "ziv/semaphore.h"

// A 32-bit register-write packet header.
union PIODMA_PacketHeader_u {
    uint32_t word;
    struct {
        uint32_t addressMode : 1;  // 1: the register address increments per value
        uint32_t second : 1;
        uint32_t wordOffset : 16;  // byte offset bits 2-17 in the window
        uint32_t countMinus1 : 12;
        uint32_t baseSelect : 2;  // 0 BAR0, 1 BAR1, 2 BAR2
    } f;
};
static_assert(sizeof(PIODMA_PacketHeader_u) == 4);

// A 16-byte generic packet: two 64-bit words.
struct PIODMA_Generic_PacketHeader_u {
    uint64_t word0;
    uint64_t word1;
};
static_assert(sizeof(PIODMA_Generic_PacketHeader_u) == 16);

struct piodmaHeaderNext {
    uint32_t word0;  // type 0-1, extended type 2-3, next size 4-25 (words), next address bits 32-35 in 28-31
    uint32_t nextSrcAddrLo;
};

struct piodmaGenericHeaderNode_t {
    PIODMA_Generic_PacketHeader_u piodmaHeaderCurr;
    piodmaHeaderNext next;
};
static_assert(sizeof(piodmaGenericHeaderNode_t) == 24);

struct PIODMA_ErrorSnapshot {
    uint32_t irqStatus;
    uint64_t memReadAddr, memWriteAddr, pioReadAddr, pioWriteAddr;
    uint32_t memOutstandingReads, memOutstandingWrites, pioOutstandingReads, pioOutstandingWrites;
};

namespace piodma {
inline constexpr uint64_t kEngine0 = 0x22C0E4000ull, kEngine1 = 0x22C0E6000ull;
inline constexpr uint32_t kLine0 = 20, kLine1 = 21;
inline constexpr uint32_t kRing = 128;
inline constexpr uint32_t kSnapshots = 5;
inline constexpr uint32_t kMaxValues = 4096;
inline constexpr uint32_t kLinkNext = 0x63, kLinkSingle = 3;
inline constexpr uint32_t kNodeWords = 6, kGenericWords = 4;
inline constexpr uint32_t kErrorCauses = 0x1E;
// Bounds every wait of a submitter (flow control, a copy's completion).
inline constexpr int64_t kFlowWaitUs = 100000;
// Register window of the 32-bit generator's ISP addresses.
inline constexpr uint32_t kIspBusBank0 = 0x2B800000, kIspBusBank1 = 0x2B808000, kIspBusEnd = 0x2B810000;
}  // namespace piodma

class CPIODMA : public CDeviceDriver {
public:
    using Callback = void (*)(void*);
    enum pioDmaBase_e : uint32_t { ePioBar0 = 0, ePioBar2 = 1 };

    CPIODMA(const char* name, CObject* parent, void* registerBase);
    ~CPIODMA() override;
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    virtual void Init(bool reinit);  // 18

    int UpdatePIO(const void* list, uint32_t words, void* argument, Callback callback, bool clean);
    int ReadbackPIO(const void* list, uint32_t listWords, void* destination, uint32_t destinationWords, void* argument,
                    Callback callback, bool clean, bool invalidate);
    int Memcpy(const void* source, void* destination, uint32_t words, void* argument, Callback callback, bool clean,
               bool invalidate, bool wait);

    // Packet builders.
    static void GeneratebackPIO(uint32_t count, uint32_t offset, uint32_t addressMode, uint32_t second,
                                PIODMA_PacketHeader_u* header, uint32_t base);
    static void PacketPIOUpdateBank(uint32_t bank, PIODMA_PacketHeader_u* header);
    static void GeneratebackGenericPIO(PIODMA_Generic_PacketHeader_u* header, bool bufferIncrements,
                                       bool targetIncrements, bool bufferIsPio, bool targetIsPio,
                                       uint64_t bufferAddress, uint64_t targetAddress, uint32_t bytes, uint32_t base);
    // Writes `count` values for consecutive registers from a 32-bit ISP
    // address as packets of at most 4096 values; returns the words written.
    // Writes only what fits in `capacity` words and only inside the two
    // bank windows: 0 when nothing could be written.
    static uint32_t GenPIOOneWrite(uint32_t* destination, uint32_t capacity, const uint32_t* values, uint32_t count,
                                   uint32_t address);
    static uint32_t GenPIOOneCompOfTableWrite(uint32_t*, uint32_t, const uint32_t*, uint32_t, uint32_t, uint32_t,
                                              uint32_t, uint32_t*) {
        return 0;
    }
    static uint32_t GenPIOTableWriteMaximumSize(uint32_t table);

    using ErrorHandler = void (*)(void*);
    static void RegisterPiodmaErrorISR(ErrorHandler handler, void* context);
    static void UnregisterPiodmaErrorISR();
    void PrintDebugInfo() const;
    static void printGenericHeaderNode(const piodmaGenericHeaderNode_t* node, uint32_t index);

    uint32_t ErrorCount() const { return mErrorLog ? mErrorLog->count : 0; }
    bool IsSecond() const { return mSecond != 0; }

    static CPIODMA* pInstance;
    static CPIODMA* pInstance2;

    struct sErrorLog {
        uint32_t count;
        uint32_t oldest;
        PIODMA_ErrorSnapshot snapshot[piodma::kSnapshots];
    };

private:
    int submit(uint32_t kind, uint64_t source, uint64_t destination, uint32_t lengthField, void* argument,
               Callback callback, bool waitOwn);
    bool signalWanted(uint32_t freeSlots, bool memcpyWait, bool isMemcpy) const;
    void waitSignal();
    static int isrHandler(void* self);
    void recordError(uint32_t status);
    void retire(uint32_t counter);
    uint32_t reg(uint32_t offset) const;
    void setReg(uint32_t offset, uint32_t value) const;

    uint32_t mSecond;
    uint32_t mInterruptHandle;
    uint32_t mReadIndex;
    uint32_t mWriteIndex;
    uint32_t mLastCount;
    uint32_t mLastStatus;
    Callback mCallback[piodma::kRing];
    void* mArgument[piodma::kRing];
    uint32_t mSignal[piodma::kRing];
    uint32_t mWaitPending;
    _ruz_mutex mLock;
    _ziv_semaphore mSemaphore;
    sErrorLog* mErrorLog;

    static ErrorHandler sErrorHandler;
    static void* sErrorContext;
};

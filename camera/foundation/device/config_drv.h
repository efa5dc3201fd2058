// CConfigDrv: the configuration driver of a firmware, one per system: its
// interrupt sources with their handler records, and the chip's time base.
// The generation's driver derives from it and is created on first use by
// `CConfigDrv::Instance` through the generation's factory
// `CConfigDrvZaroInit`, which each image links.
//
// Handler records: each source below the profile's source count has 16,
// keyed (source << 8) + 1 .. (source << 8) + 16; registration takes the
// head of the source's free list (the highest key first), unregistration
// gives it back. Lists change under the driver's mutex, from task context.
//
// Slots after CDeviceDriver's (13 Reset and 14 Standby pure; the neural
// engine's order): 18 ServiceRoutine, 19 InterruptRegister,
// 20 InterruptUnregister, 21 IRQSet, 22 IRQEnable, 23 IRQDisable, 24 (none),
// 25 TimeCodeGet, 26-30 the AXI error queries, 31 Mask, 32 Unmask,
// 33 IspTimestampFrequency, 34 ClockToMicroSecondConvert, 35 IspTimerFrequency.
// The camera's operations follow (the neural engine leaves them at their
// defaults): interrupt clearing, source go and data routing, the timer,
// the second AXI error words, sensor resets and clocks, the back-end
// interface, the ISP clock, the queue chains, bandwidth and latency
// overrides, DMA chains and the SRAM bypass.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

struct _ruz_mutex;

using ConfigDrvCallback = void (*)(void* context, uint32_t status, uint32_t source);

class CConfigDrv : public CDeviceDriver {
public:
    static constexpr uint32_t kRecordsPerSource = 16;
    static constexpr uint32_t kMaxSources = 99;

    CConfigDrv(const char* name, CObject* parent, void* registerBase);
    ~CConfigDrv() override;

    virtual void ServiceRoutine(int source) = 0;  // 18
    // The record's key, 0 when the source has no free record or no records.
    virtual uint32_t InterruptRegister(uint32_t source, ConfigDrvCallback callback, void* context);  // 19
    virtual void InterruptUnregister(uint32_t key);                                                  // 20
    virtual void IRQSet(uint32_t source) = 0;                                                        // 21
    virtual void IRQEnable(uint32_t source, uint32_t bits) = 0;                                      // 22
    virtual void IRQDisable(uint32_t source, uint32_t bits) = 0;                                     // 23
    virtual void ReservedSlot24() {}                                                                 // 24
    virtual void TimeCodeGet(uint32_t* low, uint32_t* high) = 0;                                     // 25
    virtual uint32_t AXIRFEError() { return 0; }                                                     // 26
    virtual uint32_t AXIRBEError() { return 0; }                                                     // 27
    virtual uint32_t AXIWFEError() { return 0; }                                                     // 28
    virtual uint32_t AXIWFEError2() { return 0; }                                                    // 29
    virtual uint32_t AXIWBEError() { return 0; }                                                     // 30
    virtual void Mask(uint32_t source) = 0;                                                          // 31
    virtual void Unmask(uint32_t source) = 0;                                                        // 32
    virtual uint32_t IspTimestampFrequency() = 0;                                                    // 33
    virtual uint32_t ClockToMicroSecondConvert(uint32_t clocks) = 0;                                 // 34
    virtual uint32_t IspTimerFrequency() = 0;                                                        // 35

    virtual void IRQClearAll(uint32_t) {}
    // Bit 0 of the go register read back (1: the source still busy).
    virtual uint32_t SourceGo(uint32_t, uint32_t, uint32_t) { return 0; }
    virtual void GenerationHook1() {}
    virtual void GenerationHook2() {}
    virtual void DataDestinationSet(uint32_t, uint32_t, bool) {}
    virtual void DataDestinationConfig(uint32_t, uint32_t, uint32_t) {}
    virtual void InSel(uint32_t, uint32_t) {}
    virtual void TimerConfig(bool, uint8_t) {}
    virtual uint32_t AXIRFEError2() { return 0; }
    virtual uint32_t AXIRBEError2() { return 0; }
    virtual uint32_t AXIWBEError2() { return 0; }
    virtual void SensorReset(uint64_t, bool) {}
    virtual void SensorShutdown(uint64_t, bool) {}
    virtual void SensorMIPICSIClockGating(uint64_t, bool) {}
    virtual void SensorClockEnable(uint64_t, bool, uint32_t) {}
    virtual void BEIFConfig(uint64_t, uint32_t, uint32_t, int) {}
    virtual uint32_t CheckProcessingDestinations(uint32_t) { return 0; }
    virtual void IspClockOff() {}
    virtual uint32_t IspSMBFrequency() { return 0; }
    virtual void SensorInterfaceQChainSet(uint64_t, uint32_t, uint64_t) {}
    virtual void SidebandQChainSet(uint64_t, uint32_t, uint64_t) {}
    virtual void SispBWROverride(bool, uint8_t, bool, uint8_t) {}
    virtual void SispLTROverride(bool, uint8_t, bool, uint8_t) {}
    virtual void SIFLatencyToleranceFactorSet(uint64_t, uint32_t, uint32_t) {}
    virtual uint32_t SetupDmaChain(uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }
    virtual void ClearDmaChain(uint32_t) {}
    virtual void SRAMBypassConfig(uint8_t, uint8_t, uint32_t, uint16_t, uint8_t) {}

    // The singleton, created on first use under `parent` (the tree root when
    // null) by the generation's factory.
    static CConfigDrv* Instance(CObject* parent);
    static CConfigDrv* instance;
    // Camera profile: the timestamp frequency in Hz, set by the generation.
    static uint64_t tick_per_sec;

    // Calls ServiceRoutine(source) and answers 1 (a kernel handler's shape).
    static int ISRCallbackWithSource(void* context, uint32_t source);
    // ticks * 1000000 / tick_per_sec in 64 bits, saturated; 0 without a frequency.
    static uint32_t ClockToMicroSecondConvertHz(uint64_t ticks);

    // Registered handlers of a source (0 for a source without records).
    uint32_t HandlerCount(uint32_t source) const;

protected:
    struct sHandlerRecord {
        uint32_t key;
        sHandlerRecord* next;
        ConfigDrvCallback callback;
        void* context;
    };
    struct sSource {
        sHandlerRecord records[kRecordsPerSource];
        sHandlerRecord* free;
        sHandlerRecord* registered;
        uint32_t count;
    };
    // Calls every registered handler of the source with (context, status, source).
    void Dispatch(uint32_t source, uint32_t status);
    // Under the lock: takes the key's record out of the source's list (its
    // link left intact for a dispatch standing on it), then back to the
    // free list.
    sHandlerRecord* Unlink(uint32_t source, uint32_t key);
    void Release(uint32_t source, sHandlerRecord* record);
    void Lock();
    void Unlock();

    _ruz_mutex* mMutex;
    sSource* mSources;  // the profile's source count of them, from the framework heap
    uint32_t mSourceCount;
};

// The generation's configuration driver (each image links one).
CConfigDrv* CConfigDrvZaroInit(CObject* parent);

// CImageSensor: the base every image-sensor driver implements, as far as
// it is built: the register-table writes in bursts, the exposure in time,
// custom settings, module data, the lens-shading grid, shutter and
// integration limits, the event log and the serial-number text and CRC-8
// helpers. The drivers supply the configuration table and the operations
// the base leaves pure.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

#include "camera/device/device_driver.h"
#include "camera/device/nv_storage.h"

class CImageSensorDummyCore;

struct sCImageSensorConfig {
    uint32_t sensorId;
    uint16_t width, height;
    uint8_t binH, binV;
    uint16_t scale;
    uint32_t maxFrameRate, minFrameRate;  // frames per second x 256
    uint32_t minIntegration;
    uint32_t frameLength;
    uint32_t pixelClock;
    uint32_t index;
    uint16_t hdr[2];
    uint32_t word;
    uint16_t readout[2];
    uint16_t link[2];
    uint32_t pixelFormat;
    uint32_t mode;
};
static_assert(sizeof(sCImageSensorConfig) == 60, "a configuration record is 60 bytes");

struct sSensorRegister {
    uint16_t reg;
    uint16_t value;  // only the low byte is sent
};

class CImageSensor : public CDeviceDriverPeripheral {
public:
    static constexpr uint32_t kEventLogRecords = 150;
    static constexpr uint32_t kCustomSettings = 64;
    static constexpr uint32_t kBurst = 200, kSyncBurst = 49, kQueuedBurst = 50;

    struct sEvent {
        uint32_t type;
        uint32_t a, b, c, d, e;
    };

    CImageSensor(const char* name, CObject* parent, void* registerBase, CSMBusController* bus, uint16_t address,
                 const void* moduleData, bool simulated);
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }

    virtual uint32_t sendSensorConfig(size_t count, const sSensorRegister* list);
    virtual uint32_t ExposureUpdate(uint32_t lines) = 0;
    virtual uint32_t ExposureTimeUpdate(uint32_t microseconds);
    virtual void PixelClockSet(uint32_t hz) { mPixelClock = hz; }
    virtual uint32_t PixelClockGet() const { return mPixelClock; }
    // 0 when stored; 1 (nothing stored) once the 64 pairs are taken.
    virtual uint32_t CustomSettingsSet(uint16_t reg, uint16_t value);
    virtual void CustomSettingsProgram();
    virtual uint32_t NVMDataLoadFromSensor(uint32_t, uint32_t) { return 0; }
    virtual uint32_t NVMDataGet(uint32_t offset, uint8_t* destination, uint32_t length, bool reload);
    virtual void PerModuleComputeUniformLSCGridPos(uint32_t nx, uint32_t ny, float x0, float x1, float y0, float y1,
                                                   float* xs, float* ys);
    virtual uint32_t SensorShutterValueQuery(uint32_t value) const;
    // In simulated mode the internal core streams; otherwise nothing.
    virtual uint32_t StreamingStartSimulate();
    virtual uint32_t StreamingStopSimulate();
    virtual void AttachSema(volatile unsigned long* a, volatile unsigned long* b, volatile unsigned long* c);
    // Fills the module information from the sections given that validate.
    virtual void NVStorageInit(CNVStorageSerialNumber* serial, CNVStorageColorCal* color, CNVStorageSection* lsc,
                               CNVStorageSection* defects);
    virtual void EventDump(bool dma) const;
    const sCImageSensorModuleInfo& ModuleInfo() const { return mModuleInfo; }
    CImageSensorDummyCore* Core() const { return mCore; }
    uint32_t MaxIntegrationTimeGet(const sCImageSensorConfig& config) const;
    void LineLengthSet(uint32_t pixelClocks) { mLineLength = pixelClocks; }
    void ModuleDataSet(uint8_t* data, uint32_t size) {
        mModuleData = data;
        mModuleDataSize = size;
    }

    void EventLog(uint32_t type, uint32_t value, uint32_t frame, uint32_t value2, uint32_t value3);
    uint32_t EventCount() const { return mEventCount; }
    const sEvent& Event(uint32_t i) const { return mEvents[i % kEventLogRecords]; }
    uint32_t CustomSettingCount() const { return mCustomCount; }

    // CRC-8, initial value 0, most significant bit first.
    static uint8_t ComputeCRC8(const uint8_t* bytes, size_t length, uint8_t polynomial);
    // 17 characters over "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ" from three
    // words; 0 when the check character matches.
    static uint32_t getSensorSerialNumString(char* text, size_t size, uint32_t a, uint32_t b, uint32_t c);
    static uint32_t getSensorSerialNumString(char* text, size_t size, const uint8_t* bytes);

protected:
    uint16_t mAddress;
    const void* mModuleDevice;
    bool mSimulated;
    uint32_t mPixelClock;
    uint32_t mLineLength;
    uint32_t mFrameLength;
    bool mModuleLoaded;
    sSensorRegister mCustom[kCustomSettings];
    uint32_t mCustomCount;
    sEvent mEvents[kEventLogRecords];
    uint32_t mEventCount;
    sCImageSensorModuleInfo mModuleInfo;
    CNVStorageSection* mLscSection;
    CImageSensorDummyCore* mCore;
};

// The simulated sensor core "fakeSensorCore": frames of 640 x 480 at 30 per
// second from its own timer and task. Each frame signals the first attached
// semaphore at its start and the second and third at its end, half a frame
// later; a stop in between ends the frame half done with the second and
// third.
class CImageSensorDummyCore : public CImageSensor {
public:
    static constexpr uint32_t kHalfFrameUs = 16667;
    static constexpr uint32_t kFirstFrameUs = 5000;
    static constexpr uint32_t kStopWaitUs = 30000;

    CImageSensorDummyCore(const char* name, CObject* parent);
    ~CImageSensorDummyCore() override;
    uint32_t ExposureUpdate(uint32_t) override { return 0; }
    uint32_t StreamingStart();
    uint32_t StreamingStop();
    void AttachSema(volatile unsigned long* a, volatile unsigned long* b, volatile unsigned long* c) override;
    uint32_t Frames() const { return mFrames; }

private:
    static void TaskEntry();
    static void TimerFired(void* context);
    void Task();

    _ziv_semaphore mTick, mEnd, mEnded;
    _ziv_timer_call mTimer;
    _ziv_thread* mTask;
    volatile unsigned long* mSema[3];
    volatile bool mStreaming, mHalfDone;
    uint32_t mFrames;
};

// CTOFSensor: a time-of-flight sensor, an image sensor with the bank,
// calibration and safety operations of the time-of-flight sequencer; the
// base answers 1 ("not supported") where it gives a value.
class CTOFSensor : public CImageSensor {
public:
    using CImageSensor::CImageSensor;
    virtual uint32_t TriggerManualSync() { return 1; }
    virtual uint32_t TofBankConfigSet(const void*, bool*, const void*) { return 1; }
    virtual uint32_t TofBankConfigCopy(uint8_t, uint8_t) { return 1; }
    virtual uint32_t TofBankXyShiftSet(const void*, bool*, const void*) { return 1; }
    virtual uint32_t TofGlobalConfigSet(const void*, bool*, uint32_t) { return 1; }
    virtual uint32_t TofTbcSeqSet(const void*) { return 1; }
    virtual uint32_t TofTbcConfigSet(uint8_t, uint8_t) { return 1; }
    virtual uint32_t TofReadTbcCnt() { return 0; }
    virtual void TofEnableI2CCutoffDetection() {}
    virtual uint32_t TofI2CCutoffDetectionVerify() { return 1; }
    virtual uint32_t TofForceI2CCutoff() { return 1; }
    virtual uint32_t TofVbdMonitorParamsSet(uint32_t, const void*) { return 1; }
    virtual void TofPauseStreaming(bool) {}
    virtual uint32_t TofCalDataGet(void*) { return 1; }
    virtual uint32_t TofSetExternalNVM(uint64_t) { return 1; }
    virtual void TofPllVtMpySet(uint16_t, bool) {}
    virtual void TofSetFreeRun(bool) {}
    virtual uint32_t MiscOutputParamGet(uint32_t, float*, uint8_t) { return 0; }
};

// The two gain fields of the per-frame metadata the sensor tuning reads.
struct sMetaDataGains {
    uint32_t gain;        // the frame's gain word
    uint16_t gainFactor;  // 8.8
};

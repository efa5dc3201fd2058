// Stand-ins for the capture wrappers and their capture filters, until the
// image capture exists. A wrapper hosts one capture filter per channel it
// serves; each filter answers the queries the flow and the stream
// controller make of it on the caller's task: the sensor information, the
// hardware information, the configuration and its current index, the
// metadata size, the bank mode, the streaming mode and the PDAF
// information, from a simulated sensor on every channel whose board
// record has a sensor bus. Any other command answers -1 with one
// "not built yet" line per command number.
#pragma once
#include <stdint.h>

#include "camera/device/ic_base.h"
#include "framework/object/object.h"

class CDistMultiDrv;
class CImageSensor;
class CLensController;
class CMipiCsi2_Ridez;
class CSensorInterfaceRidez;

class CImageCaptureStandin : public CICBase {
public:
    static constexpr uint32_t kWidth = 640, kHeight = 480;

    CImageCaptureStandin(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CImageCaptureStandin() override;
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int timeout) override;
    using CObject::Info;
    void Info() const override;
    CImageSensor* ImageSensorGet() override { return mSensor; }

    void LensControllerSet(CLensController* lc) { mLensController = lc; }
    CLensController* LensController() const { return mLensController; }
    bool HasSensor() const { return mSensor != nullptr; }
    uint32_t Binds() const { return mBinds; }
    // What is bound to input, output or pool slot `index` (as the facade's
    // binding commands number them), or null.
    const void* BoundInput(uint32_t index) const { return index < kInputs ? mIn[index] : nullptr; }
    const void* BoundOutput(uint32_t index) const { return index < kOutputs ? mOut[index] : nullptr; }
    const void* BoundPool(uint32_t index) const { return index < kPools ? mPool[index] : nullptr; }
    // Streaming: started by command 8, stopped by the stop commands (222,
    // 223); how often it started, the last streaming mode, the frames seen.
    bool Streaming() const { return mStreaming; }
    uint32_t StreamStarts() const { return mStreamStarts; }
    uint32_t StreamingMode() const { return mMode; }
    uint32_t Frames() const { return mFrames; }
    // A test may hold the full stop: command 223 then times out (-1).
    bool holdFullStop = false;
    // Configuration 0 reads as one with split phase detection (byte 150).
    bool splitPDConfig = false;
    // The AF-engine output size configuration 0 reads with.
    uint32_t afeBufferSize = 0;

private:
    int Answer(uint32_t command, uint8_t* body);
    // Streaming the simulated sensor into the channel's sensor interface
    // (capture_stream.cpp).
    int StreamOn();
    void StreamOff();
    static void FrameSeen(void* context, uint32_t status, uint32_t source);
    static constexpr uint32_t kNoSource = 0xFFFFFFFFu;
    CMipiCsi2_Ridez* mPort = nullptr;
    CSensorInterfaceRidez* mSif = nullptr;
    uint32_t mSource = kNoSource, mInterruptKey = 0;
    static bool Answered(uint32_t command);
    void NotBuilt(uint32_t command);

    static constexpr uint32_t kInputs = 13, kOutputs = 16, kPools = 14;
    void Record(int32_t type, const uint8_t* payload);

    uint64_t mChannel;
    const void* mIn[kInputs] = {};
    const void* mOut[kOutputs] = {};
    const void* mPool[kPools] = {};
    CImageSensor* mSensor = nullptr;
    CLensController* mLensController = nullptr;
    uint32_t mBinds = 0;
    bool mStreaming = false;
    uint32_t mStreamStarts = 0, mMode = 0;
    volatile uint32_t mFrames = 0;  // counted in the interface's interrupt
    uint64_t mReported[5] = {};  // the command numbers already reported, as bits
};

class CImageCaptureWrapperStandin : public CObject {
public:
    static constexpr uint32_t kMaxHosted = 3;

    CImageCaptureWrapperStandin(const char* name, CObject* parent, int priority, uint64_t first, uint32_t count);
    ~CImageCaptureWrapperStandin() override;

    int Run(bool) { return 0; }
    void DistMultiDrvSet(CDistMultiDrv* d) { mDist = d; }
    // The hosted capture filter at `index` (0 based), or null.
    CICBase* ImageCaptureChannelGet(uint32_t index) const { return index < mCount ? mHosted[index] : nullptr; }
    int ChannelStartAsync(uint64_t index);
    int WaitForAsyncStartDone(uint64_t index);
    int ChannelStop(uint64_t index, int timeout);
    int ChannelReset(uint64_t ch);
    int CmdSessionStatusGet(void* status);

    // What the flow asked, for the report and the tests.
    uint64_t lastStart = ~0ull, lastWait = ~0ull, lastStop = ~0ull, lastReset = ~0ull;

protected:
    uint64_t mFirst;
    uint32_t mCount;
    CImageCaptureStandin* mHosted[kMaxHosted] = {};
    CDistMultiDrv* mDist = nullptr;
};

class CImageCaptureRidezDualPrime : public CImageCaptureWrapperStandin {
public:
    using CImageCaptureWrapperStandin::CImageCaptureWrapperStandin;
};
class CImageCaptureRidezDualFront : public CImageCaptureWrapperStandin {
public:
    using CImageCaptureWrapperStandin::CImageCaptureWrapperStandin;
};

// The two link receivers a sensor's data cross on the way into the ISP.
//
// CLPDP is the serial camera-link receiver (PHY receivers, back ends that
// hand a link to a camera channel, side-band channels). Its operations keep
// a fixed slot order after CDeviceDriver's (13 Reset, 14 Standby, then 18 to
// 69 below); the defaults answer without a link, which is what CLPDPDummy,
// the receiver of the simulation platform, needs. The generation's receiver
// overrides them. Three helpers are shared by every implementation:
// register polling with a 1 ms pause between reads, the PHY receivers'
// iTrim tuning, and the pixel-format to link bit width map.
//
// CMipiCsi2 is the MIPI CSI-2 receiver base over a small register block:
// its interrupt routine acknowledges exactly the bits it saw and reports
// errors (bits 0..27) to the installed callback; without one, interrupts
// are acknowledged and recorded only. No operation takes a lock: the
// routine touches only the status register, the last status, the error
// count and the callback pair.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/device_driver.h"

// Front-end raw pixel format: bits per pixel.
using eFEPixelFormat = uint32_t;
inline constexpr eFEPixelFormat kFEPixel8 = 0, kFEPixel10 = 1, kFEPixel12 = 2, kFEPixel14 = 3, kFEPixel16 = 15;

// CSI-2 data lanes: code n means n + 1 lanes.
enum eCSO2LaneCnt : uint32_t { eCSI2Lanes1 = 0, eCSI2Lanes2 = 1, eCSI2Lanes3 = 2, eCSI2Lanes4 = 3 };

// CSI-2 interrupt sources as a mask; 0 means every source.
using eCSI2IntSrc = uint32_t;
// Serial-link interrupt sources; their meaning belongs to the generation.
using eCLPDPIntSrc = uint32_t;

// Side-band data kind: selects the channel's first or second side band.
enum eImageSensorSideBandDataType : uint32_t { eSideBandPrimary = 0, eSideBandAlternate = 1 };

struct sStreamIDSel;

// One register write of a lane configuration list.
struct sLPDPLaneConfig {
    uint32_t offset;  // from the receiver's register base
    uint32_t value;
};

using LinkErrorCallback = void (*)(void* context, uint32_t source, uint32_t status);

class CLPDP : public CDeviceDriver {
public:
    static constexpr uint32_t kPhyReceivers = 2;
    static constexpr uint32_t kPollPauseUs = 1000;
    static constexpr uint32_t kPollTimeout = 2;

    // Without the generation's trims: both receivers at 0, limit 0x10.
    static constexpr uint32_t kDefaultITrimLimit = 0x10;
    CLPDP(const char* name, CObject* parent, void* registerBase, uint32_t iTrim = 0,
          uint32_t iTrimLimit = kDefaultITrimLimit);

    uint32_t Reset() override { return 0; }                            // 13
    uint32_t Standby(bool) override { return 0; }                      // 14
    virtual void sendWR(uint32_t count, const sLPDPLaneConfig* list);  // 18
    virtual void BackEndReceiverSelect(int, int) {}                    // 19
    virtual void AuxLaneRouteSet(int, int) {}                          // 20
    virtual void LaneCountConfig(int, int) {}                          // 21
    virtual void PHYLaneConfig(int, int, int, uint64_t) {}             // 22
    virtual void GenerationHook() {}                                   // 23
    virtual void ControllerReset(int) {}                               // 24
    virtual void BackEndConnect(int, int) {}                           // 25
    virtual void ReceiverDefaultsSet(int) {}                           // 26
    virtual void BEProgramming(int) {}                                 // 27
    virtual void MainLinkProgramming(int, int) {}                      // 28
    virtual void AlpmConfig(int, bool) {}                              // 29
    virtual void DPRX_PHY_ErrorCounterEnable(int) {}                   // 30
    virtual void DPRX_PHY_ErrorCounterReset(int) {}                    // 31
    virtual uint32_t DPRX_PHY_ErrorCounterRead(int) { return 0; }      // 32
    virtual void DPRX_PHY_PMU_REG1(int) {}                             // 33
    virtual void DPRX_PHY_Tunables(const int*) {}                      // 34
    virtual void lpdprx_lane_eq_common_settings(int) {}                // 35
    virtual void lpdprx_lane_eq_vm1_cva_dfe(int) {}                    // 36
    virtual void lpdprx_lane_eq_vm2_pca_dfe(int) {}                    // 37
    virtual void lpdprx_lane_eq_vm3_dfe(int) {}                        // 38
    virtual void lpdprx_lane_eq_vm7_cha_dfe(int) {}                    // 39
    virtual void lpdprx_lane_eq_vm5_pca_dfe_cva(int) {}                // 40
    virtual uint32_t Init() { return 0; }                              // 41
    virtual void InterruptEnable(eCLPDPIntSrc) {}                      // 42
    virtual void InterruptDisable(eCLPDPIntSrc) {}                     // 43
    virtual void GetAdaptiveEqualizationCoefficients(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                                                     uint32_t*, uint32_t*) {}                           // 44
    virtual uint32_t PowerOnOff(bool, int) { return 0; }                                                // 45
    virtual void InstallCallback(LinkErrorCallback, void*) {}                                           // 46
    virtual uint32_t LinkTraining(int, eFEPixelFormat) { return 0; }                                    // 47
    virtual uint32_t LinkTrainingStatusGet(int) { return 0; }                                           // 48
    virtual uint32_t ReceiverTuningSet(uint32_t* values, uint32_t count);                               // 49
    virtual int32_t SidebandDMAConfig(int ch, eImageSensorSideBandDataType, uint64_t, void*);           // 50
    virtual void SidebandDMAEnable(int, eImageSensorSideBandDataType, bool) {}                          // 51
    virtual void SidebandDataGo(int) {}                                                                 // 52
    virtual uint32_t SidebandGenerationHook() { return 0; }                                             // 53
    virtual void SidebandDataConfigure(int, eImageSensorSideBandDataType, uint16_t, bool) {}            // 54
    virtual void SidebandDataConfigure(int, bool, eImageSensorSideBandDataType, sStreamIDSel*, int) {}  // 55
    virtual void SidebandLatencyToleranceFactorSet(int, uint64_t) {}                                    // 56
    virtual uint32_t SidebandBusy(int) { return 0; }                                                    // 57
    virtual uint32_t ErrorCheck(int) { return 0; }                                                      // 58
    virtual void PHYExternalFilterEnable(bool) {}                                                       // 59
    virtual void PHYCheckEqualizationBypass(int) {}                                                     // 60
    virtual void PHYAdaptiveEqualization(uint16_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                         uint16_t, uint16_t) {}                                       // 61
    virtual void ResolSet(uint32_t, uint32_t) {}                                                      // 62
    virtual void GetControllerBeRxInfo(uint64_t, uint32_t*, uint32_t*) {}                             // 63
    virtual uint32_t DPRXCLaneClockRecoveryDonePoll(uint64_t, uint8_t, uint32_t) const { return 1; }  // 64
    virtual uint32_t DPRXCLaneLinkTrainDonePoll(uint64_t, uint8_t, uint32_t) const { return 1; }      // 65
    virtual uint32_t DPRXCInterLaneAlignDonePoll(uint64_t, uint32_t) const { return 1; }              // 66
    virtual uint32_t DPRXCSetupTrainingPattern(uint64_t, uint8_t) const { return 1; }                 // 67
    virtual void DPRXCPrintLaneStatus(uint64_t, const char* title, uint32_t lane) const;              // 68
    virtual void ReadAdaptationEqualizationCoefficients(uint64_t, bool) {}                            // 69
    // The side-band latency of a side-band index; the link has none to set here.
    virtual void SidebandLatencySet(int sideband, int latency) { (void)sideband, (void)latency; }  // 70
    // The sensor's link rate for the next training (0: the channel's own).
    virtual void LinkFrequencySet(uint64_t hz) { (void)hz; }  // 71
    // A flag byte of the receiver (property 0x50D); only the simulation
    // platform's receiver keeps one.
    virtual void FlagSet(uint8_t) {}

    // 0 when (register AND mask) = expected within tries + 1 reads, else 2.
    static uint32_t TimeoutPoll(uint64_t blockBase, uint64_t registerAddress, uint32_t mask, uint32_t expected,
                                uint32_t tries);
    static uint32_t MapSensorPixelFormatToLPDPBitWidth(eFEPixelFormat format);

    uint32_t ITrimGet(uint32_t rx) const { return rx < kPhyReceivers ? mITrim[rx] : 0; }

protected:
    uint32_t mITrim[kPhyReceivers];
    uint32_t mITrimLimit;
};

// The receiver of the simulation platform: answers every operation without
// a link, recording only the frame size and the external-filter flag.
class CLPDPDummy : public CLPDP {
public:
    static constexpr uint32_t kDefaultWidth = 1920, kDefaultHeight = 1080;

    CLPDPDummy(const char* name, CObject* parent, void* registerBase, uint32_t interruptLine);

    int32_t SidebandDMAConfig(int ch, eImageSensorSideBandDataType kind, uint64_t, void*) override;  // 50
    void PHYExternalFilterEnable(bool on) override { mExternalFilter = on; }                         // 59
    void ResolSet(uint32_t width, uint32_t height) override {                                        // 62
        mWidth = width;
        mHeight = height;
    }
    void FlagSet(uint8_t flag) override { mFlag = flag; }  // 70

    uint32_t Width() const { return mWidth; }
    uint32_t Height() const { return mHeight; }
    bool ExternalFilter() const { return mExternalFilter; }

private:
    uint32_t mWidth;
    uint32_t mHeight;
    bool mExternalFilter;
    uint8_t mFlag;
};

// The base CSI-2 receiver's registers (byte offsets) and bits.
namespace csi2 {
inline constexpr uint64_t kControl = 0x00, kDphyControl = 0x04, kDataFormat = 0x08, kInterruptEnable = 0x10,
                          kInterruptStatus = 0x14, kVersion = 0x18, kLinkConfig = 0x24, kFrameSize = 0x2C;
inline constexpr uint32_t kControlOn = 1u << 0, kControlSoftReset = 1u << 4, kControlShadowUpdate = 1u << 16;
inline constexpr uint32_t kLaneCountMask = 0x3, kDataTypeShift = 2, kDataTypeMask = 0x3Fu << kDataTypeShift;
inline constexpr uint32_t kDataTypeRaw8 = 0x2A, kDataTypeOther = 0x2B;
inline constexpr uint32_t kErrorBits = 0x0FFFFFFF;
inline constexpr uint32_t kRecoverTries = 65535;
}  // namespace csi2

class CMipiCsi2 : public CDeviceDriver {
public:
    CMipiCsi2(const char* name, CObject* parent, void* registerBase, uint32_t interruptLine);
    ~CMipiCsi2() override;

    uint32_t Reset() override;                                                         // 13
    uint32_t Standby(bool) override { return 0; }                                      // 14
    virtual void InstallCallback(LinkErrorCallback callback, void* context);           // 18
    virtual void InterruptEnable(eCSI2IntSrc src);                                     // 19
    virtual void InterruptDisable(eCSI2IntSrc src);                                    // 20
    virtual void ClearAllInt();                                                        // 21
    virtual void AnalogControl(uint16_t high, uint16_t low);                           // 22
    virtual void DataFormatSet(eFEPixelFormat format);                                 // 23
    virtual void DataLaneCountSet(eCSO2LaneCnt lanes);                                 // 24
    virtual void ResolSet(uint32_t width, uint32_t height);                            // 25
    virtual void ShadowRegistersUpdate();                                              // 26
    virtual void DphyControl(bool on, eCSO2LaneCnt lanes, uint8_t setting, uint32_t);  // 27
    virtual void DphyPolarityControlData(uint32_t) {}                                  // 28
    virtual void DphyPolarityControlClock(bool) {}                                     // 29
    virtual void OnOff(bool on);                                                       // 30
    virtual uint32_t VersionGet();                                                     // 31
    virtual void AllRegRecover();                                                      // 32
    virtual uint32_t ErrorRecover();                                                   // 33
    virtual void ErrorReport();                                                        // 34
    virtual uint32_t ErrorCheck() { return 0; }                                        // 35

    // Interrupt context: acknowledges, records and reports one interrupt.
    static int ISR(void* driver);

    uint32_t LastInterruptStatus() const { return mLastStatus; }

protected:
    uint32_t mInterruptHandle;
    uint32_t mInterruptLine;
    LinkErrorCallback mCallback;
    void* mCallbackContext;
    uint32_t mLastStatus;
};

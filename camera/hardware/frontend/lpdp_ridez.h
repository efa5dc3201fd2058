// CLPDPRidez: the receiving side of the sensors' serial links. Two PHYs of
// six lanes each (RX0: lanes 0-5, RX1: 6-11), five link controllers that
// present a DisplayPort sink's DPCD registers, five back ends that hand
// pixels to the sensor interfaces, a crossbar joining lanes, AUX lanes and
// back ends to controllers, and the ten side-band engines it owns.
//
// Every camera operation takes the camera's channel and reads the
// channel's connectivity entry: controller (lpdpRx), back end
// (lpdpBackEnd), side-band input and the two outputs, the twelve lanes
// (slots 0-3 the link's lanes, -1 empty), the AUX lane (-2: none), the
// link rate and the equalisation words (phyTuning: mode, the two CTLE
// codes, the preset).
//
// A PHY is powered while its use count is above 0. Power-up, power-down
// and link training are serialised under the receiver's lock (two capture
// tasks may train links at once), and a power-up that fails gives back the
// counts it took, so the next channel powers the PHY again.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/frontend/side_band.h"
#include "framework/core/ruz_lock.h"

struct sConnectivity;

class CLPDPRidez : public CLPDP {
public:
    static constexpr uint32_t kLanes = 12, kLinkLanes = 4, kControllers = 5, kBackEnds = 5, kEngines = 5;
    static constexpr int kNoAux = -2;
    static constexpr uint64_t kWindow = 0x22C210000ull, kCrossbar = 0x22C340000ull, kPower = 0x22C344000ull;
    static constexpr uint32_t kDefaultWidth = 1920, kDefaultHeight = 1080;

    CLPDPRidez(const char* name, CObject* parent, void* registerBase, int = 0);
    ~CLPDPRidez() override;

    uint32_t Reset() override;
    uint32_t Standby(bool) override { return 0; }
    uint32_t Init() override { return 0; }

    // Power, lanes, equalisation.
    uint32_t PowerOnOff(bool on, int channel) override;
    void DPRX_CTRL_Shutdown(int channel);
    uint32_t DPRX_PHY_Shutdown(bool all, int channel, bool rx0, bool rx1);
    void PHYLaneConfig(const int32_t* lanes, int aux, int controller, uint64_t frequency);
    void DPRX_PHY_Tunables(const int* lanes) override;
    void config_ctle_rc_override(int lane);
    void config_dfe_taps_override(int lane);
    void lpdprx_lane_eq_common_settings(int lane) override;
    uint32_t lpdpphy_lane_eq_vm(uint32_t preset, const int32_t* lanes);
    void lpdpphy_lane_eq_vmN(uint32_t preset, int lane);
    void PHYAdaptiveEqualization(uint16_t mode, uint32_t ctle1, uint32_t ctle2, uint32_t tap1, uint32_t tap2,
                                 uint32_t tap3, uint32_t tap4, uint32_t tap5, uint16_t preset, uint16_t) override;
    void PHYCheckEqualizationBypass(int channel) override;
    void ReadAdaptationEqualizationCoefficients(uint64_t channel, bool mark) override;
    void GetAdaptiveEqualizationCoefficients(uint32_t* r, uint32_t* c, uint32_t* h0, uint32_t* h1, uint32_t* h2,
                                             uint32_t* h3, uint32_t* h4, uint32_t* h5) override;
    void DPRX_PHY_ErrorCounterEnable(int lane) override;
    void DPRX_PHY_ErrorCounterReset(int lane) override;
    uint32_t DPRX_PHY_ErrorCounterRead(int lane) override;
    uint32_t ErrorCheck(int channel) override;
    void TogglePowerAux(bool on, int aux);
    void PHYExternalFilterEnable(bool on) override { mExternalFilter = on; }
    void InterruptEnable(eCLPDPIntSrc mask) override;
    void InterruptDisable(eCLPDPIntSrc mask) override;

    // Back ends.
    void BEProgramming(int backEnd) override;
    void MainLinkProgramming(int backEnd, int channel) override;
    void GetControllerBeRxInfo(uint64_t backEnd, uint32_t* a, uint32_t* b) override;
    void ResolSet(uint32_t width, uint32_t height) override;
    void AlpmConfig(int controller, bool enable) override;

    // Link training and the crossbar.
    uint32_t LinkTraining(int channel, eFEPixelFormat format) override;
    uint32_t LinkTrainingStatusGet(int controller) override;
    void BeSourceSelect(int backEnd, int controller);
    void AuxControllerSelect(int aux, int controller);
    void LaneControllerSelect(const int32_t* lanes, int controller);
    void ControllerLaneEnable(const int32_t* lanes, int controller);
    void ControllerReset(int controller) override;
    void ControllerBeRouteSet(int controller, int backEnd);
    void LinkQualityPatternSet(int controller);
    void BackEndReceiverSelect(int backEnd, int controller) override { BeSourceSelect(backEnd, controller); }
    void AuxLaneRouteSet(int aux, int controller) override { AuxControllerSelect(aux, controller); }
    void BackEndConnect(int controller, int backEnd) override { ControllerBeRouteSet(controller, backEnd); }
    uint32_t DPRXCLaneClockRecoveryDonePoll(uint64_t channel, uint8_t lanes, uint32_t ms) const override;
    uint32_t DPRXCLaneLinkTrainDonePoll(uint64_t channel, uint8_t lanes, uint32_t ms) const override;
    uint32_t DPRXCInterLaneAlignDonePoll(uint64_t channel, uint32_t ms) const override;
    uint32_t DPRXCSetupTrainingPattern(uint64_t channel, uint8_t pattern) const override;
    void DPRXCPrintLaneStatus(uint64_t channel, const char* label, uint32_t line) const override;

    // Side-band data.
    uint32_t SidebandDataLinkEnable(uint32_t in, uint32_t out, bool enable, uint32_t bandwidth, uint32_t limit);
    void SidebandDataConfigure(int channel, eImageSensorSideBandDataType type, uint16_t streamId, bool enable) override;
    void SidebandDataConfigure(int channel, bool enable, eImageSensorSideBandDataType type, sStreamIDSel* selectors,
                               int count) override;
    int32_t SidebandDMAConfig(int channel, eImageSensorSideBandDataType type, uint64_t size, void* buffer) override;
    void SidebandDMAEnable(int channel, eImageSensorSideBandDataType type, bool enable) override;
    void SidebandDataGo(int channel) override;
    void SidebandLatencyToleranceFactorSet(int out, uint64_t factor) override;
    uint32_t SidebandBusy(int channel) override;

    // The sensor's link frequency for the next training (0: the entry's).
    void LinkFrequencyOverride(uint64_t hz) { mFrequencyOverride = hz; }
    void LinkFrequencySet(uint64_t hz) override { LinkFrequencyOverride(hz); }
    int PhyUseCount(uint32_t rx) const { return rx < kPhyReceivers ? mUse[rx] : 0; }
    uint32_t LinkBitWidth() const { return mBitWidth; }
    uint32_t EqMode() const { return mMode; }

    // Register addresses of the blocks.
    static uint64_t Lane(int lane);
    static uint64_t LaneControl(int lane);
    static uint64_t LaneConfig(int lane);
    static uint64_t LaneStatus(int lane);
    static uint64_t Controller(int controller) { return 0x22C220000ull + 0x30000ull * controller; }
    static uint64_t Dpcd(int controller, uint32_t reg) { return Controller(controller) + 4ull * reg; }
    static uint64_t BackEnd(int backEnd) { return 0x22C310000ull + 0x4000ull * backEnd; }

private:
    struct sUse {
        bool rx0, rx1;
    };
    const sConnectivity* Entry(uint64_t channel) const;
    sUse PhysUsed(const sConnectivity& e, bool log) const;
    uint32_t PowerUp(int channel, const sConnectivity& e);
    uint32_t PowerUpPhy(uint32_t rx);
    void ConfigureLanes(const sConnectivity& e);
    uint32_t PowerDown(int channel, const sConnectivity& e);
    uint32_t WaitSleep(uint32_t rx);
    void SetupEyeScan(const int32_t* lanes);
    bool ConfigureLane(int lane);
    uint32_t LaneStatusPoll(uint64_t channel, uint8_t lanes, uint32_t ms, uint32_t many, uint32_t few,
                            const char* label) const;
    CSideBandInDrvRidez* InEngine(const sConnectivity& e) const;
    CSideBandOutDrvRidez* OutEngine(const sConnectivity& e, eImageSensorSideBandDataType type) const;
    int OutIndex(const sConnectivity& e, eImageSensorSideBandDataType type) const;
    void Lock() { ruzMutexGet(&mLock); }
    void Unlock() { ruzMutexGive(&mLock); }

    uint32_t mMode, mCtle1, mCtle2, mTaps[6];
    uint8_t mPreset, mAdaptive, mFromConnectivity;
    uint32_t mResult[8][kLanes];
    int mUse[kPhyReceivers];
    bool mExternalFilter;
    uint32_t mWidth, mHeight, mBitWidth;
    uint64_t mFrequencyOverride;
    CSideBandInDrvRidez* mIn[kEngines];
    CSideBandOutDrvRidez* mOut[kEngines];
    _ruz_mutex mLock;
};

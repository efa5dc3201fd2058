// Device nodes of the DSP path: each turns a step of the power ladder into
// driver calls. A device is on from its active state up: it switches on at
// the step up into that state and off at the step down out of it.
// 'apsr' (`PMGRSource`) switches a power state; 'lacd'
// (`UlkaMuteControlDevice`) loads the DSP's firmware from 'lpfw' and starts
// the DSP, and mutes the microphones by the gain and ramp words it writes
// into DSP memory (muted while its software mute is set or the hardware
// mute switch is engaged, which pulls its pin low); its register access
// (8-byte addresses) reaches the DSP's memory window.
#pragma once
#include "alwayson/audio/app/firmware_asset.h"
#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/ulka_audio_control.h"
#include "alwayson/audio/drivers/ulka_data_control.h"
#include "alwayson/audio/framework/audio_node.h"
#include "alwayson/audio/framework/property_table.h"
#include "alwayson/hub/buses/gpio_source.h"

namespace af {

// Whether a step of `code` switches a device of `active` on or off.
bool deviceSwitchesOn(uint32_t code, uint32_t active);
bool deviceSwitchesOff(uint32_t code, uint32_t active);

class PMGRSource : public AudioNode {
public:
    PMGRSource(uint32_t id, ClientInfo* clients, Component& block, uint32_t active, bool disableAllowed);
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override;
    bool enabled() const { return mEnabled; }

private:
    uint32_t enablePMGR(bool on);

    PropertyStore<9> mStore;
    Component& mBlock;
    uint32_t mActive;
    bool mDisableAllowed, mEnabled = false;
};

enum UlkaDeviceProperty : uint32_t {
    kUlkaConfigWord = 204,
    kUlkaReserved = 205,
    kSoftwareMute = 206,
    kHardwareMute = 207,
};

class UlkaMuteControlDevice : public AudioNode {
public:
    static constexpr uint32_t kRampMuted = 894785, kRampOpen = 223696;
    static constexpr uint32_t kGainMuted = 0x00000000, kGainOpen = 0x3F800000;  // 0.0f, 1.0f

    static constexpr uint32_t kSwitchEdges = 6;  // either edge of the switch's pin

    // `connectConfig` is the composite connect's configuration the audio
    // control is given (or null).
    UlkaMuteControlDevice(uint32_t id, ClientInfo* clients, NuvexAudioFirmwareAsset& firmware,
                          UlkaAudioControlZ5540& control, uint32_t configWord, uint64_t maxHeapSize,
                          uint64_t gainAddress, uint64_t rampAddress, uint32_t active,
                          const void* connectConfig = nullptr, uint64_t connectConfigSize = 0);
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override;
    // The switch's pin and the run loop its events run on; watched from
    // code 3 to code 107.
    void attachMuteSwitch(RunLoop* runLoop, uint16_t pin);

protected:
    uint32_t _setProperty(uint32_t id, const void* data, size_t size) override;
    uint32_t _readRegister(size_t addressSize, const void* address, size_t size, void* out) override;
    uint32_t _writeRegister(size_t addressSize, const void* address, size_t size, const void* data) override;

private:
    uint32_t enableUlkas(bool on);
    void applyMute();
    void watchMuteSwitch(bool on);
    static uint32_t onMuteSwitch(void* self, RunLoopEventSource* source);

    PropertyStore<26> mStore;
    GpioRunLoopEventSource mMuteSwitch{};
    bool mSwitchAttached = false;
    NuvexAudioFirmwareAsset& mFirmware;
    UlkaAudioControlZ5540& mControl;
    uint64_t mMaxHeapSize, mGainAddress, mRampAddress;
    uint32_t mActive;
    const void* mConnectConfig;
    uint64_t mConnectConfigSize;
};

// 'hpdc', 'hkdc', 'lddc': a DSP data path, on from 'pwrd' up.
class UlkaDataControlDevice : public AudioNode {
public:
    UlkaDataControlDevice(uint32_t id, ClientInfo* clients, UlkaDataControlZ5540& control,
                          const UlkaDataControlConfig& config, uint32_t active);
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override;

private:
    uint32_t enableUlkaData(bool on);

    PropertyStore<24> mStore;
    UlkaDataControlZ5540& mUlkaDataControl;
    UlkaDataControlConfig mUlkaDataControlConfig;
    uint32_t mActive;
};

}  // namespace af

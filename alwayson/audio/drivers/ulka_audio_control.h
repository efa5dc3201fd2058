// The control object the DSP's audio-control device drives: a small state
// machine over the DSP core and the composite connect (the serial-port
// stream has no user here) that orders configure (power, firmware, the
// connects' configuration), enable (data flow), sync clocks and reset.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/ulka_connects.h"
#include "alwayson/audio/drivers/ulka_core.h"

namespace af {

struct UlkaAudioControlConfig {
    const uint8_t* firmwareData;
    uint64_t firmwareLength;
    uint64_t maxHeapSize;
    const void* connectConfig;
    uint64_t connectConfigSize;
};

class UlkaAudioControlZ5540 {
public:
    enum State : uint32_t { kReset = 0, kConfigured = 1, kConfiguredSync = 2, kEnabled = 3, kEnabledSync = 4 };
    enum Event : uint32_t {
        kConfigure = 0,
        kEnableSyncClocks = 1,
        kDisableSyncClocks = 2,
        kEnable = 3,
        kDisable = 4,
        kResetEvent = 5
    };

    explicit UlkaAudioControlZ5540(UlkaZ5540& ulka, UlkaCompositeConnectZ5540* composite = nullptr)
        : mULKA(ulka), mComposite(composite) {}

    uint32_t configure(const UlkaAudioControlConfig* config);
    uint32_t enable(bool on);
    uint32_t enableSyncClocks(bool on);
    uint32_t reset();
    uint32_t readRegister(uint64_t offset, void* data, uint64_t bytes) {
        return mULKA.readRegister(offset, data, bytes);
    }
    uint32_t writeRegister(uint64_t offset, const void* data, uint64_t bytes) {
        return mULKA.writeRegister(offset, data, bytes);
    }
    uint32_t state() const { return mState; }
    ZIVMutex* lock() const { return mULKA.lock(); }

    static uint32_t nextState(uint32_t state, uint32_t event, uint32_t* next);

private:
    uint32_t executeConfigure(const UlkaAudioControlConfig& config);
    uint32_t executeEnable(bool on);
    uint32_t executeReset();
    uint32_t stateEnable(bool on);
    uint32_t stateEnableSyncClocks(bool on);

    UlkaZ5540& mULKA;
    UlkaCompositeConnectZ5540* mComposite;
    uint32_t mState = kReset;
};

}  // namespace af

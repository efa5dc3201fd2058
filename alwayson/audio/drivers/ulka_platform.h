// The DSP's drivers over their blocks: the DSP space, its control block
// and the wrapper's misc block; the power states 'lpck', 'ulka' (0x40B8)
// and the 'ashm' at 0x40C8, both behind 'lpck'; the 'ulka' clock (0x40004,
// 288 MHz from 'pllf' by default); the cluster, the core and the audio
// control object 'cahl'; the first data control ('lrf0' on DMA channel
// block 0, 'dcr0' on port 0, the control port 'tdph' at port 96).
#pragma once
#include "alwayson/audio/drivers/clock_components.h"
#include "alwayson/audio/drivers/power_domain.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/drivers/ulka_audio_control.h"
#include "alwayson/audio/drivers/ulka_cluster.h"
#include "alwayson/audio/drivers/ulka_core.h"
#include "alwayson/audio/drivers/ulka_data_control.h"

namespace af {

// A power state behind others, as a component.
class DependentPowerState : public PlainComponent {
public:
    DependentPowerState(uint32_t id, RegisterBlock& regs, uint32_t offset, PowerDomain* const* needs, uint32_t count,
                        ZIVMutex* lock)
        : PlainComponent(id, fourcc("pmgr"), lock), mDomain(regs, offset, needs, count) {}
    uint32_t _performInit() override { return mDomain.init(); }
    uint32_t _performEnable(bool enable, bool*) override { return mDomain.enable(enable); }
    PowerDomain& domain() { return mDomain; }

private:
    PowerDomain mDomain;
};

class UlkaPlatform {
public:
    static constexpr uint64_t kSpaceBase = 0x24B000000ull, kGregsBase = 0x24BF00000ull, kMiscBase = 0x24C000000ull;
    static constexpr uint32_t kUlkaPower = 0x40B8, kLpckPower = 0x4030, kAshmPower = 0x40C8, kUlkaClock = 0x40004;

    UlkaPlatform(RegisterBlock& clocks, RegisterBlock& power, OscillatorComponent& plla, OscillatorComponent& pllf);
    UlkaPlatform(const UlkaPlatform&) = delete;
    UlkaPlatform& operator=(const UlkaPlatform&) = delete;

    // The clock's default configuration (on the core: it takes the lock).
    uint32_t prepare();

    UlkaZ5540& core() { return mCore; }
    UlkaAudioControlZ5540& audioControl() { return mControl; }
    Component& ashm() { return mAshm; }
    UlkaDataControlZ5540& firstDataControl() { return mFirst; }
    static constexpr UlkaDataControlConfig kFirstConfig{0x100004, 0, 5, 0};

private:
    struct Locks {
        ZIVMutex ulkaPower, ashm, clock, core, lrf0, dcr0, dmaInterrupts, tdph, first;
    } mLocks;
    SoCBusHandler mSpace{kSpaceBase, UlkaClusterZ5540::kSpaceBytes};
    SoCBusHandler mGregs{kGregsBase, 0x400};
    SoCBusHandler mMisc{kMiscBase, 0x748};
    OscillatorComponent& mPllf;
    PowerDomain mLpck;
    PowerDomain* mNeeds[1] = {&mLpck};
    DependentPowerState mUlkaPower, mAshm;
    ClockInput mClockInputs[5];
    MuxClockComponent mClock;
    UlkaClusterZ5540 mCluster;
    UlkaZ5540 mCore;
    UlkaAudioControlZ5540 mControl{mCore};
    SoCBusHandler mDma0{0x24AB00000ull, 0x4000};
    static constexpr UlkaDmaConnectInfo kDcr0{kIODirectionIn, 0, 16};
    UlkaFIFOZ5540 mLrf0{fourcc("lrf0"), kIODirectionIn, mDma0, &mUlkaPower, &mClock, &mLocks.lrf0};
    UlkaDmaConnectZ5540 mDcr0{fourcc("dcr0"),       kDcr0, mMisc, mGregs, mSpace, &mUlkaPower, &mClock, &mLocks.dcr0,
                              &mLocks.dmaInterrupts};
    UlkaControlPortZ5540 mTdph{fourcc("tdph"), 96, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.tdph};
    UlkaDataControlZ5540 mFirst{mLrf0, nullptr, mDcr0, nullptr, mTdph, nullptr, &mLocks.first};
};

}  // namespace af

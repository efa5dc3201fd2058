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
    UlkaDataControlZ5540& secondDataControl() { return mSecond; }
    UlkaDataControlZ5540& thirdDataControl() { return mThird; }
    static constexpr UlkaDataControlConfig kFirstConfig{0x100004, 0, 5, 0};
    static constexpr UlkaDataControlConfig kSecondConfig{0x100004, 0x100004, 1, 2};
    static constexpr UlkaDataControlConfig kThirdConfig{0x100004, 0, 2, 0};

private:
    struct Locks {
        ZIVMutex ulkaPower, ashm, clock, core, lrf0, dcr0, dmaInterrupts, tdph, first;
        ZIVMutex ltf1, lrf1, dma1, dmaInterrupts1, ldtx, ldrx, second, lrf2, dcr2, dmaInterrupts2, tdkh, third;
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
    // Channel 1 both ways (its two connects share a lock and the interrupt lock), channel 2 receiving.
    SoCBusHandler mDma1{0x24AB04000ull, 0x4000}, mDma2{0x24AB08000ull, 0x4000};
    static constexpr UlkaDmaConnectInfo kDct1{kIODirectionOut, 1, 16}, kDcr1{kIODirectionIn, 1, 16},
        kDcr2{kIODirectionIn, 2, 16};
    UlkaFIFOZ5540 mLtf1{fourcc("ltf1"), kIODirectionOut, mDma1, &mUlkaPower, &mClock, &mLocks.ltf1};
    UlkaFIFOZ5540 mLrf1{fourcc("lrf1"), kIODirectionIn, mDma1, &mUlkaPower, &mClock, &mLocks.lrf1};
    UlkaDmaConnectZ5540 mDct1{fourcc("dct1"), kDct1, mMisc, mGregs, mSpace, &mUlkaPower, &mClock, &mLocks.dma1,
                              &mLocks.dmaInterrupts1};
    UlkaDmaConnectZ5540 mDcr1{fourcc("dcr1"), kDcr1, mMisc, mGregs, mSpace, &mUlkaPower, &mClock, &mLocks.dma1,
                              &mLocks.dmaInterrupts1};
    UlkaControlPortZ5540 mLdtx{fourcc("ldtx"), 98, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.ldtx};
    UlkaControlPortZ5540 mLdrx{fourcc("ldrx"), 97, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.ldrx};
    UlkaDataControlZ5540 mSecond{mLtf1, &mLrf1, mDct1, &mDcr1, mLdtx, &mLdrx, &mLocks.second};
    UlkaFIFOZ5540 mLrf2{fourcc("lrf2"), kIODirectionIn, mDma2, &mUlkaPower, &mClock, &mLocks.lrf2};
    UlkaDmaConnectZ5540 mDcr2{fourcc("dcr2"), kDcr2, mMisc, mGregs, mSpace, &mUlkaPower, &mClock, &mLocks.dcr2,
                              &mLocks.dmaInterrupts2};
    UlkaControlPortZ5540 mTdkh{fourcc("tdkh"), 99, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.tdkh};
    UlkaDataControlZ5540 mThird{mLrf2, nullptr, mDcr2, nullptr, mTdkh, nullptr, &mLocks.third};
};

}  // namespace af

// The DSP's drivers over their blocks: the DSP space, its control block
// and the wrapper's misc block; the power states 'lpck', 'ulka' (0x40B8)
// and the 'ashm' at 0x40C8, both behind 'lpck'; the 'ulka' clock (0x40004,
// 288 MHz from 'pllf' by default); the cluster, the core and the audio
// control object 'cahl' with the composite connect 'hlcp'; the audio
// block's nine interrupt lines; the wrapper's FIFO multiplexers, PDM and
// MCA connects, its thirteen FIFO and DMA connect pairs, the control ports
// and the three data paths.
#pragma once
#include "alwayson/audio/drivers/clock_components.h"
#include "alwayson/audio/drivers/instance_array.h"
#include "alwayson/audio/drivers/power_domain.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/drivers/ulka_audio_control.h"
#include "alwayson/audio/drivers/ulka_cluster.h"
#include "alwayson/audio/drivers/ulka_connects.h"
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
    static constexpr uint64_t kDmaBase = 0x24AB00000ull, kDmaStride = 0x4000;
    static constexpr uint32_t kUlkaPower = 0x40B8, kLpckPower = 0x4030, kAshmPower = 0x40C8, kUlkaClock = 0x40004;
    // The audio block's lines: the MCA connects take 0x10034, the DMA
    // connects 0x10035, the PDM connects 0x10036.
    static constexpr uint32_t kFirstLine = 0x1002E, kLines = 9;
    static constexpr uint32_t kMcaLine = 0x10034, kDmaLine = 0x10035, kPdmLine = 0x10036;
    static constexpr uint32_t kDmaChannels = 13, kMcaChannels = 16, kPdmReceive = 10, kPdmTransmit = 2;
    static constexpr uint32_t kFifoMuxes = 4, kCompositeConnects = 11;

    UlkaPlatform(RegisterBlock& clocks, RegisterBlock& power, OscillatorComponent& plla, OscillatorComponent& pllf);
    UlkaPlatform(const UlkaPlatform&) = delete;
    UlkaPlatform& operator=(const UlkaPlatform&) = delete;

    // The clock's default configuration (on the core: it takes the lock).
    uint32_t prepare();
    // Delivery of the audio block's lines on `workloop`.
    uint32_t attachInterrupts(_ziv_workloop* workloop);

    UlkaZ5540& core() { return mCore; }
    UlkaAudioControlZ5540& audioControl() { return mControl; }
    UlkaCompositeConnectZ5540& composite() { return mHlcp; }
    // The composite's default configuration: one group of eleven PDM connects.
    const UlkaCompositeConnectConfig& compositeConfig() const { return mHlcpConfig; }
    Component& ashm() { return mAshm; }
    PowerDomain& lpck() { return mLpck; }
    UlkaDataControlZ5540& firstDataControl() { return mPaths[0]; }
    UlkaDataControlZ5540& secondDataControl() { return mPaths[1]; }
    UlkaDataControlZ5540& thirdDataControl() { return mPaths[2]; }
    UlkaPDMConnectZ5540& pdmReceive(uint32_t i) { return mPdm[kPdmTransmit + i]; }
    UlkaMCAConnectZ5540& mcaConnect(bool transmit, uint32_t i) { return mMca[(transmit ? 0 : kMcaChannels) + i]; }
    UlkaDmaConnectZ5540& dmaConnect(bool transmit, uint32_t m) { return mDma[(transmit ? 0 : kDmaChannels) + m]; }
    InterruptHandler& line(uint32_t irq) { return mHandlers[irq - kFirstLine]; }
    static constexpr UlkaDataControlConfig kFirstConfig{0x100004, 0, 5, 0};
    static constexpr UlkaDataControlConfig kSecondConfig{0x100004, 0x100004, 1, 2};
    static constexpr UlkaDataControlConfig kThirdConfig{0x100004, 0, 2, 0};

private:
    void buildInterrupts();
    void buildConnects();
    void buildDataMovers();
    void buildComposite();

    struct Locks {
        ZIVMutex ulkaPower, ashm, clock, core, composite, tdph, ldtx, ldrx, tdkh, paths[3];
        ZIVMutex lines[kLines], fmx[kFifoMuxes], pdm[kPdmReceive + kPdmTransmit], mca[2 * kMcaChannels];
        ZIVMutex fifo[2 * kDmaChannels], dma[kDmaChannels], dmaInterrupts[kDmaChannels];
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
    // The data path's objects come first: the composite, the audio control
    // and the control ports; the data controls once their movers exist.
    UlkaConnect* mHlcpConnects[kCompositeConnects] = {};
    UlkaConnectGroup mHlcpGroup{mHlcpConnects, kCompositeConnects};
    UlkaCompositeConnectZ5540 mHlcp{fourcc("hlcp"), &mHlcpGroup, 1, &mUlkaPower, &mClock, &mLocks.composite};
    const void* mHlcpConfigs[kCompositeConnects] = {};
    UlkaCompositeConnectConfig mHlcpConfig{mHlcpConfigs, kCompositeConnects};
    UlkaAudioControlZ5540 mControl{mCore, &mHlcp};
    UlkaControlPortZ5540 mTdph{fourcc("tdph"), 96, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.tdph};
    UlkaControlPortZ5540 mLdrx{fourcc("ldrx"), 97, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.ldrx};
    UlkaControlPortZ5540 mLdtx{fourcc("ldtx"), 98, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.ldtx};
    UlkaControlPortZ5540 mTdkh{fourcc("tdkh"), 99, 0xFFFFFFFF, 0x80000000, 0, mCore, &mLocks.tdkh};
    InterruptEventsource mSources[kLines];
    InstanceArray<InterruptHandler, kLines> mHandlers;
    InstanceArray<UlkaFifoMuxZ5540, kFifoMuxes> mFmx;
    InstanceArray<UlkaPDMConnectZ5540, kPdmReceive + kPdmTransmit> mPdm;  // 'tpc0', 'tpc1', 'rpc0'..'rpc9'
    InstanceArray<UlkaMCAConnectZ5540, 2 * kMcaChannels> mMca;            // 'tmc0'..'tm15', 'rmc0'..'rm15'
    InstanceArray<SoCBusHandler, kDmaChannels> mDmaBlocks;
    InstanceArray<UlkaFIFOZ5540, 2 * kDmaChannels> mFifo;       // 'ltf0'..'lt12', 'lrf0'..'lr12'
    InstanceArray<UlkaDmaConnectZ5540, 2 * kDmaChannels> mDma;  // 'dct0'..'dt12', 'dcr0'..'dr12'
    InstanceArray<UlkaDataControlZ5540, 3> mPaths;
};

}  // namespace af

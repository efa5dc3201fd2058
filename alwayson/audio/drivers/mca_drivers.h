// The rest of the audio block's driver instances, built after the capture
// path's and the DSP's: the power manager's master clocks 'mck0'..'mck5',
// the 'ashm' clock, the second reference chain ('ref1', 'pre1', 'dvn1',
// 'dvm1', 'dvm0') and the final clocks 'in7 ', 'in8 '; the power states
// 'ashm' at 0x40C0 and at 0x4040 (built last of the three, so a lookup of
// ('ashm', 'pmgr') finds it), 'mca0'..'mca5' behind it and 'ref1'; per MCA
// block its clock and sync generators, serialisers, I2S data, sync clocks
// and master clock and its two FIFOs both ways; the second bank's
// serialisers; and the MCA stream configurator's collection of them.
#pragma once
#include "alwayson/audio/drivers/clock_components.h"
#include "alwayson/audio/drivers/instance_array.h"
#include "alwayson/audio/drivers/mca_fifo.h"
#include "alwayson/audio/drivers/mca_serdes.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/drivers/ulka_platform.h"

namespace af {

struct McaClockRoots {
    OscillatorComponent &xi0, &plla, &pllf;
    Component& dvn0;  // the first chain's N divider, input of 'dvm0'
    PowerDomain& lpck;
};

class McaDrivers {
public:
    static constexpr uint32_t kBlocks = 6, kSecondBank = 8, kFifoBlocks = 12;
    static constexpr uint32_t kSerDes = 2 * (kBlocks + kSecondBank);  // per direction
    static constexpr uint64_t kBlockBase = 0x24A870000ull, kSecondBankBase = 0x24C100000ull, kStride = 0x4000;
    static constexpr uint64_t kBlockBytes = 0x70C, kFifoBase = 0x24AA0C000ull, kFifoBytes = 20;

    McaDrivers(RegisterBlock& clocks, RegisterBlock& power, const McaClockRoots& roots);
    McaDrivers(const McaDrivers&) = delete;
    McaDrivers& operator=(const McaDrivers&) = delete;

    ClockGenZ5540& clockGen(uint32_t i) { return mClockGen[i]; }
    SyncGenZ5540& syncGen(uint32_t i) { return mSyncGen[i]; }
    // Receive or transmit serialiser n: 2 i + side of block i, then the
    // second bank's from 12.
    SerDesZ5540& serdes(bool transmit, uint32_t n) { return transmit ? mTxSerDes[n] : mRxSerDes[n]; }
    MCAFIFOZ5540& fifo(bool transmit, uint32_t j) { return transmit ? mTxFifo[j] : mRxFifo[j]; }
    const McaSyncGenEntry* syncGenEntries() const { return mSyncGenEntries; }
    const MCAStreamConfiguratorZ5540& configurator() const { return mConfigurator; }

private:
    void buildClocks(RegisterBlock& clocks, const McaClockRoots& roots);
    void buildPowerStates(RegisterBlock& power, PowerDomain& lpck);
    void buildBlocks();
    void checkCollection();

    struct Locks {
        ZIVMutex mck[kBlocks], ashmClock, ref1, pre1, dvm0, dvn1, dvm1, finals[2], ashm[2], mcaPower[kBlocks],
            ref1Power;
        ZIVMutex ckg[kBlocks], syn[kBlocks], rx[kSerDes], tx[kSerDes], idt[kBlocks], isc[kBlocks], imk[kBlocks];
        ZIVMutex rxFifo[kFifoBlocks], txFifo[kFifoBlocks];
    } mLocks;
    ClockInput mMckInputs[8], mAshmInputs[7], mRefInputs[5], mPreInputs[2], mDvm0Inputs[1], mDvn1Inputs[1],
        mDvm1Inputs[1], mFinalInputs[4];
    InstanceArray<MuxClockComponent, kBlocks + 2> mClocks;  // 'mck0'..'mck5', 'ashm', 'ref1'
    InstanceArray<PreDividerComponent, 1> mPre1;
    InstanceArray<DividerComponent, 3> mDividers;   // 'dvm0', 'dvn1', 'dvm1'
    InstanceArray<FinalClockComponent, 2> mFinals;  // 'in7 ', 'in8 '
    PowerDomain* mLpckNeeds[1] = {};
    PowerDomain* mAshmNeeds[1] = {};
    InstanceArray<DependentPowerState, 2 + kBlocks> mPower;  // 'ashm' 0x40C0, 'ashm' 0x4040, 'mca0'..'mca5'
    InstanceArray<PowerStateComponent, 1> mRef1Power;
    InstanceArray<SoCBusHandler, kBlocks + kSecondBank> mMca;
    InstanceArray<SoCBusHandler, kFifoBlocks> mFifoBlocks;
    InstanceArray<ClockGenZ5540, kBlocks> mClockGen;
    InstanceArray<SyncGenZ5540, kBlocks> mSyncGen;
    InstanceArray<SerDesZ5540, kSerDes> mRxSerDes, mTxSerDes;
    InstanceArray<I2SDataZ5540, kBlocks> mI2SData;
    InstanceArray<I2SSyncClocksZ5540, kBlocks> mI2S;
    InstanceArray<I2SMCLKZ5540, kBlocks> mMclk;
    InstanceArray<MCAFIFOZ5540, kFifoBlocks> mRxFifo, mTxFifo;
    McaSyncGenEntry mSyncGenEntries[kBlocks] = {};
    MCAStreamConfiguratorZ5540 mConfigurator{0xFF};
};

}  // namespace af

// The driver components of the PDM capture path, built once over the
// register blocks they drive: the three oscillators, the reference clock
// 'ref0' and its power state, the pre-divider 'pre0', the N divider
// 'dvn0', the pads' final clocks and the decimator clock 'lpdc', the sense
// clock 'sns2', the PDM clock gate, the power state 'lpd', the PDM
// controller, the decimator input multiplexers and decimators, the pads'
// GPIO component and the one data stream (ten pads 0x1C-0x25, fourteen
// final clocks).
#pragma once
#include "alwayson/audio/drivers/clock_components.h"
#include "alwayson/audio/drivers/decimator.h"
#include "alwayson/audio/drivers/pdm_stream.h"

namespace af {

struct PdmPathBlocks {
    RegisterBlock& clocks;       // power manager clock generators
    RegisterBlock& powerStates;  // power manager power states
    RegisterBlock& audioConfig;  // always-on audio configuration
    RegisterBlock& pdmc;
    RegisterBlock* decimators[5];
};

class PdmPathDrivers {
public:
    static constexpr uint32_t kFinals = 14;
    explicit PdmPathDrivers(const PdmPathBlocks& blocks);
    ~PdmPathDrivers();
    PdmPathDrivers(const PdmPathDrivers&) = delete;
    PdmPathDrivers& operator=(const PdmPathDrivers&) = delete;

    PDMStream& stream() { return mStream; }
    PDMCZ5540& pdmc() { return mPdmc; }
    // The PLLs, for the other blocks' clocks.
    OscillatorComponent& plla() { return mPlla; }
    OscillatorComponent& pllf() { return mPllf; }
    OscillatorComponent& xi0() { return mXi0; }
    Component& dvn0() { return mDvn0; }
    static const PdmStreamConfig& streamConfig();

private:
    struct Locks {
        ZIVMutex osc[3], ref, refPower, pre, divN, finals[kFinals], lpdc, sense, pclk, lpdPower, pdmc, mux[5], dec[5],
            gpio;
    } mLocks;
    OscillatorComponent mXi0, mPllf, mPlla;
    ClockInput mRefInputs[5], mSenseInputs[7], mPreInputs[2], mDivInputs[1], mFinalInputs[1];
    MuxClockComponent mRef0;
    PowerStateComponent mRef0Power;
    PreDividerComponent mPre0;
    DividerComponent mDvn0;
    FinalClockComponent* mFinals[kFinals];
    alignas(FinalClockComponent) uint8_t mFinalStorage[kFinals][sizeof(FinalClockComponent)];
    FinalClockComponent mLpdc;
    MuxClockComponent mSns2;
    PdmClockComponent mPclk;
    PowerStateComponent mLpdPower;
    PDMCZ5540 mPdmc;
    DecimatorMuxZ5540* mMux[5];
    alignas(DecimatorMuxZ5540) uint8_t mMuxStorage[5][sizeof(DecimatorMuxZ5540)];
    DecimatorZ5540* mDec[5];
    alignas(DecimatorZ5540) uint8_t mDecStorage[5][sizeof(DecimatorZ5540)];
    GPIONVXZ5540 mGpio;
    PDMStream mStream;
};

}  // namespace af

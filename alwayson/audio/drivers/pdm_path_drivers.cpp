/*
 * Builds the PDM capture path's components over the caller's register blocks and describes the one
 * stream that uses them. The stream receives only a table of codes: pdm_stream.cpp finds the
 * components by code and type, so the identities given here must match the ones it looks up. Final
 * clocks, multiplexers and decimators live in raw storage inside the object, so they are
 * constructed and destroyed by hand.
 */
#include "alwayson/audio/drivers/pdm_path_drivers.h"

#include <new>

namespace af {

namespace {

struct FinalRow {
    uint32_t id, offset;
};
// The stream's final clocks in enabling order, with their registers.
constexpr FinalRow kFinalRows[PdmPathDrivers::kFinals] = {
    {fourcc("in2 "), 0x4033C}, {fourcc("in3 "), 0x40340}, {fourcc("in4 "), 0x40344}, {fourcc("in5 "), 0x40348},
    {fourcc("in6 "), 0x4034C}, {fourcc("lin2"), 0x40364}, {fourcc("lin3"), 0x40368}, {fourcc("lin4"), 0x4036C},
    {fourcc("in1 "), 0x40338}, {fourcc("lin1"), 0x40360}, {fourcc("opo0"), 0x40358}, {fourcc("lou0"), 0x40370},
    {fourcc("in0 "), 0x40334}, {fourcc("lin0"), 0x4035C}};

// Mode words for gpioFlagsForMode: 8 becomes flag value 7 while the clocks are on, and 0xB becomes
// 0xB when the pads are idle.
constexpr uint32_t kPadMode = 8, kPadIdle = 0xB;

PdmStreamConfig makeStreamConfig() {
    PdmStreamConfig c{};
    c.index = 0;
    c.padCount = kMaxPads;
    for (uint32_t i = 0; i < kMaxPads; i++) c.pads[i] = {uint16_t(0x1C + i), kPadMode, kPadIdle};
    c.finalCount = PdmPathDrivers::kFinals;
    for (uint32_t i = 0; i < PdmPathDrivers::kFinals; i++) c.finals[i] = kFinalRows[i].id;
    return c;
}

}  // namespace

const PdmStreamConfig& PdmPathDrivers::streamConfig() {
    // PDMStream keeps a reference to this configuration, not a copy, so it has to outlive the
    // stream.
    static const PdmStreamConfig config = makeStreamConfig();
    return config;
}

// mLocks is the first member, so the locks are built before and destroyed after the components
// that hold their addresses. 'ref0' names both a clock and a power state; lookups tell them apart
// by type.
PdmPathDrivers::PdmPathDrivers(const PdmPathBlocks& b)
    : mXi0(fourcc("xi0 "), 24000000, &mLocks.osc[0]),
      mPllf(fourcc("pllf"), 288000000, &mLocks.osc[1]),
      mPlla(fourcc("plla"), 48000000, &mLocks.osc[2]),
      mRefInputs{{0, mPlla.asClock(), 1, 1},
                 {1, mPlla.asClock(), 2, 1},
                 {2, mPllf.asClock(), 1, 1},
                 {3, mPllf.asClock(), 3, 1},
                 {4, mPllf.asClock(), 12, 1}},
      mSenseInputs{{0, mPlla.asClock(), 1, 1}, {1, mPlla.asClock(), 2, 1}, {2, mPllf.asClock(), 21, 1},
                   {3, mPlla.asClock(), 4, 1}, {4, mPlla.asClock(), 6, 1}, {5, mPlla.asClock(), 10, 1},
                   {6, mPlla.asClock(), 14, 1}},
      mPreInputs{{0, mXi0.asClock(), 1, 1}, {1, nullptr, 1, 1}},
      mDivInputs{{0, nullptr, 1, 2}},
      mFinalInputs{{0, nullptr, 1, 1}},
      mRef0(fourcc("ref0"), mRefInputs, 5, b.clocks, 0x40040, &mLocks.ref),
      mRef0Power(fourcc("ref0"), b.powerStates, 0x40E0, &mLocks.refPower),
      mPre0(fourcc("pre0"), mPreInputs, 2, b.clocks, 0x40314, &mLocks.pre),
      mDvn0(fourcc("dvn0"), mDivInputs, b.clocks, 0x40310, &mLocks.divN),
      mLpdc(fourcc("lpdc"), mFinalInputs, 1, b.clocks, 0x40330, &mLocks.lpdc),
      mSns2(fourcc("sns2"), mSenseInputs, 7, b.clocks, 0x40048, &mLocks.sense),
      mPclk(b.audioConfig, &mLocks.pclk),
      mLpdPower(0x6C706400, b.powerStates, 0x40D0, &mLocks.lpdPower),
      mPdmc(&mLocks.pdmc, b.pdmc),
      mGpio(&mLocks.gpio),
      mStream(streamConfig(), true) {
    // The inputs that are clocks of this set, now that they exist.
    mPreInputs[1].input = mRef0.asClock();
    mDivInputs[0].input = mPre0.asClock();
    mFinalInputs[0].input = mDvn0.asClock();
    for (uint32_t i = 0; i < kFinals; i++)
        mFinals[i] = new (mFinalStorage[i])
            FinalClockComponent(kFinalRows[i].id, mFinalInputs, 1, b.clocks, kFinalRows[i].offset, &mLocks.finals[i]);
    for (uint32_t i = 0; i < 5; i++) {
        // The digit is the lowest byte of the code, so adding i gives 'dmx0' to 'dmx4' and 'dec0'
        // to 'dec4', the codes indexed() builds for lookups.
        mMux[i] = new (mMuxStorage[i]) DecimatorMuxZ5540(fourcc("dmx0") + i, &mLocks.mux[i], b.audioConfig);
        mDec[i] = new (mDecStorage[i]) DecimatorZ5540(fourcc("dec0") + i, &mLocks.dec[i], *b.decimators[i]);
    }
}

}  // namespace af

namespace af {

PdmPathDrivers::~PdmPathDrivers() {
    // Objects made by placement new are not destroyed with their storage, so each needs an
    // explicit destructor call while the members they refer to still exist.
    for (uint32_t i = 0; i < 5; i++) {
        mDec[i]->~DecimatorZ5540();
        mMux[i]->~DecimatorMuxZ5540();
    }
    for (uint32_t i = 0; i < kFinals; i++) mFinals[i]->~FinalClockComponent();
}

}  // namespace af

#include "alwayson/audio/drivers/ulka_platform.h"

#include "alwayson/hub/service/hub_log.h"

namespace af {

namespace {
// Words to clear per core: {?, at +0x40000, ?, at +0, ?}.
constexpr UlkaCoreClear kCoreTable[3] = {
    {0x20, 0x100, 0x80, 0, 3}, {0x20, 0x1800, 0xC00, 0x1000, 3}, {0x20, 0x100, 0x80, 0, 3}};
}  // namespace

UlkaPlatform::UlkaPlatform(RegisterBlock& clocks, RegisterBlock& power, OscillatorComponent& plla,
                           OscillatorComponent& pllf)
    : mPllf(pllf),
      mLpck(power, kLpckPower),
      mUlkaPower(fourcc("ulka"), power, kUlkaPower, mNeeds, 1, &mLocks.ulkaPower),
      mAshm(fourcc("ashm"), power, kAshmPower, mNeeds, 1, &mLocks.ashm),
      mClockInputs{{0, plla.asClock(), 1, 1},
                   {1, pllf.asClock(), 1, 1},
                   {2, pllf.asClock(), 2, 1},
                   {3, pllf.asClock(), 3, 1},
                   {4, plla.asClock(), 2, 1}},
      mClock(fourcc("ulka"), mClockInputs, 5, clocks, kUlkaClock, &mLocks.clock),
      mCluster(mSpace, mGregs, kCoreTable, 3),
      mCore(&mLocks.core, mCluster, mSpace, mMisc, mUlkaPower, mClock) {
    // The connects' interrupt storm guard counts in the hub's time.
    UlkaDmaConnectZ5540* connects[] = {&mDcr0, &mDct1, &mDcr1, &mDcr2};
    for (UlkaDmaConnectZ5540* c : connects) c->setTimeSource(&Qel_get_current_timestamp);
}

uint32_t UlkaPlatform::prepare() {
    if (mClock.isConfigSet()) return kOk;
    const MuxClockComponentConfig config{288000000, &mPllf, 1};
    return mClock.setConfig(&config, sizeof config);
}

}  // namespace af

/*
 * Builds the driver instances of the MCA audio path once, in the constructor, and then checks that
 * they exist. Clocks come first, each chain from its root downwards, then power states, then the
 * register blocks and the components that work on them. Later steps take addresses out of arrays
 * filled by earlier ones, so the order of the build calls matters. Components are given pointers
 * to locks, input tables and power domains that are members of the same object, so they must not
 * be used after it is gone.
 */
#include "alwayson/audio/drivers/mca_drivers.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {
constexpr uint32_t kMckClock = 0x40008, kAshmClock = 0x4003C, kRef1Clock = 0x40044;
constexpr uint32_t kPre1 = 0x40320, kDvm0 = 0x4030C, kDvn1 = 0x4031C, kDvm1 = 0x40318, kIn7 = 0x40350, kIn8 = 0x40354;
constexpr uint32_t kAshmC0 = 0x40C0, kAshm40 = 0x4040, kMcaPower = 0x4080, kRef1Power = 0x40E8;
}  // namespace

McaDrivers::McaDrivers(RegisterBlock& clocks, RegisterBlock& power, const McaClockRoots& roots) {
    buildClocks(clocks, roots);
    buildPowerStates(power, roots.lpck);
    // Must follow buildPowerStates(), because the sync generator entries store addresses of
    // elements of mPower.
    buildBlocks();
    checkCollection();
}

void McaDrivers::buildClocks(RegisterBlock& clocks, const McaClockRoots& r) {
    ClockSource *xi0 = r.xi0.asClock(), *plla = r.plla.asClock(), *pllf = r.pllf.asClock();
    // Each entry starts with its own selector index, then the source and its ratio. Index 5, for
    // example, is pllf with 24 and 1.
    const ClockInput mck[8] = {{0, plla, 1, 1}, {1, plla, 2, 1},  {2, pllf, 12, 1}, {3, xi0, 1, 1},
                               {4, plla, 4, 1}, {5, pllf, 24, 1}, {6, xi0, 2, 1},   {7, plla, 8, 1}};
    const uint32_t ashmDivisors[7] = {1, 2, 3, 4, 6, 8, 16};
    const ClockInput ref[5] = {{0, plla, 1, 1}, {1, plla, 2, 1}, {2, pllf, 1, 1}, {3, pllf, 3, 1}, {4, pllf, 12, 1}};
    // The tables above are locals that end with this function, so they are copied into members
    // before their addresses go to the components.
    for (uint32_t i = 0; i < 8; ++i) mMckInputs[i] = mck[i];
    for (uint32_t i = 0; i < 7; ++i) mAshmInputs[i] = {i, plla, ashmDivisors[i], 1};
    for (uint32_t i = 0; i < 5; ++i) mRefInputs[i] = ref[i];
    // All the block clocks share one input table but have their own register and lock. For i = 5
    // the id is 'mck5' and the register 0x40008 + 20 = 0x4001C.
    for (uint32_t i = 0; i < kBlocks; ++i)
        mClocks.emplace(i, fourcc("mck0") + i, mMckInputs, 8, clocks, kMckClock + 4 * i, &mLocks.mck[i]);
    mClocks.emplace(kBlocks, fourcc("ashm"), mAshmInputs, 7, clocks, kAshmClock, &mLocks.ashmClock);
    mClocks.emplace(kBlocks + 1, fourcc("ref1"), mRefInputs, 5, clocks, kRef1Clock, &mLocks.ref1);
    mPreInputs[0] = {0, xi0, 1, 1};
    // Slot kBlocks + 1 is 'ref1', which therefore has to be built before this line. From here the
    // second chain runs 'ref1', 'pre1', 'dvn1', 'dvm1', each step taking the one before as its
    // input.
    mPreInputs[1] = {1, mClocks[kBlocks + 1].asClock(), 1, 1};
    mPre1.emplace(0, fourcc("pre1"), mPreInputs, 2, clocks, kPre1, &mLocks.pre1);
    mDvm0Inputs[0] = {0, r.dvn0.asClock(), 1, 2};
    mDividers.emplace(0, fourcc("dvm0"), mDvm0Inputs, clocks, kDvm0, &mLocks.dvm0);
    mDvn1Inputs[0] = {0, mPre1[0].asClock(), 1, 2};
    mDividers.emplace(1, fourcc("dvn1"), mDvn1Inputs, clocks, kDvn1, &mLocks.dvn1);
    mDvm1Inputs[0] = {0, mDividers[1].asClock(), 1, 2};
    mDividers.emplace(2, fourcc("dvm1"), mDvm1Inputs, clocks, kDvm1, &mLocks.dvm1);
    // Selector values of both final clocks: 0 and 1 are the first chain's N and M dividers, 2 and
    // 3 the second chain's. The slot numbers in mDividers must stay as emplaced above, or a
    // selector would name the wrong divider.
    ClockSource* finals[4] = {r.dvn0.asClock(), mDividers[0].asClock(), mDividers[1].asClock(), mDividers[2].asClock()};
    for (uint32_t i = 0; i < 4; ++i) mFinalInputs[i] = {i, finals[i], 1, 1};
    mFinals.emplace(0, fourcc("in7 "), mFinalInputs, 4, clocks, kIn7, &mLocks.finals[0]);
    mFinals.emplace(1, fourcc("in8 "), mFinalInputs, 4, clocks, kIn8, &mLocks.finals[1]);
}

void McaDrivers::buildPowerStates(RegisterBlock& power, PowerDomain& lpck) {
    mLpckNeeds[0] = &lpck;
    mPower.emplace(0, fourcc("ashm"), power, kAshmC0, mLpckNeeds, 1, &mLocks.ashm[0]);
    mPower.emplace(1, fourcc("ashm"), power, kAshm40, nullptr, 0, &mLocks.ashm[1]);
    // The MCA blocks depend on slot 1, the 'ashm' state at 0x4040, and not on slot 0, which has
    // the same id.
    mAshmNeeds[0] = &mPower[1].domain();
    // Slots 0 and 1 are taken, so block i sits in slot 2 + i. Block 5 is slot 7, with its register
    // at 0x4080 + 40 = 0x40A8.
    for (uint32_t i = 0; i < kBlocks; ++i)
        mPower.emplace(2 + i, fourcc("mca0") + i, power, kMcaPower + 8 * i, mAshmNeeds, 1, &mLocks.mcaPower[i]);
    mRef1Power.emplace(0, fourcc("ref1"), power, kRef1Power, &mLocks.ref1Power);
}

// Block i's components, then its FIFOs (block 2 i side a, 2 i + 1 side b),
// then the second bank's serialisers.
void McaDrivers::buildBlocks() {
    for (uint32_t b = 0; b < kBlocks; ++b) mMca.emplace(b, kBlockBase + kStride * b, kBlockBytes);
    // The second bank follows the first in mMca, so its block k is slot 6 + k.
    for (uint32_t k = 0; k < kSecondBank; ++k) mMca.emplace(kBlocks + k, kSecondBankBase + kStride * k, kBlockBytes);
    for (uint32_t j = 0; j < kFifoBlocks; ++j) mFifoBlocks.emplace(j, kFifoBase + kStride * j, kFifoBytes);
    for (uint32_t i = 0; i < kBlocks; ++i) {
        RegisterBlock& regs = mMca[i];
        mClockGen.emplace(i, fourcc("ckg0") + i, i, regs, &mLocks.ckg[i]);
        mSyncGen.emplace(i, fourcc("syn0") + i, regs, &mLocks.syn[i]);
        for (uint32_t side = 0; side < 2; ++side) {
            // The last character of the id is its lowest byte, so side changes the letter and i <<
            // 8 the digit. Block 3, side 1 gives n = 7 and 'mc3b'. Receiver and transmitter share
            // this id and differ in their type, 'rser' or 'tser'.
            const uint32_t n = 2 * i + side, id = fourcc("mc0a") + (i << 8) + side;
            mRxSerDes.emplace(n, id, false, char('a' + side), regs, &mLocks.rx[n]);
            mTxSerDes.emplace(n, id, true, char('a' + side), regs, &mLocks.tx[n]);
        }
        mI2SData.emplace(i, fourcc("idt0") + i, regs, &mLocks.idt[i]);
        mI2S.emplace(i, fourcc("isc0") + i, regs, &mLocks.isc[i]);
        mMclk.emplace(i, fourcc("imk0") + i, regs, &mLocks.imk[i]);
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t j = 2 * i + side, id = fourcc("fi0a") + (i << 8) + side;
            mRxFifo.emplace(j, id, kIODirectionIn, mFifoBlocks[j], &mLocks.rxFifo[j]);
            mTxFifo.emplace(j, id, kIODirectionOut, mFifoBlocks[j], &mLocks.txFifo[j]);
        }
        // Pairs each sync generator with the power state of its own block, so that a stream can
        // find both with one index.
        mSyncGenEntries[i] = {&mPower[2 + i], &mSyncGen[i]};
    }
    for (uint32_t k = 0; k < kSecondBank; ++k)
        for (uint32_t side = 0; side < 2; ++side) {
            // Continues the numbering after the first bank's 12 serialisers: k = 0, side 0 is 12,
            // and k = 7, side 1 is 27, the last of kSerDes.
            const uint32_t n = 2 * (kBlocks + k) + side, id = fourcc("lc0a") + (k << 8) + side;
            mRxSerDes.emplace(n, id, false, char('a' + side), mMca[kBlocks + k], &mLocks.rx[n]);
            mTxSerDes.emplace(n, id, true, char('a' + side), mMca[kBlocks + k], &mLocks.tx[n]);
        }
}

// Every entry of the stream configurator's collection must exist.
void McaDrivers::checkCollection() {
    for (uint32_t i = 0; i < kBlocks; ++i) {
        if (!mClocks.built(i)) driverPanic("(MCLK[i]) == nullptr");
        if (!mClockGen.built(i)) driverPanic("(ClockGen[i]) == nullptr");
        if (!mSyncGen.built(i)) driverPanic("(SyncGen[i]) == nullptr");
        if (!mI2S.built(i)) driverPanic("(I2S[i]) == nullptr");
    }
    // Covers both banks, so the two separate loops in buildBlocks() must together fill slots 0 to
    // 27 without a gap.
    for (uint32_t n = 0; n < kSerDes; ++n) {
        if (!mRxSerDes.built(n)) driverPanic("(RxSerDes[i]) == nullptr");
        if (!mTxSerDes.built(n)) driverPanic("(TxSerDes[i]) == nullptr");
    }
    for (uint32_t j = 0; j < kFifoBlocks; ++j) {
        if (!mRxFifo.built(j)) driverPanic("(RxFIFO[i]) == nullptr");
        if (!mTxFifo.built(j)) driverPanic("(TxFIFO[i]) == nullptr");
    }
}

}  // namespace af

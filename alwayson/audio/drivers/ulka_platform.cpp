/*
 * Builds the DSP's driver objects, wires them to their register blocks, locks and interrupt lines,
 * and groups them into the composite and the three data paths. The constructor does the wiring in
 * dependency order: connects before the composite that points at them, FIFOs and DMA connects
 * before the paths that refer to them. In the paired arrays the transmit objects come first and
 * the receive objects follow, an order the header's accessors rely on. After construction,
 * `prepare` gives the clock its default configuration and `attachInterrupts` puts the lines on a
 * workloop.
 */
#include "alwayson/audio/drivers/ulka_platform.h"

#include "alwayson/hub/service/hub_log.h"

namespace af {

namespace {
// Words to clear per core: {?, at +0x40000, ?, at +0, ?}.
constexpr UlkaCoreClear kCoreTable[3] = {
    {0x20, 0x100, 0x80, 0, 3}, {0x20, 0x1800, 0xC00, 0x1000, 3}, {0x20, 0x100, 0x80, 0, 3}};

using P = UlkaPlatform;

// 'xyz0'..'xyz9', then 'xy10'.. for a family of more than ten.
constexpr uint32_t familyCode(uint32_t first, uint32_t tenth, uint32_t i) {
    // Adding to a code steps its last character, which works up to 9. Index 9 of the 'tmc0' family
    // is 'tmc9', index 10 starts again from 'tm10' and index 15 is 'tm15'.
    return i < 10 ? first + i : tenth + (i - 10);
}

template <uint32_t N>
struct ConnectInfos {
    UlkaConnectInfo at[N];
};
template <uint32_t N>
constexpr ConnectInfos<N> connectInfos(uint32_t direction) {
    ConnectInfos<N> c{};
    // The position in the table is also the connect's index within its direction, so entry i must
    // go to the i-th object of the family.
    for (uint32_t i = 0; i < N; ++i) c.at[i] = {{16, 16, 10, 2}, i, direction};
    return c;
}
constexpr ConnectInfos<P::kPdmTransmit> kPdmTx = connectInfos<P::kPdmTransmit>(kIODirectionOut);
constexpr ConnectInfos<P::kPdmReceive> kPdmRx = connectInfos<P::kPdmReceive>(kIODirectionIn);
constexpr ConnectInfos<P::kMcaChannels> kMcaTx = connectInfos<P::kMcaChannels>(kIODirectionOut);
constexpr ConnectInfos<P::kMcaChannels> kMcaRx = connectInfos<P::kMcaChannels>(kIODirectionIn);

struct DmaInfos {
    UlkaDmaConnectInfo at[P::kDmaChannels];
};
constexpr DmaInfos dmaInfos(uint32_t direction) {
    DmaInfos d{};
    // The port limit is 16 although 13 channels are built, so the ports 0 to 12 used here pass
    // `validate()`.
    for (uint32_t m = 0; m < P::kDmaChannels; ++m) d.at[m] = {direction, m, 16};
    return d;
}
// The DMA connects keep references to these entries, so the tables need static storage.
constexpr DmaInfos kDmaTx = dmaInfos(kIODirectionOut), kDmaRx = dmaInfos(kIODirectionIn);

// The composite's eleven microphone and speaker channels and their
// frame generators; the receive channels pace on the pulse multiplexers.
struct CompositeRow {
    bool receive;
    uint32_t index;
    UlkaPdmConnectConfig config;
};
constexpr uint32_t kFmx0 = fourcc("fmx0"), kFmx1 = fourcc("fmx1"), kFmx2 = fourcc("fmx2");
// The order of the rows is the order of the composite's connects. In a receive row the
// configuration's first number is 32 plus the index, in a transmit row 47 plus the index; receive
// channel 9 is not part of the composite.
constexpr CompositeRow kComposite[P::kCompositeConnects] = {
    {true, 4, {36, 3, 0, 0, 0, 10, kFmx0, 20}}, {true, 5, {37, 3, 0, 1, 0, 10, kFmx0, 20}},
    {true, 6, {38, 3, 0, 0, 0, 10, kFmx0, 20}}, {true, 7, {39, 3, 0, 1, 0, 10, kFmx0, 20}},
    {true, 8, {40, 3, 0, 0, 0, 10, kFmx0, 20}}, {true, 2, {34, 3, 1, 0, 0, 10, kFmx1, 18}},
    {true, 3, {35, 3, 1, 1, 0, 10, kFmx1, 18}}, {true, 0, {32, 3, 2, 0, 0, 10, kFmx2, 16}},
    {true, 1, {33, 3, 2, 1, 0, 10, kFmx2, 16}}, {false, 0, {47, 0, 0, 0, 0, 0, 0, 0}},
    {false, 1, {48, 0, 0, 0, 0, 0, 0, 0}},
};
}  // namespace

// Members are initialized in the order the header declares them, whatever the order written here.
// That is why the locks, the register blocks, `mLpck` and `mNeeds` are declared ahead of the power
// states, and those ahead of the core.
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
    // The composite needs the PDM connects to exist, and the paths below need the FIFOs and DMA
    // connects, so these calls cannot be reordered freely.
    buildInterrupts();
    buildConnects();
    buildDataMovers();
    buildComposite();
    // The first path receives on channel 0; the second runs channel 1 both
    // ways; the third receives on channel 2.
    mPaths.emplace(0, mFifo[kDmaChannels + 0], nullptr, mDma[kDmaChannels + 0], nullptr, mTdph, nullptr,
                   &mLocks.paths[0]);
    // The receive half of channel 1 is at 13 + 1 = 14 in both arrays. This path gets both control
    // ports, transmit first.
    mPaths.emplace(1, mFifo[1], &mFifo[kDmaChannels + 1], mDma[1], &mDma[kDmaChannels + 1], mLdtx, &mLdrx,
                   &mLocks.paths[1]);
    mPaths.emplace(2, mFifo[kDmaChannels + 2], nullptr, mDma[kDmaChannels + 2], nullptr, mTdkh, nullptr,
                   &mLocks.paths[2]);
}

void UlkaPlatform::buildInterrupts() {
    // The nine lines run from 0x1002E to 0x10036. Handler i serves line `kFirstLine + i`, which
    // `line()` relies on when it subtracts the first line.
    for (uint32_t i = 0; i < kLines; ++i) mHandlers.emplace(i, kFirstLine + i, &mSources[i], &mLocks.lines[i]);
}

void UlkaPlatform::buildConnects() {
    for (uint32_t i = 0; i < kFifoMuxes; ++i) mFmx.emplace(i, fourcc("fmx0") + i, i, mMisc, &mLocks.fmx[i]);
    // Transmit connects take places 0 and 1, receive connects 2 to 11; `pdmReceive()` and the
    // composite use the same offset.
    for (uint32_t i = 0; i < kPdmTransmit; ++i)
        mPdm.emplace(i, fourcc("tpc0") + i, kPdmTx.at[i], mMisc, mGregs, kPdmLine, &mLocks.pdm[i]);
    for (uint32_t i = 0; i < kPdmReceive; ++i)
        mPdm.emplace(kPdmTransmit + i, fourcc("rpc0") + i, kPdmRx.at[i], mMisc, mGregs, kPdmLine,
                     &mLocks.pdm[kPdmTransmit + i]);
    for (uint32_t i = 0; i < kMcaChannels; ++i)
        mMca.emplace(i, familyCode(fourcc("tmc0"), fourcc("tm10"), i), kMcaTx.at[i], mMisc, mSpace, mGregs, kMcaLine,
                     &mLocks.mca[i]);
    for (uint32_t i = 0; i < kMcaChannels; ++i)
        mMca.emplace(kMcaChannels + i, familyCode(fourcc("rmc0"), fourcc("rm10"), i), kMcaRx.at[i], mMisc, mSpace,
                     mGregs, kMcaLine, &mLocks.mca[kMcaChannels + i]);
    // The storm guards count in the hub's time.
    for (uint32_t i = 0; i < mPdm.size(); ++i) mPdm[i].setTimeSource(&Qel_get_current_timestamp);
    for (uint32_t i = 0; i < mMca.size(); ++i) mMca[i].setTimeSource(&Qel_get_current_timestamp);
}

// A channel's transmit and receive FIFOs share its block; its two DMA
// connects share one lock and one interrupt-register lock.
void UlkaPlatform::buildDataMovers() {
    // Channel m's block starts at `kDmaBase` + 0x4000 x m: channel 2 is at 0x24AB08000. The blocks
    // come first because the FIFOs are given references to them.
    for (uint32_t m = 0; m < kDmaChannels; ++m) mDmaBlocks.emplace(m, kDmaBase + kDmaStride * m, kDmaStride);
    for (uint32_t m = 0; m < kDmaChannels; ++m)
        mFifo.emplace(m, familyCode(fourcc("ltf0"), fourcc("lt10"), m), kIODirectionOut, mDmaBlocks[m], &mUlkaPower,
                      &mClock, &mLocks.fifo[m]);
    for (uint32_t m = 0; m < kDmaChannels; ++m)
        mFifo.emplace(kDmaChannels + m, familyCode(fourcc("lrf0"), fourcc("lr10"), m), kIODirectionIn, mDmaBlocks[m],
                      &mUlkaPower, &mClock, &mLocks.fifo[kDmaChannels + m]);
    // A channel's receive connect uses the low half of the port's control word and its transmit
    // connect the high half, and both have bits in one interrupt enable word. The locks at index m
    // are therefore the same in both loops.
    for (uint32_t m = 0; m < kDmaChannels; ++m)
        mDma.emplace(m, familyCode(fourcc("dct0"), fourcc("dt10"), m), kDmaTx.at[m], mMisc, mGregs, mSpace, &mUlkaPower,
                     &mClock, &mLocks.dma[m], &mLocks.dmaInterrupts[m], kDmaLine);
    for (uint32_t m = 0; m < kDmaChannels; ++m)
        mDma.emplace(kDmaChannels + m, familyCode(fourcc("dcr0"), fourcc("dr10"), m), kDmaRx.at[m], mMisc, mGregs,
                     mSpace, &mUlkaPower, &mClock, &mLocks.dma[m], &mLocks.dmaInterrupts[m], kDmaLine);
    // Without a time source the storm guard would read 0 as the time and mask a kind of event at
    // its fourth occurrence, however far apart they were.
    for (uint32_t i = 0; i < mDma.size(); ++i) mDma[i].setTimeSource(&Qel_get_current_timestamp);
}

void UlkaPlatform::buildComposite() {
    for (uint32_t i = 0; i < kCompositeConnects; ++i) {
        const CompositeRow& r = kComposite[i];
        // A receive row skips the two transmit connects: the first row, receive 4, is `mPdm[6]`,
        // and the last, transmit 1, is `mPdm[1]`.
        mHlcpConnects[i] = &mPdm[(r.receive ? kPdmTransmit : 0) + r.index];
        // The composite's configuration points into the static table, entry by entry in the order
        // of the connects; the two arrays must stay in step.
        mHlcpConfigs[i] = &r.config;
    }
}

uint32_t UlkaPlatform::attachInterrupts(_ziv_workloop* workloop) {
    // Stops at the first line that fails; the lines attached before it stay attached.
    for (uint32_t i = 0; i < kLines; ++i)
        if (uint32_t status = mHandlers[i].attach(workloop)) return status;
    return kOk;
}

uint32_t UlkaPlatform::prepare() {
    // A configuration that is already set is kept, so the default does not replace one chosen
    // earlier and a repeated call changes nothing.
    if (mClock.isConfigSet()) return kOk;
    const MuxClockComponentConfig config{288000000, &mPllf, 1};
    return mClock.setConfig(&config, sizeof config);
}

}  // namespace af

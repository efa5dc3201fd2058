// The channel graph: the pipes and pools of one channel (ChannelSetup), the
// bindings that connect them to the filters (Bind) and their undoing
// (Unbind, ChannelTearDown). The bindings are one table each way, so
// Unbind undoes exactly what Bind did: no filter keeps a pipe the
// tear-down deletes.
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/device_assert.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "framework/pipes/pipe.h"

namespace {

// One pipe to create: group and entry index the channel's two-level pipe table. The set-up loop
// writes the slot without a check, so a new row needs a group already allocated and an entry below
// that group's kFlowPipeGroupSize.
struct sPipeRow {
    uint8_t group, entry;
    const char* name;
    uint8_t depth;  // 0: the channel's pipe depth
};

// The channel's own pipes beyond the common ones, in creation order.
constexpr sPipeRow kPipes[] = {
    {5, 2, "FrameVaultLTM", 0},
    {5, 3, "FrameVaultToneCurve", 0},
    {5, 4, "FrameVaultStripProcess", 8},
    {5, 6, "FrameVault2FDDcn", 3},
    {5, 7, "FrameVault2SPD", 1},
    {13, 0, "PDE2Sink", 0},
    {13, 1, "PDE2IC", 0},
    {13, 2, "PDEDepth", 5},
    {13, 3, "PDENormalizedDepth", 5},
    {13, 4, "PDE2AEIR", 1},
    {13, 5, "PDEDxPDAF", 0},
    {13, 6, "PCEALGOP", 1},
    {13, 7, "PCE2GDR", 1},
    {13, 8, "PDEGP2Sink", 0},
    {14, 0, "PCEALGO2IC", 0},
    {14, 1, "PCEALGO2PDE", 1},
    {15, 0, "GDR2Sink", 0},
    {0, 1, "ICStatOut0", 0},
    {0, 2, "ICStatOut1", 0},
    {0, 7, "ICVisionRes", 0},
    {0, 5, "ICLTMOut", 0},
    {0, 8, "IC2LC", 3},
    {0, 10, "IC2PDE", 0},
    {0, 12, "ICSink", 0},
    {0, 13, "IC2NCC", 4},
    {0, 14, "IC2AE", 1},
    {0, 15, "IC2AF", 1},
    {21, 0, "AlgoOutLTM", 2},
    {21, 1, "AlgoOutVFlow", 0},
    {21, 2, "AlgoOutDPCStat", 1},
    {21, 3, "AlgoOutRGBHist", 1},
    {21, 4, "AlgoOutSFlow", 0},
    {21, 5, "Algo2AE", 1},
    {21, 6, "Algo2AF", 1},
    {21, 8, "Algo2AWB", 1},
    {21, 9, "Algo2LSC", 1},
    {21, 10, "Algo2TME", 1},
    {21, 11, "Algo2PDE", 0},
    {21, 12, "Algo2DPM", 1},
    {21, 16, "Algo2KEY", 1},
    {21, 13, "Algo2FDSink", 0},
    {21, 14, "Algo2FOD", 1},
    {21, 15, "Algo2FDDCN", 1},
    {22, 0, "ISPEngeVFlowACK", 6},
    {22, 1, "ISPEngeSFlowACK", 6},
    {18, 0, "VFlowFrameOut", 0},
    {18, 1, "VFlowAlgDataOut", 8},
    {18, 2, "VFlowSyncBufOut", 3},
    {18, 3, "VFlowFVRscl", 8},
    {18, 4, "VFlowPYROut", 1},
    {18, 5, "VFlowVIOOut", 1},
    {23, 0, "UserAgent2Sink", 0},
    {31, 0, "Vio2Sink", 3},
    {17, 0, "FDProc2Algo", 0},
    {12, 0, "Stat2AE", 0},
    {12, 1, "Stat2AF", 0},
    {12, 2, "Stat2AWB", 1},
    {12, 3, "Stat2HDR", 0},
    {12, 5, "Stat2LSC", 1},
    {12, 6, "Stat2FOD", 1},
    {33, 0, "AFEProc2PDAF", 1},
    {24, 0, "FOD2Algo", 1},
    {25, 0, "VISRES", 3},
    {25, 2, "VIS2NCC", 3},
    {32, 0, "NCC2AlgoTf", 8},
    {32, 1, "NCC2AlgoVhdr", 8},
    {26, 0, "FDDCN", 3},
    {26, 1, "FDDCN_D", 3},
    {27, 0, "ADDCN", 1},
    {27, 1, "ADDCN-AE", 1},
    {28, 0, "TAVIDCN", 1},
    {25, 1, "VISRES1", 1},
    {29, 0, "Key2Algo", 0},
    {11, 0, "LC2CAF", 0},
    {2, 2, "AF2DEPTH", 1},
    {36, 0, "DepthProcSpotDefocus2LC", 0},
    {36, 1, "DepthProcPointCloud2AF", 1},
    {2, 4, "CAF2PDAF", 0},
};

// Kept apart from kPipes because group 20 is allocated only when the flow has a still flow; in the
// main table these rows would be written through a null group pointer.
constexpr sPipeRow kStillPipes[] = {{20, 0, "SFlowFrameOut", 0},
                                    {20, 1, "SFlowAlgDataOut", 8},
                                    {20, 2, "SFlowSyncBufOut", 3},
                                    {20, 3, "SFlowFVRscl", 0}};

// The groups ChannelSetup allocates beyond the common ones.
constexpr uint8_t kOwnGroups[] = {11, 12, 13, 14, 15, 17, 18, 20, 21, 22, 23, 24,
                                  25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36};
// Entries of the common groups that hold flow-wide or host pools: cleared,
// never deleted, by the tear-down.
struct sEntry {
    uint8_t group, entry;
};
// Whatever SetupChannelPools stores from mCommon or mAfeCommonPool must be listed here or in
// kSharedFlowEntries. A missing entry would let DeleteGroup destroy a pool that other channels
// still use.
constexpr sEntry kSharedPoolEntries[] = {{5, 1},   {21, 0},  {21, 1},  {21, 3}, {21, 4}, {21, 5},
                                         {25, 0},  {25, 4},  {32, 0},  {33, 0}, {13, 7}, {13, 8},
                                         {13, 10}, {13, 11}, {13, 12}, {18, 9}, {18, 13}};
// Maps an entry of one filter's pool group to the flow-wide pool it borrows; the group itself is
// named where the table is applied.
struct sShared {
    uint8_t entry;
    eFlowCommonPool pool;
};
// Applied to both the video and the still flow group. Entries 8 and 11 are left out on purpose:
// they hold the channel's own pools, which DeleteGroup has to destroy.
constexpr uint8_t kSharedFlowEntries[] = {6, 10, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 31};

}  // namespace

// ---- set-up

void CImageFlowRidez::AllocGroup(uint64_t ch, uint32_t group) {
    // Needs the channel's outer pipe and pool tables. A group that already has its array keeps it,
    // so calling twice loses nothing, and a size of 0 leaves the pointer null. The arrays start
    // zeroed, which is how an unused entry later reads as null.
    sImageFlowChDescr& r = chDescr[ch];
    if (!r.pool[group] && kFlowPoolGroupSize[group])
        r.pool[group] = static_cast<CBufferPool**>(_ruzCalloc(kFlowPoolGroupSize[group], sizeof(CBufferPool*)));
    if (!r.pipe[group] && kFlowPipeGroupSize[group])
        r.pipe[group] = static_cast<CPipe**>(_ruzCalloc(kFlowPipeGroupSize[group], sizeof(CPipe*)));
    // A group without pipes passes by its size of 0; for the others a failed allocation stops here
    // rather than at the first pipe written into the group.
    DEVICE_ASSERT(!kFlowPipeGroupSize[group] || chDescr[ch].pipe[group] != 0);
}

// Builds a pool with one size, alignment and stride per buffer. The name depends on the owner:
// without one it is the bare name, with a negative number the owner's name plus the name,
// otherwise the channel or instance number goes in as well. Callers may therefore pass a filter
// that doesn't exist.
CBufferPool* CImageFlowRidez::OwnStaticPool(const CObject* owner, int number, const char* name, unsigned long count,
                                            unsigned long size, unsigned long alignment, unsigned long stride,
                                            bool withMemory) {
    char n[kObjectNameBytes];
    const char* text = !owner ? name : number < 0 ? owner->NameAppend(n, name) : owner->NameAppend(n, number, name);
    // The 1 is the length of the size, alignment and stride arrays, so the addresses of the three
    // parameters serve as one-element arrays.
    if (withMemory) return new CBufferPoolStatic(text, this, count, 1, &size, &alignment, &stride);
    return new CBufferPoolStatic(text, this, nullptr, 0, count, 1, &size, &alignment, &stride);
}

// Order matters: outer tables, common groups, own groups, pipes, optional filters, then pools. The
// table pointers are overwritten without a look at their old values, so a channel that is already
// set up must go through ChannelTearDown first. Returns -1 for a channel the flow doesn't have.
int CImageFlowRidez::ChannelSetup(uint64_t ch, uint64_t depth) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    r->pipe = static_cast<CPipe***>(_ruzCalloc(FILTER_COUNT, sizeof(CPipe**)));
    DEVICE_ASSERT_TEXT(r->pipe != nullptr, "chEntry->pipe != 0");
    r->pool = static_cast<CBufferPool***>(_ruzCalloc(FILTER_COUNT, sizeof(CBufferPool**)));
    DEVICE_ASSERT_TEXT(r->pool != nullptr, "chEntry->pool != 0");
    // Must come before the pipe loop: kPipes also writes to groups 0, 2 and 5, which are not in
    // kOwnGroups and so need their arrays from this step.
    ChannelSetupCommon(ch, depth, false);
    // The BlurM and SPD groups wait for SetupBlurMAndSpd, which allocates them only if the channel
    // gets those filters.
    for (uint8_t g : kOwnGroups)
        if (g != FILTER_BLURM && g != FILTER_SPD && (g != FILTER_STILLFLOW || mStillFlow)) AllocGroup(ch, g);
    CPipe*** p = r->pipe;
    CBufferPool*** q = r->pool;
    // The default depth is read from the channel entry after the common set-up, not from the
    // argument.
    const int d = static_cast<int>(r->pipeDepth);
    // The sensor's information may come after Setup: a channel whose module
    // has phase pixels for the AF engine gets its filter here.
    if (!chDescrRidez[ch].afeProc && r->sensorC && r->sensorD) {
        char n[kObjectNameBytes];
        chDescrRidez[ch].afeProc =
            new CAFEProcRidez(NameAppend(n, "AFEProc", static_cast<int>(ch)), this, mPriority - 10, ch);
    }
    // Also true when the filter existed before this call, so its pipes are created in either case.
    const bool afe = chDescrRidez[ch].afeProc != nullptr;
    for (const sPipeRow& row : kPipes) {
        if ((row.group == 0 && row.entry == 11) || (row.group == 9 && row.entry == 1)) continue;
        // A row depth of 0 means the channel's depth: "FrameVaultLTM" gets d, while
        // "FrameVaultStripProcess" gets 8 whatever d is.
        p[row.group][row.entry] = NewPipe(row.name, ch, row.depth ? row.depth : d);
    }
    if (afe) {
        p[FILTER_IC][11] = NewPipe("IC2AFEProc", ch, d);
        // The PDAF group may be absent, hence the test before writing into it.
        if (p[FILTER_PDAF]) p[FILTER_PDAF][1] = NewPipe("PDAF2AFEProc", ch, d);
    }
    if (mStillFlow)
        for (const sPipeRow& row : kStillPipes)
            p[row.group][row.entry] = NewPipe(row.name, ch, row.depth ? row.depth : d);
    SetupBlurMAndSpd(ch);
    // Relies on SetupBlurMAndSpd having just set blurM, to null when the channel has no such
    // filter.
    if (chDescrRidez[ch].blurM) p[FILTER_VIDEOFLOW][6] = NewPipe("VFlowBlurMOut", ch, 1);
    const sConnectivity* conn = CSystemConfigurator::instance
                                    ? CSystemConfigurator::instance->ConnectivitiesGet(static_cast<uint32_t>(ch))
                                    : nullptr;
    if (conn && strncmp(conn->name, "BackVavevo", sizeof conn->name) == 0)
        p[FILTER_AF][3] = NewPipe("AFVavevoControl2IC", ch, d);
    SetupChannelPools(ch);
    // Counts channels that are set up. ChannelTearDown lowers it and releases the shared AFE pool
    // when it reaches 0, so each successful set-up needs one tear-down.
    ++channelSetupCnt;
    (void)q;
    return 0;
}

// Clears both filter pointers first, so an early return leaves null for ChannelSetup to test. SPD
// depends on BlurM's condition: a channel without a focus actuator gets neither, and one without
// split phase detection gets BlurM alone.
void CImageFlowRidez::SetupBlurMAndSpd(uint64_t ch) {
    sImageFlowChDescr& r = chDescr[ch];
    sFlowChannelDescrRidez& e = chDescrRidez[ch];
    char n[kObjectNameBytes];
    e.blurM = nullptr;
    e.spd = nullptr;
    // A channel with a focus actuator: its sensor's, or the flow's own.
    if (!r.sensorC && !FlowFocusChannel(ch)) return;
    CLogger::Print("CH%zu: ENABLING BLURM FILTER!\n", static_cast<size_t>(ch));
    e.blurM = new CBlurM(NameAppend(n, "BlurM", static_cast<int>(ch)), this, 118, ch);
    e.blurM->PropertyWrite(CBlurM::kPropRpcMode, 2, -1);
    // The group has to exist before the next line stores a pipe in it; the same holds for SPD
    // below.
    AllocGroup(ch, FILTER_BLURM);
    r.pipe[FILTER_BLURM][0] = NewPipe("BlurM2CAF", ch, 3);
    if (!SplitPdConfiguration(ch)) return;
    e.spd = new CSPD(NameAppend(n, "SPD", static_cast<int>(ch)), this, 110, ch);
    AllocGroup(ch, FILTER_SPD);
    r.pipe[FILTER_SPD][0] = NewPipe("SPD2PCE", ch, 1);
}

// Split phase detection when a configuration of the capture reads it out:
// configuration 0 first, then the others the capture has (a sensor such as
// the IMX503 reads its side band out in some modes only, never in mode 0).
bool CImageFlowRidez::SplitPdConfiguration(uint64_t ch) const {
    // The loop asks for configurations 0 to 63 at most. A failing query is taken as the end of the
    // list: if 0 reads back a zero flag and 1 a nonzero one, the answer is true at k = 1; if the
    // query for 1 fails, it is false.
    constexpr uint32_t kConfigBytes = 512, kSplitPDAt = 150, kMostConfigurations = 64;
    CICBase* ic = chDescr[ch].hIC;
    if (!ic) return false;
    alignas(8) uint8_t config[kConfigBytes];
    for (uint32_t k = 0; k < kMostConfigurations; ++k) {
        // Cleared on each round so a flag from the previous configuration cannot be mistaken for
        // this one's.
        memset(config, 0, sizeof config);
        if (ic->ConfigurationGet(ch, k, reinterpret_cast<sCICConfigurationGet*>(config), static_cast<uint32_t>(-1)) !=
            0)
            return false;
        if (config[kSplitPDAt]) return true;
    }
    return false;
}

// Fills the pool groups, which must already be allocated. Ownership is mixed: pools made here
// belong to the channel and die in DeleteGroup or the common tear-down, while those copied from
// mCommon are borrowed and must be cleared from their entries before that.
void CImageFlowRidez::SetupChannelPools(uint64_t ch) {
    sImageFlowChDescr& r = chDescr[ch];
    CBufferPool*** q = r.pool;
    const unsigned long d = r.pipeDepth;
    const int c = static_cast<int>(ch);
    // Only used to build names; without an IC the flow's own name is the prefix.
    const CObject* ic = r.hIC ? static_cast<const CObject*>(r.hIC) : this;
    char n[kObjectNameBytes];
    const unsigned long zero = 0, raw = rawAlignment;
    q[FILTER_IC][3] = new CBufferPoolDiscrete(ic->NameAppend(n, "StillLocalRaw"), this, 6, 1, &zero, &raw, &zero);
    q[FILTER_IC][9] = OwnStaticPool(ic, -1, "FEPThumb", 29, 0, 64, 0, true);
    q[FILTER_FRAMEVAULT][1] = mCommon[kPoolFVMeta];
    q[FILTER_FRAMEVAULT][2] = OwnStaticPool(mFrameVault, -1, "HueMap", 29, 0, 64, 0, true);
    // Each buffer is 32768 bytes with a stride of 256, which makes 128 rows; there are as many
    // buffers as the channel's pipes are deep.
    q[FILTER_PDEPROC][5] = OwnStaticPool(mPde, c, "TAVI", d, 32768, 64, 256, true);
    static constexpr sShared kPde[] = {
        {7, kPoolPCEAFDX}, {8, kPoolPCEAFSCORE}, {10, kPoolPCEALGOB}, {11, kPoolPCEGMS}, {12, kPoolPCENORMDX}};
    for (sShared e : kPde) q[FILTER_PDEPROC][e.entry] = mCommon[e.pool];
    static constexpr sShared kAlgo[] = {
        {0, kPoolRgbHist2Tone}, {1, kPoolStaticDPC}, {3, kPoolHPPGainGrid}, {4, kPoolMeshGrid}, {5, kPoolCarBuf}};
    for (sShared e : kAlgo) q[FILTER_ALGOCONTROL][e.entry] = mCommon[e.pool];
    q[FILTER_KEY][0] = OwnStaticPool(mKey, c, "keyPool", d, 108, 64, 0, true);
    q[FILTER_VIDEOFLOW][8] = OwnStaticPool(mVideoFlow, c, "VFlowhithStat", 10, 0, 64, 0, false);
    // Created by the first channel that gets here and shared by later ones. It sits in two entries
    // per channel, video flow 9 and AFEPROC 0, so neither entry may be treated as its owner.
    if (!mAfeCommonPool) mAfeCommonPool = OwnStaticPool(nullptr, -1, "AFECommonPool", 5, 0, rawAlignment, 0, false);
    q[FILTER_VIDEOFLOW][9] = mAfeCommonPool;
    q[FILTER_VIDEOFLOW][10] = mCommon[kPoolVFlowDPCStat];
    {
        const unsigned long sizes[2] = {0, 0}, aligns[2] = {64, 64}, strides[2] = {0, 0};
        char m[kObjectNameBytes];
        q[FILTER_VIDEOFLOW][11] =
            new CBufferPoolDiscrete(mVideoFlow ? mVideoFlow->NameAppend(m, c, "CTFRef") : NameAppend(m, "CTFRef"), this,
                                    2, 2, sizes, aligns, strides);
    }
    static constexpr sShared kVideo[] = {
        {6, kPoolAlgoBuf},      {15, kPoolVFlowPDE},        {16, kPoolDownScaleRaw}, {17, kPoolVFlowVisSDetKey},
        {19, kPoolIRPDE},       {20, kPoolRastScale0},      {21, kPoolRastScale1},   {22, kPoolRastScale2},
        {23, kPoolTileScale0},  {24, kPoolTileScale1},      {25, kPoolTileScale2},   {26, kPoolAuxsclPyrY},
        {27, kPoolAuxsclPyrUV}, {28, kPoolAuxsclPyrScale0}, {31, kPoolClrBeTile}};
    for (sShared e : kVideo) q[FILTER_VIDEOFLOW][e.entry] = mCommon[e.pool];
    if (mStillFlow) {
        q[FILTER_STILLFLOW][8] = OwnStaticPool(mVideoFlow, c, "SFlowhithStat", 10, 0, 64, 0, false);
        // Differs from the video table in entries 23 to 25, which take the still flow's tile-scale
        // pools, and has no entries 16 and 28. Several pools, such as kPoolAlgoBuf in entry 6, are
        // in both flows at once.
        static constexpr sShared kStill[] = {{6, kPoolAlgoBuf},
                                             {10, kPoolVFlowDPCStat},
                                             {15, kPoolVFlowPDE},
                                             {17, kPoolVFlowVisSDetKey},
                                             {19, kPoolIRPDE},
                                             {20, kPoolRastScale0},
                                             {21, kPoolRastScale1},
                                             {22, kPoolRastScale2},
                                             {23, kPoolTileScale0Still},
                                             {24, kPoolTileScale1Still},
                                             {25, kPoolTileScale2To5Still},
                                             {26, kPoolAuxsclPyrY},
                                             {27, kPoolAuxsclPyrUV},
                                             {31, kPoolClrBeTile}};
        for (sShared e : kStill) q[FILTER_STILLFLOW][e.entry] = mCommon[e.pool];
        q[FILTER_STILLFLOW][11] = nullptr;
    }
    sCFEStatConfig statConfig = {};
    // The statistics filter dictates the buffer alignment, so it is asked before the pool is made;
    // without the filter the value-initialized configuration is used.
    if (chDescrRidez[ch].feStat) chDescrRidez[ch].feStat->ConfigGet(&statConfig);
    const auto statAlign = static_cast<uint32_t>(statConfig.alignment);
    q[FILTER_FESTAT][0] = OwnStaticPool(chDescrRidez[ch].feStat, c, "FEStatsAll", 6, 0, statAlign, 0, false);
    q[FILTER_AFEPROC][0] = mAfeCommonPool;
    q[FILTER_VISRESIZE][0] = mCommon[kPoolDownScaleRaw];
    q[FILTER_VISRESIZE][4] = mCommon[kPoolRegistration];
    q[FILTER_NCC][0] = mCommon[kPoolRegistration];
    // Created only when the lens controller exists, as with the depth pool below; PoolOf returns
    // null for an entry left empty.
    if (mLensController) q[FILTER_LC][0] = OwnStaticPool(mLensController, 1, "AFMETADATA", d, 2248, 8, 0, true);
    if (mDepthProcTof)
        q[FILTER_DEPTHPROC][1] = OwnStaticPool(mDepthProcTof, 2, "DEPTHPROCPOINTCLOUDDATAOUT", d, 32316, 8, 0, true);
}

// ---- tear-down

int CImageFlowRidez::ChannelTearDown(uint64_t ch) {
    // The channel must be unbound by now, since the pipes its filters were bound to are deleted
    // here. A channel that isn't set up returns -1 before the count is touched, so a repeated call
    // doesn't lower it twice.
    sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->pipe || !r->pool) return -1;
    if (channelSetupCnt > 0) --channelSetupCnt;
    StatsBufferFree(ch);  // their pools go with the channel
    HITHBufferFree(ch);
    CTFBufferFree(ch, false);
    ReleaseBufForSplitPD(ch);
    ReleaseBufForFEP(ch, false);
    ReleaseBufForSifr(ch);
    // Borrowed entries must be null before DeleteGroup runs, as it destroys whatever it finds.
    // kPoolRegistration, for one, is in both {25, 4} and {32, 0} and would be destroyed twice.
    for (sEntry e : kSharedPoolEntries)
        if (r->pool[e.group]) r->pool[e.group][e.entry] = nullptr;
    for (uint8_t g : {uint8_t{FILTER_VIDEOFLOW}, uint8_t{FILTER_STILLFLOW}})
        if (r->pool[g])
            for (uint8_t i : kSharedFlowEntries) r->pool[g][i] = nullptr;
    // The entries the channel added to the common groups go with those
    // groups in the common tear-down below.
    for (uint8_t g : kOwnGroups) DeleteGroup(ch, g);
    FlowDestroy(chDescrRidez[ch].blurM);
    FlowDestroy(chDescrRidez[ch].spd);
    // Other channels' entries still point to the AFE pool until the last one is torn down.
    if (channelSetupCnt == 0) {
        // The shared AF-engine block goes with its pool, or it would leak.
        FreeAfeBlock();
        FlowDestroy(mAfeCommonPool);
        if (fdMapPool) FreeFDMapPool();
    }
    // Still works on the channel's tables, so it has to run before they are freed.
    ChannelTearDownCommon(ch);
    _ruzFree(r->pipe);
    _ruzFree(r->pool);
    // Null tables mark the channel as not set up: PipeOf and PoolOf then return null, and
    // MakeFlowConnection returns -1.
    r->pipe = nullptr;
    r->pool = nullptr;
    return 0;
}

// Destroys each entry of the group, then its arrays. A group that was never allocated is skipped,
// which is what lets the tear-down walk kOwnGroups without asking which optional filters the
// channel had. Clearing the pointers keeps a second call from freeing them again.
void CImageFlowRidez::DeleteGroup(uint64_t ch, uint32_t g) {
    sImageFlowChDescr& r = chDescr[ch];
    if (r.pool[g]) {
        for (uint32_t i = 0; i < kFlowPoolGroupSize[g]; ++i) FlowDestroy(r.pool[g][i]);
        _ruzFree(r.pool[g]);
        r.pool[g] = nullptr;
    }
    if (r.pipe[g]) {
        for (uint32_t i = 0; i < kFlowPipeGroupSize[g]; ++i) FlowDestroy(r.pipe[g][i]);
        _ruzFree(r.pipe[g]);
        r.pipe[g] = nullptr;
    }
}

// The image flow base: the common part of a channel's graph (its pipes,
// pools and names), the 3A control loop's bindings and their undoing, the
// host-pool table, the sensor information and the report.
#include "camera/flow/image_flow.h"

#include <cstring>
#include <map>
#include <string>

#include "camera/device/ic_base.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

// A capture filter that keeps what is bound to it (by the framework
// command and slot index) and answers the information queries.
class CBindRecorder : public CICBase {
public:
    CBindRecorder(uint64_t first) : CICBase("FlowIC", nullptr, 40, first, 1, 13) {}
    int Run() override { return 0; }
    // Negative command types are taken as bindings and filed under the type and slot index. The
    // other types are queries, whose answer is written straight to an address carried in the
    // message. Every path but query 26 returns 0, so whatever the flow binds is accepted.
    int Cmd(sCIOObjectCmd* cmd, int) override {
        int32_t type = cmd->msg.CmdType();
        if (type < 0) {
            uint64_t index, pointer;
            memcpy(&index, cmd->msg.CmdPayload(), 8);
            memcpy(&pointer, cmd->msg.CmdPayload() + 8, 8);
            // A null pointer is the unbinding form of the command. The entry is erased rather than
            // stored as null, so the map is empty again once every binding has been undone.
            if (pointer)
                bound[{type, index}] = reinterpret_cast<const void*>(pointer);
            else
                bound.erase({type, index});
            return 0;
        }
        uint64_t out;
        // The destination address starts 20 bytes into the body, which is not a multiple of eight,
        // so it is copied out bytewise instead of being read through a cast pointer.
        memcpy(&out, cmd->msg.body + 20, 8);
        // With no table set by the test the query still returns 0, but the caller's memory keeps
        // what it held. The array behind sensorInfo must cover the 20 bytes copied here, and the
        // one behind hwInfo the 124 bytes of the next query.
        if (type == 200 && sensorInfo) memcpy(reinterpret_cast<void*>(out), sensorInfo, 20);
        if (type == 26 && hwInfo) memcpy(reinterpret_cast<void*>(out), hwInfo, 124);
        return type == 26 ? hwResult : 0;
    }
    // A slot that was never bound and one that was bound and then released both read as null.
    const void* at(int32_t type, uint64_t index) const {
        auto it = bound.find({type, index});
        return it == bound.end() ? nullptr : it->second;
    }
    std::map<std::pair<int32_t, uint64_t>, const void*> bound;
    const uint8_t* sensorInfo = nullptr;
    const uint8_t* hwInfo = nullptr;
    int hwResult = 0;
};

// The base with the part a generation brings: the channel's two tables
// and its filters, given by the test.
class CTestFlow : public CImageFlow {
public:
    CTestFlow() : CImageFlow("Flow", nullptr, 40, nullptr, 6) {}
    ~CTestFlow() override { delete mPdaf; }
    void WithPdaf() { mPdaf = new CPDAF("FlowPDAF", this); }
    // The two outer tables must exist before the common setup runs, as the groups of pools and
    // pipes hang from them. They come zeroed, so a group that setup leaves out reads as null.
    void Setup(uint64_t ch) {
        sImageFlowChDescr& r = *Ch(ch);
        r.pool = static_cast<CBufferPool***>(_ruzCalloc(FILTER_COUNT, sizeof(CBufferPool**)));
        r.pipe = static_cast<CPipe***>(_ruzCalloc(FILTER_COUNT, sizeof(CPipe**)));
        ChannelSetupCommon(ch, 3, false);
    }
    // Undoes Setup in reverse: the common part goes first, while the outer tables can still be
    // walked, and then the tables are freed. Nulling both fields leaves no stale table behind in
    // the descriptor.
    void TearDown(uint64_t ch) {
        sImageFlowChDescr& r = *Ch(ch);
        ChannelTearDownCommon(ch);
        _ruzFree(r.pool);
        _ruzFree(r.pipe);
        r.pool = nullptr;
        r.pipe = nullptr;
    }
    CPDAF* Pdaf() const { return mPdaf; }
};

struct Filters {
    CBindRecorder* ic;
    CAECorvane* ae;
    CAFCorvane* af;
    CAWBCorvane* awb;
    CLSC2* lsc;
    CToneCurve* tone;
    CDPCCorvaneSarn* dpc;
    CDepthHistProc* hist;
    CLTMRidez* ltm;
};

// The flag withAwb governs two filters, white balance and tone mapping, so a channel without it
// lacks both. Handles that are not wanted are stored as null. The recorder is made without a
// parent and the test deletes it itself; the other filters get the flow as parent.
Filters give(CTestFlow& f, uint64_t ch, bool withAwb, bool withHist) {
    Filters k{};
    k.ic = new CBindRecorder(ch);
    k.ae = new CAECorvane("FlowAE00", &f);
    k.af = new CAFCorvane("FlowAFDualPrime", &f);
    k.awb = withAwb ? new CAWBCorvane("FlowAWBBRGB00", &f) : nullptr;
    k.lsc = new CLSC2("FlowLSC200", &f);
    k.tone = new CToneCurve("FlowToneCurve00", &f);
    k.dpc = new CDPCCorvaneSarn("FlowDPC00", &f);
    k.hist = withHist ? new CDepthHistProc("FlowDepthHist05", &f) : nullptr;
    k.ltm = withAwb ? new CLTMRidez("FlowLTM", &f) : nullptr;
    sImageFlowChDescr& r = *f.Ch(ch);
    r.hIC = k.ic;
    r.hAE = k.ae;
    r.hAF = k.af;
    r.hAWB = k.awb;
    r.hLSC = k.lsc;
    r.hToneCurve = k.tone;
    r.hDPC = k.dpc;
    r.hDepthHist = k.hist;
    r.hLTM = k.ltm;
    return k;
}

// A missing group and an empty slot both give "-", so a gap shows up as a mismatch in the list of
// names instead of a null access.
template <typename T>
std::string nameOf(T* const* group, uint32_t i) {
    return group && group[i] ? static_cast<CObject*>(group[i])->Name() : "-";
}

// Channel 0 is set up, read and torn down before channel 3, within one flow. Names, sizes and
// counts are copied into variables outside the lambda, because the pipes and pools they come from
// are gone when the comparisons run.
TEST(ImageFlow, CommonSetupNamesEveryPipeAndPoolAndTearDownFreesThemAll) {
    Camera c;
    std::vector<std::string> names;
    unsigned long lscBytes = 0, aeBytes = 0, ltmCount = 0, dpcCount = 0, toneCount = 0;
    bool awbGroupEmpty = false, pdafOutputUnbound = false;
    int childrenBefore = 0, childrenAfter = 0, childrenSetUp = 0;
    size_t heapBefore = 0, heapAfter = 0;
    c.run([&] {
        CTestFlow f;
        f.WithPdaf();
        Filters k = give(f, 0, true, false);
        Filters k3 = give(f, 3, false, false);  // no white balance, no tone mapping
        // The flow's own address, cast to a pipe, merely makes the slot non-null and is not a
        // usable pipe. The test later asserts that setup has cleared this binding.
        f.Pdaf()->BindOutput(0, 0, 1, reinterpret_cast<CPipe*>(&f));
        // Both baselines are taken after the filters of both channels exist, so a later difference
        // can come only from the two rounds of setup and teardown.
        childrenBefore = f.ChildTot();
        heapBefore = _ruzHeapfree();
        f.Setup(0);
        childrenSetUp = f.ChildTot();
        const sImageFlowChDescr& r = *f.Ch(0);
        // The pairs are group and index, and their order has to match the expected list entry by
        // entry: 21 pipes here, then 13 pools, then the one pipe of channel 3.
        for (auto [g, i] : std::vector<std::pair<uint32_t, uint32_t>>{
                 {0, 0}, {0, 4}, {0, 6}, {0, 9}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {5, 0}, {5, 1},
                 {5, 5}, {6, 0}, {6, 1}, {7, 0}, {8, 0}, {9, 0}, {9, 1}, {9, 2}, {10, 0}})
            names.push_back(nameOf(r.pipe[g], i));
        for (auto [g, i] : std::vector<std::pair<uint32_t, uint32_t>>{
                 {0, 1}, {0, 5}, {0, 12}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {4, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}})
            names.push_back(nameOf(r.pool[g], i));
        // Read before TearDown(0), which takes the pools away.
        lscBytes = r.pool[FILTER_LSC][0]->BlockSizeGet(0);
        aeBytes = r.pool[FILTER_AE][0]->BlockSizeGet(0);
        ltmCount = r.pool[FILTER_LTM][0]->BufferCount();
        dpcCount = r.pool[FILTER_DPC][0]->BufferCount();
        toneCount = r.pool[FILTER_TONECURVE][0]->BufferCount();
        pdafOutputUnbound = !f.Pdaf()->Bound(CFlowStandin::kOutput, 0, 0, 1);
        EXPECT_EQ(r.pipeDepth, 3u);
        EXPECT_EQ(r.bFDAllowed, 1);
        f.TearDown(0);
        // The kernel-object pools of the rig hold one channel at a time.
        f.Setup(3);
        const sImageFlowChDescr& r3 = *f.Ch(3);
        names.push_back(nameOf(r3.pipe[FILTER_IC], 0));
        // Without the two filters the white balance group still exists, but its first two pool
        // slots are empty while its first pipe is made all the same.
        awbGroupEmpty = r3.pool[FILTER_AWB] && !r3.pool[FILTER_AWB][0] && !r3.pool[FILTER_AWB][1] &&
                        r3.pipe[FILTER_AWB] && r3.pipe[FILTER_AWB][0] && !r3.pool[FILTER_LTM][0];
        f.TearDown(3);
        childrenAfter = f.ChildTot();
        // Measured before the two recorders are deleted, since they already existed at the
        // baseline; deleting them first would shift the figure.
        heapAfter = _ruzHeapfree();
        delete k.ic;
        delete k3.ic;
    });
    const std::vector<std::string> want = {
        "FlowICOut00", "FlowICLSCOut00", "FlowICFESOut00", "FlowICDHPOut00", "FlowAE2IC00", "FlowAF2IC00",
        "FlowAF2LC00", "FlowAWB2IC00", "FlowAWB2Algo00", "FlowLSCOut00", "FlowFrameVaultOut00",
        "FlowFrameVaultSink00", "FlowFrameVaultPDE00", "FlowgammaOut00", "FlowhdrOut00", "FlowdpcSettingsOut00",
        "FlowltmOut00", "FlowICPDAFToCAF00", "-", "FlowPDAFSpotDefocusToDepthProc0", "FlowDHPOut00",
        // pools
        "FlowICLocalRaw", "FlowICICMeta", "FlowICLocalOptimizedRaw", "FlowAE0000AEFLASHDATA",
        "FlowAFDualPrime00AFMETADATA", "FlowAFDualPrime01AFDEPTHPROCDAT", "FlowAWBBRGB0000AWBMETADATA1",
        "FlowLSC20000LSCPool", "FlowToneCurve0000ToneCurvePool", "FlowDPC0000DpcPool", "FlowLTM00ltmPool",
        "FlowPDAF00PDAFMetadata", "DHPPool",
        "FlowICOut03"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(lscBytes, 157120u);
    EXPECT_EQ(aeBytes, 8448u);
    EXPECT_EQ(ltmCount, 12u);
    EXPECT_EQ(dpcCount, 3u);
    EXPECT_EQ(toneCount, 3u);
    EXPECT_TRUE(awbGroupEmpty);
    EXPECT_TRUE(pdafOutputUnbound);
    // Shows that setup really added children; without it the equality below would also hold for a
    // setup that did nothing.
    EXPECT_GT(childrenSetUp, childrenBefore);
    EXPECT_EQ(childrenAfter, childrenBefore);
    EXPECT_EQ(heapAfter, heapBefore);
}

}  // namespace
}  // namespace camtest

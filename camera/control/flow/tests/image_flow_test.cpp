// The image flow base: the common part of a channel's graph (its pipes,
// pools and names), the 3A control loop's bindings and their undoing, the
// host-pool table, the sensor information and the report.
#include "camera/control/flow/image_flow.h"

#include <cstring>
#include <map>
#include <string>

#include "camera/foundation/device/ic_base.h"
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
    // first is the channel the filter counts its slots from, so binds for channel 5 reach a
    // recorder made with 5 under indexes starting at 0.
    CBindRecorder(uint64_t first) : CICBase("FlowIC", nullptr, 40, first, 1, 13) {}
    int Run() override { return 0; }
    // Negative command types are treated as binds, with an 8-byte slot index and an 8-byte pointer
    // in the payload; a null pointer unbinds. Other types are information queries that carry the
    // address of the caller's buffer, and a query other than 200 or 26 returns 0 without writing
    // anything.
    int Cmd(sCIOObjectCmd* cmd, int) override {
        int32_t type = cmd->msg.CmdType();
        if (type < 0) {
            uint64_t index, pointer;
            memcpy(&index, cmd->msg.CmdPayload(), 8);
            memcpy(&pointer, cmd->msg.CmdPayload() + 8, 8);
            if (pointer) {
                // Binding a slot again replaces its entry, so bound.size() is the number of
                // occupied slots and not of bind commands.
                bound[{type, index}] = reinterpret_cast<const void*>(pointer);
            } else {
                bound.erase({type, index});
                // Counted even when the slot was already empty, so the count tells how many slots
                // an unbinding went through.
                ++unbinds[type];
            }
            return 0;
        }
        uint64_t out;
        memcpy(&out, cmd->msg.body + 20, 8);
        if (type == 200 && sensorInfo) memcpy(reinterpret_cast<void*>(out), sensorInfo, 20);
        if (type == 26 && hwInfo) memcpy(reinterpret_cast<void*>(out), hwInfo, 124);
        // hwResult applies to query 26 alone, and the data is copied even when it reports failure,
        // so a test can show that the flow goes by the result and not by the buffer's content.
        return type == 26 ? hwResult : 0;
    }
    const void* at(int32_t type, uint64_t index) const {
        auto it = bound.find({type, index});
        return it == bound.end() ? nullptr : it->second;
    }
    std::map<std::pair<int32_t, uint64_t>, const void*> bound;
    std::map<int32_t, uint32_t> unbinds;  // null binds by command
    const uint8_t* sensorInfo = nullptr;
    const uint8_t* hwInfo = nullptr;
    int hwResult = 0;
};

// The base with the part a generation brings: the channel's two tables
// and its filters, given by the test.
class CTestFlow : public CImageFlow {
public:
    CTestFlow() : CImageFlow("Flow", nullptr, 40, nullptr, 6) {}
    // The 3A filters have tasks: they end here, as a flow's own teardown
    // ends them, never under the object tree's lock.
    ~CTestFlow() override {
        // The bound is the channel count passed to the base constructor. Channels that were given
        // no filters hold null pointers, for which delete does nothing. The capture filter is not
        // deleted here: each test deletes its own.
        for (uint64_t ch = 0; ch < 6; ++ch) {
            delete Ch(ch)->hAE;
            delete Ch(ch)->hAWB;
            delete Ch(ch)->hToneCurve;
            delete Ch(ch)->hLTM;
            delete Ch(ch)->hLSC;
            // The base destructor runs after this body, so the descriptors must not keep pointers
            // to filters that are already gone.
            Ch(ch)->hLSC = nullptr;
            Ch(ch)->hLTM = nullptr;
            delete Ch(ch)->hDepthHist;
            Ch(ch)->hDepthHist = nullptr;
            Ch(ch)->hAE = nullptr;
            Ch(ch)->hAWB = nullptr;
            Ch(ch)->hToneCurve = nullptr;
        }
        delete mPdaf;
    }
    void WithPdaf() { mPdaf = new CPDAF("FlowPDAF", this, 116, 6); }
    // Expects the filters to be in the descriptor already, because the common set-up names pools
    // after them and leaves the AWB and LTM pools empty when those filters are missing. The two
    // tables are zeroed, so a group or entry that is not filled reads as null.
    void Setup(uint64_t ch) {
        sImageFlowChDescr& r = *Ch(ch);
        r.pool = static_cast<CBufferPool***>(_ruzCalloc(FILTER_COUNT, sizeof(CBufferPool**)));
        r.pipe = static_cast<CPipe***>(_ruzCalloc(FILTER_COUNT, sizeof(CPipe**)));
        ChannelSetupCommon(ch, 3, false);
    }
    // Undoes Setup in reverse: the common part still needs the two tables to reach the pipes and
    // pools in them, so the tables go last. Afterwards the same channel can be set up again, as
    // the flash test does.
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

// A 3A filter that counts the flow's resets.
template <typename F>
struct CCountedResets : F {
    using F::F;
    int Reset(unsigned long ch, bool immediate) override {
        ++resets;
        return F::Reset(ch, immediate);
    }
    uint32_t resets = 0;
};

// Plain pointers to what give() made, null for a filter not asked for. The flow's destructor
// deletes ae, awb, lsc, tone, hist and ltm, so these are valid only while the flow lives; ic is
// the test's to delete.
struct Filters {
    CBindRecorder* ic;
    CCountedResets<CAECorvane>* ae;
    CAFCorvane* af;
    CCountedResets<CAWBCorvane>* awb;
    lscf::CLSC2* lsc;
    tonecurve::CToneCurve* tone;
    CDPCCorvaneSarn* dpc;
    CDepthHistProc* hist;
    CCountedResets<ltm::CLTMRidez>* ltm;
};

// Creates the filters and enters them in the channel's descriptor, which has to happen before
// Setup. withAwb decides about tone mapping too, so a channel has both or neither.
Filters give(CTestFlow& f, uint64_t ch, bool withAwb, bool withHist) {
    Filters k{};
    k.ic = new CBindRecorder(ch);
    // The last argument is the highest channel with slots, not a count: 5 covers channels 0 to 5,
    // and the 4 given to white balance below leaves channel 5 without slots, which the
    // control-loop test relies on.
    k.ae = new CCountedResets<CAECorvane>("FlowAE00", &f, CAECorvane::kDefaultPriority, 5);  // slots for channels 0-5
    k.af = new CAFCorvane("FlowAFDualPrime", &f);
    k.awb = withAwb ? new CCountedResets<CAWBCorvane>("FlowAWBBRGB00", &f, CAWBCorvane::kDefaultPriority, 4)
                    : nullptr;  // 0-4
    k.lsc = new lscf::CLSC2("FlowLSC200", &f, 40, ch);
    k.tone = new tonecurve::CToneCurve("FlowToneCurve00", &f);
    k.dpc = new CDPCCorvaneSarn("FlowDPC00", &f);
    k.hist = withHist ? new CDepthHistProc("FlowDepthHist05", &f, 40) : nullptr;
    k.ltm = withAwb ? new CCountedResets<ltm::CLTMRidez>("FlowLTM", &f) : nullptr;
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

template <typename T>
std::string nameOf(T* const* group, uint32_t i) {
    // A missing group and an empty entry both read as "-", so an expected list can also state that
    // something was not created.
    return group && group[i] ? static_cast<CObject*>(group[i])->Name() : "-";
}

// What is measured inside run is mostly kept in locals and compared after it, when the flow no
// longer exists. The baselines are taken once the filters exist and before Setup, so they show
// whether tear-down gives back all that set-up took.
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
        // The flow's address stands in for a pipe; only its being non-null matters. It occupies an
        // output of channel 0 so that the test can see the set-up clear that slot.
        f.Pdaf()->BindOutput(0, 0, 1, reinterpret_cast<CPipe*>(&f));
        childrenBefore = f.ChildTot();
        heapBefore = _ruzHeapfree();
        f.Setup(0);
        childrenSetUp = f.ChildTot();
        const sImageFlowChDescr& r = *f.Ch(0);
        // Each pair is a filter group and an index in it. {9, 1} is the entry expected to stay
        // empty, hence the "-" between the two PDAF names in want.
        for (auto [g, i] : std::vector<std::pair<uint32_t, uint32_t>>{
                 {0, 0}, {0, 4}, {0, 6}, {0, 9}, {1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {4, 0}, {5, 0},
                 {5, 1}, {5, 5}, {6, 0}, {6, 1}, {7, 0}, {8, 0}, {9, 0}, {9, 1}, {9, 2}, {10, 0}})
            names.push_back(nameOf(r.pipe[g], i));
        // Pool names go on the end of the same vector, so want must list 21 pipe entries, then 13
        // pools, then the one pipe of channel 3.
        for (auto [g, i] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 1},
                                                                      {0, 5},
                                                                      {0, 12},
                                                                      {1, 0},
                                                                      {2, 0},
                                                                      {2, 1},
                                                                      {3, 0},
                                                                      {4, 0},
                                                                      {6, 0},
                                                                      {7, 0},
                                                                      {8, 0},
                                                                      {9, 0},
                                                                      {10, 0}})
            names.push_back(nameOf(r.pool[g], i));
        lscBytes = r.pool[FILTER_LSC][0]->BlockSizeGet(0);
        aeBytes = r.pool[FILTER_AE][0]->BlockSizeGet(0);
        ltmCount = r.pool[FILTER_LTM][0]->BufferCount();
        dpcCount = r.pool[FILTER_DPC][0]->BufferCount();
        toneCount = r.pool[FILTER_TONECURVE][0]->BufferCount();
        pdafOutputUnbound = !f.Pdaf()->OutputPipe(f.Pdaf()->OutputIndexGet(0, 0, 1));
        EXPECT_EQ(r.pipeDepth, 3u);
        EXPECT_EQ(r.bFDAllowed, 1);
        f.TearDown(0);
        // The kernel-object pools of the rig hold one channel at a time.
        f.Setup(3);
        const sImageFlowChDescr& r3 = *f.Ch(3);
        names.push_back(nameOf(r3.pipe[FILTER_IC], 0));
        // Without the AWB filter its pool group exists with the first two entries empty, while its
        // first pipe is still created; without LTM its first pool is empty.
        awbGroupEmpty = r3.pool[FILTER_AWB] && !r3.pool[FILTER_AWB][0] && !r3.pool[FILTER_AWB][1] &&
                        r3.pipe[FILTER_AWB] && r3.pipe[FILTER_AWB][0] && !r3.pool[FILTER_LTM][0];
        f.TearDown(3);
        childrenAfter = f.ChildTot();
        heapAfter = _ruzHeapfree();
        // Deleted after the last heap reading, because both were alive at the first one.
        delete k.ic;
        delete k3.ic;
    });
    const std::vector<std::string> want = {
        "FlowICOut00", "FlowICLSCOut00", "FlowICFESOut00", "FlowICDHPOut00", "FlowAE2IC00", "FlowAF2IC00",
        "FlowAF2LC00", "FlowAWB2IC00", "FlowAWB2Algo00", "FlowLSCOut00", "FlowFrameVaultOut00", "FlowFrameVaultSink00",
        "FlowFrameVaultPDE00", "FlowgammaOut00", "FlowhdrOut00", "FlowdpcSettingsOut00", "FlowltmOut00",
        "FlowICPDAFToCAF00", "-", "FlowPDAFSpotDefocusToDepthProc0", "FlowDHPOut00",
        // pools
        "FlowICLocalRaw", "FlowICICMeta", "FlowICLocalOptimizedRaw", "FlowAE0000AEFLASHDATA",
        "FlowAFDualPrime00AFMETADATA", "FlowAFDualPrime01AFDEPTHPROCDAT", "FlowAWBBRGB0000AWBMETADATA1",
        "FlowLSC20000LSCPool", "FlowToneCurve0000ToneCurvePool", "FlowDPC0000DpcPool", "FlowLTM00ltmPool",
        "FlowPDAF00PDAFMetadata", "DHPPool", "FlowICOut03"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(lscBytes, 157120u);
    EXPECT_EQ(aeBytes, 8448u);
    EXPECT_EQ(ltmCount, 12u);
    EXPECT_EQ(dpcCount, 3u);
    EXPECT_EQ(toneCount, 3u);
    EXPECT_TRUE(awbGroupEmpty);
    EXPECT_TRUE(pdafOutputUnbound);
    EXPECT_GT(childrenSetUp, childrenBefore);
    EXPECT_EQ(childrenAfter, childrenBefore);
    EXPECT_EQ(heapAfter, heapBefore);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

constexpr int32_t kIn = eCIOCmdBindInput, kOut = eCIOCmdBindOutput, kPool = eCIOCmdBindBufferPool;
using K = CBoundFilter::eKind;

// What a running multi-channel filter has at (kind, channel, port, index).
const void* multiBound(const CMultiFilter* m, K kind, unsigned long ch, unsigned long port, unsigned long index) {
    // A multi-channel filter numbers its slots in one sequence per kind, so channel, port and
    // index are turned into a slot number first.
    if (kind == K::kInput) return m->InputPipe(m->InputIndexGet(ch, port, index));
    if (kind == K::kOutput) return m->OutputPipe(m->OutputIndexGet(ch, port, index));
    return m->Pool(m->PoolIndexGet(ch, port, index));
}

size_t boundSlots(const CIOObject* o) {
    size_t n = 0;
    // The null test sits in the loop condition, so a null object gives 0. Slots of all channels
    // are counted, so one left bound on another channel shows too.
    for (unsigned long i = 0; o && i < o->Inputs(); ++i) n += o->InputPipe(i) != nullptr;
    for (unsigned long i = 0; o && i < o->Outputs(); ++i) n += o->OutputPipe(i) != nullptr;
    for (unsigned long i = 0; o && i < o->Pools(); ++i) n += o->Pool(i) != nullptr;
    return n;
}

TEST(ImageFlow, ControlLoopBindsTheCommonGraphAndUnbindLeavesNothing) {
    Camera c;
    // The 1s cannot pass for a result: if an ASSERT leaves the lambda early, the checks for 0
    // below still run and fail.
    size_t icBound = 0, icAfterUnbind = 1, afterUnbind = 1;
    std::vector<uint32_t> icUnbinds;
    std::vector<bool> wired;
    c.run([&] {
        CTestFlow f;
        f.WithPdaf();
        Filters k = give(f, 5, true, true);  // capture counted from its own first channel, 5
        f.Setup(5);
        const sImageFlowChDescr& r = *f.Ch(5);
        ASSERT_EQ(f.Bind3AControlLoop(5), 0);
        CPipe** ic = r.pipe[FILTER_IC];
        CBufferPool** icPools = r.pool[FILTER_IC];
        // Each of the 13 entries is one group of connections. Comparing pointers alone would let
        // two nulls match, which the count in icBound rules out for the capture filter.
        wired = {
            k.ic->at(kIn, 0) == r.pipe[FILTER_AE][0],
            k.ic->at(kIn, 1) == r.pipe[FILTER_AF][0],
            k.ic->at(kIn, 2) == r.pipe[FILTER_AWB][0],
            k.ic->at(kIn, 4) == r.pipe[FILTER_LSC][0],
            k.ic->at(kIn, 11) == r.pipe[FILTER_DEPTHHIST][0],
            k.ic->at(kOut, 0) == ic[0] && k.ic->at(kOut, 4) == ic[4] && k.ic->at(kOut, 9) == ic[9],
            k.ic->at(kPool, 1) == icPools[1] && k.ic->at(kPool, 5) == icPools[5] && k.ic->at(kPool, 12) == icPools[12],
            k.lsc->InputPipe(0) == ic[4] && k.lsc->OutputPipe(0) == r.pipe[FILTER_LSC][0] &&
                k.lsc->Pool(0) == r.pool[FILTER_LSC][0],
            k.hist->InputPipe(0) == ic[9] && k.hist->OutputPipe(0) == r.pipe[FILTER_DEPTHHIST][0] &&
                k.hist->Pool(0) == r.pool[FILTER_DEPTHHIST][0],
            multiBound(f.Pdaf(), K::kOutput, 5, 0, 0) == r.pipe[FILTER_PDAF][0] &&
                !multiBound(f.Pdaf(), K::kOutput, 5, 0, 1) &&
                multiBound(f.Pdaf(), K::kPool, 5, 0, 0) == r.pool[FILTER_PDAF][0],
            multiBound(k.ae, K::kOutput, 5, 0, 0) == r.pipe[FILTER_AE][0] &&
                multiBound(k.ae, K::kPool, 5, 0, 0) == r.pool[FILTER_AE][0],
            multiBound(k.af, K::kInput, 5, 0, 2) == r.pipe[FILTER_PDAF][0] &&
                multiBound(k.af, K::kOutput, 5, 0, 1) == r.pipe[FILTER_AF][1] &&
                multiBound(k.af, K::kPool, 5, 0, 1) == r.pool[FILTER_AF][1],
            boundSlots(k.awb) == 0,  // white balance has no slots for channel 5
        };
        icBound = k.ic->bound.size();
        // Null binds sent while binding would otherwise be mixed into the counts for the
        // unbinding.
        k.ic->unbinds.clear();
        ASSERT_EQ(f.Unbind3AControlLoop(5), 0);
        // Every slot of the capture filter's channel, and none past them.
        icUnbinds = {k.ic->unbinds[kIn], k.ic->unbinds[kOut], k.ic->unbinds[kPool]};
        icAfterUnbind = k.ic->bound.size();
        const size_t histBound =
            (k.hist->InputPipe(0) != nullptr) + (k.hist->OutputPipe(0) != nullptr) + (k.hist->Pool(0) != nullptr);
        const size_t lscBound =
            (k.lsc->InputPipe(0) != nullptr) + (k.lsc->OutputPipe(0) != nullptr) + (k.lsc->Pool(0) != nullptr);
        afterUnbind =
            lscBound + histBound + boundSlots(f.Pdaf()) + boundSlots(k.ae) + boundSlots(k.af) + boundSlots(k.awb);
        f.TearDown(5);
        delete k.ic;
    });
    EXPECT_EQ(wired, std::vector<bool>(13, true));
    EXPECT_EQ(icBound,
              5u + 3u /* LocalRaw, ICMeta, LocalOptimizedRaw */ + 4u /* ICOut, ICLSCOut, ICFESOut, ICDHPOut */);
    EXPECT_EQ(icAfterUnbind, 0u);
    // 13 inputs, 16 outputs and 14 pools are 43 null binds for 12 occupied slots, so the unbinding
    // also clears slots that were never bound.
    EXPECT_EQ(icUnbinds, (std::vector<uint32_t>{13, 16, 14}));
    EXPECT_EQ(afterUnbind, 0u);
}

TEST(ImageFlow, HostPoolsFillTheirEntriesAndUnknownIdsChangeNothing) {
    Camera c;
    std::vector<const void*> entries;
    int resultUnknown = -2;
    c.run([&] {
        CTestFlow f;
        Filters k = give(f, 1, true, false);
        f.Setup(1);
        sImageFlowChDescr& r = *f.Ch(1);
        // The host's pools: placeholders never used as pools here.
        auto* host = reinterpret_cast<CBufferPool*>(&f);
        const CBufferPool* before[14];
        std::copy(r.pool[FILTER_IC], r.pool[FILTER_IC] + 14, before);
        resultUnknown = f.BindDynamicBufferPool(1, 40, host) | f.BindDynamicBufferPool(1, 5, host);
        bool unchanged = std::equal(before, before + 14, r.pool[FILTER_IC]) && !r.pool[FILTER_FRAMEVAULT][0];
        EXPECT_TRUE(unchanged);
        // One id can fill two entries: 8 sets the frame vault's first pool and the capture's entry
        // 11.
        EXPECT_EQ(f.BindDynamicBufferPool(1, 8, host), 0);
        entries = {r.pool[FILTER_FRAMEVAULT][0], r.pool[FILTER_IC][11]};
        f.BindDynamicBufferPool(1, 0, host);
        f.BindDynamicBufferPool(1, 3, host);
        f.BindDynamicBufferPool(1, 31, host);
        entries.push_back(r.pool[FILTER_IC][6]);
        entries.push_back(r.pool[FILTER_IC][0]);
        entries.push_back(r.pool[FILTER_IC][13]);
        // The host's pools are the host's: cleared before the tear-down.
        for (uint32_t id : {0u, 3u, 8u, 31u}) f.BindDynamicBufferPool(1, id, nullptr);
        f.TearDown(1);
        delete k.ic;
    });
    EXPECT_EQ(resultUnknown, 0);
    // entries[0] is read before the emptiness check below, so the condition guards it. An empty
    // vector fails here by its length, and the last check rules out five equal nulls.
    EXPECT_EQ(entries, std::vector<const void*>(5, entries.empty() ? nullptr : entries[0]));
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries[0], nullptr);
}

TEST(ImageFlow, SensorInformationFlashPoolAndReport) {
    Camera c;
    int noSensor = 0, withSensor = -1;
    sImageFlowChDescr got{};
    unsigned long flashBytes = 0, plainBytes = 0;
    uint32_t depthMeta = 0;
    c.run([&] {
        CTestFlow f;
        Filters k = give(f, 2, false, false);
        uint8_t info[20] = {};
        // The offsets are out of letter order: byte 0 is sensorA, 8 is sensorC, 9 is sensorB and
        // 16 is sensorD, and the 1 at byte 12 is the low byte of sensorWord. The differing values
        // expose a swap among the four.
        info[0] = 1, info[8] = 2, info[9] = 3, info[16] = 4, info[12] = 1;
        k.ic->sensorInfo = info;
        withSensor = f.GetSensorInfo(2);
        got = *f.Ch(2);
        // The 9 shows that a failed query clears what was there before: the call returns -1 and
        // sensorC becomes 0.
        f.Ch(4)->sensorC = 9;
        noSensor = f.GetSensorInfo(4);  // no capture filter: no sensor
        EXPECT_EQ(f.Ch(4)->sensorC, 0);
        // Flash metadata on channel 2 when the hardware has a flash.
        uint8_t hw[124] = {};
        // Byte 24 marks the flash; with it the AE metadata block grows from 8448 to 9384 bytes,
        // 936 more.
        hw[24] = 1;
        k.ic->hwInfo = hw;
        f.Setup(2);
        flashBytes = f.Ch(2)->pool[FILTER_AE][0]->BlockSizeGet(0);
        f.TearDown(2);
        // The recorder still copies the flash byte, so getting 8448 bytes shows that the result
        // decides.
        k.ic->hwResult = -1;  // a failed query: the plain size
        f.Setup(2);
        plainBytes = f.Ch(2)->pool[FILTER_AE][0]->BlockSizeGet(0);
        f.TearDown(2);
        depthMeta = f.GetDepthMetaDataBufferSize(3);
        // The captured text is global, so older output must go before the report is searched.
        fwtest::gPrinted.clear();
        f.Info(&CLogger::Print);
        delete k.ic;
    });
    EXPECT_EQ(withSensor, 0);
    EXPECT_EQ(noSensor, -1);
    EXPECT_EQ(got.sensorA, 1);
    EXPECT_EQ(got.sensorC, 2);
    EXPECT_EQ(got.sensorB, 3);
    EXPECT_EQ(got.sensorD, 4);
    EXPECT_EQ(got.sensorWord, 1u);
    EXPECT_EQ(flashBytes, 9384u);
    EXPECT_EQ(plainBytes, 8448u);
    EXPECT_EQ(depthMeta, 1508u);
    EXPECT_NE(fwtest::gPrinted.find("  Channels = 6\n"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("  SINK = "), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find(", [FlowSink]\n"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("  Channel 2:\n    IC = "), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("    AWB = (nil), [-]\n"), std::string::npos);
}

TEST(ImageFlow, ResetAndTheMutexOutlivingAFlowWhileChannelsAreSetUp) {
    Camera c;
    bool keptWhileSetUp = false, returnedAfter = false;
    uint32_t aeResets = 0, awbResets = 0, registration = 1;
    c.run([&] {
        auto* f = new CTestFlow;
        Filters k = give(*f, 0, true, false);
        f->EnableRegistration(0, 2);
        f->Reset(0);
        registration = f->Ch(0)->registrationMode;
        // Read before the flow is deleted, since its destructor deletes the counted filters.
        aeResets = k.ae->resets;
        awbResets = k.awb->resets + k.ltm->resets;
        f->Reset(9);  // past the channels: nothing
        ASSERT_NE(CImageFlow::mutex, nullptr);
        // Pretends a channel is still set up. The mutex is static and shared by flows, so the
        // destructor must leave it in place while the count is not 0.
        CImageFlow::channelSetupCnt = 1;
        delete f;
        keptWhileSetUp = CImageFlow::mutex != nullptr;
        CImageFlow::channelSetupCnt = 0;
        // Setting the count to 0 does not return the mutex by itself; that happens when a flow is
        // destroyed, so a second flow is made just to end.
        f = new CTestFlow;
        delete f;
        returnedAfter = CImageFlow::mutex == nullptr;
        delete k.ic;
    });
    EXPECT_EQ(registration, 0u);
    EXPECT_EQ(aeResets, 1u);
    EXPECT_EQ(awbResets, 2u);
    EXPECT_TRUE(keptWhileSetUp);
    EXPECT_TRUE(returnedAfter);
}

}  // namespace
}  // namespace camtest

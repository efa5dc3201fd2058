// This generation's flow: which wrapper serves which channel, the shape of
// each channel's filters, the flow-wide pools with their host blocks, face
// detection's map pool, the shared temporal-filter references, and the
// registration and noise-reduction buffers with their memory cache.
#include "camera/control/flow/image_flow_ridez.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "camera/control/algo/tests/algo_recorder.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/control/controller/tests/t2h_host.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread_mutex.h"

namespace camtest {
namespace {

// The host's side of the flow's blocks: each allocation (tag, size), each
// free, and what is still out.
struct HostBlocks {
    // A block as it was asked for. bytes is the requested size and not the rounded one that Malloc
    // takes from the heap, so tests can compare it with exact figures such as 13310.
    struct Block {
        uint32_t tag;
        size_t bytes;
        uint32_t cacheMode = 0;
    };
    // The hooks are plain function pointers, so they find their instance through this pointer. One
    // HostBlocks can be in use at a time: a second would take the hooks over, and its destructor
    // would leave this null for the first.
    static HostBlocks* current;
    // Keyed by address, so Free can tell a lent block from any other pointer. Tests take
    // out.size() as a base and look at the difference later; 0 means that all that was taken since
    // has been given back.
    std::map<void*, Block> out;
    // Granted requests in order. A free does not shorten the list and a refusal does not enter it,
    // so its size is the number of grants so far, unless a test clears it.
    std::vector<Block> allocated;
    std::vector<uint32_t> freed;
    // Counts pointers handed to Free that are not in out, which includes a block given back a
    // second time.
    size_t unknownFrees = 0;
    // Compared with the number of grants so far, not with the blocks still out. Setting it to
    // allocated.size() refuses the very next request; allocated.size() + 4 lets four more through.
    // The default is the largest size_t, which no test reaches.
    size_t failAfter = ~size_t{0};

    // The old hooks are saved before they are replaced. The object has to exist before the flow's
    // first request to the host and to outlast its last free, so tests declare it ahead of the
    // flow or tear the flow down before it goes.
    HostBlocks() {
        current = this;
        saved = CImageFlowRidez::sharedMemory;
        CImageFlowRidez::sharedMemory = {&Malloc, &Free};
    }
    // Hooks go back first, then whatever is still out is released to the heap, so a test that
    // finds a leak does not leak itself. These late releases do not enter freed.
    ~HostBlocks() {
        CImageFlowRidez::sharedMemory = saved;
        for (auto& [p, b] : out) std::free(p);
        current = nullptr;
    }
    static void* Malloc(size_t bytes, uint32_t tag, CObject*, uint32_t cacheMode) {
        HostBlocks& h = *current;
        // A refusal logs nothing, so the count stays at the limit and later requests are refused
        // as well, until a test raises failAfter again.
        if (h.allocated.size() >= h.failAfter) return nullptr;
        // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to
        // whole 4096-byte pages: 13310 bytes become (13310 + 4095) / 4096 = 4 pages, 16384 bytes.
        // The log below keeps 13310.
        void* p = std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096);
        h.allocated.push_back({tag, bytes, cacheMode});
        h.out[p] = {tag, bytes, cacheMode};
        return p;
    }
    static void Free(void* p) {
        HostBlocks& h = *current;
        auto it = h.out.find(p);
        // A pointer that was not lent is counted and left alone. Passing it to std::free would
        // crash the run instead of letting the test report the count.
        if (it == h.out.end()) {
            ++h.unknownFrees;
            return;
        }
        // The tag is logged before the erase, since the iterator and the tag behind it are gone
        // afterwards.
        h.freed.push_back(it->second.tag);
        std::free(p);
        h.out.erase(it);
    }
    CImageFlowRidez::sSharedMemory saved;
};
HostBlocks* HostBlocks::current = nullptr;

// The tag of a host block as the host sees it, written out apart from the
// flow's own helper.
constexpr uint32_t tag(const char (&t)[5]) {
    // First letter in the highest byte: "VKEY" gives 0x564B4559. The parameter is an array of five
    // chars, so the literal must have exactly four letters and its terminator, and shorter names
    // are padded, as in "FD--". Tags with fewer letters are written as plain numbers in the tests.
    return static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 | static_cast<uint32_t>(t[2]) << 8 |
           static_cast<uint32_t>(t[3]);
}

// A missing object becomes "-", so a filter that is absent on purpose can stand in an expected
// list beside the names of those that are there.
std::string nameOf(const CObject* o) { return o ? o->Name() : "-"; }

TEST(ImageFlowRidez, WrappersServeTheirChannelsByTheBootArgument) {
    struct Row {
        // Word 16 of the boot arguments, written before the flow is constructed so that the choice
        // of wrappers can follow it.
        uint32_t bootArg16;
        std::vector<std::string> parents;  // the wrapper of channels 0..5
    };
    const std::vector<Row> rows = {
        {0,
         {"ICWrapperMultiSyncCams", "ICWrapperMultiSyncCams", "ICWrapperDualFront", "ICWrapperDualFront",
          "ICWrapperMultiSyncCams", "ICWrapperMultiSyncDepth"}},
        {2,
         {"ICWrapperDualPrime", "ICWrapperDualPrime", "ICWrapperDualFront", "ICWrapperDualFront",
          "ICWrapperDualPrimeNew", "ICWrapperDualPrimeNew"}},
    };
    Camera c;
    // Results are gathered in variables outside the run and compared after it has returned. The
    // same pattern is used throughout: the lambda drives the flow, the expectations below it read
    // what was noted.
    std::vector<std::vector<std::string>> got;
    std::vector<uint64_t> multiSync;
    std::vector<uint32_t> modes;
    c.run([&] {
        for (const Row& row : rows) {
            CEnvironment env("env", 32, false);
            env.BootArgs()[16] = row.bootArg16;
            // The count is one more than the index written above, so that word 16 lies within the
            // copied arguments.
            env.BootArgsCopied(17);
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            modes.push_back(f.WrapperMode());
            std::vector<std::string> line;
            // One line holds the names of the wrappers that own the captures of channels 0 to 5,
            // with "-" for a channel without a capture.
            for (uint64_t ch = 0; ch < 6; ++ch) line.push_back(f.ICGet(ch) ? nameOf(f.ICGet(ch)->Parent()) : "-");
            got.push_back(line);
            if (row.bootArg16 == 0) {
                // Channel 4 is the rear wrapper's member 2: its start and stop.
                CImageCaptureRidezMultiSyncCams* cams = f.MultiSyncWrapper(4);
                f.SetupHardware(4);
                f.WaitHardware(4);
                // Read while the channel's hardware is up: member 2 must report channel 4 and be
                // active. After the teardown the same member must be inactive.
                multiSync.push_back(cams->Member(2)->Channel());
                multiSync.push_back(cams->ChannelActive(2));
                f.TeardownHardware(4);
                multiSync.push_back(cams->ChannelActive(2));
                f.Reset(4);
                multiSync.push_back(static_cast<uint64_t>(cams->MapToRCAMId(4)));
                // The front pair's wrapper finds channel 3 as its member 1.
                f.WaitHardware(3);
                multiSync.push_back(static_cast<uint64_t>(f.WrapperOfChannel(3)->MapToRCAMId(3)));
                EXPECT_EQ(f.SetupHardware(6), 0);  // past the channels: nothing
            } else {
                // The second rear pair starts its member 1 for channel 5 and
                // finds it by its channel.
                f.SetupHardware(5);
                f.WaitHardware(5);
                multiSync.push_back(f.DualPrime(true)->ChannelActive(1));
                multiSync.push_back(static_cast<uint64_t>(f.WrapperOfChannel(5)->MapToRCAMId(5)));
                f.TeardownHardware(5);
            }
            // Both rows end with this check, since the front pair keeps its own wrapper whatever
            // the boot argument selects for the others.
            multiSync.push_back(f.DualFront() == f.WrapperOfChannel(2));
        }
    });
    ASSERT_EQ(got.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(got[i], rows[i].parents) << rows[i].bootArg16;
    // Boot argument 0 gives wrapper mode 1, the multi-sync wrappers; boot argument 2 gives mode 0,
    // the dual-prime ones.
    EXPECT_EQ(modes, (std::vector<uint32_t>{1, 0}));
    // The first row notes six values: channel 4, active 1, inactive 0, member index 2, front
    // member index 1 and the front wrapper match. The second row notes the last three: active 1,
    // member index 1 and the match again.
    EXPECT_EQ(multiSync, (std::vector<uint64_t>{4, 1, 0, 2, 1, 1, 1, 1, 1}));
}

// The lens controller takes the focus actuator of a capture filter that
// has one, for channels 0 to 2, once; other channels keep no lens devices.
TEST(ImageFlowRidez, LensControllerTakesTheCaptureFiltersFocusActuator) {
    Camera c;
    bool one = false, three = false, four = false;
    c.run([&] {
        CAutoFocusAD5844 focus("Focus", nullptr, nullptr, CAutoFocusAD5844::kAddress, false);
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        // Only channels 1 and 4 are started. The actuator is attached to their members after the
        // set-up and before the wait, because the wait is the step in which the lens controller
        // looks for it.
        for (uint64_t ch : {1, 4}) f.SetupHardware(ch);
        f.MultiSyncWrapper(1)->Member(1)->AttachDevice(eDeviceFocus, &focus);
        f.MultiSyncWrapper(4)->Member(2)->AttachDevice(eDeviceFocus, &focus);
        // Channel 1 is waited for twice to show that its devices are taken once: the second wait
        // must not print the "already has" message counted below. Channel 3 has no actuator
        // attached.
        for (uint64_t ch : {1, 1, 3, 4}) f.WaitHardware(ch);
        one = f.LensControllerGet()->LensDeviceGet(1);
        three = f.LensControllerGet()->LensDeviceGet(3);
        four = f.LensControllerGet()->LensDeviceGet(4);
        for (uint64_t ch : {1, 4}) f.TeardownHardware(ch);
        // The actuator is a local object, so both members are made to forget it before the run
        // ends.
        f.MultiSyncWrapper(1)->Member(1)->AttachDevice(eDeviceFocus, nullptr);
        f.MultiSyncWrapper(4)->Member(2)->AttachDevice(eDeviceFocus, nullptr);
    });
    EXPECT_TRUE(one);
    EXPECT_FALSE(three);
    // The telling case: channel 4 does have an actuator attached, yet it lies outside channels 0
    // to 2 and so keeps no lens devices.
    EXPECT_FALSE(four);
    EXPECT_EQ(Camera::count("already has its lens devices"), 0u);
}

// The report names the three algorithm-control processors after the
// base's lines: "-" before the back end is made.
TEST(ImageFlowRidez, InfoNamesTheAlgorithmControlProcessors) {
    Camera c;
    size_t before = 0;
    c.run([&] {
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        f.Info();
        // The first report comes before the back end exists, so the sum must reach at least 2: one
        // line with the label and at least one "[-]" in place of a processor's name.
        before = Camera::count("  NoiClrProc = ") + Camera::count("[-]");
        f.CreateProcessBackEnd();
        f.Info();
        f.DeleteProcessBackEnd();
    });
    EXPECT_GE(before, 2u);
    // Two reports print the label twice. The processors' names below must be found once each,
    // since the first report had none to show.
    EXPECT_EQ(Camera::count("  NoiClrProc = "), 2u);
    EXPECT_EQ(Camera::count(", [FlowAlgoCtrlBayerProc]"), 1u);
    EXPECT_EQ(Camera::count(", [FlowAlgoCtrlNoiClrProc]"), 1u);
    EXPECT_EQ(Camera::count(", [FlowAlgoCtrlBESProc]"), 1u);
}

TEST(ImageFlowRidez, ChannelShapeFollowsTheChannelAndItsSensor) {
    Camera c;
    std::vector<std::string> shape;
    int childrenAfterFirst = 0, childrenAfterSecond = -1, childrenAfterDeInit = 0, childrenBefore = 0;
    c.run([&] {
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        f.CreateProcessBackEnd();
        f.SetupAE();
        f.SetupAWB();
        HostBlocks host;
        f.Ch(1)->sensorC = 1;  // focus statistics without the AF engine
        // Channel 4 gets both words and ends up as the one channel with an AFE processor. Channel
        // 1, with sensorC alone, shows "-" in that column of the expected table.
        f.Ch(4)->sensorC = 1, f.Ch(4)->sensorD = 1;
        f.Setup();
        // Taken after Setup, so the flow's pools are already among the children and the later
        // counts differ by the channels' own filters alone.
        childrenBefore = f.ChildTot();
        for (uint64_t ch = 0; ch < 6; ++ch) f.Init(ch);
        childrenAfterFirst = f.ChildTot();
        // A second Init of a channel that has its filters. The child count must not move, or the
        // first set of filters would be left behind by the single DeInit that follows.
        f.Init(3);
        childrenAfterSecond = f.ChildTot();
        for (uint64_t ch = 0; ch < 6; ++ch) {
            // The six columns are exposure, white balance, LTM, depth histogram, AFE processor and
            // ISP engine client, in the order of the expected rows.
            const sImageFlowChDescr& r = *f.Ch(ch);
            shape.push_back(nameOf(r.hAE) + " " + nameOf(r.hAWB) + " " + nameOf(r.hLTM) + " " + nameOf(r.hDepthHist) +
                            " " + nameOf(f.ChRidez(ch)->afeProc) + " " + nameOf(f.ChRidez(ch)->pIspEngClient));
        }
        for (uint64_t ch = 0; ch < 6; ++ch) f.DeInit(ch);
        childrenAfterDeInit = f.ChildTot();
        f.TearDown();
        f.DeleteProcessBackEnd();
    });
    // Channels 0, 1, 4 and 5 share exposure filter 00, and 0, 1 and 4 also share white balance 00.
    // Channel 2 has its own pair. Channel 3 has an infrared exposure filter and no white balance,
    // and channel 5 is the one with a depth histogram. The engine client is per channel.
    EXPECT_EQ(shape, (std::vector<std::string>{
                         "FlowAE00 FlowAWBBRGB00 FlowLTM - - FlowIspEngClient00",
                         "FlowAE00 FlowAWBBRGB00 FlowLTM - - FlowIspEngClient01",
                         "FlowAE02 FlowAWBFRGB02 FlowLTM - - FlowIspEngClient02",
                         "FlowAEIR03 - - - - FlowIspEngClient03",
                         "FlowAE00 FlowAWBBRGB00 FlowLTM - FlowAFEProc04 FlowIspEngClient04",
                         "FlowAE00 - - FlowDepthHist05 - FlowIspEngClient05",
                     }));
    EXPECT_GT(childrenAfterFirst, childrenBefore);
    EXPECT_EQ(childrenAfterSecond, childrenAfterFirst);  // Init twice creates nothing
    EXPECT_EQ(childrenAfterDeInit, childrenBefore);
}

TEST(ImageFlowRidez, SetupTakesTheSevenHostBlocksAndTearDownGivesThemBack) {
    Camera c;
    std::vector<std::pair<uint32_t, size_t>> firstCycle, secondCycle;
    std::vector<uint32_t> freed;
    // Start values are chosen to fail the checks below, so a run that stops before the assignments
    // cannot pass by accident.
    size_t outAfter = 1, unknown = 1;
    unsigned long meshBytes = 0;
    int poolsAfter = -1, poolsBefore = 0;
    c.run([&] {
        HostBlocks host;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        poolsBefore = f.ChildTot();
        // The second round shows that TearDown leaves the flow fit for another Setup, with the
        // same blocks of the same sizes in the same order.
        for (int cycle = 0; cycle < 2; ++cycle) {
            // Only the list of grants is emptied for each round. The list of frees runs on over
            // both, which is why 14 are expected at the end: seven blocks, two times.
            host.allocated.clear();
            EXPECT_EQ(f.Setup(), 0);
            // Read inside the loop while the pool exists; TearDown takes the pools away again.
            meshBytes = f.CommonPool(kPoolMeshGrid)->BlockSizeGet(0);
            // Each common pool's buffers and planes, as the flow lays them out.
            struct Shape {
                uint32_t pool;
                unsigned long count, blocks;
            };
            for (Shape k : {Shape{kPoolMeshGrid, 10, 1},
                            {kPoolVFlowPDE, 16, 1},
                            {kPoolFVMeta, 12, 1},
                            {kPoolRastScale1, 3, 2},
                            {kPoolTileScale2To5Still, 4, 4},
                            {kPoolCarBuf, 3, 1},
                            {kPoolPCENORMDX, 4, 1},
                            {kPoolAuxsclPyrUV, 5, 4}}) {
                EXPECT_EQ(f.CommonPool(k.pool)->BufferCount(), k.count) << k.pool;
                EXPECT_EQ(f.CommonPool(k.pool)->BlockCount(), k.blocks) << k.pool;
            }
            auto& list = cycle == 0 ? firstCycle : secondCycle;
            for (auto b : host.allocated) list.push_back({b.tag, b.bytes});
            EXPECT_EQ(f.TearDown(), 0);
            // A repeated TearDown must answer 0 and free nothing more. A double free would show in
            // unknownFrees or push the number of frees above 14.
            EXPECT_EQ(f.TearDown(), 0);  // once torn down: nothing more
        }
        freed = host.freed;
        outAfter = host.out.size();
        unknown = host.unknownFrees;
        poolsAfter = f.ChildTot();
    });
    // Each block holds its pool's buffers at the pool's alignment, with room
    // to align the first.
    const std::vector<std::pair<uint32_t, size_t>> want = {
        {tag("VKEY"), 199806}, {tag("PAFD"), 115326},  {tag("PAFS"), 64126},   {tag("GMSL"), 13310},
        {tag("GMSB"), 128254}, {tag("NMDX"), 2457726}, {tag("VRAW"), 1376382},
    };
    // Each wanted size is a multiple of 64 with 126 bytes more: 199806 is 199680 + 126 and 13310
    // is 13184 + 126. The order matters too, since the comparison is on the whole list.
    EXPECT_EQ(firstCycle, want);
    EXPECT_EQ(secondCycle, want);
    EXPECT_EQ(meshBytes, 109344u);
    EXPECT_EQ(freed.size(), 14u);
    EXPECT_EQ(outAfter, 0u);
    EXPECT_EQ(unknown, 0u);
    // The child count is back where it was before the first Setup, so no pool object outlives its
    // TearDown.
    EXPECT_EQ(poolsAfter, poolsBefore);
}

TEST(ImageFlowRidez, AHostRefusingABlockFailsSetupWithoutStoppingTheFirmware) {
    Camera c;
    int result = 0;
    bool poolMissing = false, othersThere = false;
    size_t outAfter = 1;
    c.run([&] {
        HostBlocks host;
        host.failAfter = 3;  // VKEY, PAFD and PAFS given; GMSL on refused
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        result = f.Setup();
        // Pools that depend on a refused block must be null rather than left without memory, so
        // that users can test for them.
        poolMissing = f.CommonPool(kPoolPCEALGOB) == nullptr && f.CommonPool(kPoolDownScaleRaw) == nullptr;
        // Setup goes on after a refusal. A pool whose block was granted, and the mesh pool, are
        // there although the result is -1.
        othersThere = f.CommonPool(kPoolPCEAFSCORE) != nullptr && f.CommonPool(kPoolMeshGrid) != nullptr;
        // TearDown has to cope with a half-finished Setup and give the three granted blocks back.
        f.TearDown();
        outAfter = host.out.size();
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(poolMissing);
    EXPECT_TRUE(othersThere);
    EXPECT_EQ(outAfter, 0u);
    // The message names the first block refused; 13310 is the size of the GMSL block in the full
    // set-up.
    EXPECT_NE(fwtest::gPrinted.find("Flow: descrCommon->pdeGmsLoopInBuffer: no host block of 13310 bytes"),
              std::string::npos);
}

TEST(ImageFlowRidez, FaceDetectionMapPoolFollowsTheChannelsThatUseIt) {
    Camera c;
    std::vector<bool> pool;
    std::vector<int> algoEnable;
    std::vector<uint32_t> tags;
    c.run([&] {
        HostBlocks host;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        f.CreateProcessBackEnd();
        f.Setup();
        for (uint64_t ch : {0, 2}) f.Ch(ch)->bFDAllowed = 1;  // as after set-up
        f.ConfigZerx(1, 0);                                   // the AI camera has channel 0
        f.FDEnable(0, 1);
        // First sample: the pool must not exist, because channel 0 is taken by the AI camera and
        // enabling face detection there has no effect. Once the camera lets go, the same call
        // makes the pool.
        pool.push_back(CImageFlow::fdMapPool != nullptr);
        f.ConfigZerx(0, 0);
        f.FDEnable(0, 1);
        pool.push_back(CImageFlow::fdMapPool != nullptr);
        f.FDEnable(2, 1);
        f.FDEnable(2, 1);  // again: counted once
        // Checked for null before it is read. A failing ASSERT leaves only the lambda, so the code
        // after it in the run is skipped.
        const CAlgoControl* algo = f.AlgoControlGet();
        ASSERT_NE(algo, nullptr);
        algoEnable.push_back(algo->FaceDetection(0)->enable);
        algoEnable.push_back(algo->FaceDetection(2)->enable);
        // Channel 2 still uses face detection, so the pool must survive this. It goes when channel
        // 2 is disabled as well.
        f.FDDisable(0, 1);
        algoEnable.push_back(algo->FaceDetection(0)->enable);
        algoEnable.push_back(algo->FaceDetection(2)->enable);
        pool.push_back(CImageFlow::fdMapPool != nullptr);
        f.FDDisable(2, 1);
        pool.push_back(CImageFlow::fdMapPool != nullptr);
        // One disable more than there were enables: the active count must stop at 0. A negative
        // count would upset the next enable.
        f.FDDisable(2, 1);
        EXPECT_EQ(CImageFlow::fdActiveCnt, 0);
        for (auto b : host.allocated) tags.push_back(b.tag);
        f.TearDown();
        f.DeleteProcessBackEnd();
    });
    // Camera on channel 0: no pool; after the camera lets go: pool; channel 0 disabled: still
    // there; channel 2 disabled: gone.
    EXPECT_EQ(pool, (std::vector<bool>{false, true, true, false}));
    // Algorithm control's face-detection enable follows each channel's.
    EXPECT_EQ(algoEnable, (std::vector<int>{1, 1, 0, 1}));
    // Four calls asked for face detection, one of them blocked and one repeated, yet the host saw
    // a single request for the block.
    EXPECT_EQ(std::count(tags.begin(), tags.end(), tag("FD--")), 1);
    EXPECT_NE(fwtest::gPrinted.find("Config FD 1 (DaDiv 0)\n"), std::string::npos);
}

TEST(ImageFlowRidez, SharedTemporalReferencesGrowToTheCountAndRefuseALargerSize) {
    Camera c;
    std::vector<size_t> blocksAfter;
    void *first = nullptr, *second = nullptr, *third = nullptr, *larger = nullptr, *other = nullptr;
    size_t outAfterFree = 1;
    bool keptWhileHeld = false;
    c.run(
        [&] {
            HostBlocks host;
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            f.Setup();
            // Blocks taken by Setup are outside the comparison; the numbers below count those of
            // the temporal-filter sets.
            const size_t base = host.out.size();
            // A first request past any pipeline makes no set (its sizes would overflow).
            EXPECT_EQ(f.CTFBufferMalloc(0, 0xFFFFFFFFu, 0xFFFFFFFFu, true, true, 4, true), nullptr);
            EXPECT_EQ(host.out.size(), base);
            // Each new set costs four host blocks. The first two channels bring the difference to
            // 4 and then to 8.
            first = f.CTFBufferMalloc(0, 1920, 1080, true, true, 4, true);
            blocksAfter.push_back(host.out.size() - base);
            second = f.CTFBufferMalloc(1, 1920, 1080, true, true, 4, true);
            blocksAfter.push_back(host.out.size() - base);
            third = f.CTFBufferMalloc(4, 1280, 720, true, true, 4, true);  // smaller: the set serves it
            blocksAfter.push_back(host.out.size() - base);
            larger = f.CTFBufferMalloc(2, 4032, 3024, true, true, 4, true);
            other = f.CTFBufferMalloc(2, 1920, 1080, true, false, 4, true);  // without scale 0: not this set
            // A zero width is refused with null. Like the two requests above it, the larger size
            // and the one without scale 0, it must leave the block count at 8.
            EXPECT_EQ(f.CTFBufferMalloc(2, 0, 1080, true, true, 4, true), nullptr);
            blocksAfter.push_back(host.out.size() - base);
            // Two of the three users let go. Channel 4 still counts as a user, so all eight blocks
            // must stay.
            f.CTFBufferFree(0, true);
            f.CTFBufferFree(1, true);
            blocksAfter.push_back(host.out.size() - base);
            // The last user, while a filter still holds a reference: the set stays.
            CBuffer* held = f.CommonPool(kPoolTileScale1)->Get(0);
            // Freeing for the last user fails with -1 while a buffer is lent, and the memory stays
            // valid under the filter that holds it. After the buffer is returned the same call
            // succeeds.
            keptWhileHeld = f.CTFBufferFree(4, true) == -1 && host.out.size() - base == 8;
            f.CommonPool(kPoolTileScale1)->Return(held);
            EXPECT_EQ(f.CTFBufferFree(4, true), 0);
            outAfterFree = host.out.size() - base;
            f.TearDown();
            f.DeleteProcessBackEnd();
        },
        3000000);  // the bounded wait is about a second
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    // Two channels that each need a set of their own must not be handed the same reference.
    EXPECT_NE(first, second);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(larger, nullptr);
    EXPECT_EQ(other, nullptr);
    // In order: after the first request, after the second, after the smaller third, after the
    // refusals, and after two of the three users have gone.
    EXPECT_EQ(blocksAfter, (std::vector<size_t>{4, 8, 8, 8, 8}));
    EXPECT_TRUE(keptWhileHeld);
    EXPECT_EQ(outAfterFree, 0u);
    EXPECT_NE(fwtest::gPrinted.find("shared temporal-filter references of 4032x3024"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("Flow: temporal-filter set still lends 1 of 2 buffers: kept"), std::string::npos);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

using Node = CImageFlowRidez::eNode;
// The nodes whose slots boundOn adds up. kIC and kFod, which the wiring table further down also
// uses, are not among them.
constexpr Node kNodes[] = {Node::kAE,  Node::kAF,   Node::kAWB,   Node::kLSC,    Node::kTone, Node::kDPC,
                           Node::kLTM, Node::kPDAF, Node::kFV,    Node::kFEStat, Node::kPDE,  Node::kPCE,
                           Node::kGDR, Node::kAlgo, Node::kVFlow, Node::kSFlow,  Node::kUA,   Node::kVisRes,
                           Node::kNCC, Node::kKey,  Node::kSink,  Node::kDepth,  Node::kLC};

// What algorithm control, a running filter, has at (kind, channel, port, index).
const void* algoBound(const CImageFlowRidez& f, CBoundFilter::eKind kind, uint64_t ch, uint32_t port, uint32_t index) {
    // A channel, port and index are first turned into the filter's flat slot number, then the slot
    // is read. Before the back end is made there is no algorithm control, and the answer is null,
    // the same as for an empty slot.
    const CAlgoControl* a = f.AlgoControlGet();
    if (!a) return nullptr;
    if (kind == CBoundFilter::kInput) return a->InputPipe(a->InputIndexGet(ch, port, index));
    if (kind == CBoundFilter::kOutput) return a->OutputPipe(a->OutputIndexGet(ch, port, index));
    return a->Pool(a->PoolIndexGet(ch, port, index));
}

// What a back-end filter (frame history, the flows, the sink) has at
// (kind, channel, port, index); the sink has inputs only.
const void* multiBound(const CMultiFilter* m, CBoundFilter::eKind kind, uint64_t ch, uint32_t port, uint32_t index) {
    if (!m) return nullptr;
    if (kind == CBoundFilter::kInput) return m->InputPipe(m->InputIndexGet(ch, port, index));
    if (kind == CBoundFilter::kOutput) return m->OutputPipe(m->OutputIndexGet(ch, port, index));
    return m->Pool(m->PoolIndexGet(ch, port, index));
}

const void* backEndBound(const CImageFlowRidez& f, Node n, CBoundFilter::eKind kind, uint64_t ch, uint32_t port,
                         uint32_t index) {
    // Null when the channel has no such filter, so callers see a missing filter and an unbound
    // slot alike.
    CIOObject* o = f.BackEndNode(n, ch);
    if (!o) return nullptr;
    // The sink is a CMultiSink and has to be cast as such before the general cast below. For
    // outputs and pools it answers null, as it has inputs alone.
    if (n == Node::kSink) {
        auto* s = static_cast<CMultiSink*>(o);
        return kind == CBoundFilter::kInput ? s->InputPipe(s->InputIndexGet(ch, port, index)) : nullptr;
    }
    return multiBound(static_cast<CMultiFilter*>(o), kind, ch, port, index);
}

// Every slot a filter has bound.
size_t boundSlots(const CIOObject* o) {
    // Walks the filter's whole slot range and not one channel's share. For a filter shared by
    // several channels the number covers all of them, so it is useful for comparing before with
    // after. A null object counts 0.
    size_t n = 0;
    for (unsigned long i = 0; o && i < o->Inputs(); ++i) n += o->InputPipe(i) != nullptr;
    for (unsigned long i = 0; o && i < o->Outputs(); ++i) n += o->OutputPipe(i) != nullptr;
    for (unsigned long i = 0; o && i < o->Pools(); ++i) n += o->Pool(i) != nullptr;
    return n;
}

// What a single-channel filter (the statistics filter) has at (kind, index).
const void* filterBound(const CFilter* f, CBoundFilter::eKind kind, uint32_t index) {
    // Single-channel filters take the slot number directly, without a channel or port.
    if (!f) return nullptr;
    if (kind == CBoundFilter::kInput) return f->InputPipe(index);
    if (kind == CBoundFilter::kOutput) return f->OutputPipe(index);
    return f->Pool(index);
}

size_t filterBoundCount(const CFilter* f) {
    // Looks at the first eight slots of each kind; a null filter counts 0.
    size_t n = 0;
    for (uint32_t i = 0; f && i < 8; ++i)
        for (auto kind : {CBoundFilter::kInput, CBoundFilter::kOutput, CBoundFilter::kPool})
            n += filterBound(f, kind, i) != nullptr;
    return n;
}

size_t boundOn(const CImageFlowRidez& f, uint64_t ch) {
    // One number for everything a channel's graph has connected. A slot reached by two routes
    // would be counted twice, which does no harm: the number is compared with itself before and
    // after, or with a wide margin.
    size_t n =
        filterBoundCount(f.FEStatGet(ch)) + filterBoundCount(f.ToneCurveGet(ch)) + filterBoundCount(f.LSCGet(ch));
    for (Node k : kNodes) {
        if (CBoundFilter* s = f.Node(k, ch)) n += s->BoundCount();
        n += boundSlots(f.BackEndNode(k, ch));
    }
    // Algorithm control has its inputs in several groups, given as the port, while its outputs and
    // pools are all on port 0.
    for (uint32_t g = 0; g < CAlgoControl::kGroups; ++g)
        for (uint32_t i = 0; i < CAlgoControl::kInputsPerGroup; ++i)
            n += algoBound(f, CBoundFilter::kInput, ch, g, i) != nullptr;
    for (uint32_t i = 0; i < CAlgoControl::kOutputs; ++i) n += algoBound(f, CBoundFilter::kOutput, ch, 0, i) != nullptr;
    for (uint32_t i = 0; i < CAlgoControl::kPoolPorts; ++i) n += algoBound(f, CBoundFilter::kPool, ch, 0, i) != nullptr;
    return n;
}

// The flow as the stream controller drives it up to a channel's graph.
void buildBackEnd(CImageFlowRidez& f) {
    // The processors come first, then the pools, then exposure and white balance. Setup asks the
    // host for its blocks, so callers have a HostBlocks in place before they call this.
    f.CreateProcessBackEnd();
    f.Setup();
    f.SetupAE();
    f.SetupAWB();
}

TEST(ImageFlowRidez, ChannelGraphBindsAndUnbindsEverythingAndTearsDownClean) {
    Camera c;
    std::vector<size_t> boundBefore, boundSetUp, boundAfter;
    std::vector<int> childrenBefore, childrenAfter;
    std::vector<std::string> wired;
    size_t fvOutputsAfter = 1;
    c.run([&] {
        HostBlocks host;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        buildBackEnd(f);
        // Channels are handled one after the other, each torn down before the next is set up.
        // Comparing whole-filter slot counts works because no other channel's graph is connected
        // meanwhile.
        for (uint64_t ch : {0, 3, 5, 0}) {  // channel 0 twice: a second cycle the same
            f.Init(ch);
            // Children and slots are counted after Init, so what ChannelSetup and Bind add is all
            // that Unbind and ChannelTearDown have to take away.
            childrenBefore.push_back(f.ChildTot());
            boundBefore.push_back(boundOn(f, ch));
            ASSERT_EQ(f.ChannelSetup(ch, 3), 0);
            // The count of set-up channels is a static of the base class; it must go to 1 here and
            // to 0 after the tear-down, in each round.
            EXPECT_EQ(CImageFlow::channelSetupCnt, 1);
            f.Bind(ch);
            boundSetUp.push_back(boundOn(f, ch));
            const sImageFlowChDescr& r = *f.Ch(ch);
            // The names are noted in channel 0's first round only, otherwise the second round
            // would double the list.
            if (ch == 0 && wired.empty()) {
                wired.push_back(
                    nameOf(static_cast<const CObject*>(backEndBound(f, Node::kFV, CBoundFilter::kOutput, 0, 0, 2))));
                wired.push_back(
                    nameOf(static_cast<const CObject*>(backEndBound(f, Node::kSink, CBoundFilter::kInput, 0, 0, 7))));
                wired.push_back(
                    nameOf(static_cast<const CObject*>(f.Node(Node::kPDE, 0)->Bound(CBoundFilter::kInput, 0, 0, 0))));
                wired.push_back(
                    nameOf(static_cast<const CObject*>(backEndBound(f, Node::kLTM, CBoundFilter::kOutput, 0, 0, 0))));
                wired.push_back(nameOf(r.pool[FILTER_KEY][0]));
                wired.push_back(nameOf(r.pool[FILTER_FESTAT][0]));
                // Each flow takes its group's pools: the still flow its own statistics.
                for (Node flow : {Node::kVFlow, Node::kSFlow})
                    wired.push_back(
                        nameOf(static_cast<const CObject*>(backEndBound(f, flow, CBoundFilter::kPool, 0, 0, 8))));
            }
            if (ch == 3) {
                EXPECT_EQ(f.BackEndNode(Node::kLTM, 3), nullptr);
                // Shared pools in their entries, and pipes at their depths.
                const std::vector<std::pair<uint32_t, uint32_t>> shared = {
                    {23, kPoolTileScale0}, {25, kPoolTileScale2}, {16, kPoolDownScaleRaw}, {31, kPoolClrBeTile}};
                for (auto [entry, pool] : shared)
                    EXPECT_EQ(r.pool[FILTER_VIDEOFLOW][entry], f.CommonPool(pool)) << entry;
                EXPECT_EQ(r.pool[FILTER_STILLFLOW][25], f.CommonPool(kPoolTileScale2To5Still));
                struct Depth {
                    uint32_t group, entry;
                    int depth;
                };
                // Each triple is a pipe's group, its entry and the number of items it can hold, so
                // {5, 0, 16} expects sixteen places in the first pipe of group 5.
                for (Depth k : {Depth{25, 1, 1}, {5, 4, 8}, {5, 0, 16}, {21, 0, 2}, {0, 13, 4}, {13, 2, 5}, {0, 0, 3}})
                    EXPECT_EQ(r.pipe[k.group][k.entry]->Depth(), k.depth) << k.group << "/" << k.entry;
                // Face detection on the algorithm path leaves the depth outputs alone.
                CBoundFilter* pde = f.Node(Node::kPDE, 3);
                // The flag is set by hand because the test skips whatever would allow face
                // detection on the channel. The second argument of FDEnable is a set of bits: 1
                // for the algorithm path, 2 for the depth path, and 3 in the disable below takes
                // away both.
                f.Ch(3)->bFDAllowed = 1;
                f.FDEnable(3, 1);
                EXPECT_EQ(pde->Bound(CBoundFilter::kOutput, 3, 0, 2), nullptr);
                auto modelsAsked = [] {
                    // Success and failure messages are both counted, since the question is whether
                    // the two networks were asked to load, not whether models are available in the
                    // rig.
                    return Camera::count("FD: the models could not be enabled") + Camera::count("FD: enabled models") +
                           Camera::count("AD: the models could not be enabled") + Camera::count("AD: enabled models");
                };
                EXPECT_EQ(modelsAsked(), 0u);
                // Face detection on the depth path has both networks load their models.
                f.FDEnable(3, 2);
                EXPECT_EQ(modelsAsked(), 2u);
                EXPECT_EQ(pde->Bound(CBoundFilter::kOutput, 3, 0, 2), r.pipe[FILTER_PDEPROC][2]);
                EXPECT_EQ(pde->Bound(CBoundFilter::kOutput, 3, 0, 3), r.pipe[FILTER_PDEPROC][3]);
                f.FDDisable(3, 3);
                EXPECT_EQ(pde->Bound(CBoundFilter::kOutput, 3, 0, 3), nullptr);
                // The flow was made with six channels, so 6 is the first index past the end and
                // must give null rather than a record behind the last one.
                EXPECT_EQ(f.ChRidez(6), nullptr);
                EXPECT_EQ(f.Ch(6), nullptr);
            }
            if (ch == 5) {
                // Channel 5 is given no lens controller node.
                EXPECT_EQ(f.Node(Node::kLC, 5), nullptr);
            }
            f.Unbind(ch);
            // Slots are counted after Unbind and before ChannelTearDown, while the filters still
            // exist to be asked.
            boundAfter.push_back(boundOn(f, ch));
            fvOutputsAfter = 0;
            // The frame history outlives the channel's pipes. An output still bound when
            // ChannelTearDown deletes them would be left pointing at a pipe that is gone.
            for (uint32_t pin = 0; pin < framevault::kOutputs; ++pin)
                fvOutputsAfter += backEndBound(f, Node::kFV, CBoundFilter::kOutput, ch, 0, pin) != nullptr;
            f.ChannelTearDown(ch);
            EXPECT_EQ(CImageFlow::channelSetupCnt, 0);
            childrenAfter.push_back(f.ChildTot());
        }
        // All six are de-initialised, also channels 1, 2 and 4, on which Init was not called.
        for (uint64_t ch = 0; ch < 6; ++ch) f.DeInit(ch);
        f.TearDown();
        f.DeleteProcessBackEnd();
    });
    EXPECT_EQ(wired, (std::vector<std::string>{"FlowFrameVaultLTM00", "FlowICSink00", "FlowVFlowFVRscl00",
                                               "FlowltmOut00", "FlowKey00keyPool", "FlowFEStat0000FEStatsAll",
                                               "FlowVFlow00VFlowhithStat", "FlowVFlow00SFlowhithStat"}));
    // A lower limit instead of an exact count: binding must add more than 50 slots on every
    // channel tried, which catches a Bind that does next to nothing without fixing the size of
    // each graph.
    for (size_t i = 0; i < boundSetUp.size(); ++i) EXPECT_GT(boundSetUp[i], boundBefore[i] + 50) << i;
    EXPECT_EQ(boundAfter, boundBefore);
    EXPECT_EQ(fvOutputsAfter, 0u);  // outputs unbound before their pipes go
    EXPECT_EQ(childrenAfter, childrenBefore);
}

TEST(ImageFlowRidez, HostPoolIdsOfThisGeneration) {
    Camera c;
    std::vector<std::string> got;
    c.run([&] {
        HostBlocks blocks;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        buildBackEnd(f);
        f.Init(1);
        f.ChannelSetup(1, 3);
        sImageFlowChDescr& r = *f.Ch(1);
        // Serves as a marker that is compared by address: it is not null and equals no real pool
        // of the channel.
        auto* host = reinterpret_cast<CBufferPool*>(&f);
        struct Row {
            uint32_t id, group, entry;
        };
        // An id can fill more than one entry: 5, 8 and 23 are each listed with two places, and
        // each place is checked by itself.
        for (Row k :
             {Row{5, 18, 18}, {5, 20, 18}, {7, 20, 2}, {8, 5, 0}, {8, 0, 11}, {23, 20, 30}, {23, 33, 1}, {29, 36, 0}}) {
            CBufferPool* before = r.pool[k.group][k.entry];
            f.BindDynamicBufferPool(1, k.id, host);
            got.push_back(r.pool[k.group][k.entry] == host ? "set" : "unset");
            // The pool that was there is bound again, so the marker is out of the graph before the
            // next row and before the tear-down.
            f.BindDynamicBufferPool(1, k.id, before);
        }
        // Ids that must change nothing in this generation. All pool groups are searched, because a
        // wrong id could have landed the marker in some entry no one would think of. Groups
        // without a table are passed over.
        for (uint32_t id : {10u, 11u, 18u, 25u, 27u, 28u, 30u, 40u}) {
            f.BindDynamicBufferPool(1, id, host);
            bool any = false;
            for (uint32_t g = 0; g < FILTER_COUNT; ++g)
                for (uint32_t i = 0; r.pool[g] && i < kFlowPoolGroupSize[g]; ++i) any |= r.pool[g][i] == host;
            got.push_back(any ? "set" : "unset");
        }
        f.ChannelTearDown(1);
        f.DeInit(1);
    });
    EXPECT_EQ(got, (std::vector<std::string>{"set", "set", "set", "set", "set", "set", "set", "set", "unset", "unset",
                                             "unset", "unset", "unset", "unset", "unset", "unset"}));
}

TEST(ImageFlowRidez, OutsideInputsSessionStatusAndStreamingMode) {
    Camera c;
    std::vector<bool> routed;
    // Filled with 0xAB and made 20 bytes longer than the 180-byte record, so a write past the
    // record's end shows in the byte behind it.
    std::vector<uint8_t> status(200, 0xAB);
    uint32_t mode = 0;
    c.run([&] {
        HostBlocks blocks;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        buildBackEnd(f);
        // Declared after the flow and therefore destroyed before it. The same six ids are bound to
        // null below, so the flow has let go of the pipe by then.
        CPipe pipeObject("Outside", nullptr, 2);
        CPipe* pipe = &pipeObject;
        for (uint32_t input : {2u, 3u, 4u, 6u, 1u, 5u}) f.BindInput(2, input, pipe);
        // Four slots are looked at, in three filters; all of them must hold the one pipe that was
        // bound through BindInput.
        routed = {f.Node(Node::kUA, 2)->Bound(CBoundFilter::kInput, 2, 0, 0) == pipe,
                  backEndBound(f, Node::kFV, CBoundFilter::kInput, 2, 0, 1) == pipe,
                  f.Node(Node::kUA, 2)->Bound(CBoundFilter::kInput, 2, 0, 1) == pipe,
                  f.Node(Node::kPDE, 2)->Bound(CBoundFilter::kInput, 2, 0, 6) == pipe};
        for (uint32_t input : {2u, 3u, 4u, 6u, 1u, 5u}) f.BindInput(2, input, nullptr);
        EXPECT_EQ(f.MultiCamSesionStatusGet(status.data()), 0);
        // A null destination is answered with -1 instead of being written to.
        EXPECT_EQ(f.MultiCamSesionStatusGet(nullptr), -1);
        f.StreamingModeSet(2, 3, true, true);
        // The mode is read back unchanged, and the call also sets the channel's flag for
        // statistics through algorithm control.
        mode = f.StreamingModeGet(2);
        EXPECT_EQ(f.Ch(2)->bStatAlgoControl, 1);
        f.TearDown();
        f.DeleteProcessBackEnd();
    });
    EXPECT_EQ(routed, std::vector<bool>(4, true));
    EXPECT_EQ(std::count(status.begin(), status.begin() + 180, 0), 180);
    EXPECT_EQ(status[180], 0xAB);  // the record's 180 bytes and no more
    EXPECT_EQ(mode, 3u);
}

// Who posts into each pipe of a channel and who takes from it, written out
// from the graph's pipe list (the capture side is the capture stand-in's,
// which keeps no record, and is left out).
TEST(ImageFlowRidez, EveryPipeJoinsItsProducerToItsConsumer) {
    // One end of a pipe: the filter, and the port and index of its slot.
    struct End {
        Node node;
        uint8_t port, index;
    };
    // Marks an end that is not checked here, such as the capture's side of a pipe, which is
    // compared separately further down.
    constexpr End kNo = {Node::kIC, 0, 0};
    struct Row {
        const char* pipe;
        End from, to;
    };
    // Pipe name, producer, consumer. The name is the middle part of the object's full name,
    // without the flow's prefix and the channel number. Rows whose port is 1 at algorithm control
    // go to its second input group.
    const std::vector<Row> rows = {
        {"ICOut", kNo, kNo},
        {"ICStatOut0", kNo, {Node::kFEStat, 0, 0}},
        {"ICLSCOut", kNo, {Node::kLSC, 0, 0}},
        {"ICVisionRes", kNo, {Node::kVisRes, 0, 0}},
        {"IC2LC", kNo, {Node::kLC, 0, 0}},
        {"ICSink", kNo, {Node::kSink, 0, 7}},
        {"IC2AE", kNo, {Node::kAE, 0, 4}},
        {"IC2AF", kNo, {Node::kAF, 0, 5}},
        {"AE2IC", {Node::kAE, 0, 0}, kNo},
        {"AF2IC", {Node::kAF, 0, 0}, kNo},
        {"AF2LC", {Node::kAF, 0, 1}, {Node::kLC, 0, 3}},
        {"AF2DEPTH", {Node::kAF, 0, 2}, {Node::kDepth, 0, 0}},
        {"CAF2PDAF", {Node::kAF, 0, 4}, {Node::kPDAF, 0, 2}},
        {"AWB2IC", {Node::kAWB, 0, 0}, kNo},
        {"AWB2Algo", {Node::kAWB, 0, 1}, {Node::kAlgo, 1, 1}},
        {"LSCOut", {Node::kLSC, 0, 0}, kNo},
        {"FrameVaultOut", {Node::kFV, 0, 0}, {Node::kAlgo, 1, 6}},
        {"FrameVaultSink", {Node::kFV, 0, 1}, {Node::kSink, 0, 3}},
        {"FrameVaultLTM", {Node::kFV, 0, 2}, {Node::kAlgo, 1, 0}},
        {"FrameVaultStripProcess", {Node::kFV, 0, 4}, {Node::kUA, 0, 0}},
        {"FrameVault2SPD", {Node::kFV, 0, 7}, {Node::kPDE, 0, 4}},
        {"gammaOut", {Node::kTone, 0, 0}, {Node::kAlgo, 1, 3}},
        {"hdrOut", {Node::kTone, 0, 1}, {Node::kAE, 0, 1}},
        {"dpcSettingsOut", {Node::kDPC, 0, 0}, {Node::kAlgo, 1, 2}},
        {"ltmOut", {Node::kLTM, 0, 0}, {Node::kFV, 0, 2}},
        {"ICPDAFToCAF", {Node::kPDAF, 0, 0}, {Node::kAF, 0, 2}},
        {"Stat2AE", {Node::kFEStat, 0, 0}, {Node::kAE, 0, 0}},
        {"Stat2AF", {Node::kFEStat, 0, 1}, {Node::kAF, 0, 0}},
        {"Stat2AWB", {Node::kFEStat, 0, 2}, {Node::kAWB, 0, 0}},
        {"Stat2LSC", {Node::kFEStat, 0, 5}, {Node::kLSC, 0, 1}},
        {"PDE2Sink", {Node::kPDE, 0, 0}, {Node::kSink, 0, 2}},
        {"PDE2IC", {Node::kPDE, 0, 1}, kNo},
        {"PDEDxPDAF", {Node::kPDE, 0, 5}, {Node::kPDAF, 0, 1}},
        {"PCEALGOP", {Node::kPDE, 0, 6}, {Node::kPCE, 0, 0}},
        {"PCE2GDR", {Node::kPDE, 0, 7}, {Node::kGDR, 0, 0}},
        {"PDEGP2Sink", {Node::kPDE, 0, 8}, {Node::kSink, 0, 9}},
        {"PCEALGO2IC", {Node::kPCE, 0, 0}, kNo},
        {"PCEALGO2PDE", {Node::kPCE, 0, 1}, {Node::kPDE, 0, 5}},
        {"GDR2Sink", {Node::kGDR, 0, 0}, {Node::kSink, 0, 8}},
        {"VFlowFrameOut", {Node::kVFlow, 0, 0}, {Node::kSink, 0, 0}},
        {"VFlowAlgDataOut", {Node::kVFlow, 0, 1}, {Node::kAlgo, 0, 4}},
        {"VFlowSyncBufOut", {Node::kVFlow, 0, 2}, {Node::kPDE, 0, 1}},
        {"VFlowFVRscl", {Node::kVFlow, 0, 3}, {Node::kPDE, 0, 0}},
        {"SFlowFrameOut", {Node::kSFlow, 0, 0}, {Node::kSink, 0, 4}},
        {"SFlowAlgDataOut", {Node::kSFlow, 0, 1}, {Node::kAlgo, 0, 5}},
        {"SFlowSyncBufOut", {Node::kSFlow, 0, 2}, {Node::kVFlow, 0, 2}},
        {"SFlowFVRscl", {Node::kSFlow, 0, 3}, {Node::kPDE, 0, 3}},
        {"AlgoOutLTM", {Node::kAlgo, 0, 0}, {Node::kLTM, 0, 1}},
        {"AlgoOutVFlow", {Node::kAlgo, 0, 1}, {Node::kVFlow, 0, 0}},
        {"AlgoOutDPCStat", {Node::kAlgo, 0, 2}, {Node::kDPC, 0, 0}},
        {"AlgoOutRGBHist", {Node::kAlgo, 0, 3}, {Node::kTone, 0, 0}},
        {"AlgoOutSFlow", {Node::kAlgo, 0, 4}, {Node::kSFlow, 0, 0}},
        {"Algo2FDSink", {Node::kAlgo, 0, 13}, {Node::kSink, 0, 1}},
        {"Algo2KEY", {Node::kAlgo, 0, 16}, {Node::kKey, 0, 0}},
        {"Algo2FOD", {Node::kAlgo, 0, 14}, {Node::kFod, 0, 0}},
        {"ISPEngeVFlowACK", kNo, {Node::kVFlow, 0, 1}},
        {"ISPEngeSFlowACK", kNo, {Node::kSFlow, 0, 1}},
        {"UserAgent2Sink", {Node::kUA, 0, 0}, {Node::kSink, 0, 5}},
        {"FOD2Algo", {Node::kFod, 0, 0}, {Node::kAlgo, 1, 11}},
        {"VISRES", {Node::kVisRes, 0, 0}, {Node::kFV, 0, 4}},
        {"VISRES1", {Node::kVisRes, 0, 1}, {Node::kFV, 0, 5}},
        {"Key2Algo", {Node::kKey, 0, 0}, {Node::kAlgo, 1, 12}},
        {"NCC2AlgoTf", {Node::kNCC, 0, 0}, {Node::kAlgo, 1, 13}},
        {"NCC2AlgoVhdr", {Node::kNCC, 0, 1}, {Node::kAlgo, 1, 14}},
        {"DepthProcSpotDefocus2LC", {Node::kDepth, 0, 0}, {Node::kLC, 0, 4}},
        {"LC2CAF", {Node::kLC, 0, 0}, kNo},  // into AF only for sensors with focus statistics
        {"DepthProcPointCloud2AF", {Node::kDepth, 0, 1}, {Node::kAF, 0, 6}},
    };
    Camera c;
    // Faults are collected as text and compared with an empty list at the end, so one run reports
    // all broken connections at once instead of stopping at the first.
    std::vector<std::string> wrong;
    c.run([&] {
        HostBlocks blocks;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        buildBackEnd(f);
        const uint64_t ch = 1;  // the tele camera: LTM, AWB and the lens controller
        // No configurator, no bus: the channel runs with the dummy sensor.
        ASSERT_TRUE(f.ICGet(ch));
        EXPECT_EQ(f.ICGet(ch)->SensorInstall(ch, 0xBEEF), 0u);
        f.Init(ch);
        f.ChannelSetup(ch, 3);
        f.Bind(ch);
        // The lens controller is a filter of its own: its ports by channel.
        auto lensBound = [&](End e, CBoundFilter::eKind kind) -> const void* {
            CLensControllerRidez* lc = f.LensControllerGet();
            if (kind == CBoundFilter::kInput) return lc->InputPipe(lc->InputIndexGet(ch, e.port, e.index));
            if (kind == CBoundFilter::kOutput) return lc->OutputPipe(lc->OutputIndexGet(ch, e.port, e.index));
            return lc->Pool(lc->PoolIndexGet(ch, e.port, e.index));
        };
        // The keypoint and finger-occlusion filters are filters of their own too.
        auto multiBound = [&](CMultiFilter* m, End e, CBoundFilter::eKind kind) -> const void* {
            // Inside the lambda this name hides the function of the namespace. It takes an End and
            // uses the test's channel; a filter that does not exist gives null.
            if (!m) return nullptr;
            if (kind == CBoundFilter::kInput) return m->InputPipe(m->InputIndexGet(ch, e.port, e.index));
            if (kind == CBoundFilter::kOutput) return m->OutputPipe(m->OutputIndexGet(ch, e.port, e.index));
            return m->Pool(m->PoolIndexGet(ch, e.port, e.index));
        };
        // One question for all kinds of filters. Those reached through getters of their own are
        // tried first, then the back end's shared filters, then the channel's single-channel
        // filters, and what is left is asked through Node.
        auto bound = [&](End e, CBoundFilter::eKind kind) -> const void* {
            if (e.node == Node::kAlgo) return algoBound(f, kind, ch, e.port, e.index);
            if (e.node == Node::kKey) return multiBound(f.KeypointGet(), e, kind);
            if (e.node == Node::kFod) return multiBound(f.FingerOcclusionGet(), e, kind);
            if (e.node == Node::kLC) return lensBound(e, kind);
            if (f.BackEndNode(e.node, ch)) return backEndBound(f, e.node, kind, ch, e.port, e.index);
            if (e.node == Node::kFEStat) return filterBound(f.FEStatGet(ch), kind, e.index);
            if (e.node == Node::kTone) return filterBound(f.ToneCurveGet(ch), kind, e.index);
            if (e.node == Node::kDPC) return filterBound(f.Ch(ch)->hDPC, kind, e.index);
            if (e.node == Node::kLSC) return filterBound(f.LSCGet(ch), kind, e.index);
            if (e.node == Node::kVisRes) return filterBound(f.ChRidez(ch)->visionResize, kind, e.index);
            CBoundFilter* s = f.Node(e.node, ch);
            if (!s) return nullptr;
            const bool single = e.node == Node::kLSC || e.node == Node::kTone || e.node == Node::kDPC ||
                                e.node == Node::kFEStat || e.node == Node::kVisRes;
            return s->Bound(kind, single ? 0 : ch, e.port, e.index);
        };
        for (const Row& r : rows) {
            char name[kObjectNameBytes];
            // Builds the full name the way the flow does, with its own name in front and the
            // channel as two digits behind, as in "FlowltmOut00" for channel 0, and finds the pipe
            // in the register of objects.
            f.NameAppend(name, r.pipe, static_cast<int>(ch));
            const CObject* pipe = CObject::GetByName(name);
            if (!pipe) {
                wrong.push_back(std::string(r.pipe) + ": no pipe");
                continue;
            }
            // Both ends are compared with the pipe found by name, so a slot that holds some other
            // pipe fails just as an empty one does.
            if (r.from.node != Node::kIC && bound(r.from, CBoundFilter::kOutput) != pipe)
                wrong.push_back(std::string(r.pipe) + ": producer");
            if (r.to.node != Node::kIC && bound(r.to, CBoundFilter::kInput) != pipe)
                wrong.push_back(std::string(r.pipe) + ": consumer");
        }
        // "ICOut" has one consumer: the frame history's input 0.
        const CPipe* icOut = f.Ch(ch)->pipe[FILTER_IC][0];
        if (backEndBound(f, Node::kFV, CBoundFilter::kInput, ch, 0, 0) != icOut)
            wrong.push_back("ICOut: frame history");
        // The capture side: its outputs by index, its inputs from the filters.
        // The channel's capture filter is member 1 of the rear wrapper: its
        // inputs are the wrapper's, 13 a member.
        CImageCaptureMultiCamWrapper* w = f.MultiSyncWrapper(ch);
        CImageCaptureCoreRidez* ic = w ? w->Member(1) : nullptr;
        ASSERT_TRUE(ic && ic == f.ICGet(ch));
        auto boundIn = [&](uint32_t k) -> const void* {
            // Member 1's inputs follow those of member 0, so with 13 a member its input 9 is the
            // wrapper's input 22.
            return w->InputPipe(CImageCaptureMultiCamWrapper::kInputsPerMember + k);
        };
        const sImageFlowChDescr& d = *f.Ch(ch);
        // The capture's output k must hold entry k of the channel's capture pipe group.
        for (uint32_t k : {0u, 1u, 4u, 6u, 7u, 8u, 12u, 14u, 15u})
            if (ic->OutputPipe(k) != d.pipe[FILTER_IC][k]) wrong.push_back("IC out " + std::to_string(k));
        struct In {
            uint32_t input, group, entry;
        };
        // Each triple is an input of the capture, then the group and entry of the pipe that feeds
        // it. Input 0, for example, takes the first pipe of group 1.
        for (In k : {In{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {4, 4, 0}, {9, 13, 1}, {10, 14, 0}})
            if (boundIn(k.input) != d.pipe[k.group][k.entry]) wrong.push_back("IC in " + std::to_string(k.input));
        for (uint32_t k : {1u, 5u, 7u, 12u})
            if (ic->Pool(k) != d.pool[FILTER_IC][k]) wrong.push_back("IC pool " + std::to_string(k));
        // Out 2 carries the second statistics until the dual-statistics set-up
        // decides; out 11 feeds an AF engine this sensor has not.
        if (ic->OutputPipe(2) != d.pipe[FILTER_IC][2]) wrong.push_back("IC out 2");
        if (ic->OutputPipe(11)) wrong.push_back("IC out 11 bound");
        // Pools by slot, from the graph's pool list.
        struct PoolRow {
            Node node;
            uint8_t index, group, entry;
        };
        // Each row gives the filter, the slot and the place of the pool in the channel's table. In
        // all of them the slot number and the entry are the same, which is how the graph lays its
        // pools out.
        for (PoolRow k : {PoolRow{Node::kPDE, 5, 13, 5}, {Node::kPDE, 8, 13, 8},    {Node::kPDE, 7, 13, 7},
                          {Node::kPDE, 12, 13, 12},      {Node::kAlgo, 0, 21, 0},   {Node::kAlgo, 1, 21, 1},
                          {Node::kAlgo, 3, 21, 3},       {Node::kAlgo, 4, 21, 4},   {Node::kAlgo, 5, 21, 5},
                          {Node::kFV, 1, 5, 1},          {Node::kFV, 2, 5, 2},      {Node::kKey, 0, 29, 0},
                          {Node::kFEStat, 0, 12, 0},     {Node::kVisRes, 0, 25, 0}, {Node::kVisRes, 4, 25, 4},
                          {Node::kNCC, 0, 32, 0},        {Node::kDepth, 1, 36, 1},  {Node::kTone, 0, 6, 0},
                          {Node::kLTM, 0, 8, 0},         {Node::kDPC, 0, 7, 0},     {Node::kVFlow, 6, 18, 6},
                          {Node::kVFlow, 8, 18, 8},      {Node::kVFlow, 10, 18, 10}}) {
            const bool single =
                k.node == Node::kTone || k.node == Node::kDPC || k.node == Node::kFEStat || k.node == Node::kVisRes;
            const void* got = nullptr;
            // Single-channel filters are asked directly by slot, and the shared ones need the
            // channel to find theirs.
            if (k.node == Node::kAlgo) got = algoBound(f, CBoundFilter::kPool, ch, 0, k.index);
            else if (k.node == Node::kFEStat) got = filterBound(f.FEStatGet(ch), CBoundFilter::kPool, k.index);
            else if (k.node == Node::kTone) got = filterBound(f.ToneCurveGet(ch), CBoundFilter::kPool, k.index);
            else if (k.node == Node::kDPC) got = filterBound(f.Ch(ch)->hDPC, CBoundFilter::kPool, k.index);
            else if (k.node == Node::kLSC) got = filterBound(f.LSCGet(ch), CBoundFilter::kPool, k.index);
            else if (k.node == Node::kVisRes)
                got = filterBound(f.ChRidez(ch)->visionResize, CBoundFilter::kPool, k.index);
            else if (k.node == Node::kKey)
                got = multiBound(f.KeypointGet(), End{Node::kKey, 0, k.index}, CBoundFilter::kPool);
            else if (f.BackEndNode(k.node, ch)) got = backEndBound(f, k.node, CBoundFilter::kPool, ch, 0, k.index);
            else got = f.Node(k.node, ch)->Bound(CBoundFilter::kPool, single ? 0 : ch, 0, k.index);
            // A missing pool is a fault as well. Without the first test an entry that was never
            // filled would match a slot that was never bound, null against null.
            if (!d.pool[k.group][k.entry] || got != d.pool[k.group][k.entry])
                wrong.push_back("pool " + std::to_string(k.group) + "/" + std::to_string(k.entry));
        }
        if (!d.pool[11][0] || lensBound(End{Node::kLC, 0, 0}, CBoundFilter::kPool) != d.pool[11][0])
            wrong.push_back("pool 11/0");
        f.Unbind(ch);
        for (uint32_t k : {6u, 8u, 10u})
            if (backEndBound(f, Node::kVFlow, CBoundFilter::kPool, ch, 0, k))
                wrong.push_back("video flow pool " + std::to_string(k) + " left bound");
        // Goes over 16 outputs, 13 inputs and 14 pools of the capture. Input 7 is left out of the
        // check.
        for (uint32_t k = 0; k < 16; ++k)
            if (ic->OutputPipe(k) || (k < 13 && boundIn(k) && k != 7) || (k < 14 && ic->Pool(k)))
                wrong.push_back("IC slot " + std::to_string(k) + " left bound");
        f.ChannelTearDown(ch);
        // A channel that is not set up has no graph to bind or undo.
        if (f.Bind(ch) != -1 || f.Unbind(ch) != -1 || f.ChannelTearDown(ch) != -1) wrong.push_back("not set up");
        f.DeInit(ch);
        f.TearDown();
        f.DeleteProcessBackEnd();
    });
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(ImageFlowRidez, RegistrationBuffersGrowByModeAndWaitBoundedForTheirReturn) {
    Camera c;
    std::vector<size_t> out;
    std::vector<int> results;
    size_t vregTags = 0, wrongSize = 0;
    c.run(
        [&] {
            HostBlocks host;
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            f.Setup();
            // The pool object exists from Setup on; what the requests add and the release takes
            // away is its memory, one host block a buffer.
            auto* pool = f.CommonPool(kPoolRegistration);
            const size_t base = host.out.size(), before = host.allocated.size();
            // A width of 0 and one far beyond a sensor's are both refused with -1. The VREG count
            // at the end shows that neither took a block.
            results.push_back(f.RequestFusionRegistrationBuffers(0, 1080, 0));
            results.push_back(f.RequestFusionRegistrationBuffers(100000, 1080, 0));
            results.push_back(f.RequestFusionRegistrationBuffers(1001, 1001, 0));
            out.push_back(host.out.size() - base);
            // Mode 0 has already made six buffers and mode 1 needs no more, so nothing is
            // allocated. Mode 2 then adds two, to make eight.
            results.push_back(f.RequestFusionRegistrationBuffers(1001, 1001, 1));  // already 6
            out.push_back(host.out.size() - base);
            results.push_back(f.RequestFusionRegistrationBuffers(1001, 1001, 2));
            out.push_back(host.out.size() - base);
            out.push_back(static_cast<size_t>(pool->BufferInPoolGet()));
            // A filter keeps one buffer: the release gives up, keeping the memory under it.
            CBuffer* held = pool->Get(0);
            // Waits a limited time for the missing buffer, then gives up with -1 and keeps all
            // eight blocks. Freeing seven of eight would leave the pool half filled.
            results.push_back(f.ReleaseFusionRegistrationBuffers());
            out.push_back(host.out.size() - base);
            pool->Return(held);
            results.push_back(f.ReleaseFusionRegistrationBuffers());
            out.push_back(host.out.size() - base);
            // 2002 bytes a row at 64, 1001 lines at 16: 2048 x 1008, and room to align it.
            for (size_t i = before; i < host.allocated.size(); ++i) {
                // Each buffer has a block of its own, sized 2048 x 1008 = 2064384 bytes with up to
                // 128 more for the alignment.
                vregTags += host.allocated[i].tag == tag("VREG");
                wrongSize += host.allocated[i].bytes < 2048u * 1008u || host.allocated[i].bytes > 2048u * 1008u + 128;
            }
            f.TearDown();
            f.DeleteProcessBackEnd();
        },
        3000000);  // the bounded wait is about a second
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, 0, 0, -1, 0}));
    // Six after mode 0, six after mode 1, eight after mode 2, then eight buffers in the pool,
    // eight blocks after the failed release, and none after the good one.
    EXPECT_EQ(out, (std::vector<size_t>{6, 6, 8, 8, 8, 0}));
    EXPECT_EQ(vregTags, 8u);
    EXPECT_EQ(wrongSize, 0u);
    EXPECT_NE(fwtest::gPrinted.find("Flow: Registration still lends 1 of 8 buffers: kept"), std::string::npos);
}

// The noise reduction's three sets, through to the host's memory cache.
TEST(ImageFlowRidez, NoiseReductionSetsTakeTheirMemoryCacheAndGiveItBack) {
    Camera c;
    std::vector<size_t> out;
    std::vector<int> results;
    std::vector<uint32_t> sizes, tags;
    std::vector<std::string> mcache;
    uint32_t working = 1;
    c.run(
        [&] {
            // The host's end of the remote calls. It records what it is asked in lines, from which
            // the memory-cache requests are picked out after the flow has gone.
            T2hHost t2h(c.rig.f.h.board().soc().dram());
            auto* rpc = new CRPCClient("RPCDaemon", nullptr, 56, t2h.manager(), T2hHost::kT2hIndex, 20);
            rpc->Enable(1);
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = 0xE4;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            {
                // The inner block makes the flow go before the configurator, the environment and
                // the client are deleted, since its tear-down may still use them.
                HostBlocks host;
                CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
                f.CreateProcessBackEnd();
                f.Setup();
                const size_t base = host.out.size(), first = host.allocated.size();
                // The algorithm's levels of the widest picture (4224 x 3176), halving each time, rounded up.
                host.failAfter = host.allocated.size() + 4;  // the host refuses from the second set's scale 1 on
                // Four grants cover the three blocks of set 0 and the first of set 1. The refusal
                // then fails the request with -1, but set 0 is complete and stays: 3 blocks out,
                // not 4.
                results.push_back(f.RequestMBNRBuffers(0, 0, 0));
                out.push_back(host.out.size() - base);
                host.failAfter = ~size_t{0};
                thrd_sleep(2000);  // the memory cache's answer to the first set is in
                // Picks up where the failed request stopped: only sets 1 and 2 are still to be
                // made, which takes the total to nine.
                results.push_back(f.RequestMBNRBuffers(0, 0, 0));
                out.push_back(host.out.size() - base);
                thrd_sleep(2000);
                results.push_back(f.RequestMBNRBuffers(1, 0, 0));  // all three: the cache is not asked again
                thrd_sleep(2000);
                // The first three grants are the three blocks of set 0; the other sets are not
                // measured.
                for (size_t i = first; i < first + 3 && i < host.allocated.size(); ++i) {
                    sizes.push_back(static_cast<uint32_t>(host.allocated[i].bytes));
                    tags.push_back(host.allocated[i].tag);
                }
                // Has to be read before the release, which takes the stream's working size away
                // again.
                working = sc->MCacheStream(eCIspMCacheStreamMBNR).working;
                results.push_back(f.ReleaseMBNRBuffers());
                out.push_back(host.out.size() - base);
                thrd_sleep(2000);
                f.TearDown();
                f.DeleteProcessBackEnd();
            }
            for (const auto& l : t2h.lines)
                if (l.find("memory-cache") != std::string::npos) mcache.push_back(l);
            delete sc;
            delete env;
            delete rpc;
            EXPECT_TRUE(t2h.peer.all_ok()) << t2h.peer.wrong();
        },
        4000000);
    EXPECT_EQ(results, (std::vector<int>{-1, 0, 0, 0}));
    // Set 0 whole, set 1's scale 0 given back with its refused scale 1; then sets 1 and 2.
    EXPECT_EQ(out, (std::vector<size_t>{3, 9, 0}));
    // Scale 0: 8448 x 3176; scale 1: 4224 x 1588 + 6400 x 1588; scales 2-5: 5376 x 794 + 2688 x 397 +
    // 1408 x 199 + 768 x 100, each plane with room to align it.
    EXPECT_EQ(tags, (std::vector<uint32_t>{tag("RSC0"), tag("RSC1"), tag("RSC2")}));
    ASSERT_EQ(sizes.size(), 3u);
    // The room for alignment is less than 256 bytes a plane. With one, two and four planes in the
    // three blocks that gives the limits 256, 512 and 1024.
    EXPECT_GE(sizes[0], 26830848u);
    EXPECT_LT(sizes[0], 26830848u + 256);
    EXPECT_GE(sizes[1], 16870912u);
    EXPECT_LT(sizes[1], 16870912u + 512);
    // The heights halve from 3176 and round up: 794, 397, 199, 100. The four planes add up to
    // 4268544 + 1067136 + 280192 + 76800 = 5692672 bytes.
    EXPECT_GE(sizes[2], 5692672u);
    EXPECT_LT(sizes[2], 5692672u + 1024);
    // The memory cache works on one set and not on all three, so the three blocks of set 0 give
    // the whole figure.
    EXPECT_EQ(working, sizes[0] + sizes[1] + sizes[2]);
    // Three requests and a release reached the flow, but the host saw one of each: the cache is
    // asked when the first set is complete and not again for the others.
    ASSERT_EQ(mcache.size(), 2u);
    EXPECT_NE(mcache[0].find("memory-cache request: stream 2 size"), std::string::npos);
    EXPECT_NE(mcache[1].find("memory-cache release: stream 2"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("SharedMalloc failed for scale1 buf:mallocSize="), std::string::npos);
}

// A statistics filter whose configuration answers the size a test gives.
class SizedStat : public CFEStatRidez {
public:
    using CFEStatRidez::CFEStatRidez;
    // Answers the size a test has put into the member, with an alignment of 64. A null destination
    // gives -1 and is not written to.
    int ConfigGet(sCFEStatConfig* c) override { return c ? (c->size = size, c->alignment = 64, 0) : -1; }
    uint32_t size = 1000;
};

TEST(ImageFlowRidez, StatisticsOutputsGrowOnlyAndGoWithTheChannel) {
    Camera c;
    std::vector<size_t> out;
    std::vector<long> inPool;
    std::vector<int> results;
    std::vector<uint32_t> tags;
    c.run(
        [&] {
            HostBlocks host;
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            buildBackEnd(f);
            // The channel's own filter is swapped for the sized one under the same name before
            // Init and ChannelSetup, so the graph is built around it. The flow has the pointer
            // from then on and the test does not delete it.
            delete f.ChRidez(0)->feStat;
            auto* stat = new SizedStat("FlowFEStat00", &f, 30, 96, 0);
            f.ChRidez(0)->feStat = stat;
            f.Init(0);
            ASSERT_EQ(f.ChannelSetup(0, 3), 0);
            CBufferPool* pool = f.Ch(0)->pool[FILTER_FESTAT][0];
            const size_t base = host.out.size(), first = host.allocated.size();
            // Four sizes in turn: the first lays the block, the same and a smaller one keep it,
            // and 3000 replaces it. The number of blocks out stays 1, so the old block is given
            // back when a larger one is laid.
            for (uint32_t size : {1000u, 1000u, 500u, 3000u}) {
                stat->size = size;
                results.push_back(f.StatsBufferMalloc(0));
                out.push_back(host.out.size() - base);
                inPool.push_back(pool->BufferInPoolGet());
            }
            // A lent buffer makes the free fail with -1. Block and pool stay as they were until
            // the buffer is back.
            CBuffer* held = pool->Get(0);
            results.push_back(f.StatsBufferFree(0));  // a filter keeps one: the block stays
            out.push_back(host.out.size() - base);
            pool->Return(held);
            results.push_back(f.StatsBufferFree(0));
            out.push_back(host.out.size() - base);
            inPool.push_back(pool->BufferInPoolGet());
            // Laid once more and left in place, so that ChannelTearDown has something to give
            // back. That is the third and last STAT block.
            results.push_back(f.StatsBufferMalloc(0));
            f.ChannelTearDown(0);
            out.push_back(host.out.size() - base);
            for (size_t i = first; i < host.allocated.size(); ++i) tags.push_back(host.allocated[i].tag);
            ASSERT_EQ(host.allocated.size() - first, 3u);
            // All six buffers share one block: 1000 bytes rounded up to 64 make 1024, and six of
            // them make 6144, with less than 256 bytes added for alignment.
            EXPECT_GE(host.allocated[first].bytes, 6u * 1024);
            EXPECT_LT(host.allocated[first].bytes, 6u * 1024 + 256);
            f.TearDown();
            f.DeleteProcessBackEnd();
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, -1, 0, 0}));
    EXPECT_EQ(out, (std::vector<size_t>{1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(inPool, (std::vector<long>{6, 6, 6, 6, 0}));
    EXPECT_EQ(tags, (std::vector<uint32_t>{tag("STAT"), tag("STAT"), tag("STAT")}));
    EXPECT_NE(fwtest::gPrinted.find("Flow: statistics still lends 1 of 6 buffers: kept"), std::string::npos);
}

TEST(ImageFlowRidez, NoiseReductionOutputsGrowOnlyOnTheFrameworkHeap) {
    Camera c;
    std::vector<long> inPool;
    std::vector<int> results;
    std::vector<const void*> memory;
    size_t hostBlocks = 1;
    c.run(
        [&] {
            HostBlocks host;
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            buildBackEnd(f);
            f.Init(0);
            ASSERT_EQ(f.ChannelSetup(0, 3), 0);
            // The pool in the video flow's entry 8. Its memory comes from the framework's heap, so
            // the test reads the address from the pool itself and expects no block at the host.
            auto* pool = static_cast<CBufferPoolStatic*>(f.Ch(0)->pool[FILTER_VIDEOFLOW][8]);
            auto* noise = static_cast<CAlgoControlNoiClrProc*>(CObject::GetByName("FlowAlgoCtrlNoiClrProc"));
            ASSERT_NE(noise, nullptr);
            // Algorithm control answers the sizes in turn.
            AlgoRecorder algo("Sizes");
            algo.answerAt = 9;
            // Puts a recorder in the place of the algorithm for channel 0. The value it answers is
            // the size the flow is told to use for its buffers.
            noise->InitHandle(0, &algo, nullptr);
            const size_t base = host.out.size();
            // 2000 lays the memory, 1000 fits into it and keeps the same address, and 4000 asks
            // for more. The pool has its ten buffers after each.
            for (uint32_t size : {2000u, 1000u, 4000u}) {
                algo.answerValue = size;
                results.push_back(f.HITHBufferMalloc(0));
                inPool.push_back(pool->BufferInPoolGet());
                memory.push_back(pool->Memory());
            }
            CBuffer* held = pool->Get(0);
            // Same rule as for the statistics: while one of the ten is lent the free gives up with
            // -1, and works after the return.
            results.push_back(f.HITHBufferFree(0));
            pool->Return(held);
            results.push_back(f.HITHBufferFree(0));
            inPool.push_back(pool->BufferInPoolGet());
            hostBlocks = host.out.size() - base;
            f.ChannelTearDown(0);
            f.TearDown();
            f.DeleteProcessBackEnd();
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, 0}));
    EXPECT_EQ(inPool, (std::vector<long>{10, 10, 10, 0}));
    ASSERT_EQ(memory.size(), 3u);
    EXPECT_NE(memory[0], nullptr);
    EXPECT_EQ(memory[1], memory[0]);  // smaller: the block stays
    // The host's count of blocks has not changed over the whole sequence.
    EXPECT_EQ(hostBlocks, 0u);
    EXPECT_NE(fwtest::gPrinted.find("Flow: noise-reduction outputs still lends 1 of 10 buffers: kept"),
              std::string::npos);
}

TEST(ImageFlowRidez, PdeBlocksAreMadeOnceAndTheInfraredOneGivenBack) {
    Camera c;
    std::vector<int> results;
    std::vector<size_t> out;
    std::vector<long> inPool;
    std::vector<uint32_t> tags;
    c.run(
        [&] {
            HostBlocks host;
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            f.Setup();
            const size_t base = host.out.size(), first = host.allocated.size();
            // The limit equals the grants made so far, so the next request is the one refused.
            // Lifting it afterwards shows that a failed try does not block a later one.
            host.failAfter = first;  // the host refuses the first try
            results.push_back(f.AllocatePDEBuffers());
            host.failAfter = ~size_t{0};
            // Both allocations are asked for twice. The second call finds the block there and
            // answers 0 without another request, as the two tags at the end show.
            for (int i = 0; i < 2; ++i) results.push_back(f.AllocatePDEBuffers());
            for (int i = 0; i < 2; ++i) results.push_back(f.AllocateBufForIR());
            out.push_back(host.out.size() - base);
            inPool.push_back(f.CommonPool(kPoolVFlowPDE)->BufferInPoolGet());
            CBufferPool* ir = f.CommonPool(kPoolIRPDE);
            inPool.push_back(ir->BufferInPoolGet());
            CBuffer* held = ir->Get(0);
            // Fails while a buffer is lent, succeeds afterwards, and takes back the infrared block
            // alone: the count goes from 2 to 1 because the other one stays until TearDown.
            results.push_back(f.ReleaseBufForIR());
            out.push_back(host.out.size() - base);
            ir->Return(held);
            results.push_back(f.ReleaseBufForIR());
            out.push_back(host.out.size() - base);
            inPool.push_back(ir->BufferInPoolGet());
            for (size_t i = first; i < host.allocated.size(); ++i) {
                tags.push_back(host.allocated[i].tag);
                // 16 x (732160 + 249600) and 3 x 2945600, with room to align.
                const size_t want = host.allocated[i].tag == 0x00504445u ? 16u * 981760 : 3u * 2945600;
                EXPECT_GE(host.allocated[i].bytes, want);
                EXPECT_LT(host.allocated[i].bytes, want + 4096);
            }
            f.TearDown();
            f.DeleteProcessBackEnd();
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{-1, 0, 0, 0, 0, -1, 0}));
    EXPECT_EQ(out, (std::vector<size_t>{2, 2, 1}));
    EXPECT_EQ(inPool, (std::vector<long>{16, 3, 0}));
    EXPECT_EQ(tags, (std::vector<uint32_t>{0x00504445u, 0x00004952u}));
    EXPECT_NE(fwtest::gPrinted.find("Flow: descrCommon->pdeBuffer: no host block of"), std::string::npos);
}

TEST(ImageFlowRidez, PyramidBuffersFollowTheLevelsAndTheDefaultSize) {
    Camera c;
    std::vector<int> results;
    std::map<uint32_t, std::vector<size_t>> bytes;  // by tag, in allocation order
    std::vector<unsigned long> planes;
    size_t outAfterRelease = 1;
    c.run([&] {
        HostBlocks host;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        f.CreateProcessBackEnd();
        f.Setup();
        const size_t base = host.out.size(), first = host.allocated.size();
        results.push_back(f.RequestAuxsclPYRBuffers(0, 1000, 500, true, 5, 0, 0, true));  // 4 levels at most
        // After the refusal of five levels this one lays everything for three. The identical
        // request that follows answers 0 and must add no block, which the numbers by tag confirm.
        results.push_back(f.RequestAuxsclPYRBuffers(0, 1000, 500, true, 3, 0, 0, true));
        results.push_back(f.RequestAuxsclPYRBuffers(0, 1000, 500, true, 3, 0, 0, true));  // all there
        // Planes 0 to 2 of the chroma pool, then plane 1 of the luma pool; they are read before
        // the release, while the planes are laid.
        for (uint32_t j = 0; j < 3; ++j) planes.push_back(f.CommonPool(kPoolAuxsclPyrUV)->BlockSizeGet(j));
        planes.push_back(f.CommonPool(kPoolAuxsclPyrY)->BlockSizeGet(1));
        results.push_back(f.ReleaseAuxsclPYRBuffers());
        outAfterRelease = host.out.size() - base;
        // Width and height 0 stand for the default size here and are not refused. With one level
        // and the flag off, this request adds luma blocks but no PYRU.
        results.push_back(f.RequestAuxsclPYRBuffers(0, 0, 0, false, 1, 0, 0, true));  // the default size
        for (size_t i = first; i < host.allocated.size(); ++i)
            bytes[host.allocated[i].tag].push_back(host.allocated[i].bytes);
        f.TearDown();
        f.DeleteProcessBackEnd();
    });
    EXPECT_EQ(results, (std::vector<int>{-1, 0, 0, 0, 0}));
    EXPECT_EQ(outAfterRelease, 0u);
    // Rows of 1000 pixels, three in four bytes: 1336, at 128 1408; 512 lines.
    ASSERT_EQ(bytes[tag("PYR0")].size(), 8u);
    // 1000 pixels at three to four bytes need 334 groups, 1336 bytes, and 1408 at the alignment of
    // 128. With 500 lines raised to 512 a buffer takes 720896 bytes.
    EXPECT_GE(bytes[tag("PYR0")][0], 1408u * 512);
    EXPECT_LT(bytes[tag("PYR0")][0], 1408u * 512 + 256);
    // Entries 0 to 3 belong to the first size and 4 to 7 to the default one. A row of 4224 pixels
    // is 1408 groups, 5632 bytes, already a multiple of 128.
    EXPECT_GE(bytes[tag("PYR0")][4], 5632u * 3184);  // 4224 x 3184
    EXPECT_LT(bytes[tag("PYR0")][4], 5632u * 3184 + 256);
    EXPECT_EQ(bytes[tag("PYRY")].size(), 10u);
    EXPECT_EQ(bytes[tag("PYRU")].size(), 5u);
    // Y levels 500 x 256, 250 x 128, 125 x 64; UV a 128-byte placeholder,
    // then 500 x 128 and 250 x 64.
    EXPECT_GE(bytes[tag("PYRY")][0], 768u * 256 + 384 * 128 + 256 * 64);
    EXPECT_LT(bytes[tag("PYRY")][0], 768u * 256 + 384 * 128 + 256 * 64 + 512);
    EXPECT_EQ(planes, (std::vector<unsigned long>{128, 768u * 128, 384u * 64, 384u * 128}));
    EXPECT_NE(fwtest::gPrinted.find("Flow: pyramid of 1000x500 with 5 levels refused"), std::string::npos);
}

TEST(ImageFlowRidez, PrivateTemporalReferencesAreTheChannelsOwnUntilFreed) {
    Camera c;
    std::vector<std::string> bound;
    std::vector<uint32_t> tags;
    std::vector<size_t> out;
    std::vector<int> results;
    void* ref = nullptr;
    c.run(
        [&] {
            HostBlocks host;
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            buildBackEnd(f);
            f.Init(0);
            ASSERT_EQ(f.ChannelSetup(0, 3), 0);
            const size_t base = host.out.size(), first = host.allocated.size();
            // Reads what the running video flow has in the slot, to be set beside the entry in the
            // channel's table.
            auto vflowPool = [&](unsigned long i) {
                return static_cast<const CObject*>(backEndBound(f, Node::kVFlow, CBoundFilter::kPool, 0, 0, i));
            };
            ref = f.CTFBufferMalloc(0, 640, 480, false, true, 1, false);
            out.push_back(host.out.size() - base);
            // Entries 23 to 25 are scales 0, 1 and 2 of the references. Each must name the
            // channel's own pool both in the flow's slot and in the table, so the two do not drift
            // apart.
            for (unsigned long i = 23; i < 26; ++i) {
                bound.push_back(nameOf(vflowPool(i)));
                bound.push_back(nameOf(f.Ch(0)->pool[FILTER_VIDEOFLOW][i]));
            }
            // The channel has its set and a second request is refused with null. Nothing new is
            // taken, as the list of tags shows.
            EXPECT_EQ(f.CTFBufferMalloc(0, 640, 480, false, true, 1, false), nullptr);  // one set a channel
            CBufferPool* s2 = f.Ch(0)->pool[FILTER_VIDEOFLOW][25];
            CBuffer* held = s2->Get(0);
            // With a buffer of scale 2 lent the free answers -1 and leaves the set whole. After
            // the return all four blocks go and the flow's slot is empty.
            results.push_back(f.CTFBufferFree(0, false));
            s2->Return(held);
            results.push_back(f.CTFBufferFree(0, false));
            out.push_back(host.out.size() - base);
            bound.push_back(nameOf(vflowPool(23)));
            // Without scale 0, and still out when the channel goes.
            EXPECT_NE(f.CTFBufferMalloc(0, 640, 480, false, false, 1, false), nullptr);
            out.push_back(host.out.size() - base);
            // The set is still in use when the channel goes, and ChannelTearDown has to free its
            // three blocks itself.
            f.ChannelTearDown(0);
            out.push_back(host.out.size() - base);
            for (size_t i = first; i < host.allocated.size(); ++i) tags.push_back(host.allocated[i].tag);
            f.TearDown();
            f.DeleteProcessBackEnd();
        },
        3000000);
    EXPECT_NE(ref, nullptr);
    EXPECT_EQ(bound,
              (std::vector<std::string>{"FlowVFlowMSTFRefS000", "FlowVFlowMSTFRefS000", "FlowVFlowMSTFRefS100",
                                        "FlowVFlowMSTFRefS100", "FlowVFlowMSTFRefS200", "FlowVFlowMSTFRefS200", "-"}));
    EXPECT_EQ(results, (std::vector<int>{-1, 0}));
    // Four blocks for the full set, none after the free, three for the set without scale 0, and
    // none after the tear-down.
    EXPECT_EQ(out, (std::vector<size_t>{4, 0, 3, 0}));
    EXPECT_EQ(tags, (std::vector<uint32_t>{tag("TFS0"), tag("TFS1"), tag("TFS2"), tag("TFS2"), tag("TFS1"), tag("TFS2"),
                                           tag("TFS2")}));
    EXPECT_NE(fwtest::gPrinted.find("Flow: ch 0 already has its temporal-filter references"), std::string::npos);
}

TEST(ImageFlowRidez, VhdrStillSetsAreSharedUntilTheLastChannelLetsGo) {
    Camera c;
    std::vector<int> results;
    std::vector<size_t> out;
    std::vector<uint32_t> tags;
    c.run(
        [&] {
            HostBlocks host;
            CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
            f.CreateProcessBackEnd();
            f.Setup();
            const size_t base = host.out.size(), first = host.allocated.size();
            // Notes the result and the blocks out after each call, so entry n of the two expected
            // lists belongs to the n-th step below.
            auto step = [&](int r) {
                results.push_back(r);
                out.push_back(host.out.size() - base);
            };
            // A set is three blocks here, one each for VHS0, VHS1 and VHS2. Two requests make the
            // two sets asked for by the count of 2, and the third has nothing left to make.
            step(f.vHDRStillBufferMalloc(0, 1920, 1080, true, 2, false));
            step(f.vHDRStillBufferMalloc(0, 1920, 1080, true, 2, false));
            step(f.vHDRStillBufferMalloc(0, 1920, 1080, true, 2, false));  // at the count
            step(f.vHDRStillBufferMalloc(1, 4032, 3024, true, 2, false));  // larger than the sets
            step(f.vHDRStillBufferMalloc(1, 1920, 0, true, 2, false));
            // A smaller picture is served by the sets that are there: channel 1 becomes a user and
            // no block is added.
            step(f.vHDRStillBufferMalloc(1, 1280, 720, true, 2, false));
            // One free ends channel 0's use although it asked three times; users are counted by
            // channel and not by request.
            step(f.vHDRStillBufferFree(0));  // channel 1 still uses them
            CBufferPool* s2 = f.CommonPool(kPoolTileScale2To5Still);
            CBuffer* held = s2->Get(0);
            step(f.vHDRStillBufferFree(1));
            s2->Return(held);
            step(f.vHDRStillBufferFree(1));
            // With the old sets gone a different size is accepted again. Without scale 0 the set
            // is two blocks, and it is left for TearDown to free.
            step(f.vHDRStillBufferMalloc(2, 640, 480, false, 4, false));  // a new size, no scale 0
            for (size_t i = first; i < host.allocated.size(); ++i) tags.push_back(host.allocated[i].tag);
            f.TearDown();
            // Not measured against a base: after TearDown no block at all may be out, neither
            // those of Setup nor the set channel 2 still used.
            EXPECT_EQ(host.out.size(), 0u);
            f.DeleteProcessBackEnd();
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, -1, 0, 0, -1, 0, 0}));
    EXPECT_EQ(out, (std::vector<size_t>{3, 6, 6, 6, 6, 6, 6, 6, 0, 2}));
    EXPECT_EQ(tags, (std::vector<uint32_t>{tag("VHS0"), tag("VHS1"), tag("VHS2"), tag("VHS0"), tag("VHS1"), tag("VHS2"),
                                           tag("VHS1"), tag("VHS2")}));
    EXPECT_NE(fwtest::gPrinted.find("Flow: ch 1 vHDR references of 4032x3024 refused: the sets are 1920x1080"),
              std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("Flow: vHDR set still lends 1 of 2 buffers: kept"), std::string::npos);
}

// A capture that answers its configuration 0 with what a test lays into
// it (a split phase detection byte, an AF-engine output size) and takes
// every other command: it stands for a channel's capture where the flow
// only reads the record.
class CConfigCapture : public CICBase {
public:
    // Offset in the configuration record of the byte that says whether the sensor has split phase
    // detection.
    static constexpr size_t kSplitPDAt = 150;
    CConfigCapture() : CICBase("ConfigIC", nullptr, 40, 0, 1, 0) {}
    // Returns at once, so the stub does no work of its own and acts through Cmd alone.
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        const int32_t type = cmd->msg.CmdType();
        uint8_t* body = cmd->msg.body;
        // Holds an address passed as eight bytes in the command. Arguments are copied out of the
        // body with memcpy, since a byte array gives no promise of alignment.
        uint64_t at;
        if (type == 2) {  // the configuration record
            uint32_t index;
            memcpy(&index, body + sCICCommand::kArgsAt, sizeof index);
            memcpy(&at, body + sCICCommand::kArgsAt + 8, sizeof at);
            auto* record = reinterpret_cast<uint8_t*>(at);
            // Only configuration 0 is known. Another index or a null record is refused before
            // anything is written.
            if (index != 0 || !record) return -1;
            record[kSplitPDAt] = splitPD;
            memcpy(record + cfgrecord::kAfeBufferSizeAt, &afeBufferSize, sizeof afeBufferSize);
        } else if (type == 3) {  // the current configuration: 0
            memcpy(&at, body + sCICCommand::kArgsAt, sizeof at);
            // The value goes to the address the caller passed, and a null address is taken without
            // writing.
            if (auto* out = reinterpret_cast<uint32_t*>(at)) *out = 0;
        } else if (type == 136) {  // no phase-detection pixels
            return -1;
        } else if (type == 16) {  // the streaming mode
            // Kept for the test to read, since the mode the flow sends is what is being checked.
            memcpy(&mode, body + sCICCommand::kArgsAt, sizeof mode);
        }
        return 0;
    }
    uint32_t mode = 0;
    uint8_t splitPD = 0;
    uint32_t afeBufferSize = 0;
};

// A flow with channels 0 and 2 set up and bound, on the board's
// configuration, with the dual-prime wrappers (channels 0 and 1) and the
// front pair's (2 and 3): every channel's capture is a wrapper's stub.
struct StartedFlow {
    // The unused parameter makes sure that a HostBlocks exists first. As the caller's earlier
    // local it also outlives this object, whose destructor still frees blocks through it.
    explicit StartedFlow(HostBlocks&) : env("env", 32, false) {
        env.BootArgs()[16] = 2;
        env.BootArgsCopied(17);
        FW_platformID = 0xE4;
        // Made after the platform is set and before the flow. The destructor deletes in the
        // opposite order, and the environment, a member, goes last.
        sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        f = new CImageFlowRidez("Flow", nullptr, 40, nullptr, 6);
        buildBackEnd(*f);
        // Channels 0 and 2 belong to different wrappers and are treated as partners in the sharing
        // tests. Hardware comes before Init, and the graph is set up before it is bound.
        for (uint64_t ch : {0, 2}) {
            // The stubs find their sensors as the image's start has them.
            f->SetupHardware(ch);
            f->WaitHardware(ch);
            f->Init(ch);
            f->ChannelSetup(ch, 3);
            f->Bind(ch);
        }
    }
    // Runs the steps back for both channels. A test that puts a local stub into a channel's hIC
    // has to restore the original first, because the stub, declared later, is destroyed before
    // this runs.
    ~StartedFlow() {
        for (uint64_t ch : {0, 2}) {
            f->TeardownHardware(ch);
            f->Unbind(ch);
            f->ChannelTearDown(ch);
            f->DeInit(ch);
        }
        f->TearDown();
        f->DeleteProcessBackEnd();
        delete f;
        delete sc;
    }
    CImageCaptureCore* ic(uint64_t ch) const { return static_cast<CImageCaptureCore*>(f->ICGet(ch)); }
    // Asks whether a filter runs for a channel, whatever its kind. Algorithm control and the sink
    // have calls of their own and are handled before the cast to CMultiFilter. A filter that is
    // missing counts as not running.
    bool running(Node n, uint64_t ch) const {
        if (n == Node::kAlgo) return f->AlgoControlGet() && f->AlgoControlGet()->ChannelRunning(ch);
        if (n == Node::kSink) return f->Sink() && f->Sink()->ChannelActive(ch);
        if (CIOObject* o = f->BackEndNode(n, ch)) return static_cast<CMultiFilter*>(o)->ChannelActive(ch);
        return f->Node(n, ch) && f->Node(n, ch)->ChannelRunning(ch);
    }
    CEnvironment env;
    CSystemConfiguratorRidez* sc;
    CImageFlowRidez* f;
};

// The filters start once and the channel counts once, however often it is
// started; the capture streams in the mode the flow's mode maps to; a
// stop of a channel not started does nothing.
TEST(ImageFlowChannel, StartAndStopRunTheChannelsFiltersAndCountItOnce) {
    Camera c;
    std::vector<uint64_t> counts;
    std::vector<uint32_t> modes;
    std::vector<bool> running;
    bool streaming = false, streamingAfter = true;
    int roiAgain = -1;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            CROIService roi("ROI", nullptr, 35, 5);
            _sROIInfoNode face = {};
            const uint32_t zero = 0;
            const uint64_t ts = 100;
            std::memcpy(face.bytes + _sROIInfoNode::kHistoryChannelAt, &zero, 4);
            std::memcpy(face.bytes + _sROIInfoNode::kTimestampAt, &ts, 8);
            // The same record with the same timestamp is added again after the start. That the
            // second call is accepted with 0 shows that the start has emptied the channel's
            // history.
            roi.AddROI(0, &face);
            // The rig's channel 0 has no sensor: its capture refuses to
            // stream and the start says so (the filters run until the stop).
            EXPECT_EQ(f.ChannelStart(0, 2), -1);
            EXPECT_EQ(Camera::count("[Flow] ch 0: the capture refused to stream"), 1u);
            roiAgain = roi.AddROI(0, &face);  // the start emptied the channel's histories
            // A second start without a stop: the number of started channels must stay 1.
            f.ChannelStart(0, 2);
            counts.push_back(f.StartedChannels());
            modes.push_back(s.ic(0)->StreamingModeGet());
            streaming = f.Ch(0)->bStreaming;
            for (Node n : {Node::kAlgo, Node::kVFlow, Node::kFV, Node::kPDE, Node::kSink, Node::kNCC})
                running.push_back(s.running(n, 0));
            // Channel 2 has not been started, so this must not lower the count or print its "STOP
            // done" line. The one such line for channel 2 comes from the real stop at the end.
            f.ChannelStop(2);  // never started
            counts.push_back(f.StartedChannels());
            f.ChannelStop(0);
            // The second stop finds nothing to do: the count stays at 0 and "STOP done" is printed
            // once for channel 0.
            f.ChannelStop(0);
            counts.push_back(f.StartedChannels());
            for (Node n : {Node::kAlgo, Node::kVFlow, Node::kFV}) running.push_back(s.running(n, 0));
            streamingAfter = f.Ch(0)->bStreaming;
            f.Ch(2)->streamingMode = 3;  // statistics through algorithm control: mode 7 whatever is asked
            CConfigCapture front;
            CICBase* own = f.Ch(2)->hIC;
            // The stub accepts the streaming command and keeps the mode, which is how the test can
            // see 7 although 1 was asked.
            f.Ch(2)->hIC = &front;
            f.ChannelStart(2, 1);
            modes.push_back(front.mode);
            f.ChannelStop(2);
            f.Ch(2)->hIC = own;
        },
        3000000);
    EXPECT_EQ(counts, (std::vector<uint64_t>{1, 1, 0}));
    EXPECT_EQ(roiAgain, 0);
    // A request for mode 2 reaches the capture of channel 0 as 4, and one for mode 1 reaches
    // channel 2 as 7 because of its statistics setting.
    EXPECT_EQ(modes, (std::vector<uint32_t>{4, 7}));
    EXPECT_TRUE(streaming);
    EXPECT_FALSE(streamingAfter);
    // Started: algorithm control, video flow, frame history, PDE, sink; not NCC
    // (no registration). Stopped again: the first three.
    EXPECT_EQ(running, (std::vector<bool>{true, true, true, true, true, false, false, false, false}));
    EXPECT_EQ(Camera::count("[Flow]CH: 0 STOP done ..."), 1u);
    EXPECT_EQ(Camera::count("[Flow]CH: 2 STOP done ..."), 1u);
    // The capture is started on each of the three start calls, both for channel 0 included,
    // although the filters are started once.
    EXPECT_EQ(Camera::count("[Flow]Start IC...\n"), 3u);
    EXPECT_NE(fwtest::gPrinted.find("[Flow]IC start done! total "), std::string::npos);
}

// General processing keeps the back end of a channel whose capture stops;
// its own stop ends it. The stream's start finds algorithm control's
// channel started by it and leaves it alone. The stream's stop still
// lets the frame history's synchronisation go of the channel (its frames
// held for a pair flushed), though the history keeps running.
TEST(ImageFlowChannel, GeneralProcessingKeepsTheBackEndAcrossAChannelStop) {
    Camera c;
    std::vector<bool> fv;
    std::vector<uint32_t> inSync;
    bool algoStarted = false;
    size_t algoStartSteps = 9;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            f.GeneralProcessStart(0);
            algoStarted = f.AlgoControlGet() && f.AlgoControlGet()->IsChannelStarted(0);
            fv.push_back(s.running(Node::kFV, 0));
            // Empties the printed text, so the count of start steps covers the stream's start and
            // not what general processing printed before.
            fwtest::gPrinted.clear();
            const auto* vault = static_cast<const CFrameVaultSarn*>(f.FrameVaultGet());
            f.ChannelStart(0, 1);
            algoStartSteps = Camera::count("[Flow]Start AlgoControl...\n");
            // One channel takes part in the synchronisation while it streams and none after the
            // stop, although the frame history itself runs on.
            inSync.push_back(vault->TotalActive());
            f.ChannelStop(0);
            inSync.push_back(vault->TotalActive());
            fv.push_back(s.running(Node::kFV, 0));
            fv.push_back(s.running(Node::kSink, 0));
            f.GeneralProcessStop(0);
            fv.push_back(s.running(Node::kFV, 0));
            fv.push_back(s.running(Node::kSink, 0));
        },
        3000000);
    // Frame history running under general processing, then history and sink still running after
    // the stream's stop, then both stopped by general processing's own stop.
    EXPECT_EQ(fv, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(inSync, (std::vector<uint32_t>{1, 0}));
    EXPECT_TRUE(algoStarted);
    EXPECT_EQ(algoStartSteps, 0u);
}

// Own raw buffers (SRAW) are the channel's; the common sets (LRAW) are
// shared, refuse a larger request instead of stopping the firmware, and
// stay while another common channel streams.
TEST(ImageFlowChannel, LocalRawOutputOwnAndCommonBuffers) {
    Camera c;
    std::vector<int> results;
    std::vector<size_t> out;
    std::vector<uint32_t> tags;
    bool boundOwn = false, boundCommon = false;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            const size_t base = host.out.size(), first = host.allocated.size();
            // A buffer is 1280 bytes a row by 480 lines, 614400 bytes, and each of the four is a
            // block of its own.
            results.push_back(f.ImageCaptureLocalRawOutEnable(0, 1280, 640, 480, 4, false, false, false));
            out.push_back(host.out.size() - base);
            EXPECT_EQ(f.ImageCaptureLocalRawOutEnable(0, 1280, 640, 480, 30, false, false, false), -1);  // 29 at most
            // The product of row bytes and lines does not fit into 64 bits. It has to be refused
            // before the size is computed, or a small wrapped value would pass.
            EXPECT_EQ(f.ImageCaptureLocalRawOutEnable(0, ~0ull >> 8, 640, 1ull << 40, 4, false, false, false), -1);
            boundOwn = s.ic(0)->Pool(1) == f.Ch(0)->pool[FILTER_IC][1];
            f.ImageCaptureLocalRawOutDisable(0);
            out.push_back(host.out.size() - base);
            // Both channels choose common set 0. From here the requests take LRAW blocks that the
            // two share.
            f.LocalRawPoolSelect(0, 0);
            f.LocalRawPoolSelect(2, 0);
            results.push_back(f.ImageCaptureLocalRawOutEnable(0, 1280, 640, 480, 2, false, false, false));
            // 960 lines need 1228800 bytes, and the set holds buffers of 614400. The request is
            // refused, and the next one with 480 lines joins the set.
            results.push_back(f.ImageCaptureLocalRawOutEnable(2, 1280, 640, 960, 2, false, false, false));
            results.push_back(f.ImageCaptureLocalRawOutEnable(2, 1280, 640, 480, 2, false, false, false));
            boundCommon = s.ic(2)->Pool(1) != nullptr && s.ic(2)->Pool(1) == s.ic(0)->Pool(1);
            out.push_back(host.out.size() - base);
            // Streaming is set by hand: what is tested is that channel 0's disable looks at the
            // other users of the set. With the flag cleared the same call frees both blocks.
            f.Ch(2)->bStreaming = 1;
            f.ImageCaptureLocalRawOutDisable(0);
            out.push_back(host.out.size() - base);
            f.Ch(2)->bStreaming = 0;
            f.ImageCaptureLocalRawOutDisable(0);
            out.push_back(host.out.size() - base);
            // Read after channel 0 has freed the set. Channel 2's selection is no longer the 0 it
            // chose but 32, so it does not go on naming a set that is gone.
            results.push_back(f.ChRidez(2)->localRawPool);
            for (size_t i = first; i < host.allocated.size(); ++i) tags.push_back(host.allocated[i].tag);
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, 0, 32}));
    EXPECT_EQ(out, (std::vector<size_t>{4, 0, 2, 2, 0}));
    EXPECT_EQ(tags,
              (std::vector<uint32_t>{tag("SRAW"), tag("SRAW"), tag("SRAW"), tag("SRAW"), tag("LRAW"), tag("LRAW")}));
    EXPECT_TRUE(boundOwn);
    EXPECT_TRUE(boundCommon);
    EXPECT_EQ(Camera::count("asks 1228800-byte local raw buffers of common set 0, which holds 614400: refused"), 1u);
}

// Split-PD and FEP raw buffers: the channel's own pools, bound to the
// capture and gone with their release; the common FEP set refuses a larger
// frame and stays while another started channel shares it.
TEST(ImageFlowChannel, SplitPDAndFEPRawBuffersOwnAndCommon) {
    Camera c;
    std::vector<int> results;
    std::vector<size_t> out;
    std::vector<unsigned long> planes;
    bool bound[3] = {};
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            const size_t base = host.out.size();
            results.push_back(f.AllocateBufForSplitPD(0, 10000, 100, 3));  // 100 lines of align(100, 16)
            // 100 rounds up to 112 at 16, and 100 lines of 112 bytes make the 11200 expected.
            planes.push_back(f.Ch(0)->pool[FILTER_IC][2]->BlockSizeGet(0));
            bound[0] = s.ic(0)->Pool(2) == f.Ch(0)->pool[FILTER_IC][2];
            results.push_back(f.AllocateBufForFEP(0, 4224, 2112, 1588, 6, 0));
            bound[1] = s.ic(0)->Pool(4) == f.Ch(0)->pool[FILTER_IC][4];
            // Nine blocks: three for split phase detection and six for FEP, one to a buffer.
            out.push_back(host.out.size() - base);
            results.push_back(f.ReleaseBufForSplitPD(0));
            results.push_back(f.ReleaseBufForFEP(0, false));
            out.push_back(host.out.size() - base);
            // Both table entries must be null after the releases, so that the graph does not keep
            // pools without memory.
            results.push_back(f.Ch(0)->pool[FILTER_IC][2] == nullptr && f.Ch(0)->pool[FILTER_IC][4] == nullptr);
            for (uint64_t ch : {0, 2}) f.EnableCommonFEPBuffer(ch, true);
            results.push_back(f.AllocateBufForFEP(0, 1280, 640, 480, 2, 0));
            results.push_back(f.AllocateBufForFEP(2, 1280, 640, 480, 2, 0));
            results.push_back(f.AllocateBufForFEP(2, 1280, 640, 960, 2, 0));
            bound[2] = s.ic(2)->Pool(4) != nullptr && s.ic(2)->Pool(4) == s.ic(0)->Pool(4);
            out.push_back(host.out.size() - base);
            // Only channel 0's capture is unbound. The pool stays bound at channel 2 and the
            // blocks stay out.
            results.push_back(f.ReturnBufForFEP(0, 0b1));  // channel 0's capture lets go of the set
            bound[0] = bound[0] && s.ic(0)->Pool(4) == nullptr && s.ic(2)->Pool(4) != nullptr;
            CConfigCapture front;  // a started channel 2 without its sensor's stream
            CICBase* own = f.Ch(2)->hIC;
            f.Ch(2)->hIC = &front;
            f.ChannelStart(2, 0);
            // Channel 2 is started and shares the set, so channel 0's release answers 0 but frees
            // nothing. The two blocks go with channel 2's release, once it has stopped.
            results.push_back(f.ReleaseBufForFEP(0, false));
            out.push_back(host.out.size() - base);
            f.ChannelStop(2);
            f.Ch(2)->hIC = own;
            results.push_back(f.ReleaseBufForFEP(2, false));
            out.push_back(host.out.size() - base);
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0}));
    EXPECT_EQ(planes, (std::vector<unsigned long>{11200}));
    EXPECT_EQ(out, (std::vector<size_t>{9, 0, 2, 2, 0}));
    for (bool b : bound) EXPECT_TRUE(b);
    EXPECT_EQ(Camera::count("asks 1228800-byte FEP raw buffers of the common set, which holds 614400: refused"), 1u);
}

// Thumbnails (HRTN) and hue maps (HRHM, at least 8): the channel's own
// pools, laid again on every request, or the common ones, laid once for
// the first channel and refusing a larger frame; sizes past a sensor's or
// counts past the pool are refused before anything is laid.
TEST(ImageFlowChannel, SifrThumbnailsAndHueMapsOwnAndCommon) {
    Camera c;
    std::vector<int> results;
    std::vector<size_t> out;
    std::vector<uint32_t> tags;
    bool bound = false, hueToVault = false;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            const size_t base = host.out.size(), first = host.allocated.size();
            f.ThumbnailBufCountSet(0, 4);
            results.push_back(f.AllocateBufForSifr(0, 320, 240));
            // Own buffers are laid afresh even for the same size, and the earlier pair is given
            // back: two blocks are out although four were granted by then.
            results.push_back(f.AllocateBufForSifr(0, 320, 240));
            bound = s.ic(0)->Pool(9) == f.Ch(0)->pool[FILTER_IC][9];
            hueToVault = f.FrameVaultGet() && f.Ch(0)->pool[FILTER_FRAMEVAULT][2];
            out.push_back(host.out.size() - base);
            results.push_back(f.AllocateBufForSifr(0, 0, 240));
            // Three kinds of refusal in a row: a width of 0, a width past any sensor's, and a
            // count of 30 where 29 is the limit. No tag is added by them.
            results.push_back(f.AllocateBufForSifr(0, 1u << 20, 240));
            f.ThumbnailBufCountSet(0, 30);
            results.push_back(f.AllocateBufForSifr(0, 320, 240));
            f.ThumbnailBufCountSet(0, 4);
            results.push_back(f.ReleaseBufForSifr(0));
            out.push_back(host.out.size() - base);
            for (uint64_t ch : {0, 2}) f.EnableCommonHRBuffer(ch, true);
            results.push_back(f.AllocateBufForSifr(0, 320, 240));
            // A smaller frame is served from the common buffers that channel 0 has laid. 640 x 480
            // at four bytes a pixel is 1228800 bytes against 307200 for 320 x 240 and is refused.
            results.push_back(f.AllocateBufForSifr(2, 160, 120));
            results.push_back(f.AllocateBufForSifr(2, 640, 480));
            out.push_back(host.out.size() - base);
            // Channel 2's release alone gives both common blocks back here; neither channel has
            // been started.
            results.push_back(f.ReleaseBufForSifr(2));
            out.push_back(host.out.size() - base);
            for (size_t i = first; i < host.allocated.size(); ++i) tags.push_back(host.allocated[i].tag);
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, -1, -1, 0, 0, 0, -1, 0}));
    EXPECT_EQ(out, (std::vector<size_t>{2, 0, 2, 0}));
    EXPECT_EQ(tags,
              (std::vector<uint32_t>{tag("HRTN"), tag("HRHM"), tag("HRTN"), tag("HRHM"), tag("HRTN"), tag("HRHM")}));
    EXPECT_TRUE(bound);
    EXPECT_TRUE(hueToVault);
    EXPECT_EQ(Camera::count("30 thumbnails and hue maps asked, 29 at most"), 1u);
    EXPECT_EQ(Camera::count("asks 4 thumbnails of 1228800 bytes, the common ones are 4 of 307200: refused"), 1u);
}

// The colour back end's two tile buffers: planes laid from the tile
// strides with their headers (chip revisions below 3), shared by the
// channels that ask, refusing a larger frame, and gone with the last user.
TEST(ImageFlowChannel, ColourBackEndTilesAreSharedUntilTheLastUserGoes) {
    Camera c;
    std::vector<int> results;
    std::vector<size_t> out;
    std::vector<unsigned long> planes;
    uint32_t rev = 0;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            // The expected sizes hold for chip revisions below 3. The revision is kept and
            // asserted first, so a different one is reported as such and not as a wrong size.
            rev = ChipRevGet();
            const size_t base = host.out.size();
            results.push_back(f.RequestClrBeTileBuffers(0, 4224, 3176, 0, 19));
            // The same size as channel 0's, so channel 2 joins the two buffers; 8192 would need
            // 256 tiles a row instead of 132 and is refused.
            results.push_back(f.RequestClrBeTileBuffers(2, 4224, 3176, 0, 19));
            results.push_back(f.RequestClrBeTileBuffers(2, 8192, 3176, 0, 19));
            results.push_back(f.RequestClrBeTileBuffers(2, 0, 3176, 0, 19));
            CBufferPool* pool = f.CommonPool(kPoolClrBeTile);
            planes = {pool->BlockSizeGet(0), pool->BlockSizeGet(1), pool->BlockStrideGet(0), pool->BlockStrideGet(1)};
            out.push_back(host.out.size() - base);
            // Channel 2 is still a user and the two blocks stay. They are freed when it lets go
            // too, and the user word is back at 0.
            f.ReleaseAllBuf(0);
            out.push_back(host.out.size() - base);
            f.ReleaseAllBuf(2);
            out.push_back(host.out.size() - base);
            results.push_back(static_cast<int>(f.ClrBeTileUsers()));
        },
        3000000);
    ASSERT_LT(rev, 3u);
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1, -1, 0}));
    // Luma: 132 tiles of 32 x 10 bits a row, 100 rows, header 32 << (8 + 7);
    // chroma: 2112 x 1600 at 20 bits in 16-pixel tiles, header 8 << 15.
    EXPECT_EQ(planes, (std::vector<unsigned long>{16896000 + 1048576, 8448000 + 262144, 168960, 84480}));
    EXPECT_EQ(out, (std::vector<size_t>{2, 2, 0}));
    EXPECT_EQ(Camera::count("colour back-end tiles of 0x3176 refused"), 1u);
    EXPECT_EQ(
        Camera::count("asks 33816576+16646144-byte colour back-end tiles, the buffers hold 17944576+8710144: refused"),
        1u);
}

// Memory-cache lines of the tiles: the rotation's lines (at most half the
// frame) in 32-line units plus one, half again for 4:2:0 chroma, over the
// 512-aligned width (4/3 of it for the 10-bit formats).
TEST(ImageFlowChannel, ColourBackEndTileCacheSize) {
    // 4224 x 4/3 is 5632, a multiple of 512 already, and 5632 x 288 gives 1622016.
    EXPECT_EQ(CImageFlowRidez::ComputeClrBeTileMSize(4224, 3176, 19, 1.0f), 1622016u);
    // Without the chroma share the lines are 192 instead of 288, six units of 32, so the result is
    // two thirds of the one above.
    EXPECT_EQ(CImageFlowRidez::ComputeClrBeTileMSize(4224, 3176, 26, 1.0f), 1081344u);
    // Here the width is not stretched: 4224 goes up to 4608, and 4608 x 288 gives 1327104.
    EXPECT_EQ(CImageFlowRidez::ComputeClrBeTileMSize(4224, 3176, 0, 1.0f), 1327104u);
    // The larger angle needs 1728 lines, 54 units of 32, over the same 5632 bytes.
    EXPECT_EQ(CImageFlowRidez::ComputeClrBeTileMSize(4224, 3176, 26, 45.0f), 9732096u);
}

// Dual-camera sharing with the partner (channel 2's is 0): white balance
// takes the partner's statistics, HDR statistics move to the partner; the
// restore and the channel's Unbind give the partner back what it lent or
// took. The face networks follow the frame source.
TEST(ImageFlowChannel, FlowConnectionsRewireThePartnerAndComeUndone) {
    Camera c;
    std::vector<bool> checks;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            using K = CBoundFilter::eKind;
            const CAWBBase* awb0 = f.Ch(0)->hAWB;
            const CAWBBase* awb2 = f.Ch(2)->hAWB;
            CFEStatRidez* stat0 = f.ChRidez(0)->feStat;
            CFEStatRidez* stat2 = f.ChRidez(2)->feStat;
            // The pipes are looked up before anything is rewired, so the later checks compare with
            // the connections the graph was built with.
            CPipe* stat2Awb0 = f.PipeOf(0, FILTER_FESTAT, 2);
            CPipe* stat2Awb2 = f.PipeOf(2, FILTER_FESTAT, 2);
            CPipe* hdr2 = f.PipeOf(2, FILTER_FESTAT, 3);
            // Type 2 shares white balance: the partner's filter loses its own statistics input,
            // and the same pipe appears on the second input of channel 2's filter.
            f.MakeFlowConnection(2, 2, false, false);
            checks.push_back(multiBound(awb0, K::kInput, 0, 0, 0) == nullptr);
            checks.push_back(multiBound(awb2, K::kInput, 2, 0, 1) == stat2Awb0);
            f.RestoreDefautFlowConnection(2, 2);
            checks.push_back(multiBound(awb0, K::kInput, 0, 0, 0) == stat2Awb0);
            checks.push_back(multiBound(awb2, K::kInput, 2, 0, 0) == stat2Awb2);
            checks.push_back(multiBound(awb2, K::kInput, 2, 0, 1) == nullptr);
            // Type 1 shares HDR statistics: channel 2's pipe moves from its own statistics filter
            // to output 3 of the partner's.
            f.MakeFlowConnection(2, 1, false, false);
            checks.push_back(stat2->OutputPipe(3) == nullptr);
            checks.push_back(stat0->OutputPipe(3) == hdr2);
            // Unbind without a restore before it. It has to take the borrowed pipe out of the
            // partner's filter itself, because that filter goes on running for channel 0.
            f.Unbind(2);  // the partner keeps no pipe of channel 2
            checks.push_back(stat0->OutputPipe(3) == nullptr);
            checks.push_back(f.Ch(2)->connectionType == 0);
            f.Bind(2);
            CFDDcnProcRidez* fd = f.FaceNetworkGet();
            auto fdInput = [&](unsigned long c) { return fd->InputPipe(fd->InputIndexGet(c, 0, 0)); };
            f.MakeFlowConnection(0, 3, false, false);
            checks.push_back(fdInput(0) == f.PipeOf(0, FILTER_FRAMEVAULT, 6));
            checks.push_back(multiBound(f.Ch(0)->hAE, K::kInput, 0, 0, 3) == f.PipeOf(0, FILTER_ADDCN, 1));
            // The last argument changes the source to algorithm control. The face network and
            // exposure then take its pipes, and the channel's statistics filter is cut off from
            // the capture.
            f.MakeFlowConnection(0, 3, false, true);
            checks.push_back(fdInput(0) == f.PipeOf(0, FILTER_ALGOCONTROL, 15));
            checks.push_back(multiBound(f.Ch(0)->hAE, K::kInput, 0, 0, 0) == f.PipeOf(0, FILTER_ALGOCONTROL, 5));
            checks.push_back(stat0->InputPipe(0) == nullptr);
            // Puts exposure back on the statistics filter and that filter back on the capture's
            // output 1.
            f.MakeStatsConnection(0, false);
            checks.push_back(multiBound(f.Ch(0)->hAE, K::kInput, 0, 0, 0) == f.PipeOf(0, FILTER_FESTAT, 0));
            checks.push_back(stat0->InputPipe(0) == f.PipeOf(0, FILTER_IC, 1));
            f.Unbind(0);
            checks.push_back(fdInput(0) == nullptr && multiBound(f.Ch(0)->hAE, K::kInput, 0, 0, 3) == nullptr);
            f.Bind(0);
        },
        3000000);
    // One entry per check in the order they were made, so the position of a false in the failure
    // text tells which connection is wrong.
    EXPECT_EQ(checks, std::vector<bool>(17, true));
}

// The resource manager's statistics unit and mode decide the source:
// mode 1 turns the unit on in algorithm control, the other unit off, and
// binds the channel's statistics interface to algorithm control alone with
// that unit; any other mode but 2 turns both units off and binds the
// front-end filter alone; mode 2 leaves everything as it was. Set-up and
// reset bind algorithm control and the front end with unit 0.
TEST(ImageFlowChannel, StatisticsThroughAlgorithmControlTurnTheManagersUnitOnAndRebindTheInterface) {
    // A manager whose answers the test sets. moveTo stays negative unless a step wants the unit to
    // change while the mode is being chosen.
    struct Manager : CIspRTResourceManager {
        Manager() : CIspRTResourceManager("RM", nullptr) {}
        uint32_t GetStatsIndex(uint32_t) const override { return unit; }
        // Choosing a mode may move the channel to another unit, as the
        // legacy manager does for memory-to-memory statistics.
        uint32_t GenerateStatsModeForConfigIndex(uint32_t, uint32_t) override {
            if (moveTo >= 0) unit = static_cast<uint32_t>(moveTo);
            return mode;
        }
        uint32_t unit = 0, mode = 0;
        int32_t moveTo = -1;
    };
    Camera c;
    std::vector<std::vector<bool>> units;
    std::vector<uint32_t> feUnits;  // the statistics filter's unit (of two)
    // Primary is algorithm control, secondary none, front end the
    // channel's filter; then the unit.
    std::vector<std::vector<uint32_t>> bindings;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            CAlgoControlFEStat* stat = f.AlgoControlFEStatGet(0);
            auto bound = [&] {
                // Two flags describe the front end, one for the channel's filter and one for null,
                // so a foreign filter would show as 0 in both.
                bindings.push_back({stat->Primary() == f.AlgoControlGet(), stat->Secondary() == nullptr,
                                    stat->FrontEnd() == f.ChRidez(0)->feStat, stat->FrontEnd() == nullptr,
                                    stat->BoundChannel(), stat->Unit()});
            };
            bound();
            // Saved before the local manager is made and put back at the end, since a static
            // pointer must not go on naming an object that is destroyed with this block.
            CIspRTResourceManager* saved = CIspRTResourceManager::instance;
            Manager rm;
            const struct {
                uint32_t unit, mode;
                int32_t moveTo;
            } steps[] = {{1, 1, -1}, {0, 1, -1}, {1, 2, -1}, {3, 1, -1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 0}};
            // Each step sets unit, mode and a possible move, then looks at both units of algorithm
            // control, the unit of the statistics filter and the whole binding.
            for (auto t : steps) {
                rm.unit = t.unit, rm.mode = t.mode, rm.moveTo = t.moveTo;
                f.StatAlgoControlEnable(0, true);
                units.push_back({f.AlgoControlGet()->StatUnitEnabled(0, 0), f.AlgoControlGet()->StatUnitEnabled(0, 1)});
                feUnits.push_back(f.ChRidez(0)->feStat->Unit());
                bound();
            }
            f.StatAlgoControlReset(0);
            bound();
            f.MakeStatsConnection(0, false);
            CIspRTResourceManager::instance = saved;
        },
        3000000);
    // The last step: the unit the mode moved the channel to is the one
    // bound and turned on.
    const std::vector<std::vector<bool>> expected = {{false, true}, {true, false},  {true, false}, {false, false},
                                                     {true, false}, {false, false}, {true, false}};
    EXPECT_EQ(units, expected);
    // The statistics filter follows the manager's unit, mode 2 aside.
    EXPECT_EQ(feUnits, (std::vector<uint32_t>{1, 0, 0, 1, 0, 1, 0}));
    // The fields are: primary is algorithm control, no secondary, front end is the channel's
    // filter, front end is null, channel, unit. So algo3 means algorithm control alone with unit
    // 3, and front1 means the filter alone with unit 1.
    const std::vector<uint32_t> setUp = {1, 1, 1, 0, 0, 0}, algo1 = {1, 1, 0, 1, 0, 1}, algo0 = {1, 1, 0, 1, 0, 0},
                                algo3 = {1, 1, 0, 1, 0, 3}, front1 = {0, 1, 1, 0, 0, 1};
    EXPECT_EQ(bindings,
              (std::vector<std::vector<uint32_t>>{setUp, algo1, algo0, algo0, algo3, algo0, front1, algo0, setUp}));
}

// Dual statistics: the partner's statistics filter (channel 2's is 0)
// measures this channel's second output into the partner's pool; either
// channel's Unbind leaves neither holding a pipe or pool of the other.
TEST(ImageFlowChannel, DualStatisticsBorrowThePartnersFilterAndComeUndone) {
    Camera c;
    std::vector<bool> checks;
    int lonely = 0;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            CFEStatRidez* stat0 = f.ChRidez(0)->feStat;
            CPipe* second2 = f.PipeOf(2, FILTER_IC, 2);
            // Channel 2 borrows channel 0's filter. Its second capture output becomes the filter's
            // input and its capture fills the lender's pool, while the lender's own capture gives
            // up output 1 and pool 7.
            f.BindFEStatSecondary(2, true, false);
            checks.push_back(stat0->InputPipe(0) == second2);
            checks.push_back(s.ic(2)->OutputPipe(2) == second2);
            checks.push_back(s.ic(2)->Pool(8) == f.PoolOf(0, FILTER_IC, 7));
            checks.push_back(s.ic(0)->OutputPipe(1) == nullptr && s.ic(0)->Pool(7) == nullptr);
            checks.push_back(stat0->OutputPipe(0) == nullptr);
            // Gives the filter back to its own channel: capture output and statistics output are
            // as they were after Bind.
            f.BindFEStatPrimary(0);
            checks.push_back(s.ic(0)->OutputPipe(1) == f.PipeOf(0, FILTER_IC, 1));
            checks.push_back(stat0->OutputPipe(0) == f.PipeOf(0, FILTER_FESTAT, 0));
            f.BindFEStatSecondary(2, true, false);
            // The lender is unbound while the loan is running. The borrower's capture must drop
            // the pool and its second output at once, and its dual-statistics mark is cleared.
            f.Unbind(0);  // the lender goes: channel 2 lets go of its pool
            checks.push_back(s.ic(2)->Pool(8) == nullptr && s.ic(2)->OutputPipe(2) == nullptr);
            checks.push_back(!f.ChRidez(2)->dualStat);
            f.Bind(0);
            f.BindFEStatSecondary(2, true, false);
            // Now the borrower goes first. The lender's filter has to be connected to its own
            // capture again without a call for channel 0.
            f.Unbind(2);  // the borrower goes: the lender measures its own capture again
            checks.push_back(stat0->InputPipe(0) == f.PipeOf(0, FILTER_IC, 1));
            checks.push_back(s.ic(2)->Pool(8) == nullptr);
            f.Bind(2);
            // Channel 1 is the partner of channel 0 and was not set up by StartedFlow. The request
            // is refused with -1 and a message.
            lonely = f.BindFEStatSecondary(0, true, false);  // partner 1 is not set up
        },
        3000000);
    EXPECT_EQ(checks, std::vector<bool>(11, true));
    EXPECT_EQ(lonely, -1);
    EXPECT_EQ(Camera::count("no partner set up to measure its statistics"), 1u);
}

// Compressed references: headers over a quarter of the lines before the
// data, 128 extra lines and 512-aligned headers for the temporal filter,
// neither for the still flow's vHDR sets; levels 2-5 on whole 32 x 4
// blocks. A shared set keeps the layout it was made with.
TEST(ImageFlowChannel, CompressedReferenceLayouts) {
    Camera c;
    std::vector<unsigned long> tf, vhdr;
    int otherLayout = 0;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            // A private set, so the planes can be read from the channel's own pools. The list
            // below takes them pool by pool and ends with the stride of scale 0.
            EXPECT_NE(f.CTFBufferMalloc(0, 640, 480, false, true, 1, true), nullptr);
            for (CBufferPool* pool : f.ChRidez(0)->ctfPool)
                for (unsigned long i = 0; i < pool->BlockCount(); ++i) tf.push_back(pool->BlockSizeGet(i));
            tf.push_back(f.ChRidez(0)->ctfPool[0]->BlockStrideGet(0));
            f.CTFBufferFree(0, false);
            EXPECT_EQ(f.vHDRStillBufferMalloc(0, 640, 480, true, 1, true), 0);
            CBufferPool* still = f.CommonPool(kPoolTileScale0Still);
            vhdr = {still->BlockSizeGet(0), still->BlockStrideGet(0)};
            // Same picture without compression. The existing set cannot serve it because its
            // planes are laid differently, and it is refused although the size fits.
            otherLayout = f.vHDRStillBufferMalloc(2, 640, 480, true, 2, false);
            f.vHDRStillBufferFree(0);
        },
        3000000);
    // Scale 0: 512 x 152 header lines + 1280 x 608; scale 1: 512 x 92 + 640 x 368
    // and 1024 x 92 + 1024 x 368; levels 2-5: 160 x 120, 96 x 60, 64 x 32, 32 x 16.
    EXPECT_EQ(tf, (std::vector<unsigned long>{856064, 282624, 471040, 896 * 120, 512 * 60, 384 * 32, 256 * 16, 1280}));
    // No extra lines and no 512-byte header rows here: 120 header lines of 128 bytes before 480
    // lines of 1280, 629760 bytes in all.
    EXPECT_EQ(vhdr, (std::vector<unsigned long>{128 * 120 + 1280 * 480, 1280}));
    EXPECT_EQ(otherLayout, -1);
}

// A focus sensor whose configuration 0 reads split phase detection gets
// its SPD filter feeding the depth engine, beside its blur-metric filter
// between the video flow and the focus filter (remote mode 2); Unbind and
// the tear-down undo it.
TEST(ImageFlowChannel, SplitPhaseDetectionFilterFollowsTheConfiguration) {
    Camera c;
    std::string name, blurName;
    bool fed = false, unfed = false, goneAfter = false, blurWired = false;
    c.run(
        [&] {
            CFSM fsm{"FSMMan", nullptr};  // the image's registry: the filters' machines run
            HostBlocks host;
            StartedFlow s(host);
            CImageFlowRidez& f = *s.f;
            // The channel is taken down first, because the sensor word and the capture are looked
            // at when the graph is set up. Changing them under an existing graph would create no
            // new filters.
            f.Unbind(2);
            f.ChannelTearDown(2);
            f.Ch(2)->sensorC = 1;
            CConfigCapture split;
            split.splitPD = 1;
            CICBase* own = f.Ch(2)->hIC;
            f.Ch(2)->hIC = &split;
            f.ChannelSetup(2, 3);
            f.Bind(2);
            CSPD* spd = f.ChRidez(2)->spd;
            name = nameOf(spd);
            CBlurM* blur = f.ChRidez(2)->blurM;
            blurName = nameOf(blur);
            // The pipes are also tested for being there. Two null pointers would compare equal and
            // pass for a connection.
            blurWired = blur && blur->InputPipe(0) == f.PipeOf(2, FILTER_VIDEOFLOW, 6) && blur->InputPipe(0) &&
                        blur->OutputPipe(0) == f.PipeOf(2, FILTER_BLURM, 0) && blur->OutputPipe(0) &&
                        blur->RpcMode() == 2;
            CPipe* pce = f.PipeOf(2, FILTER_SPD, 0);
            // The frame history's pipe reads into the SPD filter: the depth
            // engine's input 4, bound again, lets it go first.
            CPipe* history = f.PipeOf(2, FILTER_FRAMEVAULT, 7);
            // Checks the pipe's own idea of its consumer as well as the slots. The history pipe
            // used to end at the depth engine, and letting it go later would have cleared the SPD
            // filter as its reader.
            fed = pce && spd->OutputPipe(0) == pce && spd->InputPipe(0) == history && history &&
                  history->Consumer() == spd && f.DepthProcGet()->Bound(CBoundFilter::kInput, 2, 0, 4) == pce;
            f.Unbind(2);
            unfed = f.DepthProcGet()->Bound(CBoundFilter::kInput, 2, 0, 4) == nullptr;
            f.ChannelTearDown(2);
            goneAfter = f.ChRidez(2)->spd == nullptr && CObject::GetByName("FlowSPD02") == nullptr;
            // Brings back the original sensor word and capture and builds the plain graph again,
            // since the stub is gone by the time StartedFlow takes the channel down.
            f.Ch(2)->sensorC = 0;
            f.Ch(2)->hIC = own;
            f.ChannelSetup(2, 3);
            f.Bind(2);
        },
        3000000);
    EXPECT_EQ(name, "FlowSPD02");
    EXPECT_EQ(blurName, "FlowBlurM02");
    EXPECT_TRUE(blurWired);
    EXPECT_TRUE(fed);
    EXPECT_TRUE(unfed);
    EXPECT_TRUE(goneAfter);
}

// The AF engine's five outputs are one host block for every channel, laid
// for the largest configuration 0 once a channel's current configuration
// has an output, kept while another channel runs or a buffer is out, and
// never left behind by the last tear-down.
TEST(ImageFlowChannel, AfEngineOutputsAreOneSharedBlockForTheLargestChannel) {
    Camera c;
    std::vector<int> results;
    std::vector<size_t> laid;
    std::vector<HostBlocks::Block> blocks;
    long inPool = -1;
    bool freedAtTearDown = false;
    c.run(
        [&] {
            HostBlocks host;
            {
                StartedFlow s(host);
                CImageFlowRidez& f = *s.f;
                const size_t base = host.allocated.size();
                CConfigCapture ic0, ic2;
                CICBase* own[2] = {f.Ch(0)->hIC, f.Ch(2)->hIC};
                f.Ch(0)->hIC = &ic0;
                f.Ch(2)->hIC = &ic2;
                ic2.afeBufferSize = 3000;
                // Channel 0 answers an output size of 0, so the call succeeds without laying
                // anything, even though channel 2 has a size.
                results.push_back(f.AFEBufferMalloc(0));  // channel 0 has no output: nothing
                laid.push_back(host.allocated.size() - base);
                ic0.afeBufferSize = 5000;
                // Asked for by channel 2 with 3000, but laid for the largest of the channels,
                // 5000, so the one block serves both.
                results.push_back(f.AFEBufferMalloc(2));
                laid.push_back(host.allocated.size() - base);
                CBufferPool* pool = f.Ch(0)->pool[FILTER_VIDEOFLOW][9];
                inPool = pool ? pool->BufferInPoolGet() : -1;
                results.push_back(f.AFEBufferMalloc(0));  // laid already
                f.ChannelStart(0, 2);
                // Answers 0 and keeps the block, because another user is not an error. A lent
                // buffer, tried next, gives -1.
                results.push_back(f.AFEBufferFree(2));  // channel 0 runs: kept
                f.ChannelStop(0);
                CBuffer* held = pool ? pool->Get(0) : nullptr;
                results.push_back(f.AFEBufferFree(2));  // a buffer is out: kept
                if (held) pool->Return(held);
                results.push_back(f.AFEBufferFree(2));
                // Notes whether the block is really gone: 1 stands for a null address.
                laid.push_back(f.AFEBufferMemory() == nullptr);
                // Laid again and deliberately not freed, so the destructor of StartedFlow has it
                // to clean up.
                results.push_back(f.AFEBufferMalloc(0));
                for (size_t i = base; i < host.allocated.size(); ++i) blocks.push_back(host.allocated[i]);
                f.Ch(0)->hIC = own[0];
                f.Ch(2)->hIC = own[1];
            }
            freedAtTearDown =
                std::none_of(host.out.begin(), host.out.end(), [](const auto& b) { return b.second.tag == 0x414645u; });
        },
        3000000);
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, -1, 0, 0}));
    EXPECT_EQ(laid, (std::vector<size_t>{0, 1, 1}));
    EXPECT_EQ(inPool, 5);
    ASSERT_EQ(blocks.size(), 2u);
    for (const HostBlocks::Block& b : blocks) {
        EXPECT_EQ(b.tag, 0x414645u);  // "AFE"
        EXPECT_EQ(b.cacheMode, 1u);
        // Five outputs of 5000 bytes in one block, 25000, with less than 1024 bytes for alignment.
        EXPECT_GE(b.bytes, 5u * 5000);
        EXPECT_LT(b.bytes, 5u * 5000 + 1024);
    }
    EXPECT_TRUE(freedAtTearDown);
}

// A pyramid level's stride is the one its plane was laid with.
TEST(ImageFlowChannel, PyramidLevelStrides) {
    Camera c;
    std::vector<unsigned long> strides;
    c.run(
        [&] {
            HostBlocks host;
            StartedFlow s(host);
            s.f->RequestAuxsclPYRBuffers(0, 640, 480, false, 2, 22, 0, false);
            // Levels start at half the picture: 320 bytes a row become 384 at 128, and 160 become
            // 256. Two levels were laid, so 2 and 9 have no plane and give 0.
            for (uint32_t level : {0u, 1u, 2u, 9u}) strides.push_back(s.f->AuxSclPYRYOutputStrideGet(level));
        },
        3000000);
    EXPECT_EQ(strides, (std::vector<unsigned long>{384, 256, 0, 0}));
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The video flow's VIO output reaches "VFlowVIOOut" only while the VIO
// filter is enabled on the channel; the unbind lets go whatever the
// enable, so a disable that clears the word first leaves nothing bound.
TEST(ImageFlowRidez, TheVideoFlowsVioOutputFollowsTheFiltersEnable) {
    constexpr uint32_t kVioOut = 5;
    Camera c;
    std::vector<std::string> seen;
    c.run([&] {
        HostBlocks host;
        CImageFlowRidez f("Flow", nullptr, 40, nullptr, 6);
        buildBackEnd(f);
        f.Init(0);
        ASSERT_EQ(f.ChannelSetup(0, 3), 0);
        f.Bind(0);
        CPipe* vioPipe = f.PipeOf(0, FILTER_VIDEOFLOW, kVioOut);
        // Asserted so that "bound" below means this very pipe; with a null pipe an empty slot
        // would pass for a connection.
        ASSERT_NE(vioPipe, nullptr);
        const auto out = [&](uint64_t ch) {
            return backEndBound(f, Node::kVFlow, CBoundFilter::kOutput, ch, 0, kVioOut);
        };
        // Tells three states apart: the expected pipe, some other pipe, or nothing in the slot.
        const auto note = [&](const char* step) {
            const void* p = out(0);
            seen.push_back(std::string(step) + (p == vioPipe ? " bound" : p ? " other" : " free"));
        };
        note("set up");
        // The filter is not enabled yet, so the call must leave the output free. The same call
        // after the enable connects it.
        f.BindVFlowOutputVio(0);
        note("disabled bind");
        f.VioGet()->SetEnable(0, true);
        f.BindVFlowOutputVio(0);
        note("enabled bind");
        EXPECT_EQ(f.BindVFlowOutputVio(7), 0);  // no such channel: nothing
        // Disabled before the unbind on purpose. An unbind that first asked for the enable would
        // skip its work here and leave the pipe in the slot past the tear-down.
        f.VioGet()->SetEnable(0, false);
        f.UnbindVFlowOutputVio(0);
        note("disabled unbind");
        f.Unbind(0);
        f.ChannelTearDown(0);
        f.DeInit(0);
        f.TearDown();
        f.DeleteProcessBackEnd();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"set up free", "disabled bind free", "enabled bind bound",
                                              "disabled unbind free"}));
}

}  // namespace
}  // namespace camtest

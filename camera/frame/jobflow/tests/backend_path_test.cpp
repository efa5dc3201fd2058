// The way out of a processed frame: the video flow's frame-out reaches the
// synchronising sink, which hands the picture and the frame's host
// metadata to the host as one group once the flow let its job go. The
// engine and the host exchange are played; frames arrive as algorithm
// control sends them.
#include <string.h>

#include <vector>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/jobflow/video_flow.h"
#include "camera/frame/sink/sync_sink.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace jobflow;

// A flow whose engine start is replaced: EngineGo keeps the job id and starts no hardware. The
// test finishes the job itself by passing that id to CFlowBase::IspEngineCallback, so it decides
// when a job is done.
class PlayedFlow : public CVideoFlowRidez {
public:
    using CVideoFlowRidez::CVideoFlowRidez;
    int EngineGo(sChannelInfoBase*, uint32_t, uint32_t, uint32_t, uint32_t jobId, bool) override {
        ids.push_back(jobId);
        return 0;
    }
    // Job ids in the order the flow started them; back() is the latest job, and it may be read
    // only once a job has started.
    std::vector<uint32_t> ids;
};

// A sink whose last step, the hand-over to the host, is replaced by a record of what would have
// been handed over. Grouping and ordering stay with CSyncSink, so the tests check its real
// decisions.
class PlayedSink : public CSyncSink {
public:
    PlayedSink() : CSyncSink("FlowSink", nullptr, 40, 6, 1, 10, nullptr) {}
    int HandToHost(unsigned long, unsigned long count, CBuffer** buffers, unsigned long, void*) override {
        std::vector<int64_t> ids;
        // The pool id is kept instead of the pointer: it still tells which pool filled the slot
        // after the buffer has gone home and been used again.
        for (unsigned long i = 0; i < count; ++i) ids.push_back(HostPoolId(buffers[i]));
        groups.push_back(ids);
        return 0;
    }
    std::vector<std::vector<int64_t>> groups;
};

// A static pool with a chosen pool id, so a buffer that reaches the sink can be traced to its
// pool. The ids used here are channel * 34 plus a small number: for channel 4, 4 * 34 + 1 = 137 is
// the preview pool and 136 the host metadata.
class HostPool : public CBufferPoolStatic {
public:
    HostPool(const char* name, unsigned long long id, unsigned long count, const unsigned long* sizes, unsigned long n)
        : CBufferPoolStatic(name, nullptr, count, n, sizes, kAligns, kStrides) {
        // Set once the base is built, and before a buffer is taken from the pool.
        mPoolId = id;
    }
    // One entry a plane, so `n` may be at most 2. Both planes share the 640-byte stride because
    // NV12 chroma lines are as long as luma lines, with half as many of them.
    static constexpr unsigned long kAligns[2] = {64, 64}, kStrides[2] = {640, 640};
};

// One 640 x 480 pass to the back end with one output stream, started on
// `ch` with request `req`.
void StartOneStream(PlayedFlow& flow, CIspEngineClientRidez& client, uint64_t ch, uint32_t req) {
    // Zeroed first, so what is not set below stays off: the second output stream, the dual
    // raw-scaler flag and the compressed flag.
    sFlowBaseSetupInfo s{};
    s.input.width = 640;
    s.input.height = 480;
    s.input.dmaFmt = 14;
    s.input.source = 255;
    s.passes = 1;
    s.numOutStrm = 1;
    s.engineClient = &client;
    s.dstEn = 1u << kDstBes;
    // Format 20 lies in the 18 to 21 range YuvFormat accepts. The 1 is the enable; the flags byte
    // 0 means stream 0 and scaler 0, with no to-sink, compressed or crop bit.
    s.outStrm[0] = {0, 0, 640, 480, 20, 0, 1, 0, {}};
    flow.SetupFlow(&s, ch);
    flow.ConfigOutStreamSelect(0, 0, ch, true, true);
    flow.StartFlow(static_cast<int16_t>(req), 0, nullptr, ch);
}

// Sends three frames one at a time through requests, the flow, frameOut and the sink. For each,
// the test plays algorithm control at the front and the engine's done in the middle, then looks at
// what the sink would give the host.
TEST(BackEndPath, EachProcessedFrameReachesTheHostAsOneGroupOfPictureAndHostMetadata) {
    Engine e;
    std::vector<std::vector<int64_t>> groups;
    long picturesHome = -1, metaHome = -1;
    e.run(
        [&] {
            // A registry is made only when none exists; otherwise the pointer stays null and the
            // delete at the end does nothing.
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            CIspEngineClientRidez::InitShared(3);
            {
                // The inner scope matters: client, flow, sink, pipes and pools are destroyed at
                // its end, before DestroyShared takes down the shared state. Within it the flow
                // and sink come last, so they go before the pipes and pools they were bound to.
                CIspEngineClientRidez client("Client", nullptr, 2);
                const unsigned long nv12[2] = {640 * 480, 640 * 240}, meta = 0x4400, raw = 0x1000;
                HostPool pictures("Preview", 4 * 34 + 1, 3, nv12, 2);  // channel 4's output pool
                HostPool hostMeta("HostMeta", 4 * 34 + 0, 4, &meta, 1);
                HostPool raws("Raw", 4 * 34 + 5, 4, &raw, 1);
                const unsigned long one = 0x400, align = 64, stride = 0;
                CBufferPoolStatic records("Records", nullptr, 4, 1, &one, &align, &stride);
                CPipe requests("AlgoOutVFlow", nullptr, 8), acks("ISPEngeVFlowACK", nullptr, 6);
                CPipe frameOut("VFlowFrameOut", nullptr, 8);
                PlayedSink sink;
                PlayedFlow flow("VFlow", nullptr, 40, 6, 6);
                // Must agree with the 4 in the pool ids above, which place those pools in channel
                // 4's range.
                constexpr uint32_t ch = 4;
                flow.BindInput(ch, 0, 0, &requests);
                flow.BindInput(ch, 0, 1, &acks);
                flow.BindOutput(ch, 0, 0, &frameOut);
                flow.BindBufferPool(ch, 0, 0, &pictures);
                flow.BindBufferPool(ch, 0, 6, &records);
                sink.BindInput(ch, 0, 0, &frameOut);
                sink.Start();
                sink.ChannelStart(ch);
                flow.Start();
                flow.ChannelStart(ch);
                const uint32_t req = client.AllocateReqIndex();
                StartOneStream(flow, client, ch, req);
                for (uint32_t frame = 1; frame <= 3; ++frame) {
                    // Position 0 is the raw input, 2 the host metadata. Position 1, the frame
                    // record, is left empty, for which stage::MetaOf gives null.
                    CBuffer* b[3] = {raws.Get(0), nullptr, hostMeta.Get(0)};
                    memset(b[2]->BlockAddress(0), 0, meta);
                    // The frame number goes in at byte 12 of the zeroed host metadata, the same
                    // number the message's extra bytes carry.
                    memcpy(static_cast<uint8_t*>(b[2]->BlockAddress(0)) + 12, &frame, 4);
                    sFrameExtraInfo x{};
                    x.frameNumber = frame;
                    ruzMsg m;
                    m.SetBuffers(0, 3, b, sizeof x, &x);
                    requests.Post(&m, 0);
                    // Drops the references Get gave the test; without this the buffers could not
                    // all be home when the pools are counted.
                    for (CBuffer* p : b)
                        if (p) p->Release(false, false);
                    // Gives the flow time to take the request and call EngineGo. Without the wait,
                    // ids.back() would name the previous frame's job, or read an empty vector on
                    // the first frame.
                    ZIV_scheduler_pause(1000);
                    CFlowBase::IspEngineCallback(&flow, 0, kDoneSourceB, req, flow.ids.back());
                    ZIV_scheduler_pause(1000);
                }
                // Groups and pool counts are taken before anything is stopped, so they show
                // buffers that came home in normal running and not ones freed by the teardown.
                groups = sink.groups;
                picturesHome = pictures.BufferInPoolGet();
                metaHome = hostMeta.BufferInPoolGet();
                flow.StopFlow(ch);
                flow.ChannelStop(ch, -1);
                sink.ChannelStop(ch);
                // The pins are unbound while the pipes still exist.
                for (unsigned long pin = 0; pin < 2; ++pin) flow.BindInput(ch, 0, pin, nullptr);
                flow.BindOutput(ch, 0, 0, nullptr);
                sink.BindInput(ch, 0, 0, nullptr);
                client.ReturnReqIndex(req);
            }
            CIspEngineClientRidez::DestroyShared();
            delete registry;
        },
        3, 1);
    // Checked first and fatal: if the rig never came up, the values below would still be their
    // starting ones and mean nothing.
    ASSERT_TRUE(e.ready);
    // Slot 0 the picture, slot 1 the host metadata, slot 4 the raw input:
    // all three of channel 4's host pools, in the frame-out's order.
    ASSERT_EQ(groups.size(), 3u);
    // That is {137, 136, 141} for each of the three frames; the empty slots between them do not
    // appear in the group.
    for (const auto& g : groups) EXPECT_EQ(g, (std::vector<int64_t>{4 * 34 + 1, 4 * 34 + 0, 4 * 34 + 5}));
    EXPECT_EQ(picturesHome, 3);
    EXPECT_EQ(metaHome, 4);
}

// A still picked from frame history goes through the still flow and is
// handed to the host at once on the sink's still pin.
TEST(BackEndPath, AStillPickedFromHistoryLeavesThroughTheStillFlowAndIsHandedOverAtOnce) {
    Engine e;
    std::vector<std::vector<int64_t>> groups;
    // Starts at 9, which the check for 0 rejects, so the test passes only if the snapshot's status
    // was really copied out.
    uint32_t status = 9;
    size_t gos = 0;
    e.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            CIspEngineClientRidez::InitShared(3);
            {
                CIspEngineClientRidez client("Client", nullptr, 2);
                constexpr uint32_t ch = 4;
                const unsigned long nv12[2] = {640 * 480, 640 * 240}, meta = 0x4400, md = 0x4000;
                HostPool stills("Still", ch * 34 + 2, 2, nv12, 2);
                HostPool hostMeta("HostMeta", ch * 34 + 0, 6, &meta, 1);
                HostPool images("History", ch * 34 + 3, 4, nv12, 2);
                const unsigned long one = 0x400, align = 64, stride = 0;
                CBufferPoolStatic metas("Meta", nullptr, 6, 1, &md, &align, &stride);
                CBufferPoolStatic stillMeta("StillMeta", nullptr, 2, 1, &md, &align, &stride);
                CBufferPoolStatic records("Records", nullptr, 4, 1, &one, &align, &stride);
                CPipe algoFrames("AlgoFrames", nullptr, 8), vaultOut("FrameVaultOut", nullptr, 16);
                CPipe acks("ISPEngeSFlowACK", nullptr, 6), stillOut("SFlowFrameOut", nullptr, 8);
                PlayedSink sink;
                PlayedFlow still("SFlow", nullptr, 40, 6, 6);
                // The vault sits between algoFrames and the still flow: its output pipe is the
                // flow's input, so a picked frame arrives as an ordinary request.
                CFrameVaultSarn fv("FlowFrameVault", nullptr, 48, 16, 16);
                fv.BindInput(ch, 0, 0, &algoFrames);
                fv.BindOutput(ch, 0, 0, &vaultOut);
                fv.BindBufferPool(ch, 0, 0, &hostMeta);
                fv.BindBufferPool(ch, 0, 1, &stillMeta);
                still.BindInput(ch, 0, 0, &vaultOut);
                still.BindInput(ch, 0, 1, &acks);
                still.BindOutput(ch, 0, 0, &stillOut);
                still.BindBufferPool(ch, 0, 2, &stills);  // offline requests' BES buffers
                still.BindBufferPool(ch, 0, 6, &records);
                sink.BindInput(ch, 0, 4, &stillOut);
                // Started from the receiving end back to the source, as are the channels below, so
                // a frame finds its next stage already running.
                for (CIOObject* o :
                     {static_cast<CIOObject*>(&sink), static_cast<CIOObject*>(&still), static_cast<CIOObject*>(&fv)})
                    o->Start();
                sink.ChannelStart(ch);
                still.ChannelStart(ch);
                fv.ChannelStart(ch);
                const uint32_t req = client.AllocateReqIndex();
                StartOneStream(still, client, ch, req);
                fv.DepthSet(ch, 2, 2);
                // Two frames into history (their previews go nowhere here).
                for (uint32_t frame = 1; frame <= 2; ++frame) {
                    CBuffer* image = images.Get(0);
                    CBuffer* m = metas.Get(0);
                    CBuffer* h = hostMeta.Get(0);
                    sMetaData d{};
                    d.frameNumber = frame;
                    d.channel = ch;
                    d.aeMaster = 1;  // a camera alone: the master flag on every frame
                    // The record lies at the start of the 0x4000-byte block. MetaOfBuffer accepts
                    // a buffer as a frame record only if its first block holds at least
                    // sizeof(sMetaData).
                    memcpy(m->BlockAddress(0), &d, sizeof d);
                    memset(h->BlockAddress(0), 0, meta);
                    // The image fills both position 0 and position 5, but Get gave one reference,
                    // so the loop below releases it once.
                    CBuffer* b[6] = {image, m, h, nullptr, nullptr, image};
                    sFrameExtraInfo x{};
                    x.frameNumber = frame;
                    ruzMsg msg;
                    msg.SetBuffers(0, 6, b, sizeof x, &x);
                    algoFrames.Post(&msg, 0);
                    for (CBuffer* p : {image, m, h}) p->Release(false, false);
                    ZIV_scheduler_pause(1000);
                }
                // The previews went to the still flow's input too; it drops
                // what it cannot run, so they are taken out of the way first.
                still.StopFlow(ch);
                still.StartFlow(static_cast<int16_t>(req), 0, nullptr, ch);
                // Forgets what the previews caused, so that gos and groups count the snapshot
                // alone.
                still.ids.clear();
                sink.groups.clear();
                framevault::sFrameVaultSnapShot r{};
                r.numOfReqFrames = 1;
                r.selection = 2;
                r.bracketingMode = framevault::kNoBracketing;
                fv.SnapShot(ch, &r);
                status = r.status;
                ZIV_scheduler_pause(1000);
                gos = still.ids.size();
                // Guarded because ids is empty when no job started; the test then fails on the gos
                // check instead of reading past an empty vector.
                if (gos) CFlowBase::IspEngineCallback(&still, 0, kDoneSourceB, req, still.ids.back());
                ZIV_scheduler_pause(1000);
                groups = sink.groups;
                still.StopFlow(ch);
                // The channels stop from the source towards the sink, the reverse of the start, so
                // a stage's supplier is stopped before it.
                fv.ChannelStop(ch, -1);
                still.ChannelStop(ch, -1);
                sink.ChannelStop(ch);
                fv.BindInput(ch, 0, 0, nullptr);
                fv.BindOutput(ch, 0, 0, nullptr);
                for (unsigned long pin = 0; pin < 2; ++pin) still.BindInput(ch, 0, pin, nullptr);
                still.BindOutput(ch, 0, 0, nullptr);
                sink.BindInput(ch, 0, 4, nullptr);
                client.ReturnReqIndex(req);
            }
            CIspEngineClientRidez::DestroyShared();
            delete registry;
        },
        3, 1);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(gos, 1u);
    // At once on pin 4: the still picture, the still's host metadata, the
    // history image it came from.
    ASSERT_EQ(groups.size(), 1u);
    // That is {138, 136, 139}. The picture comes from the Still pool bound at 2, where the first
    // test's came from the pool bound at 0.
    EXPECT_EQ(groups[0], (std::vector<int64_t>{4 * 34 + 2, 4 * 34 + 0, 4 * 34 + 3}));
}

}  // namespace
}  // namespace camtest

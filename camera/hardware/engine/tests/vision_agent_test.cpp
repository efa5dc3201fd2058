// The vision agent on the engine model: a job of seven buffers runs its
// key-detector action (global slot 3, read back into the seventh buffer)
// and leaves as three messages; a second job reuses the slot's operation;
// jobs whose lists break a limit are refused with their buffers released.
#include <string.h>

#include <vector>

#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/hardware/engine/vision_agent.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

using Agent = CIspEngineAgentVisionRidez;

// Stands at the far end of the agent's output pipe, records the buffer pointers of each message
// and then releases the buffers. The recorded pointers serve to compare identity alone, since the
// buffers may already be back in their pools.
class Collector : public CFilter {
public:
    explicit Collector(CPipe* pipe) : CFilter("Collect", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Start();
        BindInput(0, pipe);
    }
    ~Collector() override { Stop(); }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        std::vector<CBuffer*> m(b, b + count);
        got.push_back(m);
        // A group padded by the agent carries null entries; they are recorded for the tests, but
        // there is nothing to release.
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::vector<std::vector<CBuffer*>> got;
};

// ref is a global slot number, or 0x80000000 combined with an index into the job's own operation
// list. Each selector names one of the job's buffers by its index.
struct Action {
    uint32_t ref;
    std::vector<uint32_t> selectors;
};

// A job: an operation list of (slot, kind) entries, an action list, n buffers.
struct Job {
    static constexpr unsigned long kDesc = sizeof(Agent::sJob), kList = 4096, kImage = 64 * 64;
    static constexpr unsigned long kAlign = 64, kZero = 0;
    CBufferPoolStatic descriptors{"Desc", nullptr, 2, 1, &kDesc, &kAlign, &kZero};
    CBufferPoolStatic lists{"Lists", nullptr, 6, 1, &kList, &kAlign, &kZero};
    CBufferPoolStatic images{"Images", nullptr, 16, 1, &kImage, &kAlign, &kZero};

    // Lays the lists out as the agent reads them: the count at byte 0, 32-bit offsets from byte 4,
    // items from byte 64. The offsets stay clear of the items up to 15 entries (4 + 15 * 4 = 64).
    // Slots, kinds and selectors are written unchecked, so that a test can build a job the agent
    // has to refuse.
    CBuffer* Make(const std::vector<std::pair<uint32_t, uint32_t>>& ops, const std::vector<Action>& actions,
                  uint32_t n) {
        CBuffer* d = descriptors.Get(0);
        Agent::sJob job = {};
        job.count = n;
        job.operations = lists.Get(0), job.actions = lists.Get(0), job.third = lists.Get(0);
        // Cleared because the offset field at byte 4 of a descriptor is not written below and has
        // to read as 0, and because a pool buffer may still hold an earlier job's list.
        for (CBuffer* b : {job.operations, job.actions, job.third}) memset(b->BlockAddress(0), 0, kList);
        auto* o = static_cast<uint8_t*>(job.operations->BlockAddress(0));
        const uint32_t count = static_cast<uint32_t>(ops.size());
        memcpy(o, &count, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = 64 + i * Agent::kEntryBytes;
            memcpy(o + 4 + 4 * i, &at, 4);
            memcpy(o + at, &ops[i].first, 4);
            memcpy(o + at + 4, &ops[i].second, 4);
            sCIspGeneralProcessGCPrimConf_VadoruResKey c;
            CIspOperationResKeyRidez::resetConfig(c);
            c.width = 64, c.height = 64;
            c.gridX = static_cast<uint16_t>(10 + i);
            memcpy(o + at + Agent::kEntryConfigAt, &c, sizeof c);
        }
        auto* a = static_cast<uint8_t*>(job.actions->BlockAddress(0));
        const uint32_t actionCount = static_cast<uint32_t>(actions.size());
        memcpy(a, &actionCount, 4);
        for (uint32_t k = 0; k < actionCount; ++k) {
            const uint32_t at = 64 + k * Agent::kActionBytes;
            // Stops before an action that would run past the 4096-byte list; the count written
            // above stays as it is.
            if (at + Agent::kActionBytes > kList) break;
            memcpy(a + 4 + 4 * k, &at, 4);
            memcpy(a + at + Agent::kActionRefAt, &actions[k].ref, 4);
            const uint32_t d = static_cast<uint32_t>(actions[k].selectors.size());
            // The count is stored uncut while the loop below writes at most kMaxDescriptors
            // descriptors. That is how the eight-descriptor case reaches the agent with a count of
            // 8.
            memcpy(a + at + Agent::kActionCountAt, &d, 4);
            for (uint32_t i = 0; i < d && i < Agent::kMaxDescriptors; ++i) {
                uint8_t* desc = a + at + Agent::kActionDescAt + i * Agent::kDescBytes;
                const uint16_t stride = 64, height = 64, width = 64, format = 8;
                memcpy(desc, &actions[k].selectors[i], 4);
                memcpy(desc + 8, &stride, 2), memcpy(desc + 10, &height, 2);
                memcpy(desc + 12, &width, 2), memcpy(desc + 14, &format, 2);
            }
        }
        // With n = 17 the job's count stays 17, but the loop stops at the end of the array, so 16
        // images are taken and 16 have to come back.
        for (uint32_t i = 0; i < n && i < Agent::kMaxBuffers; ++i) job.buffers[i] = images.Get(0);
        memcpy(d->BlockAddress(0), &job, sizeof job);
        return d;
    }
    long Free() { return descriptors.BufferInPoolGet() + lists.BufferInPoolGet() + images.BufferInPoolGet(); }
};

// Gives up the caller's reference on the descriptor once the message is posted; the references on
// the lists and images travel with the job and the agent releases them. The pause lets the agent
// and the collector work through the job, and the checks after a call depend on it.
void Post(CPipe& in, CBuffer* d) {
    ruzMsg m = {};
    ASSERT_TRUE(m.SetBuffers(0, 1, &d));
    ASSERT_EQ(in.Post(&m, 0), 0);
    d->Release(false, false);
    ZIV_scheduler_pause(5000);
}

TEST(VisionAgent, AJobOfSevenBuffersRunsItsActionAndLeavesAsThreeMessages) {
    Engine e;
    std::vector<std::vector<CBuffer*>> got;
    std::vector<CBuffer*> images;
    // The starting values are ones the checks below reject, so a run whose body never executed
    // cannot pass.
    uint32_t actions = 0, misses = 1, refused = 1;
    uint16_t region1 = 0;
    bool sameOp = false, localKept = false;
    long freeBefore = 0, freeAfter = -1;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(3);
            {
                // Declared first and so destroyed last: the pools outlive the pipes, the collector
                // and the agent that hold their buffers.
                Job j;
                CPipe in("GP", nullptr, 4), out("GPOut", nullptr, 16);
                Collector c(&out);
                Agent a("VisionUserAgent", nullptr, 50, 96, 1);
                a.BindInput(0, 0, 0, &in);
                a.BindOutput(0, 0, 0, &out);
                a.Start();
                a.ChannelStart(0);
                // Plants a known value in the result registers after the block of source 20. It
                // goes into both banks, so the read-back finds it whichever bank the operation ran
                // in.
                e.board.sources().set_after_block([&](unsigned s, unsigned) {
                    if (s == 20)
                        e.board.isp().poke(0x2A00BC, 0x7777),
                            e.board.isp().poke(0x2A80BC, 0x7777);  // row 1, column 0, either bank
                });
                freeBefore = j.Free();
                // Entry 0 fills slot 3. Entry 1 names no slot and no action refers to it, and
                // entry 2 has a kind the agent passes over. The action's seventh descriptor
                // selects buffer 6, which is what asks for the read-back.
                CBuffer* d = j.Make({{3, 12}, {0xFFFFFFFFu, 12}, {9, 6}}, {{3, {0, 1, 2, 3, 4, 5, 6}}}, 7);
                Agent::sJob job;
                memcpy(&job, d->BlockAddress(0), sizeof job);
                // Noted before the job is posted, because the agent clears only its own copy of
                // the job and the collector sees nothing but pointers.
                images.assign(job.buffers, job.buffers + 7);
                Post(in, d);
                CIspOperationResKeyRidez* first = a.GlobalOp(3);
                const auto* record =
                    static_cast<const CIspOperationResKeyRidez::Result*>(job.buffers[6]->BlockAddress(0));
                // Read before the next Make, which may take this buffer out of the pool again.
                region1 = record->regions[1];
                // The same slot again: the same operation, configured anew.
                Post(in, j.Make({{3, 12}}, {{3, {0}}, {3, {0}}}, 1));
                sameOp = a.GlobalOp(3) == first && first != nullptr;
                // A local operation: entry 0 of the job's own list, no slot.
                Post(in, j.Make({{0xFFFFFFFFu, 12}}, {{0x80000000u | 0, {0}}}, 1));
                localKept = a.GlobalOp(0) == nullptr;
                actions = a.ActionsRun();
                misses = a.Misses();
                refused = a.Refused();
                got = c.got;
                // Time for the last releases; a buffer still on its way would make the sum of free
                // buffers too small.
                ZIV_scheduler_pause(1000);
                freeAfter = j.Free();
                a.Stop();
            }
            ZIV_scheduler_pause(1000);
            // Only after the inner scope has closed, since the agent's destructor still works
            // through its engine client.
            CIspEngineClientRidez::DestroyShared();
        },
        6, 2);
    ASSERT_TRUE(e.ready);
    // One action in the first job, two on slot 3 in the second and one local in the third: 1 + 2 +
    // 1 = 4.
    EXPECT_EQ(actions, 4u);
    EXPECT_TRUE(localKept);  // a local operation takes no global slot
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(region1, 0x7777u);
    EXPECT_TRUE(sameOp);
    // Fatal checks, because the lines below index into these vectors.
    ASSERT_GE(got.size(), 3u);
    ASSERT_EQ(got[0].size(), 3u);
    ASSERT_EQ(got[1].size(), 5u);
    ASSERT_EQ(got[2].size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(got[1][i], images[i]);
    EXPECT_EQ(got[2][0], images[5]);
    EXPECT_EQ(got[2][1], images[6]);
    EXPECT_EQ(got[2][2], nullptr);
    EXPECT_EQ(got[2][4], nullptr);
    EXPECT_EQ(got.size(), 7u);         // the second and third jobs: their lists, then their one buffer
    EXPECT_EQ(freeAfter, freeBefore);  // every buffer back in its pool
}

TEST(VisionAgent, JobsBreakingALimitAreRefusedAndTheirBuffersReleased) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> ops;
        std::vector<Action> actions;
        uint32_t buffers;
    };
    // The first six cases fail in the checks of the operation and action lists. The last has
    // neither operations nor actions, so the engine is not set up for it and its buffer count
    // alone refuses it.
    const std::vector<Case> cases = {
        {"global slot 256", {{256, 12}}, {}, 1},
        {"local index 256", {{0xFFFFFFFFu, 12}}, {{0x80000000u | 256, {0}}}, 1},
        {"local index past the list", {{0xFFFFFFFFu, 12}}, {{0x80000000u | 1, {0}}}, 1},
        {"an empty global slot", {}, {{5, {0}}}, 1},
        {"selector 16", {{1, 12}}, {{1, {16}}}, 1},
        {"eight descriptors", {{1, 12}}, {{1, {0, 0, 0, 0, 0, 0, 0, 0}}}, 1},
        {"seventeen buffers", {}, {}, 17},
    };
    for (const Case& k : cases) {
        Engine e;
        // Again values that fail the checks unless the body runs: one refusal, no action and no
        // message are expected.
        uint32_t refused = 0, actions = 9;
        size_t messages = 9;
        long freeBefore = 0, freeAfter = -1;
        e.run(
            [&] {
                CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
                CIspEngineClientRidez::InitShared(3);
                {
                    Job j;
                    CPipe in("GP", nullptr, 4), out("GPOut", nullptr, 16);
                    Collector c(&out);
                    Agent a("VisionUserAgent", nullptr, 50, 96, 1);
                    a.BindInput(0, 0, 0, &in);
                    a.BindOutput(0, 0, 0, &out);
                    a.Start();
                    a.ChannelStart(0);
                    freeBefore = j.Free();
                    Post(in, j.Make(k.ops, k.actions, k.buffers));
                    refused = a.Refused(), actions = a.ActionsRun(), messages = c.got.size();
                    freeAfter = j.Free();
                    a.Stop();
                }
                CIspEngineClientRidez::DestroyShared();
            },
            6, 2);
        ASSERT_TRUE(e.ready) << k.what;
        EXPECT_EQ(refused, 1u) << k.what;
        EXPECT_EQ(actions, 0u) << k.what;
        EXPECT_EQ(messages, 0u) << k.what;
        EXPECT_EQ(freeAfter, freeBefore) << k.what;
    }
}

}  // namespace
}  // namespace camtest

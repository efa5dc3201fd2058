// The software engine: argmax on its workers, the reduction's lines and
// types, and a worker with no free slot.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "neural/controller/trace_buffer.h"
#include "neural/swengine/sw_engine.h"
#include "neural/testing/neural_rig.h"
#include "ziv/thread_mutex.h"

namespace {

using Rig = nvtest::NeuralRig;

sCTrevCmdProgramTensorShapeType shape(std::vector<uint32_t> sizes, uint32_t elem) {
    sCTrevCmdProgramTensorShapeType s{};
    s.rank = static_cast<uint32_t>(sizes.size());
    uint32_t stride = elem;
    for (size_t d = 0; d < sizes.size(); ++d) {
        s.size[d] = sizes[d];
        s.stride[d] = stride;
        stride *= sizes[d];
    }
    return s;
}

CTrevTensor tensor(void* data, uint16_t type, sCTrevCmdProgramTensorShapeType s) { return {data, type, s}; }

template <typename T, typename U>
U argmaxLine(std::vector<T> line, uint16_t inType, uint16_t outType) {
    U out{99};
    line.reserve(1);  // a line of no elements still has its data
    CVektSwEngineJob::Config c{};
    sVektSweReduceParams p{1, 0};
    c.opType = eVektSweOpReduce;
    c.params = &p;
    c.numTensors = 2;
    c.tensors[0] = tensor(line.data(), inType, shape({static_cast<uint32_t>(line.size())}, sizeof(T)));
    c.tensors[1] = tensor(&out, outType, shape({1}, sizeof(U)));
    EXPECT_EQ(swe::OpReduce::Compute(&c), 0);
    return out;
}

// Ties keep the first position; nothing above the start (0, or the least
// normal float) gives 0.
TEST(SwEngine, ArgmaxOfOneLine) {
    Rig r;
    r.run([&] {
        EXPECT_EQ((argmaxLine<float, float>({-3.f, -1.f, -2.f}, eTensorF32, eTensorF32)), 0.f);
        EXPECT_EQ((argmaxLine<float, float>({0.5f, 2.f, 2.f}, eTensorF32, eTensorF32)), 1.f);
        EXPECT_EQ((argmaxLine<int8_t, uint32_t>({-5, 3, 3, 7}, eTensorS8, eTensorU32)), 3u);
        EXPECT_EQ((argmaxLine<int8_t, uint32_t>({-5, -3}, eTensorS8, eTensorU32)), 0u);
        EXPECT_EQ((argmaxLine<uint8_t, uint32_t>({1, 200, 7}, eTensorU8, eTensorU32)), 1u);
        EXPECT_EQ((argmaxLine<uint32_t, uint32_t>({5, 0x80000000u, 9}, eTensorU32, eTensorU32)), 1u);
        EXPECT_EQ((argmaxLine<uint8_t, uint32_t>({}, eTensorU8, eTensorU32)), 0u);
    });
}

// Along axis 0 and along axis 1 of a 3 x 2 tensor (dimension 0 fastest);
// refused requests leave the output untouched.
TEST(SwEngine, ArgmaxAlongAnAxisAndRefusals) {
    Rig r;
    r.run([&] {
        // element (i, j) at i + 3 j: columns {4, 9, 2} and {8, 1, 6}
        uint8_t in[6] = {4, 9, 2, 8, 1, 6};
        uint32_t out[3] = {77, 77, 77};
        sVektSweReduceParams p{1, 0};
        CVektSwEngineJob::Config c{};
        c.opType = eVektSweOpReduce;
        c.params = &p;
        c.numTensors = 2;
        c.tensors[0] = tensor(in, eTensorU8, shape({3, 2}, 1));
        c.tensors[1] = tensor(out, eTensorU32, shape({1, 2}, 4));
        ASSERT_EQ(swe::OpReduce::Compute(&c), 0);
        EXPECT_EQ(out[0], 1u);
        EXPECT_EQ(out[1], 0u);
        p.axis = 1;
        c.tensors[1] = tensor(out, eTensorU32, shape({3, 1}, 4));
        ASSERT_EQ(swe::OpReduce::Compute(&c), 0);
        EXPECT_EQ(out[0], 1u);  // 4 < 8
        EXPECT_EQ(out[1], 0u);  // 9 > 1
        EXPECT_EQ(out[2], 1u);  // 2 < 6

        uint32_t untouched[3] = {55, 55, 55};
        struct Case {
            const char* what;
            void (*spoil)(CVektSwEngineJob::Config&, sVektSweReduceParams&);
        } cases[] = {
            {"two axes", [](CVektSwEngineJob::Config&, sVektSweReduceParams& q) { q.numAxes = 2; }},
            {"axis past the rank", [](CVektSwEngineJob::Config&, sVektSweReduceParams& q) { q.axis = 2; }},
            {"ranks differ", [](CVektSwEngineJob::Config& k, sVektSweReduceParams&) { k.tensors[1].shape.rank = 1; }},
            {"type pair", [](CVektSwEngineJob::Config& k, sVektSweReduceParams&) { k.tensors[1].type = eTensorF32; }},
            {"one tensor", [](CVektSwEngineJob::Config& k, sVektSweReduceParams&) { k.numTensors = 1; }},
            {"output wider than input",
             [](CVektSwEngineJob::Config& k, sVektSweReduceParams&) { k.tensors[1].shape.size[1] = 3; }},
            {"unaligned 32-bit stride",
             [](CVektSwEngineJob::Config& k, sVektSweReduceParams&) {
                 k.tensors[0].type = eTensorU32;
                 k.tensors[0].shape.stride[0] = 2;
             }},
        };
        for (const Case& k : cases) {
            CVektSwEngineJob::Config bad = c;
            sVektSweReduceParams q{1, 0};
            bad.params = &q;
            bad.tensors[1] = tensor(untouched, eTensorU32, shape({1, 2}, 4));
            k.spoil(bad, q);
            EXPECT_EQ(swe::OpReduce::Compute(&bad), -1) << k.what;
            EXPECT_EQ(untouched[0], 55u) << k.what;
            EXPECT_EQ(untouched[1], 55u) << k.what;
        }
    });
}

struct Done {
    int calls = 0;
    int zero = 1;
    void* area = nullptr;
};
void onDone(int zero, void* area, void* userData, void*) {
    auto* d = static_cast<Done*>(userData);
    d->zero = zero;
    d->area = area;
    ++d->calls;
}

template <typename F>
void waitFor(F done) {
    for (int i = 0; i < 2000 && !done(); ++i) thrd_sleep(100);
}

// The workers wait on their pipes from the master's making. Jobs from the
// pool run on two workers; each completion gives its job back before the
// requester's callback, which gets 0. A worker whose slots are all taken
// completes a job with -1 without running it: logged, the callback still 0.
TEST(SwEngine, JobsRunOnWorkersAndComeBack) {
    Rig r;
    r.run([&] {
        CVektSwEngineMaster master({2, 8, 8});
        ASSERT_EQ(CVektSwEngineMaster::pInstance_, &master);
        for (uint32_t w = 0; w < 2; ++w) {
            ASSERT_TRUE(master.Worker(w)->Started()) << w;
            EXPECT_STREQ(master.Worker(w)->Pipe()->Name(), "DCNPipeIn");
        }
        uint8_t in[2][6] = {{4, 9, 2, 8, 1, 6}, {0, 0, 5, 5, 3, 9}};
        uint32_t out[2][2] = {{77, 77}, {77, 77}};
        sVektSweReduceParams p{1, 0};
        Done done[2];
        for (int w = 0; w < 2; ++w) {
            CVektSwEngineJob* job = master.AcquireJob();
            ASSERT_NE(job, nullptr);
            auto& c = job->Cfg();
            c.opType = eVektSweOpReduce;
            c.params = &p;
            c.numTensors = 2;
            c.tensors[0] = tensor(in[w], eTensorU8, shape({3, 2}, 1));
            c.tensors[1] = tensor(out[w], eTensorU32, shape({1, 2}, 4));
            c.callback = &onDone;
            c.userData = &done[w];
            c.area = out[w];
            ASSERT_EQ(master.Submit(job, static_cast<uint32_t>(w), -1), 0);
        }
        waitFor([&] { return done[0].calls && done[1].calls; });
        for (int w = 0; w < 2; ++w) {
            EXPECT_EQ(done[w].calls, 1);
            EXPECT_EQ(done[w].zero, 0);
            EXPECT_EQ(done[w].area, out[w]);
        }
        EXPECT_EQ(out[0][0], 1u);
        EXPECT_EQ(out[0][1], 0u);
        EXPECT_EQ(out[1][0], 2u);
        EXPECT_EQ(out[1][1], 2u);
        EXPECT_EQ(master.JobsOut(), 0u);
        EXPECT_GE(CVektSwEngineMaster::Profiler()->Runs(2), 4u);

        // Every slot of worker 1 held: the next job is refused, not run.
        CJobTask* w1 = master.Worker(1);
        std::vector<uint32_t> held;
        for (uint32_t n; (n = w1->TakeSlot(nullptr)) != 0;) held.push_back(n);
        EXPECT_EQ(held.size(), 8u);
        Done refused;
        uint32_t spare[2] = {77, 77};
        CVektSwEngineJob* job = master.AcquireJob();
        ASSERT_NE(job, nullptr);
        job->Cfg().opType = eVektSweOpReduce;
        job->Cfg().params = &p;
        job->Cfg().numTensors = 2;
        job->Cfg().tensors[0] = tensor(in[0], eTensorU8, shape({3, 2}, 1));
        job->Cfg().tensors[1] = tensor(spare, eTensorU32, shape({1, 2}, 4));
        job->Cfg().callback = &onDone;
        job->Cfg().userData = &refused;
        fwtest::gPrinted.clear();
        ASSERT_EQ(master.Submit(job, 1, -1), 0);
        waitFor([&] { return refused.calls == 1; });
        EXPECT_EQ(refused.zero, 0);
        EXPECT_NE(fwtest::gPrinted.find(": not run (-1)"), std::string::npos) << fwtest::gPrinted;
        EXPECT_EQ(spare[0], 77u);
        EXPECT_EQ(master.JobsOut(), 0u);
        for (uint32_t n : held) w1->GiveSlot(n);
    });
    EXPECT_EQ(CVektSwEngineMaster::pInstance_, nullptr);
}

// The pool hands out 128 jobs, then none until one comes back.
TEST(SwEngine, JobPoolHoldsOneHundredTwentyEight) {
    Rig r;
    r.run([&] {
        CVektSwEngineMaster master({0, 8, 8});
        std::vector<CVektSwEngineJob*> out;
        for (CVektSwEngineJob* j; (j = master.AcquireJob()) != nullptr;) out.push_back(j);
        EXPECT_EQ(out.size(), 128u);
        EXPECT_EQ(master.Submit(out[0], 0, 0), -1);  // no worker 0
        master.ReleaseJob(out[5]);
        CVektSwEngineJob* again = master.AcquireJob();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->Cfg().id, 5u);
        for (CVektSwEngineJob* j : out) master.ReleaseJob(j);
        EXPECT_EQ(master.JobsOut(), 0u);
    });
}

}  // namespace

// Work tasks: messages, interrupt records and remote calls reach their
// handlers on the core's task, in order; the thread registry keeps one
// entry per thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/tests/capture.h"
#include "neural/oslayer/oslayer.h"
#include "neural/oslayer/work_task.h"
#include "neural/testing/neural_rig.h"
#include "ziv/thread_mutex.h"

namespace {

using Rig = nvtest::NeuralRig;

class Recorder : public CWorkTask {
public:
    Recorder() : CWorkTask(0x54455354, 4, 100) {}
    void msgHandler(_sMessage& m, unsigned long size) override {
        kinds.push_back(m.kind);
        sizes.push_back(size);
    }
    void intHandler(_sIntInfo& i, unsigned long) override { ints.push_back(i.value); }
    int rpcHandler(_sRpcMsg& request, _sRpcMsg& reply) override {
        calls.push_back(request.kind);
        reply.status = 0;
        return 1;
    }
    std::vector<uint32_t> kinds, calls;
    std::vector<unsigned long> sizes;
    std::vector<uint64_t> ints;
};

template <typename Done>
void waitFor(Done done) {
    for (int i = 0; i < 1000 && !done(); ++i) thrd_sleep(100);
}

// The core runs below its creator (framework priority 100 against the
// test thread's 30), as the program manager's core runs below the
// controller.
TEST(WorkTask, HandlersRunOnTheCoreInOrder) {
    Rig r;
    r.run(
        [&] {
            eispRuzInit();
            {
                Recorder w;
                waitFor([&] { return w.Core()->Running(); });
                EXPECT_EQ(CWorkThreadInfo::pInstance->Count(), 1u);
                for (uint32_t k = 1; k <= 3; ++k) {
                    _sMessage m{};
                    m.kind = k;
                    EXPECT_EQ(w.sendMsg(m, false), 1);
                }
                waitFor([&] { return w.kinds.size() == 3; });
                EXPECT_EQ(w.kinds, (std::vector<uint32_t>{1, 2, 3}));
                EXPECT_EQ(w.sizes[0], 144u);
                EXPECT_TRUE(w.Core()->interrupt(0x77, 1));
                _sIntInfo queued{0x55, 0, 0};
                w.sendInt(queued);
                waitFor([&] { return w.ints.size() == 2; });
                EXPECT_EQ(w.ints.size(), 2u);
                _sRpcMsg call{};
                call.kind = 9;
                w.Core()->call(call);  // no "00" marker: not handled
                call.marker[0] = call.marker[1] = '0';
                call.kind = 10;
                w.Core()->call(call);
                waitFor([&] { return !w.calls.empty(); });
                EXPECT_EQ(w.calls, (std::vector<uint32_t>{10}));
            }
            EXPECT_EQ(CWorkThreadInfo::pInstance->Count(), 0u);
            eispRuzDeInit();
        },
        5000000);
}

// With bit 30 of its debug level set (the host's debug agent sets levels by
// name), the core reports each request it finished; without it, nothing.
TEST(WorkTask, ATracingCoreReportsEachRequestItFinished) {
    Rig r;
    r.run(
        [&] {
            eispRuzInit();
            {
                Recorder w;
                waitFor([&] { return w.Core()->Running(); });
                const std::string line = "WorkTask Core Finished One Request @ ";
                _sMessage m{};
                m.kind = 1;
                w.sendMsg(m, false);
                waitFor([&] { return w.kinds.size() == 1; });
                thrd_sleep(1000);
                EXPECT_EQ(fwtest::gPrinted.find(line), std::string::npos);
                w.Core()->DbgLevelSet(0x40000000);
                m.kind = 2;
                w.sendMsg(m, false);
                waitFor([&] { return fwtest::gPrinted.find(line) != std::string::npos; });
                EXPECT_EQ(w.kinds, (std::vector<uint32_t>{1, 2}));
                const size_t at = fwtest::gPrinted.find(line);
                ASSERT_NE(at, std::string::npos);
                EXPECT_NE(fwtest::gPrinted.find(" ms\n", at), std::string::npos);
            }
            eispRuzDeInit();
        },
        5000000);
}

TEST(WorkThreadInfo, OneEntryPerThread) {
    Rig r;
    r.run([&] {
        CWorkThreadInfo info(nullptr);
        auto* core = reinterpret_cast<CWorkTaskCore*>(&info);  // only compared, never called
        EXPECT_EQ(info.AddWorkThread(core, 1), 1);
        EXPECT_EQ(info.AddWorkThread(core, 2), 0);
        EXPECT_EQ(info.Count(), 1u);
        EXPECT_EQ(info.DeleteCurrThread(nullptr), 0);  // names another core
        EXPECT_EQ(info.DeleteCurrThread(core), 1);
        EXPECT_EQ(info.DeleteCurrThread(core), 0);
    });
}

}  // namespace

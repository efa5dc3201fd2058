// Platform functions through the host: handles allocated at once and
// later, invoked and freed, the host's status indices, completions, and
// answers the host sends that nobody waits for.
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/relay/platform_function.h"
#include "display/runtime/testing/linked_test.h"
#include "sim/host/glazon_service_host.h"

namespace {

using GLB::PlatformFunctionRelay;
using GLB::UPQRFProxy;
using qumb_test::lines_with;

constexpr uint32_t kProv = GLB::fourcc("PROV");

class PlatformFunctions : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        host_model_ = std::make_unique<sim::GlazonServiceHost>(*peer_);
    }
    void TearDown() override { EXPECT_EQ(host_model_->problems(), std::vector<std::string>()); }
    std::unique_ptr<sim::GlazonServiceHost> host_model_;
};

struct Waiting {
    UPQRFProxy* handle = nullptr;
    int calls = 0;
    static void answered(UPQRFProxy* handle, void* self, void*, void*) {
        auto* w = static_cast<Waiting*>(self);
        w->handle = handle;
        ++w->calls;
    }
};

TEST_F(PlatformFunctions, AHandleIsAllocatedInvokedAndFreed) {
    std::vector<uint32_t> got;
    bool on = false;
    run_linked([&] {
        PlatformFunctionRelay& relay = PlatformFunctionRelay::shared();
        uint32_t id = relay.allocateLcdFunction(kProv, false);
        got.push_back(id);
        UPQRFProxy* lcd = UPQRFProxy::withId(PlatformFunctionRelay::kLcd, id);
        struct Done {
            static void f(void* c, bool v) { *static_cast<bool*>(c) = v; }
        };
        PlatformFunctionRelay::Completion completion = {&on, Done::f};
        uint32_t result = 0;
        got.push_back(lcd->invoke(1, &completion, &result));
        got.push_back(relay.complete(PlatformFunctionRelay::kLcd, 1, 77));
        got.push_back(result);
        lcd->release();
    });
    EXPECT_EQ(got, std::vector<uint32_t>({1, 0, 0, 77}));
    EXPECT_TRUE(on);
    EXPECT_EQ(host_model_->log(),
              std::vector<std::string>({"D500 PROV function-lcd_enable sync", "D502 1 1", "D501 1"}));
    EXPECT_EQ(host_model_->functions_live(), 0u);
}

TEST_F(PlatformFunctions, HostStatusIndicesMapToStatuses) {
    struct Case {
        uint32_t index, status;
    };
    for (Case c : {Case{0, 0}, Case{1, 0x8000000A}, Case{4, 0x80000001}, Case{18, 0x80000015}, Case{19, 0}})
        EXPECT_EQ(PlatformFunctionRelay::statusFromHost(c.index), c.status) << c.index;
}

// The host's later answers: a refusal frees the slot's handle and tells
// the waiter; answers for a slot outside 1-32 or one nobody waits on are
// dropped with a line (not freed: the id may be a live handle's).
TEST_F(PlatformFunctions, LaterAnswersReachTheirWaiterAndStrayOnesAreDropped) {
    Waiting accepted, refused;
    uint32_t acceptedId = 0;
    run_linked([&] {
        PlatformFunctionRelay& relay = PlatformFunctionRelay::shared();
        host_model_->set_next_function(5);
        const uint32_t a = relay.allocateLcdFunction(kProv, true);
        EXPECT_TRUE(relay.record(a, Waiting::answered, &accepted, nullptr, nullptr));
        const uint32_t b = relay.allocateLcdFunction(kProv, true);
        EXPECT_TRUE(relay.record(b, Waiting::answered, &refused, nullptr, nullptr));
        EXPECT_FALSE(relay.record(33, Waiting::answered, &refused, nullptr, nullptr));
        relay.allocate_record_callback(a, true, PlatformFunctionRelay::kLcd);
        relay.allocate_record_callback(b, false, PlatformFunctionRelay::kLcd);
        relay.allocate_record_callback(0, true, PlatformFunctionRelay::kLcd);
        relay.allocate_record_callback(99, true, PlatformFunctionRelay::kLcd);
        relay.allocate_record_callback(a, true, PlatformFunctionRelay::kLcd);  // answered already
        acceptedId = accepted.handle ? accepted.handle->id() : 0;
        if (accepted.handle) accepted.handle->release();
    });
    EXPECT_EQ(accepted.calls, 1);
    EXPECT_EQ(acceptedId, 5u);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(refused.handle, nullptr);
    EXPECT_EQ(lines_with("no request waits in slot").size(), 3u);
    // The refusal's free, then the accepted handle's when it is released.
    EXPECT_EQ(host_model_->log(),
              std::vector<std::string>(
                  {"D500 PROV function-lcd_enable async", "D500 PROV function-lcd_enable async", "D501 6", "D501 5"}));
}

// Through a service: the handle of a named function at once (none when
// the host refuses, with its line), or in the slot the host names, where
// its later answer finds the waiter.
TEST_F(PlatformFunctions, AServiceFunctionIsFoundAtOnceOrAnsweredLater) {
    Waiting later;
    uint32_t refusedAsync = 0, accepted = 0;
    bool refusedSync = false;
    run_linked([&] {
        PlatformFunctionRelay& relay = PlatformFunctionRelay::shared();
        UPQRFProxy* now = UPQRFProxy::withService(kProv, "function-lcd_enable", PlatformFunctionRelay::kLcd);
        accepted = now ? now->id() : 0;
        if (now) now->release();
        host_model_->set_next_function(0);
        refusedSync = UPQRFProxy::withService(kProv, "function-lcd_enable", PlatformFunctionRelay::kLcd) == nullptr;
        refusedAsync = UPQRFProxy::withServiceAsync(kProv, "function-lcd_enable", PlatformFunctionRelay::kLcd,
                                                    Waiting::answered, &later, nullptr, nullptr);
        host_model_->set_next_function(3);
        EXPECT_EQ(UPQRFProxy::withServiceAsync(kProv, "function-lcd_enable", PlatformFunctionRelay::kLcd,
                                               Waiting::answered, &later, nullptr, nullptr),
                  0u);
        relay.allocate_record_callback(3, true, PlatformFunctionRelay::kLcd);
        if (later.handle) later.handle->release();
    });
    EXPECT_EQ(accepted, 1u);
    EXPECT_TRUE(refusedSync);
    EXPECT_EQ(refusedAsync, 0x8000000Au);
    EXPECT_EQ(lines_with("BufferDescRelay::allocate_buffer failed").size(), 2u);
    EXPECT_EQ(later.calls, 1);
    EXPECT_EQ(later.handle != nullptr, true);
}

// The host answers on the link itself: "A300" hands a waiting slot its
// handle, "A301" completes an invocation; a record shorter than its fields
// runs nothing and still gets its answer.
std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return bytes;
}

TEST_F(PlatformFunctions, TheHostsAnswersAndCompletionsArriveAsItsCalls) {
    Waiting later;
    bool on = false;
    uint32_t lcdResult = 0;
    uint64_t pccResult = 0;
    std::vector<uint8_t> answer, shortAnswer;
    const uint32_t kA300 = GLB::fourcc("A300"), kA301 = GLB::fourcc("A301");
    const uint32_t kLcd = PlatformFunctionRelay::kLcd, kPcc = PlatformFunctionRelay::kPcc;
    run_linked([&] {
        GLB::registerPlatformFunctionCallees();
        PlatformFunctionRelay& relay = PlatformFunctionRelay::shared();
        host_model_->set_next_function(4);
        const uint32_t slot = relay.allocateLcdFunction(kProv, true);
        relay.record(slot, Waiting::answered, &later, nullptr, nullptr);
        host_call(kA300, words({slot, 1}), 0);  // no tag: too short, nothing runs
        host_call(kA300, words({slot, 0xFFFFFF01u, kLcd}), 0);
        UPQRFProxy* lcd = later.handle;
        struct Done {
            static void f(void* c, bool v) { *static_cast<bool*>(c) = v; }
        };
        PlatformFunctionRelay::Completion completion = {&on, Done::f};
        if (lcd) lcd->invoke(1, &completion, &lcdResult);
        shortAnswer = host_call(kA301, words({kLcd, 0, 1, 0}), 4);
        answer = host_call(kA301, words({kLcd, 0, 1, 0, 55, 0}), 4);
        relay.invoke(slot, kPcc, 0, nullptr, reinterpret_cast<uint32_t*>(&pccResult));
        host_call(kA301, words({kPcc, 0, 0x9abcdef0u, 0x12345678u, 0, 0}), 4);
        if (lcd) lcd->release();
    });
    EXPECT_EQ(later.calls, 1);
    EXPECT_NE(later.handle, nullptr);
    EXPECT_TRUE(on);
    EXPECT_EQ(lcdResult, 55u);
    EXPECT_EQ(pccResult, 0x123456789abcdef0ull);
    EXPECT_EQ(answer, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(shortAnswer, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(lines_with("A300: refused: 8 input bytes of 12").size(), 1u);
    EXPECT_EQ(lines_with("A301: refused: 16 input bytes of 24").size(), 1u);
}

}  // namespace

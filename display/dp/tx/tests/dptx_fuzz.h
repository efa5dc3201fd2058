// The transmitter fixture driven by a fuzz engine rather than gtest.
#pragma once
#include <functional>
#include <string>

#include "display/dp/tx/tests/dptx_fixture.h"
#include "tools/fuzz/fuzz_target.h"

namespace dptx_test {

class FuzzRig : public DPTXTest {
public:
    void TestBody() override {}
    void setUp() { SetUp(); }
    void tearDown() { TearDown(); }
    using DPTXTest::h;

    // Brings up what the inputs drive (false: it did not, failing with
    // `notStarted`), then plays each input on the firmware thread, each
    // within its simulated time.
    void runInputs(ziv_fuzz::Inputs& inputs, uint64_t inputBudgetUs, const char* notStarted,
                   const std::function<bool()>& start, const std::function<void(const uint8_t*, size_t)>& play) {
        setUp();
        bool ended = false, started = false;
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                started = start();
                if (!started) return;
                const uint8_t* data;
                size_t size;
                while (inputs.next(data, size)) play(data, size);
                ended = true;
            },
            inputBudgetUs * (ziv_fuzz::kEngineInputsPerProcess + 1), 30);
        if (!started) ziv_fuzz::fail(notStarted);
        if (!ended) ziv_fuzz::fail("an input that outlasts its simulated time");
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
        tearDown();
    }
};

}  // namespace dptx_test

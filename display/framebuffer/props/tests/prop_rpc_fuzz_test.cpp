// Random host records into "A200"-"A206": whatever their bytes and sizes,
// a call answers without stopping, writes nothing past its reply's record,
// and a setter's reply is a known category. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "display/framebuffer/object/ref_counted.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

// Read again on each pass of the loop and once more in the final check, so the variable has to
// hold still while the test runs.
int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 500;
}

class PropertyCallFuzz : public qumb_test::QumbTest {};

TEST_F(PropertyCallFuzz, CallsStayInsideTheirRecords) {
    const char* selectors[] = {"A200", "A201", "A202", "A203", "A204", "A205", "A206"};
    // Matched by index with selectors: the size of the record each call may write, one byte for
    // "A204" and four for the others.
    const uint32_t replies[] = {4, 4, 4, 4, 1, 4, 4};
    uint32_t failures = 0, answered = 0;
    run([&] {
        GLB::registerPropertyCallees();
        GLB::PropRelay* relay = new GLB::PropRelay(0);
        auto* manager = new GLB::PropMgr(nullptr, nullptr);
        relay->attach(manager);
        for (GLB::RuntimeProperty id = 0; id < 20; ++id) {
            GLB::RuntimePropertyType type = GLB::getRuntimePropertyType(id);
            if (type == GLB::kBoolean) manager->addTypedProp<GLB::kBoolean>(id, 0, nullptr, nullptr, nullptr);
            if (type == GLB::kUInt32) manager->addTypedProp<GLB::kUInt32>(id, 0, nullptr, nullptr, nullptr);
            if (type == GLB::kIOFixed) manager->addTypedProp<GLB::kIOFixed>(id, 0, nullptr, nullptr, nullptr);
        }
        LinkState link = {};
        // The fixed seed makes every run draw the same sequence, so a larger ZIV_FUZZ_SEEDS
        // extends the shorter run rather than replacing it.
        std::mt19937 g(11);
        for (int seed = 0; seed < seeds(); ++seed) {
            unsigned which = g() % 7;
            std::vector<uint8_t> input(g() % 13);
            for (auto& b : input) b = uint8_t(g());
            // About half of the non-empty inputs get a first byte of 0 to 23, near the ids 0 to 19
            // walked above; a fully random byte would seldom land there.
            if (!input.empty() && g() % 2) input[0] = uint8_t(g() % 24);
            uint32_t reply = replies[which] + g() % 5;
            std::vector<uint8_t> output(reply + 8, 0xA5);
            link_rpc_lookup(GLB::fourcc(*reinterpret_cast<const char(*)[5]>(selectors[which])))(
                &link, input.data(), uint32_t(input.size()), output.data(), reply);
            // Checking starts at the record's own size, not at the size offered. For "A204" with 3
            // spare bytes the call is told 4, the buffer holds 12, and bytes 1 to 11 must keep the
            // fill.
            for (uint32_t i = replies[which]; i < output.size(); ++i)
                if (output[i] != 0xA5) ++failures;
            uint32_t category = 0;
            std::memcpy(&category, output.data(), 4);
            // A setter that leaves its reply untouched fails here too, because the fill reads as
            // 0xA5A5A5A5.
            if (which < 4 && category > 18) ++failures;
            ++answered;
        }
    });
    EXPECT_EQ(answered, uint32_t(seeds()));
    EXPECT_EQ(failures, 0u);
}

}  // namespace

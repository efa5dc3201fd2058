// The platform helpers: the boot-argument gate over the loader's boot
// information, and the power-gate property names.
#include <string>

#include "display/pipeline/platform/platform_helpers.h"
#include "display/runtime/testing/qumb_test.h"
#include "kernel/testing/harness.h"

namespace {

using qumb_test::lines_with;
using qumb_test::QumbTest;

// The record 'BtIn' as the loader writes it: version, flags, ready.
std::vector<uint8_t> boot_info(uint32_t version, uint32_t flags, uint8_t ready) {
    std::vector<uint8_t> b(21, 0);
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(version >> (8 * i)), b[16 + i] = uint8_t(flags >> (8 * i));
    b[20] = ready;
    return b;
}

class PlatformHelpers : public QumbTest {};

TEST_F(PlatformHelpers, BootArgumentsNeedVersionThreeAndTheFlag) {
    struct Case {
        uint32_t version, flags;
        bool allowed;
    };
    for (Case c : {Case{3, 1, true}, Case{4, 0xFF, true}, Case{2, 1, false}, Case{3, 2, false}}) {
        ziv_test::KernelHarness harness;
        ASSERT_TRUE(harness.loader().patch("BtIn", boot_info(c.version, c.flags, 1)));
        bool allowed = !c.allowed;
        harness.run_as_thread([&] { allowed = GLB::bootArgsAllowed(); });
        EXPECT_EQ(allowed, c.allowed) << c.version << " " << c.flags;
    }
}

TEST_F(PlatformHelpers, AsLinkedNoBootArgumentIsAllowed) {
    bool allowed = true;
    run([&] { allowed = GLB::bootArgsAllowed(); });
    EXPECT_FALSE(allowed);
}

TEST_F(PlatformHelpers, BootInformationThatNeverBecomesReadyAllowsNothing) {
    ASSERT_TRUE(h.loader().patch("BtIn", boot_info(3, 1, 0)));
    bool allowed = true;
    run([&] { allowed = GLB::bootArgsAllowed(); }, 2000000);  // a second of waits
    EXPECT_FALSE(allowed);
    EXPECT_EQ(lines_with("boot information never became ready").size(), 1u);
}

TEST_F(PlatformHelpers, PowerGateNames) {
    struct Case {
        uint32_t stage;
        bool external;
        uint32_t index;
        const char* name;
    };
    const Case cases[] = {
        {0, false, 0, "power-gates-disp0"},
        {1, true, 2, "power-gates-len-dispext1"},
        {1, true, 0, "power-gates-len-dispext0"},
        {2, false, 1, "power-gates-stg2-disp0"},
        {3, false, 0, ""},
    };
    std::vector<std::string> got;
    bool tooShort = true;
    run([&] {
        for (const Case& c : cases) {
            char name[32] = {};
            GLB::powerGateName(c.stage, c.external, c.index, name, sizeof name);
            got.push_back(name);
        }
        char small[17] = {};
        tooShort = !GLB::powerGateName(0, false, 0, small, sizeof small) && small[0] == 0;
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got.at(i), cases[i].name) << i;
    EXPECT_TRUE(tooShort);
}

}  // namespace

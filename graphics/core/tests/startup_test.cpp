// Start-up as the host sees it: the init message taken or refused, the
// firmware-initialised word, the banner and the start-up line in the
// firmware log once each, every one followed by a doorbell.
#include "grafel_fixture.h"

namespace {

using namespace grafel_test;

class Startup : public Fixture {};

TEST_F(Startup, InitMessageStartsTheThreadsAndLogsBannerOnce) {
    boot_and_init();
    EXPECT_EQ(word(gh::kSecond + 0xaaa0), 1u);
    std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("GFX Pellan2-Tyxo3 FW cold booted! ("), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Grafel initializing"), std::string::npos) << lines[1];
    EXPECT_GE(host.received.size(), 2u);
    for (uint64_t w : host.received) EXPECT_EQ(w, 0x0042000000000000ull);
}

}  // namespace

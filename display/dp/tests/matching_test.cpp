// Driver matching between the DisplayPort services: the highest probe
// score wins.
#include "display/dp/service/lyx_dp_service_variants.h"
#include "display/dp/tests/dp_fixture.h"

namespace {

using dp_test::Port;
using qumb_test::QumbTest;

class DPMatchingTest : public QumbTest {};

struct Probe {
    const char* name;
    uint32_t (*probe)(QumbService*, void*);
};
constexpr Probe kProbes[] = {{"LyxDPService", LyxDPServiceProbe},
                             {"LyxDP13Service", LyxDP13ServiceProbe},
                             {"LyxDPLegacyDualDVIService", LyxDPLegacyDualDVIServiceProbe}};

std::string winner(QumbService* device) {
    const char* best = "none";
    uint32_t score = 0;
    for (const Probe& p : kProbes) {
        uint32_t s = p.probe(device, nullptr);
        if (s > score) {
            score = s;
            best = p.name;
        }
    }
    return best;
}

TEST_F(DPMatchingTest, TheHighestScoreWins) {
    run(
        [] {
            const struct {
                uint8_t rev;
                const char* branchID;
                uint32_t oui;
                const char* expected;
            } cases[] = {{0x12, "", 0, "LyxDPService"},
                         {0x14, "", 0, "LyxDP13Service"},
                         {0x12, "w4DLKb", kLyxDPAdapterOUI, "LyxDPLegacyDualDVIService"},
                         {0x12, "w4DLKb", 0x123456, "LyxDPService"}};
            for (const auto& c : cases) {
                Port p;
                sim::GlazonDPSink& s = p.controller->sink;
                s.set_dpcd(0x000, c.rev);
                s.set_dpcd(0x500, {uint8_t(c.oui), uint8_t(c.oui >> 8), uint8_t(c.oui >> 16)});
                for (uint32_t i = 0; c.branchID[i]; ++i) s.set_dpcd(0x503 + i, uint8_t(c.branchID[i]));
                ASSERT_TRUE(p.startController());
                ASSERT_TRUE(p.startDevice());
                EXPECT_EQ(winner(p.device), c.expected) << int(c.rev) << " " << c.branchID;
            }
            EXPECT_EQ(winner(nullptr), "none");
        },
        1000000);
}

TEST_F(DPMatchingTest, TheAdapterReportsADualLinkSink) {
    run(
        [] {
            Port p;
            sim::GlazonDPSink& s = p.controller->sink;
            s.set_dpcd(0x005, 0x11);
            s.set_dpcd(0x080, {0x02, 0x00, 0x00, 0x00});  // DVI, single link as far as it can say
            ASSERT_TRUE(p.startController());
            ASSERT_TRUE(p.startDevice());
            auto* service = static_cast<LyxDPLegacyDualDVIService*>(LyxDPLegacyDualDVIServiceCreate(p.device, nullptr));
            ASSERT_NE(service, nullptr);
            uint32_t flags = 0;
            EXPECT_EQ(service->getTransport(2, &flags), 2u);
            EXPECT_EQ(flags, 1u);
        },
        1000000);
}

}  // namespace

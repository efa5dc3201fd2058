// The host's grant of the report buffer: what the firmware asks for, or
// the image host's larger size in whole 4 KiB units up to the message's
// 255 units.
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/dram.h"
#include "sim/host/ioreport_peer.h"

namespace sim {
namespace {

class RecordingLink : public HostLink {
public:
    void send(uint32_t, uint64_t payload) override { sent.push_back(payload); }
    bool allocate(uint64_t bytes, uint64_t* phys) override {
        allocated.push_back(bytes);
        *phys = 0x10000;
        return true;
    }
    Dram& dram() override { return dram_; }
    void say(const std::string&) override {}
    uint64_t now_us() const override { return 0; }

    std::vector<uint64_t> sent, allocated;

private:
    Dram dram_{1 << 20};
};

constexpr uint64_t kRequest16KiB = 1ull << 52 | 4ull << 44;  // type 1, 4 units of 4 KiB

TEST(IoReportGrant, GrantsTheLargerOfTheRequestAndTheHostsSizeInWholeUnits) {
    struct Case {
        uint64_t host_bytes, granted;
    } cases[] = {
        {0, 16384},                // what the firmware asks for
        {8192, 16384},             // never less than the request
        {256 * 1024, 256 * 1024},  // the image host's size
        {20000, 20480},            // rounded up to whole units
        {4ull << 20, 255 * 4096},  // at most the message's 255 units
    };
    for (const Case& c : cases) {
        RecordingLink link;
        IoReportPeer peer(link);
        peer.set_grant_bytes(c.host_bytes);
        peer.on_message(kRequest16KiB);
        ASSERT_EQ(link.sent.size(), 1u) << c.host_bytes;
        uint64_t grant = link.sent[0];
        EXPECT_EQ((grant >> 44 & 0xFF) * 4096, c.granted) << c.host_bytes;
        EXPECT_TRUE(grant & (1ull << 52)) << "in 4 KiB units";
        EXPECT_EQ(grant & 0xFFFFFFFFFFFull, 0x10000u);
        EXPECT_EQ(link.allocated, std::vector<uint64_t>{c.granted}) << "the host holds what it granted";
    }
}

}  // namespace
}  // namespace sim

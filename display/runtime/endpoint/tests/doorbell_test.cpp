// The transmit ring's doorbells: by the batch rule (the first packet into
// an empty ring when the batch is 0 or 1, every batch-th packet or a forced
// one when it is 2 or more, never at 65535) and once when the fill first
// passes the high watermark (half the ring).
#include <string.h>

#include "display/runtime/endpoint/shared_memory_endpoint.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::QumbTest;

constexpr uint32_t kRingBytes = 16384;
constexpr uint32_t kReadIndex = 64, kWriteIndex = 128;
alignas(64) uint8_t g_ring[kRingBytes];

class Recording : public SharedMemoryEndpoint {
public:
    Recording() : SharedMemoryEndpoint(0, 0, "doorbells", 0) {}
    void startAsync(QumbWorkloop*) override {}
    void doorbell(uint64_t argument) override { rung.push_back(argument); }
    std::vector<uint64_t> rung;
};

struct Case {
    const char* what;
    uint16_t batch;
    uint32_t packets, payload;
    bool host_drains;    // the host reads each packet before the next
    uint32_t forced_at;  // packet number sent with the forcing flag (0: none)
    bool flush;          // flush after the last packet
    std::vector<uint64_t> rung;
    std::vector<uint32_t> payloads = {};  // when given, in place of packets x payload
};

const Case kCases[] = {
    {"batch 0: only into an empty ring", 0, 4, 16, false, 0, false, {0}},
    {"batch 0: each packet when the host keeps up", 0, 3, 16, true, 0, false, {0, 0, 0}},
    {"batch 1 as 0", 1, 3, 16, false, 0, false, {0}},
    {"batch 3: every third packet", 3, 7, 16, false, 0, false, {0, 0}},
    {"batch 3: the flush rings for the rest", 3, 7, 16, false, 0, true, {0, 0, 0}},
    {"batch 3: a forced packet rings and restarts the count", 3, 5, 16, false, 2, false, {0, 0}},
    {"batch 65535: never", 65535, 5, 16, false, 0, true, {}},
    // 1024-byte packets into 16192 bytes: the eighth passes 8096 once.
    {"the watermark rings 2 once", 65535, 10, 1008, false, 0, false, {2}},
    {"batch 0 and the watermark", 0, 9, 1008, false, 0, false, {0, 2}},
    // Seven 1024-byte packets and one of 928 fill exactly 8096: not above it.
    {"a fill equal to the watermark is not above it",
     65535,
     0,
     0,
     false,
     0,
     false,
     {2},
     {1008, 1008, 1008, 1008, 1008, 1008, 1008, 912, 48}},
    {"below the watermark again, the next crossing rings again",
     65535,
     0,
     0,
     false,
     0,
     false,
     {2, 2},
     {1008, 1008, 1008, 1008, 1008, 1008, 1008, 1008, 0, 1008, 1008, 1008, 1008, 1008, 1008, 1008, 1008}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Doorbells : public QumbTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Doorbells, FollowTheBatchRuleAndTheWatermark) {
    const Case c = GetParam();
    std::vector<uint64_t> rung;
    run([&] {
        auto* e = new Recording();
        e->setupRing(2, g_ring, kRingBytes, true);
        e->setState(kShmRunning);
        e->setDoorbellBatch(c.batch);
        static uint8_t payload[1024];
        std::vector<uint32_t> sizes = c.payloads;
        if (sizes.empty()) sizes.assign(c.packets, c.payload);
        for (uint32_t i = 1; i <= sizes.size(); ++i) {
            // A size of 0 here stands for the host reading everything so far.
            if (!c.payloads.empty() && sizes[i - 1] == 0) {
                memcpy(g_ring + kReadIndex, g_ring + kWriteIndex, 4);
                continue;
            }
            Qumb_iovec v = {payload, sizes[i - 1]};
            ASSERT_TRUE(e->sendMessage(1, &v, 1, i == c.forced_at ? 8u : 0u, 0)) << i;
            if (c.host_drains) memcpy(g_ring + kReadIndex, g_ring + kWriteIndex, 4);
        }
        if (c.flush) e->flushDoorbell();
        rung = e->rung;
    });
    EXPECT_EQ(rung, c.rung);
}

INSTANTIATE_TEST_SUITE_P(Cases, Doorbells, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        if (isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

}  // namespace

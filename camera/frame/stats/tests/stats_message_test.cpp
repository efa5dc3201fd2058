// Where a consumer finds a frame's statistics: the statistics buffer when
// the message has one, else the host metadata's statistics section, and
// nothing when that section's offset lies outside its buffer.
#include <string.h>

#include <vector>

#include "camera/foundation/records/host_metadata.h"
#include "camera/frame/stats/stats_message.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"

namespace camtest {
namespace {

class Pool : public CBufferPoolStatic {
public:
    Pool(const char* name, const unsigned long* size)
        : CBufferPoolStatic(name, nullptr, 2, 1, size, &kAlign, &kStride) {}
    static constexpr unsigned long kAlign = 64, kStride = 0;
};

TEST(StatsMessage, StatisticsComeFromTheirBufferOrTheHostSection) {
    Camera c;
    std::vector<long> at;
    std::vector<uint32_t> bytes;
    c.run([&] {
        static const unsigned long kStats = 2048, kHost = 4096;
        Pool stats("Stats", &kStats), host("Host", &kHost);
        CBuffer* s = stats.Get(0);
        CBuffer* h = host.Get(0);
        auto* hb = static_cast<uint8_t*>(h->BlockAddress(0));
        memset(hb, 0, kHost);
        auto offset = [&](uint32_t v) { memcpy(hb + hostmeta::kOffsetsAt + 4 * hostmeta::kSectionStats, &v, 4); };
        auto where = [&](CBuffer* first) {
            CBuffer* b[5] = {first, nullptr, h, nullptr, nullptr};
            uint32_t n = 0;
            const uint8_t* p = festat::StatsOfMessage(b, 5, &n);
            at.push_back(!p ? -1 : p == s->BlockAddress(0) ? -2 : p - hb);
            bytes.push_back(n);
        };
        offset(1024);
        where(s);        // the statistics buffer first
        where(nullptr);  // the host section at 1024
        offset(0);
        where(nullptr);  // no section
        offset(4096);
        where(nullptr);  // past the buffer
        offset(100);
        where(nullptr);  // inside the header
        s->Release(false, false);
        h->Release(false, false);
    });
    EXPECT_EQ(at, (std::vector<long>{-2, 1024, -1, -1, -1}));
    EXPECT_EQ(bytes, (std::vector<uint32_t>{2048, 3072, 0, 0, 0}));
}

}  // namespace
}  // namespace camtest

// The frame-information ring against the host's side of its upload: the
// chunks of 99 records (an empty last one after a multiple of 99), a full
// ring dropping its oldest, a switch-off without a context, an upload the
// host refuses part way and taken up again.
#include <memory>
#include <vector>

#include "display/framebuffer/swap/frame_info_buffer.h"
#include "display/runtime/testing/linked_test.h"
#include "sim/host/glazon_frame_info_host.h"

namespace {

using GLB::FrameInfoBuffer;
using qumb_test::lines_with;

class FrameInfo : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        host_ = std::make_unique<sim::GlazonFrameInfoHost>(*peer_);
    }
    void TearDown() override { EXPECT_EQ(host_->problems(), std::vector<std::string>()); }
    // Records numbered from `first`: each record's bytes are its number's.
    static void record(FrameInfoBuffer& b, uint32_t first, uint32_t count) {
        for (uint32_t n = first; n < first + count; ++n) {
            uint8_t entry[FrameInfoBuffer::kEntryBytes];
            for (size_t i = 0; i < sizeof entry; ++i) entry[i] = uint8_t(n + i);
            b.record(entry);
        }
    }
    // The upload's records are numbered first, first + 1, ...
    static bool numbered(const std::vector<uint8_t>& records, uint32_t first) {
        for (size_t r = 0; r * FrameInfoBuffer::kEntryBytes < records.size(); ++r)
            for (size_t i = 0; i < FrameInfoBuffer::kEntryBytes; ++i)
                if (records[r * FrameInfoBuffer::kEntryBytes + i] != uint8_t(first + r + i)) return false;
        return true;
    }
    std::unique_ptr<sim::GlazonFrameInfoHost> host_;
};

TEST_F(FrameInfo, UploadsGoInChunksOf99OldestFirst) {
    struct Case {
        const char* what;
        uint32_t ring, recorded;
        std::vector<uint32_t> chunks;
        uint32_t firstSent;
    };
    const std::vector<Case> cases = {
        {"99 records: a chunk and an empty one", 1000, 99, {99, 0}, 1},
        {"a full ring of 200 after 230: the last 200", 200, 230, {99, 99, 2}, 31},
        {"one record", 1000, 1, {1}, 1},
    };
    std::vector<uint32_t> statuses;
    std::vector<bool> after;
    run_linked([&] {
        for (const Case& c : cases) {
            FrameInfoBuffer b(c.ring);
            b.header[2] = 7;
            EXPECT_EQ(b.set_enabled(true, nullptr), 0u);
            record(b, 1, c.recorded);
            statuses.push_back(b.set_enabled(false, &b));
            after.push_back(b.tracing());
        }
    });
    const auto& u = host_->uploads();
    ASSERT_EQ(u.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(statuses[i], 0u) << c.what;
        EXPECT_FALSE(after[i]) << c.what;  // the ring is freed
        EXPECT_EQ(u[i].header[0], 3u);
        EXPECT_EQ(u[i].header[1], 1u);
        EXPECT_EQ(u[i].header[2], 7u);
        EXPECT_EQ(u[i].chunk_counts, c.chunks) << c.what;
        EXPECT_TRUE(u[i].finished) << c.what;
        EXPECT_TRUE(numbered(u[i].records, c.firstSent)) << c.what;
    }
}

// Off without a context keeps tracing; with nothing recorded nothing is
// sent; a refused chunk keeps the ring with the records the host has not
// taken, which the next upload sends (and nothing never recorded).
TEST_F(FrameInfo, RefusedAndEmptyUploadsKeepTheRing) {
    uint32_t keep = 1, empty = 1, refused = 0, again = 1, left = 0;
    bool tracingAfterKeep = false, tracingAfterRefusal = false;
    host_->refuse("D114", 1);
    run_linked([&] {
        FrameInfoBuffer b(1000);
        b.set_enabled(true, nullptr);
        empty = b.upload_trace();
        record(b, 1, 150);
        keep = b.set_enabled(false, nullptr);
        tracingAfterKeep = b.tracing();
        refused = b.set_enabled(false, &b);
        tracingAfterRefusal = b.tracing();
        left = b.count();
        again = b.set_enabled(false, &b);
    });
    EXPECT_EQ(empty, 0u);
    EXPECT_EQ(keep, 0u);
    EXPECT_TRUE(tracingAfterKeep);
    EXPECT_EQ(refused, 0xE00002BCu);
    EXPECT_TRUE(tracingAfterRefusal);
    EXPECT_EQ(left, 51u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(lines_with("upload_trace: Couldn't upload trace chunk").size(), 1u);
    const auto& u = host_->uploads();
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].chunk_counts, std::vector<uint32_t>({99}));  // the second was refused
    EXPECT_FALSE(u[0].finished);
    // The refused chunk's records are sent again.
    EXPECT_EQ(u[1].chunk_counts, std::vector<uint32_t>({51}));
    EXPECT_TRUE(u[1].finished);
    EXPECT_TRUE(numbered(u[1].records, 100));
}

}  // namespace

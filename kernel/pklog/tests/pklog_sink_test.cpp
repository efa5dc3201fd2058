// Coalescing writes into a log sink over plain memory: entries below the
// sink's threshold are compacted away, a sink without a free buffer refuses
// callers that may not wait and changes nothing, and a chunk larger than a
// buffer stops the core.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "pklog/tests/pklog_test_util.h"
#include "ziv/interrupts.h"
#include "ziv/pklog.h"

namespace {

using chip_test::note;
using pklog_test::Args;
using ziv_test::hex;

// Cut in two by sink_up(2), this gives buffers of 256 bytes, the avail=256 in the stop message of
// the last test.
constexpr uint32_t kRegionBytes = 512;

// Sink and region sit in one object so that a single memset resets both. The region is ordinary
// memory whose pointer value serves as the sink's region address.
struct SinkRig {
    _ziv_log_sink sink;
    alignas(64) uint8_t region[kRegionBytes];
};
SinkRig g_rig;

// Runs inside the kernel thread at the start of each test body. The region, its size and the
// buffer count must be in place before ziv_pklog_reset_channel gets the sink; a test that wants
// busy buffers marks them afterwards.
void sink_up(uint32_t buffers) {
    // g_rig outlives a test, so flags such as in_flight left by one busy case would otherwise
    // reach the next one.
    memset(static_cast<void*>(&g_rig), 0, sizeof g_rig);
    _ziv_log_sink& s = g_rig.sink;
    s.region = reinterpret_cast<uint64_t>(g_rig.region);
    s.region_size = kRegionBytes;
    s.planned_buffers = buffers;
    s.mode = ZIV_LOG_SINK_COALESCE;
    // The threshold itself passes: with 3 here, an entry of level 3 is kept and one of level 2 is
    // dropped.
    s.level_threshold = s.one_write_threshold = 3;
    s.host_buffer_mode = 1;
    s.cookie = ZIV_MC_INVALID_COOKIE;
    ZIV_semaphore_init(&s.flush_wake);
    ZIV_lock_init(&s.lock);
    ziv_pklog_reset_channel(&s);
}

// One entry as a channel ring holds it.
std::vector<uint8_t> entry(uint32_t level, const char* format, Args args) {
    // Serialized twice: the first pass has no output and only yields the length that sizes the
    // vector, the second writes the bytes.
    uint32_t length = 0;
    ziv_pklog_serialize(args.get(), nullptr, &length);
    // The 4 extra bytes hold the format offset. They count as payload, so the header's length is 4
    // + length too.
    std::vector<uint8_t> bytes(ZIV_PKLOG_HEADER_BYTES + 4 + length);
    uint64_t header = ZIV_pklog_header(level, 0x1234, 4 + length);
    // The header is stored lowest byte first, whatever the alignment of the vector's memory.
    for (unsigned i = 0; i < ZIV_PKLOG_HEADER_BYTES; ++i) bytes[i] = uint8_t(header >> (8 * i));
    uint32_t offset = ZIV_pklog_format_offset(format);
    memcpy(bytes.data() + ZIV_PKLOG_HEADER_BYTES, &offset, 4);
    ziv_pklog_serialize(args.get(), bytes.data() + ZIV_PKLOG_HEADER_BYTES + 4, &length);
    return bytes;
}

std::vector<uint8_t> g_piece1, g_piece2;
// The pieces are globals because the lambdas given to the harness capture nothing. The 2 and 1
// passed here are the values the first test finds in bytes 0 and 1 of the region.
ziv_status_t write_pieces() {
    return ziv_log_sink_write(&g_rig.sink, 2, 1, g_piece1.data(), g_piece1.size(), g_piece2.data(), g_piece2.size());
}

class PklogSink : public chip_test::Fixture {};

// The levels are 2, 3 in the first piece and 1, 4 in the second. Each piece begins with an entry
// to drop, so the survivors must close up within a piece and across the border between the two.
TEST_F(PklogSink, EntriesBelowTheThresholdAreCompactedAway) {
    g_piece1 = entry(2, ZIV_PKLOG_FORMAT("low %u"), Args().scalar(1, 4));
    auto keep = entry(3, ZIV_PKLOG_FORMAT("kept %u"), Args().scalar(2, 4));
    g_piece1.insert(g_piece1.end(), keep.begin(), keep.end());
    g_piece2 = entry(1, ZIV_PKLOG_FORMAT("lowest"), Args());
    auto last = entry(4, ZIV_PKLOG_FORMAT("kept %s"), Args().str("too"));
    g_piece2.insert(g_piece2.end(), last.begin(), last.end());
    run([] {
        sink_up(2);
        note(hex(write_pieces()));
    });
    const _ziv_log_buffer& b = g_rig.sink.buffers[0];
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"0x0"}));
    EXPECT_EQ(g_rig.region[0], 2u);
    EXPECT_EQ(g_rig.region[1], 1u);
    EXPECT_EQ(g_rig.region[2], 2u);  // entry count
    EXPECT_EQ(b.used, ZIV_LOG_CHUNK_HEADER_BYTES + keep.size() + last.size());
    EXPECT_EQ(pklog_test::decode(g_rig.region, b.used), (std::vector<std::string>{"kept 2", "kept too"}));
}

// Every buffer ready or in flight: a caller that may not wait, or any
// caller while paused, is refused and the buffers stay as they were.
struct BusyCase {
    const char* name;
    bool masked;
    bool paused;
    bool host_buffer_mode;
    ziv_status_t expected;
};
BusyCase g_case;

TEST(PklogSinkBusy, NoFreeBufferRefusesCallersThatMayNotWait) {
    std::vector<BusyCase> cases = {
        {"interrupts masked", true, false, true, ZIV_ST_FULL},
        {"paused", false, true, true, ZIV_ST_FULL},
        {"neither host buffers nor framing", false, false, false, 2},
    };
    g_piece1 = entry(3, ZIV_PKLOG_FORMAT("refused"), Args());
    g_piece2.clear();
    for (const BusyCase& c : cases) {
        ziv_test::KernelHarness k;
        g_case = c;
        chip_test::g_log.clear();
        k.run_as_thread([] {
            sink_up(2);
            _ziv_log_sink& s = g_rig.sink;
            s.buffers[0].in_flight = 1;
            // 40 and 50 differ so that a changed or swapped count shows. An untouched sink reads
            // "0 40 50 11": current buffer 0, both used counts, then in_flight of buffer 0 and
            // ready of buffer 1.
            s.buffers[0].used = 40;
            s.buffers[1].ready = 1;
            s.buffers[1].used = 50;
            s.paused = g_case.paused;
            s.host_buffer_mode = g_case.host_buffer_mode;
            uint32_t state = g_case.masked ? ZIV_disable_interrupts() : 0;
            ziv_status_t status = write_pieces();
            if (g_case.masked) ZIV_restore_interrupts(state);
            note(hex(status));
            note(std::to_string(s.current) + " " + std::to_string(s.buffers[0].used) + " " +
                 std::to_string(s.buffers[1].used) + " " + std::to_string(s.buffers[0].in_flight) +
                 std::to_string(s.buffers[1].ready));
        });
        EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{hex(c.expected), "0 40 50 11"})) << c.name;
    }
}

TEST_F(PklogSink, AChunkLargerThanABufferStopsTheCore) {
    // The size of 306 in the message is these 300 bytes and 6 more, against the 256 of one buffer.
    g_piece1.assign(300, 0);
    g_piece2.clear();
    std::string message = run_to_stop([] {
        sink_up(2);
        write_pieces();
    });
    EXPECT_NE(message.find("Trying to log entries bigger than a coalescing buffer (size=306, avail=256)"),
              std::string::npos)
        << message;
}

}  // namespace

// pklog entries: serialized arguments decoded by the host's reader, the
// ring's reservation limits, and the flush from a channel ring into a sink
// (entries not yet committed stay in the ring; a wrapped span arrives
// whole; an entry overrunning the ring stops the core).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dev/tests/chip_test_util.h"
#include "pklog/tests/pklog_test_util.h"
#include "ziv/pklog.h"
#include "ziv/thread.h"

namespace {

using chip_test::note;
using pklog_test::Args;
using ziv_test::hex;

// The host's text for one serialized argument buffer behind `format`.
std::string round_trip(const std::string& format, void* arguments, ziv_status_t* status = nullptr) {
    uint32_t length = 0;
    // With a null output the serializer only measures, so the vector below can be sized exactly.
    // An item it rejects leaves the length at 0 and ends the round trip with an empty text.
    ziv_status_t st = ziv_pklog_serialize(arguments, nullptr, &length);
    if (status) *status = st;
    if (st != ZIV_ST_OK) return "";
    // The four leading zero bytes are the format offset, and the string table built below holds
    // just this one format, so offset 0 finds it.
    std::vector<uint8_t> payload(4 + length, 0);  // format at offset 0
    ziv_pklog_serialize(arguments, payload.data() + 4, &length);
    std::vector<uint8_t> strings(format.begin(), format.end());
    strings.push_back(0);
    std::string text;
    sim::PklogStatus decoded = sim::format_pklog_payload(payload, strings, &text);
    // A decoding failure comes back as text with a "! " prefix, so a failed comparison shows the
    // decoder's reason instead of an empty string.
    return decoded == sim::PklogStatus::kOk ? text : std::string("! ") + sim::pklog_status_text(decoded);
}

struct TextCase {
    const char* name;
    std::string format;
    Args args;
    std::string expected;
};

TEST(PklogArguments, HostDecodesWhatTheFirmwareSerialized) {
    // One byte longer than the length passed with it: a '!' in the decoded text would mean the
    // item was not cut at its given length.
    static const char kBytes[] = "xyz!";
    // An item's length is stored in one byte, so 300 characters must be cut to 255.
    std::string longest(300, 'a');
    std::vector<TextCase> cases = {
        {"scalars", "count=%u of %d", Args().scalar(7, 4).scalar(uint32_t(-3), 4), "count=7 of -3"},
        {"narrow signed", "%hhd/%hd", Args().scalar(0xFF, 1).scalar(0xFFFE, 2), "-1/-2"},
        {"wide hex", "%llx", Args().scalar(0x123456789ABCDEF0ull, 8), "123456789abcdef0"},
        {"flags and width", "%08x|%-4d|%c", Args().scalar(0xBEEF, 4).scalar(5, 2).scalar('k', 1), "0000beef|5   |k"},
        {"strings", "%s and %s", Args().str("alpha").str(nullptr), "alpha and <null>"},
        {"data by length", "[%s]", Args().data(kBytes, 3), "[xyz]"},
        {"string cut at 255", "%s", Args().str(longest.c_str()), std::string(255, 'a')},
        {"missing argument", "%d %d", Args().scalar(1, 4), "1 <?>"},
        {"no arguments", "plain 100%%", Args(), "plain 100%"},
    };
    // Serializing writes measured lengths back into the argument buffer, which is why the cases
    // are walked by mutable reference.
    for (TextCase& c : cases) EXPECT_EQ(round_trip(c.format, c.args.get()), c.expected) << c.name;
}

TEST(PklogArguments, NullStringIsStoredAsNullTextOfLengthSix) {
    Args args;
    args.str(nullptr);
    uint8_t out[32] = {};
    uint32_t length = 0;
    ASSERT_EQ(ziv_pklog_serialize(args.get(), out, &length), ZIV_ST_OK);
    // summary, count, {descriptor, 4, offset 0, length 6}, "<null>"
    const uint8_t expected[] = {0, 1, 0x20, 4, 0, 0, 6, 0, '<', 'n', 'u', 'l', 'l', '>'};
    // 2 bytes of summary and count, 6 for the string item and 6 for its text make 14. The
    // terminating zero is not stored.
    ASSERT_EQ(length, sizeof expected);
    EXPECT_EQ(0, memcmp(out, expected, sizeof expected));
}

TEST(PklogArguments, UnknownItemTypeIsNotSupported) {
    ziv_status_t status = 0;
    // The valid scalar comes first, so measuring has to get past a good item before it meets the
    // bad one.
    round_trip("%d", Args().scalar(1, 4).raw_type(5).get(), &status);
    EXPECT_EQ(status, ZIV_ST_NOT_SUPPORTED);
}

// A channel ring, a pklog device on a workloop of its own, and a sink over
// plain memory in host-buffer mode with two buffers.
constexpr uint32_t kRegionBytes = 4096;
struct Rig {
    alignas(8) uint8_t ring_block[ZIV_PKLOG_RING_HEADER_BYTES + 2048];
    _ziv_pklog_channel channel;
    _ziv_pklog_device device;
    _ziv_workloop loop;
    _ziv_log_sink sink;
    alignas(64) uint8_t region[kRegionBytes];
};
Rig g_rig;

// The threshold is compared with the bytes pending in the ring. A value such as 1u << 20, larger
// than any ring here, means a write never asks for a flush by itself.
struct RigConfig {
    uint32_t data_size;
    uint64_t threshold;
    uint8_t minimum_level = 2;
    bool with_device = true;
};
RigConfig g_config;

void rig_up() {
    Rig& r = g_rig;
    // The rig is shared by the tests in this file, so indices, buffers and ring bytes of an
    // earlier run must go. A stale non-zero byte in the ring could pass for a committed entry.
    memset(static_cast<void*>(&r), 0, sizeof r);
    auto* ring = reinterpret_cast<_ziv_pklog_ring*>(r.ring_block);
    ring->kind = 2;
    ring->version = 1;
    ring->data_size = g_config.data_size;
    // The trailing null pointers leave the channel without a direct sink or a device: writes go to
    // the ring and request no flush until the channel is added to a device below.
    r.channel = {ring, 0, 0, 2, 1, g_config.minimum_level, g_config.threshold, nullptr, nullptr, nullptr};
    if (!g_config.with_device) return;
    r.sink.region = reinterpret_cast<uint64_t>(r.region);
    r.sink.region_size = kRegionBytes;
    r.sink.planned_buffers = 2;
    r.sink.mode = ZIV_LOG_SINK_COALESCE;
    r.sink.level_threshold = r.sink.one_write_threshold = 2;
    r.sink.host_buffer_mode = 1;
    r.sink.cookie = ZIV_MC_INVALID_COOKIE;
    ZIV_semaphore_init(&r.sink.flush_wake);
    ZIV_lock_init(&r.sink.lock);
    // The region, the buffer count and host-buffer mode are set before this call, and the channel
    // is added last, so no flush can reach a sink whose buffers are not set up.
    ziv_pklog_reset_channel(&r.sink);
    ZIV_workloop_init(&r.loop, "pklog_wl", nullptr, 2048, 13);
    r.device = {{ZIV_dev_pklog_dispatch, {0, 0, 0}}, &r.loop, &r.sink, 4, 0, nullptr, {}};
    ZIV_DEVICE_CONTROL(&r.device, ZIV_DEV_START, 0, nullptr);
    ZIV_DEVICE_CONTROL(&r.device, ZIV_PKLOG_OP_ADD_CHANNEL, reinterpret_cast<uint64_t>(&r.channel), nullptr);
}

void settle() { ZIV_scheduler_pause(1000); }  // lets the lower-priority flush run
// Must outlast the pauses inside a test body; the longest one here pauses 20 times for 1000 us, 20
// ms in all.
constexpr uint64_t kRunUs = 1000000;

// Arguments giving a payload of exactly `size` bytes (at least 9): data
// items of up to 255 bytes after the format offset and the two counts.
uint8_t g_pool[255];
Args payload_of(uint32_t size) {
    Args args;
    // Each item costs 2 bytes besides its data, so 257 is the largest one. For size 511, 505 bytes
    // are left and become items of 257 and 248, carrying 255 and 246 data bytes. For size 9, one
    // item carries a single byte.
    uint32_t left = size - 6;
    while (left > 0) {
        uint32_t item = left > 257 ? 257 : left;
        args.data(g_pool, item - 2);
        left -= item;
    }
    return args;
}

uint64_t write_index() { return g_rig.channel.write_index; }
std::vector<std::string> sink_texts(uint32_t buffer = 0) {
    const _ziv_log_buffer& b = g_rig.sink.buffers[buffer];
    return pklog_test::decode(reinterpret_cast<const void*>(b.base), b.used);
}

class PklogRing : public chip_test::Fixture {};

// A write returns ZIV_ST_OK whether it stored or dropped the entry, so an unchanged write index is
// what shows a drop. A stored entry moves it by its payload plus 7 header bytes: 511 gives 518.
struct Stored {
    uint32_t level;
    uint32_t payload;
    uint64_t write_index_after;
};
struct RingCase {
    const char* name;
    uint32_t data_size;
    std::vector<Stored> writes;
};
// The thread bodies capture nothing, so the case in hand reaches them through globals.
std::vector<Stored> g_writes;

TEST(PklogReservation, DropsWhatDoesNotFitOrIsBelowTheLevel) {
    std::vector<RingCase> cases = {
        {"511 stored, 512 dropped", 2036, {{2, 511, 518}, {2, 512, 518}, {4, 9, 534}}},
        {"level 1 below minimum 2", 2036, {{1, 9, 0}, {2, 9, 16}}},
        {"the ring never fills completely", 64, {{2, 9, 16}, {2, 9, 32}, {2, 9, 48}, {2, 9, 48}}},
        {"an entry as large as the ring", 518, {{2, 511, 0}}},
    };
    for (const RingCase& c : cases) {
        ziv_test::KernelHarness k;
        // Without a device nothing drains the ring and the read index stays 0. In the 64-byte ring
        // three 16-byte entries reach 48; a fourth would make 64, which equals the size and is
        // refused, because a full ring would look empty.
        g_config = {c.data_size, 1u << 20, 2, false};
        g_writes = c.writes;
        // The cases append to one log, so each starts by emptying it.
        chip_test::g_log.clear();
        k.run_as_thread([] {
            rig_up();
            for (const Stored& w : g_writes) {
                Args args = payload_of(w.payload);
                ziv_pklog_write(&g_rig.channel, w.level, ZIV_PKLOG_FORMAT("x"), args.get());
                note(std::to_string(write_index()));
            }
        });
        std::vector<std::string> expected;
        for (const Stored& w : c.writes) expected.push_back(std::to_string(w.write_index_after));
        EXPECT_EQ(chip_test::g_log, expected) << c.name;
    }
}

TEST_F(PklogRing, FlushedSpansArriveWholeAcrossTheRingEnd) {
    // Each entry is 7 header bytes, 4 of format offset, 2 of summary and count, and 6 for the
    // scalar item. Two entries leave 38 bytes pending, under the threshold of 40; the third makes
    // 57. The sixth starts at 95 and ends at 14, across the ring's end.
    g_config = {100, 40};  // 19-byte entries: a flush every three, the ring wraps
    run(
        [] {
            rig_up();
            for (uint32_t i = 0; i < 20; ++i) {
                ziv_pklog_write(&g_rig.channel, 3, ZIV_PKLOG_FORMAT("tick %u"), Args().scalar(i, 4).get());
                // Without the pause the flush could not keep up: five entries take 95 of the 100
                // bytes, and a sixth would be dropped.
                settle();
            }
        },
        kRunUs);
    std::vector<std::string> expected;
    // Six flushes take 18 entries. The last two, 38 bytes, stay below the threshold and remain in
    // the ring.
    for (int i = 0; i < 18; ++i) expected.push_back("tick " + std::to_string(i));
    EXPECT_EQ(sink_texts(), expected);
    EXPECT_EQ(g_rig.channel.read_index, (18u * 19u) % 100u);
}

// A writer stores header byte 0 last: an entry whose byte 0 is still 0
// (its writer interrupted) stays in the ring, and a later flush takes it.
TEST_F(PklogRing, FlushLeavesAnEntryWhoseFirstByteIsNotWrittenYet) {
    // A threshold of 1 makes every write request a flush.
    g_config = {200, 1};
    run(
        [] {
            rig_up();
            _ziv_pklog_ring* ring = g_rig.channel.ring;
            ziv_pklog_write(&g_rig.channel, 3, ZIV_PKLOG_FORMAT("first %u"), Args().scalar(1, 4).get());
            settle();
            uint64_t second = write_index();
            ziv_pklog_write(&g_rig.channel, 3, ZIV_PKLOG_FORMAT("second %u"), Args().scalar(2, 4).get());
            // The write above has already requested a flush, but it runs only once this thread
            // pauses. Byte 0 must be cleared before that, so no pause may come between the write
            // and the clearing.
            uint8_t byte0 = ring->data[second];
            ring->data[second] = 0;  // as if its writer had not reached the commit
            settle();
            note("read " + std::to_string(g_rig.channel.read_index) + " of " + std::to_string(second));
            ring->data[second] = byte0;
            // No further write follows to request a flush, so the restored entry needs an explicit
            // one to leave the ring.
            ZIV_DEVICE_CONTROL(&g_rig.device, ZIV_PKLOG_OP_FLUSH, reinterpret_cast<uint64_t>(&g_rig.channel), nullptr);
            settle();
            note("read " + std::to_string(g_rig.channel.read_index));
        },
        kRunUs);
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"read 19 of 19", "read 38"}));
    EXPECT_EQ(sink_texts(), (std::vector<std::string>{"first 1", "second 2"}));
}

TEST_F(PklogRing, AnEntryOverrunningTheRingStopsTheCore) {
    // The high threshold keeps the write from requesting a flush, so the entry is still in the
    // ring when its header is altered.
    g_config = {64, 1u << 20};
    std::string message = run_to_stop(
        [] {
            rig_up();
            ziv_pklog_write(&g_rig.channel, 3, ZIV_PKLOG_FORMAT("n %u"), Args().scalar(1, 4).get());
            // The payload grows from 12 to 268 bytes; with the header that is 275, far more than
            // the 64 bytes of the ring.
            g_rig.channel.ring->data[6] |= 0x80;  // payload size bit 8: 256 more bytes
            ZIV_DEVICE_CONTROL(&g_rig.device, ZIV_PKLOG_OP_FLUSH, reinterpret_cast<uint64_t>(&g_rig.channel), nullptr);
            settle();
        },
        kRunUs);
    EXPECT_NE(message.find("Corrupt log channel"), std::string::npos) << message;
}

}  // namespace

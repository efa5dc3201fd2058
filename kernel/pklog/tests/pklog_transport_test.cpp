// The always-on pklog set-up and the log transport against the host's peer
// on the mailbox model and DRAM: the set-up waits for endpoint 8 and for
// the host's region, the region is cut into 30 buffers, the host decodes
// the announced buffers into the texts the firmware logged, and consumed
// messages free the buffers they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arch/cpu.h"
#include "dev/tests/chip_test_util.h"
#include "pklog/tests/pklog_test_util.h"
#include "sim/core/dram.h"
#include "ziv/mbi.h"
#include "ziv/platform_device.h"
#include "ziv/pklog.h"
#include "ziv/thread.h"

namespace {

using chip_test::board;
using chip_test::note;
using pklog_test::Args;
using ziv_test::hex;

constexpr uint32_t kEndpoint = 8;
// 2.5 s into a run of at most 20 s: late enough that a set-up which did not wait would log its
// line before "enable".
constexpr uint64_t kEnableAfterUs = 2500000;
constexpr uint64_t kRunUs = 20000000;

const _ziv_mbi_config kTable = {0, {{kEndpoint, 16, 0, {}, "pklog"}, {0, 0, 0, {}, nullptr}}};

sim::Mailbox& host() { return board().mailbox(); }

// The host as the peer sees it: the mailbox's host side and a bump
// allocator over DRAM.
class TestLink : public sim::HostLink {
public:
    explicit TestLink(sim::Dram& dram) : dram_(dram) {}
    void send(uint32_t endpoint, uint64_t payload) override { host().host_write(endpoint, payload); }
    // Sizes are rounded up to whole 4 KiB pages, so next_ stays page aligned, as it must because a
    // region is granted by page number. A request for 0x10000 bytes gets 0x400000 and moves next_
    // to 0x410000. Nothing is ever given back.
    bool allocate(uint64_t bytes, uint64_t* phys) override {
        *phys = next_;
        next_ += (bytes + 0xFFF) & ~0xFFFull;
        return true;
    }
    sim::Dram& dram() override { return dram_; }
    void say(const std::string& line) override { said.push_back(line); }
    uint64_t now_us() const override { return 0; }
    std::vector<std::string> said;

private:
    sim::Dram& dram_;
    uint64_t next_ = 0x00400000;
};

// Plain pointers to the objects the fixture owns, for the mailbox callback and thread bodies,
// which capture nothing.
TestLink* g_link;
sim::PklogPeer* g_peer;
std::vector<uint64_t> g_sent;
std::vector<std::string> g_expected;

// The shift binds tighter than the OR: the type goes to the top field, and low must stay clear of
// it. Callers may OR a sink number into the result.
uint64_t host_message(uint32_t type, uint64_t low) { return uint64_t(type) << ZIV_LOG_MBI_TYPE_SHIFT | low; }
// Gives the other threads, the flush thread among them, 1 ms to act on what was just logged or
// received.
void settle() { ZIV_scheduler_pause(1000); }

// The note comes before the activation, so "enable" is in the log before the set-up can be
// released.
void enable_later(void*) {
    ZIV_scheduler_pause(kEnableAfterUs);
    note("enable");
    ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(0, kEndpoint));
}

// The enabler has to be spawned first: ZIV_pklog_setup holds this thread until the endpoint is
// active, and nothing else activates it.
void set_up_pklog() {
    _ziv_mbi_route_set_enabled(0, 1);
    ziv_test::spawn("enabler", enable_later, 40);
    note("setup " + hex(ZIV_pklog_setup()));
}

class PklogTransport : public chip_test::Fixture {
protected:
    // The base set-up comes first because the link needs the DRAM of its chip. The endpoint table
    // is put in by a hook, ahead of the platform start that uses it.
    void SetUp() override {
        chip_test::Fixture::SetUp();
        h.before_platform_start([] { ZIV_platform.endpoints = &kTable; });
        link_ = std::make_unique<TestLink>(h.soc().dram());
        peer_ = std::make_unique<sim::PklogPeer>(*link_, pklog_test::string_section());
        g_link = link_.get();
        g_peer = peer_.get();
        g_sent.clear();
        g_expected.clear();
        // The payload is recorded before the peer sees it, since the peer may answer from within
        // on_message.
        host().on_send = [](const sim::Mailbox::Message& m) {
            if (m.endpoint != kEndpoint) return;
            g_sent.push_back(m.payload);
            g_peer->on_message(m.payload);
        };
    }
    void TearDown() override {
        g_peer = nullptr;
        g_link = nullptr;
        chip_test::Fixture::TearDown();
    }
    // The peer holds a reference to the link. Members are destroyed in reverse order, so the link
    // must stay declared before the peer.
    std::unique_ptr<TestLink> link_;
    std::unique_ptr<sim::PklogPeer> peer_;
};

TEST_F(PklogTransport, SetUpWaitsForTheEndpointAndTheRegionThenMakesThirtyBuffers) {
    run(set_up_pklog, kRunUs);
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"enable", "setup 0x0"}));
    ASSERT_FALSE(g_sent.empty());
    EXPECT_EQ(hex(g_sent[0]), hex(ZIV_log_mbi_message(ZIV_LOG_MBI_MSG_REGISTER, 0, 0, 0x10000)));
    const _ziv_log_sink& sink = _ziv_pklog_sink;
    ASSERT_EQ(sink.buffer_count, 30u);
    for (uint32_t i = 0; i < sink.buffer_count; ++i) {
        // 0x10000 / 30 is 2184 bytes, rounded down; 30 buffers cover 65520 bytes and the last 16
        // of the region stay unused.
        EXPECT_EQ(sink.buffers[i].capacity, 0x10000u / 30);
        EXPECT_EQ(sink.buffers[i].base, sink.region + i * (0x10000u / 30));
    }
    EXPECT_EQ(sink.region_page << 12, g_peer->region(0));
    EXPECT_TRUE(sink.host_buffer_mode);
    // The set-up leaves the sink paused, which is why the tests that want buffers announced call
    // ziv_pklog_set_paused with 0 first.
    EXPECT_TRUE(sink.paused);
    const _ziv_pklog_channel& channel = _ziv_pklog_channel_aon;
    EXPECT_EQ(ZIV_dev_pklog.channel_count, 1u);
    EXPECT_EQ(channel.ring->data_size, 2036u);
    // Half of the ring's 2036 data bytes.
    EXPECT_EQ(channel.flush_threshold, 1018u);
    EXPECT_EQ(channel.minimum_level, 2u);
}

// Before its real grant the host sends a message that cannot be used:
// each is ignored and the set-up goes on with the real region.
struct RegionMessage {
    const char* name;
    uint64_t payload;
};
// Found by the test library through its name; without it a failing case would be printed as raw
// bytes.
void PrintTo(const RegionMessage& c, std::ostream* os) { *os << c.name; }
uint64_t page_of(uint64_t physical) { return physical >> 12; }
// DRAM the firmware holds as heap (a loader's extra heap), below the host's
// allocations: never a region.
constexpr uint64_t kHeapPoolPa = 0x00200000, kHeapPoolBytes = 0x8000;
// The two region cases near a limit depend on the region's 0x10000 bytes. One starts a page below
// the end of DRAM and so runs 0xF000 bytes past it; the other starts at 0x204000, inside the heap
// pool that spans 0x200000 to 0x208000.
const RegionMessage kRegionMessages[] = {
    {"RegionAtPageZero", host_message(ZIV_LOG_MBI_MSG_REGISTER, 0)},
    {"RegionOfASinkThatDoesNotExist", host_message(ZIV_LOG_MBI_MSG_REGISTER, 0x500) | 5ull << ZIV_LOG_MBI_SINK_SHIFT},
    {"UnknownType", host_message(7, 0x500)},
    {"RegionOutsideDram", host_message(ZIV_LOG_MBI_MSG_REGISTER, page_of(0x7FF0000000ull))},
    {"RegionReachingPastDram", host_message(ZIV_LOG_MBI_MSG_REGISTER, page_of(ZIV_CONFIG_DRAM_SIZE - 0x1000))},
    {"RegionOverTheFirmwaresHeap", host_message(ZIV_LOG_MBI_MSG_REGISTER, page_of(kHeapPoolPa + 0x4000))},
    {"ConsumedBeforeAnyRegion", host_message(ZIV_LOG_MBI_MSG_BUFFER, 0)},
};
uint64_t s_region_message;

class PklogRegionMessage : public PklogTransport, public ::testing::WithParamInterface<RegionMessage> {};

TEST_P(PklogRegionMessage, IsIgnoredAndTheSetUpTakesTheRealRegion) {
    s_region_message = GetParam().payload;
    // Replaces the callback from SetUp. The unusable message is written to the mailbox before the
    // peer learns of the request, so it arrives ahead of the real grant.
    host().on_send = [](const sim::Mailbox::Message& m) {
        if (m.endpoint != kEndpoint) return;
        g_sent.push_back(m.payload);
        if ((m.payload >> ZIV_LOG_MBI_TYPE_SHIFT & 0xF) == ZIV_LOG_MBI_MSG_REGISTER)
            host().host_write(kEndpoint, s_region_message);
        g_peer->on_message(m.payload);
    };
    run(
        [] {
            // The pool is added before the set-up starts, so the firmware already holds that
            // memory as heap when the message for it arrives.
            ziv_test::add_heap_pool_in_dram(kHeapPoolPa, kHeapPoolBytes);
            set_up_pklog();
        },
        kRunUs);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"enable", "setup 0x0"}));
    EXPECT_EQ(_ziv_pklog_sink.region_page << 12, g_peer->region(0));
    EXPECT_EQ(_ziv_pklog_sink.buffer_count, 30u);
}

INSTANTIATE_TEST_SUITE_P(Host, PklogRegionMessage, ::testing::ValuesIn(kRegionMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries of four shapes; every fourth carries a 511-byte payload (two data
// items of 255 and 240 bytes) and is followed by a 512-byte one, dropped.
char g_d[255], g_e[241];
// Numbering restarts at 0 with each call while g_expected keeps growing. Only entries that must be
// stored are added to it; the dropped one is left out, so its text turning up at the host would
// break the comparison.
void log_entries(uint32_t count) {
    memset(g_d, 'd', sizeof g_d);
    memset(g_e, 'e', sizeof g_e);
    _ziv_pklog_channel* channel = &_ziv_pklog_channel_aon;
    for (uint32_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                ziv_pklog_write_default(channel, ZIV_PKLOG_FORMAT("entry %u: %s"),
                                        Args().scalar(i, 4).str("alpha").get());
                g_expected.push_back("entry " + n + ": alpha");
                break;
            case 1:
                ziv_pklog_write(channel, 3, ZIV_PKLOG_FORMAT("null %s here"), Args().str(nullptr).get());
                g_expected.push_back("null <null> here");
                break;
            case 2:
                // For i = 2 the text is "hex 00002222 / -2": the negative number travels as the 32
                // bits 0xFFFFFFFE and %d turns it back.
                ziv_pklog_write(channel, 5, ZIV_PKLOG_FORMAT("hex %08x / %d"),
                                Args().scalar(i * 0x1111, 4).scalar(uint32_t(-int32_t(i)), 4).get());
                g_expected.push_back(sim::host_format("hex %08x / %d", i * 0x1111, -int32_t(i)));
                break;
            default:
                ziv_pklog_write(channel, 4, ZIV_PKLOG_FORMAT("big %u %s%s"),
                                Args().scalar(i, 4).data(g_d, 255).data(g_e, 240).get());
                g_expected.push_back("big " + n + " " + std::string(255, 'd') + std::string(240, 'e'));
                ziv_pklog_write(channel, 4, ZIV_PKLOG_FORMAT("too big %u %s%s"),
                                Args().scalar(i, 4).data(g_d, 255).data(g_e, 241).get());
                break;
        }
        settle();
    }
}

// The flag is 0 or 1, so the sum is the number of buffers the host has not yet released.
uint32_t in_flight() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < _ziv_pklog_sink.buffer_count; ++i) n += _ziv_pklog_sink.buffers[i].in_flight;
    return n;
}

TEST_F(PklogTransport, HostDecodesTheTextsTheFirmwareLogged) {
    run(
        [] {
            set_up_pklog();
            ziv_pklog_set_paused(&_ziv_pklog_sink, 0);
            log_entries(80);
        },
        kRunUs);
    std::vector<std::string> texts;
    for (const auto& e : g_peer->entries()) texts.push_back(e.text);
    ASSERT_GE(texts.size(), 40u) << "buffers read: " << g_peer->buffers_read();
    // Must be an ASSERT: with more texts than expected entries, the prefix built next would run
    // past the end of g_expected.
    ASSERT_LE(texts.size(), g_expected.size());
    // The newest entries may still wait in the ring or in a buffer that is not full, so only the
    // beginning of the expected list is compared, in order and without gaps.
    std::vector<std::string> prefix(g_expected.begin(), g_expected.begin() + texts.size());
    EXPECT_EQ(texts, prefix);
    EXPECT_GE(g_peer->buffers_read(), 3u);
    for (const auto& e : g_peer->entries()) {
        EXPECT_EQ(e.source_id, 2u);
        EXPECT_EQ(e.subsystem_id, 1u);
    }
    EXPECT_EQ(in_flight(), 0u);
    EXPECT_TRUE(g_link->said.size() >= texts.size());
}

uint32_t ready() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < _ziv_pklog_sink.buffer_count; ++i) n += _ziv_pklog_sink.buffers[i].ready;
    return n;
}

// Buffers that became ready while the sink was paused are all announced
// once it resumes, not one per wake of the flush thread.
TEST_F(PklogTransport, ResumingAnnouncesEveryBufferReadiedWhilePaused) {
    run(
        [] {
            set_up_pklog();
            // The sink is still paused here, so full buffers pile up as ready and the host reads
            // none. A single settle after the resume must then be enough for all four.
            log_entries(40);
            note("ready " + std::to_string(ready()) + ", read " + std::to_string(g_peer->buffers_read()));
            ziv_pklog_set_paused(&_ziv_pklog_sink, 0);
            settle();
            note("ready " + std::to_string(ready()) + ", read " + std::to_string(g_peer->buffers_read()));
        },
        kRunUs);
    ASSERT_EQ(chip_test::g_log.size(), 4u);
    EXPECT_EQ(chip_test::g_log[2], "ready 4, read 0");
    EXPECT_EQ(chip_test::g_log[3], "ready 0, read 4");
}

// The host keeps the first two buffers; a consumed offset inside buffer 0
// frees buffer 1, one past the last buffer's start frees nothing.
TEST_F(PklogTransport, ConsumedOffsetFreesTheFirstBufferStartingAtOrAfterIt) {
    // Set before the run, or the peer would hand back the first buffers before the test looks at
    // them.
    g_peer->set_hold_buffers(true);
    run(
        [] {
            set_up_pklog();
            ziv_pklog_set_paused(&_ziv_pklog_sink, 0);
            const _ziv_log_buffer* b = _ziv_pklog_sink.buffers;
            // Four entries a round, one of each shape, until both buffers are with the host; the
            // limit of 400 entries ends the loop if that never happens.
            for (uint32_t i = 0; i < 400 && !(b[0].in_flight && b[1].in_flight); i += 4) log_entries(4);
            note("held " + std::to_string(in_flight()));
            // Buffers start at multiples of 2184. Offset 1 is followed by the start at 2184, which
            // frees buffer 1 and gives "10"; 0x10000 lies beyond the last start, 63336, and
            // changes nothing; 0 is the start of buffer 0 and gives "00".
            for (uint64_t offset : {uint64_t(1), uint64_t(0x10000), uint64_t(0)}) {
                host().host_write(kEndpoint, host_message(ZIV_LOG_MBI_MSG_BUFFER, offset));
                // Lets the CPU take the mailbox interrupt now, before the pause in which the
                // threads react to it.
                ziv_cpu_poll_interrupts();
                settle();
                note(std::to_string(b[0].in_flight) + std::to_string(b[1].in_flight));
            }
        },
        kRunUs);
    EXPECT_EQ(chip_test::g_log, (std::vector<std::string>{"enable", "setup 0x0", "held 2", "10", "10", "00"}));
}

}  // namespace

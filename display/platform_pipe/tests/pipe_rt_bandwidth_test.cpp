// Real-time bandwidth: the host's "D003" reply through the link, the
// request registers' mapping and the microcontroller's words.
#include <algorithm>
#include <cstring>
#include <memory>

#include "display/blocks/tests/stream_recorder.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/linked_test.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_rt_bandwidth_host.h"

namespace {

using Pipe = UPPipeLyx_Vardon;
using Reply = sim::GlazonRtBandwidthHost::Reply;

// A device range over test memory, at a made-up physical address.
class TestMap : public GLB::MemoryMap {
public:
    TestMap(uint64_t physical, uint8_t* bytes, uint64_t length) : physical_(physical), bytes_(bytes), length_(length) {}
    // The virtual address is real test memory, so a store the pipe makes through the mapping lands
    // in the array and can be checked there, while the other addresses stay made up.
    uint64_t getVirtualAddress() const override { return reinterpret_cast<uintptr_t>(bytes_); }
    uint64_t getHostAddress() const override { return physical_; }
    uint64_t getAddress() const override { return physical_; }
    uint64_t getLength() const override { return length_; }
    bool cache_assume() override { return true; }
    bool cache_release() override { return true; }
    void setHostAddress(uint64_t) override {}
    bool init(uint64_t, uint64_t, uint32_t) override { return true; }
    void free() override {}  // the test owns it

private:
    uint64_t physical_;
    uint8_t* bytes_;
    uint64_t length_;
};

// Both bases lie above 4 GiB, so the upper address word is 2 and not 0, and a lost high half would
// be noticed.
constexpr uint64_t kScratchRange = 0x2A0000000ull, kDoorbellRange = 0x2A0100000ull;

// Ranges 4 and 5 hold the scratch registers, 6 the doorbells, 64 bytes
// each; they outlive the pipe that maps them.
struct Ranges {
    // The 8-byte alignment allows a 64-bit store at an offset such as 16. A Ranges must not be
    // copied: the maps in the copy would still point into the arrays of the source.
    alignas(8) uint8_t scratch[64] = {}, doorbell[64] = {};
    TestMap scratchMap{kScratchRange, scratch, sizeof scratch}, doorbellMap{kDoorbellRange, doorbell, sizeof doorbell};
    std::vector<uint32_t> asked;
};

class MappedPipe : public Pipe {
public:
    explicit MappedPipe(Ranges& r) : r_(r) {}

protected:
    GLB::MemoryMap* map_provider_range(uint32_t index, uint32_t options) override {
        // Noted before the index is looked up, so a request for an unknown range is recorded too,
        // in call order.
        r_.asked.push_back(index);
        EXPECT_EQ(options, 0x100u);
        // Indices 4 and 5 share one scratch map; which of them was asked for shows only in the
        // recorded list. Any other index gets null.
        GLB::MemoryMap* map = index == 6 ? &r_.doorbellMap : index == 4 || index == 5 ? &r_.scratchMap : nullptr;
        if (map) map->retain();  // the pipe's reference
        return map;
    }

private:
    Ranges& r_;
};

class RtBandwidth : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        // The base SetUp has to run first, since the board and the host model are built on the
        // harness board and the peer it leaves ready.
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
        host_model_ = std::make_unique<sim::GlazonRtBandwidthHost>(*peer_);
    }
    void TearDown() override {
        // The link is taken down before the host model is asked for problems, so anything it noted
        // up to the end is included.
        LinkedTest::TearDown();
        EXPECT_EQ(host_model_->problems(), std::vector<std::string>());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
    std::unique_ptr<sim::GlazonRtBandwidthHost> host_model_;
};

TEST_F(RtBandwidth, TheReplyChoosesTheSchemeAndTheControlWord) {
    struct Case {
        const char* what;
        Reply reply;
        uint32_t status, mode, control;
        std::vector<uint32_t> ranges;
    };
    // Each row ends with the expected status, mode, control word and ranges asked for. A refused
    // reply gives mode 0 and control word 0. A bad host status maps nothing, while a bad address
    // is found only after mapping: offset 60 leaves 4 of the 64 bytes, too few for the 8-byte
    // store of the scratch-only scheme.
    const Case cases[] = {
        {"legacy, bit 37", {kScratchRange + 8, kDoorbellRange + 4, 37, 4, 0}, 0, 1, 0x511, {5, 6}},
        {"scratch only", {kScratchRange + 16, 0, 3, 7, 0}, 0, 2, 0x301, {4}},
        {"host status 3", {kScratchRange, 0, 0, 4, 3}, 0x8000000A, 0, 0, {}},
        {"scratch outside its range", {kScratchRange + 60, 0, 0, 7, 0}, 0x8000000A, 0, 0, {4}},
        {"doorbell below its range", {kScratchRange, kDoorbellRange - 4, 1, 4, 0}, 0x8000000A, 0, 0, {5, 6}},
    };
    constexpr size_t n = sizeof cases / sizeof cases[0];
    // Kept outside the run so that the recorded writes are still there when the checks read them.
    std::vector<block_test::Stream> streams(n);
    uint32_t statuses[n] = {}, modes[n] = {};
    std::vector<uint32_t> ranges[n];
    run_linked([&] {
        for (size_t i = 0; i < n; ++i) {
            host_model_->set_reply(cases[i].reply);
            Ranges r;
            {
                MappedPipe pipe(r);
                pipe.init({});
                statuses[i] = pipe.rt_bandwidth_setup();
                modes[i] = pipe.rt_bandwidth_mode();
                // Called after a failed setup as well, because the control word must then be
                // written as 0.
                pipe.program_M3_rt_config(&streams[i].stream);
            }
            // Copied after the inner block has destroyed the pipe, but while the ranges it mapped
            // still exist.
            ranges[i] = r.asked;
        }
    });
    EXPECT_EQ(host_model_->queries(), n);
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const auto& rec = streams[i].recorder;
        EXPECT_EQ(statuses[i], c.status) << c.what;
        EXPECT_EQ(modes[i], c.mode) << c.what;
        EXPECT_EQ(ranges[i], c.ranges) << c.what;
        EXPECT_EQ(rec.last(0x104FC), c.control) << c.what;
        // The address words have to be in place before the control word that puts them to use.
        EXPECT_EQ(rec.writes.back().first, 0x104FCu) << c.what;  // the control word last
        if (c.mode) {
            // For the first row, scratch 0x2A0000008 splits into 0xA0000008 here and 2 in the next
            // word.
            EXPECT_EQ(rec.last(0x10500), uint32_t(c.reply.scratch)) << c.what;
            EXPECT_EQ(rec.last(0x10504), uint32_t(c.reply.scratch >> 32)) << c.what;
            EXPECT_EQ(rec.last(0x10508), uint32_t(c.reply.doorbell)) << c.what;
        } else {
            EXPECT_EQ(rec.count(0x10500), 0u) << c.what;
        }
    }
}

TEST_F(RtBandwidth, ClearingWithdrawsTheRequestByItsScheme) {
    // Declared before the pipes and so destroyed after them, since the pipes hold maps that live
    // in these objects.
    Ranges lr, qr;
    MappedPipe legacy(lr), quorvin(qr);
    run_linked([&] {
        host_model_->set_reply({kScratchRange + 8, kDoorbellRange + 4, 37, 4, 0});
        legacy.init({});
        EXPECT_EQ(legacy.rt_bandwidth_setup(), 0u);
        host_model_->set_reply({kScratchRange + 16, kDoorbellRange, 2, 1, 0});
        quorvin.init({});
        EXPECT_EQ(quorvin.rt_bandwidth_setup(), 0u);
    });
    // Done after setup and before clearing: scratch bytes of 0xFF make a store of zero visible,
    // and zeroed doorbells make a set bit visible.
    for (Ranges* r : {&lr, &qr}) {
        std::memset(r->scratch, 0xFF, sizeof r->scratch);
        std::memset(r->doorbell, 0, sizeof r->doorbell);
    }
    // Clearing runs outside the linked run, as it works through the mapped memory and not through
    // the host.
    legacy.rt_bandwidth_clear();
    quorvin.rt_bandwidth_clear();
    uint32_t word = 0, bell = 0;
    std::memcpy(&word, lr.scratch + 8, 4);
    std::memcpy(&bell, lr.doorbell + 4, 4);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(lr.scratch[12], 0xFF);  // a 32-bit store
    // Bit 37 is rung in a 32-bit doorbell word as 37 - 32 = 5, so the word reads 0x20.
    EXPECT_EQ(bell, 1u << 5);
    uint64_t wide = ~0ull;
    std::memcpy(&wide, qr.scratch + 16, 8);
    // All eight bytes from offset 16 are cleared, where the other scheme stored only four.
    EXPECT_EQ(wide, 0u);
    // This reply named a doorbell as well, yet its scheme rings none: all 64 bytes stay 0.
    EXPECT_EQ(std::count(qr.doorbell, qr.doorbell + 64, 0), 64);
}

TEST_F(RtBandwidth, WhenDisabledTheHostIsNotAsked) {
    Ranges r;
    MappedPipe pipe(r);
    block_test::Stream s;
    // Starts at 1 so that the 0 checked below must come from the setup call, which counts being
    // disabled as success.
    uint32_t status = 1;
    run_linked([&] {
        Pipe::Platform p;
        p.pipeKind = 2;  // disabled by the pipe's kind as by glb_disable_rt_bw
        pipe.init(p);
        status = pipe.rt_bandwidth_setup();
        pipe.program_M3_rt_config(&s.stream);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(host_model_->queries(), 0u);
    EXPECT_EQ(s.recorder.last(0x104FC), 0u);
}

}  // namespace

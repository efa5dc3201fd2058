// The debug job as the host asks for it ("A463") and reads it back from
// the buffer the driver keeps ("D583"): the dictionary's sections, the
// buffer's growth in 4 KiB steps and its reuse, and the host's refusals.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "sim/host/glazon_debug_host.h"
#include "sim/host/glazon_memory_host.h"

namespace {

using driver_test::Client;
using driver_test::through;
using Bytes = Client::Bytes;
using sim::QumbValue;

constexpr uint64_t kLent = 0x00600000, kLentBytes = 0x100000;

Bytes job(uint64_t value) {
    Bytes in(8);
    memcpy(in.data(), &value, 8);
    return in;
}

class DebugInfo : public driver_test::Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        memory_ = std::make_unique<sim::GlazonMemoryHost>(*peer_, kLent, kLentBytes);
        debug_ =
            std::make_unique<sim::GlazonDebugHost>(*peer_, [this](uint64_t address, size_t bytes) -> const uint8_t* {
                if (address < kLent || address + bytes > kLent + kLentBytes) return nullptr;
                return h.soc().dram().host(address, bytes);
            });
    }
    void TearDown() override {
        Driver::TearDown();
        EXPECT_EQ(memory_->problems(), std::vector<std::string>());
        EXPECT_EQ(memory_->live(), 0u);
        EXPECT_EQ(debug_->problems(), std::vector<std::string>());
    }
    Bytes ask(uint64_t value) { return through({GLB::fourcc("A463"), job(value), 1}); }
    std::vector<std::string> buffers() const {
        std::vector<std::string> out;
        for (const std::string& line : memory_->log())
            if (line.rfind("D451", 0) == 0 || line.rfind("D456", 0) == 0) out.push_back(line);
        return out;
    }
    std::unique_ptr<sim::GlazonMemoryHost> memory_;
    std::unique_ptr<sim::GlazonDebugHost> debug_;
};

std::string rendered(const QumbValue* v) { return v ? sim::qumb_render(*v, 6) : "(missing)"; }

TEST_F(DebugInfo, TheHostReadsTheDictionaryFromTheKeptBuffer) {
    Bytes ok;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        ok = ask(0xABCD00001234ull);
    });
    EXPECT_EQ(ok, Bytes{1});
    ASSERT_EQ(debug_->reports().size(), 1u);
    const auto& r = debug_->reports()[0];
    EXPECT_EQ(r.job, 0xABCD00001234ull);
    EXPECT_FALSE(r.no_buffer);
    const QumbValue& info = r.value;
    EXPECT_EQ(rendered(info.find("Global")), "{\"width\"=1920, \"height\"=1080}");
    EXPECT_EQ(rendered(info.find("GLB power info")),
              "{\"GLB power info controller\"=false, \"GLB power info panel\"=false}");
    EXPECT_EQ(rendered(info.find("Swap Queue")), "()");
    EXPECT_EQ(rendered(info.find("Temp Queue")), "()");
    EXPECT_EQ(info.find("Pending Swap"), nullptr) << "no swap is current";
    const QumbValue* current = info.find("Current Display");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(rendered(current->find("layer2")),
              "{\"src_buffer_Id\"=0, \"src_stride\"=0, \"src_x\"=0, \"src_y\"=0, \"src_width\"=0, \"src_height\"=0, "
              "\"dst_x\"=0, \"dst_y\"=0, \"dst_width\"=0, \"dst_height\"=0, \"format\"=0}");
    EXPECT_EQ(rendered(info.find("Last Swaps Dictionary")),
              "{\"Last Swaps Array\"=(), \"Average Written Registers\"=0}");
    EXPECT_EQ(buffers(),
              (std::vector<std::string>{"D451 buffer options 0x703 capacity 4096 alignment 4096", "D456 free 1"}))
        << "the driver's release frees the kept buffer";
}

// Swaps the driver never programmed leave every written-register count 0;
// a queued one shows with its rotation, flags and id.
TEST_F(DebugInfo, HistoryAndQueuedSwaps) {
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        uint32_t id = started();
        ask(1);
        EXPECT_NE(driver.swaps().pending().find(id), nullptr);
    });
    ASSERT_EQ(debug_->reports().size(), 1u);
    const QumbValue& info = debug_->reports()[0].value;
    const QumbValue* pending = info.find("Temp Queue");
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(pending->members.size(), 1u);
    EXPECT_NE(pending->members[0].find("swapId"), nullptr);
    EXPECT_EQ(rendered(pending->members[0].find("layer0")->find("rotation")), "0");
    const QumbValue* last = info.find("Last Swaps Dictionary");
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->find("Last Swaps Array")->members.size(), 1u);
    EXPECT_EQ(rendered(last->find("Average Written Registers")), "0");
    const QumbValue& entry = last->find("Last Swaps Array")->members[0];
    EXPECT_EQ(entry.find("Last Swap Layers Array")->members.size(), 3u);
}

// A larger dictionary takes a new buffer of its length rounded up to 4 KiB
// (the old one freed); one that fits reuses the kept buffer.
TEST_F(DebugInfo, TheBufferGrowsInPagesAndIsReused) {
    std::vector<uint32_t> lengths;
    run_driver([&](GLB::Glassboard& driver) {
        driver.swaps().setDisplay({1920, 1080}, true);
        ask(1);
        for (int i = 0; i < 6; ++i) started();
        ask(2);
        ask(3);
    });
    for (const auto& r : debug_->reports()) lengths.push_back(r.length);
    ASSERT_EQ(lengths.size(), 3u);
    ASSERT_GT(lengths[1], 4096u) << "six history entries outgrow one page";
    EXPECT_EQ(lengths[2], lengths[1]);
    const uint32_t grown = (lengths[1] + 4095) / 4096 * 4096;
    EXPECT_EQ(buffers(), (std::vector<std::string>{
                             "D451 buffer options 0x703 capacity 4096 alignment 4096",
                             "D456 free 1",
                             "D451 buffer options 0x703 capacity " + std::to_string(grown) + " alignment 4096",
                             "D456 free 2",
                         }));
}

// No buffer from the host: the record says so with no address or length;
// the host's refusal answers 0; a short record never reaches the job.
TEST_F(DebugInfo, RefusalsReachTheHostAsSuch) {
    Bytes noBuffer, refused, shortRecord;
    run_driver([&](GLB::Glassboard&) {
        memory_->refuse_next_buffer(0, 0);
        noBuffer = ask(1);
        debug_->accept = 0;
        refused = ask(2);
        shortRecord = through({GLB::fourcc("A463"), Bytes(7), 1});
    });
    EXPECT_EQ(noBuffer, Bytes{1});
    EXPECT_EQ(refused, Bytes{0});
    EXPECT_EQ(shortRecord, Bytes{0});
    ASSERT_EQ(debug_->reports().size(), 2u);
    EXPECT_TRUE(debug_->reports()[0].no_buffer);
    EXPECT_FALSE(debug_->reports()[1].no_buffer);
}

}  // namespace

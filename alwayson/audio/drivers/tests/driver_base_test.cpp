// The driver base: the component life cycle and registry, the recursive
// driver mutex, register transactions bounded by their block, and the
// decimator, its input multiplexer and the PDM controller on registers in
// memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/decimator.h"
#include "alwayson/audio/drivers/soc_bus_handler.h"
#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/framework/tests/on_core.h"
#include "ziv/thread.h"

using namespace af;

namespace {

// A component's configuration reduced to two words: `a` decides whether it is valid, `b` only
// makes two valid ones differ.
struct Pair {
    uint32_t a, b;
};

// The smallest component that can be configured. It counts the calls of its configure hook, which
// shows when the base class skips it.
struct Plain : ConfiguredComponent<Pair> {
    int configures = 0;
    Plain(uint32_t id, ZIVMutex* lock) : ConfiguredComponent(id, fourcc("test"), lock) {}
    // The size is ignored here, so the refusal of an oversized configuration in the test below has
    // to come from the base class.
    bool _performIsValidConfig(const void* c, uint64_t) override { return static_cast<const Pair*>(c)->a != 0; }
    uint32_t _performConfigure() override {
        ++configures;
        return kOk;
    }
};

struct DriverBase : audio_test::OnCore {};

TEST_F(DriverBase, ConfigurationLifeCycle) {
    run([] {
        ZIVMutex lock;
        Plain c(fourcc("tst0"), &lock);
        EXPECT_EQ(c.state(), Component::kIdle);
        // With no configuration set there is nothing to clear, and the call says so instead of
        // succeeding quietly.
        EXPECT_EQ(c.clearConfig(), kUnsupported);
        EXPECT_EQ(c.configure(), kBadArgument);  // its own buffer (zeros) is not valid
        Pair bad{0, 1}, one{1, 2}, other{1, 3};
        EXPECT_EQ(c.setConfig(&bad, sizeof bad), kBadArgument);
        EXPECT_EQ(c.setConfig(&one, 12), kBadArgument);  // more than a configuration
        ASSERT_EQ(c.setConfig(&one, sizeof one), kOk);
        EXPECT_EQ(c.state(), Component::kConfigSet);
        ASSERT_EQ(c.configure(), kOk);
        // Configuring again succeeds without reaching the hook, so the counter stays at 1.
        ASSERT_EQ(c.configure(), kOk);
        EXPECT_EQ(c.configures, 1);
        EXPECT_EQ(c.setConfig(&one, sizeof one), kOk);  // the same bytes again
        EXPECT_EQ(c.state(), Component::kConfigured);
        // Once configured, the component takes only the bytes it already has. A different
        // configuration needs `clearConfig` first, as the end of the test shows.
        EXPECT_EQ(c.setConfig(&other, sizeof other), kBadArgument);
        ASSERT_EQ(c.clearConfig(), kOk);  // deconfigures first
        EXPECT_EQ(c.state(), Component::kIdle);
        ASSERT_EQ(c.setConfig(&other, sizeof other), kOk);
    });
}

TEST_F(DriverBase, RegistryFindsTheLatestOfAKey) {
    run([] {
        ZIVMutex lock;
        Plain first(fourcc("dup0"), &lock);
        Component* found = nullptr;
        EXPECT_EQ(Component::getComponent(fourcc("dup0"), fourcc("test"), &found), kOk);
        EXPECT_EQ(found, &first);
        {
            // Same id and type as `first`, so it hides `first` while it lives. Its destructor at
            // the end of this block must take it out of the registry, or the lookup after it would
            // return a dead object.
            Plain second(fourcc("dup0"), &lock);
            EXPECT_EQ(Component::find(fourcc("dup0"), fourcc("test")), &second);
        }
        EXPECT_EQ(Component::find(fourcc("dup0"), fourcc("test")), &first);
        // `found` still holds the address of `first` here, so the null checked next proves that a
        // failed lookup overwrites it.
        EXPECT_EQ(Component::getComponent(fourcc("none"), fourcc("test"), &found), kNotFound);
        EXPECT_EQ(found, nullptr);
    });
}

TEST_F(DriverBase, MutexIsRecursiveForItsHolderOnly) {
    // Static because the thread's entry is a lambda without captures, which can name static
    // variables but not locals.
    static ZIVMutex mutex;
    static uint32_t foreign = 0;
    run(
        [] {
            // Two locks and one unlock take the depth from 0 to 2 and back to 1, so the mutex is
            // still held when the other thread tries to release it.
            ASSERT_EQ(mutex.lock(true), kOk);
            ASSERT_EQ(mutex.lock(true), kOk);
            ASSERT_EQ(mutex.lock(false), kOk);
            EXPECT_EQ(mutex.depth(), 1u);
            ZIV_thread_create(
                "other", [](void*) { foreign = mutex.lock(false); }, nullptr, nullptr, 8192, 40);
            // Gives the other thread time to run; checked at once, `foreign` could still be 0.
            ZIV_scheduler_pause(1000);
            EXPECT_EQ(foreign, kInternal);
            // The holder can still release its last level, so the refused foreign unlock did not
            // change the depth.
            EXPECT_EQ(mutex.lock(false), kOk);
            EXPECT_EQ(mutex.lock(false), kInternal);  // no longer held
        },
        20000);
}

TEST_F(DriverBase, TransactionsStayInsideTheirBlock) {
    run([] {
        // 16 words make 64 bytes, so offset 60 is the last one at which a whole word fits.
        static uint32_t block[16];
        SoCBusHandler regs(block, sizeof block);
        EXPECT_EQ(regs.write(60, 0xA5), kOk);
        EXPECT_EQ(block[15], 0xA5u);
        uint32_t v = 0;
        // The last word's start is inside the block but the word is not.
        EXPECT_EQ(regs.read(62, v), kBadArgument);
        EXPECT_EQ(regs.write(64, 1), kBadArgument);
        // 15 words from offset 8 end at 8 + 60 = 68, past the 64 bytes; the 14 words used below
        // end exactly at 64.
        EXPECT_EQ(regs.fill(8, 15), kBadArgument);
        // Filled with a nonzero value so that the zeros seen afterwards can only come from the
        // fill. Word 1 lies before offset 8 and must keep its 7.
        for (uint32_t& w : block) w = 7;
        EXPECT_EQ(regs.fill(8, 14), kOk);
        EXPECT_EQ(block[1], 7u);
        EXPECT_EQ(block[2], 0u);
        EXPECT_EQ(block[15], 0u);
        EXPECT_EQ(regs.drain(0), kBadArgument);  // 64 words do not fit 16
        const uint32_t words[2] = {3, 4};
        EXPECT_EQ(regs.writeWords(56, words, 2), kOk);
        EXPECT_EQ(block[14], 3u);
        // The first of these two words would fit, but 60 + 8 = 68, so the transaction is refused
        // as a whole.
        EXPECT_EQ(regs.writeWords(60, words, 2), kBadArgument);
    });
}

// Registers that count their reads and can refuse them.
struct CountingRegisters : FakeRegisters {
    int reads = 0;
    bool failReads = false;
    uint32_t read(uint32_t offset, uint32_t& value) override {
        // Counted before the refusal, so a failed read shows up in `reads` as well.
        ++reads;
        if (failReads) return kInternal;
        return FakeRegisters::read(offset, value);
    }
};

TEST_F(DriverBase, ChangedBitsTakeTheWholeValue) {
    run([] {
        CountingRegisters regs;
        regs.settleMask = 0;
        regs.words[8] = 0xF0F0;
        ASSERT_EQ(regs.changeBits(8, 0xFF, 0x1A5), kOk);
        EXPECT_EQ(regs.words[8], 0xF1A5u);  // bit 8 lies outside the mask and is written
        // With reads refused, the change must stop before its write; a write based on a word that
        // was not read would destroy the register.
        regs.failReads = true;
        EXPECT_EQ(regs.changeBits(8, 0xFF, 0), kInternal);
        EXPECT_EQ(regs.words[8], 0xF1A5u);
    });
}

TEST_F(DriverBase, APollReadsAHundredTimesAndKeepsItsLastValue) {
    run([] {
        CountingRegisters regs;
        // Under the mask 0x0F this word is 1 and the poll waits for 2. Nothing changes the word,
        // so the poll uses up its reads.
        regs.words[4] = 0x31;
        uint32_t last = 0;
        EXPECT_EQ(regs.pollForValue(4, 0x0F, 0x02, &last), kTimeout);
        EXPECT_EQ(regs.reads, 100);
        EXPECT_EQ(last, 0x31u);
        regs.reads = 0;
        EXPECT_EQ(regs.pollForValue(4, 0x0F, 0xF1, &last), kOk);  // only the masked bits compare
        EXPECT_EQ(regs.reads, 1);
        regs.failReads = true;
        EXPECT_EQ(regs.pollForValue(4, 0x0F, 0x01), kTimeout);  // a read error ends it as a time-out
        // The counter was not reset after the match: one read from that poll and one refused read
        // here make 2, so an error is not retried.
        EXPECT_EQ(regs.reads, 2);
    });
}

// A bus handler that sees every transaction it sends.
struct WatchedBus : SoCBusHandler {
    std::vector<TransactionConfig> reports;
    uint32_t reportStatus = kOk;
    uint32_t lastReported = 0;
    using SoCBusHandler::SoCBusHandler;
    // The poll's reads and its report both pass through this override. Only operation 0, the
    // report, is recorded.
    uint32_t _transferData(const TransactionConfig& config, uint64_t offset, uint32_t dataSize, void* data,
                           uint32_t count) override {
        if (config.operation == 0) {
            reports.push_back(config);
            EXPECT_EQ(dataSize, sizeof(PollData));
            // The value is copied during the call, because the report points into the arguments of
            // `reportPoll`, which are gone afterwards.
            lastReported = *static_cast<PollData*>(data)->lastRead;
        }
        // The real transfer still runs, and only a report's status can be replaced. The register
        // reads of the same poll keep their own result.
        uint32_t status = SoCBusHandler::_transferData(config, offset, dataSize, data, count);
        return config.operation == 0 && reportStatus ? reportStatus : status;
    }
};

TEST_F(DriverBase, APollIsReportedToTheBusNodes) {
    run([] {
        static uint32_t block[16];
        // 0x5 has bit 2 set and bit 1 clear, so the poll under mask 0x4 matches at once and the
        // one under mask 0x2 cannot.
        block[15] = 0x5;
        WatchedBus bus(block, sizeof block);
        // The last word of the block: the report carries no register bytes.
        EXPECT_EQ(bus.pollForValue(60, 0x4, 0x4), kOk);
        EXPECT_EQ(bus.pollForValue(60, 0x2, 0x2), kTimeout);
        ASSERT_EQ(bus.reports.size(), 2u);
        // The nonzero selector is what makes the SoC bus node pass over the report.
        EXPECT_EQ(bus.reports[0].selector, 1);
        // The outcome picks one level for both fields: 1 for the poll that matched, 4 for the one
        // that timed out.
        EXPECT_EQ(bus.reports[0].successLevel, 1u);
        EXPECT_EQ(bus.reports[1].failureLevel, 4u);
        EXPECT_EQ(bus.lastReported, 0x5u);
        bus.reportStatus = kGeneral;  // a failed report is the poll's result
        EXPECT_EQ(bus.pollForValue(60, 0x4, 0x4), kGeneral);
    });
}

// The configuration carries a pointer to the header only, so the coefficients have to follow it
// directly in memory.
struct Filter {
    DecimatorFilterConfig header;
    uint32_t coefficients[4];
};

TEST_F(DriverBase, DecimatorProgramsRatiosLengthsAndCoefficients) {
    run([] {
        ZIVMutex lock;
        FakeRegisters regs;
        regs.settleMask = 0;  // no pending bits in these blocks
        DecimatorZ5540 dec(fourcc("dec3"), &lock, regs);
        // Three stage ratios of 4, three filter lengths of 10, 20 and 127, and four coefficients.
        Filter f{{{}, {4, 4, 4}, 0, {10, 20, 127}, 0, 4}, {11, 12, 13, 14}};
        DecimatorChannelConfig ch{1, 1};
        DecimatorConfig config{&f.header, &ch};
        uint64_t ratio = 0;
        // The ratio comes from the configuration, so asking before one is set is refused.
        EXPECT_EQ(dec.getDecimatorRatio(ratio), kBadArgument);
        ASSERT_EQ(dec.setConfig(&config, sizeof config), kOk);
        ASSERT_EQ(dec.configure(), kOk);
        EXPECT_EQ(regs.words[DecimatorZ5540::kRate], 0x0104103Fu);
        EXPECT_EQ(regs.words[DecimatorZ5540::kForceClockGating], 0x1111u);
        EXPECT_EQ(regs.words[DecimatorZ5540::kPolarityPhase], 0x11u);
        // One length per byte from the lowest up: 10 is 0x0A, 20 is 0x14 and 127 is 0x7F.
        EXPECT_EQ(regs.words[DecimatorZ5540::kFiltersLength], 0x7F140Au);
        // Coefficients take 4 bytes each, so the fourth one lies at offset 12.
        EXPECT_EQ(regs.words[DecimatorZ5540::kCoefficients + 12], 14u);
        ASSERT_EQ(dec.getDecimatorRatio(ratio), kOk);
        // The stages multiply: 4 x 4 x 4 = 64.
        EXPECT_EQ(ratio, 64u);
        size_t writes = regs.writes.size();
        EXPECT_EQ(dec.enable(false), kOk);
        EXPECT_EQ(regs.writes.size(), writes);  // disabling writes nothing

        // A component with no configuration yet. `dec` is already configured and could refuse
        // different bytes for that reason alone, with the same status.
        DecimatorZ5540 other(fourcc("dec4"), &lock, regs);
        struct {
            const char* what;
            Filter filter;
        } invalid[] = {{"a ratio of 0", {{{}, {4, 0, 4}, 0, {1, 1, 1}, 0, 0}, {}}},
                       {"a ratio of 64", {{{}, {64, 1, 1}, 0, {1, 1, 1}, 0, 0}, {}}},
                       {"a length of 128", {{{}, {1, 1, 1}, 0, {1, 128, 1}, 0, 0}, {}}},
                       {"more coefficients than the block holds", {{{}, {1, 1, 1}, 0, {1, 1, 1}, 0, 121}, {}}}};
        // Each case breaks one limit, and its label names that limit when the check fails. The
        // length of 128 is one above the 127 accepted earlier.
        for (auto& c : invalid) {
            DecimatorConfig bad{&c.filter.header, &ch};
            EXPECT_EQ(other.setConfig(&bad, sizeof bad), kBadArgument) << c.what;
        }
        // The filter is the valid one from above, so the refusal is due to the missing channel
        // configuration.
        DecimatorConfig none{&f.header, nullptr};
        EXPECT_EQ(other.setConfig(&none, sizeof none), kBadArgument);
    });
}

TEST_F(DriverBase, DecimatorMuxSelectsItsMicrophone) {
    run([] {
        ZIVMutex lock;
        FakeRegisters regs;
        regs.settleMask = 0;  // no pending bits in these blocks
        // Starting from all ones shows both effects of the update: 3 is binary 011, so only bit 10
        // drops to 0, and the bits outside 10..8 must stay set.
        regs.words[DecimatorMuxZ5540::kInputControl] = 0xFFFFFFFF;
        DecimatorMuxZ5540 mux(fourcc("dmx2"), &lock, regs);
        uint8_t five = 5, three = 3;
        EXPECT_EQ(mux.setConfig(&five, 1), kBadArgument);
        ASSERT_EQ(mux.setConfig(&three, 1), kOk);
        ASSERT_EQ(mux.configure(), kOk);
        EXPECT_EQ(regs.words[DecimatorMuxZ5540::kInputControl], 0xFFFFFBFFu);  // bits 10..8 = 3
    });
}

TEST_F(DriverBase, PdmControllerChecksAndRuns) {
    run([] {
        ZIVMutex lock;
        FakeRegisters regs;
        regs.settleMask = 0;  // no pending bits in these blocks
        // Planted before any configuration is offered, so the controller can find it when it
        // checks one.
        regs.words[PDMCZ5540::kCapabilities] = 5u << 16;
        PDMCZ5540 pdmc(&lock, regs);
        // Each of these departs from acceptable settings in one value: a burst of 3, a shift of
        // 32, or a mask with bit 5 set where the accepted 0x1F ends at bit 4.
        PdmControllerConfig burst3{1, 16, 3, {}}, shift32{1, 32, 4, {}}, mask20{0x20, 16, 4, {}};
        EXPECT_EQ(pdmc.setConfig(&burst3, sizeof burst3), kBadArgument);
        EXPECT_EQ(pdmc.setConfig(&shift32, sizeof shift32), kBadArgument);
        EXPECT_EQ(pdmc.setConfig(&mask20, sizeof mask20), kBadArgument);
        PdmControllerConfig good{0x1F, 16, 4, {}};
        ASSERT_EQ(pdmc.setConfig(&good, sizeof good), kOk);
        ASSERT_EQ(pdmc.configure(), kOk);
        // The channel mask is placed four bits up, giving 0x1F0 and leaving the low bits, checked
        // at the end of the test, clear.
        EXPECT_EQ(regs.words[PDMCZ5540::kConfig], 0x1Fu << 4);
        EXPECT_EQ(regs.words[PDMCZ5540::kFifoShift], 16u << 8);
        EXPECT_EQ(regs.words[PDMCZ5540::kRxConfig], 0x22u);
        EXPECT_EQ(regs.words[PDMCZ5540::kRxFifoConfig], 4u | 3u << 16);
        EXPECT_EQ(regs.words[PDMCZ5540::kIrqMask], 0x38u);
        // RX_RUNNING never follows: the start times out after 100 reads.
        EXPECT_EQ(pdmc.enable(true), kTimeout);
        // A start that timed out must not count as enabled, or the next enable would not try the
        // hardware again.
        EXPECT_FALSE(pdmc.enabled());
        // Set by hand before the second try, since the fake registers do not raise the running bit
        // by themselves; the poll then matches.
        regs.words[PDMCZ5540::kStatus] = PDMCZ5540::kRxRunning;
        EXPECT_EQ(pdmc.enable(true), kOk);
        EXPECT_TRUE(pdmc.enabled());
        EXPECT_EQ(regs.words[PDMCZ5540::kConfig] & 3u, PDMCZ5540::kStart);
    });
}

}  // namespace

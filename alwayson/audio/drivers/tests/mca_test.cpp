// The MCA blocks as their registers see them: the clock and sync
// generators' words, the I2S selects, the indexers, the serialisers'
// configuration words and reset, the master clock, the MCA stream's
// counted sync generator, the serial-port FIFOs and the FIFO multiplexer.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "alwayson/audio/drivers/mca_fifo.h"
#include "alwayson/audio/drivers/mca_serdes.h"
#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

class Mca : public audio_test::OnCore {};

TEST_F(Mca, ClockAndSyncGeneratorWords) {
    run([] {
        static FakeRegisters mca;
        // The fake clears bits 30, 18 and 1 on write unless told otherwise. Bit 1 is part of a
        // real word here: 0x406 would be stored as 0x404.
        mca.settleMask = 0;
        static ZIVMutex l1, l2, l3;
        static ClockGenZ5540 ckg(fourcc("ckg2"), 2, mca, &l1);
        // The first number lands at bit 8 and the source select in the low bits: 4 from the other
        // source 5 gives 4 << 8 | 6 = 0x406. 31 is the largest divisor tried that passes, and 32
        // is refused.
        const struct {
            ClockGenConfig config;
            bool valid;
            uint32_t word;
        } clocks[] = {
            {{31, {}, {kMcaSourceOwn, 2}}, true, 0x1F00}, {{4, {}, {kMcaSourceOther, 5}}, true, 0x406},
            {{1, {}, {kMcaSourceFixed, 0}}, true, 0x101}, {{32, {}, {kMcaSourceOther, 0}}, false, 0},
            {{1, {}, {kMcaSourceOwn, 3}}, false, 0},  // another cluster's own source
            {{1, {}, {kMcaSourceOther, 6}}, false, 0},
        };
        for (const auto& c : clocks) {
            SCOPED_TRACE(c.word);
            EXPECT_EQ(ckg.isValidConfig(&c.config, sizeof c.config), c.valid);
            if (!c.valid) continue;
            ASSERT_EQ(ckg.setConfig(&c.config, sizeof c.config), 0u);
            ASSERT_EQ(ckg.configure(), 0u);
            EXPECT_EQ(mca.words[ClockGenZ5540::kConfig], c.word);
            // Each case drops its configuration so that the next one is set on a generator that
            // holds none.
            ASSERT_EQ(ckg.clearConfig(), 0u);
        }
        // Counted enable; an enabled generator takes no new configuration.
        ASSERT_EQ(ckg.setConfig(&clocks[1].config, 12), 0u);
        ASSERT_EQ(ckg.enable(true), 0u);
        ASSERT_EQ(ckg.enable(true), 0u);
        // Two enables leave the same single bit, and the first disable below must not clear it:
        // only the one that brings the count back to zero does.
        EXPECT_EQ(mca.words[0], 1u);
        mca.writes.clear();
        EXPECT_EQ(ckg.configure(), kBusy);
        // The refusal has to come before the first register access, since a running generator must
        // not see even part of a new configuration.
        EXPECT_TRUE(mca.writes.empty());
        ASSERT_EQ(ckg.enable(false), 0u);
        EXPECT_EQ(mca.words[0], 1u);
        ASSERT_EQ(ckg.enable(false), 0u);
        EXPECT_EQ(mca.words[0], 0u);
        mca.settleMask = 1u << 1;
        EXPECT_EQ(ckg.reset(), 0u);  // the reset bit settles
        // The stuck mask is ORed into every read, so bit 1 reads as set although the write cleared
        // it, and the reset's wait runs out.
        mca.stuckMask = 1u << 1;
        EXPECT_EQ(ckg.reset(), kTimeout);
        // The generators below share this register block, so both masks go back to zero or their
        // words would be altered.
        mca.settleMask = mca.stuckMask = 0;

        static SyncGenZ5540 syn(fourcc("syn0"), mca, &l2);
        const SyncGenConfig sync{0, 1, {}, 32, 32, {kMcaSourceOwn, 0}};
        ASSERT_EQ(syn.setConfig(&sync, sizeof sync), 0u);
        mca.writes.clear();
        ASSERT_EQ(syn.configure(), 0u);
        // Phase lengths are stored less one, 32 as 31. The list compares order as well as values:
        // the word at 0x100 is zeroed before the source and the lengths change.
        EXPECT_EQ(mca.writes, (Writes{{0x100, 0}, {0x104, 0x201}, {0x108, 31}, {0x10C, 31}}));
        // With lengths stored less one, a length of 0 has no value to store, so it is refused.
        const SyncGenConfig noPhase{0, 0, {}, 0, 32, {}};
        EXPECT_FALSE(syn.isValidConfig(&noPhase, sizeof noPhase));

        static I2SSyncClocksZ5540 isc(fourcc("isc0"), mca, &l3);
        const McaClockSource fixed{kMcaSourceFixed, 0}, odd{3, 0}, own{kMcaSourceOwn, 4};
        EXPECT_FALSE(isc.isValidConfig(&odd, sizeof odd));
        ASSERT_EQ(isc.setConfig(&fixed, sizeof fixed), 0u);
        ASSERT_EQ(isc.configure(), 0u);
        EXPECT_EQ(mca.words[0x604], 0xF00u);
        ASSERT_EQ(isc.clearConfig(), 0u);
        ASSERT_EQ(isc.setConfig(&own, sizeof own), 0u);
        ASSERT_EQ(isc.configure(), 0u);
        // The generator's own source 4 is stored as 4 + 1 at bit 8, hence 0x500; the fixed source
        // above takes 0xF there.
        EXPECT_EQ(mca.words[0x604], 0x500u);
        mca.writes.clear();
        ASSERT_EQ(isc.enable(true), 0u);
        EXPECT_EQ(mca.writes, (Writes{{0x600, 4}, {0x600, 6}}));  // frame clock, then bit clock
    });
}

TEST_F(Mca, IndexersAndSyncClockChecks) {
    run([] {
        // The prefix is the code with its last character masked off, and 6 is the number of digits
        // allowed: 'syn5' passes and 'syn6' is one too far.
        const McaDigitIndexer syn{fourcc("syn0") & ~0xFFu, 6};
        uint32_t index = 9;
        EXPECT_EQ(syn.getIndex(fourcc("syn5"), index), 0u);
        EXPECT_EQ(index, 5u);
        EXPECT_FALSE(syn.isValid(fourcc("syn6")));
        EXPECT_FALSE(syn.isValid(fourcc("ckg1")));
        // Two families share one index space. An index is twice the digit plus the letter, so
        // 'mc2b' is 2 * 2 + 1 = 5; the second family starts after the first one's 12, so 'lc7b' is
        // 12 + 15 = 27.
        const McaLetteredIndexer serdes{fourcc("mc0a") & 0xFFFF0000u, fourcc("lc0a") & 0xFFFF0000u, 12, 16};
        EXPECT_EQ(serdes.getIndex(fourcc("mc2b"), index), 0u);
        EXPECT_EQ(index, 5u);
        EXPECT_EQ(serdes.getIndex(fourcc("lc7b"), index), 0u);
        EXPECT_EQ(index, 12u + 15u);
        EXPECT_EQ(serdes.family(fourcc("lc7b")), 1u);
        // 'mc6a' would come out as 12, which is the index of 'lc0a', so the first family has to
        // stop at its own count.
        EXPECT_FALSE(serdes.isValid(fourcc("mc6a")));
        EXPECT_FALSE(serdes.isValid(fourcc("mc0c")));

        // The 3 bounds the pin masks: 0x7 uses bits 0 to 2 and passes, while 0x8 and 0x10 reach
        // past them.
        const MCAStreamConfiguratorZ5540 cfg(3);
        // The source's code decides which parts are needed: 'mcs2' stands alone, but 'ckg1' is a
        // clock generator and its part must come with it.
        const McaSyncGenPart fromSource{0, fourcc("syn1"), fourcc("mcs2"), 0, 0, 32, 32};
        const McaSyncGenPart fromClockGen{0, fourcc("syn1"), fourcc("ckg1"), 0, 0, 32, 32};
        const McaClockGenPart clockGen{0, fourcc("ckg1"), fourcc("mcs0"), 1, 0x7};  // pins below 3 only
        const McaClockGenPart wideOutput{0, fourcc("ckg1"), fourcc("mcs0"), 1, 0x8};
        const McaMclkPart mclk{0, fourcc("mck1"), 0, 0}, wideMclk{0, fourcc("mck1"), 0, 0x10};
        const struct {
            McaStreamConfig config;
            bool valid;
        } cases[] = {
            {{&fromSource, nullptr, nullptr}, true},
            {{&fromClockGen, nullptr, nullptr}, false},  // no clock generator part
            {{&fromClockGen, &clockGen, nullptr}, true},
            {{&fromClockGen, &wideOutput, nullptr}, false},
            {{&fromClockGen, &clockGen, &mclk}, true},
            {{&fromClockGen, &clockGen, &wideMclk}, false},
            {{nullptr, nullptr, nullptr}, false},
        };
        for (const auto& c : cases) EXPECT_EQ(cfg.validateSyncClocksConfig(c.config, 0), c.valid);
    });
}

TEST_F(Mca, SerialiserWordsAndReset) {
    run([] {
        static FakeRegisters mca;
        mca.settleMask = 0;
        static ZIVMutex l1, l2;
        // Both directions carry the same code and share one register block; the type and the base,
        // 0x400 against 0x500, keep them apart.
        static SerDesZ5540 rx(fourcc("mc1b"), false, 'b', mca, &l1);
        static SerDesZ5540 tx(fourcc("mc1b"), true, 'b', mca, &l2);
        EXPECT_EQ(rx.type(), fourcc("rser"));
        EXPECT_EQ(tx.type(), fourcc("tser"));
        EXPECT_EQ(rx.base(), 0x400u);
        EXPECT_EQ(tx.base(), 0x500u);
        // Receive, 16 bits, every channel, from sync generator 2.
        const SerDesConfig all{16, 0, 1, 0, 3, 5, 0x123, ~0ull, 2, 2};
        ASSERT_EQ(rx.setConfig(&all, sizeof all), 0u);
        ASSERT_EQ(rx.configure(), 0u);
        // The low bits hold the channel count less one, 64 - 1 = 63. 16 bits per channel is coded
        // as 1 at bit 6, and sync generator 2 as 2 + 1 = 3 at bit 16.
        const uint32_t word = 63 | 1u << 6 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13 | 3u << 16;
        // The last two words are channel masks in which a set bit turns a channel off, so all 64
        // channels on gives two zeros.
        EXPECT_EQ(mca.writes,
                  (Writes{{0x400, 0}, {0x404, 5}, {0x418, 0x123}, {0x408, word}, {0x40C, 3}, {0x410, 0}, {0x414, 0}}));
        // Transmit, 24 bits on channels 0 and 33, a fixed source.
        const SerDesConfig two{24, 1, 0, 0, 1, 0, 0, 1ull | 1ull << 33, 48, 0};
        mca.writes.clear();
        ASSERT_EQ(tx.setConfig(&two, sizeof two), 0u);
        ASSERT_EQ(tx.configure(), 0u);
        // Two channels give 1, 24 bits per channel is coded as 3, and the fixed source takes
        // select 7.
        const uint32_t txWord = 1 | 3u << 6 | 1u << 12 | 1u << 13 | 1u << 14 | 7u << 16;
        // The channel mask is split in halves, inverted, and written high half first: channel 33
        // is bit 1 of the high half, giving ~2, and channel 0 gives ~1. The transmit side writes
        // the pair twice.
        EXPECT_EQ(
            mca.writes,
            (Writes{{0x500, 0}, {0x504, txWord}, {0x508, 1}, {0x50C, ~2u}, {0x510, ~1u}, {0x514, ~2u}, {0x518, ~1u}}));
        // Refusals.
        SerDesConfig bad = all;
        for (uint8_t bits : {12, 28}) {
            bad.bitsPerChannel = bits;
            EXPECT_FALSE(rx.isValidConfig(&bad, sizeof bad));
        }
        bad = all;
        bad.syncGen = 6;
        EXPECT_FALSE(rx.isValidConfig(&bad, sizeof bad));
        bad = all;
        bad.sourceType = 1;
        EXPECT_FALSE(rx.isValidConfig(&bad, sizeof bad));
        bad = two;
        bad.i2sSourceMask = 1;
        EXPECT_FALSE(tx.isValidConfig(&bad, sizeof bad));
        // Reset: refused while enabled, touching nothing; then the
        // source parked at 7, the reset pulse and the word put back.
        ASSERT_EQ(rx.enable(true), 0u);
        mca.writes.clear();
        EXPECT_EQ(rx.reset(), kBusy);
        EXPECT_TRUE(mca.writes.empty());
        ASSERT_EQ(rx.enable(false), 0u);
        mca.writes.clear();
        mca.settleMask = 1u << 1;  // the reset bit clears at once
        // Settling is limited to the control word. Otherwise the fake would also strip bit 1 from
        // the configuration word at 0x408, turning its 63 into 61.
        mca.settleOnlyAt = 0x400;
        ASSERT_EQ(rx.reset(), 0u);
        // The reset pulse shows up as 0 because the fake clears the bit before it records the
        // write. ORing 7 over the select of 3 gives 7, and the last write restores 3.
        EXPECT_EQ(mca.writes, (Writes{{0x400, 0}, {0x408, word | 7u << 16}, {0x400, 0}, {0x408, word}}));
        // Reset waits for bit 3 as well as bit 1: here bit 1 still clears, and the pending bit
        // alone brings the time-out.
        mca.stuckMask = 1u << 3;  // reset pending never clears
        EXPECT_EQ(rx.reset(), kTimeout);
        mca.stuckMask = 0;
    });
}

TEST_F(Mca, MasterClockAndTheStreamsSyncGenerator) {
    run([] {
        static FakeRegisters mca;
        mca.settleMask = 0;
        static ZIVMutex l1, l2, l3, l4;
        static I2SMCLKZ5540 mck(fourcc("imk0"), mca, &l1);
        const I2SMclkConfig fixed{8, 0}, syncGen{2, 3}, bad{2, 6};
        EXPECT_FALSE(mck.isValidConfig(&bad, sizeof bad));
        ASSERT_EQ(mck.setConfig(&syncGen, sizeof syncGen), 0u);
        ASSERT_EQ(mck.configure(), 0u);
        // Sync generator 3 is stored as 3 + 1; the fixed source below is stored as 7, and
        // generator 6 is refused.
        EXPECT_EQ(mca.words[0x604], 4u);
        ASSERT_EQ(mck.clearConfig(), 0u);
        ASSERT_EQ(mck.setConfig(&fixed, sizeof fixed), 0u);
        ASSERT_EQ(mck.configure(), 0u);
        EXPECT_EQ(mca.words[0x604], 7u);
        ASSERT_EQ(mck.enable(true), 0u);
        EXPECT_EQ(mca.words[0x600], 1u);

        // Stands in for the block's power and keeps a balance of the switches that reach it, so a
        // missed or doubled release shows in the count.
        struct Power : PlainComponent {
            Power() : PlainComponent(fourcc("mca1"), fourcc("test"), &lock) {}
            uint32_t _performEnable(bool on, bool*) override {
                users += on ? 1 : -1;
                return kOk;
            }
            ZIVMutex lock;
            int users = 0;
        };
        static Power power;
        static SyncGenZ5540 syn(fourcc("syn1"), mca, &l2);
        // The stream picks the entry by the digit of the part's code: 'syn1' uses entry 1, so
        // entry 0 can stay empty.
        static const McaSyncGenEntry entries[2] = {{nullptr, nullptr}, {&power, &syn}};
        static const MCAStreamConfiguratorZ5540 configurator(40);
        static const McaSyncGenPart part{0, fourcc("syn1"), fourcc("mcs1"), 1, 0, 48, 16};
        static MCAStreamZ5540 stream({&part, nullptr, nullptr}, entries, 2, configurator, &l3);
        mca.writes.clear();
        ASSERT_EQ(stream.configureSyncGen(true), 0u);
        // A second user only raises the count: the writes below appear once and power is taken
        // once.
        ASSERT_EQ(stream.configureSyncGen(true), 0u);
        // Configured once, from the I2S numbering (kind 4) of its source.
        EXPECT_EQ(mca.writes, (Writes{{0x100, 0}, {0x104, 1u << 10 | (1 + 7)}, {0x108, 47}, {0x10C, 15}}));
        EXPECT_EQ(power.users, 1);
        ASSERT_EQ(stream.configureSyncGen(false), 0u);
        // The first release leaves the generator configured for the remaining user; the second
        // clears the configuration and gives the power back.
        EXPECT_TRUE(syn.isConfigSet());
        ASSERT_EQ(stream.configureSyncGen(false), 0u);
        EXPECT_FALSE(syn.isConfigSet());
        EXPECT_EQ(power.users, 0);
        // An invalid sync-clock configuration leaves the count as it was.
        static const McaSyncGenPart flat{0, fourcc("syn1"), fourcc("mcs1"), 0, 0, 0, 16};
        static MCAStreamZ5540 refused({&flat, nullptr, nullptr}, entries, 2, configurator, &l4);
        EXPECT_EQ(refused.configureSyncGen(true), kBadArgument);
        // The count must not rise on failure, or the next caller would be taken for a second user
        // and the generator would never be configured.
        EXPECT_EQ(refused.users(), 0u);
    });
}

TEST_F(Mca, SerialPortFifosAndTheFifoMultiplexer) {
    run([] {
        static FakeRegisters txRegs, rxRegs, misc;
        for (FakeRegisters* r : {&txRegs, &rxRegs, &misc}) r->settleMask = 0;
        // The transmit FIFO reads its depth from bits 24 up of its control word, so this has to be
        // in place before any configuration is checked.
        txRegs.words[0] = 32u << 24;  // depth 32
        static ZIVMutex l1, l2, l3;
        static MCAFIFOZ5540 tx(fourcc("fi2a"), kIODirectionOut, txRegs, &l1);
        static MCAFIFOZ5540 rx(fourcc("fi2a"), kIODirectionIn, rxRegs, &l2);
        EXPECT_EQ(tx.type(), fourcc("tfif"));
        EXPECT_EQ(rx.type(), fourcc("rfif"));
        // The transmit side also checks the threshold: 2 is under the width of 4, and 33 is over
        // the depth of 32. The receive side accepts both. A width of 3 and a second number of 32
        // fail on either side.
        const struct {
            UlkaFIFOConfig config;
            bool tx, rx;
        } cases[] = {
            {{4, 3, 8, 1}, true, true},   {{4, 3, 2, 0}, false, true},  // threshold under the width
            {{2, 3, 33, 0}, false, true}, {{3, 0, 4, 0}, false, false}, {{1, 32, 4, 0}, false, false},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(tx.isValidConfig(&c.config, 4), c.tx);
            EXPECT_EQ(rx.isValidConfig(&c.config, 4), c.rx);
        }
        ASSERT_EQ(tx.setConfig(&cases[0].config, 4), 0u);
        ASSERT_EQ(tx.configure(), 0u);
        // The depth already in the word survives. The width of 4 is coded as 2 at bit 5, the
        // threshold of 8 sits at bit 16, and the last number becomes bit 31.
        EXPECT_EQ(txRegs.words[0], 32u << 24 | 3u | 2u << 5 | 8u << 16 | 1u << 31);
        uint32_t depth = 0, word = 0;
        ASSERT_EQ(rx.getDepth(depth), 0u);
        // No depth was put in the receive registers, so the 16 comes from the driver itself.
        EXPECT_EQ(depth, 16u);
        EXPECT_EQ(tx.writeWord(0xABCD), 0u);
        EXPECT_EQ(txRegs.words[0x0C], 0xABCDu);
        EXPECT_EQ(tx.readWord(word), kUnsupported);
        EXPECT_EQ(rx.writeWord(1), kUnsupported);
        rxRegs.words[0x10] = 77;
        // The fill level is held from bit 16 up, so this reads back as 9.
        rxRegs.words[0x08] = 9u << 16;
        EXPECT_EQ(rx.readWord(word), 0u);
        EXPECT_EQ(word, 77u);
        uint32_t level = 0;
        EXPECT_EQ(rx.getLevel(level), 0u);
        EXPECT_EQ(level, 9u);

        static UlkaFifoMuxZ5540 mux(fourcc("fmx2"), 2, misc, &l3);
        const UlkaFifoMuxConfig c{0x50, 10, 0};
        ASSERT_EQ(mux.setConfig(&c, sizeof c), 0u);
        ASSERT_EQ(mux.enable(true), 0u);
        ASSERT_EQ(mux.enable(true), 0u);
        // Enabling writes the configuration itself, with no configure call, and only for the first
        // user. The word is zeroed before the routing changes, then set with 10 - 1 = 9 and the
        // enable at bit 16.
        EXPECT_EQ(misc.writes, (Writes{{0x110, 0}, {0x150, 0x10}, {0x110, 9 | 1u << 16}}));
        misc.writes.clear();
        ASSERT_EQ(mux.enable(false), 0u);
        EXPECT_TRUE(misc.writes.empty());
        ASSERT_EQ(mux.enable(false), 0u);
        // The last disable runs the same three steps but ends on 0; the one before it wrote
        // nothing.
        EXPECT_EQ(misc.writes, (Writes{{0x110, 0}, {0x150, 0x10}, {0x110, 0}}));
    });
}

}  // namespace

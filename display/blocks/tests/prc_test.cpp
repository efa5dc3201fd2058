// The panel response correction block: the polarity curves from the
// panel's compressed calibration (or the identity ramp), what a swap
// writes, the temperature index, and the host's block types 2-4 with
// every refusal. Expectations come from the block's register and record
// layouts; the calibration is made by the host-side encoder.
#include <math.h>
#include <string.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/blocks/prc/prc.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_prc_curves.h"

namespace {

using block_test::Stream;
using qumb_test::lines_with;
using PRC = GLB::UPBlock_PRC_v2;
namespace prc = GLB::prc;

// Drives the panel response correction block with a fake host, a recording stream and a simulated
// board. The host serves calibration and thresholds from its public fields and notes what the
// block asks of it, so a test steers it by setting those fields. Most tests boot the block inside
// run, clear the recorder, make the swap or power step of interest, and copy the results out for
// checking after run. The last tests follow the engamma table, first computed without a colour
// manager, then built by a fake one, and end with its segment layout.
struct FakeHost : PRC::Host {
    GLB::BlockManager* block_manager() override { return manager; }
    void request_refresh() override { ++refreshes; }
    bool prc_available() override { return available; }
    bool normal_mode() override { return normal; }
    bool get_property(const char* name, uint8_t** data, uint32_t* length) override {
        // Noted before the lookup can fail, so a key counts as asked even when the panel lacks it.
        asked.push_back(name);
        // An empty vector plays a panel without the property; data and length are then left
        // untouched.
        if (calibration.empty()) return false;
        *data = new uint8_t[calibration.size()];
        memcpy(*data, calibration.data(), calibration.size());
        *length = uint32_t(calibration.size());
        return true;
    }
    // Takes back the array that get_property allocated, so it must be released with delete[]. The
    // count lets a test see that the block returned it exactly once.
    void free_property(uint8_t* data) override { delete[] data, ++freed; }
    uint32_t get_tab_config(uint8_t* out) override {
        // A failure status leaves the record unwritten.
        if (tabStatus) return tabStatus;
        // The record holds u32 thresholds from byte 4 and their count at byte 68. That leaves room
        // for 16; a longer list would be overwritten by the count.
        memset(out, 0, prc::kTabConfigBytes);
        out[0] = 1;
        memcpy(out + 4, thresholds.data(), 4 * thresholds.size());
        const uint32_t n = uint32_t(thresholds.size());
        memcpy(out + 68, &n, 4);
        return 0;
    }
    uint32_t set_normal_mode_LUTs(const uint8_t*, uint32_t a, uint32_t b, uint32_t c, bool p) override {
        // Kept in order of arrival, which shows how the block reorders a request: indices 0, 3, 4,
        // 5, 1 arrive here as 3, 5, 4, 1.
        levelCalls.push_back({a, b, c, p});
        return 0;
    }
    GLB::BlockManager* manager = nullptr;
    std::vector<uint8_t> calibration;
    std::vector<std::string> asked;
    // Tenths of a degree: 25.0 and 45.0.
    std::vector<uint32_t> thresholds = {250, 450};
    std::vector<std::vector<uint32_t>> levelCalls;
    uint32_t tabStatus = 0;
    int refreshes = 0, freed = 0;
    bool available = true, normal = false;
};

class PrcBlock : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // The host is set first because the block asks it for the calibration while starting.
    // Registers a test wants captured must be on the stream before this call. An ASSERT that fails
    // here leaves this helper only; the calling test goes on.
    static void boot(PRC& b, FakeHost& host, Stream& s) {
        b.set_host(&host);
        ASSERT_TRUE(b.init(nullptr));
        ASSERT_TRUE(b.did_boot(&s.stream));
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// The host's LUT record: version, then 257 u16 samples per channel.
std::vector<uint8_t> lut_record(uint32_t version, uint32_t (*sample)(uint32_t c, uint32_t i)) {
    // A channel takes 257 x 2 = 514 bytes, so sample i of channel c starts at 4 + 514c + 2i. The
    // last one, channel 2 sample 256, is at 4 + 1028 + 512 = 1544.
    std::vector<uint8_t> r(prc::kLutsBytes, 0);
    memcpy(r.data(), &version, 4);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < 257; ++i) {
            const uint16_t v = uint16_t(sample(c, i));
            memcpy(r.data() + 4 + 514 * c + 2 * i, &v, 2);
        }
    return r;
}
// Uses the same offsets as lut_record; memcpy avoids reading a u16 through a byte pointer.
uint16_t lut_sample(const std::vector<uint8_t>& r, uint32_t c, uint32_t i) {
    uint16_t v;
    memcpy(&v, r.data() + 4 + 514 * c + 2 * i, 2);
    return v;
}

TEST_F(PrcBlock, ThePanelsCompressedCurvesBecomeEveryPolarityTableAndBank) {
    const sim::prc_curves::Curves curves = sim::prc_curves::sample_curves();
    std::vector<std::vector<uint8_t>> read(4, std::vector<uint8_t>(prc::kLutsBytes));
    int freed = 0;
    run([&] {
        Stream s;
        FakeHost host;
        host.calibration = sim::prc_curves::encode(curves).container;
        PRC b;
        boot(b, host, s);
        // Comparing the whole list also shows that boot asks for no other property and asks for
        // this one once.
        EXPECT_EQ(host.asked, std::vector<std::string>{"gamma-calibration-lut"});
        // The low bit of k is the polarity and the high bit the bank, so 0 to 3 read the pairs
        // (0,0), (1,0), (0,1) and (1,1).
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(b.get_LUTs(read[k].data(), k & 1, k >> 1), 0u);
        freed = host.freed;
    });
    EXPECT_EQ(freed, 1);
    // The source curves interleave the channels, sample i of channel c at 3i + c, while the record
    // keeps each channel whole. The same curves are expected in all four tables.
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t i = 0; i < 257; ++i)
                ASSERT_EQ(lut_sample(read[k], c, i), curves[i * 3 + c])
                    << "table " << k << " channel " << c << " sample " << i;
}

TEST_F(PrcBlock, WithoutUsableCalibrationTheTablesHoldTheIdentityRamp) {
    const std::vector<uint8_t> full = sim::prc_curves::encode(sim::prc_curves::sample_curves()).container;
    // The empty one means the property is missing. The other is present but four bytes short, so
    // it is found and then fails to decode; the two cases log different lines.
    const std::vector<uint8_t> calibrations[2] = {{}, std::vector<uint8_t>(full.begin(), full.end() - 4)};
    std::vector<uint32_t> high[2], low[2];
    size_t missing[2] = {}, failed[2] = {};
    run([&] {
        for (int k = 0; k < 2; ++k) {
            // Cleared in each round, or the second would also count the first round's lines.
            qumb_test::g_lines.clear();
            Stream s;
            FakeHost host;
            host.calibration = calibrations[k];
            PRC b;
            boot(b, host, s);
            ASSERT_TRUE(b.polarity_valid());
            high[k].assign(b.polarity_table(1), b.polarity_table(1) + prc::kTableWords);
            low[k].assign(b.polarity_table(2), b.polarity_table(2) + prc::kTableWords);
            missing[k] = lines_with("Expected key gamma-calibration-lut not found").size();
            failed[k] = lines_with("PRC Calib Data decode failure").size();
        }
    });
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(missing[k], k == 0 ? 1u : 0u);
        EXPECT_EQ(failed[k], k == 0 ? 0u : 1u);
        ASSERT_EQ(high[k].size(), prc::kTableWords);
        // Sample i of the ramp is 64i, its high byte in one table and its low byte in the other,
        // four samples to a word. Word 5 holds samples 20 to 23, 0x500 to 0x5C0, whose high bytes
        // are all 5.
        EXPECT_EQ(high[k][5], 5u * 0x01010101u);
        // The last word of the second channel in the second half of the rows: samples 252 to 255,
        // whose high byte is 63.
        EXPECT_EQ(high[k][192 + 64 + 63], 63u * 0x01010101u);
        // Word 17 holds samples 68 to 71, 0x1100 to 0x11C0. Their low bytes 00, 40, 80 and C0 fill
        // the word from the bottom up.
        EXPECT_EQ(low[k][17], 0xC0804000u);
        // The 257th samples follow the 384 row words. Sample 256 is 256 x 64 = 0x4000, so its high
        // byte is 0x40 and its low byte 0.
        EXPECT_EQ(high[k][384 + 5], 0x40u);
        EXPECT_EQ(low[k][384 + 5], 0u);
    }
}

TEST_F(PrcBlock, TheFirstSwapAfterPowerOnWritesControlBootWordsPatternAndTables) {
    Stream s;
    std::vector<std::pair<uint32_t, uint32_t>> first, suppressed;
    run([&] {
        // Planted before boot, because the first swap has to write back what the block found in
        // these registers when it booted.
        const uint32_t boot0 = 0x1234, boot1 = 0x5678, nib = 0x5A, pair = 0x3344;
        s.stream.write(prc::kBootWords, &boot0, 1);
        s.stream.write(prc::kBootWords + 4, &boot1, 1);
        s.stream.write(prc::kNibbles, &nib, 1);
        s.stream.write(prc::kBytePair, &pair, 1);
        const uint32_t pattern5 = 6;
        s.stream.write(prc::kPattern + 4 * 5, &pattern5, 1);
        FakeHost host;
        PRC b;
        boot(b, host, s);
        // Drops the planted values and the boot's own writes, leaving the swap's writes to be
        // checked by position.
        s.recorder.writes.clear();
        b.did_power_on(&s.stream);
        b.program_swap(&s.stream, nullptr, false);
        first = s.recorder.writes;
        s.recorder.writes.clear();
        b.will_power_off(&s.stream);
        b.program_swap(&s.stream, nullptr, true);
        suppressed = s.recorder.writes;
    });
    // Gives the index of the first write to a register, or the size of the list when there is
    // none. Comparing with the size is therefore the test for absence, and an index needs a bounds
    // check before use.
    auto find = [&](uint32_t at) {
        for (size_t i = 0; i < first.size(); ++i)
            if (first[i].first == at) return i;
        return first.size();
    };
    const size_t control = find(prc::kControl);
    ASSERT_LT(control, first.size());
    EXPECT_EQ(first[control].second & 9u, 9u) << "enabled, engamma on the block's own path";
    // Positions count here, not just values: the override follows the control word directly, the
    // boot words come next, and the pattern starts four writes after the control.
    EXPECT_EQ(first[control + 1], std::make_pair(prc::kOverride, 0u));
    EXPECT_EQ(first[control + 2], std::make_pair(prc::kBootWords, 0x1234u));
    EXPECT_EQ(first[control + 3], std::make_pair(prc::kBootWords + 4, 0x5678u));
    EXPECT_EQ(first[control + 4 + 5], std::make_pair(prc::kPattern + 20, 6u));
    EXPECT_EQ(first[find(prc::kNibbles)].second, 0x5Au);
    EXPECT_EQ(first[find(prc::kBytePair)].second, 0x3344u);
    // Four row blocks of 384 words, then the four 6-word tails.
    const size_t rows = find(prc::kPolarity[0]);
    // The four tables need 4 x 384 + 4 x 6 = 1560 writes from here on; the + 1 lets the list end
    // exactly there.
    ASSERT_LT(rows + 4 * 384 + 24, first.size() + 1);
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(first[rows + 384 * t].first, prc::kPolarity[t]);
    // The tails are 0x618 bytes apart, which is 390 words, one table of 384 + 6. The tables lie
    // back to back in the registers although the tails are written after all the rows.
    const uint32_t tails[4] = {0x114C0C, 0x115224, 0x11583C, 0x115E54};
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(first[rows + 4 * 384 + 6 * t].first, tails[t]);
    EXPECT_EQ(find(prc::kExtra), first.size()) << "no extra table captured";
    EXPECT_EQ(find(prc::kTemperatureIndex), first.size()) << "no update asked";
    // Suppressed: the control word goes out without its enable, nothing else
    // but the temperature index of the power cycle.
    ASSERT_FALSE(suppressed.empty());
    for (const auto& w : suppressed)
        EXPECT_TRUE(w.first == prc::kControl || w.first == prc::kTemperatureIndex) << w.first;
    for (const auto& w : suppressed) {
        if (w.first == prc::kControl) {
            EXPECT_EQ(w.second & 1u, 0u);
        }
    }
}

// The compensator's notifications only mark the index for the next swap,
// which averages the four sensors; without a compensator the panel reads 0.
TEST_F(PrcBlock, TheTemperatureCompensatorMarksTheIndexForTheNextSwap) {
    struct Step {
        bool pending;
        uint32_t index;  // after the swap that follows; 0xDEAD: none written
        int refreshes;
    };
    std::vector<Step> steps;
    run([&] {
        Stream s;
        FakeHost host;
        PRC b;
        boot(b, host, s);
        auto swap = [&] {
            // Read before the swap, since the swap uses up the mark. Clearing the recorder then
            // makes the default 0xDEAD mean that this swap wrote no index.
            const bool pending = b.temperature_update_pending();
            s.recorder.writes.clear();
            b.program_swap(&s.stream, nullptr, false);
            steps.push_back({pending, s.recorder.last(prc::kTemperatureIndex, 0xDEAD), host.refreshes});
        };
        swap();  // 0: no source, nothing asked
        b.request_temperature_update();
        swap();  // 1: no source: 0 degrees, below the first threshold
        GLB::TemperatureCompensator panel(nullptr);
        // Attaching marks the index by itself: the earlier request was used up by step 1, yet step
        // 2 finds an update pending. With no keys set yet, the panel still reads 0.
        b.listen_to(&panel);
        swap();  // 2: attached
        const int32_t first[4] = {30 << 16, 40 << 16, 30 << 16, 40 << 16};
        panel.set_keys(first);  // the first key (told 1)
        swap();                 // 3: 35.0
        swap();                 // 4: nothing new
        const int32_t next[4] = {45 << 16, 45 << 16, 45 << 16, 45 << 16};
        panel.set_keys(next);  // told 0
        swap();                // 5
        panel.notify(2);
        swap();  // 6: nobody told
    });
    ASSERT_EQ(steps.size(), 7u);
    // The low byte is the weight, the next four bits the lower threshold's number and the four
    // above them the upper one's. 35.0 lies halfway between 25.0 and 45.0, giving 0x1080; 45.0
    // reaches the last threshold and gives weight 255, 0x10FF.
    const uint32_t expected[7] = {0xDEAD, 0x1000, 0x1000, 0x1080, 0xDEAD, 0x10FF, 0xDEAD};
    const bool pending[7] = {false, true, true, true, false, true, false};
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].index, expected[i]) << "step " << i;
        EXPECT_EQ(steps[i].pending, pending[i]) << "step " << i;
    }
    EXPECT_EQ(steps.back().refreshes, steps.front().refreshes) << "the index asks no refresh";
}

TEST_F(PrcBlock, TheTemperatureIndexBlendsTheTwoThresholdsAroundThePanel) {
    struct Case {
        std::vector<uint32_t> thresholds;
        int32_t degrees16;  // 16.16
        uint32_t index;     // 0xDEAD: not written
        uint32_t tabStatus;
    };
    // Degrees are compared in tenths: 35 becomes 350, and (350 - 250) / 200 x 255 is the 127.5 of
    // the first case. In 0x2180 the pair is thresholds 2 and 1 with the same weight.
    const Case cases[] = {
        {{250, 450}, 35 << 16, 0x1080, 0},           // weight 127.5 + 0.5, truncated
        {{250, 450}, 10 << 16, 0x1000, 0},           // below the first: 1 and 0, weight 0
        {{250, 450}, 60 << 16, 0x10FF, 0},           // above the last: the last pair, 255
        {{200, 300, 400}, 35 << 16, 0x2180, 0},      // between the second and third
        {{250}, 35 << 16, 0, 0},                     // one threshold
        {{250, 450}, 35 << 16, 0xDEAD, 0x8000000B},  // no configuration
    };
    std::vector<uint32_t> index(std::size(cases));
    std::vector<size_t> logged(std::size(cases));
    run([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            qumb_test::g_lines.clear();
            Stream s;
            FakeHost host;
            host.thresholds = c.thresholds;
            host.tabStatus = c.tabStatus;
            GLB::TemperatureCompensator panel(nullptr);
            const int32_t sensors[4] = {c.degrees16, c.degrees16, c.degrees16, c.degrees16};
            // Nobody listens yet, so this marks nothing. It is listen_to below that asks for the
            // index, and the values must be in place before the swap.
            panel.set_keys(sensors);
            PRC b;
            boot(b, host, s);
            b.listen_to(&panel);
            b.program_swap(&s.stream, nullptr, false);
            index[i] = s.recorder.last(prc::kTemperatureIndex, 0xDEAD);
            logged[i] = lines_with("update_temperature_index: unable to get PRC LUT configuraitons").size();
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(index[i], cases[i].index);
        EXPECT_EQ(logged[i], cases[i].tabStatus ? 1u : 0u);
    }
}

TEST_F(PrcBlock, HostTablesRoundTripMaskedAndEveryBadRequestIsRefused) {
    std::vector<uint32_t> statuses;
    std::vector<uint8_t> back(prc::kLutsBytes);
    std::vector<std::vector<uint32_t>> levelCalls;
    int refreshes = 0;
    run([&] {
        Stream s;
        GLB::Lock lock;
        auto* manager = new GLB::BlockManager(&lock, nullptr);
        FakeHost host;
        // The manager is in the host before boot, so that the block's handlers can be found in it
        // afterwards.
        host.manager = manager;
        PRC b;
        boot(b, host, s);
        auto* set = manager->find(2, PBTBlockHandlerGeneric::kSet);
        auto* get = manager->find(2, PBTBlockHandlerGeneric::kGet);
        auto* config = manager->find(3, PBTBlockHandlerGeneric::kSet);
        ASSERT_TRUE(set && get && config && manager->find(4, PBTBlockHandlerGeneric::kGet));
        // The top two bits are set on purpose to be cut off. The rest stays below 0x4000, since
        // 256 x 61 + 2 is 15618, so the OR never disturbs it.
        std::vector<uint8_t> luts =
            lut_record(2, [](uint32_t c, uint32_t i) { return 0xC000u | ((i * 61 + c) & 0xFFFF); });
        std::vector<uint8_t> v1 = lut_record(1, [](uint32_t, uint32_t) { return 0u; });
        // The number of indices decides the kind of table: three for polarity and bank, five for a
        // level table, and four fits neither. The first index does not appear in the refusal
        // messages, so 1, 2, 0 is reported as 2 0.
        const uint32_t polarity1bank1[3] = {1, 1, 1}, level[5] = {0, 3, 4, 5, 1}, four[4] = {0, 1, 2, 3},
                       badPolarity[3] = {1, 2, 0}, badLevel[5] = {0, 1, 2, 3, 2};
        auto put = [&](PBTBlockHandlerGeneric* h, std::vector<uint8_t>& r, const uint32_t* p, uint32_t n) {
            statuses.push_back(h->set(r.data(), uint32_t(r.size()), p, n, nullptr, 0, 0));
        };
        // Taken as a base, so that refreshes asked for during boot do not count.
        const int before = host.refreshes;
        put(set, luts, polarity1bank1, 3);
        refreshes = host.refreshes - before;
        statuses.push_back(get->get(back.data(), uint32_t(back.size()), polarity1bank1, 3, nullptr, 0, 0));
        put(set, luts, level, 5);
        statuses.push_back(get->get(back.data(), uint32_t(back.size()), level, 5, nullptr, 0, 0));
        put(set, luts, four, 4);
        put(set, luts, badPolarity, 3);
        put(set, luts, badLevel, 5);
        put(set, v1, polarity1bank1, 3);
        std::vector<uint8_t> shortConfig(prc::kConfigBytes - 4, 0);
        put(config, shortConfig, nullptr, 0);
        host.available = false;
        put(set, luts, polarity1bank1, 3);
        host.available = true;
        b.set_normal_mode(true);
        put(set, luts, polarity1bank1, 3);
        levelCalls = host.levelCalls;
        // The handlers found above are released before the manager that supplied them is deleted.
        for (auto* h : {set, get, config}) h->release();
        delete manager;
    });
    // In call order: the polarity write, its read and the level write succeed. Reading the level
    // table back gives 0x8000000B. Five malformed requests give 0x80000001, then the unavailable
    // block 0x80000007 and normal mode 0x8000000A. A new call above needs its status at the same
    // place in this list.
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 0, 0, 0x8000000Bu, 0x80000001u, 0x80000001u, 0x80000001u, 0x80000001u,
                                               0x80000001u, 0x80000007u, 0x8000000Au}));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(levelCalls, (std::vector<std::vector<uint32_t>>{{3, 5, 4, 1}})) << "temperature, level, duration";
    EXPECT_EQ(lines_with("GLB PRC set_LUTs: wrong index count: 4").size(), 1u);
    EXPECT_EQ(lines_with("GLB PRC set_LUTs: wrong indices: 2 0").size(), 1u);
    EXPECT_EQ(lines_with("GLB PRC set_LUTs: wrong indices: 1 2 3 2").size(), 1u);
    EXPECT_EQ(lines_with("GLB::set_LUTs -- PRC version mismatch (got 1, expected 2)").size(), 1u);
    EXPECT_EQ(lines_with("PRC can't be touched by AP in normal mode").size(), 1u);
    uint32_t version;
    memcpy(&version, back.data(), 4);
    EXPECT_EQ(version, 2u);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < 257; ++i) {
            const uint32_t sent = 0xC000u | ((i * 61 + c) & 0xFFFF);
            // Samples keep 14 bits and the last keeps 15. Channel 0 sample 1 is sent as 0xC03D and
            // returns as 0x003D; sample 256 is sent as 0xFD00 and returns as 0x7D00.
            ASSERT_EQ(lut_sample(back, c, i), sent & (i == 256 ? 0x7FFFu : 0x3FFFu)) << c << " " << i;
        }
}

TEST_F(PrcBlock, HostSettingsChangeOnlyTheGroupsTheMaskNames) {
    std::vector<uint8_t> out(prc::kConfigBytes);
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    run([&] {
        Stream s;
        // Captured at boot: the low four bits are reported at byte 198, the high four at byte 200.
        const uint32_t nib = 0x21;
        s.stream.write(prc::kNibbles, &nib, 1);
        FakeHost host;
        PRC b;
        boot(b, host, s);
        std::vector<uint8_t> in(prc::kConfigBytes, 0);
        in[0] = 2;
        in[4] = 0x40 | 0x04;  // the 2-bit fields and the ramp
        in[202] = 1, in[203] = 2, in[204] = 7;
        for (uint32_t i = 0; i < 33; ++i) in[988 + i] = uint8_t(100 + i);
        in[198] = 9;  // not named: ignored
        EXPECT_EQ(b.set_config(in.data()), 0u);
        EXPECT_EQ(b.get_config(out.data()), 0u);
        s.recorder.writes.clear();
        b.program_swap(&s.stream, nullptr, false);
        writes = s.recorder.writes;
    });
    // The settings read back name all seven groups, whichever ones the last request named.
    EXPECT_EQ(out[4], 0x7F);
    EXPECT_EQ(out[198], 1) << "the boot's nibble kept";
    EXPECT_EQ(out[200], 2);
    EXPECT_EQ(out[202], 1);
    EXPECT_EQ(out[204], 3) << "two bits";
    EXPECT_EQ(out[988 + 32], 132);
    // A fresh recorder is filled with the saved writes so that its last() can search them after
    // the run.
    block_test::Recorder r;
    r.writes = writes;
    // Three fields of two bits from the bottom up: 1, 2, and the 7 cut to 3, together 0x39.
    EXPECT_EQ(r.last(prc::kTwoBits), 1u | 2u << 2 | 3u << 4);
    // The unnamed 9 must not reach the register either, not just the settings read back.
    EXPECT_EQ(r.last(prc::kNibbles), 0x21u);
    EXPECT_EQ(r.last(prc::kRamp + 4 * 32), 132u);
}

}  // namespace

namespace {

// The engamma table goes out at power-on only once it holds something: the
// gamma 2.2 encoding over the 18 segments, 19 bits, in all three channels.
TEST_F(PrcBlock, TheEngammaTableIsWrittenAtPowerOnOnlyOnceItIsComputed) {
    // Starts at 1, so the expected 0 has to come from the run.
    size_t atBoot = 1;
    std::vector<uint32_t> table;
    run([&] {
        Stream s;
        FakeHost host;
        PRC b;
        boot(b, host, s);
        s.recorder.writes.clear();
        b.did_program_static(&s.stream, false);
        atBoot = s.recorder.count(prc::kEngamma);
        // By the time of the second static pass the table is filled, and that pass writes it out.
        // The recorder is cleared in between so that the entries come from that pass alone.
        b.will_power_off(&s.stream);
        s.recorder.writes.clear();
        b.did_program_static(&s.stream, false);
        for (uint32_t i = 0; i < prc::kEngammaWords; ++i) table.push_back(s.recorder.last(prc::kEngamma + 4 * i));
    });
    EXPECT_EQ(atBoot, 0u);
    // Three channels of 1153 entries one after another, so channel c ends at 1153c + 1152. The
    // last entry is full scale, 2^19 - 1.
    ASSERT_EQ(table.size(), 3u * 1153);
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1152], 0x7FFFFu);
    EXPECT_EQ(table[1153 + 1152], 0x7FFFFu);
    // Entry 192 is input 0x40 of 0x200000: (2^-15)^(1/2.2) of full scale.
    EXPECT_NEAR(double(table[192]) / 0x7FFFF, pow(0x40 / double(0x200000), 1 / 2.2), 2e-3);
    // Equal neighbours are allowed, a falling step is not; this walks the first channel.
    for (uint32_t e = 1; e < 1153; ++e) ASSERT_GE(table[e], table[e - 1]) << e;
}

// The colour manager's side of the block as a test sees it.
struct FakeManager : PRC::ColourManager {
    bool active() override { return isActive; }
    bool loaded() override { return isLoaded; }
    void set_brightness(float value) override { brightness = value; }
    bool build_engamma(uint32_t* table, uint32_t entries, uint32_t segments, uint32_t bits) override {
        ++builds;
        asked = {entries, segments, bits};
        // The caller's table must have room for three channels of entries. With 1153 entries the
        // index stays far below the 19-bit mask, so each word is simply its own position.
        for (uint32_t i = 0; i < 3 * entries; ++i) table[i] = i & 0x7FFFF;
        return true;
    }
    bool isActive = true, isLoaded = false;
    float brightness = 0;
    int builds = 0;
    std::vector<uint32_t> asked;
};

struct PanelHost : FakeHost {
    bool panel_path() override { return true; }
};

// A pending reload has the manager build the engamma for an unloaded
// manager in display mode 0 or 9, with the control's enable and colour-
// manager bits; a loaded manager turns them off. Without a reload the
// path writes nothing; power-off asks for one.
TEST_F(PrcBlock, TheColourManagerBuildsTheEngammaOnAReload) {
    std::vector<uint32_t> controls;
    std::vector<size_t> engammaWrites;
    // Declared outside the run because its counts are read after the block is gone.
    FakeManager manager;
    float heard = 0;
    run([&] {
        Stream s;
        PanelHost host;
        PRC b;
        boot(b, host, s);
        b.set_color_manager(&manager);
        auto swap = [&] {
            s.recorder.writes.clear();
            EXPECT_EQ(b.program_swap(&s.stream, nullptr, false), 0u);
            engammaWrites.push_back(s.recorder.count(prc::kEngamma));
        };
        swap();  // no reload pending
        b.request_cm_reload();
        swap();
        controls.push_back(s.recorder.last(prc::kControl) & 9);
        manager.isLoaded = true;
        b.request_cm_reload();
        swap();
        controls.push_back(s.recorder.last(prc::kControl) & 9);
        // Back to unloaded, so that display mode 5 is the one thing left that can stop the build
        // in the next swap.
        manager.isLoaded = false;
        b.set_display_mode(5);
        b.request_cm_reload();
        swap();
        controls.push_back(s.recorder.last(prc::kControl) & 9);
        b.will_power_off(&s.stream);
        // The fourth value in this list is the pending flag, not control bits. The swap before had
        // used up its request, so the 1 comes from the power-off.
        controls.push_back(b.cm_reload_pending());
        b.set_brightness(0.5f);
        heard = manager.brightness;
    });
    // One count per swap: nothing without a reload, one build written, then none for the loaded
    // manager and none for mode 5.
    EXPECT_EQ(engammaWrites, std::vector<size_t>({0, 1, 0, 0}));
    EXPECT_EQ(controls, std::vector<uint32_t>({9, 0, 0, 1}));
    EXPECT_EQ(manager.builds, 1);
    EXPECT_EQ(manager.asked, std::vector<uint32_t>({1153, 18, 19}));
    EXPECT_FLOAT_EQ(heard, 0.5f);
}

// The engamma's 18 segments: 0 from input 0, 128 from 0x20, then every 64
// entries the input doubles up to entry 1152 at 0x200000.
TEST_F(PrcBlock, TheEngammaLayoutIsItsEighteenSegments) {
    const PRC::EngammaSegment* table = nullptr;
    uint32_t segments = 0, entries = 0, record[3] = {7, 7, 7};
    run([&] {
        // Neither host nor init is needed to ask for the layout.
        PRC b;
        // The checks read the segments after the block is destroyed, so this pointer must lead to
        // storage that outlives it.
        EXPECT_EQ(b.get_engamma_layout(&table, &segments, &entries), 0u);
        b.set_gamma_source(&b, record);
    });
    ASSERT_EQ(segments, 18u);
    // 128 entries, then 16 segments of 64, then the end point: 128 + 1024 + 1. From segment 1 on,
    // segment n starts at entry 128 + 64(n - 1) with input 0x20 << (n - 1), which for 17 gives
    // 1152 and 0x200000.
    EXPECT_EQ(entries, 1153u);
    EXPECT_EQ(table[0].entry, 0u);
    EXPECT_EQ(table[0].input, 0u);
    EXPECT_EQ(table[1].entry, 128u);
    EXPECT_EQ(table[1].input, 0x20u);
    EXPECT_EQ(table[2].entry, 192u);
    EXPECT_EQ(table[2].input, 0x40u);
    EXPECT_EQ(table[17].entry, 1152u);
    EXPECT_EQ(table[17].input, 0x200000u);
    // The OR is zero only if set_gamma_source cleared all three words, which started at 7.
    EXPECT_EQ(record[0] | record[1] | record[2], 0u);
}

}  // namespace

// Loading images into the hardware banks and back: one linked list per
// load whose result the bank models hold word for word, tables streamed
// only when their version changed, result read-back, the save images,
// packet moves between the banks and the list's capacity.
#include <vector>

#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace ispreg;

// The sections a back-end request of data source 24 carries.
constexpr uint32_t kSections24[] = {27, 45, 47};

void fill(CIspHWRegConfigRidez& image, uint32_t seed) {
    for (uint32_t s : kSections24) {
        const sSection& d = kSectionTable[s];
        for (uint32_t p = d.partBegin; p < d.partBegin + d.partCount; ++p)
            for (uint32_t r = kParts[p].first; r <= kParts[p].last; r += 4)
                if (TableOfPort(r, false) < 0 && TableOfPort(r, true) < 0 && PipeSelectOf(r) < 0)
                    image.WriteRegValue(r, r ^ seed);
        for (uint32_t t = d.tableBegin; t < d.tableBegin + d.tableCount; ++t) {
            std::vector<uint32_t> v(kTableList[t].entries);
            for (uint32_t i = 0; i < v.size(); ++i) v[i] = seed + t * 0x1000 + i;
            image.AccessTable(t, v.data(), static_cast<uint32_t>(v.size()), 0, 0, true);
        }
    }
}

uint32_t load(CIspHWRegConfigRidez& image, uint32_t bank) {
    const uint32_t before = CIspHWRegConfigRidez::tablesStreamed;
    for (uint32_t i = 0; i < 3; ++i) image.CopySectionToHWBank(kSections24[i], bank, i == 2);
    return CIspHWRegConfigRidez::tablesStreamed - before;
}

// Every copy item's registers and every non-read-back table of the sections,
// as the bank model holds them, against what the image says.
uint32_t mismatches(Engine& e, CIspHWRegConfigRidez& image, uint32_t bank) {
    uint32_t bad = 0;
    for (uint32_t s : kSections24) {
        const sSpan items = kCopyItemsOfSection[s];
        for (uint32_t i = 0; i < items.count; ++i)
            for (uint32_t r = kCopyItems[items.begin + i].first; r <= kCopyItems[items.begin + i].last; r += 4)
                if (TableOfPort(r, false) < 0 && TableOfPort(r, true) < 0 &&
                    e.board.isp().reg(r + bank * kBankStride) != image.ReadRawReg(r))
                    ++bad;
        const sSection& d = kSectionTable[s];
        for (uint32_t t = d.tableBegin; t < d.tableBegin + d.tableCount; ++t) {
            if (kTableList[t].readBack) continue;
            std::vector<uint32_t> v(kTableList[t].entries);
            for (uint32_t c = 0; c < kTableList[t].components; ++c) {
                image.AccessTable(t, v.data(), static_cast<uint32_t>(v.size()), 0, c + 1, false);
                for (uint32_t k = 0; k < v.size(); ++k) bad += e.board.table_ports().entry(bank, t, c, k) != v[k];
            }
        }
    }
    return bad;
}

TEST(RegTransfer, ARequestLoadsIntoABankByOneListAndReloadsStreamNoUnchangedTable) {
    Engine e;
    uint32_t bad0 = 1, bad1 = 1, first = 0, again = 0, afterPowerOff = 0, nodes = 0, commands = 0, listLeft = 1;
    e.run([&] {
        auto* req = Engine::image("Req0");
        fill(*req, 0x100);
        const unsigned commandsBefore = e.board.piodma(0).commands(), nodesBefore = e.board.piodma(0).nodes();
        first = load(*req, 0);
        commands = e.board.piodma(0).commands() - commandsBefore;
        nodes = e.board.piodma(0).nodes() - nodesBefore;
        listLeft = CIspHWRegConfigRidez::PIODMAList_Index;
        bad0 = mismatches(e, *req, 0);
        again = load(*req, 0);
        Engine::bank(0)->PowerOffSection(27);
        afterPowerOff = load(*req, 0);
        auto* req1 = Engine::image("Req1");
        fill(*req1, 0x200);
        load(*req1, 1);
        bad1 = mismatches(e, *req1, 1);
        delete req1;
        delete req;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(commands, 1u);  // one linked list for the whole request
    // 3 + 3 + 4 copy items; tables 62-71 (10, one of 4 components), 127, 128, 129: two nodes a component
    EXPECT_EQ(nodes, 10u + 2 * (9 + 4 + 3));
    EXPECT_EQ(listLeft, 0u);
    EXPECT_EQ(first, 13u);
    EXPECT_EQ(bad0, 0u);
    EXPECT_EQ(again, 0u);           // registers again, no table
    EXPECT_EQ(afterPowerOff, 10u);  // section 27's tables
    EXPECT_EQ(bad1, 0u);
    EXPECT_EQ(e.board.isp().reg(0x340000), 0x340000u ^ 0x100);  // bank 0 kept its own
    EXPECT_EQ(e.board.isp().reg(0x340000 + kBankStride), 0x340000u ^ 0x200);
}

TEST(RegTransfer, ResultsAndReadBackTablesReturnAndTheSaveImagesRoundTrip) {
    Engine e;
    uint32_t result = 0, readBack = 0, fresh = 0, restored = 0, restoredTable = 0, neighbour = 0;
    e.run([&] {
        auto* req = Engine::image("Req");
        e.board.isp().poke(0x1C0018, 0xAA55);                   // a result register of section 27
        e.board.table_ports().set_entry(0, 103, 0, 7, 0x4242);  // read-back table 103 of section 33
        const uint32_t v = req->TableState(103).version;
        req->ReadResultFromHW(27, 0);
        req->ReadResultFromHW(33, 0);
        req->ReadRegValue(0x1C0018, result);
        uint32_t t[8] = {};
        req->AccessTable(103, t, 8, 0, 0, false);
        readBack = t[7];
        fresh = req->TableState(103).version != v;
        // A section's copy from a bank leaves the next section's registers alone.
        req->WriteRegValue(0x300480, 0x5151);  // section 28, whose part follows 27's
        req->CopySectionFrom(*Engine::bank(0), 27, true, true, true);
        req->ReadRegValue(0x300480, neighbour);
        // Save bank 0 into an image, lose it, load it back.
        auto* save = new CIspHWRegConfigRidez("STS0", nullptr, 0, 0);
        e.board.isp().poke(0x2E0100, 0x0BADF00D);
        e.board.table_ports().set_entry(0, 62, 0, 1, 0x3131);
        for (uint32_t s = 0; s < kSections; ++s) save->CopySectionFrom(*Engine::bank(0), s, true, true, true);
        e.board.isp().poke(0x2E0100, 0);
        e.board.table_ports().clear(62);
        for (uint32_t s = 0; s < kSections; ++s) Engine::bank(0)->CopySectionFrom(*save, s, true, true, true);
        restored = e.board.isp().reg(0x2E0100);
        restoredTable = e.board.table_ports().entry(0, 62, 0, 1);
        delete save;
        delete req;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(result, 0xAA55u);
    EXPECT_EQ(readBack, 0x4242u);
    EXPECT_EQ(fresh, 1u);
    EXPECT_EQ(neighbour, 0x5151u);
    EXPECT_EQ(restored, 0x0BADF00Du);
    EXPECT_EQ(restoredTable, 0x3131u);
}

TEST(RegTransfer, BankOnePacketsMoveForTheSubmissionAndComeBackUnchanged) {
    Engine e;
    std::vector<uint32_t> before, after;
    uint32_t landed = 0, refused = 1;
    e.run([&] {
        auto* packets = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(64, 0));
        const uint32_t values[2] = {0x1111, 0x2222};
        const uint32_t words = CPIODMA::GenPIOOneWrite(packets, 16, values, 2, 0x2B800000 + 0x100);
        before.assign(packets, packets + words);
        refused = !Engine::bank(1)->WriteRegisterFromPIOPackets(packets, words, 1, 0);
        after.assign(packets, packets + words);
        landed = e.board.isp().reg(kBankStride + 0x104);
        // A packet already in bank 1's window cannot move again.
        const uint32_t upper = CPIODMA::GenPIOOneWrite(packets, 16, values, 1, 0x2B808000);
        EXPECT_FALSE(Engine::bank(1)->WriteRegisterFromPIOPackets(packets, upper, 1, 0));
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(landed, 0x2222u);
    EXPECT_EQ(before, after);
    EXPECT_EQ(e.board.isp().reg(0x104), 0u);
}

TEST(RegTransfer, TablePacketsSplitPerComponentAndTheListRefusesWhatDoesNotFit) {
    Engine e;
    uint32_t bytes = 0, packets = 0, refusedAt = 0, appended = 0;
    bool listFailed = false;
    e.run([&] {
        auto* req = Engine::image("Req");
        // Ports above the 32-bit packets' reach: reported, nothing written.
        std::vector<uint32_t> out(16);
        bytes = req->GenTablePIOCfg(100, packets, out.data(), 16);
        for (uint32_t i = 0; i < CIspHWRegConfigRidez::PIODMAList_maxCount + 5; ++i)
            if (req->piodmaListAppend(true, true, false, true, 0, 0x2E0100, 4, false)) ++appended;
        refusedAt = CIspHWRegConfigRidez::PIODMAList_Index;
        CIspHWRegConfigRidez::PIODMAList_Index = 0;
        // A list whose node reads memory nobody has fails its load.
        req->piodmaListAppend(true, true, false, true, 0xF0000000ull, 0x2E0100, 4, false);
        listFailed = !Engine::bank(0)->piodmaListExecute();
        delete req;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(packets, 0u);
    EXPECT_EQ(appended, 1334u);
    EXPECT_EQ(refusedAt, 1334u);
    EXPECT_EQ(Camera::count("PIO-DMA list full at 1334 nodes"), 5u);
    EXPECT_TRUE(listFailed);
    EXPECT_EQ(Camera::count("a PIO-DMA command met an error"), 1u);
}

}  // namespace
}  // namespace camtest

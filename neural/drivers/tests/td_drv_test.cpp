// The TD format against a register image in the shared window: what a
// parse writes and refuses, generation sizes, header updates and network
// ids.
#include <cstring>

#include "engine_fixture.h"
#include "neural/drivers/td_drv.h"
#include "neural/drivers/tm_drv.h"

namespace neuvar_test {
namespace {

VEKTRegs_t* regsImage() { return reinterpret_cast<VEKTRegs_t*>(kRegsImage); }
uint8_t* tdArea() { return reinterpret_cast<uint8_t*>(kShared); }

// Registers written by a parse: every word of the image that is no longer
// the fill value.
std::vector<std::pair<uint32_t, uint32_t>> changedRegs(sim::Dram& dram, uint32_t fill) {
    // A register written with the fill value itself would go unnoticed, so the tests write values
    // that differ from it. Entries come out in ascending index order, which the comparisons rely
    // on.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const uint8_t* image = dram.host(kRegsImage, sizeof(VEKTRegs_t));
    for (uint32_t i = 0; i < kVektRegWords; ++i) {
        uint32_t v;
        memcpy(&v, image + 4 * i, 4);
        if (v != fill) out.emplace_back(i, v);
    }
    return out;
}

// The same four bytes as the memset to 0xA5 that prepares the image.
constexpr uint32_t kFill = 0xA5A5A5A5u;

struct ParseCase {
    const char* what;
    TdWords td;
    uint32_t size;  // bytes given as the TD's size (0: the TD's own)
    uint32_t result;
    std::vector<std::pair<uint32_t, uint32_t>> regs;  // index, value
    // Expected extension word; 0 for a TD without one.
    uint32_t hdr10;
};

// Each case parses one TD into a freshly filled image and compares the whole image with the
// expected list, so a stray write shows up as well as a missing one. Refused TDs expect an empty
// list, yet their header must still be filled.
TEST(TdParse, WritesExactlyTheBlocksAndRefusesBlocksThatRunPastTdOrImage) {
    TdWords ext(true);
    ext.w[10] = 0x1234;
    TdWords one;
    // Byte address 0x100 is register index 0x40.
    one.block(0x100, {7});
    TdWords full;
    std::vector<uint32_t> sixtyFour(64);
    for (uint32_t i = 0; i < 64; ++i) sixtyFour[i] = 0x100 + i;
    // Sixty-four values are the most a block can carry, as the count field has six bits and holds
    // the count less one. The address 0x2003 must land at index 0x800, the same as 0x2000.
    full.block(0x2000 | 3, sixtyFour);  // address bits 0-1 are ignored
    std::vector<std::pair<uint32_t, uint32_t>> fullRegs;
    for (uint32_t i = 0; i < 64; ++i) fullRegs.emplace_back(0x800 + i, 0x100 + i);
    TdWords pastTd;
    // The TD has 56 bytes and is passed as 52, which leaves 8 bytes for 12 bytes of values.
    pastTd.block(0x100, {1, 2, 3});
    TdWords pastImage;
    pastImage.block(0x2FFFFC, {1, 2});  // index 0xBFFFF and one past the image
    TdWords lastReg;
    // The same address as above with one value ends exactly at the image's end and is accepted.
    lastReg.block(0x2FFFFC, {9});
    TdWords cutHeader;
    // The block header takes bytes 40 to 43, so a size of 42 cuts it in half.
    cutHeader.block(0x100, {1});

    std::vector<ParseCase> cases = {
        {"header only", TdWords(), 0, 1, {}, 0},
        {"extended header only", ext, 0, 1, {}, 0x1234},
        {"count field 0 carries one value", one, 0, 1, {{0x40, 7}}, 0},
        {"count field 63 carries 64 values", full, 0, 1, fullRegs, 0},
        {"the image's last register", lastReg, 0, 1, {{0xBFFFF, 9}}, 0},
        {"values run past the TD", pastTd, pastTd.bytes() - 4, 0, {}, 0},
        {"registers run past the image", pastImage, 0, 0, {}, 0},
        {"block header cut by the TD's end", cutHeader, 42, 0, {}, 0},
    };
    for (ParseCase& c : cases) {
        Engine e;
        // Neither of the two answers, so a parse that never ran cannot pass.
        uint32_t result = 99;
        vekt_TD_HEADER_t header{};
        e.run([&] {
            memset(regsImage(), 0xA5, sizeof(VEKTRegs_t));
            c.td.put(kShared);
            CTrevTDDrv* drv = createCTrevTDDrv("TrevTDDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
            result = drv->ParseTD(tdArea(), c.size ? c.size : c.td.bytes(), regsImage(), &header, false);
            // Clears pInstance, so the next driver's constructor passes its assertion.
            delete drv;
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(changedRegs(e.board.kernel().soc().dram(), kFill), c.regs) << c.what;
        EXPECT_EQ(header.r.Hdr10, c.hdr10) << c.what;
        EXPECT_EQ(header.w[0], c.td.w[0]) << c.what;
        if (!c.result) {
            EXPECT_NE(fwtest::gPrinted.find("refused"), std::string::npos) << c.what;
        }
    }
}

// Feeds the same TD to both drivers: the TD driver logs each block and register, while the task
// manager driver parses alike but stays silent, even on a refusal.
TEST(TdParse, VerboseTdDriverLogsEachRegisterTaskManagerDriverLogsNothing) {
    Engine e;
    uint32_t ok = 0, tmOk = 0, tmRefused = 1;
    std::string tdLog, tmLog;
    uint32_t tmValue = 0;
    e.run([&] {
        memset(regsImage(), 0, sizeof(VEKTRegs_t));
        TdWords td;
        // The TD is 40 + 4 + 8 = 52 bytes. Its two values make a count field of 1, hence "regCount
        // 1" in the expected log.
        td.block(0x34, {0x00180010, 5});
        td.put(kShared);
        vekt_TD_HEADER_t header;
        CTrevTDDrv* drv = createCTrevTDDrv("TrevTDDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
        ok = drv->ParseTD(tdArea(), td.bytes(), regsImage(), &header, true);
        tdLog = fwtest::gPrinted;
        // From here on the captured text belongs to the task manager driver alone.
        fwtest::gPrinted.clear();
        CTrevTMDrv* tm = createCTrevTMDrv("TrevTMDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
        // Wipes the first driver's result, so `tmValue` can only come from the second parse.
        regsImage()->regs[0x34 / 4] = 0;
        tmOk = tm->ParseTD(tdArea(), td.bytes(), regsImage(), &header, true);
        tmValue = regsImage()->regs[0x34 / 4];
        // At 50 bytes, 6 remain after the block header's start at 40 less its 4 bytes of header
        // counted in: one whole value where two are announced, so the TD is refused.
        tmRefused = tm->ParseTD(tdArea(), td.bytes() - 2, regsImage(), &header, true);
        tmLog = fwtest::gPrinted;
        delete tm;
        delete drv;
    });
    EXPECT_EQ(ok, 1u);
    EXPECT_EQ(tdLog,
              "td size 52 while usedSize 40\nregCount 1\nreg addr 0x34 with value 0x180010\n"
              "reg addr 0x38 with value 0x5\n");
    EXPECT_EQ(tmOk, 1u);
    EXPECT_EQ(tmValue, 0x00180010u);
    EXPECT_EQ(tmRefused, 0u);
    EXPECT_EQ(tmLog, "");
}

// The size is the 40-byte header, seven block headers of 4 bytes and 176 values of 4 bytes: 40 +
// 28 + 704 = 772, or 776 with the extension word.
TEST(TdGenerate, SizesAndRoundTripOfTheSevenBlocks) {
    Engine e;
    uint32_t fits = 0, tooSmall = 1, fitsExt = 0;
    unsigned long len = 0, lenExt = 0;
    bool roundTrip = false;
    e.run([&] {
        VEKTRegs_t* regs = regsImage();
        memset(regs, 0, sizeof(VEKTRegs_t));
        // Gives each generated register a nonzero value derived from its address, so a lost or
        // misplaced value shows against the zeroed image.
        for (const sTdBlock& b : kTdGenBlocks)
            for (uint32_t i = 0; i < b.values; ++i) regs->regs[b.address / 4 + i] = b.address + i + 1;
        regs->regs[0x3000] = 0xDEAD;  // outside every block: not generated
        CTrevTDDrv* drv = createCTrevTDDrv("TrevTDDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
        vekt_TD_HEADER_t header{};
        header.r.Hdr0.f.EON = 1;
        // One byte short of the 772 needed.
        unsigned long room = 771;
        tooSmall = drv->GenerateTD(tdArea(), room, regs, &header);
        len = 772;
        fits = drv->GenerateTD(tdArea(), len, regs, &header);
        vekt_TD_HEADER_t ext{};
        ext.r.Hdr6.f.TDE = 1;
        lenExt = 4096;
        // Written 4096 bytes further on, so the first TD is still whole for the parse below.
        fitsExt = drv->GenerateTD(tdArea() + 4096, lenExt, regs, &ext);
        // Parsing the generated TD into an empty image gives back exactly the blocks.
        memset(regs, 0, sizeof(VEKTRegs_t));
        vekt_TD_HEADER_t parsed;
        roundTrip = drv->ParseTD(tdArea(), len, regs, &parsed, false) == 1 && parsed.r.Hdr0.f.EON == 1;
        delete drv;
    });
    EXPECT_EQ(tooSmall, 0u);
    EXPECT_EQ(fits, 1u);
    EXPECT_EQ(len, 772u);
    EXPECT_EQ(fitsExt, 1u);
    EXPECT_EQ(lenExt, 776u);
    EXPECT_TRUE(roundTrip);
    const auto regs = changedRegs(e.board.kernel().soc().dram(), 0);
    ASSERT_EQ(regs.size(), 176u);
    size_t k = 0;
    // Walks the table and the changed registers side by side, which needs the blocks in ascending
    // address order and without overlap.
    for (const sTdBlock& b : kTdGenBlocks)
        for (uint32_t i = 0; i < b.values; ++i, ++k) {
            EXPECT_EQ(regs[k].first, b.address / 4 + i);
            EXPECT_EQ(regs[k].second, b.address + i + 1);
        }
}

TEST(TdHeader, UpdateNeedsRoomAndTheSameExtensionAndNidsStampOneByte) {
    Engine e;
    uint32_t shortUpdate = 1, update = 0;
    bool unchanged = false, copied = false, mismatchStops = false, nidZeroStops = false, nid256Stops = false;
    std::vector<uint8_t> afterNid;
    uint32_t nidRead = 0;
    e.run([&] {
        CTrevTDDrv* drv = createCTrevTDDrv("TrevTDDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
        TdWords td;
        // Sets the bits on both sides of the NetID byte, so a stamp that spills over would be
        // seen.
        td.w[0] = 0xFFFF00FFu;
        td.block(0x100, {1});
        td.put(kShared);
        vekt_TD_HEADER_t h{};
        h.w[3] = 0x77;
        // One byte less than the 40-byte header: nothing may be written.
        shortUpdate = drv->UpdateTDHdr(tdArea(), 39, &h, false);
        unchanged = reinterpret_cast<uint32_t*>(kShared)[3] == 0;
        update = drv->UpdateTDHdr(tdArea(), td.bytes(), &h, true);
        // Word 10 is the first block's header, just past the fixed header, and must survive the
        // update.
        copied =
            reinterpret_cast<uint32_t*>(kShared)[3] == 0x77 && reinterpret_cast<uint32_t*>(kShared)[10] == td.w[10];
        vekt_TD_HEADER_t ext{};
        ext.r.Hdr6.f.TDE = 1;
        // The TD's 48 bytes have room for a 44-byte header, so the length check passes and the TDE
        // assertion is what stops the call.
        mismatchStops = e.stops([&] { drv->UpdateTDHdr(tdArea(), td.bytes(), &ext, false); });
        // The update replaced word 0, so the original pattern is put back before stamping.
        td.put(kShared);
        // Both ends of the valid range; 255 is stamped last and is what the checks find.
        for (unsigned nid : {1u, 255u}) drv->AssignNID(tdArea(), td.bytes(), nid);
        afterNid.assign(tdArea(), tdArea() + 8);
        nidRead = drv->GetNID(tdArea(), td.bytes());
        nidZeroStops = e.stops([&] { drv->AssignNID(tdArea(), td.bytes(), 0); });
        // 256 would become 0 when cut to one byte.
        nid256Stops = e.stops([&] { drv->AssignNID(tdArea(), td.bytes(), 256); });
        delete drv;
    });
    EXPECT_EQ(shortUpdate, 0u);
    EXPECT_TRUE(unchanged);
    EXPECT_EQ(update, 1u);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(mismatchStops);
    // The header's first word in little-endian order: byte 2 is the NetID, the others keep the
    // pattern.
    EXPECT_EQ(afterNid, (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xFF, 0, 0, 0, 0}));
    EXPECT_EQ(nidRead, 255u);
    EXPECT_TRUE(nidZeroStops);
    EXPECT_TRUE(nid256Stops);
}

// The next size comes back as the raw field: setNext stores 512 bytes as 512 / 4 - 1 = 127.
TEST(TdHeader, NextAddressSizeAndFieldAndOneDriverOnly) {
    Engine e;
    unsigned next = 0, nextSize = 0, field = 0;
    bool secondStops = false;
    e.run([&] {
        CTrevTDDrv* drv = createCTrevTDDrv("TrevTDDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
        TdWords td;
        setNext(td, 0x0E000400, 512);
        td.w[6] |= 0x2Au << 16;
        td.put(kShared);
        drv->Get_TD_Next_address_size(tdArea(), td.bytes(), next, nextSize, field);
        // The constructor asserts before it replaces pInstance, so the first driver stays
        // registered and its deletion still clears the pointer.
        secondStops = e.stops([] { createCTrevTDDrv("second", nullptr, nullptr); });
        delete drv;
    });
    EXPECT_EQ(next, 0x0E000400u);
    EXPECT_EQ(nextSize, 127u);
    EXPECT_EQ(field, 0x2Au);
    EXPECT_TRUE(secondStops);
}

}  // namespace
}  // namespace neuvar_test

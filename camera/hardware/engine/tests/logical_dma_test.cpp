// Logical DMA channels converted into register actions: the words of each
// kind, the kept default bits, compression buffers, the patch DMA, the
// disable operations by section, destination and source, and an action
// that holds every section's conversion at once.
#include <map>
#include <string>
#include <vector>

#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/containers/fifo.h"
#include "framework/mmu/mmu.h"

namespace camtest {
namespace {

using namespace ispreg;

using Pairs = std::map<uint32_t, uint32_t>;

Pairs pairsOf(CISPLogicalDMAManagerRidez& m) {
    Pairs p;
    const CISPRegActionRidez* a = m.Action();
    for (uint32_t i = 0; a && i < a->PairCount(); ++i) p[a->Pairs()[i].offset] = a->Pairs()[i].value;
    return p;
}

// Converts one section and returns its pairs, the action emptied after.
Pairs convert(CISPLogicalDMAManagerRidez& m, uint32_t section) {
    m.Convert2HWActionForSection(section);
    Pairs p = pairsOf(m);
    m.Action()->Discard();
    return p;
}

TEST(LogicalDma, WordsFollowTheChannelAndItsDefaultBits) {
    Engine e;
    Pairs compressed, plain, keep, select, patchOff, patchOn, disabled, formatted;
    e.run([&] {
        CISPLogicalDMAManagerRidez m("Mgr", nullptr, -1, false);
        CIspHWRegConfig::pDefaultHWRegValue->WriteRawReg(11, 0x3000E8, 0x104);  // channel 75's control
        CISPLogicalDMARidez* c = m.GetDma(75, true);
        c->SetEnable(true);
        c->width = 256;
        c->height = 64;
        c->stride = 0x1234;
        c->pixelFormat = 0;  // 8 bits a pixel
        compressed = convert(m, 11);
        m.GetDma(75, false);
        plain = convert(m, 11);
        keep = plain;
        c->formatBit = 3;  // only its bit 0 is the format's
        formatted = convert(m, 11);
        c->formatBit = 0;
        c->outputSelect = 2;
        select = convert(m, 11);
        c->SetEnable(false);
        disabled = convert(m, 11);
        m.GetDma(98, false)->SetEnable(true);
        patchOff = convert(m, 44);
        m.GetDma(98, false)->SetupPatchDma(true, 3, 5, 9, nullptr, 0);
        patchOn = convert(m, 44);
    });
    ASSERT_TRUE(e.ready);
    constexpr uint32_t b = 0x3000E8, comp = 0x30010C;
    EXPECT_EQ(compressed[b + 20], 0u);           // compressed, no image-compression block: no stride
    EXPECT_EQ(plain[b + 20], 0x1200u);           // bits 6-29
    EXPECT_EQ(plain[b + 28], 256u | 64u << 16);  // size
    EXPECT_EQ(plain[b + 12], 2u);                // format word
    EXPECT_EQ(formatted[b + 12], 2u | 1u << 16);
    EXPECT_EQ(plain[b + 16], 0x80000000u);
    EXPECT_EQ(keep[b], 0x105u);    // select -1 keeps the default's bits 2-3
    EXPECT_EQ(select[b], 0x109u);  // select 2: bit 3 on, bit 2 off
    EXPECT_EQ(disabled.size(), 1u);
    EXPECT_EQ(disabled[b], 0x108u);  // the select stays, the enable goes
    // 256 x 64 at 8 bits, tile mode 0, no border: header line stride 128,
    // header 8,192 bytes, payload 16,384.
    EXPECT_EQ(compressed[comp], 0x80002000u);
    EXPECT_EQ(compressed[comp + 4], 0x80006000u);
    EXPECT_EQ(compressed[comp + 8], 0x80002000u);
    EXPECT_EQ(compressed[comp + 16], 128u);
    EXPECT_EQ(compressed[comp + 12] & 0xF, 1u);  // enabled
    EXPECT_EQ(patchOff[0x2E002C], 0x8010u);
    EXPECT_EQ(patchOn[0x2E002C], 0x5007u);
    EXPECT_EQ(patchOn[0x2E0030], 9u);
}

// Sections' channels in order, each with its register block, kind and
// sub-blocks (image compression, frame compander, compression), as the
// chip's map gives them; one row of each shape.
TEST(LogicalDma, SectionsListTheirChannelsWithTheirBlocks) {
    struct Channel {
        uint8_t id, kind;
        uint32_t block, ic, fc, comp;
    };
    const struct {
        uint8_t section;
        std::vector<Channel> channels;
    } rows[] = {
        {1, {{5, 4, 0x310068, 0, 0, 0x31009C}}},
        {22, {{18, 5, 0x310910, 0, 0, 0}, {19, 5, 0x31092C, 0, 0, 0}, {20, 5, 0x310948, 0, 0, 0}}},
        {23, {{21, 5, 0x310C34, 0, 0, 0}, {22, 5, 0x310C50, 0, 0, 0}, {23, 5, 0x310C6C, 0, 0, 0}}},
        {31,
         {{126, 0, 0x340110, 0, 0x340134, 0},
          {127, 0, 0x340154, 0, 0x340178, 0},
          {128, 0, 0x340198, 0, 0x3401BC, 0},
          {129, 0, 0x3401DC, 0, 0x340200, 0},
          {130, 0, 0x340220, 0, 0x340244, 0},
          {131, 0, 0x340264, 0, 0x340288, 0},
          {132, 0, 0x3402A8, 0, 0x3402CC, 0},
          {133, 0, 0x3402F0, 0, 0x340314, 0x340334},
          {134, 0, 0x340358, 0, 0x34037C, 0x34039C},
          {135, 0, 0x3403C0, 0, 0x3403E4, 0x340404},
          {136, 0, 0x340428, 0, 0x34044C, 0},
          {137, 0, 0x34046C, 0, 0x340490, 0},
          {138, 0, 0x3404B0, 0, 0x3404D4, 0},
          {139, 0, 0x3404F4, 0, 0x340518, 0},
          {140, 1, 0x340538, 0, 0, 0}}},
        {35,
         {{155, 0, 0x320014, 0x320038, 0x32006C, 0},
          {156, 0, 0x32008C, 0x3200B0, 0x3200E4, 0},
          {153, 0, 0x320104, 0, 0, 0},
          {154, 0, 0x320128, 0, 0, 0},
          {157, 1, 0x32014C, 0, 0, 0},
          {198, 4, 0x330000, 0x330034, 0, 0},
          {199, 4, 0x330060, 0x330094, 0, 0},
          {200, 4, 0x3300C0, 0, 0, 0}}},
        {42,
         {{94, 0, 0x3004A8, 0, 0, 0},
          {95, 1, 0x3004CC, 0, 0, 0},
          {25, 5, 0x310998, 0, 0, 0},
          {26, 5, 0x3109B4, 0, 0, 0},
          {24, 4, 0x310DFC, 0, 0, 0}}},
        {47,
         {{117, 2, 0x2E0040, 0x2E006C, 0, 0},
          {118, 2, 0x2E00B0, 0x2E00DC, 0, 0},
          {73, 5, 0x2F0088, 0, 0, 0},
          {74, 6, 0x2F00A4, 0, 0, 0}}},
    };
    for (const auto& row : rows) {
        const ispdma::sSectionChannels* listed = nullptr;
        for (uint32_t i = 0; i < ispdma::kSectionChannelsCount; ++i)
            if (ispdma::kSectionChannels[i].section == row.section) listed = &ispdma::kSectionChannels[i];
        ASSERT_NE(listed, nullptr) << int{row.section};
        size_t n = 0;
        while (n < ispdma::kMaxPerSection && listed->ids[n]) ++n;
        ASSERT_EQ(n, row.channels.size()) << int{row.section};
        for (size_t k = 0; k < n; ++k) {
            const Channel& want = row.channels[k];
            EXPECT_EQ(listed->ids[k], want.id) << int{row.section} << " #" << k;
            const CISPLogicalDMARidez::sInfo* found = nullptr;
            for (uint32_t i = 0; i < ispdma::kChannelInfoCount; ++i)
                if (ispdma::kChannelInfo[i].id == want.id) found = &ispdma::kChannelInfo[i];
            ASSERT_NE(found, nullptr) << int{want.id};
            const CISPLogicalDMARidez::sInfo& got = *found;
            EXPECT_EQ(got.kind, want.kind) << int{want.id};
            EXPECT_EQ(got.block, want.block) << int{want.id};
            EXPECT_EQ(got.ic, want.ic) << int{want.id};
            EXPECT_EQ(got.fc, want.fc) << int{want.id};
            EXPECT_EQ(got.comp, want.comp) << int{want.id};
        }
    }
}

TEST(LogicalDma, DisablesReachEachListedSectionAndSizesCountEnabledChannels) {
    Engine e;
    struct Case {
        const char* what;
        uint32_t channel;
        bool enabled;
    };
    std::vector<Case> got;
    uint64_t size = 0;
    uint32_t created = 0;
    e.run([&] {
        CISPLogicalDMAManagerRidez m("Mgr", nullptr, -1, false);
        for (uint32_t id : {145u, 187u, 193u, 80u, 81u, 94u}) m.GetDma(id, false)->SetEnable(true);
        m.DisableAllDMAByDestination(574);
        m.DisableAllDMABySource(10);
        m.DisableAllDMABySource(13);
        for (uint32_t id : {145u, 187u, 193u, 80u, 81u, 94u}) got.push_back({"", id, m.Channel(id)->Enabled()});
        for (uint32_t id = 0; id < CISPLogicalDMAManagerRidez::kChannels; ++id) created += m.Channel(id) != nullptr;
        m.GetDma(95, false)->SetEnable(true);
        m.GetDma(95, false)->stride = 100;
        m.GetDma(95, false)->height = 3;
        m.GetDma(24, false)->stride = 1000;  // section 42's, not enabled
        size = m.GetWholeDMASizeBySection(42);
    });
    ASSERT_TRUE(e.ready);
    const bool want[] = {false, false, false, false, false, true};
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].enabled, want[i]) << got[i].channel;
    // Sections 39-41 (destination 574; 38 lists none) and 16-17 (source 10)
    // made their channels; source 13 has no section; 94 was made by hand.
    EXPECT_EQ(created, 2u + 5u + 6u + 1u + 1u + 1u);
    EXPECT_EQ(size, 640u * 480u + 300u);  // channel 94 (640 x 480 by default) and 95
}

TEST(LogicalDma, AnActionHoldsEverySectionsConversionAtOnce) {
    Engine e;
    bool all = false;
    uint32_t pairs = 0;
    e.run([&] {
        CISPLogicalDMAManagerRidez m("Mgr", nullptr, -1, false);
        all = true;
        for (uint32_t s = 0; s < CISPLogicalDMAManagerRidez::kSections; ++s) {
            const uint8_t* ids;
            const uint32_t n = CISPLogicalDMAManagerRidez::SectionChannels(s, &ids);
            for (uint32_t i = 0; i < n; ++i) {
                CISPLogicalDMARidez* c = m.GetDma(ids[i], true);
                c->SetEnable(true);
                c->cmpnParams[0] = 1;
            }
            all &= m.Convert2HWActionForSection(s);
        }
        pairs = m.Action()->PairCount();
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(all);
    EXPECT_LE(pairs, CISPLogicalDMAManagerRidez::MaxPairs());
    EXPECT_GT(pairs, 1000u);
}

// A channel's conversion as a register script: one line per register the
// conversion writes, in its order; a file too small is reported full.
TEST(LogicalDma, Dump2WritesTheConversionAsABankScript) {
    Engine e;
    std::string script;
    int full = 0;
    uint32_t lines = 0;
    e.run([&] {
        CISPLogicalDMAManagerRidez m("Mgr", nullptr, -1, false);
        CISPLogicalDMARidez* c = m.GetDma(75, false);
        c->SetEnable(true);
        c->width = 256;
        c->height = 64;
        c->stride = 0x1234;
        char buffer[4096] = {};
        CFile file(buffer, sizeof buffer);
        EXPECT_EQ(c->Dump2(file, 1), 0);
        script = buffer;
        char tiny[40] = {};
        CFile small(tiny, sizeof tiny);
        full = c->Dump2(small, 0);
    });
    ASSERT_TRUE(e.ready);
    for (char ch : script) lines += ch == '\n';
    EXPECT_GT(lines, 4u);
    EXPECT_NE(script.find("mem -32 $ISP_BANK_1_ADDR+0x3000e8  0x"), std::string::npos);
    EXPECT_NE(script.find("mem -32 $ISP_BANK_1_ADDR+0x300104  0x400100 ;\n"), std::string::npos);  // 256 x 64
    EXPECT_EQ(full, -1);
}

// The sanity check's reads of a bank: a compression block in use moves the
// range to its payload and adds the header; an image-compression block
// sizes both from its tile counts; a compander gives its two lengths.
TEST(LogicalDma, BankChecksReadTheCompressionAndCompanderBlocks) {
    Engine e;
    struct Range {
        int answer;
        uint64_t address, length, headerAddress, headerLength;
    };
    std::vector<Range> got;
    uint64_t cmpnLength = 0, cmpnHeader = 0;
    int cmpn = -1, cmpnOff = -1;
    e.run([&] {
        CIspHWRegConfigRidez* b = Engine::bank(0);
        const uint64_t w = ispreg::BankWindow(0);
        auto check = [&](uint32_t id, uint32_t format) {
            Range r{0, 0x80000000u, 1, 0, 0};
            r.answer = CISPLogicalDMARidez::CheckCompRegById(id, r.address, r.length, r.headerAddress, r.headerLength,
                                                             format, 0, w);
            got.push_back(r);
        };
        constexpr uint32_t comp = 0x30010C, ic = 0x320038, fc = 0x32006C;
        check(75, 0);  // block off: nothing moves
        b->WriteRawReg(0, comp, 0x80002000u);
        b->WriteRawReg(0, comp + 4, 0x80006000u);
        b->WriteRawReg(0, comp + 8, 0x80002000u);
        b->WriteRawReg(0, comp + 12, 1);
        check(75, 0);
        b->WriteRawReg(0, ic, 1);
        b->WriteRawReg(0, ic + 4, 0x90000000u);
        b->WriteRawReg(0, ic + 8, 64);
        b->WriteRawReg(0, ic + 12, 100);
        check(155, 0);
        check(155, 21);
        cmpnOff = CISPLogicalDMARidez::CheckFrameCmpnRegById(155, cmpnLength, cmpnHeader, 0, w);
        b->WriteRawReg(0, fc, 1);
        b->WriteRawReg(0, fc + 8, 5000);
        b->WriteRawReg(0, fc + 12, 300);
        cmpn = CISPLogicalDMARidez::CheckFrameCmpnRegById(155, cmpnLength, cmpnHeader, 0, w);
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].answer, 0);
    EXPECT_EQ(got[0].address, 0x80000000u);
    EXPECT_EQ(got[1].answer, 1);
    EXPECT_EQ(got[1].address, 0x80002000u);
    EXPECT_EQ(got[1].length, 0x4000u);
    EXPECT_EQ(got[1].headerAddress, 0x80000000u);
    EXPECT_EQ(got[1].headerLength, 0x2000u);
    // 100 x 64: 4 x 2 tiles of 32, 32 header bytes each; payload 128 x 64.
    EXPECT_EQ(got[2].answer, 2);
    EXPECT_EQ(got[2].address, 0x90000000u);
    EXPECT_EQ(got[2].headerLength, 256u);
    EXPECT_EQ(got[2].length, 8192u);
    EXPECT_EQ(got[3].headerLength, 64u);  // 8 bytes a tile for the 4:2:0 formats
    EXPECT_EQ(got[3].length, 10240u);     // and 5/4 for format 21
    EXPECT_EQ(cmpnOff, 0);
    EXPECT_EQ(cmpn, 1);
    EXPECT_EQ(cmpnLength, 5000u);
    EXPECT_EQ(cmpnHeader, 300u);
    EXPECT_TRUE(CISPLogicalDMARidez::IfChromaDMA(156));
    EXPECT_FALSE(CISPLogicalDMARidez::IfChromaDMA(155));
}

// The buffer check of one channel: its geometry and range from the bank,
// nothing for a disabled channel or a kind the pass leaves out, and the
// memory map's verdict on the range (none without a map).
TEST(LogicalDma, BufferCheckReadsTheChannelAndAsksTheMemoryMap) {
    Engine e;
    _DMASanityCheckResult r{}, off{}, rectSkipped{};
    int answer = -2, disabled = -2, skipped = -2;
    bool haveMap = false;
    uint32_t id = 0xFF, rectId = 0xFF;
    auto kept = [](uint32_t offset) {
        for (const sSegment& g : kSegments)
            if (offset >= g.first && offset <= g.last) return g.keep;
        return false;
    };
    for (uint32_t i = 0; i < 217 && (id == 0xFF || rectId == 0xFF); ++i) {
        const auto* info = CISPLogicalDMAManagerRidez::InfoOf(i);
        if (!info || !kept(info->block) || info->comp || info->ic || info->fc) continue;
        if (info->kind == 0 && id == 0xFF) id = i;
        if (info->kind == 4 && rectId == 0xFF) rectId = i;
    }
    ASSERT_NE(id, 0xFFu);
    e.run([&] {
        CIspHWRegConfigRidez* b = Engine::bank(0);
        const uint64_t w = ispreg::BankWindow(0);
        const uint32_t block = CISPLogicalDMAManagerRidez::InfoOf(id)->block;
        disabled = CISPLogicalDMARidez::CheckDMAAddrAndLengthById(id, true, 0, w, off);
        b->WriteRawReg(0, block, 1);
        b->WriteRawReg(0, block + 12, 0x10A00);  // format byte 10, bit 16
        b->WriteRawReg(0, block + 16, 0x80000000u);
        b->WriteRawReg(0, block + 20, 0x1240);
        b->WriteRawReg(0, block + 24, 2 | 3 << 16);
        b->WriteRawReg(0, block + 28, 256 | 64 << 16);
        answer = CISPLogicalDMARidez::CheckDMAAddrAndLengthById(id, false, 0, w, r);
        haveMap = CMMU::instance != nullptr;
        if (rectId != 0xFF) {
            b->WriteRawReg(0, CISPLogicalDMAManagerRidez::InfoOf(rectId)->block, 1);
            skipped = CISPLogicalDMARidez::CheckDMAAddrAndLengthById(rectId, false, 0, w, rectSkipped);
        }
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(disabled, 0);
    EXPECT_EQ(off.enable, 0);
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.enable, 1);
    EXPECT_EQ(r.width, 256u);
    EXPECT_EQ(r.height, 64u);
    EXPECT_EQ(r.stride, 0x1240u);
    EXPECT_EQ(r.formatByte, 10u);
    EXPECT_EQ(r.formatBit16, 1u);
    EXPECT_EQ(r.border[0], 2u);
    EXPECT_EQ(r.border[1], 3u);
    EXPECT_EQ(r.address, 0x80000000u);
    EXPECT_EQ(r.length, 0x1240u * 64);
    EXPECT_EQ(r.linear, 0u);
    EXPECT_EQ(answer, haveMap ? -1 : 0);  // nothing is wired at that address
    if (rectId != 0xFF) {
        EXPECT_EQ(skipped, 0);
    }
}

}  // namespace
}  // namespace camtest

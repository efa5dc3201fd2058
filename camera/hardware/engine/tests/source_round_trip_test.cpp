// A back-end request on the simulated ISP: its sections go into a free
// bank by one linked list, the front end starts the source, and its done
// interrupts reach the registered callbacks; a second request meanwhile
// runs in the other bank.
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/hw_state.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace ispreg;

struct Done {
    uint32_t source, status;
};
std::vector<Done> g_done;
void noteDone(void*, uint32_t status, uint32_t source) { g_done.push_back({source, status}); }

constexpr uint32_t kSource = 24;

void fillSection(CIspHWRegConfigRidez& image, uint32_t section, uint32_t seed) {
    const sSection& d = kSectionTable[section];
    for (uint32_t p = d.partBegin; p < d.partBegin + d.partCount; ++p)
        for (uint32_t r = kParts[p].first; r <= kParts[p].last; r += 4)
            if (TableOfPort(r, false) < 0 && TableOfPort(r, true) < 0 && PipeSelectOf(r) < 0)
                image.WriteRegValue(r, r * 3 + seed);
}

// Registers of the source's copy items that the snapshot holds otherwise.
uint32_t snapshotMismatches(Engine& e, CIspHWRegConfigRidez& image) {
    uint32_t bad = 0;
    const auto& snap = e.board.sources().snapshot(kSource);
    const ispengine::sSectionList& sections = ispengine::DefaultSectionsOfSource(kSource);
    for (uint32_t i = 0; i < sections.count; ++i) {
        const sSpan items = kCopyItemsOfSection[sections.section[i]];
        for (uint32_t k = 0; k < items.count; ++k)
            for (uint32_t r = kCopyItems[items.begin + k].first; r <= kCopyItems[items.begin + k].last; r += 4) {
                if (TableOfPort(r, false) >= 0 || TableOfPort(r, true) >= 0) continue;
                auto it = snap.find(r);
                bad += it == snap.end() || it->second != image.ReadRawReg(r);
            }
    }
    return bad;
}

TEST(SourceRoundTrip, ABackEndRequestRunsInAFreeBankAndItsDoneReachesTheCallbacks) {
    Engine e;
    g_done.clear();
    uint32_t busy = 0, bad0 = 1, bad1 = 1, firstBank = 9, secondBank = 9, commands = 0, extended = 0;
    size_t doneAfterFirst = 0;
    e.run([&] {
        CConfigDrv* fe = CConfigDrv::Instance(nullptr);
        const uint32_t h62 = fe->InterruptRegister(eAispIntBackEndSourceDone, &noteDone, nullptr);
        const uint32_t h7 = fe->InterruptRegister(eAispIntTriggerDone, &noteDone, nullptr);
        fe->Unmask(eAispIntBackEndSourceDone);
        fe->Unmask(eAispIntTriggerDone);
        CIspHWStateRidez state("RidezAisp", nullptr, true);
        const ispengine::sSectionList& sections = ispengine::DefaultSectionsOfSource(kSource);
        auto run = [&](CIspHWRegConfigRidez& image, uint32_t user, uint32_t& bank) {
            uint8_t banks[ispengine::kMaxSectionsPerRoute] = {};
            if (!state.TakeBanks(sections.section, sections.count, banks, user)) return;
            bank = banks[0];
            for (uint32_t i = 0; i < sections.count; ++i)
                image.CopySectionToHWBank(sections.section[i], bank, i + 1 == sections.count);
            for (uint32_t i = 0; i < sections.count; ++i)
                fe->DataDestinationConfig(kSource, ispengine::DestinationOfSection(sections.section[i]), bank);
            busy += fe->SourceGo(kSource, bank, 255);
        };
        auto* req0 = Engine::image("Req0");
        auto* req1 = Engine::image("Req1");
        fillSection(*req0, 27, 0x10);
        fillSection(*req1, 27, 0x20);
        const unsigned before = e.board.piodma(0).commands();
        run(*req0, 1, firstBank);
        commands = e.board.piodma(0).commands() - before;
        extended = e.board.isp().reg(0x1E0 + 4 * kSource);  // second-bank extended word: the same bank
        ZIV_scheduler_pause(1000);
        doneAfterFirst = g_done.size();
        bad0 = snapshotMismatches(e, *req0);
        run(*req1, 2, secondBank);  // bank 0 still held by the first request
        ZIV_scheduler_pause(1000);
        bad1 = snapshotMismatches(e, *req1);
        fe->Mask(eAispIntBackEndSourceDone);
        fe->Mask(eAispIntTriggerDone);
        fe->InterruptUnregister(h62);
        fe->InterruptUnregister(h7);
        delete req1;
        delete req0;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(firstBank, 0u);
    EXPECT_EQ(secondBank, 1u);
    EXPECT_EQ(commands, 1u);
    EXPECT_EQ(busy, 2u);      // each go reads back busy
    EXPECT_EQ(extended, 0u);  // bank 0 as the second bank: no second-bank words
    EXPECT_EQ(bad0, 0u);
    EXPECT_EQ(bad1, 0u);
    EXPECT_EQ(e.board.sources().last_bank(kSource), 1u);
    ASSERT_EQ(doneAfterFirst, 2u);
    ASSERT_EQ(g_done.size(), 4u);
    // Trigger done is on its own line, back-end done on line 82: both arrive.
    for (const Done& d : g_done) {
        if (d.source == eAispIntBackEndSourceDone) EXPECT_EQ(d.status, 1u << (kSource - 24));
        else EXPECT_EQ(d.status, 1u << (kSource - 5));
    }
    EXPECT_EQ(e.board.sources().runs(kSource), 2u);
}

}  // namespace
}  // namespace camtest

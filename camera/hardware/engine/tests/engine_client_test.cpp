// Requests through an engine client, the server and its execution loop on
// the simulated ISP: a request's sections reach a free bank by one list,
// the source runs and its done reaches the client's callbacks with the
// slot and cookie; a second request runs in the other bank; a reload
// streams only changed tables; the client's slot tables and fan-out.
#include <cstring>
#include <string>
#include <vector>

#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/exe_loop.h"
#include "camera/hardware/engine/hw_resource.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/debug/bundle.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace ispreg;

// What one source-done callback was given, kept for checking after the run.
struct Done {
    uint32_t status, source, slot;
    unsigned long cookie;
};
// Filled in order of arrival, so an index is also the order of completion. It is shared by the
// whole file, and a test that reads it has to clear it first.
std::vector<Done> g_done;
// Registered with a null context, which is why it writes to the global list instead of to an
// object.
int noteDone(void*, unsigned status, uint32_t source, unsigned slot, unsigned long cookie) {
    g_done.push_back({status, source, slot, cookie});
    return 1;
}

// The server, the shared slots and one client, as engine creation makes them.
struct Rig {
    // Members are built in this order: the server, then the shared slots, then the client.
    // `shared` is a member just so that InitShared runs between the other two.
    CIspEngineServerRidez server{"IspEngServerRidez", nullptr, 42, 20, 2, 4, 10};
    bool shared = CIspEngineClientRidez::InitShared(3);
    CIspEngineClientRidez client{"IspEngClient", nullptr, 2};
    Rig() {
        // Registered before the source is unmasked, so no done can arrive while nobody listens. A
        // masked source calls nobody.
        client.InterruptRegister(eAispIntBackEndSourceDone, &noteDone, nullptr);
        client.Unmask(eAispIntBackEndSourceDone);
    }
    ~Rig() { CIspEngineClientRidez::DestroyShared(); }
};

// Gives every plain register of a section a value made from its own address, so a value written to
// the wrong register shows. Address 0x100 with seed 0x10 gets 0x310. Table ports and pipe selects
// are left alone, since a write there does more than store a value.
void fillSection(CIspHWRegConfigRidez& image, uint32_t section, uint32_t seed) {
    const sSection& d = kSectionTable[section];
    // The section owns a run of consecutive parts, and both ends of a part are registers of it, so
    // the inner loop includes `last`.
    for (uint32_t p = d.partBegin; p < d.partBegin + d.partCount; ++p)
        for (uint32_t r = kParts[p].first; r <= kParts[p].last; r += 4)
            if (TableOfPort(r, false) < 0 && TableOfPort(r, true) < 0 && PipeSelectOf(r) < 0)
                image.WriteRegValue(r, r * 3 + seed);
}

// Registers of the channel blocks a section's conversion writes.
bool channelRegister(uint32_t section, uint32_t r) {
    const uint8_t* ids;
    // A section that lists no channels gives a count of 0, and the answer is then false.
    const uint32_t n = CISPLogicalDMAManagerRidez::SectionChannels(section, &ids);
    for (uint32_t i = 0; i < n; ++i) {
        const auto* c = CISPLogicalDMAManagerRidez::InfoOf(ids[i]);
        // A block is 17 words, 68 bytes: one that begins at 0x340000 covers 0x340000 to 0x340043.
        if (r >= c->block && r < c->block + 17 * 4) return true;
    }
    return false;
}

// Compares what the source saw when it ran with the image that was sent, over the copied ranges of
// its default sections. A register absent from the snapshot counts as a mismatch, so a range that
// was never copied can't pass.
uint32_t snapshotMismatches(Engine& e, uint32_t source, CIspHWRegConfigRidez& image) {
    uint32_t bad = 0;
    const auto& snap = e.board.sources().snapshot(source);
    const ispengine::sSectionList& sections = ispengine::DefaultSectionsOfSource(source);
    for (uint32_t i = 0; i < sections.count; ++i) {
        const uint32_t s = sections.section[i];
        const sSpan items = kCopyItemsOfSection[s];
        for (uint32_t k = 0; k < items.count; ++k)
            for (uint32_t r = kCopyItems[items.begin + k].first; r <= kCopyItems[items.begin + k].last; r += 4) {
                // Table ports are streamed, and channel registers are written by the DMA
                // conversion, so neither has to match the image.
                if (TableOfPort(r, false) >= 0 || TableOfPort(r, true) >= 0 || channelRegister(s, r)) continue;
                auto it = snap.find(r);
                // The `||` binds tighter than `+=`, so each register adds 0 or 1, and the iterator
                // is not read when the register is absent.
                bad += it == snap.end() || it->second != image.ReadRawReg(r);
            }
    }
    return bad;
}

TEST(EngineClient, ARequestRunsEndToEndAndASecondOneRunsInTheOtherBank) {
    Engine e;
    g_done.clear();
    // `bad` starts at 1 and the banks at 9, so the expected 0 and the bank numbers must come from
    // the run.
    uint32_t slots[2] = {9, 9}, lists = 0, bad = 1, banks[2] = {9, 9}, address = 0;
    int sent[2] = {-1, -1};
    e.run(
        [&] {
            Rig rig;
            CIspHWRegConfigRidez* config[2] = {};
            for (int i = 0; i < 2; ++i) {
                slots[i] = rig.client.AllocateReqIndex(&config[i]);
                // Seeds 0x10 and 0x20 make the two images differ in every register filled, so a
                // second run that picked up the first image would be caught.
                fillSection(*config[i], 27, 0x10 * (i + 1));
            }
            CISPLogicalDMAManagerRidez* mgr = nullptr;
            const uint32_t m = rig.client.AllocateLogicalDMAManager(&mgr);
            CISPLogicalDMARidez* ch = mgr->GetDma(119, false);
            // An enabled channel is what makes the first request carry a DMA action besides its
            // registers; the second request goes without a manager.
            ch->SetEnable(true);
            ch->address = 0x81234567;
            // The command count is taken just before sending and again before the second request,
            // so the difference belongs to the first request alone and must be a single list.
            const unsigned before = e.board.piodma(0).commands();
            sent[0] = rig.client.SourceGo(24, slots[0], m, 0xC0FFEE, 0, 1, false);
            ZIV_scheduler_pause(50);
            lists = e.board.piodma(0).commands() - before;
            banks[0] = e.board.sources().last_bank(24);
            sent[1] = rig.client.SourceGo(24, slots[1], CIspEngineClientRidez::kInvalid, 0xBEEF, 0, 1, false);
            ZIV_scheduler_pause(100);
            address = e.board.isp().reg(0x340000 + 16);  // channel 119's address word, bank 0
            ZIV_scheduler_pause(2000);
            // Compared with the second image, because the snapshot is that of the source's latest
            // run.
            bad = snapshotMismatches(e, 24, *config[1]);
            banks[1] = e.board.sources().last_bank(24);
        },
        8, 4);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(sent[0], 0);
    EXPECT_EQ(sent[1], 0);
    EXPECT_EQ(lists, 1u);
    EXPECT_EQ(address, 0x81234540u);  // the action's word, bits 0-5 clear
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(banks[0], 0u);
    EXPECT_EQ(banks[1], 1u);
    // A fatal check, because the lines below index both entries.
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[0].slot, slots[0]);
    EXPECT_EQ(g_done[0].cookie, 0xC0FFEEul);
    EXPECT_EQ(g_done[0].status, 1u);
    EXPECT_EQ(g_done[0].source, uint32_t(eAispIntBackEndSourceDone));
    EXPECT_EQ(g_done[1].slot, slots[1]);
    EXPECT_EQ(g_done[1].cookie, 0xBEEFul);
}

// The next managers the pool hands out are prepared: each holds every
// channel a section lists (what a flow's set-up and a conversion reach);
// the pool's order stays, a channel already set keeps its object and
// settings, and the managers after them are left as they were.
TEST(EngineClient, PreparedManagersAreTheNextHandedOutAndHoldEveryListedChannel) {
    Engine e;
    std::vector<uint32_t> missing;
    // `unlisted` counts over all four managers, so a preparation that creates more channels than
    // the sections list is noticed too.
    uint32_t unlisted = 0, order[4] = {}, expected[4] = {};
    bool kept = false;
    e.run([&] {
        Rig rig;
        CISPLogicalDMAManagerRidez* first = nullptr;
        const uint32_t out = rig.client.AllocateLogicalDMAManager(&first);
        // A channel set up by hand before any preparation. The pointer is kept, so that the final
        // check can tell the same object from a new one with equal settings.
        CISPLogicalDMARidez* set = first->GetDma(119, true);
        set->SetEnable(true);
        set->address = 0x81234567;
        rig.client.ReturnLogicalDMAManager(out);  // now last in the pool's order
        rig.client.PrepareManagers(3);
        for (uint32_t k = 0; k < 4; ++k) {
            CISPLogicalDMAManagerRidez* m = nullptr;
            order[k] = rig.client.AllocateLogicalDMAManager(&m);
            // The manager just returned went to the end of the order, so the next four are its
            // successors: `out` + 1 to `out` + 4.
            expected[k] = out + 1 + k;
            // Counts listed channels that don't exist. A channel listed by several sections is
            // counted once for each, which doesn't matter where 0 is expected.
            uint32_t absent = 0;
            for (uint32_t s = 0; s < CISPLogicalDMAManagerRidez::kSections; ++s) {
                const uint8_t* ids;
                const uint32_t n = CISPLogicalDMAManagerRidez::SectionChannels(s, &ids);
                for (uint32_t i = 0; i < n; ++i) absent += m->Channel(ids[i]) == nullptr;
            }
            missing.push_back(absent);
            unlisted += m->Channel(69) != nullptr;  // in no section list
        }
        // A larger request, made while four managers are still out. The manager that was returned
        // earlier has a channel already set, and must come through it unchanged.
        rig.client.PrepareManagers(CIspEngineClientRidez::kExtraManagers + 2);
        kept = first->Channel(119) == set && set->Enabled() && set->compEnable && set->address == 0x81234567;
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(order[k], expected[k]) << "the pool's order";
    ASSERT_EQ(missing.size(), 4u);
    EXPECT_EQ(missing[0] + missing[1] + missing[2], 0u);
    EXPECT_GT(missing[3], 100u) << "the fourth was not asked for";
    EXPECT_EQ(unlisted, 0u);
    EXPECT_TRUE(kept);
}

// Source 26 programs section 30, which has tables.
TEST(EngineClient, AReloadStreamsOnlyChangedTablesAndAllAfterPowerOff) {
    Engine e;
    g_done.clear();
    // The expected number comes from the section table, and the check that it exceeds 1 keeps "all
    // tables" and "one changed table" apart.
    uint32_t first = 0, again = 0, changed = 0, afterOff = 0, tables = kSectionTable[30].tableCount;
    e.run(
        [&] {
            Rig rig;
            CIspHWRegConfigRidez* config = nullptr;
            const uint32_t slot = rig.client.AllocateReqIndex(&config);
            auto run = [&] {
                // The counter is static and keeps growing, so each run is measured by the
                // difference.
                const uint32_t before = CIspHWRegConfigRidez::tablesStreamed;
                // Each run alone, so both use bank 0.
                rig.client.SourceGo(26, slot, CIspEngineClientRidez::kInvalid, 1, 0, 1, false);
                ZIV_scheduler_pause(2000);
                return CIspHWRegConfigRidez::tablesStreamed - before;
            };
            // One word in the section's first table; the other tables are left as the slot gave
            // them.
            uint32_t v = 7;
            config->AccessTable(kSectionTable[30].tableBegin, &v, 1, 0, 0, true);
            first = run();
            // Nothing was written in between, so the bank already holds every table and none is
            // streamed.
            again = run();
            // A different value in the same place makes just this table differ from what the bank
            // holds.
            v = 8;
            config->AccessTable(kSectionTable[30].tableBegin, &v, 1, 0, 0, true);
            changed = run();
            // Every bank's view is told the power went, because the run could use any of them;
            // from then on no table may be taken as still loaded.
            for (CIspHWRegConfig* view : CIspHWRegConfig::pHWBank) view->PowerOffSection(30);
            afterOff = run();
        },
        8, 4);
    ASSERT_TRUE(e.ready);
    ASSERT_GT(tables, 1u);
    EXPECT_EQ(first, tables);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(afterOff, tables);
    // All four runs must end with a done, also the second, which streamed no table.
    EXPECT_EQ(g_done.size(), 4u);
}

// The first request's late trigger or source done must not free what the
// second request took meanwhile.
TEST(EngineClient, ARequestStartedAfterATriggerDoneKeepsItsSections) {
    Engine e;
    g_done.clear();
    uint32_t heldWhileSecondRuns = 0, heldAtEnd = 1;
    e.run(
        [&] {
            Rig rig;
            uint32_t a = rig.client.AllocateReqIndex(), b = rig.client.AllocateReqIndex();
            rig.client.SourceGo(24, a, CIspEngineClientRidez::kInvalid, 1, 0, 1, false);
            rig.client.SourceGo(24, b, CIspEngineClientRidez::kInvalid, 2, 0, 1, false);
            // Waits until the source has run once, but at most 1000 rounds, so a source that never
            // runs makes the test fail and not hang.
            for (int i = 0; i < 1000 && e.board.sources().runs(24) == 0; ++i) ZIV_scheduler_pause(5);
            // With the second run held open, the first request's late events have time to arrive
            // while the section belongs to the second.
            e.board.sources().set_hold(24, true);  // the second run does not end
            ZIV_scheduler_pause(2000);
            // Must still be 1: a release made by the first request on behalf of the wrong owner
            // would have brought it to 0.
            heldWhileSecondRuns = rig.server.Resources()->State()->Section(27).inUse;
            e.board.sources().set_hold(24, false);
            ZIV_scheduler_pause(2000);
            // After the hold is lifted the second run ends, and now the section must be given
            // back.
            heldAtEnd = rig.server.Resources()->State()->Section(27).inUse;
        },
        8, 4);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(heldWhileSecondRuns, 1u);
    EXPECT_EQ(heldAtEnd, 0u);
    ASSERT_EQ(g_done.size(), 2u);
    EXPECT_EQ(g_done[0].cookie, 1ul);
    EXPECT_EQ(g_done[1].cookie, 2ul);
}

TEST(EngineClient, SlotRowsFollowDestinationsAndTheFanOutIsBounded) {
    Engine e;
    std::vector<uint8_t> marked, reset;
    uint32_t keys[17] = {}, again = 0, count = 0, late = 0;
    int calls = 0;
    e.run([&] {
        Rig rig;
        const uint32_t slot = rig.client.AllocateReqIndex();
        // Adds sections to the row of source 11 according to the destination word; the expected
        // row below is 11, 12 and 38 to 41.
        rig.client.DataDestinationConfig(11, 574, slot);
        for (uint32_t s = 0; s < 67; ++s)
            if (CIspEngineClientRidez::SectionRow(slot, 11)[s]) marked.push_back(uint8_t(s));
        // The row is made anew, not added to: with destination 0, sections 38 to 41 must be gone
        // while 11 and 12 stay.
        rig.client.DataDestinationConfig(11, 0, slot);
        for (uint32_t s = 0; s < 67; ++s)
            if (CIspEngineClientRidez::SectionRow(slot, 11)[s]) reset.push_back(uint8_t(s));
        // Captures nothing, so it converts to a plain function pointer; the counter travels
        // through the context argument.
        auto cb = [](void* n, unsigned, uint32_t, unsigned, unsigned long) {
            ++*static_cast<int*>(n);
            return 1;
        };
        CIspEngineClient fan("Fan", nullptr);
        // One registration more than a source can hold: sixteen get a key, the seventeenth gets 0.
        // The first key is 61 in the upper bits and 1 below, 0x3D01.
        for (uint32_t& k : keys) k = fan.InterruptRegister(61, cb, &calls);
        // Frees a place in the middle, and the next registration must take that place and so get
        // the same key.
        fan.InterruptUnregister(keys[3]);
        again = fan.InterruptRegister(61, cb, &calls);
        CIspEngineClient::ISRCallbackWithSource(&fan, 61, 1, 0, 0);  // masked: nobody called
        count = calls;
        fan.Mask(61);  // one mask too many: still masked, not -1
        CIspEngineClient::ISRCallbackWithSource(&fan, 61, 1, 0, 0);
        fan.Unmask(61);
        CIspEngineClient::ISRCallbackWithSource(&fan, 61, 1, 0, 0);
        // One Unmask was enough despite the extra Mask, and one event reached all sixteen: fifteen
        // of the first registrations and the renewed one.
        late = calls;
        rig.client.ReturnReqIndex(slot);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(marked, (std::vector<uint8_t>{11, 12, 38, 39, 40, 41}));
    EXPECT_EQ(reset, (std::vector<uint8_t>{11, 12}));
    EXPECT_EQ(keys[0], (61u << 8) | 1);
    EXPECT_EQ(keys[16], 0u);
    EXPECT_EQ(again, keys[3]);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(late, 16u);
}

TEST(EngineClient, AGroupCarriesItsMembersAndItsNumberIsFreedByTheLast) {
    Engine e;
    g_done.clear();
    uint32_t freeAfter = 0, freeDuring = 9;
    // The results start at the opposite of what is expected: -1 for the group that goes out, 0 for
    // the one that is refused.
    int result = -1, refusedGroup = 0;
    e.run(
        [&] {
            Rig rig;
            uint32_t slots[3], managers[3], sources[3] = {24, 25, 26};
            unsigned long cookies[3] = {1, 2, 3};
            for (int i = 0; i < 3; ++i) {
                slots[i] = rig.client.AllocateReqIndex();
                // No DMA managers, so the members differ only in source, slot and cookie.
                managers[i] = CIspEngineClientRidez::kInvalid;
            }
            for (int i = 0; i < 7; ++i) rig.server.AllocateGroupId(1, 0);  // one number left
            result = rig.client.SourceGoGroup(sources, slots, managers, cookies, 3, 0);
            // No number left: the next group is refused whole, nothing sent.
            refusedGroup = rig.client.SourceGoGroup(sources, slots, managers, cookies, 3, 0);
            // Asked for without any pause, while the group is still under way, so its number must
            // not be available yet.
            freeDuring = rig.server.AllocateGroupId(1, 0);
            // If a number was handed out after all, it is given back, so that the later request
            // for one is not disturbed.
            if (freeDuring != CIspEngineServerRidez::kNoGroup) rig.server.FreeGroupId(freeDuring >> 16);
            ZIV_scheduler_pause(3000);
            // The number is in the upper 16 bits. The seven taken above are never returned, so the
            // 7 found here is the one the group held.
            freeAfter = rig.server.AllocateGroupId(1, 0);
        },
        8, 4);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(refusedGroup, -1);
    EXPECT_EQ(freeDuring, CIspEngineServerRidez::kNoGroup);
    EXPECT_EQ(freeAfter >> 16, 7u);
    // Three dones and no more: the refused group sent none of its members.
    EXPECT_EQ(g_done.size(), 3u);
}

// A request sent with its dump flag leaves its bundle: the DMA channels of
// its sections (a buffer outside the host's memory is described, not
// read), the action, the configuration, and the source with its sections.
TEST(EngineClient, ADumpedRequestLeavesItsBundle) {
    Engine e;
    g_done.clear();
    std::vector<std::string> dirs;
    std::string text;
    // `dmaLength` starts at 1, so the 0 expected below must have been read from the bundle's
    // entry.
    uint32_t dmaTags[3] = {}, dmaLength = 1, binFirst = 0, binWords = 0;
    bool action = false, table = false, none = true;
    int sent = -1;
    e.run(
        [&] {
            Rig rig;
            CIspHWRegConfigRidez* config = nullptr;
            const uint32_t slot = rig.client.AllocateReqIndex(&config);
            CISPLogicalDMAManagerRidez* mgr = nullptr;
            const uint32_t m = rig.client.AllocateLogicalDMAManager(&mgr);
            CISPLogicalDMARidez* ch = mgr->GetDma(119, false);
            ch->SetEnable(true);
            ch->address = 0x81234567;
            // Asked before anything was dumped, so a bundle found later comes from this request.
            none = rig.client.DumpBundle() == nullptr;
            sent = rig.client.SourceGo(24, slot, m, 1, 0, 1, true);
            ZIV_scheduler_pause(2000);
            const CBundle* b = rig.client.DumpBundle();
            // Leaves `dirs` empty, and the check of the directory names then reports the absent
            // bundle.
            if (!b) return;
            const uint8_t* mem = b->Memory();
            sBundleHeader h;
            // The headers and table entries are copied out of the bundle's bytes, which need not
            // be aligned for these types.
            std::memcpy(&h, mem, sizeof h);
            for (uint32_t d = 0; d < h.directories; ++d) {
                sBundleDir dir;
                std::memcpy(&dir, mem + h.dirTableOffset + d * sizeof dir, sizeof dir);
                // Entries without a name are left out, so `dirs` holds just the named ones, in
                // table order.
                const uint32_t length = dir.nameLength;
                if (length) dirs.emplace_back(dir.name, length);
            }
            for (uint32_t f = 0; f < h.files; ++f) {
                sBundleFile file;
                std::memcpy(&file, mem + h.fileTableOffset + f * sizeof file, sizeof file);
                const uint32_t nameLength = file.nameLength, length = file.length, offset = file.dataOffset;
                // Built from the stored length, so the name doesn't have to end in a zero byte.
                const std::string name(file.name, nameLength);
                if (name == "dma_119") {
                    std::memcpy(dmaTags, file.tags, sizeof dmaTags);
                    dmaLength = length;
                }
                if (name == "Action") action = true;
                if (name == "Table_0") table = true;
                if (name == "SourceGo.py") text.assign(reinterpret_cast<const char*>(mem + offset), length);
                if (name == "SourceGo.bin") {
                    // The binary form begins with the source number, and the words after it are
                    // the sections, hence at least two words for source 24.
                    std::memcpy(&binFirst, mem + offset, 4);
                    binWords = length / 4;
                }
            }
        },
        8, 4);
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(none);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(dirs, (std::vector<std::string>{"RidezDma", "RidezConfig", "RidezSource"}));
    // The first tag is the channel's number, the same one that is in the entry's name.
    EXPECT_EQ(dmaTags[0], 119u);
    EXPECT_EQ(dmaTags[1], 640u);
    EXPECT_EQ(dmaTags[2], 480u);
    EXPECT_EQ(dmaLength, 0u);  // outside the host's shared memory: not read
    EXPECT_TRUE(action);
    EXPECT_TRUE(table);
    // Searching backwards from position 0 can match only at the start, so this checks the text's
    // prefix.
    EXPECT_EQ(text.rfind("source = 24\ndst = [", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "]\n");
    EXPECT_EQ(binFirst, 24u);
    EXPECT_GE(binWords, 2u);
}

}  // namespace
}  // namespace camtest

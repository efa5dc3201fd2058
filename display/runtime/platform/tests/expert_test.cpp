// The platform expert: identity, comms, power walks, timing targets, power
// clients and its endpoint client.
#include "display/runtime/endpoint/tests/endpoint_fakes.h"
#include "display/runtime/platform/tests/platform_fixture.h"
#include "ziv/power_idle.h"

namespace {

using namespace platform_test;

LyxExpertZ5540* g_expert;
NotingChild* g_child;
Provider* g_provider;

// The expert's node properties: the tree's masks and registrations.
QumbDictionary* expert_properties(bool power_managed = false) {
    QumbDictionary* d = named("lyxexpert-service");
    d->setObject("power_enable", QumbFalseValue());
    d->setObject("allow_nap", QumbFalseValue());
    d->setObject("register_local_power", QumbTrueValue());
    d->setObject("register_remote_power", QumbTrueValue());
    set_number(d, "power_state_msg_mask", 289);
    set_number(d, "remote_power_msg_mask", 257);
    // Only the power-managed variant carries this property, as one data byte and not a boolean
    // object like the switches above.
    if (power_managed) {
        uint8_t yes = 1;
        QumbData* data = QumbData::withBytes(&yes, 1);
        d->setObject("support-power-manage", data);
        data->release();
    }
    // Two targets with a "lcd-enable" entry each.
    QumbDictionary* timing = QumbDictionary::create();
    QumbDictionary* lcd = QumbDictionary::create();
    set_text(lcd, "key", "gP0a");
    timing->setObject("lcd-enable", lcd);
    lcd->release();
    // The entry has to be complete before this call, since the targets store serialized bytes and
    // not the dictionary. Both targets share one blob with the key gP0a, so any other key a test
    // reads back was put there by the expert.
    QumbData* blob = blob_of(timing);
    timing->release();
    QumbDictionary* targets = QumbDictionary::create();
    targets->setObject("DispTargetK45", blob);
    targets->setObject("DispTargetK46", blob);
    blob->release();
    d->setObject("DisplayTargets", targets);
    targets->release();
    return d;
}

// The patch values go in first, because the expert reads them while it comes up. The child is
// attached last and so notes only what happens from then on. The helper returns void because
// ASSERT_TRUE leaves the enclosing function with a plain return.
void make_expert(const Identity& id, bool power_managed = false) {
    patch(id);
    g_provider = new Provider();
    g_provider->init(nullptr);
    g_expert = new LyxExpertZ5540(expert_properties(power_managed), lyx_comms_table());
    ASSERT_TRUE(g_provider->attachClient(g_expert, nullptr));
    g_child = new NotingChild();
    ASSERT_TRUE(g_expert->attachClient(g_child, nullptr));
}

uint64_t number_of(QumbService* s, const char* key) {
    auto* n = qumb_cast<QumbNumber>(s->copyProperty(key));
    // A missing property, or one that is not a number, reads as all ones, so it cannot pass for a
    // real role or location of 0.
    uint64_t v = n ? n->getValue() : ~0ull;
    qumb_release(n);
    return v;
}

class Expert : public PlatformTest {};

TEST_F(Expert, StartPublishesRoleAndLocationAndStartsFromTheRunningIndex) {
    uint64_t role = 0, location = 0;
    uint32_t local = 0, remote = 0, state_word = 0;
    bool shared = false;
    run([&] {
        Identity id;
        id.role = 0x01100200;  // role 0, selector 2, location 1, fourth value 1
        // Note-level logging has to be on before the expert starts, as the last check counts a
        // line logged during the start.
        gQumbConfigLogMask |= 1u << kQumbLogNote;
        make_expert(id);
        role = number_of(g_expert, "LyxRole");
        // The role is read from the expert itself, but the location from its provider, which is
        // where the expert publishes it.
        location = number_of(g_provider, "LyxLocation");
        local = g_expert->powerIndex(0);
        remote = g_expert->powerIndex(1);
        shared = LyxExpert::sharedInstance() == g_expert;
        state_word = _ziv_power_get_state_word();
    });
    EXPECT_EQ(role, 0x01100200u);
    EXPECT_EQ(location, 1u);
    EXPECT_EQ(local, 8u) << "the running index once the services are up";
    EXPECT_EQ(remote, 8u);
    EXPECT_TRUE(shared);
    EXPECT_EQ(state_word, 2u) << "not power-managed: the default idle word";
    EXPECT_EQ(qumb_test::lines_with("LyxRole 1100200 0 2 1 1").size(), 1u);
}

TEST_F(Expert, KernelChangesBecomeWalksOnlyForMappedUnmaskedNewIndices) {
    // Masks: local 289 (indices 0, 5, 8), remote 257 (0, 8).
    struct Change {
        uint32_t remote, previous, state;
    };
    // A walk starts from the stored index, not from the previous state in the call. State 16 maps
    // to index 6, and 289 has no bit 6, so index 5 stays stored; the next change, 16 to 33, is
    // therefore noted as 5->8. Likewise the host side still stores 8 after its masked change,
    // which gives 8->0.
    const std::vector<Change> changes = {
        {0, 33, 8},   // index 5: a walk 8->5
        {0, 8, 8},    // equal states
        {0, 5, 6},    // 6 has no index
        {0, 8, 7},    // nor 7
        {0, 8, 16},   // index 6 masked: nothing, 5 stays stored
        {0, 16, 33},  // index 8: a walk 5->8
        {1, 33, 8},   // host index 5 masked
        {1, 33, 1},   // host index 0: a walk 8->0
        {1, 1, 1},
    };
    run([&] {
        make_expert(Identity{});
        // Drops whatever the child noted while the expert was set up, so that the list compared
        // below holds the walks of these changes alone.
        g_notes.clear();
        for (const Change& c : changes) g_expert->powerStateChange(c.remote, c.previous, c.state);
    });
    EXPECT_EQ(g_notes, (std::vector<std::string>{"power 0 8->5", "power 0 5->8", "power 1 8->0"}));
}

TEST_F(Expert, CommsBitsGoThroughTheShadowAndBadChannelsWriteNothing) {
    uint32_t bad1 = 0, bad8 = 0, words = 0, host = 0, status = 0, missing = 0;
    size_t writes_before = 0, writes_after_bad = 0;
    run([&] {
        Identity id;
        id.role = 0x00100300;  // selector 3
        make_expert(id);
        // The block is comms_[3] because the role's selector is 3; the channel number 3 in the
        // calls below is a separate value that happens to be equal.
        comms_[3]->set_word(6, 0xABCD);  // the host's word of channel 3
        writes_before = comms_[3]->writes().size();
        bad1 = g_expert->setCommsBits(1, 1, true);
        bad8 = g_expert->setCommsBits(8, 1, true);
        // Counting writes, rather than comparing words, also catches a refused call that writes
        // back an unchanged value.
        writes_after_bad = comms_[3]->writes().size();
        g_expert->setCommsBits(3, 0x5, true);
        // Clearing must leave the other bits alone: 0x5 without 0x1 is 0x4. The status bits below
        // work the same way, 0x30 without 0x10 being 0x20.
        g_expert->setCommsBits(3, 0x1, false);
        missing = g_expert->getCommsWords(3, nullptr, nullptr);
        g_expert->getCommsWords(3, &words, &host);
        g_expert->setCommsReady();
        g_expert->setCommsStatusBits(0x30, true);
        g_expert->setCommsStatusBits(0x10, false);
        g_expert->getCommsStatus(&status);
    });
    EXPECT_EQ(bad1, kQumbBadArgument);
    EXPECT_EQ(bad8, kQumbBadArgument);
    EXPECT_EQ(writes_after_bad, writes_before);
    EXPECT_EQ(words, 0x4u);
    EXPECT_EQ(host, 0xABCDu);
    EXPECT_EQ(missing, kQumbBadArgument);
    EXPECT_EQ(comms_[3]->word(16), 1u);
    EXPECT_EQ(status, 0x20u);
}

TEST_F(Expert, TheLocalReturnToRunningSetsTheFirmwareBitsOfChannelSix) {
    run([&] {
        make_expert(Identity{});
        // The expert starts at index 8, so it has to leave first: state 8 takes it to index 5, and
        // state 33 then brings it back to 8. A change to 33 straight away would find the index
        // already stored and start no walk.
        g_expert->powerStateChange(0, 33, 8);
        g_expert->powerStateChange(0, 8, 33);
    });
    EXPECT_EQ(comms_[0]->word(13), 0x30u);
}

// A role-bound service starts only at the location the expert published.
TEST_F(Expert, ARoleManagerStartsOnlyAtItsLocation) {
    std::vector<bool> started;
    run([&] {
        for (uint32_t role : {0x00000000u, 0x00100000u}) {
            Identity id;
            id.role = role;  // location 0, then 1
            make_expert(id);
            QumbDictionary* d = named("qumbsmc-role-manager");
            // The false value serves as location 0 here. It matches the first role and not the
            // second, whose location is 1, and the refused start shows as a null result from
            // attachClient.
            d->setObject("location", QumbFalseValue());
            auto* manager = new LyxRoleManagerBase(d);
            started.push_back(g_expert->attachClient(manager, nullptr) != nullptr);
        }
    });
    EXPECT_EQ(started, (std::vector<bool>{true, false}));
}

TEST_F(Expert, ACommsSelectorAboveEightStopsTheStart) {
    std::string halt = run_to_halt([] {
        Identity id;
        // Selector 9 is the first one past the nine blocks, 0 to 8, that the fixture maps.
        id.role = 0x00100900;
        make_expert(id);
    });
    EXPECT_NE(halt.find("Failed to initialize Lyx Comms"), std::string::npos) << halt;
}

TEST_F(Expert, EarlyBoardsGetTheirPanelEnablePinForced) {
    struct Case {
        const char* tag;
        uint32_t board, revision;
        const char* key;
    };
    // For boards 36, 37 and 38 the rows stand on both sides of a revision limit: board 36 is
    // forced to gP14 at revision 4 and keeps gP0a at 5. On board 39 the target decides: K45 is
    // forced even at revision 7, K46 is not at revision 0. K44 has no entry among the targets, so
    // no key is found.
    const std::vector<Case> cases = {
        {"DispTargetK46", 36, 4, "gP14"}, {"DispTargetK46", 36, 5, "gP0a"}, {"DispTargetK46", 37, 0, "gP14"},
        {"DispTargetK46", 37, 1, "gP0a"}, {"DispTargetK45", 38, 1, "gP14"}, {"DispTargetK45", 38, 2, "gP0a"},
        {"DispTargetK45", 39, 7, "gP14"}, {"DispTargetK46", 39, 0, "gP0a"}, {"DispTargetK44", 39, 0, "none"},
    };
    std::vector<std::string> keys;
    run([&] {
        for (const Case& c : cases) {
            Identity id;
            id.board = c.board;
            id.revision = c.revision;
            id.tag = c.tag;
            make_expert(id);
            QumbDictionary* timing = LyxExpert::getDisplayTiming();
            auto* lcd = timing ? qumb_cast<QumbDictionary>(timing->getObject("lcd-enable")) : nullptr;
            auto* key = lcd ? qumb_cast<QumbString>(lcd->getObject("key")) : nullptr;
            // The key belongs to the timing dictionary, so its text is copied into the vector
            // before that dictionary is released.
            keys.push_back(key ? key->getCStringNoCopy() : "none");
            qumb_release(timing);
        }
    });
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(keys[i], cases[i].key) << i;
}

TEST_F(Expert, PowerClientsChooseTheIdleWord) {
    uint32_t unknown = 0, added = 0, removed = 0, word_with = 0, word_without = 0, kinds_after_unknown = 0, idle = 0;
    uint32_t not_managed = 0;
    run([&] {
        make_expert(Identity{}, true);
        uint32_t first = gLyxPowerEventIndex;
        unknown = g_expert->setPowerClient(false, g_child);
        // The event index wraps, so the ring's size is added before subtracting. If first is the
        // last slot, N-1, and one record moves the index to 0, then (0 + N - (N-1)) % N is still
        // 1.
        kinds_after_unknown = (gLyxPowerEventIndex + kLyxPowerEvents - first) % kLyxPowerEvents;
        added = g_expert->setPowerClient(true, g_child);
        word_with = _ziv_power_get_state_word();
        idle = g_expert->defaultIdleWord();
        removed = g_expert->setPowerClient(false, g_child);
        word_without = _ziv_power_get_state_word();
        // A second expert without the power-manage property takes over g_expert here, so the
        // values of the managed one must be collected before this line.
        make_expert(Identity{});
        not_managed = g_expert->setPowerClient(true, g_child);
    });
    EXPECT_EQ(unknown, kQumbBadArgument);
    EXPECT_EQ(kinds_after_unknown, 1u) << "only the kind-1 record";
    EXPECT_EQ(added, 0u);
    EXPECT_EQ(word_with, idle);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(word_without, 4u) << "no next activity: the deepest";
    EXPECT_EQ(not_managed, kQumbUnsupported);
}

TEST_F(Expert, TheEndpointClientAnswersPingsAndForwardsStageNotifications) {
    using endpoint_test::FakeInterface;
    std::vector<uint8_t> ping_reply;
    // Each status starts away from its expected value, so the checks fail if the body stops before
    // reaching the calls.
    uint32_t ping_vectors = 0, ping_status = 1, stage_status = 1, short_status = 0;
    run([&] {
        Identity id;
        id.stage = 2;
        make_expert(id);
        auto* client = new LyxExpertEPClient(named("lyxexpert-opux"));
        ASSERT_TRUE(g_expert->attachClient(client, nullptr));
        g_notes.clear();
        FakeInterface interface;
        QumbEndpointCommand command = {};
        uint8_t a[3] = {1, 2, 3}, b[2] = {4, 5};
        Qumb_iovec v[2] = {{a, 3}, {b, 2}};
        // The two vectors have different lengths, so the reply shows that a ping keeps both the
        // bytes in order and the division into vectors.
        client->handleCommand(&interface, &command, 0, 0, v, 2);
        ping_reply = interface.reply;
        ping_vectors = interface.reply_vectors;
        ping_status = interface.last_status;
        uint32_t stage = 3;
        Qumb_iovec s{&stage, 4};
        client->handleCommand(&interface, &command, 0xC0, 0, &s, 1);
        stage_status = interface.last_status;
        // Only 2 of the 4 bytes are offered. The command must be refused and also send no message,
        // which is why a single stage message is expected at the end.
        Qumb_iovec shorter{&stage, 2};
        client->handleCommand(&interface, &command, 0xC0, 0, &shorter, 1);
        short_status = interface.last_status;
    });
    EXPECT_EQ(ping_status, 0u);
    EXPECT_EQ(ping_vectors, 2u);
    EXPECT_EQ(ping_reply, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(stage_status, 0u);
    EXPECT_EQ(short_status, kQumbBadArgument);
    std::vector<std::string> stage_messages;
    for (auto& n : g_notes)
        if (n.find("0x40004002") != std::string::npos) stage_messages.push_back(n);
    // The argument packs the new stage above the old one: 3 << 16 | 2 is 0x30002, where 2 is the
    // stage from the identity.
    EXPECT_EQ(stage_messages, (std::vector<std::string>{"message 0x40004002 0x30002"}));
}

}  // namespace

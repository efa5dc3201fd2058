// The property manager and relay: registration, typed set and get, apply,
// refusals by the owner's callback, listeners, the relay's cache; and the
// host's calls "A200"-"A206" with their record checks.
#include <cstring>
#include <string>
#include <vector>

#include "display/framebuffer/props/prop_mgr.h"
#include "display/pipeline/workloop/testing/gated_loop.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using qumb_test::lines_with;
using qumb_test::QumbTest;

// These ids are positions in the property table: 21 is enableDither, 11 backlightValue and 15
// GLBBrightnessLevel. The expected log lines below depend on those names.
constexpr GLB::RuntimeProperty kDither = 21;      // boolean
constexpr GLB::RuntimeProperty kBacklight = 11;   // u32
constexpr GLB::RuntimeProperty kBrightness = 15;  // IOFixed

// The callback and the listener both write here, so the order of the notes shows the order of the
// calls.
std::vector<std::string> g_notes;
// The status owner_callback returns: 0 accepts a change, anything else refuses it.
uint32_t g_refuse;

uint32_t owner_callback(void* a, GLB::PropBase* property, const GLB::PropBase::Args* args, void* b) {
    // The note holds the value as the callback sees it, before a refusal puts the old one back. A
    // trailing " ?" appears when the two contexts arrive swapped or wrong, which fails the
    // comparison of the notes.
    g_notes.push_back("callback " + std::to_string(property->id()) + " changed " + std::to_string(args->changed) +
                      " value " + std::to_string(property->value()) + (a == &g_notes && b == &g_refuse ? "" : " ?"));
    return g_refuse;
}

void listener(void*, GLB::PropBase* property) {
    g_notes.push_back("listener " + std::to_string(property->id()) + " value " + std::to_string(property->value()));
}

class PropertyManager : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // Both globals outlive a test, so notes or a refusal left by the previous one would leak
        // into the next.
        g_notes.clear();
        g_refuse = 0;
    }
};

// A manager on a pipeline gate with its relay, outside host mode.
struct Pipeline {
    GLB::UPWorkloop* loop;
    GLB::UPGate* gate;
    GLB::PropRelay* relay;
    GLB::PropMgr* manager;
    Pipeline() {
        glb_test::GatedLoop g = glb_test::make_gated_loop("glb_driver", 16);
        loop = g.loop;
        gate = g.gate;
        relay = new GLB::PropRelay(0);
        // Built without a relay on purpose of the order: attach below links both sides, and has to
        // run before add_all for the starting values to be cached.
        manager = new GLB::PropMgr(gate, nullptr);
        relay->attach(manager);
    }
    // The order of these calls fixes the relay's records: dither is record 0, backlight 1 and
    // brightness 2, which the tests index directly. Brightness starts at 0x10000, which is 1.0 in
    // 16.16, and has no callback, so it leaves no notes.
    void add_all() {
        manager->addTypedProp<GLB::kBoolean>(kDither, 1, owner_callback, &g_notes, &g_refuse);
        manager->addTypedProp<GLB::kUInt32>(kBacklight, 500, owner_callback, &g_notes, &g_refuse);
        manager->addTypedProp<GLB::kIOFixed>(kBrightness, 0x10000, nullptr, nullptr, nullptr);
    }
};

TEST_F(PropertyManager, RegistrationPublishesAndTellsTheOwner) {
    std::vector<std::pair<uint32_t, uint32_t>> cached;
    uint32_t kept = 0;
    run([&] {
        Pipeline p;
        p.add_all();
        // A second instance of an id is dropped; the first keeps its value.
        p.manager->addTypedProp<GLB::kUInt32>(kBacklight, 9, owner_callback, &g_notes, &g_refuse);
        kept = p.manager->getVal<GLB::kUInt32>(kBacklight);
        for (uint32_t i = 0; i < p.relay->cachedCount(); ++i)
            cached.emplace_back(p.relay->cachedRecord(i).id, p.relay->cachedRecord(i).value);
    });
    EXPECT_EQ(kept, 500u);
    // Two notes for four registrations: brightness has no callback, and the dropped second
    // backlight is deleted before its callback could run.
    EXPECT_EQ(g_notes, std::vector<std::string>({"callback 21 changed 1 value 1", "callback 11 changed 1 value 500"}));
    EXPECT_EQ(cached, (std::vector<std::pair<uint32_t, uint32_t>>{{21, 1}, {11, 500}, {15, 0x10000}}));
    EXPECT_EQ(lines_with("property backlightValue is multiply instanced (ignoring new instance)").size(), 1u);
}

TEST_F(PropertyManager, TypedSetsGetsAndApplies) {
    std::vector<uint32_t> got;
    run([&] {
        Pipeline p;
        p.add_all();
        // Drops the notes of the registration, so the last note checked below comes from a set.
        g_notes.clear();
        got.push_back(p.manager->setProp<GLB::kBoolean>(kDither, 0));
        got.push_back(p.manager->setProp<GLB::kBoolean>(kDither, 7));
        got.push_back(p.manager->getVal<GLB::kBoolean>(kDither));
        got.push_back(p.manager->setProp<GLB::kUInt32>(kDither, 3));  // wrong type
        got.push_back(p.manager->getVal<GLB::kUInt32>(kDither));
        // Id 40 is a 16.16 property, but the missing registration is found before its type is
        // compared, so the answer is not-found and not a mismatch.
        got.push_back(p.manager->setProp<GLB::kUInt32>(40, 3));  // never registered
        got.push_back(p.manager->applyProp(40, 1));
        got.push_back(p.manager->applyProp(kBrightness, 0x28000));
        got.push_back(p.manager->getVal<GLB::kIOFixed>(kBrightness));
        got.push_back(p.relay->cachedRecord(2).value);
    });
    // In call order: two accepted sets, the boolean 7 read back as 1, a wrong type refused and
    // read as 0, an unregistered id answered differently by setProp and applyProp, then 0x28000
    // (2.5) applied, read back and found in the relay.
    EXPECT_EQ(got, std::vector<uint32_t>({0, 0, 1, 0x8000000A, 0, 0x8000000B, 0x80000001, 0, 0x28000, 0x28000}));
    EXPECT_EQ(g_notes.back(), "callback 21 changed 1 value 1");  // 7 stored as 1
    EXPECT_EQ(lines_with("setProp: WARNING - type mismatch on enableDither").size(), 1u);
    EXPECT_EQ(lines_with("getVal: WARNING - type mismatch on enableDither").size(), 1u);
    EXPECT_EQ(lines_with("property not found: VRRDivisor").size(), 1u);
}

TEST_F(PropertyManager, ARefusedChangeKeepsTheOldValueAndStillTellsListeners) {
    uint32_t status = 0, value = 0, same = 0;
    run([&] {
        Pipeline p;
        p.add_all();
        p.manager->find(kBacklight)->addListener(listener, nullptr);
        g_notes.clear();
        // Set after add_all, so the registrations are accepted and just the sets below are
        // refused.
        g_refuse = 0x80000006;
        status = p.manager->setProp<GLB::kUInt32>(kBacklight, 600);
        value = p.manager->getVal<GLB::kUInt32>(kBacklight);
        // The refused 600 has been undone, so 500 is the current value. The callback still runs
        // with changed 0 and its refusal still comes back.
        same = p.manager->setProp<GLB::kUInt32>(kBacklight, 500);  // no change asked: no listener
    });
    EXPECT_EQ(status, 0x80000006u);
    EXPECT_EQ(same, 0x80000006u);
    EXPECT_EQ(value, 500u);
    EXPECT_EQ(g_notes, std::vector<std::string>({"callback 11 changed 1 value 600", "listener 11 value 500",
                                                 "callback 11 changed 0 value 500"}));
}

TEST_F(PropertyManager, AHeldBackChangeIsCachedInHostMode) {
    uint32_t count = 0, value = 0;
    run([&] {
        Pipeline p;
        p.add_all();
        // Switched on after add_all, so the three starting values are already cached when 42
        // arrives and replaces record 1.
        p.relay->setHostMode(true);
        p.relay->setHoldBack([](void*) { return true; }, nullptr);
        p.manager->setProp<GLB::kUInt32>(kBacklight, 42);
        count = p.relay->cachedCount();
        value = p.relay->cachedRecord(1).value;
    });
    EXPECT_EQ(count, 3u);  // the newest value replaced the record
    EXPECT_EQ(value, 42u);
}

// ---- the host's calls ----

struct HostCall {
    const char* selector;
    std::vector<uint8_t> input;
    uint32_t outputSize;
    std::vector<uint8_t> output;
};

// Copied in the machine's own byte order, as the handlers do with memcpy.
std::vector<uint8_t> word(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// The eight-byte layout "A201" to "A203" read: the id at 0, three unused bytes, the value at 4.
std::vector<uint8_t> record(uint8_t id, uint32_t value) {
    std::vector<uint8_t> bytes = {id, 0, 0, 0};
    std::vector<uint8_t> v = word(value);
    bytes.insert(bytes.end(), v.begin(), v.end());
    return bytes;
}

std::vector<uint8_t> call(LinkState* link, const HostCall& c) {
    // Filled with 0xEE so that bytes the handler leaves alone can be told from zeros it wrote.
    std::vector<uint8_t> output(c.outputSize, 0xEE);
    // fourcc takes a reference to an array of five chars, so the selector must be four characters
    // and the terminator.
    LinkHandler handler = link_rpc_lookup(GLB::fourcc(*reinterpret_cast<const char(*)[5]>(c.selector)));
    EXPECT_EQ(handler(link, c.input.data(), uint32_t(c.input.size()), output.data(), c.outputSize), 0u);
    return output;
}

TEST_F(PropertyManager, HostCallsAnswerWithCategoriesAndValues) {
    // The calls run in this order on one pipeline, so each getter reads what an earlier setter
    // left. "A200" needs five bytes, the id at 0 and a one-byte value at 4; with four it answers
    // category 4. The reply area of eight bytes shows that a setter writes just four. An empty
    // input is read as property 0 and refused for its length.
    const std::vector<HostCall> calls = {
        {"A200", {kDither, 0, 0, 0, 0}, 4, word(0)},  // dither off
        {"A204", {kDither}, 1, {0}},
        {"A201", record(kBacklight, 800), 4, word(0)},
        {"A205", {kBacklight}, 4, word(800)},
        {"A202", record(kBrightness, 0x8000), 4, word(0)},
        {"A206", {kBrightness}, 4, word(0x8000)},
        {"A203", record(kDither, 5), 4, word(0)},  // raw 5: on
        {"A204", {kDither}, 1, {1}},
        {"A201", record(kDither, 1), 4, word(1)},  // wrong type
        {"A201", record(40, 1), 4, word(2)},       // never registered
        {"A203", record(40, 1), 4, word(4)},
        {"A201", record(146, 1), 4, word(2)},  // outside the enumeration: not found
        {"A203", record(255, 1), 4, word(4)},
        {"A205", {200}, 4, word(0)},
        {"A200", {kDither, 0, 0, 0}, 4, word(4)},                         // a byte short
        {"A201", {kBacklight}, 8, {4, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}},  // no value
        {"A205", {}, 4, word(0)},
    };
    std::vector<std::vector<uint8_t>> got;
    run([&] {
        GLB::registerPropertyCallees();
        Pipeline p;
        p.add_all();
        LinkState link = {};
        // Must match the instance Pipeline gives its relay, since the handlers find the relay by
        // this number.
        link.instance = 0;
        for (const HostCall& c : calls) got.push_back(call(&link, c));
    });
    ASSERT_EQ(got.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(got[i], calls[i].output) << i << " " << calls[i].selector;
}

// A reply area shorter than its record (one byte short, or none) is the
// host's mistake: what there is comes back zeroed, nothing is set, the stub
// answers the link's short-reply status (an error reply, not a stop) and the
// firmware goes on.
TEST_F(PropertyManager, AReplyTooShortForItsRecordIsRefusedWithZeros) {
    struct Case {
        const char* selector;
        std::vector<uint8_t> input;
        uint32_t room;
    };
    // Each room is below the record's reply size, which is one byte for "A204" and four for the
    // others. The inputs are long enough, so the reply size alone causes the refusal.
    const Case cases[] = {
        {"A200", {kDither, 1, 0, 0, 1}, 3},
        {"A201", record(kBacklight, 900), 3},
        {"A202", record(kBrightness, 1), 0},
        {"A203", record(kDither, 5), 3},
        {"A204", {kDither}, 0},
        {"A205", {kBacklight}, 3},
        {"A206", {kBrightness}, 2},
    };
    std::vector<std::vector<uint8_t>> got;
    uint32_t backlight = 0;
    run([&] {
        GLB::registerPropertyCallees();
        Pipeline p;
        p.add_all();
        LinkState link = {};
        for (const Case& c : cases) {
            std::vector<uint8_t> output(c.room, 0xEE);
            LinkHandler handler = link_rpc_lookup(GLB::fourcc(*reinterpret_cast<const char(*)[5]>(c.selector)));
            EXPECT_EQ(
                handler(&link, c.input.data(), uint32_t(c.input.size()), c.room ? output.data() : nullptr, c.room),
                kLinkReplyTooShort);
            got.push_back(output);
        }
        // Reads the backlight back through a call with enough room, to show that the refused 900
        // never reached the property.
        std::vector<uint8_t> value = call(&link, {"A205", {kBacklight}, 4, {}});
        std::memcpy(&backlight, value.data(), 4);
    });
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], std::vector<uint8_t>(cases[i].room, 0)) << cases[i].selector;
    EXPECT_NE(backlight, 900u) << "the refused setter set nothing";
    // Exactly one refusal line per selector, so a handler that logs twice or not at all fails too.
    for (const Case& c : cases)
        EXPECT_EQ(qumb_test::lines_with(std::string("GLB ") + c.selector + ": refused: reply of").size(), 1u)
            << c.selector;
}

TEST_F(PropertyManager, ACallForAnInstanceWithNoRelayStops) {
    std::string message = run_to_halt([] {
        GLB::registerPropertyCallees();
        Pipeline p;
        LinkState link = {};
        // Pipeline registers its relay as instance 0, so looking up instance 3 finds none and
        // halts. Input and output sizes are valid, so the call gets past the record checks to that
        // lookup.
        link.instance = 3;
        uint8_t input[1] = {kBacklight};
        uint8_t output[4];
        link_rpc_lookup(GLB::fourcc("A205"))(&link, input, 1, output, 4);
    });
    EXPECT_NE(message.find("no instance for instance ID: 3"), std::string::npos) << message;
}

}  // namespace

// The display's power-manager nodes, switched through the power-manager
// service as the display service's boot properties name them; what the
// properties get wrong is logged and switches nothing.
#include <ctype.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "display/pipeline/service/display_service.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/platform/pmgr_library.h"
#include "display/runtime/platform/pmgr_service.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using qumb_test::lines_with;
using qumb_test::QumbTest;
using Writes = std::vector<std::pair<uint64_t, uint32_t>>;

// Each word becomes four bytes of raw data, so {83, 79} is stored as an 8-byte property. The
// reference from withBytes is dropped once the dictionary has been given the object.
void set_words(QumbDictionary* d, const char* key, std::initializer_list<uint32_t> words) {
    std::vector<uint32_t> w(words);
    QumbData* data = QumbData::withBytes(w.data(), uint32_t(w.size() * 4));
    d->setObject(key, data);
    data->release();
}

// Walks the power manager's map up to the entry with index 0, which ends it, so index 0 itself
// cannot be looked up. A node without an entry gives ~0ull, which the tests take to mean that it
// has no state register.
uint64_t state_offset(uint32_t index) {
    for (const PmgrMapEntry* e = pmgr_map(); e->index; ++e)
        if (e->index == index) return e->stateOffset;
    return ~0ull;
}

// The board's display node: eight nodes, two of them virtual (123, 124).
constexpr std::initializer_list<uint32_t> kNodes = {83, 79, 80, 81, 82, 123, 84, 124};

// Runs the display service on a simulated board and keeps what was written to the power-state
// registers. A test calls start once: offsets_, statesOn_ and statesOff_ are appended to and not
// cleared, so a second call would leave sixteen entries where eight are expected.
class PowerNodes : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Starts the display with `properties` (and a power manager unless
    // told not to), then turns its power off: the state writes of each.
    void start(std::function<void(QumbDictionary*)> properties, bool withPmgr = true) {
        // An ASSERT that fails in here leaves only this lambda. The test body still goes on, with
        // whatever was recorded up to then.
        run([&] {
            if (withPmgr) {
                auto* pmgr = new PMGRService(nullptr);
                pmgr->init(nullptr);
                ASSERT_TRUE(pmgr->start(nullptr));
                // The hook runs when the power manager has started but no display exists yet, so a
                // test can set the state that the display finds at boot.
                if (early_) early_(pmgr);
            }
            QumbDictionary* d = QumbDictionary::create();
            properties(d);
            auto* display = new CorvaneLyxDisplayService(d);
            display->init(nullptr);
            // Drops the writes made by the power manager's start and by early_, so that on_ holds
            // only what the display's own start writes.
            board_->pmgr().clear_writes();
            ASSERT_TRUE(display->start(nullptr));
            on_ = board_->pmgr().state_writes();
            for (uint32_t node : kNodes) offsets_.push_back(state_offset(node));
            // A node without a register is recorded as 0 rather than skipped, which keeps index i
            // here the same node as kNodes[i].
            for (uint64_t offset : offsets_) statesOn_.push_back(offset == ~0ull ? 0 : board_->pmgr().state(offset));
            // Cleared again so that off_ holds the power-off alone, without the writes already
            // copied to on_.
            board_->pmgr().clear_writes();
            static_cast<GLB::UnifiedPipeline*>(display->pipeline())->set_display_power(false);
            off_ = board_->pmgr().state_writes();
            for (uint64_t offset : offsets_) statesOff_.push_back(offset == ~0ull ? 0 : board_->pmgr().state(offset));
        });
    }
    std::unique_ptr<sim::GlazonBoard> board_;
    // Each pair is a register offset and the value written to it, in the order of the writes.
    Writes on_, off_;
    std::vector<uint64_t> offsets_;
    std::vector<uint32_t> statesOn_, statesOff_;
    // Empty unless a test sets it, which it must do before calling start.
    std::function<void(PMGRService*)> early_;
};

TEST_F(PowerNodes, ASplitDisplaySwitchesEveryListedNodeInOrder) {
    start([](QumbDictionary* d) {
        set_words(d, "power-node-split", {1});
        set_words(d, "power-gates-len-disp0", {8});
        set_words(d, "power-gates-disp0", kNodes);
        // The plain property is present too and names a node outside the list. The first write is
        // expected at node 83, the head of power-gates-disp0, so the split list is the one that
        // counts here.
        set_words(d, "power-gates", {90});
    });
    // The real nodes (not 123 and 124) have registers: on, then off.
    std::vector<uint32_t> on, off(8, 0);
    // For kNodes this gives F, F, F, F, F, 0, F, 0: the sixth and eighth entries are the virtual
    // nodes.
    for (uint64_t offset : offsets_) on.push_back(offset == ~0ull ? 0 : 0xF);
    EXPECT_EQ(statesOn_, on);
    EXPECT_EQ(statesOff_, off);
    // Must stop the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(on_.empty());
    EXPECT_EQ(on_.front(), (std::pair<uint64_t, uint32_t>{offsets_[0], 0xF})) << "the list's first node first";
    EXPECT_EQ(lines_with("deviceEnabledAtBoot? 0").size(), 1u);
    EXPECT_TRUE(lines_with("cannot control power").empty());
}

TEST_F(PowerNodes, ASingleNodeDisplaySwitchesItsPowerGate) {
    start([](QumbDictionary* d) { set_words(d, "power-gates", {83}); });
    // Compares the whole list, so a second write or another register would fail. offsets_[0]
    // belongs to node 83 because kNodes begins with it.
    EXPECT_EQ(on_, (Writes{{offsets_[0], 0xF}}));
    EXPECT_EQ(off_, (Writes{{offsets_[0], 0}}));
    EXPECT_EQ(lines_with("deviceEnabledAtBoot? 0").size(), 1u);
}

TEST_F(PowerNodes, ANodeAlreadyOnCountsAsEnabledAtBoot) {
    // Goes through the power manager itself, so the register already reads 0xF when the display
    // looks at it.
    early_ = [](PMGRService* pmgr) { pmgr->pmgrSetPowerState(83, 0xF); };
    start([](QumbDictionary* d) { set_words(d, "power-gates", {83}); });
    EXPECT_EQ(lines_with("deviceEnabledAtBoot? 1").size(), 1u);
    // The hook's own write was cleared before the display started, so an empty list means the
    // start did not switch the node again.
    EXPECT_TRUE(on_.empty()) << "switched on before the start";
}

// One wrong set of properties and the log line that must explain it. The name is also used to
// build the test's name, so it must stay unique once its spaces are removed.
struct BadCase {
    const char* name;
    std::function<void(QumbDictionary*)> properties;
    bool withPmgr;
    const char* line;
};

const BadCase kBadCases[] = {
    {"no power manager", [](QumbDictionary* d) { set_words(d, "power-gates", {83}); }, false,
     "GLB: PMGR Service not matched - cannot control power from Lyx!"},
    {"no power gate", [](QumbDictionary*) {}, true,
     "GLB: power-gates EDT entry missing - cannot control power from Lyx!"},
    {"split without a length",
     [](QumbDictionary* d) {
         set_words(d, "power-node-split", {1});
         set_words(d, "power-gates-disp0", {83});
     },
     true, "GLB: power-gates-len-disp0 EDT entry missing - cannot control power from Lyx!"},
    {"split of no nodes",
     [](QumbDictionary* d) {
         set_words(d, "power-node-split", {1});
         set_words(d, "power-gates-len-disp0", {0});
     },
     true, "GLB: 0 nodes found for power-gates-disp0"},
    {"list shorter than its length",
     [](QumbDictionary* d) {
         set_words(d, "power-node-split", {1});
         // Three nodes are promised and two are listed. The next case has the opposite mismatch,
         // one promised and two listed, and both end in the same log line.
         set_words(d, "power-gates-len-disp0", {3});
         set_words(d, "power-gates-disp0", {83, 79});
     },
     true, "GLB: power-gates-disp0 EDT entry missing / node_count mismatch"},
    {"list longer than its length",
     [](QumbDictionary* d) {
         set_words(d, "power-node-split", {1});
         set_words(d, "power-gates-len-disp0", {1});
         set_words(d, "power-gates-disp0", {83, 79});
     },
     true, "GLB: power-gates-disp0 EDT entry missing / node_count mismatch"},
    {"more nodes than a display has",
     [](QumbDictionary* d) {
         set_words(d, "power-node-split", {1});
         // Length and list agree here, so it is the count of 17 that gets refused, with the same
         // line as a mismatch.
         set_words(d, "power-gates-len-disp0", {17});
         set_words(d, "power-gates-disp0", {83, 83, 83, 83, 83, 83, 83, 83, 83, 83, 83, 83, 83, 83, 83, 83, 83});
     },
     true, "GLB: power-gates-disp0 EDT entry missing / node_count mismatch"},
};

// GoogleTest finds this by argument lookup and prints the case's name on a failure; without it the
// struct would be shown as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the existing fixture, so the refused cases go through the same start as
// the good ones.
class PowerNodesRefused : public PowerNodes, public ::testing::WithParamInterface<BadCase> {};

TEST_P(PowerNodesRefused, SwitchNothingAndSayWhy) {
    start(GetParam().properties, GetParam().withPmgr);
    EXPECT_TRUE(on_.empty());
    // The later power-off must write nothing either: a refused configuration leaves no node behind
    // to switch.
    EXPECT_TRUE(off_.empty());
    EXPECT_FALSE(lines_with(GetParam().line).empty());
}

INSTANTIATE_TEST_SUITE_P(PropertiesThatDoNotNameTheNodes, PowerNodesRefused, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) {
                             // GoogleTest allows no spaces in a parameter's name, so only letters
                             // and digits are kept: "no power gate" becomes "nopowergate". The
                             // cast is needed because isalnum is undefined for negative values.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (isalnum(uint8_t(*c))) name += *c;
                             return name;
                         });

}  // namespace

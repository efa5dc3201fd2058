// The SAC controller between the host (the host model on its endpoint)
// and agile displays played by fakes.
#include "display/av/sac/tests/sac_host.h"
#include "display/av/service/lyx_av_service.h"
#include "display/dp/tx/agile/lyx_dp_link_rate_tables.h"
#include "display/dp/tx/sac/corvane_lyx_dp_display_sac_controller.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/host_read.h"
#include "display/runtime/testing/qumb_test.h"

// An agile display: its tables and what it was asked to select.
class FakeAgileDisplay : public LyxAVService {
    QUMB_DECLARE_CLASS(FakeAgileDisplay)
public:
    LyxDPSACAggressorTable* cdi = nullptr;
    LyxDPAgileLinkRateTable* edp = nullptr;
    std::vector<uint32_t> cdiSelections, edpSelections;
    // What the display answers to a selection; a test sets a nonzero code to play a refusal.
    uint32_t cdiStatus = 0, edpStatus = 0;
};
QUMB_DEFINE_CLASS(FakeAgileDisplay, LyxAVService)

namespace {

using namespace sac_test;
using qumb_test::QumbTest;

// Replaces the five calls that the controller makes on a display, so that its own queueing, gating
// and table logic runs unchanged against the fakes.
class Controller : public CorvaneLyxDPDisplaySACController {
protected:
    static FakeAgileDisplay* fake(QumbService* s) { return qumb_cast<FakeAgileDisplay>(s); }
    QumbService* castToAgileDisplay(QumbService* s) override { return s ? fake(s) : nullptr; }
    LyxDPSACAggressorTable* copyCDIAggressorTable(QumbService* s) override {
        LyxDPSACAggressorTable* t = fake(s)->cdi;
        // The controller takes over one reference with each copy. Without this retain its release
        // would use up the fake's own reference.
        if (t) t->retain();
        return t;
    }
    LyxDPAgileLinkRateTable* copyEDPAggressorTable(QumbService* s) override {
        LyxDPAgileLinkRateTable* t = fake(s)->edp;
        if (t) t->retain();
        return t;
    }
    uint32_t selectDisplayCDIAggressor(QumbService* s, uint32_t index) override {
        fake(s)->cdiSelections.push_back(index);
        return fake(s)->cdiStatus;
    }
    uint32_t selectDisplayEDPAggressor(QumbService* s, uint32_t index) override {
        fake(s)->edpSelections.push_back(index);
        return fake(s)->edpStatus;
    }
};

// Each provider gets a workloop of its own, named like the provider.
QumbService* newProvider(const char* name) {
    QumbService* provider = qumb_create<QumbService>(name);
    provider->setWorkloop(QumbWorkloop::create(nullptr, name, 16384));
    return provider;
}

// A published agile display: CDI rows {1 GHz, 1.5 MHz} and {2 GHz, 3 MHz}
// (and a third, or none); eDP rows of (link rate, aggressor, width).
FakeAgileDisplay* publishDisplay(uint32_t cdiRows = 2) {
    auto* d = new FakeAgileDisplay();
    EXPECT_NE(newProvider("panel")->attachClient(d, nullptr), nullptr);
    // With 0 rows cdi stays null, which plays a panel without CDI clocking. With 3 the table
    // differs from the usual 2 rows, so it cannot match one that the host already has.
    if (cdiRows) {
        d->cdi = LyxDPSACAggressorTable::withCapacity(cdiRows);
        d->cdi->addRow(1'000'000'000ull, 1'500'000);
        d->cdi->addRow(2'000'000'000ull, 3'000'000);
        if (cdiRows > 2) d->cdi->addRow(3'000'000'000ull, 1);
    }
    d->edp = LyxDPAgileLinkRateTable::withCapacity(3);
    d->edp->addRow(5'400'000'000ull, 2'412'000'000ull, 20'000'000);
    d->edp->addRow(5'562'000'000ull, 2'437'000'000ull, 20'000'000);
    d->edp->addRow(5'670'000'000ull, 5'180'000'000ull, 40'000'000);
    // Published only now, with its tables filled in, because the controller may ask for them as
    // soon as it hears of the display.
    d->registerService(0);
    return d;
}

// Display changes and the tables that follow them are handled after the call that caused them has
// returned, so checks on their outcome wait here first.
void settle() { ZIV_scheduler_pause(20000); }

// host stays null when the controller did not start or has no endpoint client, so each test that
// uses a Rig first asserts both started and host.
struct Rig {
    Controller* controller = new Controller();
    SACHost* host = nullptr;
    bool started;
    Rig() {
        // Set before the controller starts, since start loads its log settings; some tests count
        // logged lines.
        const char args[] = "av_controller_level=6";  // information and failures logged
        boot_args_set(args, sizeof args);
        LyxAVLogRebuildForTesting();
        started = newProvider("root-nub")->attachClient(controller, nullptr) != nullptr;
        if (!started || !controller->endpointClient()) return;
        host = new SACHost(controller->endpointClient());
        host->ready();
    }
    // Goes through the host's endpoint rather than calling the controller, so the result is the
    // status that the host would see.
    uint32_t select(uint32_t lcd, uint32_t index) { return host->command(Peer::select_command(lcd, index)); }
};

// Reads the published property, which runs serializeState, and gives null if the state or the
// domain is absent.
QumbDictionary* domainState(QumbService* controller, const char* domain) {
    auto* state = qumb_cast<QumbDictionary>(qumb_test::hostRead(controller, "SlowAdaptiveClockingState"));
    return state ? qumb_cast<QumbDictionary>(state->getObject(domain)) : nullptr;
}
uint64_t number(QumbDictionary* d, const char* key) {
    auto* n = d ? qumb_cast<QumbNumber>(d->getObject(key)) : nullptr;
    // A missing key or a null dictionary reads as all ones, so a comparison with a small expected
    // value fails instead of crashing.
    return n ? n->getValue() : ~0ull;
}

class SACControllerTest : public QumbTest {};

TEST_F(SACControllerTest, TablesGoToTheHostOnceItsBootIsComplete) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started && r.host);
            // The endpoint client has taken over the controller's workloop, which puts host
            // commands and display changes behind one gate.
            EXPECT_EQ(r.controller->sacWorkloop(), r.controller->endpointClient()->getWorkloop());
            for (const char* domain : {"CDI", "EDP"}) {
                QumbDictionary* d = domainState(r.controller, domain);
                ASSERT_NE(d, nullptr);
                // Enabled is the only key: without a table there is neither an Index nor an
                // AggressorTable.
                EXPECT_EQ(d->getCount(), 1u);
                EXPECT_EQ(number(d, "Enabled"), 0u);
            }
            // Another AV service is no agile display: it counts as none.
            auto* other = new LyxAVService();
            ASSERT_NE(newProvider("dp")->attachClient(other, nullptr), nullptr);
            FakeAgileDisplay* display = publishDisplay();
            settle();
            EXPECT_EQ(r.controller->display(), display);
            // Published after the agile display, so this is the newest change; its cast gives null
            // and the display that was current goes.
            other->registerService(0);
            settle();
            EXPECT_EQ(r.controller->display(), nullptr);
            // Registering again publishes the same display again.
            display->registerService(0);
            settle();
            EXPECT_EQ(r.controller->display(), display);
            EXPECT_TRUE(r.host->functions.empty());  // nothing before the host's boot is complete

            // The display is already current, so the replay that this command queues is what sends
            // the tables.
            EXPECT_EQ(r.host->command(Peer::boot_complete_command()), 0u);
            settle();
            ASSERT_EQ(r.host->functions.size(), 2u);
            // CDI goes out before eDP.
            EXPECT_EQ(r.host->functions[0].domain, 0u);
            EXPECT_EQ(r.host->functions[0].rows,
                      (std::vector<Peer::Row>{{1'000'000'000ull, 1'500'000}, {2'000'000'000ull, 3'000'000}}));
            EXPECT_EQ(r.host->functions[1].domain, 1u);
            EXPECT_EQ(r.host->functions[1].rows.size(), 3u);
            // The host gets the aggressor and the noise width of an eDP row, not its link rate:
            // the third row arrives as 5.18 GHz and 40 MHz, without the 5.67 GHz.
            EXPECT_EQ(r.host->functions[1].rows[2], (Peer::Row{5'180'000'000ull, 40'000'000}));
            // The row count stands for no selection: 2 for the CDI table, 3 for the eDP one.
            EXPECT_EQ(r.controller->cdiAggressorIndex(), 2u);  // nothing selected
            EXPECT_EQ(r.controller->edpAggressorIndex(), 3u);
            QumbDictionary* edp = domainState(r.controller, "EDP");
            EXPECT_EQ(number(edp, "Enabled"), 1u);
            EXPECT_EQ(number(edp, "Index"), 3u);
            auto* table = edp ? qumb_cast<QumbDictionary>(edp->getObject("AggressorTable")) : nullptr;
            EXPECT_EQ(number(table, "Count"), 3u);

            // A second boot-complete replays the display: the tables are not sent again.
            EXPECT_EQ(r.host->command(Peer::boot_complete_command()), 0u);
            settle();
            EXPECT_EQ(r.host->functions.size(), 2u);
            // The streamed message is evaluated only when the check fails, so front is not called
            // on an empty list.
            EXPECT_TRUE(r.host->errors.empty()) << r.host->errors.front();
        },
        5000000);
}

TEST_F(SACControllerTest, SelectionsReachTheDisplayAndOutliveIt) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started && r.host);
            // With no table held the answer is that the domain is unsupported, even though 0 would
            // be a valid row later.
            EXPECT_EQ(r.select(0, 0), 0xe00002c7u);  // no table yet
            EXPECT_EQ(r.select(1, 0), 0xe00002c7u);
            FakeAgileDisplay* display = publishDisplay();
            // Whether the display becomes current before or after the boot flag is set, its tables
            // go out once: either the replay or the queued change itself sends them.
            EXPECT_EQ(r.host->command(Peer::boot_complete_command()), 0u);
            settle();

            // The cases build on each other: cdiIndex and edpIndex are the values after the case,
            // starting from 2 and 3, where nothing is selected.
            struct Case {
                uint32_t lcd, index, cdiStatus, edpStatus, status, cdiIndex, edpIndex;
            } cases[] = {
                {0, 2, 0, 0, 0xe00002c2, 2, 3},  // past the 2 CDI rows
                {1, 3, 0, 0, 0xe00002c2, 2, 3},  // past the 3 eDP rows
                {2, 0, 0, 0, 0xe00002c2, 2, 3},  // no such LCD
                {0, 1, 0, 0, 0, 1, 3},
                {0, 0, 0xe00002bc, 0, 0xe00002bc, 1, 3},  // a refused CDI row keeps the old one
                {1, 2, 0, 0xe00002bc, 0xe00002bc, 1, 2},  // a refused eDP row is kept
                {1, 1, 0, 0, 0, 1, 1},
            };
            for (const Case& c : cases) {
                display->cdiStatus = c.cdiStatus;
                display->edpStatus = c.edpStatus;
                EXPECT_EQ(r.select(c.lcd, c.index), c.status) << c.lcd << "/" << c.index;
                EXPECT_EQ(r.controller->cdiAggressorIndex(), c.cdiIndex) << c.lcd << "/" << c.index;
                EXPECT_EQ(r.controller->edpAggressorIndex(), c.edpIndex) << c.lcd << "/" << c.index;
            }
            // Only requests that passed the LCD and range checks reached the display. The refused
            // ones, CDI row 0 and eDP row 2, are among them.
            EXPECT_EQ(display->cdiSelections, (std::vector<uint32_t>{1, 0}));
            EXPECT_EQ(display->edpSelections, (std::vector<uint32_t>{2, 1}));

            // Without a display a selection is only kept.
            display->terminate();
            settle();
            EXPECT_EQ(r.controller->display(), nullptr);
            // Succeeds on the range check alone, as the table outlives the display it came from.
            EXPECT_EQ(r.select(0, 0), 0u);
            EXPECT_EQ(r.controller->cdiAggressorIndex(), 0u);

            // The next display gets the kept rows, and the host no second table.
            FakeAgileDisplay* next = publishDisplay();
            settle();
            EXPECT_EQ(r.controller->display(), next);
            // The new display's tables have equal rows, so the kept indices fit them: CDI row 0,
            // chosen while no display was there, and eDP row 1.
            EXPECT_EQ(next->cdiSelections, (std::vector<uint32_t>{0}));
            EXPECT_EQ(next->edpSelections, (std::vector<uint32_t>{1}));
            EXPECT_EQ(r.host->functions.size(), 2u);
            EXPECT_EQ(qumb_test::lines_with("differs").size(), 0u);

            // A display whose CDI table is not the host's gets no CDI row.
            next->terminate();
            settle();
            FakeAgileDisplay* other = publishDisplay(3);
            settle();
            EXPECT_TRUE(other->cdiSelections.empty());
            // The domains are compared separately: the eDP tables still match, so row 1 is applied
            // although the CDI tables have 3 rows against 2.
            EXPECT_EQ(other->edpSelections, (std::vector<uint32_t>{1}));
            EXPECT_EQ(qumb_test::lines_with("display's CDI aggressor table differs").size(), 1u);
            EXPECT_TRUE(r.host->errors.empty()) << r.host->errors.front();
        },
        5000000);
}

TEST_F(SACControllerTest, OnlyTheNewestDisplayChangeCounts) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started && r.host);
            std::vector<FakeAgileDisplay*> displays;
            // Ten displays against a queue of 8 places, all without a CDI table.
            for (int i = 0; i < 10; ++i) displays.push_back(publishDisplay(0));
            settle();
            // Changes made while the controller is busy: more than the queue
            // holds, and a display that goes before it ever became current.
            r.controller->sacWorkloop()->runAction([&] {
                // Running in the gate holds setDisplayAsync's change back, so the entries pile up.
                // The ninth and tenth push out the first two, and the drain then keeps the tenth.
                for (FakeAgileDisplay* d : displays) r.controller->handleDisplayPublish(d);
                return 0u;
            });
            settle();
            EXPECT_EQ(r.controller->display(), displays.back());
            r.controller->sacWorkloop()->runAction([&] {
                r.controller->handleDisplayPublish(displays[0]);
                // The current display is still the tenth, so only lastQueued_ can match this one.
                // The termination queues a null behind it, and the drain ends with none.
                r.controller->handleDisplayTerminate(displays[0]);
                return 0u;
            });
            settle();
            EXPECT_EQ(r.controller->display(), nullptr);

            // A display without CDI: its eDP table alone goes to the host.
            r.controller->handleDisplayPublish(displays[1]);
            EXPECT_EQ(r.host->command(Peer::boot_complete_command()), 0u);
            settle();
            // Exactly one line, because initDomain runs for this display only once the boot flag
            // is set.
            EXPECT_EQ(qumb_test::lines_with("display does not support CDI Agile Clocking").size(), 1u);
            ASSERT_EQ(r.host->functions.size(), 1u);
            EXPECT_EQ(r.host->functions[0].domain, 1u);
            // CDI stays unsupported after the eDP table was sent, since each domain holds its own
            // table.
            EXPECT_EQ(r.select(0, 0), 0xe00002c7u);
        },
        5000000);
}

TEST_F(SACControllerTest, AHostThatSelectsAsSoonAsItHasATable) {
    run(
        [] {
            Rig r;
            ASSERT_TRUE(r.started && r.host);
            FakeAgileDisplay* display = publishDisplay();
            settle();
            std::vector<uint32_t> statuses;
            r.host->afterAnswer = [&] {
                // Only the first answer selects; once the statuses are recorded, later calls
                // return here.
                if (!statuses.empty()) return;
                statuses.push_back(r.select(0, 1));
                statuses.push_back(r.select(1, 2));
            };
            EXPECT_EQ(r.host->command(Peer::boot_complete_command()), 0u);
            settle();
            // The eDP table may not have gone out yet when its row is asked for.
            ASSERT_EQ(statuses.size(), 2u);
            EXPECT_EQ(statuses[0], 0u);
            EXPECT_EQ(display->cdiSelections, (std::vector<uint32_t>{1}));
            // The choice survives because the controller stores its row count as the index before
            // it sends the table; stored afterwards, the 2 would replace this 1.
            EXPECT_EQ(r.controller->cdiAggressorIndex(), 1u);
            EXPECT_EQ(r.host->functions.size(), 2u);
        },
        5000000);
}

TEST_F(SACControllerTest, ATerminatedControllerIsFreedWithADisplayChangeQueued) {
    run(
        [] {
            // Taken before the controller is made, so the comparison at the end does not depend on
            // how many others are alive.
            uint32_t controllers = CorvaneLyxDPDisplaySACController::classTypeName()->count;
            auto* controller = new Controller();
            ASSERT_NE(newProvider("root-nub")->attachClient(controller, nullptr), nullptr);
            FakeAgileDisplay* display = publishDisplay();
            settle();
            EXPECT_EQ(controller->display(), display);
            // All three steps share one turn in the gate, so the queued change cannot become
            // current before the controller is terminated.
            controller->sacWorkloop()->runAction([&] {
                controller->handleDisplayPublish(display);  // still queued when the controller goes
                controller->release();                      // its provider holds it
                controller->terminate();
                return 0u;
            });
            settle();
            // Back at the earlier count: the queued change neither kept the controller alive nor
            // stopped its free.
            EXPECT_EQ(CorvaneLyxDPDisplaySACController::classTypeName()->count, controllers);
        },
        5000000);
}

}  // namespace

// The SAC controller with the agile display on the simulated panel and
// the host model on the controller's endpoint.
#include "display/av/sac/tests/sac_host.h"
#include "display/dp/tx/sac/corvane_lyx_dp_display_sac_controller.h"
#include "display/dp/tx/tests/panel_fixture.h"

namespace {

using namespace panel_test;
using sac_test::Peer;
using sac_test::SACHost;

// Brings the agile display up on the simulated panel, attaches the SAC controller to a bare
// provider nub, and lets the host model talk to the controller's endpoint. The order matters: the
// display is registered before the controller exists, the host reports ready and boot complete,
// and only then are rows selected. Results are copied into locals inside the run body and checked
// after it ends.
class SACPanel : public PanelTest {};

// The display is published before the controller starts: the controller
// hears of it during its own start.
TEST_F(SACPanel, ThePanelsTablesReachTheHostAndTheHostsCDIRowReachesThePanel) {
    std::vector<Peer::AggressorFunction> functions;
    std::vector<std::string> errors;
    std::vector<sim::GlazonDPSink::Write> writes;
    bool tracked = false;
    // An ASSERT inside the run body leaves only the lambda, so these start at values the later
    // checks reject.
    uint32_t boot = 9, select = 9, refused = 0, cdiIndex = 9;
    run([&] {
        auto* display = startOn<CorvaneLyxAgileDPDisplay>(buildPanel());
        ASSERT_NE(display, nullptr);
        display->registerService(0);
        auto* controller = new CorvaneLyxDPDisplaySACController(named("lyxav-sac-controller"));
        QumbService* nub = qumb_create<QumbService>("sac-provider");
        nub->setWorkloop(QumbWorkloop::create(nullptr, "sac-provider", 16384));
        ASSERT_NE(nub->attachClient(controller, nullptr), nullptr);
        SACHost host(controller->endpointClient());
        host.ready();
        QumbSleepMilliseconds(20);
        tracked = controller->display() == display;
        boot = host.command(Peer::boot_complete_command());
        QumbSleepMilliseconds(50);
        // Writes made during start are dropped here, so the list read below holds only what the
        // two selections cause.
        panel_.clear_writes();
        // Domain 0 is the CDI table; row 2 of its five rows is 142 MHz.
        select = host.command(Peer::select_command(0, 2));
        refused = host.command(Peer::select_command(1, 1));  // one eDP row
        QumbSleepMilliseconds(20);
        cdiIndex = display->cdiCurrentIndex();
        writes = panel_.writes();
        functions = host.functions;
        errors = host.errors;
    });
    EXPECT_TRUE(tracked);
    EXPECT_EQ(boot, 0u);
    ASSERT_EQ(functions.size(), 2u);
    std::vector<Peer::Row> cdi;
    for (uint64_t f : {140000000, 141000000, 142000000, 143000000, 150000000}) cdi.push_back({f, 1500000});
    EXPECT_EQ(functions[0].domain, 0u);
    EXPECT_EQ(functions[0].rows, cdi);
    EXPECT_EQ(functions[1].domain, 1u);  // the 2.43 Gbit/s link's clock
    EXPECT_EQ(functions[1].rows, (std::vector<Peer::Row>{{243000000ull, 1500000}}));
    EXPECT_EQ(select, 0u);
    EXPECT_EQ(refused, 0xe00002c2u);
    EXPECT_EQ(cdiIndex, 2u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, 0x4A2u);
    EXPECT_EQ(writes[0].bytes, (std::vector<uint8_t>{0x02, 0x02}));
    // The message is evaluated only when the check fails, so front() is not reached with an empty
    // vector.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

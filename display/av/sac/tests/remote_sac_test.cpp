// The remote SAC controller and its endpoint client, with the host's side
// played by the host model.
#include "display/av/sac/lyx_av_remote_sac_controller.h"
#include "display/av/sac/tests/sac_host.h"
#include "display/av/service/lyx_av_service.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using namespace sac_test;
using qumb_test::QumbTest;

// Stands in for the controller and notes what reaches its overrides. The service pointers are kept
// without a reference, so a test may compare them but must not call through them once a service
// can be gone.
class Recorder : public LyxAVRemoteSACController {
public:
    // Static, because it is read after the object itself has been freed. Recorders share it, so a
    // test clears it before the release it wants to observe.
    static inline bool freed = false;
    void free() override {
        freed = true;
        LyxAVRemoteSACController::free();
    }
    std::vector<std::pair<uint32_t, uint32_t>> selections;
    std::vector<QumbService*> published, terminated;
    uint32_t selectAggressor(uint32_t lcd, uint32_t index) override {
        // Returning a nonzero status shows that the override's own answer travels back to the
        // host; the base class would answer 0.
        selections.push_back({lcd, index});
        return 0xe00002c2;
    }
    uint32_t handleDisplayPublish(QumbService* s) override {
        published.push_back(s);
        return 0;
    }
    uint32_t handleDisplayTerminate(QumbService* s) override {
        terminated.push_back(s);
        return 0;
    }
};

template <class Controller>
Controller* startController() {
    QumbService* provider = qumb_create<QumbService>("provider");
    // The workloop is in place before attachClient() so that the controller finds it when it
    // starts.
    provider->setWorkloop(QumbWorkloop::create(nullptr, "av", 16384));
    auto* controller = new Controller();
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which does not
    // compile in a function that returns a pointer.
    EXPECT_NE(provider->attachClient(controller, nullptr), nullptr);
    EXPECT_NE(controller->endpointClient(), nullptr);
    return controller;
}

class RemoteSACTest : public QumbTest {};

TEST_F(RemoteSACTest, HostCommandsAndTheirRefusals) {
    run(
        [] {
            auto* base = startController<LyxAVRemoteSACController>();
            SACHost host(base->endpointClient());
            EXPECT_EQ(host.command(Peer::select_command(1, 5)), 0u);  // the base does nothing, successfully
            // The select above was already answered with 0, so a host command does not have to
            // wait for boot complete.
            EXPECT_FALSE(base->endpointClient()->isBootComplete());
            EXPECT_EQ(host.command(Peer::boot_complete_command()), 0u);
            EXPECT_TRUE(base->endpointClient()->isBootComplete());

            // No built-in rows: "GetLocation" (4) is out of range; lengths are fixed.
            Peer::Bytes location = Peer::boot_complete_command();
            // Starting from a valid message and changing only byte 4 leaves the range check as the
            // one reason to refuse it.
            location[4] = 4;
            Peer::Bytes shortSelect = Peer::select_command(0, 0);
            // The bytes are cut to 32 and byte 8 is set to match, so the message agrees with
            // itself and fails only against the command's fixed length.
            shortSelect.resize(Peer::kHeader + 32);
            shortSelect[8] = 32;
            // A refused message comes back unchanged with the client's status. command() returns
            // that status without noting an error, which is why host.errors can still be empty at
            // the end.
            EXPECT_EQ(host.command(location), 0xe0000001u);
            EXPECT_EQ(host.command(shortSelect), 0xe0000001u);
            EXPECT_EQ(qumb_test::lines_with("Command range verification failed!").size(), 1u);
            EXPECT_EQ(qumb_test::lines_with("Fixed payload verification failed!").size(), 1u);

            auto* recorder = startController<Recorder>();
            SACHost other(recorder->endpointClient());
            // The index needs more than 16 bits: cut to 16 it would be recorded as 7, and the
            // comparison below would fail.
            EXPECT_EQ(other.command(Peer::select_command(1, 0x10007)), 0xe00002c2u);
            EXPECT_EQ(recorder->selections, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0x10007}}));
            EXPECT_TRUE(host.errors.empty() && other.errors.empty());
        },
        2000000);
}

TEST_F(RemoteSACTest, ValuesGoToTheHostAsOneCommandAndItsStatusComesBack) {
    run(
        [] {
            auto* controller = startController<LyxAVRemoteSACController>();
            LyxAVRemoteSACControllerEPClient* client = controller->endpointClient();
            SACHost host(client);
            // This refused call must also send nothing: after the next call the host has decoded
            // one function, not two.
            EXPECT_EQ(client->sendValues(1, 0, nullptr, nullptr), 0xe00002d8u);  // the host is not ready
            host.ready();

            // Null arrays are valid with a count of 0, and a command still goes out. The host
            // stores the decoded function before it answers, so the vector can be read as soon as
            // sendValues() returns.
            EXPECT_EQ(client->sendValues(1, 0, nullptr, nullptr), 0u);
            // ASSERT, since the lines below index the vector and would read past its end if
            // nothing had arrived.
            ASSERT_EQ(host.functions.size(), 1u);
            EXPECT_EQ(host.sent_bytes.size(), 64u + 48u);
            EXPECT_EQ(host.functions[0].domain, 1u);
            EXPECT_TRUE(host.functions[0].rows.empty());

            // Both values exceed 32 bits (5'000'000'000 against a limit of 4'294'967'295), and the
            // second width is the largest a uint32_t holds, so a narrowed or sign-extended field
            // would show.
            const uint64_t aggressors[] = {0x1'2345'6789ull, 5'000'000'000ull};
            const uint32_t widths[] = {1'500'000, 0xffffffffu};
            // Set between two calls, when no answer is pending: the host's thread reads it while
            // building the next answer.
            host.answerStatus = 0xe00002c9;
            EXPECT_EQ(client->sendValues(0, 2, aggressors, widths), 0xe00002c9u);
            ASSERT_EQ(host.functions.size(), 2u);
            // sent_bytes holds the latest message alone: 144 bytes here against 112 for the empty
            // command, so two rows add 32.
            EXPECT_EQ(host.sent_bytes.size(), 64u + 80u);
            EXPECT_EQ(host.functions[1].domain, 0u);
            EXPECT_EQ(host.functions[1].rows,
                      (std::vector<Peer::Row>{{aggressors[0], widths[0]}, {aggressors[1], widths[1]}}));
            // gtest evaluates the streamed text only on failure, so front() is not called on an
            // empty vector.
            EXPECT_TRUE(host.errors.empty()) << host.errors.front();
            // Neither the call refused before ready() nor the one answered with an error may leave
            // a command pending.
            EXPECT_EQ(client->outstanding(), 0u);
        },
        2000000);
}

TEST_F(RemoteSACTest, OnlyAVServicesReachTheController) {
    run(
        [] {
            // The controller starts before either service registers, so both registrations happen
            // while it is there to see them.
            auto* controller = startController<Recorder>();
            QumbService* plain = qumb_create<QumbService>("plain");
            plain->registerService(0);
            QumbService* provider = qumb_create<QumbService>("display-provider");
            // LyxAVService::start() adds its timers to getWorkloop(), so its provider needs one
            // before the attach.
            provider->setWorkloop(QumbWorkloop::create(nullptr, "display", 16384));
            auto* display = new LyxAVService();
            ASSERT_NE(provider->attachClient(display, nullptr), nullptr);
            display->registerService(0);
            // The plain service registered first; a controller that took every service would have
            // it at the front of this list.
            EXPECT_EQ(controller->published, (std::vector<QumbService*>{display}));
            display->terminate();
            ZIV_scheduler_pause(10000);
            EXPECT_EQ(controller->terminated, (std::vector<QumbService*>{display}));
        },
        2000000);
}

// The client holds the controller: a terminated controller must still go.
TEST_F(RemoteSACTest, ATerminatedControllerAndItsClientAreFreed) {
    run(
        [] {
            // A baseline rather than an assumed zero, because clients from other tests may still
            // be alive.
            uint32_t clients = LyxAVRemoteSACControllerEPClient::classTypeName()->count;
            auto* controller = startController<Recorder>();
            ASSERT_NE(controller->endpointClient(), nullptr);
            EXPECT_EQ(LyxAVRemoteSACControllerEPClient::classTypeName()->count, clients + 1);
            Recorder::freed = false;
            controller->release();  // its provider holds it
            controller->terminate();
            // The controller pointer must not be used from here on; the static flag and the
            // class's instance count tell the outcome instead. If controller and client kept each
            // other alive, both checks below would fail.
            ZIV_scheduler_pause(50000);
            EXPECT_TRUE(Recorder::freed);
            EXPECT_EQ(LyxAVRemoteSACControllerEPClient::classTypeName()->count, clients);
        },
        2000000);
}

}  // namespace

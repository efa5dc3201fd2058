// An audio node with three clients on the kernel: registration, the
// aggregate of the clients' wishes walked one step at a time with the
// codes its subclass sees, a step left pending, readiness checks, the
// clients' states as property 102, and suspension only from 'idle'.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/audio/framework/audio_node.h"
#include "alwayson/audio/framework/tests/on_core.h"

namespace {

using namespace af;
using S = AudioNodeState2;

constexpr uint32_t kA = fourcc("cmA "), kB = fourcc("cmB "), kC = fourcc("cmC ");

class PoweredNode : public AudioNode {
public:
    std::vector<uint32_t> codes;
    bool holdSteps = false;
    uint32_t failWith = kOk;  // a switch that fails

    PoweredNode() : AudioNode(&mStore, &mClients) { setAudioIdentity(fourcc("dev0"), fourcc("audn"), 0); }
    uint32_t finish() {
        bool pending = true;
        return _completeStateChange(0, 0, &pending);
    }

protected:
    uint32_t _performStateChange(uint32_t client, uint32_t code, bool* pending) override {
        codes.push_back(code);
        if (failWith != kOk) return failWith;
        if (!holdSteps) return AudioNode::_performStateChange(client, code, pending);
        *pending = true;
        return kOk;
    }

private:
    static constexpr uint32_t kClients[3] = {kB, kA, kC};
    ClientInfo mClients{kClients, 3};
    PropertyStore<16> mStore;
};

class AudioNodeTest : public audio_test::OnCore {};

// Asks for `to` on behalf of `client`; a granted step completes at once.
uint32_t ask(PoweredNode& n, uint32_t client, uint32_t to) {
    bool pending = true;
    uint32_t status = n.requestStateChange(client, to, &pending);
    if (status == kOk) {
        EXPECT_FALSE(pending);
    }
    return status;
}

TEST_F(AudioNodeTest, RegistrationAndClientStates) {
    run([] {
        PoweredNode n;
        EXPECT_EQ(n.getPowerState().value(), S::kIdle);
        EXPECT_EQ(n.registerClientManager(fourcc("zzzz")), kNotFound);
        EXPECT_EQ(n.registerClientManager(kA), 0u);
        EXPECT_EQ(n.registerClientManager(kA), kInternal);
        EXPECT_TRUE(n.isClientRegistered(kA));
        EXPECT_FALSE(n.isClientRegistered(kB));
        EXPECT_EQ(n._checkIfReadyForStateChange(kB, S::kPower0), kNotPermitted);
        uint32_t out[4] = {};
        size_t size = 12;
        EXPECT_EQ(n.getProperty(kPropClientStates, out, &size), kTooSmall);
        size = 16;
        EXPECT_EQ(n.getProperty(kPropClientStates, out, &size), 0u);
        // Sorted by client: 'cmA ', 'cmB ', 'cmC '.
        EXPECT_EQ(out[0], 3u);
        EXPECT_EQ(out[1], S::kIdle);
        EXPECT_EQ(out[2], S::kUndefined);
        EXPECT_EQ(out[3], S::kUndefined);
        EXPECT_EQ(size, 16u);
    });
}

TEST_F(AudioNodeTest, AggregateOfWishesMovesOneStepAtATime) {
    run([] {
        PoweredNode n;
        ASSERT_EQ(n.registerClientManager(kA), 0u);
        ASSERT_EQ(n.registerClientManager(kB), 0u);
        for (uint32_t s : {S::kPower0, S::kPower1, S::kPowered, S::kPrimed, S::kRunning}) ASSERT_EQ(ask(n, kA, s), 0u);
        for (uint32_t s : {S::kPower0, S::kPower1}) ASSERT_EQ(ask(n, kB, s), 0u);
        EXPECT_EQ(n.codes, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(n.getPowerState().value(), S::kRunning);
        // Two steps at once is refused; the wish stays recorded.
        EXPECT_EQ(ask(n, kC, S::kPower0), 0u);  // unregistered: slot untouched, aggregate unchanged
        EXPECT_EQ(ask(n, kB, S::kPower0), 0u);  // B's wish only
        EXPECT_EQ(n.getPowerState().value(), S::kRunning);
        EXPECT_EQ(ask(n, kA, S::kPowered), 0u);
        EXPECT_EQ(ask(n, kA, S::kPower1), 0u);
        EXPECT_EQ(n.codes, (std::vector<uint32_t>{1, 2, 3, 4, 5, 106, 107}));
        EXPECT_EQ(n.getPowerState().value(), S::kPower1);
        EXPECT_EQ(ask(n, kA, S::kRunning), kInternal);
        EXPECT_EQ(n.getPowerState().value(), S::kPower1);
        EXPECT_EQ(ask(n, kA, 0x12345678), kBadArgument);
        EXPECT_EQ(n.isClientRegistered(kC), 0u);
    });
}

TEST_F(AudioNodeTest, PendingStepBlocksOtherTargetsUntilComplete) {
    run([] {
        PoweredNode n;
        ASSERT_EQ(n.registerClientManager(kA), 0u);
        ASSERT_EQ(n.registerClientManager(kB), 0u);
        n.holdSteps = true;
        bool pending = false;
        ASSERT_EQ(n.requestStateChange(kA, S::kPower0, &pending), 0u);
        EXPECT_TRUE(pending);
        EXPECT_EQ(n.getPowerState().value(), S::kIdle);
        EXPECT_EQ(n.getRequestedPowerState().value(), S::kPower0);
        EXPECT_EQ(n._checkIfReadyForStateChange(kA, S::kPower0), 0u);             // its own wish
        EXPECT_EQ(n._checkIfReadyForStateChange(kB, S::kPower0), 0u);             // already aimed at
        EXPECT_EQ(n._checkIfReadyForStateChange(kB, S::kPower1), kNotPermitted);  // not a single step from 'idle'
        EXPECT_EQ(n.requestStateChange(kB, S::kPower1, &pending), kGeneral);
        // A's original target survives the refused request.
        EXPECT_EQ(n.getRequestedPowerState().value(), S::kPower0);
        ASSERT_EQ(n.finish(), 0u);
        EXPECT_EQ(n.getPowerState().value(), S::kPower0);
        EXPECT_EQ(n._checkIfReadyForStateChange(kB, S::kPower1), 0u);
        ASSERT_EQ(n.requestStateChange(kB, S::kPower1, &pending), 0u);  // B's wish applied
        ASSERT_EQ(n.finish(), 0u);
        // A step down in progress: a single step up from where the node is
        // must wait for it.
        ASSERT_EQ(n.requestStateChange(kB, S::kPower0, &pending), 0u);
        EXPECT_EQ(n._checkIfReadyForStateChange(kA, S::kPowered), kBusy);
        EXPECT_EQ(n.codes, (std::vector<uint32_t>{1, 2, 108}));
    });
}

TEST_F(AudioNodeTest, SuspendOnlyFromIdle) {
    run([] {
        PoweredNode n;
        auto* provider = reinterpret_cast<AFCntl*>(&n);
        ASSERT_EQ(n.init(provider), 0u);
        ASSERT_EQ(n.systemReady(), 0u);
        ASSERT_EQ(n.registerClientManager(kA), 0u);
        ASSERT_EQ(ask(n, kA, S::kPower0), 0u);
        EXPECT_EQ(n.completeSuspendResume(1), kInternal);
        EXPECT_EQ(n.getState(), kStateReady);
        ASSERT_EQ(ask(n, kA, S::kIdle), 0u);
        EXPECT_EQ(n.completeSuspendResume(1), 0u);
        EXPECT_EQ(n.getState(), kStateSuspended);
        EXPECT_EQ(n._checkIfReadyForStateChange(kA, S::kPower0), kNotPermitted);
    });
}

TEST_F(AudioNodeTest, AFailedStepLeavesNothingInProgress) {
    run([] {
        PoweredNode n;
        ASSERT_EQ(n.registerClientManager(kA), kOk);
        n.failWith = kNoPower;
        EXPECT_EQ(ask(n, kA, S::kPower0), kNoPower);
        EXPECT_EQ(n.getPowerState().value(), S::kIdle);
        EXPECT_EQ(n.getRequestedPowerState().value(), S::kIdle);
        // Another request is taken, not refused as if a step were pending.
        n.failWith = kOk;
        EXPECT_EQ(ask(n, kA, S::kIdle), kOk);
        EXPECT_EQ(ask(n, kA, S::kPower0), kOk);
        EXPECT_EQ(n.getPowerState().value(), S::kPower0);
    });
}

}  // namespace

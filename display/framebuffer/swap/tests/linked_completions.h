// A test's link to the host framebuffer driver's completion side: the link
// peer on its endpoint and the host's checks of every completion record.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/runtime/testing/linked_test.h"
#include "sim/host/glazon_completion_host.h"

namespace swap_test {

using qumb_test::QumbTest;

constexpr uint32_t kEndpoint = qumb_test::LinkedTest::kLinkEndpoint;
constexpr uint64_t kRegion = qumb_test::LinkedTest::kLinkRegion;
inline sim::GlazonLinkPeer* g_peer;

class LinkedCompletions : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        completions_ = std::make_unique<sim::GlazonCompletionHost>(*peer_);
        g_peer = peer_.get();
    }
    void TearDown() override { EXPECT_EQ(completions_->problems(), std::vector<std::string>()); }
    std::unique_ptr<sim::GlazonCompletionHost> completions_;
};

}  // namespace swap_test

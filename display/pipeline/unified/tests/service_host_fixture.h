// A driver test whose host also answers the service proxies' calls, and
// which fails on any request the host found malformed.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "sim/host/glazon_service_host.h"

namespace unified_test {

class ServiceHostDriver : public driver_test::Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        services_ = std::make_unique<sim::GlazonServiceHost>(*peer_);
    }
    void TearDown() override {
        EXPECT_EQ(services_->problems(), std::vector<std::string>());
        Driver::TearDown();
    }
    std::unique_ptr<sim::GlazonServiceHost> services_;
};

}  // namespace unified_test

// The refresh intervals the driver publishes, its dictionary relay as the
// host's registry entry decodes it, and the host's layer-done notices.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "sim/host/glazon_property_host.h"

namespace {

using driver_test::Client;
using driver_test::through;
using Bytes = Client::Bytes;

uint32_t selector(const char (&s)[5]) { return GLB::fourcc(s); }

class Published : public driver_test::Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        properties_ = std::make_unique<sim::GlazonPropertyHost>(*peer_);
    }
    void TearDown() override {
        Driver::TearDown();
        EXPECT_EQ(properties_->problems(), std::vector<std::string>());
    }
    std::unique_ptr<sim::GlazonPropertyHost> properties_;
};

// A dictionary the local setter took while the link was down.
class LocalDriver : public GLB::Glassboard {
public:
    static LocalDriver* make() {
        auto* d = new LocalDriver;
        if (d->init(0, nullptr)) return d;
        d->release();
        return nullptr;
    }
    uint32_t set_local_dictionary(const char* key, const RlyDictionary* value) override {
        localKey = key;
        localCount = value ? value->count() : 0;
        return GLB::kSuccess;
    }
    std::string localKey;
    uint32_t localCount = 0;
};

// 1/60 s and 1/24 s in 32.32, and their nanoseconds (the driver's units).
TEST_F(Published, RefreshIntervalsReachTheHostAsOneDictionary) {
    Bytes answer;
    run_driver([&](GLB::Glassboard&) { answer = through({selector("A467"), {}, 1}); });
    EXPECT_EQ(answer, Bytes{1});
    EXPECT_EQ(properties_->properties().at("GLBDisplayRefresh"),
              "{displayMinRefreshInterval=71582788,displayMinRefreshIntervalMachTime=16666666,"
              "displayMaxRefreshInterval=178956970,displayMaxRefreshIntervalMachTime=41666666,"
              "displayRefreshStep=0,displayRefreshStepMachTime=0}");
}

TEST_F(Published, FixedRefreshKeepsTheLongestIntervalAtASixtieth) {
    GLB::Glassboard::FrameTiming timing = {};
    run_driver([&](GLB::Glassboard& driver) { EXPECT_TRUE(driver.get_default_frame_timing(&timing, true)); });
    EXPECT_EQ(timing.maxInterval, 0x4444444u);
    EXPECT_EQ(timing.maxIntervalTime, 16666666u);
}

// A long key is cut to 63 characters; a null value travels as absent; the
// host's status comes back.
TEST_F(Published, DictionaryRelayKeysAndAbsentValues) {
    const std::string longKey(70, 'k');
    uint32_t status = 9, absentStatus = 9;
    properties_->answer = 5;
    run_driver([&](GLB::Glassboard& driver) {
        RlyDictionary* empty = RlyDictionary::withCapacity(1);
        status = driver.relay_dictionary(longKey.c_str(), empty);
        empty->release();
        absentStatus = driver.relay_dictionary("none", nullptr);
    });
    EXPECT_EQ(status, 5u);
    EXPECT_EQ(absentStatus, 5u);
    EXPECT_EQ(properties_->properties().at(std::string(63, 'k')), "{}");
    EXPECT_EQ(properties_->properties().at("none"), "absent");
}

TEST_F(Published, WithTheLinkDownTheLocalSetterTakesTheDictionary) {
    LocalDriver* driver = nullptr;
    bool ok = false;
    run_linked([&] {
        driver = LocalDriver::make();
        ASSERT_NE(driver, nullptr);
        link_allow_calls(false);
        ok = driver->setDisplayRefreshProperties();
        link_allow_calls(true);
        EXPECT_EQ(driver->localKey, "GLBDisplayRefresh");
        EXPECT_EQ(driver->localCount, 6u);
        driver->release();
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(properties_->properties().empty());
}

// {u32 swapId, u32 surfaceId, u32 time, u32, u32 host status}: a failed
// byte back; a swap the driver never had, or a short record, fails.
TEST_F(Published, LayerDoneNamesASwapTheDriverHad) {
    std::vector<Bytes> outs;
    run_driver([&](GLB::Glassboard&) {
        uint32_t id = started();
        auto notice = [](uint32_t swap, uint32_t status) {
            Bytes in(20, 0);
            memcpy(in.data(), &swap, 4);
            memcpy(in.data() + 16, &status, 4);
            return in;
        };
        outs.push_back(through({selector("A465"), notice(id, 0), 1}));
        outs.push_back(through({selector("A465"), notice(id, 4), 1}));
        outs.push_back(through({selector("A465"), notice(id + 100, 0), 1}));
        outs.push_back(through({selector("A465"), notice(0, 0), 1}));
        outs.push_back(through({selector("A465"), Bytes(19), 1}));
    });
    EXPECT_EQ(outs, (std::vector<Bytes>{{0}, {0}, {1}, {1}, {1}}));
    EXPECT_EQ(qumb_test::lines_with("host status 0x").size(), 1u);
}

}  // namespace

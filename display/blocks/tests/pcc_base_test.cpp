// The pixel colour correction base: its switch that only a power-on turns
// on, and the dim ratio published to the host.
#include <map>
#include <vector>

#include "display/blocks/pcc/pcc_base.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using PCC = GLB::UPBlock_PCC;

// Stands in for the block's host: a test sets the answers as plain fields first, and outgoing
// calls are counted or stored in call order. The maximum is 16.16 fixed point, so 500u << 16 reads
// as 500.0.
struct FakeHost : PCC::Host {
    void request_refresh() override { ++refreshes; }
    bool supports_high_gray_od() override { return highGray; }
    uint32_t max_brightness() override { return maximum; }
    // operator[] inserts false for an id the test did not set, so an unset property reads as off.
    bool property(uint32_t id) override { return properties[id]; }
    void publish_dim(uint32_t v) override { published.push_back(v); }
    int refreshes = 0;
    bool highGray = false;
    uint32_t maximum = 500u << 16;
    std::map<uint32_t, bool> properties;
    std::vector<uint32_t> published;
};

// Fills in the block's virtual hooks with fixed answers and no stream access, so the results come
// from the base's own logic.
struct Block : PCC {
    uint32_t program_swap(CorvaneRegisterStream*, GLB::SwapRequest*, bool) override { return 0; }
    bool did_boot(CorvaneRegisterStream*) override { return true; }
    void apply_dim(bool on) override { applies.push_back(on); }
    uint32_t read_dim_level(CorvaneRegisterStream*) override { return 0; }
    bool dim_check(CorvaneRegisterStream*) override { return true; }
    bool is_active() override { return active; }
    bool is_busy() override { return false; }
    std::vector<bool> applies;
    bool active = false;
};

class PccBase : public qumb_test::QumbTest {};

TEST_F(PccBase, EnablingWaitsForAPowerOn) {
    bool afterOff = true, afterOn = true, afterPowerOn = false;
    size_t lines = 0;
    run([&] {
        FakeHost host;
        // Must be set before the first power-on, so that the power-on finds the property on.
        host.properties[93] = true;
        Block b;
        b.set_host(&host);
        b.init(nullptr);
        b.did_power_on_common(nullptr);
        host.properties[93] = false;
        // Switching off takes effect at once: the flag reads false with no power-on in between.
        b.pcc_enable_changed(false);
        afterOff = b.enabled_at_power_on();
        host.properties[93] = true;
        // Switching on again leaves the flag false and logs the power-cycle line; the property
        // stays true for the next power-on to pick up.
        b.pcc_enable_changed(true);
        afterOn = b.enabled_at_power_on();
        lines = qumb_test::lines_with("you need to power cycle display").size();
        b.did_power_on_common(nullptr);
        afterPowerOn = b.enabled_at_power_on();
    });
    EXPECT_FALSE(afterOff);
    EXPECT_FALSE(afterOn);
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(afterPowerOn);
}

TEST_F(PccBase, TheDimRatioIsPublishedOncePerChange) {
    std::vector<uint32_t> published, unavailable;
    uint32_t zeroRatio = 1;
    int refreshes = 0;
    run([&] {
        FakeHost host;
        Block b;
        b.set_host(&host);
        b.init(nullptr);
        // 250.0 / 500.0 is 0.5, published as 0x8000 in 16.16.
        b.set_dim_level(250u << 16);  // half of 500 nits
        b.set_dim_level(250u << 16);  // the same ratio: nothing
        // Copied before the maximum changes, so the zero-maximum call below cannot add to the
        // expected list.
        published = host.published;
        refreshes = host.refreshes;
        // With a zero maximum there is nothing to divide by, and the ratio has to be 0; zeroRatio
        // starts at 1 so that the result must really be assigned.
        host.maximum = 0;
        b.set_dim_level(100u << 16);
        zeroRatio = b.dim_ratio();
        // Not available (high-grey path): the ratio goes out at once.
        FakeHost other;
        other.highGray = true;
        Block c;
        c.set_host(&other);
        c.init(nullptr);
        // 125.0 / 500.0 is 0.25, published as 0x4000.
        c.set_dim_level(125u << 16);
        unavailable = other.published;
    });
    EXPECT_EQ(published, std::vector<uint32_t>{0x8000});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(zeroRatio, 0u);
    EXPECT_EQ(unavailable, std::vector<uint32_t>{0x4000});
}

}  // namespace

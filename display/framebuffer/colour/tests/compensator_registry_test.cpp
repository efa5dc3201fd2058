// The compensators against the host's service model: tables from the
// product's registry properties in either byte order, the fallbacks when a
// property does not fit, and the panel temperature read at start and
// published back once.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/colour/table_compensator.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/runtime/testing/linked_test.h"
#include "sim/host/glazon_service_host.h"

namespace {

using qumb_test::lines_with;

// A proxy sees the properties stored under its own code, which is how B can lack a temperature
// table while A has one.
constexpr uint32_t kProv = GLB::fourcc("PROV"), kOther = GLB::fourcc("PROD");
constexpr int32_t kOne = 0x10000;
// Registry gains are s1.30 and table gains 16.16, so a gain shrinks by 2^14 on load: 0x40000000
// becomes 0x10000.
constexpr uint32_t kS130One = 0x40000000;

// The signature in the first word is swapped along with the rest, so its bytes show the order: 00
// 00 00 01 means big-endian.
std::vector<uint8_t> blob(std::initializer_list<uint32_t> words, bool big) {
    std::vector<uint8_t> b;
    for (uint32_t v : words) {
        if (big) v = __builtin_bswap32(v);
        b.resize(b.size() + 4);
        std::memcpy(&b[b.size() - 4], &v, 4);
    }
    return b;
}

class CompensatorRegistry : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        host_ = std::make_unique<sim::GlazonServiceHost>(*peer_);
    }
    // A problem noted by the host model fails the test here, even when the test's own expectations
    // hold.
    void TearDown() override { EXPECT_EQ(host_->problems(), std::vector<std::string>()); }
    std::unique_ptr<sim::GlazonServiceHost> host_;
};

TEST_F(CompensatorRegistry, TablesComeFromTheRegistryOrTheDefault) {
    // Big-endian format 0: keys 0 and 100.0, gains 1.0 and 0.5.
    host_->set_property(
        kProv, "display-temp-compensation",
        blob({1, 0, kS130One, kS130One, kS130One, uint32_t(100 * kOne), kS130One / 2, kS130One / 2, kS130One / 2},
             true));
    // Backlight: B's is too short, so A's (one entry) is used.
    host_->set_property(kOther, "display-backlight-compensation-v1", blob({1, 0, 0}, false));
    // Format 0 is the signature plus four words per entry, so A's five words make one entry while
    // B's three words fit no table.
    host_->set_property(kProv, "display-backlight-compensation-v1",
                        blob({1, uint32_t(46 * kOne), kS130One / 4, kS130One / 2, kS130One}, false));
    GLB::Gains mid = {}, dim = {};
    uint32_t backlightCount = 0, unknownCount = 0;
    run_linked([&] {
        GLB::UPIOSvcProxy* a = GLB::UPIOSvcProxy::withService(kProv);
        GLB::UPIOSvcProxy* b = GLB::UPIOSvcProxy::withService(kOther);
        GLB::TemperatureCompensator t(nullptr);
        t.load(a);
        t.lookup(50 * kOne, &mid);
        GLB::BacklightCompensator bl(nullptr, nullptr, nullptr);
        bl.load(a, b);
        backlightCount = bl.table()->count();
        // Key 0 lies below the table's one key, 46.0, so that entry's gains come back unblended:
        // 0.25, 0.5 and 1.0.
        bl.lookup(0, &dim);
        GLB::TemperatureCompensator absent(nullptr);
        absent.load(b);  // B has no temperature table
        unknownCount = absent.table()->count();
        a->release();
        b->release();
    });
    EXPECT_EQ(mid.c[0], 3 * kOne / 4);
    EXPECT_EQ(backlightCount, 1u);
    EXPECT_EQ(dim.c[0], kOne / 4);
    EXPECT_EQ(dim.c[2], kOne);
    EXPECT_EQ(unknownCount, 2u);
    EXPECT_EQ(lines_with("Could not find table 'display-temp-compensation' in registry. Using default table.").size(),
              1u);
    // B's bad blob does not bring the fallback line by itself, because A's table was found.
    EXPECT_EQ(lines_with("Could not find table 'display-backlight-compensation-v1'").size(), 0u);
}

TEST_F(CompensatorRegistry, ThePanelTemperatureIsReadAndPublishedOnce) {
    // The property is in hundredths: 2500 is 25.0, or 25 * 65536 = 1638400 in 16.16, the number
    // sought in the host's log.
    host_->set_number(kProv, "Temperature", 2500);
    int32_t sensor = 0;
    run_linked([&] {
        GLB::UPIOSvcProxy* a = GLB::UPIOSvcProxy::withService(kProv);
        GLB::TemperatureCompensator t(nullptr, a);
        t.read_initial_temperature(a);
        t.read_initial_temperature(a);  // once only
        t.refresh();
        sensor = t.sensor(0);
        a->release();
    });
    EXPECT_EQ(sensor, 25 * kOne);
    size_t published = 0;
    // Counting every match, rather than stopping at the first, makes a second publication fail the
    // test just as a missing one does.
    for (const std::string& line : host_->log())
        if (line.find("InitialPanelTemperature = 1638400") != std::string::npos) ++published;
    EXPECT_EQ(published, 1u);
}

}  // namespace

// The host service proxies against the host's service model: properties
// read and written over the link, the local stores before it and their
// flush, and what the host may answer that the firmware must not trust.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/object/rly_containers.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/runtime/testing/linked_test.h"
#include "sim/host/glazon_service_host.h"

namespace {

using qumb_test::lines_with;

constexpr uint32_t kProv = GLB::fourcc("PROV"), kGlbs = GLB::fourcc("GLBS");
sim::GlazonServiceHost* g_host;
sim::GlazonLinkPeer* g_peer;

// The link brought up inside a body that ran without it.
void link_up_then_flush(GLB::UPIOSvcProxy* p) {
    _ziv_mbi_route_set_enabled(0, 1);
    ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(0, qumb_test::LinkedTest::kLinkEndpoint));
    link_allow_calls(true);
    ASSERT_EQ(link_setup(qumb_test::LinkedTest::kLinkEndpoint), 0u);
    for (int i = 0; i < 400 && !g_peer->up(); ++i) ZIV_scheduler_pause(50);
    EXPECT_EQ(p->flushPending(), 0u);
}

class ServiceProxy : public qumb_test::LinkedTest {
protected:
    void SetUp() override {
        LinkedTest::SetUp();
        host_model_ = std::make_unique<sim::GlazonServiceHost>(*peer_);
        g_host = host_model_.get();
        g_peer = peer_.get();
    }
    void TearDown() override { EXPECT_EQ(host_model_->problems(), std::vector<std::string>()); }
    std::unique_ptr<sim::GlazonServiceHost> host_model_;
};

TEST_F(ServiceProxy, PropertiesAreReadFromTheHostWithinTheirArea) {
    std::vector<uint8_t> colour(4);
    uint32_t c = 0x00FF8000;
    std::memcpy(colour.data(), &c, 4);
    host_model_->set_property(kProv, "display-default-color", colour);
    host_model_->set_property(kProv, "whole", std::vector<uint8_t>(512, 0x5A));
    host_model_->set_property(kProv, "too-long", std::vector<uint8_t>(512, 0x5A), 513);
    host_model_->set_number(kProv, "KSF_version", 0x1234567890ull);
    host_model_->set_clock(0, 266630000);
    std::vector<uint64_t> got;
    run_linked([&] {
        GLB::UPIOSvcProxy* p = GLB::UPIOSvcProxy::withService(kProv);
        uint8_t* data = nullptr;
        uint32_t length = 0;
        got.push_back(p->get_property("display-default-color", &data, &length));
        uint32_t colourValue = 0;
        std::memcpy(&colourValue, data, 4);
        got.push_back(colourValue);
        got.push_back(length);
        GLB::UPIOSvcProxy::freeProperty(data);
        got.push_back(p->get_property("whole", &data, &length));
        got.push_back(length);
        GLB::UPIOSvcProxy::freeProperty(data);
        data = nullptr;
        got.push_back(p->get_property("too-long", &data, &length));
        got.push_back(data == nullptr);
        got.push_back(p->get_property("absent", &data, &length));
        uint64_t v = 0;
        got.push_back(p->get_u64_property("KSF_version", &v));
        got.push_back(v);
        uint32_t v32 = 7;
        got.push_back(p->get_u32_property("KSF_version", &v32));
        got.push_back(v32);
        got.push_back(p->get_u32_property("absent", &v32));
        got.push_back(v32);  // untouched
        got.push_back(p->getClockFrequency(0));
        p->release();
    });
    EXPECT_EQ(got, std::vector<uint64_t>({1, 0x00FF8000, 4, 1, 512, 0, 1, 0, 1, 0x1234567890ull, 1, 0x34567890, 0,
                                          0x34567890, 266630000}));
    EXPECT_EQ(lines_with("out_args.data_size (513) > out_args.data[] count (512)").size(), 1u);
}

TEST_F(ServiceProxy, WritesBeforeTheLinkWaitInTheStoresAndFlushInOrder) {
    std::vector<uint64_t> got;
    size_t pendingBefore = 0, pendingAfter = 9;
    run(
        [&] {
            GLB::UPIOSvcProxy* p = GLB::UPIOSvcProxy::withService(kGlbs);
            p->set_u32_property("b", 1);
            p->set_value_property("b", 2);  // another kind: another entry
            p->set_u32_property("b", 3);    // same kind and name: replaced
            p->set_u64_property("a", 4);
            p->setProperty("flag", true);
            std::string longName(70, 'n');
            p->set_byte_property(longName.c_str(), 5);
            uint32_t v = 0;
            got.push_back(p->get_u32_property("b", &v));
            got.push_back(v);
            got.push_back(p->get_value_property("b", &v));
            got.push_back(v);
            got.push_back(p->getClockFrequency(1));
            pendingBefore = p->pending();
            link_up_then_flush(p);
            pendingAfter = p->pending();
            p->release();
        },
        200000);
    EXPECT_EQ(got, std::vector<uint64_t>({1, 3, 1, 2, 24000000}));
    EXPECT_EQ(pendingBefore, 5u);
    EXPECT_EQ(pendingAfter, 0u);
    EXPECT_EQ(host_model_->log(),
              std::vector<std::string>({"D404 GLBS b = 3", "D406 GLBS b = 2", "D402 GLBS a = 4",
                                        "D407 GLBS " + std::string(63, 'n') + " = 5", "D415 GLBS flag"}));
}

TEST_F(ServiceProxy, AContainerThatDoesNotFitItsAreaIsRefused) {
    std::vector<uint32_t> got;
    run_linked([&] {
        GLB::UPIOSvcProxy* p = GLB::UPIOSvcProxy::withService(kProv);
        RlyArray* small = RlyArray::withCapacity(2);
        small->setObject(RlyString::withCString("x"));
        got.push_back(p->setProperty("small", small));
        RlyArray* big = RlyArray::withCapacity(64);
        std::string text(60, 's');
        for (int i = 0; i < 40; ++i) big->setObject(RlyString::withCString(text.c_str()));
        got.push_back(p->setProperty("big", big));
        RlyDictionary* dict = RlyDictionary::withCapacity(128);
        for (int i = 0; i < 100; ++i) {
            std::string key = "key" + std::to_string(i);
            dict->setObject(key.c_str(), key.size(), RlyString::withCString(text.c_str()));
        }
        got.push_back(p->setProperty("dict", dict));
        small->release();
        big->release();
        dict->release();
        p->release();
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0, 0x80000005u, 0x80000005u}));
    EXPECT_EQ(lines_with("does not fit its 1024-byte relay area").size(), 1u);
    EXPECT_EQ(lines_with("does not fit its 4096-byte relay area").size(), 1u);
    EXPECT_EQ(host_model_->log(), std::vector<std::string>({"D417 PROV small"}));
    EXPECT_FALSE(host_model_->container(kProv, "small").empty());
}

// "D409" and "D410" answer the host's status as a relay status (index 4:
// a bad argument); "D410" writes the host's value back. Without the link
// both answer 0. A device range the host does not have, answers with a
// status of 1 to 18, or lends empty, maps to nothing.
TEST_F(ServiceProxy, HostRequestsAndDeviceRangesGoToTheHost) {
    host_model_->set_request_answer(4, 9);
    host_model_->set_range(kProv, 4, {0x10000000, 0x1000, 3});
    host_model_->set_range(kProv, 5, {0x10000000, 0, 0});
    std::vector<uint64_t> got;
    run(
        [&] {
            GLB::UPIOSvcProxy* p = GLB::UPIOSvcProxy::withService(kProv);
            uint32_t value = 7;
            got.push_back(p->hostRequestC(1, 2));
            got.push_back(p->hostRequestD(3, &value, 4));
            got.push_back(value);
            link_up_then_flush(p);
            got.push_back(p->hostRequestC(1, 2));
            got.push_back(p->hostRequestD(3, &value, 4));
            got.push_back(value);
            got.push_back(p->hostRequestD(3, nullptr, 4));
            for (uint32_t range : {4u, 5u, 6u}) got.push_back(p->mapDeviceMemory(range, 0x100) == nullptr);
            p->release();
        },
        200000);
    EXPECT_EQ(got, std::vector<uint64_t>({0, 0, 7, 0x80000001u, 0x80000001u, 9, 0x80000001u, 1, 1, 1}));
    EXPECT_EQ(host_model_->log(),
              std::vector<std::string>({"D409 PROV 1 2", "D410 PROV 3 value 7 4", "D410 PROV 3 value 0 4",
                                        "D411 PROV range 4 options 256", "D411 PROV range 5 options 256",
                                        "D411 PROV range 6 options 256"}));
}

// Before the link a dictionary's entries go into the container store by
// their types and a removal takes an entry out again; once linked the key
// forms, the byte boolean and the removals are host calls of their own.
TEST_F(ServiceProxy, KeyFormsBooleansRemovalsAndWholeDictionaries) {
    std::vector<uint32_t> got;
    run(
        [&] {
            GLB::UPIOSvcProxy* p = GLB::UPIOSvcProxy::withService(kGlbs);
            RlyDictionary* d = RlyDictionary::withCapacity(4);
            d->setObject("n", 1, RlyNumber::withNumber(5, 64));
            d->setObject("b", 1, RlyBoolean::withValue(true));
            d->setObject("s", 1, RlyString::withCString("text"));
            d->setObject("gone", 4, RlyNumber::withNumber(6, 64));
            got.push_back(p->setProperties(d));
            got.push_back(p->setProperties(nullptr));
            p->removeProperty("gone");
            link_up_then_flush(p);
            got.push_back(p->setProperties(d));
            RlyString* key = RlyString::withCString("keyed");
            got.push_back(p->setProperty("byte", uint8_t(1)));
            got.push_back(p->setProperty(key, uint64_t(7)));
            got.push_back(p->setProperty(key, true));
            got.push_back(p->setProperty(key, "words"));
            p->removeProperty("byte");
            p->removeProperty(key);
            key->release();
            d->release();
            p->release();
        },
        200000);
    EXPECT_EQ(got, std::vector<uint32_t>({0, 0x8000000Au, 0x8000000Au, 0, 0, 0, 0}));
    EXPECT_EQ(host_model_->log(), std::vector<std::string>({"D414 GLBS n = 5", "D415 GLBS b", "D416 GLBS s",
                                                            "D422 GLBS byte", "D414 GLBS keyed = 7", "D415 GLBS keyed",
                                                            "D416 GLBS keyed", "D423 GLBS byte", "D424 GLBS keyed"}));
    EXPECT_EQ(host_model_->removed(), std::vector<std::string>({"GLBS byte", "GLBS keyed"}));
}

}  // namespace

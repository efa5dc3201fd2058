// The refresh intervals the driver publishes, its dictionary relay as the
// host's registry entry decodes it, and the host's layer-done notices.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/runtime/object/qumb_values.h"
#include "sim/host/glazon_property_host.h"

namespace {

using driver_test::Client;
using driver_test::through;
using Bytes = Client::Bytes;

// Turns a four-character name into the 32-bit selector a request carries; the array type takes
// exactly four characters and their terminator, so a name of another length does not compile.
uint32_t selector(const char (&s)[5]) { return GLB::fourcc(s); }

class Published : public driver_test::Driver {
protected:
    // The base runs first because the property host is built on peer_, which is dereferenced here.
    void SetUp() override {
        Driver::SetUp();
        properties_ = std::make_unique<sim::GlazonPropertyHost>(*peer_);
    }
    // Problems are read after the base has torn down, so those met during teardown count too; the
    // host is still alive then because the fixture object owns it.
    void TearDown() override {
        Driver::TearDown();
        EXPECT_EQ(properties_->problems(), std::vector<std::string>());
    }
    // As a derived-class member it is destroyed before the base fixture's own members.
    std::unique_ptr<sim::GlazonPropertyHost> properties_;
};

// A dictionary the local setter took while the link was down.
class LocalDriver : public GLB::Glassboard {
public:
    // Hands the caller one reference to release. When init fails, the new object is released here
    // and null comes back, so a half-made driver never gets out.
    static LocalDriver* make() {
        auto* d = new LocalDriver;
        if (d->init(0, nullptr)) return d;
        d->release();
        return nullptr;
    }
    // Stands in for the local path and reports success. It copies the key and the entry count
    // instead of keeping pointers, so the test can check them after the call without relying on
    // the caller's dictionary still existing.
    uint32_t set_local_property(PropertyRelay relay, const char* key, const PropertyValue& value) override {
        localRelay = relay;
        localKey = key;
        localCount = value.dictionary ? value.dictionary->count() : 0;
        return GLB::kSuccess;
    }
    // Starts outside the relay numbers 0 to 20, so a setter that was never called cannot pass for
    // relay 11.
    uint32_t localRelay = ~0u;
    std::string localKey;
    uint32_t localCount = 0;
};

// 1/60 s and 1/24 s in 32.32, and their nanoseconds (the driver's units).
TEST_F(Published, RefreshIntervalsReachTheHostAsOneDictionary) {
    Bytes answer;
    // The request has no input and room for one output byte. Here 1 goes with a published
    // dictionary, whereas the A465 notice answers 1 for a failure.
    run_driver([&](GLB::Glassboard&) { answer = through({selector("A467"), {}, 1}); });
    EXPECT_EQ(answer, Bytes{1});
    // at() throws when the key never arrived, so a missing dictionary fails the test. The
    // fractions are truncated: 2^32 / 60 = 71582788.27 gives 71582788, and 2^32 / 24 =
    // 178956970.67 gives 178956970.
    EXPECT_EQ(properties_->properties().at("GLBDisplayRefresh"),
              "{displayMinRefreshInterval=71582788,displayMinRefreshIntervalMachTime=16666666,"
              "displayMaxRefreshInterval=178956970,displayMaxRefreshIntervalMachTime=41666666,"
              "displayRefreshStep=0,displayRefreshStepMachTime=0}");
}

TEST_F(Published, FixedRefreshKeepsTheLongestIntervalAtASixtieth) {
    GLB::Glassboard::FrameTiming timing = {};
    run_driver([&](GLB::Glassboard& driver) { EXPECT_TRUE(driver.get_default_frame_timing(&timing, true)); });
    // 0x4444444 is 71582788, the same 1/60 s that the dictionary publishes as its minimum; without
    // the fixed flag the maximum there is 1/24 s, 178956970.
    EXPECT_EQ(timing.maxInterval, 0x4444444u);
    EXPECT_EQ(timing.maxIntervalTime, 16666666u);
}

// A long key is cut to 63 characters; a null value travels as absent; the
// host's status comes back.
TEST_F(Published, DictionaryRelayKeysAndAbsentValues) {
    const std::string longKey(70, 'k');
    // Both start at 9, which differs from the host's answer of 5, so a status that was never
    // assigned shows up.
    uint32_t status = 9, absentStatus = 9;
    properties_->answer = 5;
    run_driver([&](GLB::Glassboard& driver) {
        // Empty but present: it must arrive as "{}", distinct from the null pointer below, which
        // arrives as "absent".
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
        // A failed ASSERT leaves only this lambda; ok then stays false and the check after the run
        // fails as well.
        ASSERT_NE(driver, nullptr);
        // Calls are off just around the setter and back on before the driver is released.
        link_allow_calls(false);
        ok = driver->setDisplayRefreshProperties();
        link_allow_calls(true);
        EXPECT_EQ(driver->localRelay, 11u) << "the dictionary under a C-string key";
        EXPECT_EQ(driver->localKey, "GLBDisplayRefresh");
        // Three intervals (minimum, maximum and step), each with its MachTime twin.
        EXPECT_EQ(driver->localCount, 6u);
        driver->release();
    });
    EXPECT_TRUE(ok);
    // The local setter replaces the relay to the host and does not merely add to it.
    EXPECT_TRUE(properties_->properties().empty());
}

// Each of the 21 relays in its own record, as the host decodes it, then
// with every value absent (a text or a word has no absent word).
TEST_F(Published, EveryRelayReachesTheHostInItsForm) {
    using Value = GLB::Glassboard::PropertyValue;
    std::vector<uint32_t> statuses;
    properties_->answer = 3;
    run_driver([&](GLB::Glassboard& driver) {
        RlyArray* array = RlyArray::withCapacity(2);
        RlyNumber* seven = RlyNumber::withNumber(7, 64);
        RlyString* x = RlyString::withCString("x");
        array->setObject(seven);
        array->setObject(x);
        RlyDictionary* dictionary = RlyDictionary::withCapacity(1);
        dictionary->setObject("a", 1, seven);
        QumbNumber* five = QumbNumber::create(5);
        const uint64_t number = 42;
        const bool yes = true;
        // One value fills all the fields with distinguishable contents, so the log shows which
        // field a relay read: k1 prints the object 5, k4 the number 42. number and boolean are
        // pointers to locals, and null in them means absent.
        Value v;
        v.array = array, v.dictionary = dictionary, v.object = five, v.number = &number, v.boolean = &yes;
        v.text = "hello", v.word = 9;
        // The cast relies on the relays being numbered from 0 without gaps.
        for (uint32_t n = 0; n < GLB::Glassboard::kPropertyRelays; ++n) {
            std::string key = "k" + std::to_string(n);
            statuses.push_back(driver.relay_property(GLB::Glassboard::PropertyRelay(n), key.c_str(), v));
        }
        for (uint32_t n = 0; n < GLB::Glassboard::kPropertyRelays; ++n) {
            std::string key = "z" + std::to_string(n);
            driver.relay_property(GLB::Glassboard::PropertyRelay(n), key.c_str(), Value{});
        }
        Value longText;
        // Seventy digits: the text is cut to 63 characters, so the logged value ends in 012.
        longText.text = "0123456789012345678901234567890123456789012345678901234567890123456789";
        driver.relay_property(GLB::Glassboard::kRelayText, "long", longText);
        five->release();
        dictionary->release();
        x->release();
        seven->release();
        array->release();
    });
    // The literal 21 also pins the number of relays; a new one changes this count and the log
    // below.
    EXPECT_EQ(statuses, std::vector<uint32_t>(21, 3u));
    // Relay n uses selector D550 + n, so relay 11 is D561. Relay 20 was given "k20" and "z20" yet
    // logs an empty key, because its record carries none.
    EXPECT_EQ(properties_->log(), (std::vector<std::string>{
                                      "D550 k0=[7,\"x\"]",
                                      "D551 k1=5",
                                      "D552 k2={a=7}",
                                      "D553 k3=5",
                                      "D554 k4=42",
                                      "D555 k5=42",
                                      "D556 k6=true",
                                      "D557 k7=\"hello\"",
                                      "D558 k8=\"hello\"",
                                      "D559 k9=[7,\"x\"]",
                                      "D560 k10=5",
                                      "D561 k11={a=7}",
                                      "D562 k12=5",
                                      "D563 k13=42",
                                      "D564 k14=42",
                                      "D565 k15=true",
                                      "D566 k16=\"hello\"",
                                      "D567 k17=\"hello\"",
                                      "D568 k18=\"hello\"",
                                      "D569 k19=9",
                                      "D570 ={a=7}",
                                      "D550 z0=absent",
                                      "D551 z1=absent",
                                      "D552 z2=absent",
                                      "D553 z3=absent",
                                      "D554 z4=absent",
                                      "D555 z5=absent",
                                      "D556 z6=absent",
                                      "D557 z7=\"\"",
                                      "D558 z8=\"\"",
                                      "D559 z9=absent",
                                      "D560 z10=absent",
                                      "D561 z11=absent",
                                      "D562 z12=absent",
                                      "D563 z13=absent",
                                      "D564 z14=absent",
                                      "D565 z15=absent",
                                      "D566 z16=\"\"",
                                      "D567 z17=\"\"",
                                      "D568 z18=\"\"",
                                      "D569 z19=0",
                                      "D570 =absent",
                                      "D557 long=\"012345678901234567890123456789012345678901234567890123456789012\"",
                                  }));
}

// An array or dictionary too large for its field fails its relay, logged,
// and nothing reaches the host.
TEST_F(Published, AContainerTooLargeForItsFieldIsNotSent) {
    uint32_t arrayStatus = 0, dictionaryStatus = 0;
    run_driver([&](GLB::Glassboard& driver) {
        // The array holds these 1100 characters once; the dictionary repeats them under four keys,
        // 4400 characters before any keys are counted.
        const std::string big(1100, 'x');
        RlyString* text = RlyString::withCString(big.c_str());
        RlyArray* array = RlyArray::withCapacity(1);
        array->setObject(text);
        RlyDictionary* dictionary = RlyDictionary::withCapacity(4);
        for (const char* key : {"a", "b", "c", "d"}) dictionary->setObject(key, 1, text);
        GLB::Glassboard::PropertyValue v;
        v.array = array, v.dictionary = dictionary;
        arrayStatus = driver.relay_property(GLB::Glassboard::kRelayArrayC, "big", v);
        // A null key is accepted here, as the root dictionary travels without one.
        dictionaryStatus = driver.relay_property(GLB::Glassboard::kRelayRootDictionary, nullptr, v);
        dictionary->release();
        array->release();
        text->release();
    });
    // This status is the driver's own, since the empty log shows the host was never asked.
    EXPECT_EQ(arrayStatus, 0x80000005u);
    EXPECT_EQ(dictionaryStatus, 0x80000005u);
    EXPECT_TRUE(properties_->log().empty());
    EXPECT_EQ(qumb_test::lines_with("RlyArray serialization failed").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("RlyDictionary serialization failed").size(), 1u);
}

// {u32 swapId, u32 surfaceId, u32 time, u32, u32 host status}: a failed
// byte back; a swap the driver never had, or a short record, fails.
TEST_F(Published, LayerDoneNamesASwapTheDriverHad) {
    std::vector<Bytes> outs;
    run_driver([&](GLB::Glassboard&) {
        uint32_t id = started();
        // Builds the 20-byte record with the swap id at offset 0 and the host status at offset 16;
        // the fields between stay zero.
        auto notice = [](uint32_t swap, uint32_t status) {
            Bytes in(20, 0);
            memcpy(in.data(), &swap, 4);
            memcpy(in.data() + 16, &status, 4);
            return in;
        };
        outs.push_back(through({selector("A465"), notice(id, 0), 1}));
        // A nonzero host status is logged but still answers 0, and a second notice for the same
        // swap is accepted.
        outs.push_back(through({selector("A465"), notice(id, 4), 1}));
        outs.push_back(through({selector("A465"), notice(id + 100, 0), 1}));
        outs.push_back(through({selector("A465"), notice(0, 0), 1}));
        // One byte short of the 20-byte record.
        outs.push_back(through({selector("A465"), Bytes(19), 1}));
    });
    EXPECT_EQ(outs, (std::vector<Bytes>{{0}, {0}, {1}, {1}, {1}}));
    // Of the five notices, just the one with status 4 logs this line.
    EXPECT_EQ(qumb_test::lines_with("host status 0x").size(), 1u);
}

}  // namespace

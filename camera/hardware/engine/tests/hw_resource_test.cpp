// The hardware resource service on the simulated ISP: users, a back-end
// source's done events handed to the user that started it, owners promoted
// in start order, and a done that a full event buffer cannot lose.
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/engine/engine_types.h"
#include "camera/hardware/engine/hw_resource.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

struct User {
    volatile unsigned long* events = ruzPooledSemaphoreTake();
    CInterruptBuffer buffer{"user", nullptr, 8};
    int32_t id = -1;
    void attach(CIspHwResourceServiceRidez& s, uint32_t tag) {
        id = s.RegisterOneUser({tag, nullptr, events, &buffer});
    }
    ~User() { ruzPooledSemaphoreGive(events); }
    std::vector<std::pair<uint32_t, uint32_t>> take() {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        CInterruptBuffer::sRecord r{};
        while (buffer.Pop(&r)) got.push_back({r.source, r.status});
        return got;
    }
};

using Events = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(HwResource, ASourcesDoneEventsReachTheUserThatStartedIt) {
    Engine e;
    Events first, second;
    int32_t seventeenth = 0;
    uint32_t bank = 9, busy = 0, waited = 1;
    e.run([&] {
        CIspHwResourceServiceRidez service("CIspHWRidez", nullptr, 40, true);
        User exe, other;
        exe.attach(service, 0x43455845);    // "CEXE"
        other.attach(service, 0x56524553);  // "VRES"
        const uint8_t sections[] = {27};
        uint8_t banks[1] = {};
        service.AcquireBanks(sections, 1, banks, exe.id, false, false);
        bank = banks[0];
        auto* req = Engine::image("Req");
        req->CopySectionToHWBank(27, bank, true);
        busy = service.SourceGo(exe.id, 24, bank);
        waited = ZIV_semaphore_wait_timeout(ruzSemaphore(exe.events), 10000);
        ZIV_scheduler_pause(1000);
        first = exe.take();
        second = other.take();
        service.ReleaseBanks(sections, 1, banks, exe.id);
        for (int i = 0; i < 14; ++i) service.RegisterOneUser({0, nullptr, nullptr, nullptr});
        seventeenth = service.RegisterOneUser({0, nullptr, nullptr, nullptr});
        delete req;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(bank, 0u);
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(waited, 0u);
    // back-end done bit 0 and trigger done bit 19, in either order
    EXPECT_EQ(first.size(), 2u);
    for (const auto& [source, status] : first)
        EXPECT_EQ(status, source == eAispIntBackEndSourceDone ? 1u : 1u << 19) << source;
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(seventeenth, -1);
}

TEST(HwResource, OwnersFollowTheirStartsAndAFullBufferLosesNoDone) {
    Engine e;
    Events a, b;
    uint64_t ownerAfter = 0;
    e.run([&] {
        CIspHwResourceServiceRidez service("CIspHWRidez", nullptr, 40, true);
        User ua, ub;
        ua.attach(service, 1);
        ub.attach(service, 2);
        service.SourceGo(ua.id, 3, 0);  // front-end source 3: the model only stores the go
        service.SourceGo(ub.id, 3, 0);
        CIspHwResourceServiceRidez::SourceDoneISR2Fe(&service, 1u << 3, eAispIntFrontEndSourceDone);
        ZIV_scheduler_pause(100);
        CIspHwResourceServiceRidez::SourceDoneISR2Fe(&service, 1u << 3, eAispIntFrontEndSourceDone);
        ZIV_scheduler_pause(100);
        ownerAfter = service.Owner(3);
        // Fill the back-end buffer with empty events, then a real done.
        service.SourceGo(ua.id, 25, 1);
        for (int i = 0; i < 120; ++i) CIspHwResourceServiceRidez::SourceDoneISR2Be(&service, 0, 62);
        CIspHwResourceServiceRidez::SourceDoneISR2Be(&service, 1u << 1, 62);
        ZIV_scheduler_pause(2000);
        a = ua.take();
        b = ub.take();
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(ownerAfter, CIspHwResourceServiceRidez::kNoOwner);
    // user a: its front-end done, then source 25's back-end done (the model's
    // own completion of 25 comes too, with the trigger)
    ASSERT_GE(a.size(), 2u);
    EXPECT_EQ(a[0], (std::pair<uint32_t, uint32_t>{61, 1u << 3}));
    bool backEnd = false;
    for (const auto& ev : a) backEnd |= ev == std::pair<uint32_t, uint32_t>{62, 1u << 1};
    EXPECT_TRUE(backEnd);
    EXPECT_EQ(b, (Events{{61, 1u << 3}}));
}

// A waiting user sleeps until the holder gives the sections back; one that
// asked to be told gets its notification.
TEST(HwResource, AWaitingUserGetsTheSectionsWhenTheHolderReleasesThem) {
    Engine e;
    static CIspHwResourceServiceRidez* service;
    static int32_t waiter;
    static volatile bool got;
    uint32_t beforeRelease = 1, notified = 1, refused = 1;
    bool gotAfter = false;
    e.run([&] {
        service = new CIspHwResourceServiceRidez("CIspHWRidez", nullptr, 40, true);
        volatile unsigned long* notify = ruzPooledSemaphoreTake();
        const int32_t holder = service->RegisterOneUser({1, nullptr, nullptr, nullptr});
        waiter = service->RegisterOneUser({2, nullptr, nullptr, nullptr});
        const int32_t asker = service->RegisterOneUser({3, notify, nullptr, nullptr});
        static const uint8_t sections[] = {33, 34};
        service->AcquireSections(sections, 2, holder, false, false);
        refused = service->AcquireSections(sections, 2, asker, false, true);
        got = false;
        ZIV_thread_create(
            "waiter", [](void*) { got = service->AcquireSections(sections, 2, waiter, true, false) == 1; }, nullptr,
            nullptr, 8192, 25);
        ZIV_scheduler_pause(1000);
        beforeRelease = got;
        service->ReleaseSections(sections, 2, holder);
        ZIV_scheduler_pause(1000);
        gotAfter = got;
        notified = ZIV_semaphore_wait_timeout(ruzSemaphore(notify), 0);
        service->ReleaseSections(sections, 2, waiter);
        delete service;
        ruzPooledSemaphoreGive(notify);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(refused, 0u);
    EXPECT_EQ(beforeRelease, 0u);
    EXPECT_TRUE(gotAfter);
    EXPECT_EQ(notified, 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A user whose own buffer is full loses no done: the bits wait for it.
TEST(HwResource, AUsersFullBufferKeepsItsDonesForTheUser) {
    Engine e;
    uint32_t queued = 0, lostBe = 0, lostTrigger = 0, again = 9;
    e.run([&] {
        CIspHwResourceServiceRidez service("CIspHWRidez", nullptr, 40, true);
        volatile unsigned long* sem = ruzPooledSemaphoreTake();
        CInterruptBuffer tiny("tiny", nullptr, 2);  // room for far fewer than six events
        const int32_t id = service.RegisterOneUser({1, nullptr, sem, &tiny});
        for (uint32_t s : {24u, 25u, 26u}) service.SourceGo(id, s, 0);
        ZIV_scheduler_pause(2000);
        CInterruptBuffer::sRecord r{};
        uint32_t be = 0, tr = 0;
        while (tiny.Pop(&r)) (r.source == eAispIntBackEndSourceDone ? be : tr) |= r.status, ++queued;
        lostBe = service.TakeLostEvents(id, eAispIntBackEndSourceDone) | be;
        lostTrigger = service.TakeLostEvents(id, eAispIntTriggerDone) | tr;
        again = service.TakeLostEvents(id, eAispIntBackEndSourceDone);
        service.UnRegisterOneUser(id);
        ruzPooledSemaphoreGive(sem);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_LT(queued, 6u);
    EXPECT_EQ(lostBe, 0x7u);             // sources 24-26: back-end bits 0-2, queued or kept
    EXPECT_EQ(lostTrigger, 0x7u << 19);  // and their trigger bits 19-21
    EXPECT_EQ(again, 0u);                // taken once
    EXPECT_EQ(Camera::count("events are full"), 0u);
}

}  // namespace
}  // namespace camtest

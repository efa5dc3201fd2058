// The capture filter's parts that need no stream: the host-metadata
// section layout, the update queues, and one filter without a task whose
// interrupt handlers and signals are driven directly.
#include <vector>

#include "camera/capture/capture_ridez.h"
#include "camera/capture/host_metadata.h"
#include "camera/capture/update_queues.h"
#include "camera/frontend/config_drv_ridez.h"
#include "camera/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "framework/pools/rtos_pool.h"

namespace camtest {
namespace {

TEST(CaptureHostMeta, DefaultLayoutPlacesTheUnconditionalSections) {
    hostmeta::sSection t[hostmeta::kSections];
    const uint32_t total = hostmeta::SectionTableInit(t, {false, 11560168, false, false});
    EXPECT_EQ(total, 17308u);
    const struct {
        uint32_t section, offset;
    } at[] = {{0, 276},    {1, 1056},   {2, 5552},   {3, 10880},  {4, 14556}, {6, 15444},
              {7, 15488}, {8, 15884}, {9, 16660}, {10, 16848}, {29, 16852}};
    for (const auto& k : at) EXPECT_EQ(t[k.section].offset, k.offset) << k.section;
    for (uint32_t n : {5u, 11u, 12u, 28u, 30u, 33u, 63u}) EXPECT_EQ(t[n].offset, 0u) << n;
}

TEST(CaptureHostMeta, ConditionalSectionsMoveTheLaterOnesAndSizesRoundUp) {
    hostmeta::sSection t[hostmeta::kSections];
    const uint32_t total = hostmeta::SectionTableInit(t, {true, 1001, true, true});
    // Section 11 (1001 bytes, 1004 laid) follows 10; 28 and 33 join.
    EXPECT_EQ(t[11].offset, 16852u);
    EXPECT_EQ(t[28].offset, 16852u + 1004u);
    EXPECT_EQ(t[29].offset, 16852u + 1004u + 116u);
    EXPECT_EQ(t[33].offset, 16852u + 1004u + 116u + 456u);
    EXPECT_EQ(total, 17308u + 1004u + 116u + 44u);
    // A section of 6174 bytes takes 6176 once enabled.
    t[15].enable = 1;
    hostmeta::SectionTableLayout(t);
    EXPECT_EQ(t[15].size, 6176u);
}

TEST(CaptureHostMeta, HeaderCountsSectionsOnlyWithASensor) {
    hostmeta::sSection t[hostmeta::kSections];
    hostmeta::SectionTableInit(t, {false, 0, false, false});
    std::vector<uint8_t> buf(300, 0xEE);
    for (bool sensor : {true, false}) {
        hostmeta::HeaderWrite(buf.data(), buf.size(), t, 13, 0x1122334455667788ull, 7, sensor);
        uint32_t count, first;
        uint64_t tc;
        memcpy(&count, &buf[16], 4);
        memcpy(&first, &buf[20], 4);
        memcpy(&tc, &buf[4], 8);
        EXPECT_EQ(buf[0] | buf[1] << 8, 0x0D0A);
        EXPECT_EQ(count, sensor ? 64u : 0u);
        EXPECT_EQ(first, 276u);
        EXPECT_EQ(tc, 0x1122334455667788ull);
    }
}

void SetsGoInAndOut() {
    CImageCaptureMultiQ q(10, 2);
    sUpdateUnit* set[10];
    ASSERT_TRUE(q.UpdateFetchFromPool(set, true));
    EXPECT_EQ(set[8]->id, 8u);
    EXPECT_EQ(set[0]->id, sUpdateUnit::kNone);
    ASSERT_TRUE(q.UpdatePut(set));
    ASSERT_TRUE(q.UpdateFetchFromPool(set, false));
    EXPECT_EQ(set[8]->id, sUpdateUnit::kNone);
    ASSERT_TRUE(q.UpdatePut(set));
    EXPECT_FALSE(q.UpdateFetchFromPool(set, false));  // 20 units, all out
    EXPECT_EQ(q.UpdateQueueSize(), 2u);
    sUpdateUnit* got[10];
    ASSERT_TRUE(q.UpdateGet(got));
    EXPECT_EQ(got[8]->id, 8u);
    q.UpdateReturn(got);
    q.UpdateFlush();
    EXPECT_EQ(q.UpdateQueueSize(), 0u);
    EXPECT_EQ(q.PoolFree(), 20u);
    EXPECT_FALSE(q.UpdateGet(got));
}

void InsertRefuses() {
    CImageCaptureAEMultiQ q(10, 4);
    sUpdateUnit* set[10];
    ASSERT_TRUE(q.UpdateFetchFromPool(set, false));
    ASSERT_TRUE(q.UpdatePut(set));
    const uint8_t values[32] = {1, 2, 3}, release = 1;
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, -1, 1), 0);
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, 1, 1), 0);  // one set queued
    EXPECT_EQ(q.UpdateUnitInsert(values, nullptr, &release, 0, 1), 1);
    sUpdateUnit* got[10];
    ASSERT_TRUE(q.UpdatePeek(got));
    EXPECT_EQ(got[1]->id, 1u);
    EXPECT_EQ(got[1]->payload[2], 3u);
    EXPECT_EQ(got[8]->id, 8u);
    EXPECT_EQ(got[8]->releaseAtFrameStart, 1u);
}

// The queues take their units from the framework heap.
TEST(CaptureUpdateQueues, SetsGoInAndOutTogetherAndFlushRefillsThePool) {
    Camera c;
    c.run([] { SetsGoInAndOut(); });
}

TEST(CaptureUpdateQueues, InsertRefusesPositionsOutsideTheQueueAndMarksTheSet) {
    Camera c;
    c.run([] { InsertRefuses(); });
}

// A filter without a task or wrapper: the tests play its interrupts and
// hand its semaphores to SignalProcessor as the task would.
struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 4, nullptr, false) {}
    using CImageCaptureCore::mDbgLevel;
    using CImageCaptureCore::mSensor;
    void Sensor() { mSensor = DummySensor(); }
    void Streaming() { mStreamingStarted = true; }
    void Rate(uint32_t q8) { mFrameRateQ8 = q8; }
    void State(uint32_t s) { mFrameState.store(s); }
    // Pending counts of a signal, taken.
    uint32_t Take(eICSignal s) {
        uint32_t n = 0;
        while (Signal(s) && ZIV_semaphore_try(ruzSemaphore(Signal(s))) == ZIV_ST_OK) ++n;
        return n;
    }
    void Serve(eICSignal s) { SignalProcessor(Signal(s)); }
};

uint32_t FrameEnds(const CImageSensor* s) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < s->EventCount(); ++i) n += s->Event(i).type == 1;
    return n;
}

TEST(CaptureInterrupts, SyncAndFrameEndInOneStatusCountTheSyncFirst) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameStart |
                                                           CImageCaptureCoreRidez::kSifFrameEnd, 2);
        EXPECT_EQ(f.FrameCount(), 0);
        EXPECT_EQ(f.Take(sigRVSync), 1u);
        EXPECT_EQ(f.Take(sigFrameDone), 1u);
        // Bit 8: a frame began unarmed; errors of 0xCE0 report the word.
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, 0x100 | 0x20, 2);
        EXPECT_EQ(f.MissedArmCount(), 1u);
        EXPECT_EQ(f.Take(sigMissedArm), 1u);
        EXPECT_EQ(f.Take(sigSifError), 1u);
        EXPECT_EQ(f.Take(sigRVSync), 0u);
        // An AXI status with only bits outside 0x1EF3F is nobody's error.
        CImageCaptureCoreRidez::AxiErrorISR(&f, 0x210C0, 1);
        EXPECT_EQ(f.Take(sigAxiError), 0u);
        CImageCaptureCoreRidez::AxiErrorISR(&f, 0x1, 1);
        EXPECT_EQ(f.Take(sigAxiError), 1u);
        delete drv;
    });
}

TEST(CaptureInterrupts, DmaCompletionWaitsForSourceDoneOrTheLastDma) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.SifIndexSet(0);
        // DMA before source done: no completion yet; source done completes.
        f.CollectDMASet(1);
        CImageCaptureCoreRidez::SifDMAISR(&f, 1, 66);
        EXPECT_EQ(f.Take(sigDmaDone), 0u);
        CImageCaptureCoreRidez::SrcDoneISR(&f, 1, 61);
        EXPECT_EQ(f.Take(sigDmaDone), 1u);
        EXPECT_EQ(f.CollectDMA(), 0u);
        EXPECT_EQ(f.Take(sigSourceDone), 1u);
        // Source done first: the DMA's own interrupt completes.
        f.RawBufferRequest(true);
        f.CollectDMASet(1);
        CImageCaptureCoreRidez::SrcDoneISR(&f, 1, 61);
        EXPECT_EQ(f.Take(sigDmaDone), 0u);
        CImageCaptureCoreRidez::SifDMAISR(&f, 1, 66);
        EXPECT_EQ(f.Take(sigDmaDone), 1u);
        EXPECT_EQ(f.Take(sigSourceDone), 1u);
        // Another channel's source is not this one's.
        CImageCaptureCoreRidez::SrcDoneISR(&f, 2, 61);
        EXPECT_EQ(f.Take(sigSourceDone), 0u);
        delete drv;
    });
}

TEST(CaptureSignals, TwoFrameEndsOfOneFrameRunTheFrameEndOnce) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.State(kFrameReadout);
        // Falling sync, then source done of the same frame.
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
        f.Serve(sigFrameDone);
        f.Serve(sigSourceDone);
        f.Serve(sigFrameDone);
        EXPECT_EQ(FrameEnds(f.ImageSensorGet()), 1u);
        EXPECT_EQ(f.FrameState(), static_cast<uint32_t>(kFrameDone));
        // The next frame's rising sync opens it again.
        f.Serve(sigRVSync);
        EXPECT_EQ(f.FrameState(), static_cast<uint32_t>(kFrameReadout));
        f.Serve(sigFrameDone);
        EXPECT_EQ(FrameEnds(f.ImageSensorGet()), 2u);
        delete drv;
    });
}

TEST(CaptureSignals, EveryHundredTwentyEighthSifErrorLooksAtTheReceiver) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.mDbgLevel = 0;
        std::vector<uint32_t> raisedAt;
        for (uint32_t n = 1; n <= 300; ++n) {
            f.Serve(sigSifError);
            if (f.Take(sigMipiError)) raisedAt.push_back(n);
        }
        EXPECT_EQ(raisedAt, (std::vector<uint32_t>{128, 256}));
        EXPECT_EQ(f.SifErrorCount(), 300u);
        delete drv;
    });
}

TEST(CaptureSignals, AForeignSemaphoreIsNotTheFilters) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        volatile unsigned long* other = ruzPooledSemaphoreTake();
        EXPECT_EQ(f.SignalProcessor(other), -1);
        EXPECT_EQ(f.SignalProcessor(f.Signal(sigRVSync)), 0);
        ruzPooledSemaphoreGive(other);
        delete drv;
    });
}

TEST(CaptureMetaData, RangeGainsNeedAWhiteLevelAboveThePedestal) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        sSensorHDRInfo good{};
        good.maxLong = 1024;  // the filter's format before a configuration: 8 bits
        good.maxShort = 512;
        f.HDRSlinCurveUpdate(&good);
        const uint32_t a = f.CurveGainA(), b = f.CurveGainB();
        EXPECT_EQ(a, 256u * 256 / 1024);
        EXPECT_EQ(b, 256u * 256 / 512);
        // A white level of 0 (a record never filled) keeps the gains.
        const sSensorHDRInfo empty{};
        f.HDRSlinCurveUpdate(&empty);
        EXPECT_EQ(f.CurveGainA(), a);
        EXPECT_EQ(f.CurveGainB(), b);
        EXPECT_EQ(Camera::count("range gains kept"), 1u);
        delete drv;
    });
}

TEST(CaptureObject, SpecialFnOutsideItsKeysChangesNothing) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        EXPECT_EQ(f.SpecialFn(7, 1, 2, 3), 0u);
        EXPECT_EQ(f.SpecialFn(0, 0x12345678, 0, 0), 0u);
        EXPECT_EQ(f.Take(sigMipiError), 0u);
        EXPECT_EQ(f.SpecialFn(0, 0x18385879, 0, 0), 0u);  // an injected receiver error
        EXPECT_EQ(f.Take(sigMipiError), 1u);
        EXPECT_EQ(f.FrameState(), static_cast<uint32_t>(kFrameNeverStarted));
        EXPECT_EQ(f.DummySensor()->IDGet(), 0xBEEFu);
        delete drv;
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A command payload: channel, the apply-at-next-trigger flag, a word.
struct Payload {
    uint8_t bytes[40] = {};
    Payload(uint64_t channel, bool deferred, uint32_t word) {
        memcpy(bytes, &channel, 8);
        bytes[8] = deferred;
        memcpy(bytes + 16, &word, 4);
    }
};

TEST(CaptureCommands, DeferredCommandsRunAtTheTriggerInArrivalOrder) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        uint32_t current = 9;
        Payload query(4, false, 0);
        // Without a trigger source a flagged command runs at once.
        Payload now(4, true, 3);
        uint32_t unsourced = 9;
        uint32_t* unsourcedOut = &unsourced;
        memcpy(query.bytes + 16, &unsourcedOut, sizeof unsourcedOut);
        f.CmdProcessor(4, sizeof now.bytes, 0, now.bytes);
        f.CmdProcessor(3, sizeof query.bytes, 0, query.bytes);
        EXPECT_EQ(unsourced, 3u);
        f.TriggerSourceSet(true);
        Payload reset(4, false, 0);
        f.CmdProcessor(4, sizeof reset.bytes, 0, reset.bytes);
        uint32_t* out = &current;
        memcpy(query.bytes + 16, &out, sizeof out);
        auto configuration = [&] {
            current = 9;
            f.CmdProcessor(3, sizeof query.bytes, 0, query.bytes);
            return current;
        };
        // Two deferred configuration sets: nothing until the trigger, then
        // both in order, the last one winning.
        Payload first(4, true, 5), second(4, true, 7), trigger(4, false, 0);
        EXPECT_EQ(f.CmdProcessor(4, sizeof first.bytes, 0, first.bytes), 0);
        EXPECT_EQ(f.CmdProcessor(4, sizeof second.bytes, 0, second.bytes), 0);
        EXPECT_EQ(configuration(), 0u);
        EXPECT_EQ(f.CmdProcessor(0, sizeof trigger.bytes, 0, trigger.bytes), 0);
        EXPECT_EQ(configuration(), 7u);
        // Nine deferred: the ninth finds the queue full, is dropped, and
        // the command still answers 0; the pool gets every entry back.
        for (uint32_t n = 0; n < 9; ++n) {
            Payload p(4, true, 10 + n);
            EXPECT_EQ(f.CmdProcessor(4, sizeof p.bytes, 0, p.bytes), 0) << n;
        }
        EXPECT_EQ(f.CmdProcessor(0, sizeof trigger.bytes, 0, trigger.bytes), 0);
        EXPECT_EQ(configuration(), 17u);
        for (uint32_t n = 0; n < 12; ++n) {  // all twelve entries free again
            Payload p(4, false, 20 + n);
            EXPECT_EQ(f.CmdProcessor(4, sizeof p.bytes, 0, p.bytes), 0) << n;
        }
        EXPECT_EQ(configuration(), 31u);
        // An opcode without a handler is refused with its line.
        EXPECT_EQ(f.CmdProcessor(57, sizeof trigger.bytes, 0, trigger.bytes), -1);
        EXPECT_EQ(Camera::count("Unknown command - ch 4 id 57"), 1u);
        delete drv;
    });
}

// Start and stop leave every source's mask count where it was: each
// unmask at the start has its mask at the stop.
TEST(CaptureInterrupts, StartAndStopBalanceTheSourceMasks) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.SifIndexSet(0);
        const uint32_t sources[] = {1, 2, 23, 61, 66, 77};
        std::vector<int32_t> before, started, after;
        for (uint32_t s : sources) before.push_back(drv->MaskCount(s));
        f.InterruptsRegister();
        f.InterruptsControl(false, -1);
        f.InterruptsControl(false, 0);
        for (uint32_t s : sources) started.push_back(drv->MaskCount(s));
        f.InterruptsControl(true, 7);  // no such interface: a line, nothing else
        f.InterruptsControl(true, 0);
        f.InterruptsControl(true, -1);
        f.InterruptsUnregister();
        for (uint32_t s : sources) after.push_back(drv->MaskCount(s));
        EXPECT_EQ(after, before);
        EXPECT_NE(started, before);
        EXPECT_EQ(Camera::count("unsupported sensorInterface!!!"), 1u);
        EXPECT_EQ(drv->HandlerCount(2), 0u);
        EXPECT_EQ(drv->HandlerCount(61), 0u);
        delete drv;
    });
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(CaptureHostMeta, BootArgumentOneAddsTheStatisticsSection) {
    Camera c;
    uint32_t without = 0, with = 0, offset12 = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        for (uint32_t arg : {0u, 1u}) {
            CEnvironment env("env", 8, false);
            env.BootArgs()[1] = arg;
            env.BootArgsCopied(8);
            Filter f;
            (arg ? with : without) = f.HostMetaDataSize();
            if (arg) offset12 = f.Sections()[12].offset;
        }
        delete drv;
    });
    EXPECT_EQ(without, 17308u);
    EXPECT_EQ(with, 17308u + 11560168u);
    EXPECT_EQ(offset12, 0u);  // still off
}

// The header and the capture section of a frame's host metadata.
TEST(CaptureHostMeta, TheCaptureSectionNamesTheSensorAndTheFrame) {
    Camera c;
    std::vector<uint8_t> buf(17308, 0xEE);
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameStart, 2);
        std::vector<uint8_t> tooSmall(100, 0xEE);
        f.HostMetaDataWrite(tooSmall.data(), tooSmall.size());  // refused: nothing written
        EXPECT_EQ(tooSmall, std::vector<uint8_t>(100, 0xEE));
        f.HostMetaDataWrite(buf.data(), buf.size());
        delete drv;
    });
    auto u32 = [&](size_t at) {
        uint32_t v;
        memcpy(&v, &buf[at], 4);
        return v;
    };
    EXPECT_EQ(buf[0] | buf[1] << 8, 0x0D0A);
    EXPECT_EQ(u32(12), 0u);  // frame 0
    EXPECT_EQ(u32(16), 64u);
    EXPECT_EQ(u32(20), 276u);
    EXPECT_EQ(u32(276 + 0), 0xBEEFu);  // the dummy sensor's id
    EXPECT_EQ(buf[276 + 633], 255u);   // no strobe
    EXPECT_EQ(buf[276 + 400] | buf[276 + 401] << 8, 5);
    EXPECT_EQ(buf[276 + 458] | buf[276 + 459] << 8, 4);  // the channel
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Missed arms the interrupt counts are taken whole at the next frame's
// preparation: logged with their number, the frame marked invalid, none
// left over and none lost.
TEST(CaptureSignals, MissedArmsAreTakenWholeAtTheNextFrame) {
    Camera c;
    uint32_t left = 9;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.Streaming();
        f.State(kFrameReadout);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifUnarmed, 2);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifUnarmed, 2);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
        f.Serve(sigFrameDone);
        left = f.MissedArmCount();
        delete drv;
    });
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(Camera::count("missedArmCount 2!"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A frame-done time-out while streaming: logged with the sensor's count,
// and the consumer on output 3 gets an empty 160-byte record naming the
// channel. Before streaming it only logs.
TEST(CaptureSignals, AFrameDoneTimeOutReleasesTheWaitingConsumer) {
    Camera c;
    uint32_t kind = 0, length = 0;
    uint64_t channel = 9;
    int early = 1;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        CPipe out("TimeoutOut", nullptr, 2);
        CObject consumer("Consumer", nullptr);
        out.AttachFilter(&consumer);
        f.Consumers(3, &out);
        f.Serve(sigFrameDoneTimeout);  // not streaming: a line only
        ruzMsg m;
        early = out.Pend(&m, 0);
        f.Sensor();
        f.Streaming();
        f.Rate(6400);
        f.Serve(sigFrameDoneTimeout);
        if (out.Pend(&m, 0) == 0) {
            kind = m.Kind();
            length = m.Length();
            memcpy(&channel, m.body, sizeof channel);
        }
        f.Consumers(3, nullptr);
        out.AttachFilter(nullptr);
        delete drv;
    });
    EXPECT_NE(early, 0);
    EXPECT_EQ(Camera::count("Received frameDone Timeout when streaming is not started yet!"), 1u);
    EXPECT_EQ(Camera::count("Frame done timeout!"), 1u);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(length, 0xA0u);
    EXPECT_EQ(channel, 4u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Boot argument 16 bit 2: the interface's DMA completion ends the frame as
// well; without it a DMA done ends nothing.
TEST(CaptureSignals, DmaCompletionEndsTheFrameOnlyWithItsBootOption) {
    Camera c;
    std::vector<uint32_t> ends;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        for (uint32_t word : {0u, 4u}) {
            CEnvironment env("env", 20, false);
            env.BootArgs()[16] = word;
            env.BootArgsCopied(20);
            Filter f;
            f.Serve(sigDmaDone);
            ends.push_back(f.Take(sigFrameDone));
        }
        delete drv;
    });
    EXPECT_EQ(ends, (std::vector<uint32_t>{0, 1}));
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The last stream's falling sync does not end a frame of the next one: a
// source done of the old stream served after the new start changes nothing.
TEST(CaptureSignals, AnOldStreamsFrameEndDoesNotEndTheNewStreamsFrame) {
    Camera c;
    uint32_t afterOld = 0, afterStart = 0, afterLateDone = 0;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        f.Sensor();
        f.State(kFrameReadout);
        CImageCaptureCoreRidez::SensorInterfaceISR(&f, CImageCaptureCoreRidez::kSifFrameEnd, 2);
        f.Serve(sigFrameDone);
        afterOld = f.FrameState();
        Payload start(4, false, 0);
        f.CmdProcessor(7, sizeof start.bytes, 0, start.bytes);
        afterStart = f.FrameState();
        f.Serve(sigSourceDone);
        afterLateDone = f.FrameState();
        ZIV_scheduler_pause(5000);  // the start task ends
        delete drv;
    });
    EXPECT_EQ(afterOld, static_cast<uint32_t>(kFrameDone));
    EXPECT_EQ(afterStart, static_cast<uint32_t>(kFrameStarted));
    EXPECT_EQ(afterLateDone, static_cast<uint32_t>(kFrameStarted));
}

}  // namespace
}  // namespace camtest

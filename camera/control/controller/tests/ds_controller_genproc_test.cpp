// The general-process request (0x12D), written from its layout: session
// at 12, 16 parameter bytes from 16, a 64-bit value at 32, the input's
// format at 36, two 16-bit values at 40, the input's planes {address,
// size, offset} at 48 and 68 with its identifier at 60, the second
// input's format at 108, planes at 120 and 140, identifier at 132; the
// parameter buffer {address, size, identifier} at 160, the output
// metadata at 176; the output count at 192, the flags answered at 194,
// 72-byte outputs from 196 (type at +20, planes at +32 and +52, identifier
// at +44). The parameter buffer: offsets of the input description (16),
// its options (28) and the output list (32); the description's u16 count
// at 0, bytes 2 and 3 the session and its type, 20-byte inputs from 20
// {u16 size, u16 format}; the list's u32 count at 0, 8-byte outputs from
// 8 (u16 type).
#include <cstring>
#include <string>
#include <vector>

#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/hardware/engine/engine_agent.h"
#include "camera/control/flow/image_flow.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/dynamic_pool.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr uint32_t kParams = static_cast<uint32_t>(kShared), kMeta = kParams + 0x400, kIn = kParams + 0x800;
constexpr uint32_t kIn2 = kParams + 0x1800, kOut = kParams + 0x3000, kPlane = 0x400;

struct Request {
    std::vector<uint8_t> m;
    void put16(size_t at, uint16_t v) { std::memcpy(&m[at], &v, 2); }
    void put32(size_t at, uint32_t v) { std::memcpy(&m[at], &v, 4); }
    void put64(size_t at, uint64_t v) { std::memcpy(&m[at], &v, 8); }
    void plane(size_t at, uint32_t address, uint32_t size) {
        put32(at, address);
        put32(at + 4, size);
        put32(at + 8, 0);
    }
    uint16_t flags() const {
        uint16_t f;
        std::memcpy(&f, &m[194], 2);
        return f;
    }
};

Request request(uint16_t session, const std::vector<uint16_t>& outputs, uint16_t count) {
    Request r{std::vector<uint8_t>(196 + 72 * outputs.size(), 0)};
    r.put16(4, 0x12D);
    r.put32(8, 1);
    r.put16(12, session);
    for (int i = 0; i < 16; ++i) r.m[16 + i] = static_cast<uint8_t>(0x40 + i);
    r.put32(32, 0xC0DE);  // the value's low half; the input format lies in its high half
    r.put16(36, 0);       // two planes
    r.put16(40, 640);
    r.put16(42, 480);
    r.plane(48, kIn, kPlane);
    r.put64(60, 0xA0);
    r.plane(68, kIn + kPlane, kPlane);
    r.put16(108, 1);  // one plane
    r.plane(120, kIn2, kPlane);
    r.put64(132, 0xA1);
    r.plane(160, kParams, 0x200);
    r.put64(168, 0xA2);
    r.plane(176, kMeta, 0x100);
    r.put64(184, 0xA3);
    r.put16(192, count);
    r.put16(194, 0xFFFF);
    for (size_t k = 0; k < outputs.size(); ++k) {
        const size_t e = 196 + 72 * k;
        r.put32(e, static_cast<uint32_t>(0x5000 + k));
        r.put16(e + 20, outputs[k]);
        r.put32(e + 28, static_cast<uint32_t>(0x7000 + k));
        r.plane(e + 32, static_cast<uint32_t>(kOut + 2 * kPlane * k), kPlane);
        r.put64(e + 44, 0xB0 + k);
        r.plane(e + 52, static_cast<uint32_t>(kOut + 2 * kPlane * k + kPlane), kPlane);
    }
    return r;
}

// The parameter buffer: `inputs` descriptions of (size, format), the
// options' byte 2, `listed` output types (none: no list).
struct Params {
    uint16_t inputs = 1, size = 48, format = 0x80;
    uint8_t single = 0;
    std::vector<uint16_t> listed = {0, 6};
    uint32_t descrAt = 0x40;
};

void layParams(const Params& p) {
    auto* b = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kParams));
    std::memset(b, 0, 0x200);
    const uint32_t options = 0x20, list = 0x180;
    std::memcpy(b + 16, &p.descrAt, 4);
    std::memcpy(b + 28, &options, 4);
    if (!p.listed.empty()) std::memcpy(b + 32, &list, 4);
    b[options + 2] = p.single;
    if (p.descrAt + 20 <= 0x200) {
        std::memcpy(b + p.descrAt, &p.inputs, 2);
        for (uint32_t i = 0; i < p.inputs && p.descrAt + 40 + 20 * i <= 0x200; ++i) {
            std::memcpy(b + p.descrAt + 20 + 20 * i, &p.size, 2);
            std::memcpy(b + p.descrAt + 22 + 20 * i, &p.format, 2);
        }
    }
    const uint32_t n = static_cast<uint32_t>(p.listed.size());
    std::memcpy(b + list, &n, 4);
    for (uint32_t k = 0; k < n; ++k) std::memcpy(b + list + 8 + 8 * k, &p.listed[k], 2);
}

int send(CDSControllerRidez& msc, std::vector<uint8_t>& m, uint32_t length) {
    uint32_t reply = 8;
    uint16_t status = 0;
    return msc.ChannelCommand(m.data(), length, reply, status, false);
}

// A general-process session of `type` on channel 1: its number.
uint16_t sessionStart(CDSControllerRidez& msc, uint16_t type) {
    std::vector<uint8_t> m(16, 0);
    const uint16_t id = 0x12F;
    const uint32_t ch = 1;
    std::memcpy(&m[4], &id, 2);
    std::memcpy(&m[8], &ch, 4);
    std::memcpy(&m[12], &type, 2);
    send(msc, m, 16);
    uint16_t s;
    std::memcpy(&s, &m[14], 2);
    return s;
}

int sessionStop(CDSControllerRidez& msc, uint16_t session) {
    std::vector<uint8_t> m(14, 0);
    const uint16_t id = 0x130;
    const uint32_t ch = 1;
    std::memcpy(&m[4], &id, 2);
    std::memcpy(&m[8], &ch, 4);
    std::memcpy(&m[12], &session, 2);
    return send(msc, m, 14);
}

TEST(GeneralProcess, RequestsAreLinkedOnlyWholeAndHeldUntilTheNextOrTheLastStop) {
    struct Case {
        const char* what;
        std::vector<uint16_t> outputs;
        int count;  // -1: as many as the entries
        Params params;
        uint32_t cut;  // bytes taken off the message
        int result;
        uint16_t flags;
        long held;  // dummy buffers held after the request
    };
    const Params good;
    Params twoSingle, badFormat, bigInput, outType7, sevenListed, descrPast, noList;
    twoSingle.inputs = 2, twoSingle.single = 1;
    badFormat.format = 0x30;
    bigInput.size = 49;
    outType7.listed = {0, 7};
    sevenListed.listed = std::vector<uint16_t>(7, 0);
    descrPast.descrAt = 0x1F0;
    noList.listed = {};
    const Case cases[] = {
        {"two outputs", {0, 1}, -1, good, 0, 0, 0, 2},
        {"six outputs", std::vector<uint16_t>(6, 1), -1, good, 0, 0, 0, 6},
        {"seven outputs", std::vector<uint16_t>(7, 1), -1, good, 0, -1, 2, 0},
        {"count past the message", {0, 1}, 3, good, 0, -1, 2, 0},
        {"output of type 2", {1, 2}, -1, good, 0, -1, 3, 4},
        {"two inputs where one must be", {0}, -1, twoSingle, 0, -1, 2, 1},
        {"an input format of 0x30", {0}, -1, badFormat, 0, -1, 2, 1},
        {"an input of 49 bytes", {0}, -1, bigInput, 0, -1, 2, 1},
        {"a listed output of type 7", {0}, -1, outType7, 0, -1, 2, 1},
        {"seven listed outputs", {0}, -1, sevenListed, 0, -1, 2, 1},
        {"a description past its buffer", {0}, -1, descrPast, 0, -1, 2, 1},
        {"no output list", {}, -1, noList, 0, 0, 0, 0},
        {"short of the outputs' count", {}, -1, good, 1, -1, 0, 0},
    };
    Camera c;
    std::vector<int> results;
    std::vector<uint16_t> flags;
    std::vector<long> held;
    long heldBetween = -1, heldAfterStop = -1, heldAfterTearDown = -1;
    std::vector<uint64_t> carried;
    uint8_t descrSession = 0xFF, descrType = 0xFF;
    std::vector<uint8_t> descriptor;
    std::vector<uint64_t> outputTags;
    fwtest::gPrinted.clear();
    c.run(
        [&] {
            mapShared();
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ChannelSetup(1);
            auto* dummy = static_cast<CBufferPoolDynamic*>(CObject::GetByName("MSCBPDummy"));
            ASSERT_NE(dummy, nullptr);
            const long full = dummy->ReserveCount();
            sessionStart(msc, 0);
            const uint16_t session = sessionStart(msc, 2);  // session 1, type 2
            CPipe* gp = msc.Channel(1)->pipeGeneralProcess;
            // The test takes the frame history's place on the pipe.
            msc.ImageFlow()->BindInput(1, 3, nullptr);
            CObject taker("TestGeneralProcess", nullptr);
            gp->AttachFilter(&taker);
            for (const Case& k : cases) {
                layParams(k.params);
                Request r =
                    request(session, k.outputs,
                            static_cast<uint16_t>(k.count < 0 ? k.outputs.size() : static_cast<size_t>(k.count)));
                results.push_back(send(msc, r.m, static_cast<uint32_t>(r.m.size()) - k.cut));
                flags.push_back(r.flags());
                ruzMsg got = {};
                while (gp->Pend(&got, 0) == 0) {
                    carried.clear();
                    for (uint64_t i = 0; i < got.BufferCount(); ++i)
                        carried.push_back(got.Buffers()[i] ? got.Buffers()[i]->Tag() : 0);
                    CBuffer* d = got.Buffers()[3];
                    if (k.outputs.size() == 2 && d) {
                        const auto* p = static_cast<const uint8_t*>(d->BlockAddress(0));
                        descriptor.assign(p, p + 136);
                        for (int o = 0; o < 2; ++o) {
                            CBuffer* b;
                            std::memcpy(&b, p + 56 + 40 * o + 32, sizeof b);
                            outputTags.push_back(b ? b->Tag() : 0);
                        }
                        auto* params = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(kParams));
                        descrSession = params[0x42], descrType = params[0x43];
                    }
                    for (uint64_t i = 0; i < got.BufferCount(); ++i)
                        if (got.Buffers()[i]) got.Buffers()[i]->Release(false, false);
                }
                held.push_back(full - dummy->ReserveCount());
            }
            // A failed request's buffers stay held while a session is left.
            layParams(good);
            Request failed = request(session, {1, 2}, 2);
            send(msc, failed.m, static_cast<uint32_t>(failed.m.size()));
            sessionStop(msc, 0);
            heldBetween = full - dummy->ReserveCount();
            sessionStop(msc, session);
            heldAfterStop = full - dummy->ReserveCount();
            // Buffers a failed request left are released with the channel too.
            sessionStart(msc, 0);
            layParams(good);
            Request r = request(0, {1, 2}, 2);
            send(msc, r.m, static_cast<uint32_t>(r.m.size()));
            gp->AttachFilter(nullptr);
            msc.ChannelTearDown(1);
            heldAfterTearDown = full - dummy->ReserveCount();
            msc.ProcessBackEndDeInit();
        },
        4000000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], cases[i].result) << cases[i].what;
        if (cases[i].cut == 0) {
            EXPECT_EQ(flags[i], cases[i].flags) << cases[i].what;
        }
        EXPECT_EQ(held[i], cases[i].held) << cases[i].what;
    }
    EXPECT_EQ(heldBetween, 4);
    EXPECT_EQ(heldAfterStop, 0);
    EXPECT_EQ(heldAfterTearDown, 0);
    // Type 2: the input, parameters, metadata, descriptor, no second input.
    ASSERT_EQ(carried.size(), 5u);
    EXPECT_EQ(carried[0], 0xA0u);
    EXPECT_EQ(carried[1], 0xA2u);
    EXPECT_EQ(carried[2], 0xA3u);
    EXPECT_EQ(carried[4], 0u);
    EXPECT_EQ(descrSession, 1);
    EXPECT_EQ(descrType, 2);
    ASSERT_EQ(descriptor.size(), 136u);
    uint16_t s;
    uint32_t n, first, typeWord;
    uint64_t value;
    std::memcpy(&s, &descriptor[0], 2);
    std::memcpy(&value, &descriptor[24], 8);
    std::memcpy(&n, &descriptor[48], 4);
    std::memcpy(&first, &descriptor[56], 4);
    std::memcpy(&typeWord, &descriptor[56 + 40 + 20], 4);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(descriptor[8], 0x40);
    EXPECT_EQ(descriptor[23], 0x4F);
    EXPECT_EQ(value, 0xC0DEull);
    EXPECT_EQ(descriptor[32] | descriptor[33] << 8, 640);
    EXPECT_EQ(descriptor[34] | descriptor[35] << 8, 480);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(first, 0x5000u);
    EXPECT_EQ(typeWord & 0xFFFF, 1u);
    EXPECT_EQ(outputTags, (std::vector<uint64_t>{0xB0, 0xB1}));
    EXPECT_EQ(Camera::count("MSC: pGenProcessOutputBuffer[1] == 0"), 3u);
    EXPECT_EQ(Camera::count("Invalid depth GP outputType (7) at output (1)"), 1u);
    EXPECT_EQ(Camera::count("Invalid depth GP total outputs (7)"), 1u);
    EXPECT_EQ(Camera::count("CMD = 0x12d: 195 bytes, 196 needed"), 1u);
}

// Stereo depth (type 3) goes to its own pipe with both inputs; a session
// past 9 and one whose parameters lie outside the shared region fail.
TEST(GeneralProcess, StereoDepthCarriesBothInputsOnItsPipeAndBadSessionsFail) {
    Camera c;
    std::vector<uint64_t> carried;
    std::vector<uint16_t> flags;
    uint64_t otherPosted = 1;
    c.run(
        [&] {
            mapShared();
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ChannelSetup(1);
            const uint16_t session = sessionStart(msc, 3);
            CPipe* depth = msc.Channel(1)->pipeStereoDepthGP;
            CPipe* gp = msc.Channel(1)->pipeGeneralProcess;
            msc.ImageFlow()->BindInput(1, 6, nullptr);
            CObject taker("TestDepth", nullptr);
            depth->AttachFilter(&taker);
            gp->AttachFilter(nullptr);
            const uint64_t before = gp->Posted();
            layParams(Params{});
            Request r = request(session, {0}, 1);
            r.put16(108, 4);  // one plane too
            send(msc, r.m, static_cast<uint32_t>(r.m.size()));
            flags.push_back(r.flags());
            ruzMsg got = {};
            if (depth->Pend(&got, 0) == 0)
                for (uint64_t i = 0; i < got.BufferCount(); ++i) {
                    carried.push_back(got.Buffers()[i] ? got.Buffers()[i]->Tag() : 0);
                    if (got.Buffers()[i]) got.Buffers()[i]->Release(false, false);
                }
            otherPosted = gp->Posted() - before;
            Request past = request(10, {0}, 1);
            send(msc, past.m, static_cast<uint32_t>(past.m.size()));
            flags.push_back(past.flags());
            Request outside = request(session, {0}, 1);
            outside.put32(164, static_cast<uint32_t>(kSharedBytes) + 1);  // one byte past the region
            send(msc, outside.m, static_cast<uint32_t>(outside.m.size()));
            flags.push_back(outside.flags());
            depth->AttachFilter(nullptr);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    // The descriptor's tag is the pool's own: only its place is checked.
    ASSERT_EQ(carried.size(), 5u);
    EXPECT_EQ(carried[0], 0xA0u);
    EXPECT_EQ(carried[1], 0xA1u);
    EXPECT_EQ(carried[2], 0xA2u);
    EXPECT_EQ(carried[4], 0xA3u);
    EXPECT_EQ(otherPosted, 0u);
    EXPECT_EQ(flags, (std::vector<uint16_t>{0, 2, 1}));
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A strip session (type 1) on a channel that is not streaming keeps at
// most 7 requests in flight: in flight is what the controller posted less
// the frames the engine agent reports done, so the eighth is refused only
// until the engine's count moves, and a count past the posted one leaves
// none in flight.
TEST(GeneralProcess, StripRequestsInFlightAreThePostedLessTheEnginesFinished) {
    Camera c;
    std::vector<uint16_t> flags;
    std::vector<uint32_t> carriedCount;
    c.run(
        [&] {
            mapShared();
            CDSControllerRidez msc("MSC", nullptr, 40, false, nullptr, 6, false, true);
            msc.ProcessBackEndInit();
            msc.ChannelSetup(1);
            CIspEngineAgentRidez* agent = static_cast<CImageFlowRidez*>(msc.ImageFlow())->UserAgentGet();
            ASSERT_NE(agent, nullptr);
            // The engine's back-end input: a set whose job record names the
            // frames done.
            constexpr unsigned long kRecord = 64, kAlign = 64;
            CBufferPoolStatic jobs("Jobs", nullptr, 4, 1, &kRecord, &kAlign, &kRecord);
            CPipe engineIn("StripDone", nullptr, 4);
            msc.ImageFlow()->BindInput(1, 2, &engineIn);
            agent->ChannelStart(1);
            auto finished = [&](uint32_t frames) {
                CBuffer* job = jobs.Get(0);
                std::memset(job->BlockAddress(0), 0, kRecord);
                std::memcpy(job->BlockAddress(0), &frames, 4);
                CBuffer* set[5] = {nullptr, nullptr, nullptr, job, nullptr};
                ruzMsg m = {};
                ASSERT_TRUE(m.SetBuffers(0, 5, set));
                ASSERT_EQ(engineIn.Post(&m, 0), 0);
                job->Release(false, false);
                ZIV_scheduler_pause(5000);
            };
            const uint16_t session = sessionStart(msc, 1);
            CPipe* gp = msc.Channel(1)->pipeGeneralProcess;
            msc.ImageFlow()->BindInput(1, 3, nullptr);
            CObject taker("TestStrips", nullptr);
            gp->AttachFilter(&taker);
            auto post = [&] {
                layParams(Params{});
                Request r = request(session, {1}, 1);
                send(msc, r.m, static_cast<uint32_t>(r.m.size()));
                flags.push_back(r.flags());
                ruzMsg got = {};
                while (gp->Pend(&got, 0) == 0) {
                    CBuffer* d = got.Buffers()[3];
                    uint32_t n = 0xFFFFFFFF;
                    if (d) std::memcpy(&n, static_cast<const uint8_t*>(d->BlockAddress(0)) + 4, 4);
                    carriedCount.push_back(n);
                    for (uint64_t i = 0; i < got.BufferCount(); ++i)
                        if (got.Buffers()[i]) got.Buffers()[i]->Release(false, false);
                }
            };
            for (int i = 0; i < 8; ++i) post();  // the eighth finds 7 in flight
            finished(1);
            post();  // 6 in flight: taken
            post();  // 7 again: refused
            finished(8);
            post();  // none in flight
            finished(1000);
            post();  // the engine's count past the posted: none in flight
            gp->AttachFilter(nullptr);
            sessionStop(msc, session);
            agent->ChannelStop(1, -1);
            msc.ImageFlow()->BindInput(1, 2, nullptr);
            msc.ChannelTearDown(1);
            msc.ProcessBackEndDeInit();
        },
        4000000);
    EXPECT_EQ(flags, (std::vector<uint16_t>{0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0}));
    // Each posted request carries the posted count before it.
    EXPECT_EQ(carriedCount, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace camtest

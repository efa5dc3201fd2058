// Seeded random packages and sub-packets. A package that the walk accepts
// has every header and data range inside it, and setting it up writes
// nothing outside it; every sub-packet is answered once, and nothing the
// server writes reaches past the sizes of the camera's buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "neural/builtin/tests/camera_link.h"
#include "neural/builtin/tests/package_ranges.h"
#include "neural/testing/neural_rig.h"

namespace {

using namespace nvtest;
using Rig = nvtest::NeuralRig;

// ZIV_STRESS_SEEDS sets how many seeds both tests run. 0, or text that is not a number, gives no
// seeds at all, and the counts checked at the end of each test then fail instead of passing on
// nothing.
uint64_t seeds() {
    const char* env = std::getenv("ZIV_STRESS_SEEDS");
    return env ? std::strtoull(env, nullptr, 10) : 20;
}

// Makes one change in place and leaves the length alone, so the positions in l, taken from the
// unchanged package, stay usable for the next change.
void scribble(std::vector<uint8_t>& b, std::mt19937_64& rng, const VfppLayout& l) {
    const int kind = static_cast<int>(rng() % 4);
    auto word = [&](uint64_t at, uint64_t v, size_t w) {
        // A write that would cross the end of the package is dropped, so a scribble may change
        // nothing.
        if (at + w <= b.size()) memcpy(b.data() + at, &v, w);
    };
    const size_t prog = l.programAt[rng() % l.programAt.size()];
    const auto& secs = l.sectionAt[0];
    const size_t sec = secs[rng() % secs.size()];
    // Edge values: zero, the package end, and numbers near 2^64 that wrap when a size is added to
    // them. The index below is drawn modulo 11, so it must follow the length of this list.
    const uint64_t big[] = {0, 1, 448, 449, 3168, 6336, b.size(), b.size() - 8, ~0ull, ~0ull - 35, 1ull << 32};
    const uint64_t v = rng() % 2 ? big[rng() % 11] : rng() % (2 * b.size());
    switch (kind) {
        // Two times in three the count is 0 to 3. Otherwise the low four bytes of v go in, so 1 <<
        // 32 is written as 0 and ~0 as 0xFFFFFFFF.
        case 0: word(32, rng() % 3 ? rng() % 4 : v, 4); break;                     // program count
        case 1: word(rng() % 2 ? 36 : prog + 296 + 8 * (rng() % 3), v, 8); break;  // an offset
        case 2: word(sec + (rng() % 2 ? 20 : 28), v, 8); break;                    // a data range
        // The XOR mask is 1 to 255, never 0, so the chosen byte does change.
        default: b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255); break;
    }
}

// Scribbled copies of one good package go through load, setup, unsetup and unload on the same
// server, so whatever one round left behind would show in the next.
TEST(BuiltinFuzz, RandomPackagesStayInsideThemselves) {
    Rig r;
    unsigned accepted = 0, refused = 0;
    r.run(
        [&] {
            VfppLayout l;
            const std::vector<uint8_t> good = vfppBuild({builtinProgram(0), builtinProgram(4, true, 2)}, &l);
            LinkSharedHost host;
            CVektProgramManagerKusk pm(0x5072676D, 20, 100);
            auto* server = new CVektServer("VektServer", nullptr, 52);
            for (uint64_t seed = 1; seed <= seeds(); ++seed) {
                // The generator restarts with the seed, so a failing package can be made again
                // from the printed seed and round.
                std::mt19937_64 rng(seed);
                for (int round = 0; round < 8; ++round) {
                    std::vector<uint8_t> b = good;
                    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) scribble(b, rng, l);
                    const sCTrevBufferDescriptor d = layPackage(b);
                    // The guard goes in after layPackage, which zeroes the whole room and would
                    // wipe it.
                    uint8_t* after = at<uint8_t>(kPackage + b.size());
                    memset(after, 0xA5, 4096);
                    const bool ok = CVfppView(b.data(), b.size()).check(kPackage) == nullptr;
                    if (ok) {
                        EXPECT_TRUE(packageRangesInside(b)) << "seed " << seed << " round " << round;
                    }
                    // The server must give the same verdict as the check made directly on the
                    // bytes.
                    EXPECT_EQ(server->VFPPLoad(d), ok ? 0 : -1);
                    if (!ok) {
                        ++refused;
                        continue;
                    }
                    ++accepted;
                    // Setup may still fail on an accepted package, so its result is not expected
                    // to be 0. Only a setup that succeeded is undone.
                    if (server->ProgramSetup() == 0) {
                        for (uint32_t id = 0; id < VEKT_NET_TOT; ++id) {
                            if (!server->Program(id).valid) continue;
                            const sCTrevBufferDescriptor& g = server->Record(id).genericSection;
                            EXPECT_TRUE(g.buffer >= kPackage && g.buffer + g.size <= kPackage + b.size());
                        }
                        EXPECT_EQ(server->ProgramUnsetup(), 0);
                    }
                    // Holds on both paths: a failed setup must leave no program or process in the
                    // manager either.
                    EXPECT_EQ(pm.ProgramsLoaded(), 0u);
                    EXPECT_EQ(pm.ProcessesLive(), 0u);
                    EXPECT_EQ(server->VFPPUnload(d), 0);
                    for (int i = 0; i < 4096; ++i) ASSERT_EQ(after[i], 0xA5) << "seed " << seed << " byte " << i;
                }
            }
            // The server goes first, while the program manager and the shared host, locals of this
            // lambda, still exist.
            delete server;
        },
        200000000);
    EXPECT_GT(accepted, 0u);
    EXPECT_GT(refused, 0u);
}

// The camera's buffers with a guard after each: the declared size is
// what the server may use.
struct Guarded {
    SharedBuffer b;
    unsigned long declared;
};

TEST(BuiltinFuzz, RandomSubPacketsAreAnsweredOnceAndStayInTheirBuffers) {
    Rig r;
    unsigned answered = 0, calls = 0;
    r.run(
        [&] {
            CameraLink link({builtinProgram(0), builtinProgram(6), builtinProgram(11)});
            ASSERT_TRUE(link.setUp) << fwtest::gPrinted;
            // Order matters: pool[3], a description with 8 bytes more for the context, and
            // pool[1], 0x100 bytes, are picked by index below.
            const unsigned long sizes[] = {16, 0x100, sizeof(sVektProgramDescription),
                                           sizeof(sVektProgramDescription) + 8, sizeof(sVektProgramDescription2) + 8};
            std::vector<Guarded> pool;
            for (unsigned long s : sizes) {
                SharedBuffer b = link.buffer(s + 256);
                pool.push_back({b, s});
            }
            for (uint64_t seed = 1; seed <= seeds(); ++seed) {
                std::mt19937_64 rng(seed);
                for (int round = 0; round < 10; ++round) {
                    // Now and then a call as a camera would make it: program 0's
                    // description and context in buffer 0, its two buffers.
                    const bool plausible = rng() % 3 == 0;
                    if (plausible) {
                        SharedBuffer d = pool[3].b;
                        d.size = pool[3].declared;
                        // send waits for the answer, so the context is written behind the
                        // description only after the server has dealt with the request.
                        link.send(SubPacket(CVEKT_SUB_PACKET_CMD_GET_DESCRIPTION, 0), {d});
                        const sVektProgramContext c{link.server->Program(0).progId, link.server->Program(0).procId};
                        memcpy(d.address + sizeof(sVektProgramDescription), &c, sizeof c);
                        answered += 1;
                    }
                    uint16_t cmd = static_cast<uint16_t>(rng() % 13);
                    // Two times in three the program id is below 14, near the ids set up (0, 6 and
                    // 11); otherwise it is any 32-bit number.
                    SubPacket s(cmd, static_cast<uint32_t>(rng() % 3 ? rng() % 14 : rng()),
                                static_cast<uint8_t>(rng() % 20), static_cast<uint32_t>(rng()));
                    // Only the size written in the packet changes, to 0 to 99 in place of 64; the
                    // bytes sent stay kVektSubPacketMax.
                    if (rng() % 4 == 0) {
                        const uint32_t size = static_cast<uint32_t>(rng() % 100);
                        memcpy(s.bytes + SubPacket::kSizeAt, &size, 4);
                    }
                    std::vector<SharedBuffer> bufs;
                    // The count must stay within kDMBusBuffers, the length of the arrays that post
                    // fills.
                    const unsigned n = plausible ? 0 : 1 + static_cast<unsigned>(rng() % 5);
                    if (plausible) {
                        // Program 0 is built with one call record, for procedure 0, so about half
                        // of these calls name a procedure that has no record.
                        s = SubPacket(CVEKT_SUB_PACKET_CMD_CALL, 0, static_cast<uint8_t>(rng() % 2),
                                      static_cast<uint32_t>(rng()));
                        // Description with context first, then the 0x100-byte buffer twice,
                        // matching the two 0x100 descriptors of the call record.
                        for (size_t k : {3, 1, 1}) {
                            SharedBuffer b = pool[k].b;
                            b.size = pool[k].declared;
                            bufs.push_back(b);
                        }
                    }
                    for (unsigned i = 0; i < n; ++i) {
                        // The same buffer may be drawn more than once for one request.
                        Guarded& g = pool[rng() % pool.size()];
                        SharedBuffer b = g.b;
                        // The server is told the declared size; the 256 guard bytes behind it are
                        // known to the test alone.
                        b.size = g.declared;
                        bufs.push_back(b);
                    }
                    // A context that names a program set up, now and then.
                    if (!plausible && rng() % 2) {
                        // The buffers are not cleared between rounds, so a context written here
                        // can also turn up in later requests.
                        const uint32_t id = std::vector<uint32_t>{0, 6, 11}[rng() % 3];
                        const sVektProgramContext c{link.server->Program(id).progId, link.server->Program(id).procId};
                        for (Guarded& g : pool)
                            if (g.declared >= sizeof(sVektProgramDescription) + 8)
                                memcpy(g.b.address + sizeof(sVektProgramDescription), &c, sizeof c);
                    }
                    for (Guarded& g : pool) memset(g.b.address + g.declared, 0x5A, 256);
                    const size_t before = link.answers.size(), engine = link.engine.reqs.size();
                    // The result is not checked here, since a call that reached the engine stays
                    // there until it is completed below.
                    link.send(s, bufs);
                    if (link.engine.reqs.size() > engine) {
                        ++calls;
                        link.engine.complete(link.engine.reqs.size() - 1, eVektRequestCallBackEvent_done);
                    }
                    ASSERT_TRUE(link.pump([&] { return link.answers.size() > before; })) << "seed " << seed;
                    // Four more rounds of doorbells give a second, unwanted answer the chance to
                    // arrive before the count is compared.
                    link.pump([&] { return false; }, 4);
                    EXPECT_EQ(link.answers.size(), before + 1) << "seed " << seed << " round " << round;
                    const PeerAnswer& a = link.answers.back();
                    // An answer too short to hold a status reads as 0xFFFFFFFF and fails here too.
                    EXPECT_LE(a.status(), 1u);
                    uint32_t user = 0;
                    memcpy(&user, s.bytes + 4, 4);
                    EXPECT_EQ(a.user(), user) << "seed " << seed;  // the answer reaches its requester
                    EXPECT_GE(a.rec.count, 1u);
                    ++answered;
                    for (Guarded& g : pool)
                        for (int i = 0; i < 256; ++i)
                            ASSERT_EQ(g.b.address[g.declared + i], 0x5A) << "seed " << seed << " round " << round;
                }
            }
            // Requests seen at the engine and the server's own counts must agree, so a refused
            // call may not be counted as started.
            EXPECT_EQ(link.server->Counters().callsStarted, calls);
            EXPECT_EQ(link.server->Counters().callsDone, calls);
        },
        200000000);
    EXPECT_GT(answered, 0u);
    // Shows that some packets got as far as the engine and were not all refused earlier.
    EXPECT_GT(calls, 0u);
}

}  // namespace

// The engine agent and its back-end agent: the command table, the
// statistics property, each input's sets reaching only their sub-agent,
// the strip frame count through the command, the compression
// configuration taken only whole; the back-end agent's classes and format
// tables, a tile run on the engine model, the sets it forwards and the
// ones it only releases.
#include <string.h>

#include <vector>

#include "camera/hardware/engine/bes_agent.h"
#include "camera/hardware/engine/engine_agent.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/hardware/engine/vision_agent.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"

namespace camtest {
namespace {

using Bes = CIspEngineAgentBesRidez;

// Inherits the agent's constructors and re-exports CmdProcessor by a using-declaration, so a test
// can call the command handler directly and read its result without going through a message.
struct Probe : CIspEngineAgentTaskRidez {
    using CIspEngineAgentTaskRidez::CIspEngineAgentTaskRidez;
    using CIspEngineAgentTaskRidez::CmdProcessor;
};

// Stands at the end of an output pipe: it records the buffer pointers of each message, then drops
// the claims that came with it, so a forwarded set finds its way back to its pools.
class Collector : public CFilter {
public:
    explicit Collector(CPipe* pipe) : CFilter("Collect", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Start();
        BindInput(0, pipe);
    }
    // Stops while the derived part still exists: once this body is left, `got` and the
    // BufferProcessor override are gone, and a late message would have nowhere to go.
    ~Collector() override { Stop(); }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        // Null entries are kept, so an index into the recorded set is the buffer's position in the
        // message; only the release below skips them.
        got.push_back(std::vector<CBuffer*>(b, b + count));
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    // One entry for each message, in order of arrival. The claims are already dropped, so the
    // pointers serve for comparing identities, not for reading the buffers.
    std::vector<std::vector<CBuffer*>> got;
};

// Records and pictures of back-end sets.
struct Sets {
    // A picture is 4096 bytes with a stride of 64, hence 64 rows. The out-of-picture window in the
    // tile test relies on that height.
    static constexpr unsigned long kRecord = 8192, kPicture = 64 * 64, kAlign = 64, kStride = 64;
    // Declared ahead of the pools because members are built in declaration order and `pictures` is
    // handed these arrays.
    const unsigned long sizes[2] = {kPicture, kPicture}, aligns[2] = {kAlign, kAlign}, strides[2] = {kStride, kStride};
    CBufferPoolStatic records{"Records", nullptr, 12, 1, &kRecord, &kAlign, &kStride};
    CBufferPoolStatic pictures{"Pictures", nullptr, 6, 2, sizes, aligns, strides};
    // Adds up both pools, so one number taken before and after a test shows whether the sets it
    // sent came back.
    long Free() { return records.BufferInPoolGet() + pictures.BufferInPoolGet(); }
    // Pool buffers are reused and keep their old bytes, so each record is zeroed here; a test then
    // writes just the words it cares about, and an untouched record describes no tiles.
    CBuffer* Record() {
        CBuffer* b = records.Get(0);
        memset(b->BlockAddress(0), 0, kRecord);
        return b;
    }
    static uint8_t* Bytes(CBuffer* b) { return static_cast<uint8_t*>(b->BlockAddress(0)); }
    static void Put32(CBuffer* b, uint32_t at, uint32_t v) { memcpy(Bytes(b) + at, &v, 4); }
};

// Sends one set as a single message and gives the caller's claims away: after it returns, the set
// belongs to whoever received it. `kind` lands in the byte that tells the back-end agent whether
// the set ends its job.
void Post(CPipe& in, std::vector<CBuffer*> set, uint8_t kind) {
    uint8_t extra[40] = {};
    extra[Bes::kEndByteAt] = kind;
    ruzMsg m = {};
    ASSERT_TRUE(m.SetBuffers(0, set.size(), set.data(), sizeof extra, extra));
    ASSERT_EQ(in.Post(&m, 0), 0);
    // The caller's own claims go here, after the message was posted. Without this the pools would
    // never fill up again and the before and after counts would differ.
    for (CBuffer* b : set)
        if (b) b->Release(false, false);
    // Gives the receiving task time to work through the set, since the tests read its counters
    // directly after Post.
    ZIV_scheduler_pause(5000);
}

TEST(EngineAgent, CommandsAnswerAsTheTableSays) {
    // Command 19 is left out of the table, because its payload holds a configuration pointer and
    // is checked by itself below; 20 and 99 stand for numbers the agent doesn't know.
    const struct {
        unsigned long id;
        int result;
    } table[] = {{0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},   {9, 0},  {10, 0},
                 {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {20, -1}, {99, -1}};
    Engine e;
    std::vector<int> got;
    // Starts at 0, so the expected -1 can come only from the call itself.
    int nullConfig = 0;
    e.run([&] {
        Probe a("UserAgent", nullptr, 50, 96, 1);
        for (const auto& t : table) {
            // A fresh zeroed payload for each command, so whatever one command writes back can't
            // change the answer of the next.
            uint8_t payload[40] = {};
            got.push_back(a.CmdProcessor(t.id, sizeof payload, 0, payload));
        }
        uint8_t payload[8] = {};
        nullConfig = a.CmdProcessor(19, sizeof payload, 0, payload);  // a null configuration
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(got.size(), std::size(table));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], table[i].result) << "command " << table[i].id;
    EXPECT_EQ(nullConfig, -1);
}

TEST(EngineAgent, EachInputReachesOnlyItsSubAgentAndEveryClaimIsReleased) {
    Engine e;
    // The 9s, and the -1 of `after` below, are values the test never expects, so a step that did
    // not run can't pass for a right result.
    uint32_t besSets[2] = {9, 9}, visionSets[2] = {9, 9}, requests = 0, frames = 0;
    long before = 0, after = -1;
    bool zeroFirst = false, countShown = false;
    e.run([&] {
        // Built first and so destroyed last: the node and the pipes, which may still hold buffers,
        // go away before the pools do.
        Sets s;
        CPipe in0("BesIn", nullptr, 4), in1("VisIn", nullptr, 4);
        CIspEngineAgentRidez node("UserAgent", nullptr, 50, 96, 1);
        CIspEngineAgentTaskRidez* a = node.Agent();
        node.BindInput(0, 0, 0, &in0);
        node.BindInput(0, 0, 1, &in1);
        node.ChannelStart(0);
        before = s.Free();
        // Written before any request: the two writes together must leave exactly one statistics
        // line, with zero requests and a duration of 0.000 rather than a division by zero.
        a->PropertyWrite(0, CIspEngineAgent::kPropStats, 0);
        a->PropertyWrite(0, CIspEngineAgent::kPropStats, 5);
        zeroFirst = Camera::count("Tot request 0, duration 0.000 ms") == 1;
        // A back-end set with no tiles: its job buffer's frame count kept.
        CBuffer* job = s.Record();
        // The first word of the job buffer is the frame count. The 7 written here must come back
        // through StripProcessingFrameCntGet below, although the set holds no tiles.
        Sets::Put32(job, 0, 7);
        Post(in0, {s.pictures.Get(0), s.pictures.Get(0), s.Record(), job, s.Record()}, 0);
        // Read before anything is sent to the second input, so a set delivered to both sub-agents
        // would show as a vision count of 1 here.
        besSets[0] = a->Bes()->Sets(), visionSets[0] = a->Vision()->Sets();
        // A vision job without its lists: refused, released.
        Post(in1, {s.Record()}, 0);
        // The refused vision job still counts as a set: vision goes from 0 to 1 while the back end
        // stays at 1, which also makes the total of 2 requests checked below.
        besSets[1] = a->Bes()->Sets(), visionSets[1] = a->Vision()->Sets();
        a->StripProcessingFrameCntGet(&frames);
        a->PropertyWrite(0, CIspEngineAgent::kPropStats, 1);
        countShown = Camera::count("Tot request 2, duration") == 1;
        requests = a->Requests();
        // Lets the last releases arrive before the pools are counted; the count is taken with the
        // node still running, so stopping it is not what returns the buffers.
        ZIV_scheduler_pause(1000);
        after = s.Free();
        node.ChannelStop(0, -1);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(zeroFirst);
    EXPECT_TRUE(countShown);
    EXPECT_EQ(besSets[0], 1u);
    EXPECT_EQ(visionSets[0], 0u);
    EXPECT_EQ(besSets[1], 1u);
    EXPECT_EQ(visionSets[1], 1u);
    EXPECT_EQ(requests, 2u);
    EXPECT_EQ(frames, 7u);
    EXPECT_EQ(after, before);
}

TEST(EngineAgent, ACompressionConfigurationIsTakenOnlyWhole) {
    Engine e;
    int shortResult = 0, wholeResult = -1;
    // `afterShort` starts at 1 and `afterWhole` at 0, each the opposite of what is expected, so
    // both must really be read from the agent.
    uint16_t afterShort = 1, afterWhole = 0;
    e.run([&] {
        CIspEngineAgentRidez node("UserAgent", nullptr, 50, 96, 1);
        CIspEngineAgentTaskRidez* a = node.Agent();
        sCIspCmdChGeneralProcessCompressConfig c = {};
        // Sets the leading value and a stride deep inside the structure, so a copy that stops
        // early is noticed.
        c.value = 0x1234, c.input.plane[1].stride = 4096;
        // One byte short: the call must fail and leave the stored value at 0, not copy the part
        // that did arrive.
        shortResult = a->StripProcessingCompressConfigSet(&c, sizeof c - 1);
        afterShort = a->Bes()->CompressConfig().value;
        wholeResult = a->StripProcessingCompressConfigSet(&c, sizeof c);
        afterWhole = a->Bes()->CompressConfig().value;
        // Checked inside the run because the agent lives only there.
        EXPECT_EQ(a->Bes()->CompressConfig().input.plane[1].stride, 4096u);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(shortResult, -1);
    EXPECT_EQ(afterShort, 0u);
    EXPECT_EQ(wholeResult, 0);
    EXPECT_EQ(afterWhole, 0x1234u);
}

TEST(BesAgent, StripAndWidthClassesAndFormatTables) {
    // The widths stand on both sides of each limit: up to 1152 gives 3, up to 1536 gives 2, up to
    // 2304 gives 1, and 2305 gives 0. The strip heights 16, 32, 64 and 128 give 1 to 4, and the
    // other values listed fall back to 2.
    const struct {
        uint16_t value;
        uint32_t strip, width;
    } classes[] = {{16, 1, 3},   {32, 2, 3},   {64, 3, 3},   {128, 4, 3},  {1152, 2, 3},
                   {1153, 2, 2}, {1536, 2, 2}, {1537, 2, 1}, {2304, 2, 1}, {2305, 2, 0}};
    for (const auto& c : classes) {
        EXPECT_EQ(Bes::StripClass(c.value), c.strip) << c.value;
        EXPECT_EQ(Bes::WidthClass(c.value), c.width) << c.value;
    }
    // Format 14 is known compressed but not linear, and format 1 the other way round. An unknown
    // pair still gets usable values (code 20, one byte per pixel, pack type 1) with `known` false.
    const struct {
        bool compressed;
        uint8_t format;
        uint32_t code, bpp, single, pack;
        bool known;
    } inputs[] = {{false, 0, 20, 1, 0, 1, true},   {false, 2, 21, 2, 0, 1, true}, {true, 2, 21, 1, 0, 1, true},
                  {true, 14, 21, 1, 0, 0, true},   {false, 1, 16, 1, 1, 1, true}, {false, 3, 17, 2, 1, 1, true},
                  {false, 14, 20, 1, 0, 1, false}, {true, 1, 20, 1, 0, 1, false}};
    // The last row is the fallback for outputs: scaler format 4, code 20, one byte per pixel,
    // `known` false. Format 19 is known just as compressed.
    const struct {
        bool compressed;
        uint8_t format;
        uint32_t scaler, code, bpp;
        bool known;
    } outputs[] = {{false, 18, 5, 21, 2, true},
                   {true, 19, 5, 21, 1, true},
                   {false, 25, 3, 19, 2, true},
                   {false, 27, 1, 18, 1, true},
                   {false, 19, 4, 20, 1, false}};
    Engine e;
    std::vector<Bes::sFormat> in, out;
    size_t lines[2] = {};
    e.run([&] {
        for (const auto& f : inputs) in.push_back(Bes::InputFormat(f.compressed, f.format));
        for (const auto& f : outputs) out.push_back(Bes::OutputFormat(f.compressed, f.format));
        // Each unknown linear format is looked up once above, so each must have logged exactly one
        // line; the compressed miss is not matched by these texts.
        lines[0] = Camera::count("Linear input: 0 format: 14 not supported");
        lines[1] = Camera::count("Linear output: 0 format: 19 not supported");
    });
    ASSERT_EQ(in.size(), std::size(inputs));
    ASSERT_EQ(out.size(), std::size(outputs));
    for (size_t i = 0; i < in.size(); ++i) {
        const auto& f = inputs[i];
        const Bes::sFormat& d = in[i];
        // The format is cast to int for the message, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(d.code, f.code) << int(f.format);
        EXPECT_EQ(d.bytesPerPixel, f.bpp) << int(f.format);
        EXPECT_EQ(d.single, f.single) << int(f.format);
        EXPECT_EQ(d.packType, f.pack) << int(f.format);
        EXPECT_EQ(d.known, f.known) << int(f.format);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& f = outputs[i];
        const Bes::sFormat& d = out[i];
        EXPECT_EQ(d.scalerFormat, f.scaler) << int(f.format);
        EXPECT_EQ(d.code, f.code) << int(f.format);
        EXPECT_EQ(d.bytesPerPixel, f.bpp) << int(f.format);
        EXPECT_EQ(d.known, f.known) << int(f.format);
    }
    EXPECT_EQ(lines[0], 1u);
    EXPECT_EQ(lines[1], 1u);
}

// A set of one tile on the engine model (the single scaler: source 34),
// then sets that end their job (forwarded) or not (only released), a
// description whose strips lie past it, and one with no tiles.
TEST(BesAgent, TilesRunOnTheEngineAndOnlyAJobsLastSetIsForwarded) {
    Engine e;
    uint32_t tiles = 0, misses = 9, runs = 0, forwarded = 0, warp = 9, source = 0;
    // Starts non-zero, so the expected 0 can come only from the record the agent cleared.
    uint64_t sizeAfter = 1;
    size_t messages = 0;
    CBuffer* firstOut[3] = {};
    long before = 0, after = -1;
    bool pastLine = false, windowLine = false;
    uint32_t tilesAfter = 0;
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(3);
            {
                Sets s;
                CPipe in("BesIn", nullptr, 4), out("BesOut", nullptr, 16);
                Collector c(&out);
                Bes a("BesUserAgent", nullptr, 50, 96, 1);
                a.BindInput(0, 0, 0, &in);
                a.BindOutput(0, 0, 0, &out);
                a.Start();
                a.ChannelStart(0);
                before = s.Free();
                // The tiles at `at`, two matrices after them.
                auto description = [&](uint8_t count, uint16_t strips, uint32_t at = 64, uint16_t inY = 0) {
                    CBuffer* d = s.Record();
                    Sets::Put32(d, 0, 6);
                    // The word at 16 holds the offset of the tile block, which is why `at` can
                    // move the block towards the end of the record.
                    Sets::Put32(d, 16, at);
                    uint8_t* t = Sets::Bytes(d) + at;
                    t[0] = count, t[1] = 1, t[2] = 0, t[3] = 0;
                    // A window of 64 by 32 read from row `inY` and written at the same size to the
                    // output's origin, so no scaling is involved.
                    const Bes::sTile tile = {0, inY, 64, 32, 0, 0, 64, 32, strips, 16};
                    memcpy(t + 4, &tile, sizeof tile);
                    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
                    // Two matrices of nine floats, 36 bytes each, are written whatever `strips`
                    // says; a larger count claims matrices that are not there.
                    for (uint32_t k = 0; k < 2; ++k) memcpy(t + Bes::kTileHeadBytes + 36 * k, identity, 36);
                    return d;
                };
                auto sizeRecord = [&] {
                    CBuffer* r = s.Record();
                    // The word at 8 gives the offset of the compressed sizes. The eight bytes
                    // there are filled with non-zero values, so that clearing them can be seen.
                    Sets::Put32(r, 8, 128);
                    Sets::Put32(r, 128, 0xFFFF), Sets::Put32(r, 132, 0xFFFF);
                    return r;
                };
                // Kept as plain pointers, to be matched later against what was forwarded; Post
                // gives the claims on both away.
                CBuffer* in0 = s.pictures.Get(0);
                CBuffer* sr = sizeRecord();
                // The order of a back-end set: input picture, output picture, description, job
                // buffer, compressed-size record.
                Post(in, {in0, s.pictures.Get(0), description(1, 2), s.Record(), sr}, Bes::kEndOfJob);
                // Read through a pointer whose claim is gone: the pool still owns the memory, and
                // no record has been taken from it since.
                memcpy(&sizeAfter, Sets::Bytes(sr) + 128, 8);
                tiles = a.TilesRun(), misses = a.Misses();
                runs = e.board.sources().runs(34);
                const auto& snap = e.board.sources().snapshot(34);
                // Keeps the low three bits, so the 3 expected below means bits 0 and 1 set and bit
                // 2 clear. If the register was never written, `warp` stays at 9, which the mask
                // can't produce.
                if (snap.count(0x2304FC)) warp = snap.at(0x2304FC) & 7;
                if (snap.count(0x230038)) source = snap.at(0x230038);
                if (!c.got.empty())
                    for (uint32_t i = 0; i < 3; ++i) firstOut[i] = c.got[0][i];
                // A buffer that is the expected one is replaced by null, so the checks below
                // compare with null and a wrong buffer keeps its address. The message count of 1
                // rules out that nothing was recorded at all.
                firstOut[0] = firstOut[0] == in0 ? nullptr : firstOut[0];
                firstOut[2] = firstOut[2] == sr ? nullptr : firstOut[2];
                // Not the job's last set: processed, released, not forwarded.
                Post(in, {s.pictures.Get(0), s.pictures.Get(0), description(0, 1), s.Record(), s.Record()}, 0);
                // 40 strips where the record holds two matrices.
                const uint32_t last =
                    static_cast<uint32_t>(Sets::kRecord - Bes::kTileHeadBytes - 2 * Bes::kMatrixBytes);
                // The block is placed so that two matrices end where the record ends; 40 strips
                // would read beyond it, so the tile is refused with a line and not counted.
                Post(in, {s.pictures.Get(0), s.pictures.Get(0), description(1, 40, last), s.Record(), s.Record()}, 0);
                pastLine = Camera::count("BesUserAgent: tile 0: 40 strips from 0 past its description") == 1;
                // Rows 40 to 71 of a 64-row picture: refused, nothing runs.
                Post(in, {s.pictures.Get(0), s.pictures.Get(0), description(1, 2, 64, 40), s.Record(), s.Record()}, 0);
                windowLine = Camera::count("BesUserAgent: tile 0: a window past its picture") == 1;
                // Still 1 after the empty, the overlong and the out-of-picture set, so none of
                // them reached the engine.
                tilesAfter = a.TilesRun();
                // The job's last set without its job buffer: not forwarded.
                Post(in, {s.pictures.Get(0), s.pictures.Get(0), description(0, 1), nullptr, s.Record()},
                     Bes::kEndOfJob);
                // Taken after all five sets, so a set forwarded by mistake would raise it above
                // the first one's message.
                messages = c.got.size();
                forwarded = a.Forwarded();
                ZIV_scheduler_pause(1000);
                // Counted before Stop, so the claims must have been dropped in normal running and
                // not by the teardown.
                after = s.Free();
                a.Stop();
            }
            ZIV_scheduler_pause(1000);
            CIspEngineClientRidez::DestroyShared();
        },
        6, 2);
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(tiles, 1u);
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(runs, 1u);
    EXPECT_EQ(warp, 3u);                  // mode 3 with warp parameters, bit 2 clear
    EXPECT_NE(source & 0x1FFF1FFFu, 0u);  // scaler 0's source size
    EXPECT_EQ(sizeAfter, 0u);             // the compressed-size record cleared
    EXPECT_EQ(messages, 1u);
    EXPECT_EQ(forwarded, 1u);
    EXPECT_EQ(firstOut[0], nullptr);  // the input picture first
    EXPECT_EQ(firstOut[1], nullptr);  // no companion named by a host record
    EXPECT_EQ(firstOut[2], nullptr);  // then buffer 4
    EXPECT_TRUE(pastLine);
    EXPECT_TRUE(windowLine);
    EXPECT_EQ(tilesAfter, 1u);
    EXPECT_EQ(Camera::count("BesUserAgent: a job's last set without its job buffer"), 1u);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace camtest

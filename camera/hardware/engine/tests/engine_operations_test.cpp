// The single-block operations: their register images and packets, their
// buffers bound to the blocks' channels, and runs on the engine model
// (its operation sources report done on interrupt source 61), including a
// block that never reports done: the run fails with the wait's status.
#include <math.h>
#include <string.h>

#include <memory>

#include "camera/hardware/engine/engine_operations.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "ziv/status.h"

namespace camtest {
namespace {

// Checks the block operations in two ways: by building one over PIO memory and reading back its
// register image, packet headers and channel setup, and by running it on the model and looking at
// the block's registers and result records afterwards. withEngine supplies the server, the shared
// client state and the PIO memory, atFinish stands in for results the model does not compute, and
// decode and bus make headers and pointers comparable. The run tests carry their values out of the
// body in locals and check them after it. In them Acquire comes before the first Operate, Release
// comes before the body ends, and a held source is let go before the next run.
struct Header {
    uint64_t buffer, target;
    uint32_t bytes;
    bool targetIncrements;
};
// The 36-bit buffer address sits in bits 24-59 of word0. The 36-bit target is split: its low 4
// bits are the top of word0, the other 32 the low half of word1, hence the shift by 4. The byte
// count is the upper half of word1, and bit 15 of word0 tells whether the target address advances.
Header decode(const PIODMA_Generic_PacketHeader_u& h) {
    return {h.word0 >> 24 & ((uint64_t{1} << 36) - 1), (h.word0 >> 60) | (h.word1 & 0xFFFFFFFFu) << 4,
            static_cast<uint32_t>(h.word1 >> 32), (h.word0 >> 15 & 1) != 0};
}
// Keeps the low 32 bits of a host pointer, the form in which the tests hand over image addresses
// and compare packet buffers.
uint64_t bus(const void* p) { return reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu; }

// Runs `body` with an engine server and shared client state, PIO memory of
// `bytes` from the shared region.
void withEngine(Engine& e, uint32_t bytes, const std::function<void(uint32_t* pio)>& body) {
    e.run(
        [&] {
            CIspEngineServerRidez server("IspEngServerRidez", nullptr, 42, 20, 2, 4, 10);
            CIspEngineClientRidez::InitShared(2);
            auto* pio = static_cast<uint32_t*>(CIspHWRegConfigRidez::SharedAlloc(bytes, 0x4F505253));
            // A failed ASSERT inside the body returns from the body alone, so the pause and
            // DestroyShared below still run. The server is declared first and so outlives both the
            // body and the shared client state.
            body(pio);
            ZIV_scheduler_pause(1000);
            CIspEngineClientRidez::DestroyShared();
        },
        6, 2);
    // This ASSERT leaves only withEngine, not the calling test, whose own checks still run. That
    // is why the run tests start their locals at values those checks refuse.
    ASSERT_TRUE(e.ready);
}

// `fn` runs as the source's block finishes, after the SoC's block models
// (whose results it stands for), before its done is raised.
void atFinish(Engine& e, unsigned source, std::function<void()> fn) {
    // The hook is told of each finishing source, so it filters for the one asked for. It holds its
    // own copy of `fn`, but whatever `fn` captures by reference must still exist whenever the
    // block finishes, late dones included.
    e.board.sources().set_after_block([source, fn](unsigned s, unsigned) {
        if (s == source) fn();
    });
}

TEST(CvPipeOperation, ThePipeChoosesItsBlockSourceAndChannels) {
    struct Case {
        uint32_t pipe, block, source, section, pipeSel, value;
        uint32_t channels[3];
    };
    // The rows must stay in pipe order: the last check of the loop finds the other pipe's row as
    // cases[1 - k.pipe].
    const Case cases[] = {{0, 0x180000, 16, 48, 11, 45, {90, 91, 56}}, {1, 0x190000, 17, 49, 12, 47, {92, 93, 57}}};
    for (const Case& k : cases) {
        Engine e;
        withEngine(e, CIspOperationCvPipeRidez::kTotalBytes, [&](uint32_t* pio) {
            CIspOperationCvPipeRidez::Config c;
            CIspOperationCvPipeRidez::resetConfig(c);
            c.flags = k.pipe;
            c.inWidth = 0xC000 | 1920;  // bits 14 and 15 are lost
            c.outWidth = 4096 + 640;    // cut to 12 bits
            c.outHeight = 360;
            c.cscEnable = 1;
            c.matrix[0] = -4096;
            CIspOperationCvPipeRidez op("CvPipe", nullptr, &c, pio, CIspOperationCvPipeRidez::kTotalBytes);
            EXPECT_EQ(op.DataSource(), k.source);
            ASSERT_EQ(op.SectionCount(), 1u);
            EXPECT_EQ(op.Section(0), k.section);
            EXPECT_EQ(op.PipeSelShadow(k.pipeSel), k.value);
            EXPECT_EQ(op.PacketCount(), 2u);
            const Header h0 = decode(op.Headers()[0]), h1 = decode(op.Headers()[1]);
            EXPECT_EQ(h0.target, k.block);
            EXPECT_EQ(h0.bytes, 8u);
            // The first packet's 8 bytes start 32 bytes into the PIO memory, so the second
            // packet's data follows directly at 40 bytes, pio + 10. In the block the two are not
            // adjacent: nothing is sent to offsets 0x08 to 0x47.
            EXPECT_EQ(h0.buffer, bus(pio + 8));
            EXPECT_EQ(h1.target, k.block + 0x48);
            EXPECT_EQ(h1.bytes, 268u);
            EXPECT_EQ(h1.buffer, bus(pio + 10));
            EXPECT_EQ(*op.Reg(0x04) & 0xFFFF, 1920u);
            // 4096 + 640 is 0x1280, and its low 12 bits are 0x280 = 640. The cut width is needed
            // in two registers, here and at 0xF0.
            EXPECT_EQ(*op.Reg(0x4C), 640u | 360u << 16);
            EXPECT_EQ(*op.Reg(0xF0), 640u);
            EXPECT_EQ(*op.Reg(0x70) & 1, 0u);  // conversion on: its bypass clear
            // The coefficient is stored as 16-bit two's complement: -4096 becomes 0x10000 - 0x1000
            // = 0xF000, with no sign bits spilling into the upper half of the register.
            EXPECT_EQ(*op.Reg(0x88), 0xF000u);
            EXPECT_EQ(op.Options(), (k.pipe | 4u));

            CISPLogicalDMAManagerRidez m("M", nullptr, 1, false);
            CIspOperationRidez::_sBufferInfo in[3] = {};
            for (uint32_t i = 0; i < 3; ++i) {
                in[i] = {2048, 0x81000000u + 0x100000u * i, 9, 1920, 1080, 1, {0, 0}};
            }
            CIspOperationRidez::_sBufferInfo* list[3] = {&in[0], &in[1], &in[2]};
            EXPECT_EQ(op.configDMA(&m, list, 3, 0), 0);
            for (uint32_t i = 0; i < 3; ++i) {
                CISPLogicalDMARidez* d = m.Channel(k.channels[i]);
                ASSERT_NE(d, nullptr);
                EXPECT_TRUE(d->Enabled());
                EXPECT_EQ(d->address, 0x81000000u + 0x100000u * i);
                EXPECT_EQ(d->pixelFormat, 9u);
                EXPECT_EQ(d->formatBit, i == 2 ? 1u : 0u);  // the output always packed
            }
            // The other pipe's channels stay untouched.
            const CISPLogicalDMARidez* other = m.Channel(cases[1 - k.pipe].channels[0]);
            // A channel that was never set up may be missing from the manager or be there and off;
            // both count as untouched.
            EXPECT_TRUE(!other || !other->Enabled());
        });
    }
}

// Pipe 1 on the engine model: its image lands in 0x190000 of the bank, the
// measurement registers come back in the result record, and a pipe held
// busy fails the run with the wait's status instead of returning done.
TEST(CvPipeOperation, RunsOnTheEngineAndATimeOutFailsTheRun) {
    Engine e;
    // Each status starts at a value its check refuses, -1 where 0 is expected and 0 where the
    // time-out is, so a body that never ran cannot pass.
    int first = -1, held = 0, after = -1;
    uint32_t inSize = 0, outSize = 0;
    CIspOperationCvPipeRidez::Result result = {}, untouched = {};
    memset(&untouched, 0xA5, sizeof untouched);
    withEngine(e, CIspOperationCvPipeRidez::kTotalBytes, [&](uint32_t* pio) {
        // The pipe's measurements as the block leaves them (the model computes none).
        atFinish(e, 17, [&] {
            for (uint32_t k = 0; k < 3; ++k) {
                e.board.isp().poke(0x190108 + 4 * k, 100 + k);
                // Both halves of this word are measurements: for k = 1 it holds 201 above 301,
                // which must come back as high[1] and low[1]. The words at 0x190120 and 0x19012C
                // are the low and high halves of one 64-bit value, so the 1 poked there adds 2^32
                // to `first`.
                e.board.isp().poke(0x190114 + 4 * k, (200 + k) << 16 | (300 + k));
                e.board.isp().poke(0x190120 + 4 * k, 400 + k);
                e.board.isp().poke(0x19012C + 4 * k, 1);
            }
        });
        CIspOperationCvPipeRidez::Config c;
        CIspOperationCvPipeRidez::resetConfig(c);
        c.flags = 1;
        c.inWidth = 1920, c.inHeight = 1080, c.outWidth = 224, c.outHeight = 224;
        c.measureEnable = 1;
        CIspOperationCvPipeRidez op("CvPipe", nullptr, &c, pio, CIspOperationCvPipeRidez::kTotalBytes);
        CIspOperationRuntimeResourceRidez r;
        r.Acquire(&CIspOperationCvPipeRidez::ISRCvPipeDone);
        // Static storage keeps these 192 KiB off the task's stack. At a stride of 256 the 224 rows
        // take 57344 bytes, which fits each plane's 65536.
        static uint8_t planes[3][64 * 1024] __attribute__((aligned(64)));
        sCIspBuffer b[4] = {};
        for (uint32_t i = 0; i < 3; ++i) b[i] = {bus(planes[i]), 0, 224, 224, 256, 9, static_cast<uint16_t>(i), {0, 0}};
        // The fourth buffer is the result record, not an image. Its address stays a full host
        // pointer; cutting it with bus() as for the planes could make it point elsewhere.
        b[3].address = reinterpret_cast<uintptr_t>(&result);
        first = op.Operate(r, b, 0);
        inSize = e.board.isp().reg(0x190004);
        outSize = e.board.isp().reg(0x19004C);
        // While the source is held its done does not come, so Operate returns only when its wait
        // runs out. The hold is lifted before the pause below, which gives the late done time to
        // arrive between the runs.
        e.board.sources().set_hold(17, true);
        // From here on the runs get another record, so `result` still holds the first run's values
        // when it is checked at the end.
        b[3].address = reinterpret_cast<uintptr_t>(&untouched);
        held = op.Operate(r, b, 0);
        e.board.sources().set_hold(17, false);
        ZIV_scheduler_pause(1000);
        // The late done of the failed run does not end the next run's wait early.
        after = op.Operate(r, b, 0);
        r.Release();
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(inSize, 1920u | 1080u << 16);
    EXPECT_EQ(outSize, 224u | 224u << 16);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(result.value[k], 100 + k);
        EXPECT_EQ(result.low[k], 300 + k);
        EXPECT_EQ(result.high[k], 200 + k);
        EXPECT_EQ(result.first[k], (uint64_t{1} << 32) + 400 + k);
    }
    EXPECT_EQ(held, static_cast<int>(ZIV_ST_TIMEOUT));
    EXPECT_EQ(after, 0);
}

TEST(NccOperation, ItsImageTablesAndFlatChannel) {
    Engine e;
    // These are set before the operation is built because its image carries over what the block
    // holds in these two registers; the checks at 0x18 and 0x24 look for the same values.
    e.board.isp().poke(0x2C0018, 0x11), e.board.isp().poke(0x2C0024, 0x44);
    withEngine(e, CIspOperationNccRidez::kTotalBytes, [&](uint32_t* pio) {
        auto c = std::make_unique<sCIspGeneralProcessGCPrimConf_NCC>();
        CIspOperationNccRidez::resetConfig(*c);
        c->control = 0xFFFFFFFFu;
        // Bit 19 of this field moves to bit 20 of register 0x94, while the low five bits stay
        // where they are.
        c->outputControl = 1u << 19 | 0x1F;
        c->corrSizeA = 0x3FF, c->corrSizeB = 0x1FFF;  // B's bits 10-12 are cleared
        c->corrWords[19] = 77;
        // Index 1 of a table is its entry count and the entries start at index 3, so a count of 3
        // gives the 12-byte packet checked below.
        c->table1[1] = 3;
        c->table1[3] = 5 + 8192 * 7;
        c->table2[1] = 0;
        CIspOperationNccRidez op("Ncc", nullptr, c.get(), pio, CIspOperationNccRidez::kTotalBytes);
        EXPECT_EQ(op.PacketCount(), 5u);
        EXPECT_EQ(*op.Reg(0x00), 0x7FFFDFFFu);  // bits 13 and 31 keep the image's 0
        EXPECT_EQ(*op.Reg(0x94), 0x1Fu | 1u << 20);
        EXPECT_EQ(*op.Reg(0x3C), 0x3FFu << 16 | 0x3FFu);
        EXPECT_EQ(*op.Reg(0x8C), 77u);
        EXPECT_EQ(*op.Reg(0x18), 0x11u);  // the block's live words
        EXPECT_EQ(*op.Reg(0x24), 0x44u);
        const Header h[5] = {decode(op.Headers()[0]), decode(op.Headers()[1]), decode(op.Headers()[2]),
                             decode(op.Headers()[3]), decode(op.Headers()[4])};
        EXPECT_EQ(h[0].target, 0x2C0000u);
        EXPECT_EQ(h[0].bytes, 212u);
        EXPECT_EQ(h[1].target, 0x2E009Cu);
        EXPECT_EQ(h[2].target, 0x2E00A8u);
        EXPECT_EQ(h[2].bytes, 12u);
        // The three words all go to 0x2E00A8 itself, the table's port. With an advancing target
        // they would spread over 0x2E00A8 to 0x2E00B0.
        EXPECT_FALSE(h[2].targetIncrements);
        EXPECT_EQ(h[4].target, 0x2E011Cu);
        // An empty table keeps its packet with a length of 0, so the packet count stays 5 whatever
        // the table holds.
        EXPECT_EQ(h[4].bytes, 0u);
        EXPECT_EQ(h[2].buffer, bus(pio + 304 / 4));

        // With correlation-control bit 0 set the correlation fields keep
        // the previous configuration's values; an oversized table is cut.
        c->corrControl = 1;
        c->corrSizeA = 0, c->corrWords[19] = 0;
        c->table2[1] = 5000;
        op.setConfig(*c);
        EXPECT_EQ(*op.Reg(0x3C), 0x3FFu << 16 | 0x3FFu);
        EXPECT_EQ(*op.Reg(0x8C), 77u);
        // The count of 5000 is cut to 2048 entries, so the packet carries 8192 bytes and not
        // 20000.
        EXPECT_EQ(decode(op.Headers()[4]).bytes, 4u * 2048);

        CISPLogicalDMAManagerRidez m("M", nullptr, 1, false);
        CIspOperationRidez::_sBufferInfo flat = {128, 0x82000000u, 8, 100, 3, 1, {0, 0}};
        CIspOperationRidez::_sBufferInfo odd = {512, 0x82100022u, 4, 100, 10, 1, {0, 0}};
        CIspOperationRidez::_sBufferInfo last = {256, 0x82200000u, 7, 64, 64, 1, {0, 0}};
        // The place in the list is the port: 0 is channel 117, 2 is channel 73 and 3 is channel
        // 74. A null entry leaves its channel off, as the check on 118 shows.
        CIspOperationRidez::_sBufferInfo* list[4] = {&odd, nullptr, &flat, &last};
        EXPECT_EQ(op.configDMA(&m, list, 4), 0);
        ASSERT_NE(m.Channel(74), nullptr);
        EXPECT_TRUE(m.Channel(74)->Enabled());  // port 3
        EXPECT_EQ(m.Channel(74)->address, 0x82200000u);
        // The channel's format code can differ from the buffer's: 7 on port 3 becomes 1, while 4
        // on port 0 below is passed on as 4.
        EXPECT_EQ(m.Channel(74)->pixelFormat, 1u);
        const CISPLogicalDMARidez* d73 = m.Channel(73);
        ASSERT_NE(d73, nullptr);
        EXPECT_TRUE(d73->Enabled());
        // The flat port reads the image as one line: 100 x 3 becomes 300 x 1. The buffer's own
        // stride of 128 is dropped for 320, the next multiple of 64 above 300, while the length
        // stays at the 300 used.
        EXPECT_EQ(d73->width, 300u);
        EXPECT_EQ(d73->height, 1u);
        EXPECT_EQ(d73->stride, 320u);
        EXPECT_EQ(d73->length, 300u);
        const CISPLogicalDMARidez* d117 = m.Channel(117);
        // The channel starts at the aligned address below the buffer's, and the 0x22 = 34 bytes
        // skipped over come back as the border. An offset that is no whole number of pixels cannot
        // be expressed this way, hence the refusal of 0x21 below.
        EXPECT_EQ(d117->address, 0x82100000u);
        EXPECT_EQ(d117->hBorder, 17u);  // 0x22 bytes of 2-byte pixels
        EXPECT_EQ(d117->pixelFormat, 4u);
        EXPECT_FALSE(m.Channel(118)->Enabled());

        // Refused: a format the block lacks, half a pixel of offset, an
        // address past 4 GiB; the channel stays off.
        const CIspOperationRidez::_sBufferInfo bad[] = {{128, 0x82000000u, 2, 64, 2, 1, {0, 0}},
                                                        {128, 0x82000021u, 5, 64, 2, 1, {0, 0}},
                                                        {128, 0x182000000ull, 8, 64, 2, 1, {0, 0}}};
        // The manager is the one the good list has already configured, so the check on channel 117
        // also shows that a refusal does not leave an earlier setup running.
        for (const auto& b : bad) {
            CIspOperationRidez::_sBufferInfo copy = b;
            CIspOperationRidez::_sBufferInfo* one[4] = {&copy, nullptr, nullptr, nullptr};
            EXPECT_EQ(op.configDMA(&m, one, 4), -1);
            EXPECT_FALSE(m.Channel(117)->Enabled());
        }
    });
}

TEST(NccOperation, RunsOnTheEngineItsTableReachesThePortAndAStuckBlockIsReported) {
    Engine e;
    uint32_t done = 1, stuck = 0, badPort = 0, entries[3] = {}, count = 0;
    withEngine(e, CIspOperationNccRidez::kTotalBytes, [&](uint32_t* pio) {
        auto c = std::make_unique<sCIspGeneralProcessGCPrimConf_NCC>();
        CIspOperationNccRidez::resetConfig(*c);
        c->table1[1] = 3;
        // Each entry differs in both its low part and its multiple of 8192 (10, 8212, 16414), so
        // swapped, repeated or truncated entries would show at the port.
        for (uint32_t i = 0; i < 3; ++i) c->table1[3 + i] = 10 * (i + 1) + 8192 * i;
        CIspOperationNccRidez op("Ncc", nullptr, c.get(), pio, CIspOperationNccRidez::kTotalBytes);
        CIspOperationRuntimeResourceRidez r;
        r.Acquire(&CIspOperationNccRidez::ISRNccProcDone);
        static uint8_t images[3][4096] __attribute__((aligned(64)));
        sCIspBuffer a = {bus(images[0]), 0, 32, 32, 64, 8, 0, {0, 0}};
        sCIspBuffer b = {bus(images[1]), 0, 32, 32, 64, 8, 1, {0, 0}};
        sCIspBuffer out = {bus(images[2]), 0, 32, 4, 64, 8, 2, {0, 0}};
        // For a run each buffer names its port itself, 0, 1 and 2 here; configDMA in the test
        // above goes by the place in the list instead.
        sCIspBuffer* list[3] = {&a, &b, &out};
        done = op.Operate(r, list, 3);
        for (uint32_t i = 0; i < 3; ++i) entries[i] = e.board.table_ports().entry(0, 128, 0, i);
        count = e.board.isp().reg(0x2E00A0);
        e.board.sources().set_hold(23, true);
        stuck = op.Operate(r, list, 3);
        e.board.sources().set_hold(23, false);
        // A copy of a buffer that was accepted in the runs above, with just the port changed, so
        // the port is what the refusal is about.
        sCIspBuffer port5 = out;
        port5.port = 5;
        sCIspBuffer* wrong[1] = {&port5};
        badPort = op.Operate(r, wrong, 1);
        r.Release();
    });
    EXPECT_EQ(done, ZIV_ST_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(entries[0], 10u);
    EXPECT_EQ(entries[1], 20u + 8192);
    EXPECT_EQ(entries[2], 30u + 2 * 8192);
    EXPECT_EQ(stuck, ZIV_ST_TIMEOUT);
    EXPECT_EQ(badPort, ZIV_ST_INVALID_PARAMETER);
}

TEST(ResKeyOperation, TablePacketsFollowControlBit9AndFieldsReachTheirRegisters) {
    Engine e;
    withEngine(e, CIspOperationResKeyRidez::kTotalBytes, [&](uint32_t* pio) {
        sCIspGeneralProcessGCPrimConf_VadoruResKey c;
        CIspOperationResKeyRidez::resetConfig(c);
        EXPECT_EQ(c.controlA, 1u);
        EXPECT_EQ(c.mode, 1u);
        c.width = 0xFFFF, c.height = 0xFFFF;
        // The fields are spread out in register 0x28: bit 0 stays, bit 1 goes to bit 3, bits 2-3
        // to 4-5, bit 16 to 25 and bits 17-19 to 28-30. Setting every bit of the wider fields
        // shows that none runs into its neighbour.
        c.controlA = 1u | 1u << 1 | 3u << 2 | 1u << 16 | 7u << 17;
        c.controlB = 3u | 0x3Fu << 13;
        c.thresholdB = 0x3FFF;
        c.lut[0] = 200, c.lut[64] = 7;
        CIspOperationResKeyRidez op("Key", nullptr, &c, pio, CIspOperationResKeyRidez::kTotalBytes);
        EXPECT_EQ(op.PacketCount(), 3u);
        EXPECT_EQ(op.PipeSelShadow(7), 43u);
        EXPECT_EQ(*op.Reg(0x00), 0x1FFFu | 0x1FFFu << 16);
        EXPECT_EQ(*op.Reg(0x30), 0x1FFFu | 0x3FFFu << 16);  // a 14-bit height here
        EXPECT_EQ(*op.Reg(0x138), 0x1FFFu | 0x1FFFu << 16);
        EXPECT_EQ(*op.Reg(0x28), 1u | 1u << 3 | 3u << 4 | 1u << 25 | 7u << 28);
        EXPECT_EQ(*op.Reg(0x2C), 3u | 0x3Fu << 21);
        // The 14-bit threshold is split over two registers: the low ten bits of 0x3FFF go to bits
        // 10-19 here and the remaining four, 0xF, to the bottom of 0x114.
        EXPECT_EQ(*op.Reg(0x110), 0x3FFu << 10);
        EXPECT_EQ(*op.Reg(0x114), 0xFu);
        EXPECT_EQ(*op.Reg(0x04) & 1, 1u);
        EXPECT_EQ(*op.Reg(0x134) & 1, 1u);
        EXPECT_EQ(pio[400 / 4], 200u);
        EXPECT_EQ(pio[400 / 4 + 64], 7u);
        EXPECT_EQ(decode(op.Headers()[2]).target, 0x2A0038u);
        // The table has 65 entries, 0 to 64, each taking a whole word in the packet: 65 * 4 = 260
        // bytes.
        EXPECT_EQ(decode(op.Headers()[2]).bytes, 260u);
        c.controlA |= 1u << 9;
        op.setConfig(c);
        // With bit 9 set the table packet and one more are left out altogether, unlike the NCC
        // operation's empty table, which keeps a zero-length packet. The bit itself reaches the
        // block as bit 14 of 0x28.
        EXPECT_EQ(op.PacketCount(), 1u);
        EXPECT_EQ(*op.Reg(0x28) >> 14 & 1, 1u);

        CISPLogicalDMAManagerRidez m("M", nullptr, 1, false);
        CIspOperationRidez::_sBufferInfo flat = {128, 0x82000000u, 8, 100, 3, 1, {0, 0}};
        CIspOperationRidez::_sBufferInfo* list[6] = {nullptr, nullptr, &flat, nullptr, nullptr, nullptr};
        EXPECT_EQ(op.configDMA(&m, list, 6), 0);
        EXPECT_EQ(m.Channel(58)->stride, 320u);
        // 320 / 4 = 80: the length comes from the padded stride, where the NCC operation's flat
        // channel gives the 300 bytes used.
        EXPECT_EQ(m.Channel(58)->length, 80u);  // the key detector counts words
    });
}

// A run with a read-back context on port 6 fills the result record, the
// regions column by column; one without leaves the record alone.
TEST(ResKeyOperation, ARunWithAContextReadsTheRegionsTransposed) {
    Engine e;
    CIspOperationResKeyRidez::Result withContext = {}, without = {};
    memset(&without, 0x5A, sizeof without);
    const CIspOperationResKeyRidez::Result before = without;
    uint32_t s1 = 1, s2 = 1, gridOrigin = 0, lut0 = 0, lut64 = 0;
    withEngine(e, CIspOperationResKeyRidez::kTotalBytes, [&](uint32_t* pio) {
        sCIspGeneralProcessGCPrimConf_VadoruResKey c;
        CIspOperationResKeyRidez::resetConfig(c);
        c.width = 640, c.height = 480;
        // This field's register, 0x2A003C, is the word right after the table port at 0x2A0038.
        // Were the table written with an advancing target, lut[1] would land here in place of the
        // 17.
        c.gridX = 17;
        c.lut[0] = 9, c.lut[64] = 250;
        CIspOperationResKeyRidez op("Key", nullptr, &c, pio, CIspOperationResKeyRidez::kTotalBytes);
        CIspOperationRuntimeResourceRidez r;
        r.Acquire(&CIspOperationResKeyRidez::ISRKeyProcDone);
        // The block's results as it would leave them (the model computes none).
        atFinish(e, 20, [&] {
            // The block keeps the 5 x 5 regions row by row, 0x14 bytes a row, and the record keeps
            // them by column: row r, column c ends up at regions[5 * c + r]. The 0xAB0000 must
            // disappear, since only the low 16 bits of a region are kept; the count poked below
            // keeps its bit 16.
            for (uint32_t row = 0; row < 5; ++row)
                for (uint32_t col = 0; col < 5; ++col)
                    e.board.isp().poke(0x2A00A8 + 0x14 * row + 4 * col, 0xAB0000 | (10 * row + col));
            e.board.isp().poke(0x2A0120, 1234), e.board.isp().poke(0x2A010C, 0x10000 | 12);
        });
        static uint8_t image[640 * 480] __attribute__((aligned(64)));
        sCIspBuffer in = {bus(image), 0, 640, 480, 640, 8, 0, {0, 0}};
        // The context is recognised by its port, 6, and its address is the full pointer to the
        // record.
        sCIspBuffer context = {reinterpret_cast<uintptr_t>(&withContext), 0, 0, 0, 0, 0, 6, {0, 0}};
        sCIspBuffer* list[2] = {&in, &context};
        s1 = op.Operate(r, list, 2);
        gridOrigin = e.board.isp().reg(0x2A003C);
        lut0 = e.board.table_ports().entry(0, 126, 0, 0);
        lut64 = e.board.table_ports().entry(0, 126, 0, 64);
        sCIspBuffer* alone[1] = {&in};
        s2 = op.Operate(r, alone, 1);
        r.Release();
    });
    EXPECT_EQ(s1, ZIV_ST_OK);
    EXPECT_EQ(s2, ZIV_ST_OK);
    EXPECT_EQ(withContext.score, 1234u);
    EXPECT_EQ(withContext.count, 0x10000u | 12);
    EXPECT_EQ(withContext.regions[1], 10u);  // row 1, column 0 (0xBC)
    EXPECT_EQ(withContext.regions[5], 1u);   // row 0, column 1 (0xAC)
    EXPECT_EQ(withContext.regions[24], 44u);
    EXPECT_EQ(memcmp(&without, &before, sizeof before), 0);
    // The lookup table goes through the block's table port, not over the
    // registers after it.
    EXPECT_EQ(gridOrigin, 17u);
    EXPECT_EQ(lut0, 9u);
    EXPECT_EQ(lut64, 250u);
}

TEST(VisPipeOperation, ResizeConfigurations) {
    struct Case {
        float source, offset;
        uint16_t out;
        uint32_t step, inverse, offsetFixed;
        uint8_t down;
    };
    // Steps are source / output with 16 fraction bits: 1920 / 480 = 4 gives 262144, and the
    // inverse, 1/4, gives 16384. Offsets have 3 fraction bits, so 2.5 becomes 20. The downscale
    // flag is set only when the source is larger than the output; equal sizes leave it 0.
    const Case cases[] = {
        {1920, 0, 480, 262144, 16384, 0, 1},
        {480, 2.5f, 960, 32768, 131072, 20, 0},
        {480, -3, 480, 65536, 65536, 0, 0},  // a negative offset is stored as 0
        {480, 0, 0, 0, 0, 0, 0},             // no output: no step, no division by zero
    };
    for (const Case& k : cases) {
        // The input height of 1080 differs from the source size on purpose of the vertical check:
        // stepY must come from the last two members. For the first case 1080 / 480 would give
        // 147456 and not 262144.
        ResizeUserConfig u = {
            static_cast<uint16_t>(k.source), 1080, k.out, k.out, k.offset, k.offset, k.source, k.source};
        ResizeConfig r;
        CIspOperationVisPipeRidez::getResizeConfig(r, u);
        EXPECT_EQ(r.stepX, k.step) << k.source << " -> " << k.out;
        EXPECT_EQ(r.stepY, k.step);
        EXPECT_EQ(r.inverseStepX, k.inverse);
        EXPECT_EQ(r.offsetX, k.offsetFixed);
        EXPECT_EQ(r.downscaleH, k.down);
        EXPECT_EQ(r.downscaleV, k.down);
    }
}

TEST(VisPipeOperation, ItsImageAndPacketsFollowTheEnabledStages) {
    Engine e;
    withEngine(e, CIspOperationVisPipeRidez::kTotalBytes, [&](uint32_t* pio) {
        auto key = std::make_unique<sCIspGeneralProcessGCPrimConf_VisPipesKey>();
        CIspOperationVisPipeRidez::configReset(*key);
        ResizeConfig r;
        CIspOperationVisPipeRidez::getResizeConfig(r, {1920, 1080, 480, 270, 0, 0, 1920, 1080});
        CIspOperationVisPipeRidez::configRes(*key, r, 1);
        EXPECT_EQ(key->pipeFlags, 2u);
        key->pipe[1].format = 8 | 1 | 1u << 4 | 2u << 5;  // h = 1, bit 4, bits 6-5 = 2: shift 4
        CIspOperationVisPipeRidez op("VisPipe", nullptr, key.get(), pio, CIspOperationVisPipeRidez::kTotalBytes);
        EXPECT_EQ(op.PacketCount(), 2u);
        EXPECT_EQ(op.DataSource(), 19u);
        EXPECT_EQ(op.Section(0), 43u);
        EXPECT_EQ(op.PipeSelShadow(6), 42u);
        EXPECT_EQ(op.Options(), 1u);
        EXPECT_EQ(*op.Reg(0x00), 1920u | 1080u << 16);
        EXPECT_EQ(*op.Reg(0x484), 480u | 270u << 16);
        EXPECT_EQ(*op.Reg(0x4A8), 480u);
        EXPECT_EQ(*op.Reg(0x490), 262144u);
        // The format set above shifts the width by 4 and the height by 1, so the register holds
        // 120 and 540.
        EXPECT_EQ(*op.Reg(0x480) & 0x1FFF, 1920u >> 4);
        EXPECT_EQ(*op.Reg(0x480) >> 16, 1080u >> 1);
        EXPECT_EQ(*op.Reg(0x47C), 3u << 4);  // scale mode 0, both downscale flags
        // Bit 0 is set while a stage is off. Register 0x224 shows both states: 1 here, and 5u << 4
        // with bit 0 clear once s2 is enabled below.
        for (uint32_t reg : {0x3Cu, 0x1F8u, 0x224u, 0x2D4u, 0x2E4u}) EXPECT_EQ(*op.Reg(reg) & 1, 1u) << std::hex << reg;
        EXPECT_EQ(decode(op.Headers()[1]).target, 0x29003Cu);
        EXPECT_EQ(decode(op.Headers()[1]).bytes, 1176u);
        // 136 bytes matches eight 16-byte headers plus the first packet's 8 bytes, so the data
        // does not move when the packet count grows from two to eight.
        EXPECT_EQ(decode(op.Headers()[1]).buffer, bus(pio + 136 / 4));

        key->pipe[1].pdpEnable = 1, key->pipe[1].pdpTableLength = 2, key->pipe[1].pdpTable[0] = 0xFFFFF7;
        // The enable word carries a field above its bit 0, the 5, which goes to bits 4 and up of
        // 0x224. The length of 9999 is cut to 257 entries, the 1028 bytes below, and an entry to
        // 16 bits: 0x12345 becomes 0x2345.
        key->pipe[1].s2Enable = 1 | 5u << 1, key->pipe[1].s2TableLength = 9999, key->pipe[1].s2Table[0] = 0x12345;
        key->pipe[1].s3Enable = 1, key->pipe[1].s3TableLength = 65, key->pipe[1].s3Table[0] = 0xABC;
        key->pipe[1].mms = 1;
        op.setConfig(*key);
        EXPECT_EQ(op.PacketCount(), 8u);
        EXPECT_EQ(op.Options(), 3u);
        EXPECT_EQ(*op.Reg(0x54), 0xFFFF7u);
        EXPECT_EQ(*op.Reg(0x224), 5u << 4);
        EXPECT_EQ(*op.Reg(0x23C), 0x2345u);
        EXPECT_EQ(*op.Reg(0x2DC), 0xABCu);
        const uint32_t targets[8] = {0x290000, 0x29003C, 0x290050, 0x290054, 0x290238, 0x29023C, 0x2902D8, 0x2902DC};
        // Each of the three tables adds a pair, one 4-byte register and then the table's data,
        // which takes two packets to eight. A pdp length of 2 does not mean two words: its packet
        // carries 4624 bytes, 1156 words.
        const uint32_t sizes[8] = {8, 1176, 4, 4624, 4, 1028, 4, 260};
        for (uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(decode(op.Headers()[i]).target, targets[i]);
            EXPECT_EQ(decode(op.Headers()[i]).bytes, sizes[i]);
        }
    });
}

TEST(VisPipeOperation, RunsOnTheEngineAndATimeOutFailsSoftly) {
    Engine e;
    int ok = -1, stuck = 0, refused = 0;
    CIspOperationVisPipeRidez::Result mms = {};
    uint32_t channels = 0;
    withEngine(e, CIspOperationVisPipeRidez::kTotalBytes, [&](uint32_t* pio) {
        auto key = std::make_unique<sCIspGeneralProcessGCPrimConf_VisPipesKey>();
        CIspOperationVisPipeRidez::configReset(*key);
        ResizeConfig r;
        CIspOperationVisPipeRidez::getResizeConfig(r, {640, 480, 320, 240, 0, 0, 640, 480});
        CIspOperationVisPipeRidez::configRes(*key, r, 1);
        CIspOperationVisPipeRidez::configMms(*key, {1, 0x55}, 1);
        CIspOperationVisPipeRidez op("VisPipe", nullptr, key.get(), pio, CIspOperationVisPipeRidez::kTotalBytes);
        CIspOperationRuntimeResourceRidez res;
        res.Acquire(&CIspOperationVisPipeRidez::ISRVisPipeDone);
        atFinish(e, 19, [&] {
            e.board.isp().poke(0x2904B8, 99), e.board.isp().poke(0x2904BC, 7u << 16 | 8);
            e.board.isp().poke(0x2904C8, 5), e.board.isp().poke(0x2904CC, 2);
        });
        static uint8_t in[640 * 480] __attribute__((aligned(64)));
        static uint8_t out[320 * 240] __attribute__((aligned(64)));
        const sCIspBuffer input = {bus(in), 0, 640, 480, 640, 0x40 | 8, 0, {1, 0}};
        sCIspBuffer output = {bus(out), 0, 320, 240, 320, 8, 0, {0, 0}};
        // The record's port is 0, the same as the image's, so here it is its place as the second
        // output that sets it apart.
        sCIspBuffer context = {reinterpret_cast<uintptr_t>(&mms), 0, 0, 0, 0, 0, 0, {0, 0}};
        const sCIspBuffer* inputs[1] = {&input};
        sCIspBuffer* outputs[2] = {&output, &context};
        ok = op.Operate(res, inputs, outputs, 1, 2);
        const CISPLogicalDMARidez* d96 = res.manager->Channel(96);
        const CISPLogicalDMARidez* d27 = res.manager->Channel(27);
        // Five conditions are packed into one number while the manager is at hand: 1 and 2 for
        // channel 96 on with formatBit clear, 4 for its compEnable, 8 and 16 for channel 27 on
        // with formatBit set. Only all five together give 31.
        channels = (d96->Enabled() ? 1 : 0) | (d96->formatBit ? 0 : 2) | (d96->compEnable ? 4 : 0) |
                   (d27->Enabled() ? 8 : 0) | (d27->formatBit ? 16 : 0);
        e.board.sources().set_hold(19, true);
        CIspOperationVisPipeRidez::Result late = {};
        sCIspBuffer lateContext = {reinterpret_cast<uintptr_t>(&late), 0, 0, 0, 0, 0, 0, {0, 0}};
        // The second run gets its own record, so `mms` keeps the first run's values for the checks
        // at the end.
        outputs[1] = &lateContext;
        stuck = op.Operate(res, inputs, outputs, 1, 2);
        e.board.sources().set_hold(19, false);
        ZIV_scheduler_pause(1000);  // the late done lands in `late` while it lives
        // Format 3 is refused with -1, which a caller can tell from the status a time-out returns.
        const sCIspBuffer wrong = {bus(in), 0, 640, 480, 640, 3, 0, {0, 0}};
        const sCIspBuffer* bad[1] = {&wrong};
        refused = op.Operate(res, bad, outputs, 1, 2);
        res.Release();
    });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(channels, 31u);
    EXPECT_EQ(mms.word, 99u);
    EXPECT_EQ(mms.low, 8u);
    EXPECT_EQ(mms.high, 7u);
    EXPECT_EQ(mms.second, (uint64_t{2} << 32) | 5);
    EXPECT_EQ(stuck, static_cast<int>(ZIV_ST_TIMEOUT));
    EXPECT_EQ(refused, -1);
}

}  // namespace
}  // namespace camtest

// The pipe's data blocks (the PRC, CDFD, statistics and sampling blocks'
// among them) and PRC tables under the fuzzing engine. Byte 0
// chooses: 0-2 a block request (get, set, buffered get) whose record
// follows as the block calls carry it, with the panel's registers behind
// the simulated TCON; 3 a PRC table configuration (212 bytes); 4 a PRC LUT
// set (1546 bytes, then temperature, backlight, duration and polarity
// bytes). Whatever it holds, the firmware never stops, the status is one
// the pipe answers, a shape other than the block's is refused, a bcon read
// answers no more registers than asked and sent, and the PRC tables stay
// within their limits.
#include <string.h>

#include <string>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/blockmgr/block_request.h"
#include "display/pipeline/workloop/testing/gated_loop.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/prc_tables.h"
#include "display/platform_pipe/tests/tcon_path.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr int kInputsPerBoot = 500;
using Pipe = UPPipeLyx_Vardon;

using pipe_test::TconPath;

// Every record a block of the pipe takes from the host, by type: the
// pipe's own, then the compensation blocks' once they have started.
uint32_t record_bytes(int32_t type) {
    switch (type) {
        case 2: return 1548;
        case 3: return 1024;
        case 4: return 212;
        case 8: return 152;
        case 9: return 140;
        case 10: return 76;
        case 11: return 3084;
        case 24: return 864;
        case 5: return 1484;
        case 7: return 2880;
        case 29: return 52;
        case 30: return 152;
        case 44: return 2056;
        case 48: return 12;
        case 21: return 40;
        case 22: return 1456;
        case 23: return 32;
        case 25: return 3476;
        case 26: return 312;
        case 42: return 16;
        case 43: return 20;
        case 45: return 288;
        case 46: return 372;
        case 47: return 24;
        case 51: return 56;
        case 52: return 68;
        case 53: return 76;
        case 54: return 120;
        case 56: return 24;
        case 57:
        case 58: return 20;
        case 59: return 92;
        case 60: return 210;
        case 61: return 20;
        default: return 0;
    }
}

// 0x80000005: the PRC store's table is full; 0x80000102: no statistics.
bool known(uint32_t s) {
    return s == 0 || s == 0x80000001u || s == 0x80000005u || s == 0x80000007u || s == 0x8000000Au || s == 0x8000000Bu ||
           s == 0x80000102u;
}

void block(Pipe* pipe, TconPath& path, uint32_t direction, const uint8_t* data, size_t size) {
    static uint8_t input[GLB::BlockRequest::kSetBytes], out[GLB::BlockRequest::kDataBytes];
    memset(input, 0, sizeof input);
    memcpy(input, data, size < sizeof input ? size : sizeof input);
    const GLB::BlockRequest r = GLB::BlockRequest::parse(input, direction != 0);
    const size_t sent = path.tcon.log().size();
    const uint32_t status = GLB::run_block_request(pipe->block_manager(), direction, r, direction == 0 ? out : nullptr);
    if (!known(status)) ziv_fuzz::fail("status 0x" + std::to_string(status));
    const uint32_t expected = record_bytes(r.type);
    if (status == 0 && r.size != expected) ziv_fuzz::fail("a record of another size taken");
    const size_t commands = path.tcon.log().size() - sent;
    if (r.type == 44 && direction == 0 && status == 0) {
        uint32_t count;
        memcpy(&count, out + 4, 4);
        if (count > r.arguments[0] || count > commands) ziv_fuzz::fail("more registers read than asked or sent");
    }
    if (commands > 2048) ziv_fuzz::fail("more than 2048 panel commands");
    if (r.type != 44 && r.type != 48 && commands) ziv_fuzz::fail("a panel command for another block");
    if (pipe->prc().pending_count() > 64) pipe->prc().free_pending();  // keep the heap for the next inputs
}

void prc(Pipe* pipe, uint32_t kind, const uint8_t* data, size_t size) {
    PRCTables& t = pipe->prc();
    uint32_t status = 0;
    if (kind == 3) {
        PRCTabConfig c = {};
        memcpy(&c, data, size < sizeof c ? size : sizeof c);
        status = t.set_tab_config(&c);
        if (status != 0 && status != 0x80000001u) ziv_fuzz::fail("tab config status");
    } else {
        GLBPRCLUTs l = {};
        uint8_t idx[4] = {};
        memcpy(&l, data, size < sizeof l ? size : sizeof l);
        if (size > sizeof l) memcpy(idx, data + sizeof l, size - sizeof l < 4 ? size - sizeof l : 4);
        status = t.set_normal_mode_LUTs(&l, idx[0], idx[1], idx[2], idx[3] & 1);
        if (status != 0 && status != 0x80000001u && status != 0x8000000Au) ziv_fuzz::fail("LUT status");
        if (t.pending_count() > 64) t.free_pending();  // keep the heap for the next inputs
    }
    PRCTabConfig now;
    t.get_tab_config(&now);
    if (!now.temperatureCount || now.temperatureCount > 8 || !now.backlightLevelCount || now.backlightLevelCount > 16 ||
        !now.durationCount || now.durationCount > 16 || (now.polarityCount != 1 && now.polarityCount != 2))
        ziv_fuzz::fail("a table configuration out of its limits");
    for (const PRCTables::Pending* p = t.pending(); p; p = p->next)
        if (p->temperature >= now.temperatureCount || p->backlight >= now.backlightLevelCount ||
            p->duration >= now.durationCount)
            ziv_fuzz::fail("a pending set outside the table");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        sim::GlazonBoard board(h.board());
        TconPath path;
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                block_test::Stream s;
                const uint32_t silicon = 0xA010B;
                s.stream.write(0x46020, &silicon, 1);
                auto* pipe = new Pipe();
                pipe->init({});
                if (!pipe->did_boot(&s.stream)) ziv_fuzz::fail("the pipe did not boot");
                glb_test::GatedLoop g = glb_test::make_gated_loop("glb_fuzz", 20);
                GLB::M3DiagsHandler handler(&path, g.gate, 0, 50);
                path.handler = &handler;
                pipe->set_diags_handler(&handler);
                pipe->block_manager()->set_workloop(g.loop);
                const uint8_t* data;
                size_t size;
                for (int taken = 0; taken < kInputsPerBoot && (more = inputs.next(data, size)); ++taken) {
                    qumb_test::g_lines.clear();
                    if (!size) continue;
                    const uint32_t kind = data[0] % 5;
                    if (kind < 3) block(pipe, path, kind, data + 1, size - 1);
                    else prc(pipe, kind, data + 1, size - 1);
                }
                pipe->block_manager()->set_workloop(nullptr);
                pipe->set_diags_handler(nullptr);
                pipe->prc().free_pending();
                pipe->release();
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}

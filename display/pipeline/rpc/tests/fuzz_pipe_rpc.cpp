// The pipe's host calls "A100"-"A132" under the fuzzing engine. Byte 0
// chooses the call, bytes 1-2 the reply area's size (little-endian, at
// most 4200), the rest is the input record. Whatever it holds, the
// firmware never stops, a call answers 0, and nothing is written past
// the reply area the host gave.
#include <string.h>

#include <string>
#include <vector>

#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/pipeline/rpc/pipe_rpc.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/link/link_protocol.h"
#include "display/runtime/testing/qumb_test.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

// Drives the link handlers of the 33 pipe calls directly with the engine's bytes, on a pipe that
// has all its optional objects. Each boot of the kernel harness registers the handlers, builds
// pipe, block manager and pipeline, then feeds up to kInputsPerBoot inputs to call(), so state
// left by one input is still there for the next. A failure is a missing handler, an unexpected
// status, a changed guard byte or a halted kernel. The outer loop boots again until the engine has
// no more inputs.
constexpr int kInputsPerBoot = 2000;
constexpr uint32_t kMaxReply = 4200, kCanaryBytes = 64;
constexpr uint8_t kCanary = 0xA5;

struct NoOwner : GLB::MatrixHandler::Owner {
    void matrixChanged(uint32_t, uint64_t) override {}
} g_noOwner;

// A pipe with every object a call can name: the parameter set, the three
// host matrices and a block manager serving type 5 (12 bytes) both ways.
struct FullPipe : GLB::UPPipe {
    GLB::MatrixHandler m8{8, &g_noOwner}, m9{9, &g_noOwner}, m10{10, &g_noOwner};
    ParameterBlock parameters = {};
    ParameterBlock* parameter_block() override { return &parameters; }
    GLB::MatrixHandler* location_matrix(uint32_t location) override {
        return location == 8 ? &m8 : location == 9 ? &m9 : location == 10 ? &m10 : nullptr;
    }
    // Timing is given on every request, so the path that converts it is open to each input.
    bool subframe_parameters(SubframeParameters* p) override {
        *p = {24000, 1, 2, 3};
        return true;
    }
    void give_block_manager(GLB::BlockManager* manager) { blockManager_ = manager; }
};

// One function stands in all three handler slots; it writes its 12 bytes only when a buffer of at
// least that size came with the call.
uint32_t serve(void*, const void*, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
    if (buffer && length >= 12) memset(reinterpret_cast<void*>(buffer), 0x6B, 12);
    return 0;
}

const char* const kSelectors[] = {
    "A100", "A101", "A102", "A103", "A104", "A105", "A106", "A107", "A108", "A109", "A110",
    "A111", "A112", "A113", "A114", "A115", "A116", "A117", "A118", "A119", "A120", "A121",
    "A122", "A123", "A124", "A125", "A126", "A127", "A128", "A129", "A130", "A131", "A132",
};

void call(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const char* name = kSelectors[data[0] % (sizeof kSelectors / sizeof kSelectors[0])];
    // The modulus keeps the size within 0 to 4200: bytes 0x68 0x10 give 4200, and 0x69 0x10 wrap
    // to 0.
    const uint32_t replyBytes = (uint32_t(data[1]) | uint32_t(data[2]) << 8) % (kMaxReply + 1);
    const std::vector<uint8_t> input(data + 3, data + size);
    // The 64 guard bytes lie directly behind the area the handler is told about, so an overrun
    // lands in memory the test owns and can inspect.
    std::vector<uint8_t> reply(replyBytes + kCanaryBytes, kCanary);
    LinkHandler handler =
        link_rpc_lookup(uint32_t(name[0]) << 24 | uint32_t(name[1]) << 16 | uint32_t(name[2]) << 8 | uint8_t(name[3]));
    if (!handler) ziv_fuzz::fail(std::string(name) + " has no handler");
    LinkState link = {};
    link.instance = 0;
    const uint32_t status = handler(&link, input.data(), uint32_t(input.size()), reply.data(), replyBytes);
    // A short reply area is an ordinary outcome here, since the input picks its size freely.
    if (status != 0 && status != kLinkReplyTooShort)
        ziv_fuzz::fail(std::string(name) + " answered the link with a status that stops the firmware");
    for (uint32_t i = replyBytes; i < reply.size(); ++i)
        if (reply[i] != kCanary) ziv_fuzz::fail(std::string(name) + " wrote past its reply area");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    bool more = true;
    while (more) {
        ziv_test::KernelHarness h;
        h.run_as_thread(
            [&] {
                qumb_test::capture_log();
                GLB::registerPipeRpcCallees();
                auto* pipe = new FullPipe();
                pipe->init();
                pipe->set_ready(true);
                GLB::Lock lock;
                auto* manager = new GLB::BlockManager(&lock, nullptr);
                PBTBlockHandler* served =
                    PBTBlockHandler::create({5, 0, 2, 12, nullptr, 0, true}, nullptr, serve, serve, serve);
                manager->add(served);
                served->release();
                pipe->give_block_manager(manager);
                GLB::UnifiedPipeline* p = GLB::UnifiedPipeline::withInstance(0, pipe, nullptr);
                if (!p) ziv_fuzz::fail("no pipeline");
                const uint8_t* data;
                size_t size;
                // The count is tested first, so reaching the limit takes no input from the engine
                // and leaves more true for the next boot.
                for (int taken = 0; taken < kInputsPerBoot && (more = inputs.next(data, size)); ++taken) {
                    qumb_test::g_lines.clear();
                    call(data, size);
                }
                p->release();
                // The manager is detached before it is deleted, so the pipe never holds a dangling
                // pointer, and it goes before the lock it was built with.
                pipe->give_block_manager(nullptr);
                delete manager;
                pipe->release();
            },
            0, 30);
        if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    }
}

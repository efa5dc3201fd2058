// A booted platform pipe on the simulated display registers, with the
// boot information allowing boot arguments when a test asks.
#pragma once
#include <memory>

#include "display/blocks/tests/stream_recorder.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace pipe_test {

inline std::vector<uint8_t> boot_info_allowing() {
    std::vector<uint8_t> b(21, 0);
    b[0] = 3, b[16] = 1, b[20] = 1;
    return b;
}

class PipeTest : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    void allow_boot_args() { ASSERT_TRUE(h.loader().patch("BtIn", boot_info_allowing())); }
    static void set_silicon(block_test::Stream& s, uint32_t v) { s.stream.write(0x46020, &v, 1); }
    // Initialised and booted on normal silicon.
    static UPPipeLyx_Vardon* booted(block_test::Stream& s, UPPipeLyx_Vardon::Platform p = {}) {
        set_silicon(s, 0xA010B);
        auto* pipe = new UPPipeLyx_Vardon();
        EXPECT_TRUE(pipe->init(p));
        EXPECT_TRUE(pipe->did_boot(&s.stream));
        return pipe;
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

}  // namespace pipe_test

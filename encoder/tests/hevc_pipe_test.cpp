// The HEVC controller's pipe start on the flow controller: an encode
// command reaches its pipe context, and a refused RPS block marks the
// picture failed.
#include <gtest/gtest.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/hevc/hevc_pipe_start.h"
#include "encoder/hevc/hevc_rps.h"
#include "flow_rig.h"

namespace enctest {
namespace {

constexpr uint32_t kClient = 1;

// A 1920x1080 stream whose sequence has two short-term sets.
void hevcClient(Flow& f) {
    uint8_t* m = f.command(CORVO_CMD_CONFIG, kClient, kOrvoCodecHevc, orvo_cmd::kConfigBytes);
    m[orvo_cmd::kFastSim] = 1;  // the pipe does not wait for the low-resolution stage
    f.post(orvo_cmd::kConfigBytes);
    m = f.command(CORVO_CMD_HEVC_INIT, kClient, kOrvoCodecHevc, orvo_cmd::kHevcInitBytes);
    uint8_t* vp = m + orvo_cmd::kPayload;
    orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kWidth, 1920);
    orvoPut32(vp, orvo_init::kHevcSps + hevc_sps::kHeight, 1080);
    orvoPut32(vp, orvo_init::kHevcRps + hevc_rps::kNumShortTerm, 2);
    f.post(orvo_cmd::kHevcInitBytes);
}

void encode(Flow& f, uint32_t frame, uint32_t rpsIndex) {
    uint8_t* m = f.command(CORVO_CMD_HEVC_ENCODE, kClient, kOrvoCodecHevc, orvo_cmd::kEncodeBytes);
    orvoPut32(m, orvo_cmd::kHevcFrameNumber, frame);
    orvoPut32(m, orvo_cmd::kHevcFrameType, 3);
    orvoPut32(m, orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
    orvoPut32(m, hevc_encode_cmd::kRpsBlock + hevc_rps_block::kShort + hevc_rps_block::kIdx, rpsIndex);
    m[hevc_encode_cmd::kSliceParams + hevc_encode_cmd::kSliceRowMap + 33] = 2;  // three slices
    f.post(orvo_cmd::kEncodeBytes);
}

// One picture per run: the pipe holds it, as no pipe done follows yet.
TEST(HevcPipe, AnEncodeReachesItsPipeContextAndABadRpsBlockFailsIt) {
    struct Case {
        uint32_t rpsIndex;
        bool failed;
        uint32_t slices;
    } cases[] = {{1, false, 3}, {3, true, 0}};  // 3 is past the two sets and the own one
    for (const Case& k : cases) {
        FlowRig rig;
        bool started = false, failed = !k.failed;
        uint32_t slices = 99, frame = 0;
        rig.run([&](Flow& f) {
            hevcClient(f);
            auto* c = static_cast<CHEVCController*>(f.orvo->ClientController(kClient));
            ASSERT_NE(c, nullptr);
            encode(f, 5, k.rpsIndex);
            const sHevcPipeState& s = c->PipeState();
            const uint32_t ctx = s.ctx[0] ? 0 : 1;
            started = s.ctx[ctx] != nullptr;
            if (!started) return;
            failed = c->PipeFailed(ctx);
            slices = s.sliceCount;
            frame = orvoGet32(s.ctx[ctx]->frameInfo, 0);
        });
        ASSERT_TRUE(started) << k.rpsIndex;
        EXPECT_EQ(failed, k.failed) << k.rpsIndex;
        EXPECT_EQ(slices, k.slices) << k.rpsIndex;
        EXPECT_EQ(frame, 5u);
    }
}

}  // namespace
}  // namespace enctest

// The zoom and crop tests' pieces: a stream controller of this layer alone,
// a capture facade that keeps what the zoom sends it, a 4000 x 3000 channel
// with the front-end scaler at half size, and the rectangle check.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/tests/camera_rig.h"

namespace camtest {

class ZoomMsc : public CDSControllerRilo {
public:
    ZoomMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) { CommonInitialization(); }
};

// Every request's number; the zoom records whole: one channel's (request
// 96, the record's address at the arguments), a group's (97: count,
// entries of 308 bytes), the 1.0x front-end crop (95, the rectangle itself).
class ZoomIC : public CICBase {
public:
    static constexpr uint32_t kRecord = 304, kEntry = 308;
    ZoomIC() : CICBase("ZoomIC", nullptr, 40, 0, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        const uint8_t* args = cmd->msg.body + sCICCommand::kArgsAt;
        const uint8_t* p;
        requests.push_back(cmd->msg.CmdType());
        switch (cmd->msg.CmdType()) {
            case 96:
                std::memcpy(&p, args, sizeof p);
                records.emplace_back(p, p + kRecord);
                break;
            case 97:
                std::memcpy(&p, args + 8, sizeof p);
                groups.emplace_back(p, p + kEntry * args[0]);
                break;
            case 95: fes1x.emplace_back(args, args + 16); break;
            default: break;
        }
        return 0;
    }
    std::vector<uint32_t> requests;
    std::vector<std::vector<uint8_t>> records, groups, fes1x;
};

inline uint32_t word(const std::vector<uint8_t>& z, size_t at) {
    uint32_t v;
    std::memcpy(&v, &z[at], sizeof v);
    return v;
}

inline sDSCChannelInfo frontEnd() {
    sDSCChannelInfo r = {};
    r.rawWidth = 4000, r.rawHeight = 3000;
    r.fesEnabled = 1;
    r.fesCrop1x = {0, 0, 4000, 3000};
    r.fesOutputWidth = 2000, r.fesOutputHeight = 1500, r.fesHorizontalInput = 2000;
    r.besCrop1x = r.auxCrop1x = {0, 0, 2000, 1500};
    return r;
}

// The record replaces the channel's, its number and pools kept.
inline sDSCChannelInfo* place(CDSControllerRilo& msc, uint64_t ch, const sDSCChannelInfo& with) {
    sDSCChannelInfo* r = msc.Channel(ch);
    CBufferPoolDynamic** pools = r->bufferPools;
    *r = with;
    r->channel = ch, r->bufferPools = pools;
    return r;
}

inline void expectRect(const sDSCRect& got, const sDSCRect& want, const std::string& what) {
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.width, want.width) << what;
    EXPECT_EQ(got.height, want.height) << what;
}
inline void expectRect(const sDSCRect& got, const sDSCRect& want, const char* what, size_t i) {
    expectRect(got, want, std::string(what) + " " + std::to_string(i));
}

}  // namespace camtest

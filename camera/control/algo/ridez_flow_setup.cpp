#include "camera/control/algo/ridez_flow_setup.h"

namespace ridez {

using jobflow::sFlowBaseOutStrmConfig;
using jobflow::sFlowBaseSetupInfo;

namespace {

constexpr uint32_t kNoFormat = 0xFFFFFFFFu;
constexpr uint32_t kReplaySource = 34, kYuvReplayPipe0 = 33, kYuvReplayPipe1 = 32;

// Half the span, rounded down to even or to 32; a span that runs
// backwards is empty rather than a huge window.
uint16_t HalfSpan(uint16_t start, uint16_t end, bool align32) {
    const uint32_t half = end > start ? (end - start) / 2u : 0u;
    return static_cast<uint16_t>(half & (align32 ? ~31u : ~1u));
}

sFlowBaseOutStrmConfig StreamEntry(const sPreviewSetupFrame& f, uint32_t i) {
    const sClrOutStream& s = f.stream[i];
    sFlowBaseOutStrmConfig e{};
    const bool crop = i == 0 && f.streamCrop;
    if (crop) {
        e.x = f.streamCropRect.x, e.y = f.streamCropRect.y;
        e.width = f.streamCropRect.width, e.height = f.streamCropRect.height;
    } else {
        e.x = s.startX, e.y = static_cast<uint16_t>(s.startY + s.offsetY);
        e.width = HalfSpan(s.startX, s.endX, s.align32), e.height = HalfSpan(s.startY, s.endY, s.align32);
    }
    e.dmaFmt = StreamFormat(s.formatSelector);
    e.packType = s.plane;
    e.enable = 1;
    e.flags = static_cast<uint8_t>(s.align32 * 64 + (i == 0 ? crop * 128 + 2 : 0x16));
    return e;
}

}  // namespace

uint32_t StreamFormat(uint32_t selector) {
    constexpr uint32_t kCodes[] = {16, 18, 17, 19, 20, 21, 5};
    return selector < 7 ? kCodes[selector] : kNoFormat;
}

uint32_t FixedFormat(uint32_t f, bool* companion) {
    const uint32_t code = f == 0               ? 20
                          : f == 1             ? 16
                          : f == 18 || f == 19 ? 21
                          : f == 25 || f == 26 ? 19
                          : f == 27            ? 18
                                               : kNoFormat;
    if (companion) *companion = f != 19 && f != 26;
    return code;
}

sFlowBaseSetupInfo PreviewSetup(const sPreviewSetupFrame& f) {
    sFlowBaseSetupInfo s{};
    s.input = f.input;
    s.input.source = f.sensorType == 1 ? static_cast<uint32_t>(f.channel) + 5 : 5;
    if (f.replayFrame && f.dataSource == kReplaySource) {
        s.pplMode = 1;
        s.input.width = f.replaySize.width, s.input.height = f.replaySize.height;
    } else {
        s.pplMode = f.outputFlags ? 0 : 3;
    }
    s.engineClient = f.engineClient;
    if (f.yuvReplay) {
        const uint32_t i = f.stream[0].enabled ? 0 : 1;
        s.input.x = s.input.y = 0;
        s.input.width = f.replaySize.width, s.input.height = f.replaySize.height;
        s.input.source = i == 0 ? kYuvReplayPipe0 : kYuvReplayPipe1;
        s.input.dmaFmt = StreamFormat(f.stream[i].formatSelector);
        s.input.packType = f.stream[i].plane;
        s.pplMode = 4;
    }
    if (f.outputMode == 2) {
        bool companion = false;
        sFlowBaseOutStrmConfig& e = s.outStrm[0];
        e.x = f.clrOutRect.x, e.y = f.clrOutRect.y, e.width = f.clrOutRect.width, e.height = f.clrOutRect.height;
        e.dmaFmt = FixedFormat(f.clrOutFormat, &companion);
        e.packType = companion;
        e.enable = 1;
        e.flags = f.clrOutFlag;
        s.numOutStrm = 1;
        s.outSelect = 2;
    } else {
        for (uint32_t i = 0; i < 2; ++i)
            if (f.stream[i].enabled) s.outStrm[s.numOutStrm++] = StreamEntry(f, i);
        if (f.replayFrame) {
            if (s.numOutStrm && f.replayOutRect.width && f.replayOutRect.height) {
                sFlowBaseOutStrmConfig& e = s.outStrm[0];
                e.x = f.replayOutRect.x, e.y = f.replayOutRect.y;
                e.width = f.replayOutRect.width, e.height = f.replayOutRect.height;
            }
            if (s.numOutStrm > 1) s.numOutStrm = 1;
        }
    }
    s.dstEn = f.pathWord;
    s.mpMode = f.mpMode;
    s.passes = f.passes;
    return s;
}

}  // namespace ridez

#include "camera/frame/capture/replay_control.h"

#include <stdio.h>
#include <string.h>

namespace {

void NameCopy(char* dst, const char* src) {
    size_t n = 0;
    while (n + 1 < sReplayRequest::kNameBytes && src[n]) ++n;
    memcpy(dst, src, n);
    memset(dst + n, 0, sReplayRequest::kNameBytes - n);
}

bool Printed(int n) { return n > 0 && static_cast<size_t>(n) < sReplayRequest::kNameBytes; }

}  // namespace

const char* CReplayControl::RequestRefusal(int state) const {
    if (state == kReplaying && mActive.loop) return "Replay loopback in progress, discard new replay request";
    if (state == kPending) return "One replay in progress and one replay in pending, discard new replay request";
    return nullptr;
}

void CReplayControl::Stage(const sReplayRequest& r) {
    mStaged = r;
    NameCopy(mStaged.name1, r.name1);
    NameCopy(mStaged.name2, r.name2);
    NameCopy(mStaged.name3, r.name3);
}

bool CReplayControl::Begin() {
    mActive = mStaged;
    mFrameIndex = mRepeatIndex = 0;
    // A repeat count of 0 plays each frame once: the list would never move on.
    if (!mActive.repeatCount) mActive.repeatCount = 1;
    const bool buffers = mActive.inputKind != kKindHostBuffers || (mActive.hostRaw && mActive.hostMeta);
    if (!mActive.frameCount || !buffers || mActive.inputKind > kKindHostBuffers) {
        End();
        return false;
    }
    return true;
}

void CReplayControl::End() {
    mActive = {};
    mFrameIndex = mRepeatIndex = 0;
}

// Past the end of a single pass the last frame stays, read no more.
CReplayControl::sStep CReplayControl::Position() const {
    const uint64_t count = mActive.frameCount;
    if (!count || mFrameIndex >= count) return {count ? count - 1 : 0, true, true};
    return {mFrameIndex, mRepeatIndex > 0, false};
}

bool CReplayControl::Next() {
    const uint64_t count = mActive.frameCount;
    if (!count || mFrameIndex >= count) return true;
    if (++mRepeatIndex >= mActive.repeatCount) mRepeatIndex = 0, ++mFrameIndex;
    if (mFrameIndex == count && mActive.loop) mFrameIndex = 0;
    return mFrameIndex == count;
}

CReplayControl::sStep CReplayControl::Advance() {
    sStep step = Position();
    step.passDone = Next();
    return step;
}

bool CReplayControl::FileName(eFile file, char* out) const {
    out[0] = 0;
    const sReplayRequest& r = mActive;
    if (r.inputKind == kKindNamed) {
        const char* name = file == kFileMeta ? r.name3 : file == kFileRaw ? r.name1 : r.name2;
        if (!name[0]) return false;
        NameCopy(out, name);
        return true;
    }
    if (r.inputKind != kKindBaseName || !r.name1[0]) return false;
    static constexpr const char* kSuffix[3] = {".meta", ".raw", "_SIFR.raw"};
    const int n = r.frameCount == 1 ? snprintf(out, kNameBytes, "%s%s", r.name1, kSuffix[file])
                                    : snprintf(out, kNameBytes, "%s-%llu%s", r.name1,
                                               static_cast<unsigned long long>(mFrameIndex), kSuffix[file]);
    if (Printed(n)) return true;
    out[0] = 0;
    return false;
}

uint64_t CReplayControl::PaceUs(uint32_t rateOverride, uint64_t lines, double lineTimeUs) {
    const uint64_t us = rateOverride     ? 1000000u / rateOverride
                        : lineTimeUs > 0 ? static_cast<uint64_t>(static_cast<double>(lines) * lineTimeUs)
                                         : 0;
    return us / 1000 * 1000;
}

uint16_t CReplayControl::DmaInputIndex(uint64_t ch) {
    switch (ch) {
        case 3: return 4;
        case 0:
        case 2: return 1;
        default: return 3;  // channels 1, 4 and 5
    }
}

uint64_t CReplayControl::LinesCopy(uint8_t* dst, uint64_t dstStride, uint64_t dstBytes, const uint8_t* src,
                                   uint64_t srcBytes, uint64_t lines, uint64_t lineBytes) {
    if (!dst || !src || !dstStride || !lineBytes) return 0;
    // A line wider than the stride would run into the next line: cut it.
    const uint64_t bytes = lineBytes < dstStride ? lineBytes : dstStride;
    uint64_t n = lines;
    if (srcBytes / lineBytes < n) n = srcBytes / lineBytes;
    const uint64_t dstLines = dstBytes < bytes ? 0 : (dstBytes - bytes) / dstStride + 1;
    if (dstLines < n) n = dstLines;
    for (uint64_t i = 0; i < n; ++i) memcpy(dst + i * dstStride, src + i * lineBytes, bytes);
    return n;
}

CReplayControl::eBracket CReplayControl::BracketTake(uint32_t k, uint8_t* mode, uint8_t pair[2]) {
    pair[0] = pair[1] = 0;
    if (k > bracketCount) return kBracketNone;
    if (k >= kBrackets) return kBracketSkipped;
    *mode = bracketMode[k];
    pair[0] = bracketBytes[k][0], pair[1] = bracketBytes[k][1];
    if (k == bracketCount) bracketCount = 0;
    return kBracketApplied;
}

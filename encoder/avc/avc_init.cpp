// The H.264 controller's encoding-parameter set-up, as far as the stream's
// parameter sets: the SPS and PPS records are copied from the payload,
// their firmware-writes-the-headers flags must agree, and the two units go
// to the host's header buffer back to back.
#include <string.h>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/flow/orvo_commands.h"
#include "framework/log/logger.h"

using namespace orvo_init;

uint32_t CAVCController::InitEncodingParameters(CORVOControllerHevcInitCmd* record) {
    Print(" + CAVCommonController::InitEncodingParameters\n");
    const auto* vp = static_cast<const uint8_t*>(record->videoParams);
    if (!vp || record->payloadBytes < kAvcPps + kAvcPpsBytes) {
        CLogger::Print("NULL video context!!!\n");
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    mVerbose = orvoGet32(vp, kVerbose);
    if (!mSps) mSps = new uint8_t[kAvcSpsBytes];
    if (!mPps) mPps = new uint8_t[kAvcPpsBytes];
    if (!mSps || !mPps) return NOTIFY_STATUS_FAILED;
    memcpy(mSps, vp + kAvcSps, kAvcSpsBytes);
    memcpy(mPps, vp + kAvcPps, kAvcPpsBytes);
    const bool spsByFirmware = mSps[kAvcSpsFwHeader] != 0, ppsByFirmware = mPps[kAvcPpsFwHeader] != 0;
    if (spsByFirmware != ppsByFirmware) return NOTIFY_STATUS_INIT_REFUSED;
    if (spsByFirmware) {
        WriteBits* w = new WriteBits(true);
        if (!w) return NOTIFY_STATUS_FAILED;
        SPS sps(mSps, w);
        PPS pps(mPps, w);
        const bool written = sps.seq_parameter_set_rbsp() != 0 && pps.pic_parameter_set_rbsp(&sps) != 0;
        delete w;
        if (!written) return NOTIFY_STATUS_INIT_REFUSED;
    }
    const sOrvoHeaderPart parts[] = {
        {mSps + kAvcSpsHeaderData, orvoGet32(mSps, kAvcSpsHeaderLen), kAvcSpsHeaderCap},
        {mPps + kAvcPpsHeaderData, orvoGet32(mPps, kAvcPpsHeaderLen), kAvcPpsHeaderCap},
    };
    const uint32_t status = OrvoCopyHeaders(orvoGet32(vp, kHeaderBufAddr), orvoGet32(vp, kHeaderBufSize), parts, 2,
                                            &mHeaderBits);
    Print(" - CAVCommonController::InitEncodingParameters 0x%x\n", status);
    return status;
}

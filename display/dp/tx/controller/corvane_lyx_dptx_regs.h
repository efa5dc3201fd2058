// The transmitter core's register window as the controller uses it: byte
// offsets of 32-bit registers and the bits it reads or writes.
#pragma once
#include <stdint.h>

namespace dptx {

enum : uint32_t {
    kFuncReset = 0x18,  // bit 0 core; 0x61 held during init, 0x65 during stop; bits 5, 6 video
    kFuncEn2 = 0x1C,    // 0x87 held during init and stop; bit 2 AUX off; bits 5:4 FEC; bit 4 FEC on
    kVideoCtl1 = 0x20,  // bit 7 stream on, bit 8 interface prepared, bit 2 BIST slave
    kVideoCtl2 = 0x24,
    kVideoCtl3 = 0x28,
    kVideoCtl4 = 0x2C,  // BIST type bits 0, 1, 8; bit 3 BIST on; bit 2 slave
    kIntCtl = 0x3C,
    kTimingCtl = 0x44,  // bit 0 hsync, 1 vsync, 2 interlaced, 4 F_SEL; bit 11 set at interrupt set-up
    kVTotal = 0x48,
    kVActive = 0x4C,
    kVFrontPorch = 0x50,
    kVSync = 0x54,
    kVBackPorch = 0x58,
    kHTotal = 0x5C,
    kHActive = 0x60,
    kHFrontPorch = 0x64,
    kHSync = 0x68,
    kHBackPorch = 0x6C,
    kVideoStatus = 0x8C,  // bit 5 a stream runs
    kLineTime = 0x160,
    kVideoCrc = 0x890,
    kLaneMap = 0x35C,
    kAuxTiming = 0x390,
    kState = 0x3C0,
    kCommonSta1 = 0x3C4,  // bit 4 HSYNC_MISSING, bit 7 frame event
    kCommonSta3 = 0x3CC,  // FIFO errors
    kCommonSta4 = 0x3D0,  // bit 0 plug, bit 1 unplug, bit 2 change
    kDpIntSta = 0x3DC,    // bit 0 AUX_ERR, bit 1 RPLY_RECEIV, bit 6 IRQ_HPD
    kCommonEn1 = 0x3E0,
    kCommonEn3 = 0x3E8,
    kCommonEn4 = 0x3EC,
    kDpIntEn = 0x3F8,
    kSysCtl3 = 0x608,  // bit 1 stream on, bits 4, 5 force hot plug, bit 6 hot-plug level
    kLinkCtl = 0x60C,  // bit 2 fixed M_VID, bit 3 link-control flag
    kLaneCountReg = 0x684,
    kInit6C4 = 0x6C4,
    kBandwidthRatio = 0x6E4,
    kMVid0 = 0x700,
    kMVid1 = 0x704,
    kMVid2 = 0x708,
    kNVid0 = 0x70C,
    kNVid1 = 0x710,
    kNVid2 = 0x714,
    kMeasuredMVid = 0x718,
    kAuxChSta = 0x780,  // bits 3:0 status, bit 4 busy
    kAuxErrNum = 0x784,
    kAux788 = 0x788,
    kAuxRxComm = 0x78C,
    kAuxBufCtl = 0x790,  // write 0x200 clears; bits 8:0 byte count
    kAuxReqLen = 0x794,
    kAuxAddr0 = 0x798,
    kAuxAddr1 = 0x79C,
    kAuxChCtl1 = 0x7A0,
    kAuxChCtl2 = 0x7A4,  // bit 0 start / running, bit 1 address only
    kAuxDebugStatus = 0x920,
    kAuxBuffer = 0xC00,
    kSdpFirst = 0x2000,
    kSdpStride = 0x30,
    kSdpSlots = 12,
};

enum : uint32_t {
    kAuxErr = 1u << 0,
    kReplyReceived = 1u << 1,
    kIrqHpd = 1u << 6,
    kHsyncMissing = 1u << 4,
    kFrameEvent = 1u << 7,
    kHotPlugAsserted = 1u << 0,
    kHotPlugLost = 1u << 1,
    kHotPlugChange = 1u << 2,
    kHotPlugLevel = 1u << 6,
    kAuxStart = 1u << 0,
    kAuxAddressOnly = 1u << 1,
    kAuxDisabled = 1u << 2,
    kAuxBusy = 1u << 4,
};

}  // namespace dptx

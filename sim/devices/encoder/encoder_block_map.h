// The encoder blocks' registers as this model reads them, beside the HEVC
// pipe's words (hevc_pipe_map.h): the pipe's kick and done lines, the
// low-resolution stage, the transcoders, the H.264 streams, the PIO-DMA
// engine and the micro-CPU units' data windows. Written from the
// encoder's register layout, apart from the firmware's own declaration.
#pragma once
#include <stdint.h>

namespace sim::encoder_map {

// A block starts when this is written to its go register.
inline constexpr uint32_t kGo = 3;

// Pipe kick, context and done lines.
inline constexpr uint64_t kPipeKick = 0x111011C;  // bit 0 arms a run, bit 1 the run's context
inline constexpr uint32_t kKickArm = 1u << 0, kKickContextShift = 1;
inline constexpr uint64_t kSourceGo = 0x1150100;
inline constexpr uint64_t kContextWord = 0x1110120;
inline constexpr uint32_t kContextSearchStage = 1u << 3;                  // the search runs as its own stage
inline constexpr uint32_t kContextSearchDone = kContextSearchStage | 1u;  // its pipe run may start
inline constexpr uint64_t kAvcEngines = 0x127A080;                        // kGo after the kick: an H.264 run
inline constexpr uint64_t kDoneClear = 0x111013C;
inline constexpr uint32_t kClearLrme = 1u << 1, kClearAvcPipe = 1u << 2, kClearAvcXcode = 1u << 3,
                          kClearHevcPipe = 1u << 5, kClearHevcXcode = 1u << 6;
// The last 16-pixel row a run reached, in bits 16-31.
inline constexpr uint64_t kPipeRowDone = 0x112002C, kLrmeRowDone = 0x112012C;
inline constexpr uint32_t kRowDoneShift = 16;

// The low-resolution stage run on its own: its rows and its histogram.
inline constexpr uint64_t kLrmeFirstRow = 0x1110108, kLrmeRows = 0x111010C;
inline constexpr uint32_t kLrmeFirstRowMask = 0x3FF, kLrmeRowsMask = 0x7FE;
inline constexpr uint64_t kLrmeHistogram = 0x115019C;  // 256 bins, a word each
inline constexpr uint32_t kLrmeHistogramBins = 256, kLrmeBinMask = 0x7FFFFF;

// The pipe's run rows, as the H.264 path reads them.
inline constexpr uint32_t kRunFirstRowMask = 0xFFF, kRunRowsMask = 0x1FFE;

// HEVC transcoders: two blocks kHevcXcodeStep apart, the words below from
// each block's base.
inline constexpr uint64_t kHevcXcode = 0x13F0000, kHevcXcodeStep = 0x400;
inline constexpr uint64_t kXcodeGo = 0x200, kXcodeStatus = 0x208, kXcodeSequence = 0x210, kXcodePicture = 0x214,
                          kXcodeFirstRow = 0x218, kXcodeRunRows = 0x21C, kXcodeBytes = 0x220, kXcodePositions = 0x238,
                          kXcodePositionCount = 0x27C, kXcodeSizes = 0x280, kXcodeSizeCount = 0x480,
                          kXcodeRowsCoded = 0x484;
// The coder's state across runs: a mark and the two context words.
inline constexpr uint64_t kXcodeState = 0x488, kXcodeStateContexts = 0x48C, kXcodeStateWpp = 0x490;
inline constexpr uint32_t kPositionsReady = 1u << 25, kSizesReady = 1u << 26, kSliceDone = 1u << 24;
inline constexpr uint32_t kMaxPositions = 16, kMaxSizes = 128;  // entries each block holds
// 1: the first transcoder codes the whole run.
inline constexpr uint64_t kHevcXcodeSplit = 0x13F0534;
// Their input streams and output channels (kXcodeOutStep apart).
inline constexpr uint64_t kHevcXcodeStream0 = 0x11209CC, kHevcXcodeStream1 = 0x1120A0C;
inline constexpr uint64_t kXcodeOutAddress = 0x113058C, kXcodeOutRoom = 0x1130590, kXcodeOutCounter = 0x113059C,
                          kXcodeOutStep = 0x40;

// H.264: the pipe's intermediate streams, the transcoder, its input
// streams and output channel.
inline constexpr uint64_t kAvcStream0Address = 0x11303CC, kAvcStream0Size = 0x11303D0, kAvcStream1Address = 0x113040C,
                          kAvcStream1Size = 0x1130410;
inline constexpr uint64_t kAvcGo = 0x12EA080, kAvcStatus = 0x12EA08C, kAvcEntropy = 0x12EA090, kAvcBytes = 0x12EA098,
                          kAvcPositions = 0x12EA0B4, kAvcPositionCount = 0x12EA0F8;
inline constexpr uint32_t kAvcCabac = 1u << 0;         // in kAvcEntropy
inline constexpr uint32_t kAvcReportBits = 0x3000000;  // positions and sizes ready, cleared by writing them
inline constexpr uint32_t kAvcError = 1u << 24;        // the status bit of a failed transcode
inline constexpr uint64_t kAvcXcodeStream0 = 0x11208CC, kAvcXcodeStream1 = 0x112090C;
inline constexpr uint64_t kAvcOutAddress = 0x113054C, kAvcOutRoom = 0x1130550;

// PIO-DMA.
inline constexpr uint64_t kDmaIrqStatus = 0x1060004, kDmaIrqEnable = 0x1060008, kDmaStatus = 0x106000C,
                          kDmaDestination = 0x1060044, kDmaSource = 0x106004C, kDmaCommand = 0x1060054;
inline constexpr uint32_t kDmaBusy = 1u << 31, kDmaDone = 1u << 0, kDmaError = 1u << 1, kDmaErrors = 0x1E;
// A command: length << 8 | kind; kDmaCancel drops what waits.
inline constexpr uint32_t kDmaCopy = 0x05, kDmaCopyLast = 0x15, kDmaCancel = 7;
inline constexpr uint32_t kDmaKindMask = 0xFF, kDmaLengthShift = 8, kDmaLengthMask = 0x3FFFFF;

// The units' data windows the pixel paths read and leave statistics in.
inline constexpr uint64_t kMbInputData = 0x1408000, kReconChromaData = 0x14A8000, kCavlcData = 0x14C8000,
                          kRcr5Data = 0x1508000, kSeb5Data = 0x1548000;
// The firmware's lower-QP maps in MotionEst's data window.
inline constexpr uint64_t kHevcLowerQpMap = 0x1428468, kAvcLowerQpMap = 0x1428930;
// After every started unit of a pipe run: its interrupt bits.
inline constexpr uint32_t kUnitIrqBits = (1u << 8) | (1u << 12);

}  // namespace sim::encoder_map

// The four single-block engine operations: the computer-vision pipes, the
// NCC block, the key-point detector ("resource key") and vision pipe 1.
// Each builds its block's register image and generic packets in the PIO
// memory its user supplies (setConfig), binds the user's buffers to the
// block's logical DMA channels and runs once through the user's run-time
// resource (Operate). Every wait is bounded by kOperationWaitUs: a block
// that never reports done fails the run with its status, it never hangs
// the caller or stops the task.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/operation.h"

class CISPLogicalDMARidez;

namespace ispop {
// How long a run waits for its block's done (100 ms of timebase ticks).
inline constexpr int64_t kOperationWaitUs = 100000;
// A wait that ended by an abort rather than a done or a time-out.
inline constexpr uint32_t kWaitAborted = 0x80020011u;
// Channel format and bytes per pixel of a buffer's format code (the NCC
// and key-detector map); false for codes 0 to 3, which the block has no
// format for.
bool MapFormat(uint16_t code, uint32_t& format, uint32_t& bytesPerPixel);
// The vision pipe's map: 0 -> 0, 1 -> 4, 4-7 -> 4, 3, 2, 1 (2-byte
// pixels), low six bits 8 or more -> 0; false for 2 and 3.
bool MapVisPipeFormat(uint16_t code, uint32_t& format, uint32_t& bytesPerPixel);
// Binds one buffer to a channel: size, format, pack type, the 64-byte
// aligned base with the pixel offset the low address bits give, stride;
// false (logged, channel left disabled) for an address above 4 GiB, one
// that is not a whole number of pixels past a 64-byte boundary, or a size
// the channel cannot hold.
bool BindChannel(CISPLogicalDMARidez& dma, const CIspOperationRidez::_sBufferInfo& info, uint32_t format,
                 uint32_t bytesPerPixel, uint32_t packType, const char* who);
// The buffer a port is given, with its channel format: false with the
// channel disabled when none (or no valid one) is given, and, logged with
// `failed` set, for a format the block refuses.
bool PortBuffer(CISPLogicalDMARidez& dma, const CIspOperationRidez::_sBufferInfo* given, uint32_t channel,
                const char* who, CIspOperationRidez::_sBufferInfo& info, uint32_t& format, uint32_t& bytesPerPixel,
                bool& failed);
// Drains a late done of an earlier run, starts the operation and waits;
// the wait's status (ZIV_ST_OK when the block reported done).
uint32_t RunAndWait(CIspOperationRuntimeResourceRidez& r, CIspOperationRidez& op, unsigned long context);
// Fills an info from a buffer.
void FillInfo(CIspOperationRidez::_sBufferInfo& info, const sCIspBuffer& b);
}  // namespace ispop

class CIspOperationCvPipeRidez : public CIspOperationRidez {
public:
    static constexpr uint32_t kPacketBytes = 320, kTotalBytes = 576;
    static constexpr uint32_t kBlock[2] = {0x180000, 0x190000};
    static constexpr uint32_t kSourceOf[2] = {16, 17}, kSectionOf[2] = {48, 49};
    static constexpr uint32_t kChannels[2][3] = {{90, 91, 56}, {92, 93, 57}};

    struct Config {
        uint32_t flags;  // bit 0 the pipe, bit 1 -> 0x00 bit 7
        uint16_t inWidth, inHeight, cropWidth, cropHeight, mode, reserved0, outWidth, outHeight, cropX, cropY;
        uint16_t resizeShift[4], resizeFactor[4];
        uint8_t reserved1[8];
        uint32_t cscEnable, reserved2;
        uint32_t inOffset[3], outOffset[3], lowerLimit[3], upperLimit[3];
        int16_t matrix[9];
        uint8_t reserved3[6];
        uint32_t measureEnable, reserved4;
        uint16_t measX0, measY0, measX1, measY1;
        uint16_t measLow[3], measHigh[3];
        uint8_t reserved5[4];
    };
    struct Result {
        uint32_t value[3];
        uint16_t low[3], high[3];
        uint64_t first[3], second[3];
    };

    CIspOperationCvPipeRidez(const char* name, CObject* parent, const Config* config, uint32_t* pio, uint32_t pioBytes);
    void setConfig(const Config& c);
    static void resetConfig(Config& c);
    static uint32_t GetPIOMemroySize(uint32_t* packetBytes, uint32_t* headerBytes);
    // Ports 0 and 1 (luma, chroma) take `packType`, port 2 (output) 1.
    int configDMA(CISPLogicalDMAManagerRidez* manager, _sBufferInfo* const* infos, uint32_t count, uint32_t packType);
    int PrepareDMANew(CISPLogicalDMAManagerRidez*, _sBufferInfo**, uint32_t, bool) override { return 0; }
    // buffers[0..2] luma, chroma, output; buffers[3] the result context
    // (its address the Result record), used when measurement is on. 0, or
    // the wait's status when the pipe never reported done, or -1 when a
    // buffer was refused.
    int Operate(CIspOperationRuntimeResourceRidez& r, sCIspBuffer* buffers, uint32_t packType);
    void ReadAllResultFromHW(uint32_t bank, void* context) override;
    static int ISRCvPipeDone(void* user, unsigned status, uint32_t source, unsigned requestIndex, unsigned long cookie);

    uint8_t Options() const { return mOptions; }
    uint32_t Pipe() const { return mOptions & 1; }
    // The image word of block register `reg` (0x00, 0x04, 0x48-0x150).
    uint32_t* Reg(uint32_t reg) const;

private:
    uint8_t mOptions = 0;
    uint32_t mChannelIds[3] = {};
};

struct sCIspGeneralProcessGCPrimConf_NCC {
    static constexpr uint32_t kTableEntries = 2048;
    uint32_t control, enables, param0, reserved0, mode, corrControl;
    uint16_t corrSizeA, corrSizeB;
    uint32_t corrWords[20];
    uint32_t outputControl, thresholdControl, selectA, selectB;
    uint16_t sizeLow, sizeHigh;
    uint32_t param1, param2, limit, param3[7];
    // Three header words (the second the entry count), then the entries.
    uint32_t table1[3 + kTableEntries], table2[3 + kTableEntries];
};

class CIspOperationNccRidez : public CIspOperationRidez {
public:
    static constexpr uint32_t kBlock = 0x2C0000, kPorts = 0x2E0000, kTotalBytes = 16960, kPacketBytes = 16704;
    static constexpr uint32_t kSource = 23, kSection = 47, kFlatChannel = 73;
    static constexpr uint32_t kChannels[4] = {117, 118, 73, 74};

    CIspOperationNccRidez(const char* name, CObject* parent, const sCIspGeneralProcessGCPrimConf_NCC* config,
                          uint32_t* pio, uint32_t pioBytes);
    // A table count above 2048 is cut to 2048 (logged).
    void setConfig(const sCIspGeneralProcessGCPrimConf_NCC& c);
    static void resetConfig(sCIspGeneralProcessGCPrimConf_NCC& c);
    static uint32_t sharedMemorySize() { return kTotalBytes; }
    // -1 when a buffer was refused (its channel stays disabled).
    int configDMA(CISPLogicalDMAManagerRidez* manager, _sBufferInfo* const* infos, uint32_t count);
    int PrepareDMANew(CISPLogicalDMAManagerRidez* m, _sBufferInfo** infos, uint32_t count, bool) override {
        return configDMA(m, infos, count);
    }
    // The wait's status (ZIV_ST_OK when done); a buffer on port 5 or more
    // or one refused fails the run (ZIV_ST_INVALID_PARAMETER) unstarted.
    uint32_t Operate(CIspOperationRuntimeResourceRidez& r, sCIspBuffer** list, uint32_t count);
    static int ISRNccProcDone(void* user, unsigned status, uint32_t source, unsigned requestIndex,
                              unsigned long cookie);

    // The image word of block register `reg` (0x00-0xD0).
    uint32_t* Reg(uint32_t reg) const { return mPio + (80 + reg) / 4; }
    const _sBufferInfo& Info(uint32_t port) const { return mInfos[port]; }

private:
    _sBufferInfo mInfos[5] = {};
};

struct sCIspGeneralProcessGCPrimConf_VadoruResKey {
    uint32_t flags, width, height, reserved0, mode, reserved1[10];
    uint32_t controlA, controlB;
    uint16_t gridX, gridY, regionWidth, regionHeight;
    uint16_t regionLimits[25];
    uint16_t thresholdA;
    uint32_t thresholdB, scoreLimit, scoreFloor;
    uint16_t regionX, regionY, cellWidth, cellHeight, cellsAcross, cellsDown;
    uint8_t lut[65];
    uint8_t reserved2[39];
};
static_assert(sizeof(sCIspGeneralProcessGCPrimConf_VadoruResKey) == 256, "the key detector's record");

class CIspOperationResKeyRidez : public CIspOperationRidez {
public:
    static constexpr uint32_t kBlock = 0x2A0000, kTotalBytes = 960, kPacketBytes = 704;
    static constexpr uint32_t kSource = 20, kSection = 44, kFlatChannel = 58, kContextPort = 6;
    static constexpr uint32_t kChannels[6] = {98, 62, 58, 59, 60, 61};

    struct Result {
        uint32_t score, count;
        uint16_t regions[25];  // entry 5 x column + row
    };

    CIspOperationResKeyRidez(const char* name, CObject* parent,
                             const sCIspGeneralProcessGCPrimConf_VadoruResKey* config, uint32_t* pio,
                             uint32_t pioBytes);
    void CommonInit(const sCIspGeneralProcessGCPrimConf_VadoruResKey* config) {
        if (config) setConfig(*config);
    }
    void setConfig(const sCIspGeneralProcessGCPrimConf_VadoruResKey& c);
    static void resetConfig(sCIspGeneralProcessGCPrimConf_VadoruResKey& c);
    static uint32_t GetPIOMemroySize(uint32_t* packetBytes, uint32_t* headerBytes);
    static uint32_t sharedMemorySize() { return kTotalBytes; }
    int configDMA(CISPLogicalDMAManagerRidez* manager, _sBufferInfo* const* infos, uint32_t count);
    int PrepareDMANew(CISPLogicalDMAManagerRidez* m, _sBufferInfo** infos, uint32_t count, bool) override {
        return configDMA(m, infos, count);
    }
    // As the NCC operation's; a buffer on port 6 is the read-back context
    // (its address the Result record); port 7 or more fails the run.
    uint32_t Operate(CIspOperationRuntimeResourceRidez& r, sCIspBuffer** list, uint32_t count);
    void ReadAllResultFromHW(uint32_t bank, void* context) override;
    static int ISRKeyProcDone(void* user, unsigned status, uint32_t source, unsigned requestIndex,
                              unsigned long cookie);

    uint32_t* Reg(uint32_t reg) const { return mPio + (48 + reg) / 4; }
    const _sBufferInfo& Info(uint32_t port) const { return mInfos[port]; }

private:
    _sBufferInfo mInfos[7] = {};
};

// Vision pipe 1's request, as the resize helpers make it.
struct ResizeUserConfig {
    uint16_t inWidth, inHeight, outWidth, outHeight;
    float offsetX, offsetY, sourceWidth, sourceHeight;
};
struct ResizeConfig {
    uint16_t inWidth, inHeight, outWidth, outHeight;
    uint32_t offsetX, offsetY, stepX, stepY, inverseStepX, inverseStepY;
    uint8_t downscaleH, downscaleV;
};
struct sCIspGeneralProcessParamVisPipeMMS {
    uint64_t word;
    uint32_t parameter;
};

struct sCIspGeneralProcessGCPrimConf_VisPipesKey {
    static constexpr uint32_t kPdpTable = 1156, kStage2Table = 257, kStage3Table = 65;
    struct Pipe {
        uint64_t format;
        uint32_t scaleMode, downscaleH, downscaleV, outWidth, outHeight;
        uint32_t offsetX, offsetY, stepX, stepY, inverseStepX, inverseStepY;
        uint64_t mms;
        uint32_t mmsParameter;
        uint32_t pdpEnable, pdpTableLength, pdpRegs[61], pdpTable[kPdpTable];
        uint32_t s2Enable, s2Size[2], s2Levels[2], s2Limits[2], s2TableLength, s2Table[kStage2Table];
        uint32_t s1Enable, s1Size[2], s1Level, s1Mode, s1Gains[2], s1Limits[2];
        uint32_t s3Enable, s3TableLength, s3Table[kStage3Table];
        uint32_t s4Enable, s4Size[2], s4Mode, s4Controls[5], s4CurveA[33], s4CurveB[33], s4Kernel[25];
    };
    uint32_t pipeFlags, inWidth, inHeight;
    Pipe pipe[2];
    uint32_t inputMode;
};

class CIspOperationVisPipeRidez : public CIspOperationRidez {
public:
    using Key = sCIspGeneralProcessGCPrimConf_VisPipesKey;
    static constexpr uint32_t kBlock = 0x290000, kTotalBytes = 7552, kPacketBytes = 7296;
    static constexpr uint32_t kSource = 19, kSection = 43, kInputChannel = 96, kOutputChannel = 27;

    struct Result {
        uint32_t word;
        uint16_t low, high;
        uint64_t first, second;
    };

    CIspOperationVisPipeRidez(const char* name, CObject* parent, const Key* key, uint32_t* pio, uint32_t pioBytes);
    // Table lengths above their arrays are cut to them (logged).
    void setConfig(const Key& key);
    static void configReset(Key& key);
    static void configRes(Key& key, const ResizeConfig& r, uint32_t pipe);
    static void configMms(Key& key, const sCIspGeneralProcessParamVisPipeMMS& m, uint32_t pipe);
    static void getResizeConfig(ResizeConfig& out, const ResizeUserConfig& in);
    static uint32_t GetPIOMemroySize(uint32_t* packetBytes, uint32_t* headerBytes);
    // infos[0] the input (channel 96), infos[2] the output (channel 27).
    int configDMA(CISPLogicalDMAManagerRidez* manager, _sBufferInfo* const* infos, uint32_t count);
    int PrepareDMANew(CISPLogicalDMAManagerRidez*, _sBufferInfo**, uint32_t, bool) override { return 0; }
    // inputs[0] and outputs[0]; outputs[1] the MMS read-back (its address
    // the Result record) when MMS is on. 0, -1 for a refused buffer, or the
    // wait's status after a time-out (reported, the run failed softly).
    int Operate(CIspOperationRuntimeResourceRidez& r, const sCIspBuffer** inputs, sCIspBuffer** outputs,
                uint32_t inputCount, uint32_t outputCount);
    void ReadAllResultFromHW(uint32_t bank, void* context) override;
    static int ISRVisPipeDone(void* user, unsigned status, uint32_t source, unsigned requestIndex,
                              unsigned long cookie);

    uint8_t Options() const { return mOptions; }
    // The image word of block register `reg` (0x00, 0x04, 0x3C-0x4D0).
    uint32_t* Reg(uint32_t reg) const { return reg < 8 ? mPio + (128 + reg) / 4 : mPio + (reg + 76) / 4; }

private:
    uint8_t mOptions = 1;
};

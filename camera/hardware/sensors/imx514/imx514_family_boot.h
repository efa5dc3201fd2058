// The authenticated boot the IMX514 and its sibling the IMX614 run on the
// shared boot lists, one piece for both: the state word (0x1300 and
// 0x1330), the host's upload, and the debug dumps. The drivers befriend
// the template.
#pragma once
#include <stdint.h>
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/sensor_secure_boot.h"
#include "framework/log/logger.h"

template <class S>
struct tIMX514FamilyBoot {
    static constexpr uint16_t kState = 0x1300, kStateTail = 0x1330;

    static uint32_t SecureBootSeqSet(S& s, const void* blob, uint32_t length) {
        return s.mBoot.Upload(blob, length, s.mBootRequired, s.mDbgLevel, s.Name());
    }

    // Bytes 3, 7 and 11 of the first read on top, then byte 7 and bytes 0-3 of
    // the second.
    static uint64_t BootStateGet(S& s) {
        uint8_t b[12] = {}, t[8] = {};
        s.ReadBytes(kState, b, sizeof b);
        s.ReadBytes(kStateTail, t, sizeof t);
        return uint64_t{b[3]} << 56 | uint64_t{b[7]} << 48 | uint64_t{b[11]} << 40 | uint64_t{t[7]} << 32 |
               uint64_t{t[0]} << 24 | uint64_t{t[1]} << 16 | uint64_t{t[2]} << 8 | t[3];
    }

    static uint32_t BootSequence(S& s, uint32_t flags) {
        const unsigned long long t0 = IspTimeCodeGet();
        if (!s.mBus) return 1;
        const bool ok = s.mBoot.Run(s, flags, s.mBootRequired, s.mDbgLevel);
        const uint32_t hz = IspTimestampFrequency();
        const unsigned long long start = hz ? t0 * 1000000ull / hz : 0;
        const unsigned long long us = hz ? (IspTimeCodeGet() - t0) * 1000000ull / hz : 0;
        CLogger::Print("IMX%x bootseq syscfg %016llx %llu ~ %llu\n", s.SensorId(),
                       static_cast<unsigned long long>(BootStateGet(s)), start, us);
        s.mStreaming = false;
        if (!ok) StatusRegistersDump(s);
        return ok ? 1 : 0;
    }

    static void StatusRegistersDump(S& s) {
        const int level = s.mDbgLevel;
        s.mDbgLevel = 255;
        BootStateGet(s);
        s.mDbgLevel = level;
        CSensorSecureBoot::PrintStatusRegisters(s);
    }

    static void ConfigTablePrint(const S& s) {
        CLogger::Print("IMX%x Config Table: num %lu\n\n", s.SensorId(), static_cast<unsigned long>(s.Configs()));
        for (uint32_t i = 0; i < s.Configs(); ++i) {
            const sCImageSensorConfig& c = s.mTable[i].config;
            uint32_t divisor = 0;
            memcpy(&divisor, c.link, sizeof divisor);
            CLogger::Print("index: %u\n", c.index);
            CLogger::Print("   ID: %x\n", c.sensorId);
            CLogger::Print("width: %d\n", c.width);
            CLogger::Print("height: %d\n", c.height);
            CLogger::Print(" SIFR: %x\n", s.mSifrConfigOn[i] ? 1 : 0);
            CLogger::Print(" binW: %x\n", c.binH);
            CLogger::Print(" binH: %x\n", c.binV);
            CLogger::Print(" gain: 0x%x\n", c.scale);
            CLogger::Print("max fps: %f\n", static_cast<double>(c.maxFrameRate) / 256.0);
            CLogger::Print("min fps: %f\n", static_cast<double>(c.minFrameRate) / 256.0);
            CLogger::Print("line length: %d\n", static_cast<int>(c.minIntegration));
            CLogger::Print("frame length: %d\n", static_cast<int>(c.frameLength));
            CLogger::Print("pix clk: %u\n", c.pixelClock);
            CLogger::Print("black lvl: 0x%x\n", c.blackLevel);
            CLogger::Print("settle time: 0x%x\n", c.settleCount);
            CLogger::Print("lanes: %d\n", static_cast<int>(c.laneCode));
            CLogger::Print("X offset: 0x%x\n", c.readout[0]);
            CLogger::Print("Y offset: 0x%x\n", c.readout[1]);
            CLogger::Print("clk divisor: 0x%x\n", divisor);
            CLogger::Print("RAW format: %d\n\n", static_cast<int>(c.pixelFormat));
        }
    }

    static unsigned long long SpecialFn(S& s, unsigned long long command) {
        switch (command) {
            case 0: s.mBoot.PrintLists(); break;
            case 1: CLogger::Print("IMX%x: FrmCnt: %02x\n", s.SensorId(), s.GetFrameCount()); break;
            case 2: s.mBoot.PrintIdAndKeys(s.mNvm + S::kUidAt, s.mBootRequired, s.mDbgLevel); break;
            case 3: StatusRegistersDump(s); break;
            case 12: s.SensorConfigsPrint(); break;
            case 0xBEEF: ConfigTablePrint(s); break;
            default: break;
        }
        return 0;
    }
};

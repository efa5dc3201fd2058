// The split phase-detection size report both side-band sensors print when
// asked for their packing: the region, the luminance format and how the
// interleaved luminance falls into packets.
#pragma once
#include <stdint.h>

#include "framework/log/logger.h"

struct sSplitPdReport {
    const char* name;
    int32_t mode;
    bool enabled;
    uint32_t roi[4];  // x0, y0, x1, y1
    uint32_t lumaWidth, hScale;
    bool raw10;
    uint32_t packet, widthBytes, widthPadded, total, packets, last, lastPadded, packedSize;
};

inline void SplitPdReportPrint(const sSplitPdReport& r) {
    CLogger::Print("%s GetSplitPDSize cfg %d enabled %d\n", r.name, static_cast<int>(r.mode), r.enabled ? 1 : 0);
    CLogger::Print("   Luminance ROI {%d %d, %d %d} width %d\n", r.roi[0], r.roi[1], r.roi[2], r.roi[3], r.lumaWidth);
    CLogger::Print("   Luminance H-scaling factor %d\n", r.hScale);
    CLogger::Print("   Luminance Pixel format %s\n", r.raw10 ? "RAW10" : "RAW12");
    CLogger::Print("   Luminance Packet Size %d\n", r.packet);
    CLogger::Print("   Luminance Interleave Rate 0x%x\n\n", r.widthPadded);
    CLogger::Print("   LuminanceWidth B %d\n", r.widthBytes);
    CLogger::Print("   LuminanceWidthPadded B %d\n", r.widthPadded);
    CLogger::Print("   Size of Interleaved Luminance %d\n", r.total);
    CLogger::Print("   NumberofPackets %d\n", r.packets);
    CLogger::Print("   Last Packet Size %d\n", r.last);
    CLogger::Print("   Last Packet Size Padded %d\n", r.lastPadded);
    CLogger::Print("   Pomar Rx Output w/o hdr = %d\n", r.packedSize);
    CLogger::Print("   GetSplitPDSize w/o hdr = %d\n", r.packedSize);
    // One 16-byte header a packet.
    CLogger::Print("   Sif_InterleavedYlYrSize w hdr = %d\n", r.packedSize + 16 * r.packets);
}

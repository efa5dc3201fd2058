// The statistics record of a recorded scene, as the statistics block lays
// it out. Included after ltm_vectors.inc, in the same namespace.
#pragma once

inline ltm::sCLRProcHITHStat Record(const sLtmScene& sc) {
    ltm::sCLRProcHITHStat s{};
    s.imageSize = kLtmH | (kLtmW << 16);
    s.cellHeight = kLtmCellH;
    s.cellWidth = kLtmCellW;
    s.pixelWords = ltm::kThumbMinWords;
    s.lumaBins = ltm::kLocalBins;
    s.windowWidth = kLtmZW;
    s.windowHeight = kLtmZH;
    s.windowShift = kLtmShift;
    s.globalSize = kLtmH | (kLtmW << 16);
    s.thumbnail = sc.thumb;
    s.localHist = sc.local;
    s.globalHist = sc.glob;
    return s;
}

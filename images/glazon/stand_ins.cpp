#include "images/glazon/stand_ins.h"

const GlazonStandInDriver kGlazonStandInDrivers[] = {
    {nullptr, "CorvaneLyxDPDisplay", true},
    {nullptr, "CorvaneLyxAgileDPDisplay", true},
    {nullptr, "LyxDP13Service", true},
    {nullptr, "LyxDPService", true},
    {nullptr, "LyxAVSplitDisplay", false},
    {nullptr, "CorvaneLyxDP2HDMI", true},
    {nullptr, "CorvaneLyxMCDP2900", true},
    {nullptr, "CorvaneLyxMCDP29XX", true},
    {nullptr, "CorvaneLyxPS186", true},
    {nullptr, "LyxDPLegacyDualDVIService", true},
};
const size_t kGlazonStandInDriverCount = sizeof kGlazonStandInDrivers / sizeof kGlazonStandInDrivers[0];

uint32_t glazon_stand_in_match(QumbService*, void*) { return 0; }
QumbService* glazon_stand_in_start(QumbService*, void*) { return nullptr; }

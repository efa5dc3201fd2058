#include "images/glazon/stand_ins.h"

#define GLAZON_STAND_IN_START(Name, Base) \
    QUMB_DEFINE_CLASS(Name, Base)         \
    bool Name::start(QumbService* provider) { return Base::start(provider); }

GLAZON_STAND_IN_START(CorvaneLyxDPTXRootNub, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxZ554XLPDPTX, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxDPTXNub, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxDPDisplaySACController, GlazonStandInNode)
GLAZON_STAND_IN_START(CorvaneLyxCIODPTX, GlazonStandInNode)
GLAZON_STAND_IN_START(LyxAVControllerEPClient, QumbEndpointInterfaceClientBase)

const GlazonStandInDriver kGlazonStandInDrivers[] = {
    {"lyxav-edp-core0-nub", "CorvaneLyxDPTXController", false},
    {"lyxav-edp-port0-nub", "CorvaneLyxLPDPTXPort", false},
    {"lyxav-dpext-port1-nub", "CorvaneLyxDPTXController", false},
    {"lyxav-dpext-port1-nub", "CorvaneLyxDPTXRemotePort", false},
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

/*
 * Defines start for two node classes, each passing the provider straight on to its base class's
 * start.
 */
#include "images/glazon/stand_ins.h"

#define GLAZON_STAND_IN_START(Name, Base) \
    QUMB_DEFINE_CLASS(Name, Base)         \
    bool Name::start(QumbService* provider) { return Base::start(provider); }

GLAZON_STAND_IN_START(CorvaneLyxDPDisplaySACController, GlazonStandInNode)
GLAZON_STAND_IN_START(LyxAVControllerEPClient, QumbEndpointInterfaceClientBase)

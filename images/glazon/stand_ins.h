// Stand-ins for the node classes the display subsystems still to come will
// supply, under their class names: each node keeps its property dictionary
// as its service properties, starts and registers; the endpoint clients
// open their interfaces.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"

#define GLAZON_STAND_IN(Name, Base)                                       \
    class Name : public Base {                                            \
        QUMB_DECLARE_CLASS(Name)                                          \
    public:                                                               \
        explicit Name(QumbDictionary* properties) : Base(properties) {}   \
        bool start(QumbService* provider) override;                       \
    };

// A node that registers once started.
class GlazonStandInNode : public QumbService {
public:
    explicit GlazonStandInNode(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override {
        if (!QumbService::start(provider)) return false;
        registerService(0);
        return true;
    }
};

GLAZON_STAND_IN(CorvaneLyxDPDisplaySACController, GlazonStandInNode)
GLAZON_STAND_IN(LyxAVControllerEPClient, QumbEndpointInterfaceClientBase)

#include "display/av/endpoint/lyx_av_controller_ep_client.h"

#include <string.h>

#include "display/av/controller/lyx_av_controller.h"

QUMB_DEFINE_CLASS(LyxAVControllerEPClient, LyxAVEPClient)

namespace {

LyxAVController* served(LyxAVEPClient* c) { return static_cast<LyxAVControllerEPClient*>(c)->controller(); }
void putStatus(LyxAVEPMessage* m, uint32_t v) { memcpy(m->payload(), &v, 4); }
void putValue(LyxAVEPMessage* m, uint64_t v) { memcpy(m->payload() + 16, &v, 8); }
bool valueSet(LyxAVEPMessage* m) {
    uint64_t v;
    memcpy(&v, m->payload() + 16, 8);
    return v != 0;
}

void setPower(LyxAVEPClient* c, LyxAVEPMessage* m) { putStatus(m, served(c)->setPower(valueSet(m))); }
void getPower(LyxAVEPClient* c, LyxAVEPMessage* m) {
    bool on = false;
    putStatus(m, served(c)->getPower(&on));
    putValue(m, on ? 1 : 0);
}
void wakeDisplay(LyxAVEPClient* c, LyxAVEPMessage* m) { putStatus(m, served(c)->wakeDisplay()); }
void sleepDisplay(LyxAVEPClient* c, LyxAVEPMessage* m) { putStatus(m, served(c)->sleepDisplay()); }
// The host only asks for a new detection; its outcome comes as reports.
void forceHotPlugDetect(LyxAVEPClient* c, LyxAVEPMessage* m) {
    served(c)->forceHotPlugDetect();
    putStatus(m, 0);
}
void setVirtualDeviceMode(LyxAVEPClient* c, LyxAVEPMessage* m) {
    putStatus(m, served(c)->setVirtualDeviceMode(valueSet(m)));
}
void participatesPowerManagement(LyxAVEPClient* c, LyxAVEPMessage* m) {
    putValue(m, served(c)->participatesPowerManagement() ? 1 : 0);
    putStatus(m, 0);
}
void defaultPowerState(LyxAVEPClient* c, LyxAVEPMessage* m) {
    putValue(m, served(c)->getDefaultPowerState());
    putStatus(m, 0);
}

}  // namespace

const LyxAVEPCommandEntry kLyxAVControllerCommands[kLyxAVControllerCommandCount] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {setPower, 32, "SetPower"},
    {getPower, 32, "GetPower"},
    {wakeDisplay, 16, "WakeDisplay"},
    {sleepDisplay, 16, "SleepDisplay"},
    {forceHotPlugDetect, 16, "ForceHotPlugDetect"},
    {setVirtualDeviceMode, 32, "SetVirtualDeviceMode"},
    {participatesPowerManagement, 32, "GetParticipatesPowerManagement"},
    {defaultPowerState, 32, "GetDefaultPowerState"},
};

bool LyxAVControllerEPClient::start(QumbService* provider) {
    controller_ = qumb_cast<LyxAVController>(provider);
    if (!controller_) return false;
    return startClient(provider, kLyxAVControllerCommands, kLyxAVControllerCommandCount, this);
}

uint32_t LyxAVControllerEPClient::getLocation() { return controller_ ? controller_->getLocation() : 0; }
uint64_t LyxAVControllerEPClient::getUnit() { return controller_ ? controller_->getUnit() : 0; }

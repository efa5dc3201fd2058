/*
 * Forwards CEC calls to the DisplayPort service the interface was started on; the enable, disable,
 * mask and transmit calls rely on a successful handleStart(), which sets service_.
 */
#include "display/dp/service/lyx_dp_cec.h"

#include "display/dp/service/lyx_dp_service.h"

QUMB_DEFINE_CLASS(LyxDPCECInterface, LyxAVCECInterface)

bool LyxDPCECInterface::handleStart(QumbService* provider) {
    log_.load("VidraControlInterface");
    service_ = qumb_cast<LyxDPService>(provider);
    return service_ != nullptr;
}

// Answers 0 as long as handleStart() has not found a service.
uint32_t LyxDPCECInterface::getLocation() { return service_ ? service_->getLocation() : 0; }

uint32_t LyxDPCECInterface::enableCECMessages() { return service_->enableCECMessages(); }
uint32_t LyxDPCECInterface::disableCECMessages() { return service_->disableCECMessages(); }
uint32_t LyxDPCECInterface::setCECAddressMask(uint16_t mask) { return service_->setCECAddressMask(mask); }
uint32_t LyxDPCECInterface::transmitCECMessage(const LyxAVCECMessage* message, uint8_t retries) {
    return service_->sendCEC(reinterpret_cast<const uint8_t*>(message), retries);
}

#include "camera/device/motion_capture_relay.h"

CMotionCaptureRadez* CMotionCaptureRadez::instance = nullptr;

CMotionCaptureRadez::CMotionCaptureRadez() : mSends(0) {
    if (!instance) instance = this;
}

CMotionCaptureRadez::~CMotionCaptureRadez() {
    if (instance == this) instance = nullptr;
}

bool CMotionCaptureRadez::validEndpoint(uint32_t) const { return false; }

int CMotionCaptureRadez::SendI2CReadMsgToRadez(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t*) {
    ++mSends;
    return -1;
}

int CMotionCaptureRadez::SendI2CWriteMsgToRadez(uint32_t, uint32_t, uint8_t, uint8_t, uint8_t, const uint8_t*) {
    ++mSends;
    return -1;
}

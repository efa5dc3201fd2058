// The motion library's objects as the image's service table uses them.
#pragma once

class MtqQelService;
class MtqQelDMService;
class QelService;

// "zma".
MtqQelService& mtq_motion_service();

// "devmotion6", "devmotion" and "devmotion10".
MtqQelDMService& mtq_devmotion6_service();
MtqQelDMService& mtq_devmotion_service();
MtqQelDMService& mtq_devmotion10_service();

// "gesture".
QelService& mtq_gesture_service();

// "orientation".
QelService& mtq_orientation_service();

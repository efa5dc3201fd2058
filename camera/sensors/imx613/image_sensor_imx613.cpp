/*
 * Defines the IMX613 driver's shared instance pointer, null until one is constructed.
 */
#include "camera/sensors/imx613/image_sensor_imx613.h"

CImageSensorIMX613* CImageSensorIMX613::instance = nullptr;

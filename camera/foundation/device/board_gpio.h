// The board's control lines by GPIO map index, as the board code switches
// them: through the system configurator when it exists (which counts the
// references of shared lines), else straight through the map of the
// connectivity table. A missing entry or driver does nothing.
#pragma once
#include <stdint.h>

class CSMBusController;
class CSpmiController;

bool BoardGpioAvailable();
// The controllers the configurator hands out (null when there is none).
CSMBusController* BoardSmbController(uint32_t bus);
CSpmiController* BoardSpmiController(uint32_t bus);
uint32_t BoardGpioSet(uint32_t index, bool on);
uint32_t BoardGpioRead(uint32_t index);
void BoardGpioForceSet(uint32_t index, bool on);

// The channel test image's check of the host buffer exchange (run by MAIN
// before the top controller starts).
#pragma once

void bufferExchangeCheck();

// The chip's bring-up that the environment's start does once the power
// machine runs: round-robin time slicing of equal priorities with a 10 ms
// quantum, the camera's wrapper and boot-address set-up, and the kernel's
// thread table and multi-wait records grown to what the framework's tasks
// use. Start-up context, once.
#pragma once

void RuzChipBringUp();

// CRC16Buff: CRC-16 over a byte buffer, polynomial 0x1189, most significant
// bit first, no reflection and no final XOR; the caller chooses the start.
#pragma once
#include <stddef.h>
#include <stdint.h>

unsigned short CRC16Buff(const void* data, unsigned long length, unsigned short crc);

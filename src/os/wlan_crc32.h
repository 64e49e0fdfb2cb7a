// The reflected CRC-32 of IEEE 802.3 (polynomial 0xedb88320).
#pragma once
#include <stddef.h>
#include <stdint.h>

// Runs the table-driven CRC over `len` bytes starting from `start` and returns
// the complement of the result. A start of 0xffffffff gives the standard
// CRC-32; a length of 0 returns ~start.
uint32_t wlan_crc32(uint32_t start, const uint8_t* bytes, uint32_t len);

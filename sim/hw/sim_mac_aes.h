// Control side of the MAC model's AES engine (the crypto block's self-test
// engine): used by tests and the wlan-sim app, never by firmware code.
//
// Registers of each MAC block: +0x1F05C control (bit 0 start, reads 1 while
// busy; bit 1 a 32-byte key, else 16; bit 2 decrypt, else encrypt), key
// +0x1F060 to +0x1F07C, input block +0x1F080 to +0x1F08C, output block
// +0x1F090 to +0x1F09C. Words hold the bytes of key and blocks in
// little-endian order (byte 0 of the block is the low byte of the first
// word). A write that sets the start bit computes the real AES-128 or
// AES-256 result of the input block with the key into the output words;
// the start bit then reads 1 for the next `busy_reads` reads of the control
// register (0 by default: done at the first read) and clears.
#pragma once
#include <cstdint>

namespace sim::hw::mac {

constexpr uint32_t kAesCtrl = 0x1f05c, kAesKey = 0x1f060, kAesIn = 0x1f080, kAesOut = 0x1f090;

// Installs the layer's hooks (mac::install calls it).
void install_aes_layer();
// Starts number `start` (counted from 1 since install; 0: every start) of
// MAC `mac` stay busy for `reads` reads of the control register.
void aes_busy(uint32_t mac, uint32_t reads, uint32_t start = 0);
// Starts of MAC `mac` since install.
uint64_t aes_starts(uint32_t mac);

// The cipher itself (FIPS-197), for the model and for tests that want the
// model's view: `key_len` 16 or 32.
void aes_encrypt_block(const uint8_t* key, uint32_t key_len, const uint8_t in[16], uint8_t out[16]);
void aes_decrypt_block(const uint8_t* key, uint32_t key_len, const uint8_t in[16], uint8_t out[16]);

}  // namespace sim::hw::mac

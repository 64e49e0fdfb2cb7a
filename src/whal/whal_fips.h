// AES engine of the MAC's crypto block, driven directly for the host's
// cipher self-test: select the engine, set the key length, load the key and
// one 16-byte block, start, read the 16-byte result.
//
// Engine select 0 encrypts the block, 1 decrypts it (control bit 2).
#pragma once
#include <stdint.h>

#include "whal/whal_regs.h"

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_FIPS_CTRL_START = 1u << 0,
  WHAL_FIPS_CTRL_KEY256 = 1u << 1,
  WHAL_FIPS_CTRL_DECRYPT = 1u << 2,
  WHAL_FIPS_ENGINE_ENCRYPT = 0,
  WHAL_FIPS_ENGINE_DECRYPT = 1,
  WHAL_FIPS_BLOCK_WORDS = 4,
  WHAL_FIPS_KEY_WORDS_MAX = 8,
  WHAL_FIPS_START_POLLS = 10,
};

// Selects engine `select` (0 or 1; anything else is a fatal assert); keeps
// the start and key-length bits.
void whal_fips_select_aes_engine(whal_mac_ctx* mac, uint32_t select);
// Key length in bytes, 16 or 32 (anything else is a fatal assert): callers
// check a host's length before it gets here. Keeps the start and select bits.
void whal_fips_set_key_len(whal_mac_ctx* mac, uint32_t len);
// Writes eight key words when the key length is 32 bytes, else four: set
// the length first.
void whal_fips_write_key(whal_mac_ctx* mac, const uint32_t* key);
void whal_fips_write_data(whal_mac_ctx* mac, const uint32_t data[WHAL_FIPS_BLOCK_WORDS]);
// Starts the engine and reads the control register up to ten times, without
// delay. 0 at the first read with the start bit clear, -1 when all ten show
// it set (or register access is refused).
int whal_fips_start(whal_mac_ctx* mac);
// Reads the result block (0xdeadbeef per word while access is refused).
void whal_fips_read_result(whal_mac_ctx* mac, uint32_t out[WHAL_FIPS_BLOCK_WORDS]);

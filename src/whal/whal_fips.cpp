// AES engine access for the cipher self-test (see whal_fips.h).
//
// The engine works on one block at a time: the length goes in before the
// key, because the key write takes its word count from control bit 1; the
// start bit reads 1 while the engine is busy. An engine still busy after
// ten reads is reported as a failure and the caller ends its test.
#include "whal/whal_fips.h"

#include "os/cmnos_assert.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"

CMNOS_ASSERT_FILE("whal_fips");

namespace {
enum : uint32_t {
  LINE_SELECT = 31,
  LINE_KEY_LEN = 52,
  KEY_BYTES_128 = 16,
  KEY_BYTES_256 = 32,
  KEY_WORDS_128 = 4,
  SELECT_KEEP = WHAL_FIPS_CTRL_START | WHAL_FIPS_CTRL_KEY256,
  KEY_LEN_KEEP = WHAL_FIPS_CTRL_START | WHAL_FIPS_CTRL_DECRYPT,
  START_KEEP = WHAL_FIPS_CTRL_KEY256 | WHAL_FIPS_CTRL_DECRYPT,
};
}  // namespace

void whal_fips_select_aes_engine(whal_mac_ctx* mac, uint32_t select) {
  A_ASSERT_LINE(select == WHAL_FIPS_ENGINE_ENCRYPT || select == WHAL_FIPS_ENGINE_DECRYPT, LINE_SELECT);
  whal_wr_keep(mac->mac_regs + WHAL_FIPS_CTRL, SELECT_KEEP, select ? (uint32_t)WHAL_FIPS_CTRL_DECRYPT : 0u);
}

void whal_fips_set_key_len(whal_mac_ctx* mac, uint32_t len) {
  A_ASSERT_LINE(len == KEY_BYTES_128 || len == KEY_BYTES_256, LINE_KEY_LEN);
  whal_wr_keep(mac->mac_regs + WHAL_FIPS_CTRL, KEY_LEN_KEEP, len == KEY_BYTES_256 ? (uint32_t)WHAL_FIPS_CTRL_KEY256 : 0u);
}

void whal_fips_write_key(whal_mac_ctx* mac, const uint32_t* key) {
  const uint32_t words = (whal_rd(mac->mac_regs + WHAL_FIPS_CTRL) & WHAL_FIPS_CTRL_KEY256) ? (uint32_t)WHAL_FIPS_KEY_WORDS_MAX
                                                                                      : (uint32_t)KEY_WORDS_128;
  for (uint32_t i = 0; i < words; ++i) whal_wr(mac->mac_regs + WHAL_FIPS_KEY + 4 * i, key[i]);
}

void whal_fips_write_data(whal_mac_ctx* mac, const uint32_t data[WHAL_FIPS_BLOCK_WORDS]) {
  for (uint32_t i = 0; i < WHAL_FIPS_BLOCK_WORDS; ++i) whal_wr(mac->mac_regs + WHAL_FIPS_DATA_IN + 4 * i, data[i]);
}

int whal_fips_start(whal_mac_ctx* mac) {
  whal_wr_keep(mac->mac_regs + WHAL_FIPS_CTRL, START_KEEP, WHAL_FIPS_CTRL_START);
  for (uint32_t i = 0; i < WHAL_FIPS_START_POLLS; ++i) {
    if (!whal_reg_access_allowed()) return -1;
    if (!(whal_rd(mac->mac_regs + WHAL_FIPS_CTRL) & WHAL_FIPS_CTRL_START)) return 0;
  }
  return -1;
}

void whal_fips_read_result(whal_mac_ctx* mac, uint32_t out[WHAL_FIPS_BLOCK_WORDS]) {
  for (uint32_t i = 0; i < WHAL_FIPS_BLOCK_WORDS; ++i) out[i] = whal_rd(mac->mac_regs + WHAL_FIPS_DATA_OUT + 4 * i);
}

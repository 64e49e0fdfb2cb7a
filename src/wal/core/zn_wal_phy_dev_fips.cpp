// The AES engine of the host's cipher self-test, for one pdev: the engine
// and its key are loaded under an awake hold of the MAC; the block steps
// run inside the power requests of their caller.
#include <string.h>

#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "whal/whal_fips.h"
#include "wlan/power/wal/wal_pm_req.h"
#include "wal/core/zn_wal_phy_dev.h"

namespace {
enum : uint32_t { PM_HOLD = 2, PM_RELEASE = 1, PM_REQUESTER_REG = 4, BLOCK_BYTES = 16 };
}  // namespace

int wal_fips_select_aes_engine(wal_pdev* pdev, uint32_t engine, uint32_t key_len, const uint8_t* key) {
  uint32_t words[WHAL_FIPS_KEY_WORDS_MAX] = {};
  memcpy(words, key, key_len < sizeof words ? key_len : sizeof words);
  wal_pm_request(pdev, PM_HOLD, PM_REQUESTER_REG, "wal_fips_select_aes_engine", __LINE__, 1);
  whal_fips_select_aes_engine(pdev->mac_ctx, engine);
  whal_fips_set_key_len(pdev->mac_ctx, key_len);
  whal_fips_write_key(pdev->mac_ctx, words);
  wal_pm_request(pdev, PM_RELEASE, PM_REQUESTER_REG, "wal_fips_select_aes_engine", __LINE__, 1);
  return 0;
}

int wal_fips_write_data(wal_pdev* pdev, const uint8_t* block16) {
  uint32_t words[WHAL_FIPS_BLOCK_WORDS];
  memcpy(words, block16, BLOCK_BYTES);
  whal_fips_write_data(pdev->mac_ctx, words);
  return 0;
}

int wal_fips_start_test(wal_pdev* pdev) { return whal_fips_start(pdev->mac_ctx); }

int wal_fips_read_data(wal_pdev* pdev, uint8_t* block16) {
  uint32_t words[WHAL_FIPS_BLOCK_WORDS];
  whal_fips_read_result(pdev->mac_ctx, words);
  memcpy(block16, words, BLOCK_BYTES);
  return 0;
}

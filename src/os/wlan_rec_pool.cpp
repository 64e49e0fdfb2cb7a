// The lower MAC's record-pool context (wlan_rec_pool.h).
#include "os/wlan_rec_pool.h"

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"

CMNOS_ASSERT_FILE("wlan_rec_pool");

WLAN_BSS wlan_rec_pool_ctx* g_wlan_rec_pool_ctx;

wlan_rec_pool_ctx* wlan_rec_pool_ctx_init(uint32_t big_count, uint32_t small_count) {
  auto* c = static_cast<wlan_rec_pool_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wlan_rec_pool_ctx)));
  *c = {};
  c->big = pool_init_proxy_base(WLAN_REC_POOL_BIG_BYTES, big_count, WLAN_REC_POOL_FLAGS);
  c->small = pool_init_proxy_base(WLAN_REC_POOL_SMALL_BYTES, small_count, WLAN_REC_POOL_FLAGS);
  c->big_count = big_count;
  c->small_count = small_count;
  g_wlan_rec_pool_ctx = c;
  return c;
}


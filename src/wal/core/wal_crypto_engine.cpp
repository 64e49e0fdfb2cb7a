// The MAC's crypto engine as the crypto-test command drives it. The engine
// keeps its mode register, the request it was given and the completion slot;
// the engine's descriptors and frame build are its own, so a posted request
// completes at once with its data as given.
#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/wal_local_frame.h"

WLAN_BSS wal_crypto_engine_state wal_crypto_engine;

namespace {
// The engine memory the preparation clears, one 32-bit word a write.
constexpr uint32_t kEngineMemFirst = 0x17000, kEngineMemEnd = 0x19000;
}  // namespace

void wal_crypto_test_set_callback(wal_crypto_test_cb cb) { wal_crypto_engine.completion = cb; }

uint32_t wal_crypto_engine_mode(wal_pdev*) { return wal_crypto_engine.mode; }

void wal_crypto_engine_prepare(wal_pdev*, uint32_t) {
  wal_crypto_engine.prep_writes = 1 + (kEngineMemEnd - kEngineMemFirst) / 4;
}

int wal_crypto_test_post(wal_pdev*, uint32_t vdev_id, uint32_t, const uint8_t* key_entry, const uint8_t* frame,
                         uint32_t hdr_len, uint32_t data_len, uint64_t pn) {
  wal_crypto_engine_state& e = wal_crypto_engine;
  ++e.posts;
  memcpy(e.key_entry, key_entry, sizeof e.key_entry);
  e.hdr_len = hdr_len;
  e.data_len = data_len;
  e.pn = pn;
  if (e.completion) e.completion(vdev_id, frame + hdr_len, data_len);
  return 0;
}

// Fuzz target of the wake-on-WLAN data clients and the wake patterns: a
// pattern stored from the input (any lengths, offset, vdev and id), then the
// frame through every client of a station vdev, classified as the offload
// manager does. Nothing may read outside the frame or the pattern bytes,
// and every verdict must be one of the data-client convention.
//
// Input:
//   byte 0      bits 0-1 vdev id of the frame, bit 2 RA filter on, bit 3 NAT
//               keepalive drop on, bit 4 delete the pattern again
//   byte 1      pattern id
//   byte 2, 3   pattern length, mask length (up to 255: beyond a slot is refused)
//   byte 4, 5   pattern offset (little-endian)
//   then        pattern bytes and mask bytes (as far as the input goes), then the frame
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "tests/support/wow_cmds.h"
#include "wlan/offload/interim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 4096) return 0;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev) return 0;
  if (!wow_pdev_ctx_get()) {
    // The host enables every wake event of the station (0x13003), once.
    (void)_wow_pdev_init(dev);
    wow_cmds::Events(~0ull);
  }
  const uint32_t vdev_id = data[0] & 3;
  const uint32_t plen = data[2], mlen = data[3];
  const uint32_t off = data[4] | (uint32_t)data[5] << 8;
  size_t at = 6;
  std::vector<uint8_t> pat(plen), mask(mlen);
  for (uint32_t i = 0; i < plen && at < size; ++i) pat[i] = data[at++];
  for (uint32_t i = 0; i < mlen && at < size; ++i) mask[i] = data[at++];
  const wow_pattern_cmd cmd = {vdev_id, data[1], pat.data(), mask.data(), off, plen, mlen};
  wow_pattern_store(dev, &cmd);
  wlan_vdev* v = dev->vdevs[0];
  wow_data_ra_filter_enable(v, data[0] & 4);
  wow_data_nat_keepalive_drop(v, data[0] & 8);

  const uint32_t len = (uint32_t)(size - at);
  uint8_t* f = (uint8_t*)std::malloc(len ? len : 1);
  if (len) std::memcpy(f, data + at, len);
  offldmgr_classify_rec rec;
  _offldmgr_classify_frame(vdev_id, nullptr, f, len, &rec, 2);
  const offldmgr_data_fn clients[] = {wow_nat_keepalive_rx, wow_magic_packet_rx, wow_eapol_rx, wow_ra_filter_rx,
                                      wow_pattern_rx};
  for (offldmgr_data_fn fn : clients) {
    const uint32_t r = fn(wow_data_get_ctx(), vdev_id, 0, 0, f, len, &rec);
    if (r > 2) std::abort();
  }
  std::free(f);
  if (data[0] & 0x10) wow_pattern_delete(dev, &cmd);
  const wow_data_ctx* c = wow_data_get_ctx();
  if (c->stored > wow_data_pattern_slots(0)) std::abort();
  return 0;
}

// Fuzz target of the host's PMK-cache (0x402e) and blob (0x402f) commands:
// any fixed part (its length too), vdev id, record count, blob length and
// array contents, as the TLV checker hands them to the handlers. The fixed
// part and the array are copied into buffers of exactly their sizes, so
// AddressSanitizer reports any read past them. Input: byte 0 bit 0 the
// command, byte 1 the fixed part's length (0-31), then that many fixed
// bytes after the header, then the array.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_wire.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"

namespace {
wlan_dev* g_dev;
wlan_vdev g_vdev;
wlan_mlme_ctx* g_mlme;

bool setup() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  if (!test_boot::os_boot()) return false;
  g_dev = new wlan_dev();
  std::memset(g_dev, 0, sizeof *g_dev);
  if (!wlan_suppl_module_init(g_dev)) return false;
  g_mlme = new wlan_mlme_ctx();
  std::memset(g_mlme, 0, sizeof *g_mlme);
  std::memset(&g_vdev, 0, sizeof g_vdev);
  g_vdev.mlme = g_mlme;
  g_dev->vdevs[0] = &g_vdev;
  g_dev->vdev_count = 1;
  g_wlan_dev = g_dev;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ok = setup();
  if (!ok || size < 2) return 0;
  const size_t fixed_len = data[1] % 32;
  const uint8_t* p = data + 2;
  const size_t have = (size_t)(data + size - p) < fixed_len ? (size_t)(data + size - p) : fixed_len;
  std::vector<uint8_t> fixed(4 + fixed_len, 0);
  const uint32_t hdr = wmitlv_hdr(1, (uint32_t)fixed_len);
  std::memcpy(fixed.data(), &hdr, 4);
  if (have) std::memcpy(fixed.data() + 4, p, have);
  p += have;
  std::vector<uint8_t> arr(p, data + size);
  // The checker pads a short fixed part to the descriptor's 12 bytes.
  if (fixed.size() < 12) fixed.resize(12, 0);
  wmitlv_array_entry t[WMITLV_MAX_TLVS] = {};
  t[0] = {fixed.data(), 1, 0};
  t[1] = {arr.empty() ? nullptr : arr.data(), (uint32_t)arr.size(), 0};
  if (data[0] & 1)
    wlan_mlme_set_ie_blob_cmd(t, (uint32_t)size);
  else
    wlan_mlme_update_pmk_cache_cmd(t, (uint32_t)size);
  return 0;
}

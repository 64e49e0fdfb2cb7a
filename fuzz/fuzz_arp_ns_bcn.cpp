// Fuzz target of the ARP and NS offload and the beacon filter: their host
// commands with any arrays (0x17001 with any tuple counts and any extended
// count, 0x12001 with any bitmap size) and any received frame: the frame
// through the ARP and NS clients (classified as the offload manager does)
// and as a beacon through the beacon filter. No read may leave the frame or
// the arrays, and the verdicts keep to the data- and management-client
// conventions.
//
// Input:
//   byte 0      bits 0-1 vdev id of the commands and the frame, bit 2 forward-all
//   byte 1      number of NS tuples (low nibble, fixed array) and of ARP tuples (bits 4-5)
//   byte 2      extended NS count word; byte 3 the extended tuples sent
//   byte 4      beacon-filter bitmap words (up to 9)
//   then        the tuples' bytes (80 per NS tuple, 24 per ARP tuple, 4 per
//               bitmap word, as far as the input goes), then the frame
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "hostif/wmi/wmi_wire.h"
#include "wlan/offload/wlan_arp_ns_offload.h"

namespace {
std::vector<uint8_t> take(const uint8_t* data, size_t size, size_t& at, size_t n) {
  std::vector<uint8_t> b(n, 0);
  for (size_t i = 0; i < n && at < size; ++i) b[i] = data[at++];
  return b;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 4096) return 0;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev) return 0;
  const uint32_t vdev_id = data[0] & 3;
  const uint32_t n_ns = data[1] & 0xf, n_arp = data[1] >> 4 & 3, n_ext = data[3] & 0x1f;
  const uint32_t words = data[4] % 10;
  size_t at = 5;
  std::vector<uint8_t> ns = take(data, size, at, n_ns * 80), arp = take(data, size, at, n_arp * 24),
                       ext = take(data, size, at, n_ext * 80), map = take(data, size, at, words * 4);
  uint32_t fixed[4] = {WMITLV_TAG_ARP_NS_OFFLOAD_CMD << 16 | 12, 0, vdev_id, data[2]};
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  e[0] = {fixed, 1, 0};
  e[1] = {n_ns ? ns.data() : nullptr, n_ns, 0};
  e[2] = {n_arp ? arp.data() : nullptr, n_arp, 0};
  e[3] = {n_ext ? ext.data() : nullptr, n_ext, 0};
  _arp_ns_offload_dispatch_wmi_cmd(nullptr, WMI_ARP_NS_OFFLOAD_CMDID, e, 0);
  uint32_t bf[2] = {WMITLV_TAG_BCN_FILTER_ADD_CMD << 16 | 4, vdev_id};
  wmitlv_array_entry b[WMITLV_MAX_TLVS] = {};
  b[0] = {bf, 1, 0};
  b[1] = {words ? map.data() : nullptr, words, 0};
  beacon_filter_wmi_handler(nullptr, WMI_BCN_FILTER_ADD_CMDID, b, 0);

  const uint32_t len = (uint32_t)(size - at);
  uint8_t* f = (uint8_t*)std::malloc(len ? len : 1);
  if (len) std::memcpy(f, data + at, len);
  offldmgr_classify_rec rec;
  _offldmgr_classify_frame(vdev_id, nullptr, f, len, &rec, 2);
  rec.fwd_all = (data[0] >> 2) & 1;
  for (offldmgr_data_fn fn : {_arp_offload_proc_frame, _ns_offload_proc_frame}) {
    const uint32_t r = fn(nullptr, vdev_id, 0, 0, f, len, &rec);
    if (r != 0 && r != 1 && r != 4) std::abort();
  }
  if (arp_ns_vdev_ctx* c = wlan_arp_ns_offload_ctx_of(vdev_id)) {
    if (c->ns_count > ARP_NS_MAX_NS || c->arp_count > ARP_NS_MAX_ARP) std::abort();
    arp_ns_tx_done(c, 0);
    arp_ns_tx_done(c, 0);
  }
  offldmgr_mgmt_buf mb = {f, len, 2412, 40, 0, 0};
  if (beacon_filter_handler(dev, nullptr, &mb) > 2) std::abort();
  std::free(f);
  uint32_t rm[2] = {WMITLV_TAG_BCN_FILTER_RM_CMD << 16 | 4, vdev_id};
  wmitlv_array_entry r[WMITLV_MAX_TLVS] = {};
  r[0] = {rm, 1, 0};
  if (data[0] & 8) beacon_filter_wmi_handler(nullptr, WMI_BCN_FILTER_RM_CMDID, r, 0);
  return 0;
}

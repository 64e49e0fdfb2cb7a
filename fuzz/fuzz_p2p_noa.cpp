// Fuzz target of the P2P client's reading of its group owner's
// Notice-of-Absence attribute: any frame (beacon, probe response, NoA
// action or anything else) reaches the client's parser, then the schedule
// is evaluated at times the input picks. No read may leave the frame; the
// stored attribute keeps at most four descriptors, each with a nonzero
// interval no shorter than its duration, and the schedule at most four
// entries.
//
// Input:
//   byte 0      bit 0: a second frame follows the first (its length in byte 1)
//   byte 1      length of the first frame when a second follows
//   bytes 2-5   three time steps (x 1024 us) for the schedule evaluations and
//               the element word's choice (bit 7 of byte 5: a configured
//               attribute id other than 12, from byte 2)
//   then        the frame(s): 802.11 header and body
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_offload_station.h"
#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_time.h"
#include "wlan/offload/p2p/p2p_main.h"

namespace {
void check(const p2p_vdev_ctx* c) {
  if (c->noa_attr.num_desc > P2P_NOA_ATTR_DESCS || c->cli_sched.count > P2P_CLI_ENTRIES) std::abort();
  for (uint32_t i = 0; i < c->noa_attr.num_desc; ++i) {
    const p2p_noa_attr_desc& d = c->noa_attr.desc[i];
    if (!d.interval || d.duration > d.interval || !d.count) std::abort();
  }
  for (uint32_t i = 0; i < c->cli_sched.count; ++i)
    if (!c->cli_sched.entries[i].interval) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 2048) return 0;
  wlan_dev* dev = fuzz_station::boot();
  if (!dev) return 0;
  wlan_vdev* v = dev->vdevs[0];
  static bool ready = false;
  if (!ready) {
    v->subtype = WLAN_VDEV_SUBTYPE_P2P_CLI;
    _WMI_Init(nullptr);  // the P2P command table registers with the service
    p2p_init(dev);
    p2p_dev_init(v);
    ready = true;
  }
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c) return 0;
  p2p_get_module()->noa_attr_id = (data[5] & 0x80) ? data[2] : (uint8_t)P2P_NOA_ATTR_ID_DEFAULT;
  const size_t body = size - 6;
  const size_t first = (data[0] & 1) ? (data[1] < body ? data[1] : body) : body;
  std::vector<uint8_t> a(data + 6, data + 6 + first), b(data + 6 + first, data + size);
  p2p_cli_rx_frame(v, a.data(), (uint32_t)a.size());
  check(c);
  const uint32_t now = cmnos_get_time_us();
  for (int i = 0; i < 3; ++i) {
    p2p_calc_schedules(&c->cli_sched, now + (uint32_t)data[2 + i] * 1024u);
    check(c);
  }
  if (data[0] & 1) {
    p2p_cli_rx_frame(v, b.data(), (uint32_t)b.size());
    check(c);
  }
  // The next input starts from a present GO without a known attribute.
  std::memset(&c->noa_attr, 0, sizeof c->noa_attr);
  c->cli_flags &= ~P2P_CLI_F_NOA_KNOWN;
  p2p_cli_go_present(&c->cli_sched);
  return 0;
}

// Fuzz target of the beamforming command 0x1e003 and of compressed
// feedback reception. An input starting with 0xcb is a feedback report:
// byte 1 bit 0 the report kind, bit 1 beamforming active on the vdev, byte
// 2 the SU and byte 3 the MU lifetime, bytes 4-5 where the frame splits
// into a second buffer, then the frame; it goes to a station vdev with its
// BSS peer over the device's channel-vector pool. Any other input is the
// command's payload, through the WMI checker and the handler, on a device
// with a station vdev and an access-point vdev (their peers in the table
// sub-command 19 walks). No input may end in an assert or a sanitizer
// finding; a stored report is the peer's one entry, of 512 bytes at most,
// and a report not stored leaves every entry free.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "buf/buf_pool.h"
#include "buf/wlan_buf.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_txbf.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/rx/zn_wal_txbf.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/conn/wlan_txbf.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wmi/wmi_host_vdev.h"

namespace {

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

constexpr uint8_t kFeedback = 0xcb;
constexpr size_t kFeedbackHdr = 6;

uint32_t cv_in_use() {
  uint32_t n = 0;
  for (uint32_t i = 0; i < g_wal_txbf_cv_pool.count; ++i) n += g_wal_txbf_cv_pool.descs[i].state != WAL_TXBF_CV_FREE;
  return n;
}

void feedback(const uint8_t* data, size_t size) {
  static wal_vdev wv;
  static wal_peer wp;
  static wlan_peer bss;
  static wlan_vdev v;
  wv = {}, wp = {}, bss = {}, v = {};
  wal_txbf_peer_init(&wp);
  bss.wal = &wp;
  v.type = WLAN_VDEV_TYPE_STA, v.wal = &wv, v.bss_peer = &bss;
  wv.txbf_vflags = (data[1] >> 1) & 1;
  std::vector<uint8_t> frame(data + kFeedbackHdr, data + size);
  size_t split = (size_t)(data[4] | data[5] << 8);
  if (split > frame.size()) split = frame.size();
  wlan_buf_desc a{}, b{};
  a.data = frame.data(), a.length = (uint16_t)split;
  b.data = frame.data() + split, b.length = (uint16_t)(frame.size() - split);
  buf_pool_chain chain{&a, &a, 1};
  if (b.length) a.link = &b, chain.tail = &b, chain.count = 2;
  const uint32_t r = wlan_txbf_cbf_recv(data[2], data[3], &v, &chain, data[1] & 1, 1);
  const wal_txbf_cv_desc* cv = wp.txbf_cv_slot[0] == WAL_TXBF_SLOT_EMPTY ? nullptr : wal_txbf_cv_desc_of(wp.txbf_cv_slot[0]);
  if (r == WLAN_TXBF_CBF_STORED) {
    if (!cv || cv->len > WLAN_TXBF_CBF_MAX_BYTES || cv->owner != &wp || cv_in_use() != 1) __builtin_trap();
  } else if (cv || cv_in_use() != 0) {
    __builtin_trap();
  }
  wal_txbf_peer_deinit(&wp);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  wlan_dev* d = fuzz_wmi::start_device();
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_txbf_register();
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  const uint8_t sta[6] = {0x02, 0, 0, 0, 0x3e, 0}, ap[6] = {0x02, 0, 0, 0, 0x3e, 1};
  send(wmi_host::build_vdev_create(0, wmi_host::kVdevSta, 0, sta));
  send(wmi_host::build_vdev_create(1, wmi_host::kVdevAp, 0, ap));
  fuzz_fatal_check("boot");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= kFeedbackHdr && data[0] == kFeedback) {
    feedback(data, size);
    fuzz_fatal_check("txbf feedback");
    return 0;
  }
  fuzz_wmi::dispatch(WMI_TXBF_CMDID, data, size);
  fuzz_fatal_check("txbf command");
  return 0;
}

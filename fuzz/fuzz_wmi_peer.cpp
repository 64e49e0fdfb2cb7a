// Fuzz target of the peer command group. The device is created and taken
// through WMI init (four vdevs, 16 host peers, 16 address search overflow
// entries so that WDS entries find room) once, with the vdev and peer
// tables as the only command tables over a test double of HTC's
// operations; then each input is a sequence of commands dispatched through
// WMI_DispatchCmd:
//   per command: byte 0 picks one of the 14 peer commands or one of the
//   vdev lifecycle commands (so that peers meet created, started, up and
//   deleted vdevs), byte 1 the length n of the TLV bytes that follow (at
//   most the rest of the input).
// The device keeps its state from input to input, so sequences reach peers
// with references, associations and deletions. No host bytes may end in an
// assert or a sanitizer finding. Everything runs on the fuzzer's thread
// (the lower MAC's confirmations and the rate-control requests complete in
// place without the WLAN threads) under the default fatal handler
// (fuzz_fatal.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "hostif/htc/htc_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hw/sim_hw.h"
#include "os/cmnos_intr.h"
#include "os/cmnos_timer.h"
#include "tests/support/fw_boot.h"
#include "wlan/device/wlan_dev.h"
#include "wlan/device/wlan_init.h"
#include "wlan/device/wlan_peer.h"
#include "wlan/device/wlan_vdev.h"
#include "wmi/wmi_init.h"

namespace {

constexpr uint32_t kIds[] = {
    0x6001, 0x6002, 0x6003, 0x6004, 0x6005, 0x6006, 0x6007, 0x6008, 0x6009, 0x600a, 0x600b, 0x600c, 0x600d, 0x601d,
    0x5001, 0x5002, 0x5003, 0x5005, 0x5006, 0x5007,
};
uint8_t* g_block;

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::os_boot({.tag = "fuzz"});
  // The lower MAC's attach at WMI init unmasks MAC interrupts: the
  // controller is set up, on a two-MAC hardware version.
  cmnos_intr_infra_init();
  sim::hw::set_hw_version(0x40010000);
  g_htc_ops.return_buffers = [](htc_handle_t, uint32_t, wlan_buf_desc*) {};
  g_htc_ops.send_msg = [](htc_handle_t, uint32_t ep, wlan_buf_desc* b) {
    _WMI_SendCompleteHandler(ep, b);
    return 0;
  };
  wlan_dev* d = wlan_dev_init();
  _WMI_Init(d);
  _WMI_htc_connect_cb(&g_wmi_svc_ctxt->htc_svc, 1, nullptr, 0, nullptr, nullptr);
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_peer_init();
  _WMI_RegisterDispatchTable(&wlan_peer_dispatch_table);
  // WMI init with four vdevs and 16 host peers, as the host sends it.
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  init.cfg.set(wmi_host::kCfgVdevs, 3);
  init.cfg.set(wmi_host::kCfgPeers, 16);
  std::vector<uint8_t> cmd = wmi_host::build_init(init);
  std::vector<uint8_t> buf(WMITLV_PAD_ROOM);
  std::memcpy(buf.data(), cmd.data() + 4, cmd.size() - 4);
  wmitlv_array_entry* arr = nullptr;
  if (wmitlv_check_and_pad_tlvs(buf.data(), (uint32_t)cmd.size() - 4, WMI_INIT_CMDID, &arr) == 0)
    dispatch_wlan_init_cmd(nullptr, WMI_INIT_CMDID, arr, (uint32_t)cmd.size() - 4);
  if (!d->vdev_count) std::abort();
  g_block = new uint8_t[WLAN_BUF_LARGE_BLOCK_BYTES + 8];
}

void dispatch(uint32_t id, const uint8_t* tlvs, size_t n) {
  if (n > WMI_MAX_MSG_LEN - 4) n = WMI_MAX_MSG_LEN - 4;
  std::memset(g_block, 0, WLAN_BUF_LARGE_BLOCK_BYTES);
  wlan_buf_block_set_kind(g_block, WLAN_BUF_KIND_DATA);
  wlan_buf_desc d{};
  d.block = g_block;
  d.capacity = WLAN_BUF_LARGE_CAPACITY;
  d.data = g_block + WLAN_BUF_LARGE_DATA_OFFSET + 8;
  d.data[0] = (uint8_t)id;
  d.data[1] = (uint8_t)(id >> 8);
  d.data[2] = (uint8_t)(id >> 16);
  d.data[3] = 0;
  if (n) std::memcpy(d.data + 4, tlvs, n);
  d.length = (uint16_t)(n + 4);
  WMI_DispatchCmd(1, &d);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  while (size >= 2) {
    const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    size_t n = data[1];
    data += 2, size -= 2;
    if (n > size) n = size;
    dispatch(id, data, n);
    data += n, size -= n;
  }
  return 0;
}

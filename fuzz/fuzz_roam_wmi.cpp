// Fuzz target of the roam WMI commands (0xb001 to 0xb019 through the roam
// command entry) and of the candidate cache. The device is created and
// taken through WMI init once, with two station vdevs, the first with roam
// offload on; each input is a sequence of steps: byte 0 picks the step,
// bytes 1-2 the length n (little-endian) of the bytes that follow. A
// command step dispatches them as the command's TLVs (vdev ids, counts,
// lengths and flags arbitrary); a control step sets the first byte as the
// roam control byte of vdev (second byte & 1); a frame step offers them as
// a scanned beacon or probe response (channel and RSSI from the first two
// bytes) to the first vdev's candidate cache and saves it as a candidate;
// a sort step orders the candidate list; a unit-test step hands the bytes
// as words to the roam unit-test entry (module 5), vdev from the first
// byte. None may end in an assert or a
// sanitizer finding. The configuration, cache and list carry over between
// inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_fatal.h"
#include "fuzz/fuzz_history.h"
#include "fuzz/fuzz_wmi_boot.h"
#include "hostif/wmi/wmi_svc.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wmi/wmi_host_vdev.h"

namespace {

enum : uint32_t { kCtrl = 1, kFrame = 2, kSort = 3, kUnitTest = 4 };
constexpr uint32_t kSteps = 25 + 4;  // the 25 ids of the roam group, then the four others
constexpr uint32_t kChans[] = {2412, 2437, 5180, 5745};

void send(const std::vector<uint8_t>& cmd) {
  fuzz_wmi::dispatch(cmd[0] | cmd[1] << 8 | cmd[2] << 16, cmd.data() + 4, cmd.size() - 4);
}

void boot() {
  if (fuzz_wmi::threaded()) {
    std::fprintf(stderr, "fuzz_roam_wmi runs in place only\n");
    std::abort();
  }
  wlan_dev* d = fuzz_wmi::start_device();
  if (!g_wlan_buf_ctxt) wlan_buf_init(1);
  _WMI_RegisterDispatchTable(&wlan_vdev_dispatch_table);
  wlan_roam_wmi_register();
  fuzz_wmi::init_device(d, wmi_host::InitCmd::typical());
  for (uint8_t i = 0; i < 2; ++i) {
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x41, i};
    send(wmi_host::build_vdev_create(i, wmi_host::kVdevSta, 0, mac));
  }
  send(wmi_host::build_vdev_set_param(0, 58, 1));
  fuzz_fatal_check("boot");
}

wlan_roam_vdev* roam(uint32_t id) {
  wlan_vdev* v = g_wlan_dev ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
  return v ? v->roam_ctx : nullptr;
}

void frame_step(const std::vector<uint8_t>& b) {
  wlan_roam_vdev* r = roam(0);
  if (!r || b.size() < 2) return;
  wlan_roam_scan_entry se = {};
  se.frame = b.data() + 2;
  se.frame_len = (uint32_t)b.size() - 2;
  if (se.frame_len >= 16) memcpy(se.bssid, se.frame + 10, 6);
  se.freq = (uint16_t)kChans[b[0] % (sizeof kChans / sizeof kChans[0])];
  se.rssi = b[1];
  se.score = b[1];
  if (b[1] & 1) r->cache.cur_cookie = (uint16_t)(r->cache.cur_cookie + 1);
  if (_wlan_roam_cnd_cache_add(r, &se, b[1]) && (b[0] & 0x80)) (void)_wlan_roam_save_candidate(r, &se, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_roam_wmi", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  std::vector<uint8_t> buf;
  while (size >= 3) {
    const uint32_t step = data[0] % kSteps;
    size_t n = data[1] | (size_t)data[2] << 8;
    data += 3, size -= 3;
    if (n > size) n = size;
    buf.assign(data, data + n);
    data += n, size -= n;
    if (step < 25) {
      fuzz_wmi::dispatch(0xb001 + step, buf.data(), buf.size());
    } else if (step - 25 + 1 == kCtrl) {
      if (buf.size() >= 2) send(wmi_host::build_vdev_set_param(buf[1] & 1, 58, buf[0]));
    } else if (step - 25 + 1 == kFrame) {
      frame_step(buf);
    } else if (step - 25 + 1 == kUnitTest) {
      if (buf.empty()) continue;
      std::vector<uint32_t> words((buf.size() - 1) / 4);
      if (!words.empty()) memcpy(words.data(), buf.data() + 1, words.size() * 4);
      wlan_roam_unit_test((uint32_t)words.size(), words.data(), buf[0] % 3, 0);
    } else if (wlan_roam_vdev* r = roam(0)) {
      _wlan_roam_sort_candidates(r, 0);
      if (r->cnd_list.count == 8) wlan_roam_ho_clear_candidates(&r->cnd_list);
    }
  }
  fuzz_fatal_check("roam command");
  return 0;
}

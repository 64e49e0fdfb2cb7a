// Fuzz target of the HTT receive path: batches of host-to-target messages as
// HTC hands them to htt_tgt_hif_svc_h2t_input, with every handler installed
// (version, transmit with extensions and trailers, ring configuration,
// statistics, sync, aggregation, flow steering). HTC runs over the HIF test
// double (tests/support/hif_double.h), the memory-copy engine is a double
// that copies what translates; transmit messages reach the lower MAC's
// transmit ingress (classification and lookup cache) on a vdev without
// peers, on "WLAN BE" as HTC hands host messages over there; the discards
// complete when the delivery timer runs after each record. Input:
// records of
//   byte 0     bits 0-1: buffers in the batch less 1; bit 7: flip SoC option bit 3
//   then per buffer: one length byte and that many message bytes
// After each record every send completes. No host bytes may end in an
// assert or a sanitizer finding (fuzz_fatal.h: the default fatal handler).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_history.h"
#include "core/sim_core.h"
#include "hostif/ce/hif.h"
#include "hostif/htc/htc_api.h"
#include "hostif/htc/htc_wire.h"
#include "hostif/htt/htt_api.h"
#include "htt/htt_host.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_timer.h"
#include "os/plat_mem_region.h"
#include "os/wlan_fw_config.h"
#include "tests/support/fw_boot.h"
#include "tests/support/hif_double.h"
#include "tests/support/wal_test_soc.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/wal_soc_dp.h"

namespace {

hif_double::FakeHif g_hif;
htc_handle_t g_htc;
constexpr uint32_t kH2tPipe = 4;

// The memory-copy engine: copies what both addresses translate to, completes at once.
int fake_memcpy(uint64_t dst, uint64_t src, uint32_t len, uint32_t, HIF_CE_memcpy_record* rec) {
  const uintptr_t d = convert_phys_to_virt(dst), s = convert_phys_to_virt(src);
  if (d != PLAT_MEM_REGION_NO_VIRT && s != PLAT_MEM_REGION_NO_VIRT && len <= 0x10000)
    memmove((void*)d, (const void*)s, len);
  else if (d != PLAT_MEM_REGION_NO_VIRT && len <= 0x10000)
    memset((void*)d, 0, len);
  if (rec) {
    rec->done = 1;
    if (rec->fn) rec->fn(rec->arg, 0, rec);
  }
  return 0;
}

void complete_all() { hif_double::complete_sends(g_hif, 8); }

void host_ctrl(const hif_double::Bytes& payload) {
  const hif_double::Bytes f = hif_double::frame(0, 0, payload);
  hif_double::host_recv(g_hif, 0, f.data(), f.size());
  complete_all();
}

// Statistics producers of every size.
uint32_t produce(void* arg, uint8_t* out, uint32_t room, uint32_t* more) {
  const uint32_t want = (uint32_t)(uintptr_t)arg;
  const uint32_t n = want < room ? want : room;
  memset(out, 0x5a, n);
  *more = want > room;
  return n;
}
const htt_tgt_stats_ops kStats = [] {
  htt_tgt_stats_ops o{};
  for (uint32_t t = 0; t < HTT_STATS_TYPES; t += 2) o.producers[t] = {produce, (void*)(uintptr_t)(t * 150), t * 40};
  return o;
}();

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  test_boot::arenas_setup({.tag = "fuzz", .host_mid_bytes = 0x200000});
  test_boot::system_timer_attach();
  cmnos_timer_init();
  cmnos_timer_stats_init();
  wlan_fw_config_init();
  // Control 0/2, HTT 4/1 (transfers of 256 bytes at most on 4), the second
  // HTT service target to host only on 9; 64 ring entries.
  hif_double::map_service(g_hif, 0x0001, 0, 2);
  hif_double::map_service(g_hif, 0x300, kH2tPipe, 1);
  hif_double::map_service(g_hif, 0x301, -1, 9);
  g_hif.entries = 64;
  g_hif.max_len[kH2tPipe] = 256;
  g_hif.keep_bytes = false;
  hif_double::g_fake = &g_hif;
  htc_hif_attach(&hif_double::kOps);
  htc_module_install();
  g_htc = _HTC_Init(0, nullptr, 2048);
  htt_tgt_hif_svc_init();
  wal_test_soc::attach(1);
  // The transmit contexts first: HTT installs its completion handlers in them.
  if (!wal_test_soc::attach_tx()) abort();
  mac_core_init_htt_tgt_ctrl_data_init(1);
  htt_tgt_stats_register(&kStats);
  for (uint32_t v = 0; v < 4; ++v) (void)wal_test_soc::add_vdev(v);
  g_hif_ops.memcpy_setup = [] {};
  g_hif_ops.memcpy = fake_memcpy;
  static std::vector<std::unique_ptr<uint8_t[]>> blocks;
  static std::vector<std::unique_ptr<wlan_buf_desc>> descs;
  for (int i = 0; i < 8; i++) {
    blocks.emplace_back(new uint8_t[2208]());
    descs.emplace_back(new wlan_buf_desc());
    wlan_buf_desc* d = descs.back().get();
    d->block = blocks.back().get();
    d->data = d->block + 32;
    d->capacity = 2176;
    _HTC_PipeReturnBuffers(g_htc, 0, d);
  }
  _HTC_PipeReady(g_htc);
  complete_all();
  host_ctrl({2, 0, 0x00, 0x03, 0, 0, 0, 0});  // 0x300, HTT posts its own buffers
  host_ctrl({2, 0, 0x01, 0x03, 0, 0, 0, 0});  // 0x301, target to host only
  host_ctrl({5, 0, 0, 0, 0, 0, 0, 0});
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(test_boot::kRunMsgId, test_boot::run_handler);
  cmnos_threads_create();
  if (!sim::wait_idle()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot();
  fuzz_history::start("fuzz_htt_h2t", LLVMFuzzerTestOneInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_history::record(data, size);
  size_t off = 0;
  while (off < size) {
    const uint8_t ctl = data[off++];
    if (ctl & 0x80) wal_soc_dp()->options ^= WAL_SOC_OPT_HTT_TX_LONG;
    const uint32_t want = (ctl & 3) + 1;
    wlan_buf_desc* bufs[4];
    uint32_t n = 0;
    auto& q = g_hif.posted[kH2tPipe];
    while (n < want && off < size && !q.empty()) {
      size_t len = data[off++];
      if (len > size - off) len = size - off;
      wlan_buf_desc* d = q.front();
      q.pop_front();
      // As HTC hands it over: the data past the 8-byte header, never more
      // than the buffer holds, at least one byte.
      const size_t room = d->length > HTC_HDR_LEN ? d->length - HTC_HDR_LEN : 0;
      if (len > room) len = room;
      d->data += HTC_HDR_LEN;
      memcpy(d->data, data + off, len);
      d->length = (uint16_t)(len ? len : 1);
      if (!len) d->data[0] = 0xff;
      d->next = nullptr;
      bufs[n++] = d;
      off += len;
    }
    if (n) test_boot::run_on(WLAN_THREAD_BE, [&] { htt_tgt_hif_svc_h2t_input(1, bufs, n); });
    sim::clock_advance_us(2000);  // the delivery timer of the discarded frames
    complete_all();
  }
  return 0;
}

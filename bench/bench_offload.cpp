// Cost of the receive filters of the host offloads.
//
//   Bpf_Run64   a 1,500-byte IPv4/UDP frame through a 64-instruction
//               program that tests the frame type and the IP protocol
//               sixteen times over and lets the frame pass at its end (no
//               jump taken). Items: frames.
//   Mcast_Match a multicast frame through the multicast address match of a
//               vdev with 23 joined groups (of 32 table entries, two vdevs),
//               the frame's group the last one joined. Items: frames.
//   Offld_Classify a 1,500-byte 802.11 QoS data frame (From-DS, RFC 1042,
//               IPv4/UDP) through the offload manager's classifier, down to
//               its ports and payload. Items: frames.
//   Offld_Mgmt  a beacon through the offload manager's management walk: two
//               clients that do not take it, then the fallback client that
//               consumes it. Items: frames.
//   Offld_WmiHook an event through the three WMI hooks, the last one
//               absorbing it. Items: events.
//   P2p_GoSched the group owner's search for its next change, as each
//               schedule run makes it: a periodic absence (30 ms of every
//               100 ms) whose absence outlasts the begin of a one-shot one,
//               at 10 ms. Items: searches.
//   P2p_ParseNoa a group owner's beacon (SSID, rates, TIM, a P2P element
//               with a capability and a NoA attribute of two descriptors)
//               through a P2P client's NoA reading, its index already
//               known (so the schedule stays). Items: beacons.
//   Offld_BcnFilter a 300-byte beacon of the filtered access point (ten
//               elements, four of them watched) through the beacon filter,
//               unchanged and so dropped. Items: beacons.
//   Offld_ArpReply an ARP request for the station's configured address
//               answered: the reply built and handed to the send, its
//               completion between requests. Items: requests.
//   Offld_WowData a 1,500-byte IPv4/UDP frame through the wake-pattern
//               client with eight 16-byte patterns of the vdev, none
//               matching (consumed). Items: frames.
//   Offld_PktFilter a 1,500-byte IPv4/UDP multicast frame through the packet
//               filter's match: eight filters of the vdev (multicast and a
//               destination port each), the last one matching (passed).
//               Items: frames.
#include <cstring>
#include <vector>

#include "bench/bench_common.h"
#include "tests/support/fw_boot.h"
#include "tests/support/wow_cmds.h"
#include "offload/bpf_asm.h"
#include "wlan/offload/bpf_offload_int.h"
#include "wlan/offload/offldmgr_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "wal/core/obj/wal_peer.h"
#include "wlan/offload/p2p/p2p_go_ps.h"
#include "wlan/offload/p2p/p2p_main.h"
#include "wlan/offload/wlan_mcast_filter_offload.h"
#include "buf/wlan_buf.h"
#include "os/cmnos_timer.h"
#include "os/wlan_fw_config.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/beacon_filter.h"
#include "wlan/offload/wlan_arp_ns_offload.h"
#include "wlan/offload/wlan_pktFilter_offload.h"
#include "wlan/offload/wlan_wow_data.h"
#include "wlan/offload/interim.h"

namespace {

void Bpf_Run64(benchmark::State& state) {
  using namespace host_bpf;
  Asm a;
  for (int i = 0; i < 16; ++i) {
    a.op(LDH, 0, 12).jcmp(JEQ, 0x86DD, "drop");  // IPv6: drop
    a.op(LDB, 0, 23).jcmp(JSET, 0x80, "drop");   // protocols 128 and up: drop
  }
  const std::vector<uint8_t> prog = a.finish();
  std::vector<uint8_t> mem(1024, 0);
  std::memcpy(mem.data(), prog.data(), prog.size());
  std::vector<uint8_t> frame(1500, 0);
  frame[12] = 0x08, frame[14] = 0x45, frame[23] = 17;
  uint64_t passed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    passed += wlan_bpf_run_filter(mem.data(), (uint32_t)prog.size(), (uint32_t)mem.size(), frame.data(),
                                  (uint32_t)frame.size(), 1);
  }
  if (passed != (uint64_t)state.iterations()) state.SkipWithError("the program did not pass the frame");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Bpf_Run64);

void Mcast_Match(benchmark::State& state) {
  static wlan_mcast_filter_entry entries[32];
  wlan_mcast_filter_table t;
  wlan_mcast_filter_table_init(&t, entries, 32);
  uint8_t addr[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x00};
  for (uint8_t i = 0; i < 8; ++i) {
    addr[5] = i;
    wlan_mcast_filter_add(&t, 0, addr);  // another vdev's groups first
  }
  for (uint8_t i = 1; i <= 23; ++i) {
    addr[4] = 1, addr[5] = i;
    wlan_mcast_filter_add(&t, 1, addr);
  }
  std::vector<uint8_t> frame(1500, 0);
  std::memcpy(frame.data(), addr, 6);
  frame[12] = 0x08, frame[14] = 0x45;
  uint64_t joined = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    joined += wlan_vdev_mcast_match(&t, 1, frame.data(), (uint32_t)frame.size(), false) == WLAN_MCAST_MATCH_JOINED;
  }
  if (joined != (uint64_t)state.iterations()) state.SkipWithError("the frame's group did not match");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Mcast_Match);

void Offld_Classify(benchmark::State& state) {
  std::vector<uint8_t> frame(1500, 0);
  frame[0] = 0x88, frame[1] = 0x02;  // QoS data, From-DS
  frame[4] = 0x02, frame[10] = 0x02, frame[16] = 0x02;
  const uint8_t snap[8] = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  std::memcpy(frame.data() + 28, snap, sizeof snap);
  uint8_t* ip = frame.data() + 36;
  ip[0] = 0x45, ip[9] = 17, ip[16] = 10;
  ip[20] = 0x00, ip[21] = 68, ip[22] = 0x00, ip[23] = 67;
  offldmgr_classify_rec rec;
  uint64_t udp = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(frame.data());
    udp += _offldmgr_classify_frame(0, nullptr, frame.data(), (uint32_t)frame.size(), &rec, 0) == OFFLDMGR_PT_UDP;
    benchmark::DoNotOptimize(rec);
  }
  if (udp != (uint64_t)state.iterations()) state.SkipWithError("the frame was not classified as UDP");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_Classify);

uint32_t mgmt_pass(void*, wal_peer*, offldmgr_mgmt_buf*) { return 0; }
uint32_t mgmt_take(void*, wal_peer*, offldmgr_mgmt_buf*) { return 1; }
int hook_send(uint32_t, wmi_event_buf*, uint32_t) { return 0; }
int hook_absorb(uint32_t, wmi_event_buf*, uint32_t) { return 28; }

void offldmgr_setup() {
  static bool done = false;
  if (done) return;
  done = true;
  test_boot::arenas_setup({.tag = "bench"});
  _offldmgr_init(nullptr);
}

void Offld_Mgmt(benchmark::State& state) {
  offldmgr_setup();
  (void)_offldmgr_register_nondata_offload(1, mgmt_pass, nullptr, 0x200);
  (void)_offldmgr_register_nondata_offload(20, mgmt_pass, nullptr, 0x300);
  (void)_offldmgr_register_nondata_offload(33, mgmt_take, nullptr, 0xffffff);
  std::vector<uint8_t> beacon(100, 0);
  beacon[0] = 0x80;
  uint64_t pdev_word = 0;
  uint64_t taken = 0;
  for (auto _ : state) {
    offldmgr_mgmt_buf b = {beacon.data(), (uint32_t)beacon.size(), 2412, 40, 0, 0};
    taken += _offldmgr_non_data_handler(nullptr, reinterpret_cast<wal_pdev*>(&pdev_word), &b, 0, 0) == 1;
  }
  _offldmgr_deregister_nondata_offload(1);
  _offldmgr_deregister_nondata_offload(20);
  _offldmgr_deregister_nondata_offload(33);
  if (taken != (uint64_t)state.iterations()) state.SkipWithError("the fallback client did not take the beacon");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_Mgmt);

void Offld_WmiHook(benchmark::State& state) {
  offldmgr_setup();
  (void)_offldmgr_register_wmi_offload(0, hook_send, nullptr);
  (void)_offldmgr_register_wmi_offload(1, hook_send, nullptr);
  (void)_offldmgr_register_wmi_offload(2, hook_absorb, nullptr);
  uint64_t absorbed = 0;
  for (auto _ : state) absorbed += _offldmgr_wmi_hooks_dispatch(0x13001, nullptr, 16) == 1;
  for (uint32_t id = 0; id < 3; ++id) _offldmgr_deregister_wmi_offload(id);
  if (absorbed != (uint64_t)state.iterations()) state.SkipWithError("the last hook did not absorb the event");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_WmiHook);

void P2p_GoSched(benchmark::State& state) {
  static p2p_go_ps_ctx ps;
  std::memset(&ps, 0, sizeof ps);
  const p2p_noa_desc a = {255, 30000, 100000, 0}, b = {1, 40000, 0, 20000};
  if (p2p_add_noa_desc(&ps, &a, 0x80) == 255 || p2p_add_noa_desc(&ps, &b, 0x80) == 255) {
    state.SkipWithError("the absences were not stored");
    return;
  }
  uint64_t right = 0;
  for (auto _ : state) {
    uint32_t t = 0x7fffffff;
    right += p2p_go_find_next_event(&ps, 10000, 2, &t) == 2 && t == 10000;
  }
  if (right != (uint64_t)state.iterations()) state.SkipWithError("the next change was not B's begin");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(P2p_GoSched);
// A device of two vdev slots, vdev 0 an up station of the access point
// 02:aa:bb:cc:dd:01, for the beacon filter, ARP offload and wake-on-WLAN
// benchmarks; frames sent are returned at once.
const uint8_t kBenchAp[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
const uint8_t kBenchOwn[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const wlan_suppl_dev_ops kBenchSend = {
    [](wlan_vdev*, wlan_peer*, uint32_t, wlan_buf_desc* b, uint32_t, uint32_t, void*) -> int {
      wlan_buf_recycle_buffers(b);
      return 0;
    },
    nullptr};
wlan_vdev* dev_setup() {
  static wlan_dev* dev = nullptr;
  static wlan_peer bss;
  offldmgr_setup();
  if (dev) return dev->vdevs[0];
  wlan_fw_config_init();
  cmnos_timer_init();
  wlan_buf_init(0);
  dev = new wlan_dev();
  std::memset(dev, 0, sizeof *dev);
  dev->vdev_count = 2;
  if (wlan_vdev_slots_init(dev) != 0) return nullptr;
  g_wlan_dev = dev;
  wlan_vdev* v = dev->vdevs[0];
  v->type = WLAN_VDEV_TYPE_STA;
  v->state_flags = WLAN_VDEV_ST_UP;
  v->bintval = 100;
  std::memcpy(v->mac_addr, kBenchOwn, 6);
  std::memcpy(bss.mac_addr, kBenchAp, 6);
  v->bss_peer = &bss;
  beacon_filter_init(dev);
  wow_data_pdev_init(dev);
  wlan_suppl_dev_register(&kBenchSend);
  return v;
}

void P2p_ParseNoa(benchmark::State& state) {
  if (!dev_setup()) return state.SkipWithError("no device");
  static wlan_peer go;
  static wal_peer go_wal;
  wlan_vdev* v = g_wlan_dev->vdevs[1];
  if (!p2p_get_vdev_ctx(v)) {
    v->type = WLAN_VDEV_TYPE_STA;
    v->subtype = WLAN_VDEV_SUBTYPE_P2P_CLI;
    v->state_flags = WLAN_VDEV_ST_UP;
    v->bintval = 100;
    _WMI_Init(nullptr);
    p2p_init(g_wlan_dev);
    p2p_dev_init(v);
  }
  p2p_vdev_ctx* c = p2p_get_vdev_ctx(v);
  if (!c) return state.SkipWithError("no P2P client context");
  go.vdev = v;
  go_wal.upper = &go;
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  f.insert(f.end(), kBenchAp, kBenchAp + 6);
  f.insert(f.end(), kBenchAp, kBenchAp + 6);
  f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x01, 0});
  f.insert(f.end(), {0, 9, 'D', 'I', 'R', 'E', 'C', 'T', '-', 'g', 'o', 1, 3, 0x8c, 0x12, 0x18, 5, 4, 0, 1, 0, 0});
  const uint8_t attr[] = {2, 2, 0, 0x21, 0, 12, 28, 0, 1, 0,
                          255, 0x30, 0x75, 0, 0, 0, 0x90, 1, 0, 0x10, 0x27, 0, 0,
                          1, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 0x20, 0x4e, 0, 0};
  f.insert(f.end(), {221, (uint8_t)(4 + sizeof attr), 0x50, 0x6f, 0x9a, 0x09});
  f.insert(f.end(), attr, attr + sizeof attr);
  offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
  (void)p2p_parse_noa(nullptr, &go_wal, &b);
  if (c->noa_attr.num_desc != 2) return state.SkipWithError("the attribute was not taken");
  for (auto _ : state) benchmark::DoNotOptimize(p2p_parse_noa(nullptr, &go_wal, &b));
  if (c->noa_attr.num_desc != 2 || c->noa_attr.index != 1) state.SkipWithError("the attribute changed");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(P2p_ParseNoa);

void Offld_BcnFilter(benchmark::State& state) {
  if (!dev_setup()) return state.SkipWithError("no device");
  uint32_t fixed[2] = {WMITLV_TAG_BCN_FILTER_ADD_CMD << 16 | 4, 0};
  uint32_t map[8] = {1u << 0 | 1u << 3, 1u << (42 - 32) | 1u << (61 - 32), 0, 0, 0, 0, 0, 0};
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  e[0] = {fixed, 1, 0};
  e[1] = {map, 8, 0};
  beacon_filter_wmi_handler(nullptr, WMI_BCN_FILTER_ADD_CMDID, e, 0);
  std::vector<uint8_t> f(36, 0);
  f[0] = 0x80;
  std::memcpy(&f[10], kBenchAp, 6);
  f[32] = 100;
  const uint8_t ids[10] = {0, 1, 3, 5, 7, 42, 45, 48, 61, 221};
  for (uint8_t id : ids) {
    f.push_back(id);
    f.push_back(24);
    for (uint8_t i = 0; i < 24; ++i) f.push_back((uint8_t)(id + i));
  }
  f.resize(300, 0);
  f[296] = f[297] = f[298] = f[299] = 0;
  // The first beacon passes and sets the sum; every later one is the same.
  offldmgr_mgmt_buf first = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
  (void)beacon_filter_handler(g_wlan_dev, nullptr, &first);
  uint64_t dropped = 0;
  for (auto _ : state) {
    offldmgr_mgmt_buf b = {f.data(), (uint32_t)f.size(), 2412, 40, 0, 0};
    dropped += beacon_filter_handler(g_wlan_dev, nullptr, &b) == 1;
  }
  if (dropped != (uint64_t)state.iterations()) state.SkipWithError("the unchanged beacon was not dropped");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_BcnFilter);

void Offld_ArpReply(benchmark::State& state) {
  wlan_vdev* v = dev_setup();
  if (!v) return state.SkipWithError("no device");
  uint32_t fixed[4] = {WMITLV_TAG_ARP_NS_OFFLOAD_CMD << 16 | 12, 0, 0, 0};
  uint8_t arp[24] = {};
  arp[4] = 1;
  const uint8_t ip[4] = {192, 168, 1, 20};
  std::memcpy(arp + 8, ip, 4);
  wmitlv_array_entry e[WMITLV_MAX_TLVS] = {};
  e[0] = {fixed, 1, 0};
  e[2] = {arp, 1, 0};
  _arp_ns_offload_dispatch_wmi_cmd(nullptr, WMI_ARP_NS_OFFLOAD_CMDID, e, 0);
  arp_ns_vdev_ctx* c = wlan_arp_ns_offload_ctx_of(0);
  if (!c) return state.SkipWithError("no ARP offload");
  std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x66, 0x77, 0x88, 0x99, 0x00, 0x08, 0x06,
                            0, 1, 8, 0, 6, 4, 0, 1, 0x02, 0x66, 0x77, 0x88, 0x99, 0x00, 192, 168, 1, 1,
                            0, 0, 0, 0, 0, 0, 192, 168, 1, 20};
  offldmgr_classify_rec rec;
  _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
  const uint32_t before = c->arp_replies;
  for (auto _ : state) {
    (void)_arp_offload_proc_frame(nullptr, 0, 0, 0, f.data(), (uint32_t)f.size(), &rec);
    arp_ns_tx_done(c, 0);
  }
  if (c->arp_replies - before != (uint64_t)state.iterations()) state.SkipWithError("a request was not answered");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_ArpReply);

void Offld_WowData(benchmark::State& state) {
  if (!dev_setup()) return state.SkipWithError("no device");
  for (uint32_t id = 0; id < 8; ++id) {
    uint8_t pat[16], mask[16];
    for (uint32_t i = 0; i < 16; ++i) pat[i] = (uint8_t)(id * 16 + i), mask[i] = 0xff;
    const wow_pattern_cmd cmd = {0, id, pat, mask, 42 + id, 16, 16};
    wow_pattern_store(g_wlan_dev, &cmd);
  }
  std::vector<uint8_t> f(1500, 0);
  std::memcpy(f.data(), kBenchOwn, 6);
  f[12] = 0x08, f[14] = 0x45, f[23] = 17;
  offldmgr_classify_rec rec;
  _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
  // The host turns the pattern wake event (9) on for the station (0x13003).
  if (!wow_pdev_ctx_get()) (void)_wow_pdev_init(g_wlan_dev);
  wow_cmds::Events(1ull << 9);
  uint64_t consumed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.data());
    consumed += wow_pattern_rx(nullptr, 0, 0, 0, f.data(), (uint32_t)f.size(), &rec) == 1;
  }
  if (consumed != (uint64_t)state.iterations()) state.SkipWithError("the frame was not consumed");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_WowData);

void Offld_PktFilter(benchmark::State& state) {
  wlan_vdev* v = dev_setup();
  if (!v) return state.SkipWithError("no device");
  constexpr uint32_t kFilters = 8;
  static wlan_pkt_filter_entry entries[16];
  static wlan_pkt_filter_table t;
  static wlan_pkt_filter_vdev_ctx ctx;
  wlan_pkt_filter_table_init(&t, entries, 16, nullptr);
  for (uint32_t i = 0; i < kFilters; ++i) {
    wlan_pkt_filter_entry& e = entries[i];
    e.in_use = 1;
    e.filter_id = (uint8_t)i;
    e.field_count = 2;
    e.flags = WLAN_PKT_FILTER_F_MULTICAST;
    e.next = (uint8_t)(i + 1 < kFilters ? i + 1 : i);
    e.fields[0].layer = 1, e.fields[0].field = 5, e.fields[0].value[0] = 2;  // multicast
    const uint16_t port = (uint16_t)(i + 1 < kFilters ? 7000 + i : 5353);   // UDP destination port
    e.fields[1].layer = 5, e.fields[1].field = 1, e.fields[1].offset = 2, e.fields[1].length = 2;
    e.fields[1].value[0] = (uint8_t)(port >> 8), e.fields[1].value[1] = (uint8_t)port;
  }
  ctx = {kFilters, kFilters - 1, 0, 0, kFilters, 1};
  v->pkt_filter = &ctx;
  std::vector<uint8_t> f(1500, 0);
  const uint8_t dst[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
  std::memcpy(f.data(), dst, 6);
  std::memcpy(f.data() + 6, kBenchAp, 6);
  f[12] = 0x08, f[14] = 0x45, f[23] = 17;
  f[36] = 5353 >> 8, f[37] = 5353 & 0xff;
  offldmgr_classify_rec rec;
  _offldmgr_classify_frame(0, nullptr, f.data(), (uint32_t)f.size(), &rec, 2);
  uint64_t passed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.data());
    passed += wlan_pkt_filter_data_handler(nullptr, 0, 0, 0, f.data(), (uint32_t)f.size(), &rec) ==
              WLAN_PKT_FILTER_PASS;
  }
  v->pkt_filter = nullptr;
  g_wlan_pkt_filter_table = nullptr;
  if (passed != (uint64_t)state.iterations()) state.SkipWithError("the frame was not passed");
  state.SetItemsProcessed(state.iterations());
}
WLAN_BENCHMARK(Offld_PktFilter);

}  // namespace

BENCHMARK_MAIN();

// The byte-code packet filter of a station as the host drives it over WMI:
// the capability report, a program loaded in chunks that decides which
// frames reach (and wake) a suspended host, the modes that pick the frames
// filtered while the host is awake, the memory written and read back in
// chunks of 300 bytes, and the bounds on every length the host states.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wlan/offload/offload_api.h"
#include "wmi/wmi_host_wow.h"
#include "e2e_wmi_fixture.h"
#include "offload/bpf_asm.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/wlan_peer_api.h"
#include "wlan/offload/bpf_offload.h"
#include "wlan/offload/interim.h"
#include "wlan/offload/offldmgr_api.h"
#include "wal/core/obj/wal_peer.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_bpf.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_vdev.h"

using namespace e2e;
using namespace wmi_host;

namespace {

constexpr uint32_t kSta = 0;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};
constexpr uint8_t kBssid[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x31};

class BpfE2E : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    host::wmi::WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    opt.init.cfg.set(kCfgVdevs, 2);
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(kSta, kVdevSta, 0, kMac));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(kSta, s));
    RunOn(WLAN_THREAD_RT, [] { ASSERT_NE(nullptr, wlan_alloc_new_peer(vdev(kSta), kBssid, WLAN_PEER_TYPE_BSS)); });
    Cmd(build_vdev_up(kSta, 1, kBssid));
    ASSERT_TRUE(vdev(kSta)->state_flags & WLAN_VDEV_ST_UP);
    peer_id = static_cast<wlan_peer*>(vdev(kSta)->bss_peer)->wal->peer_id;
    ASSERT_NE(nullptr, wlan_bpf_vdev_ctx_of(kSta)) << "a station gets its filter context at create";
  }
  void TearDown() override {
    if (wlan_wow_get_state(g_wlan_dev) != 0) Cmd(build_wow_host_wakeup());
    E2EWmi::TearDown();
  }
  // The host suspends over WMI (woken in band: flags bits 2 and 3).
  void Suspend() {
    Cmd(build_wow_enable(0, 0x4 | 0x8));
    ASSERT_EQ(1u, wlan_wow_get_state(g_wlan_dev));
  }
  static uint32_t WakeReason() { return wow_pdev_ctx_get()->wake_reason; }

  uint32_t Rx(std::vector<uint8_t> f) {
    uint32_t v = 99;
    RunOn(WLAN_THREAD_BE,
          [&] { v = _offldmgr_enhanced_data_handler(kSta, peer_id, 0, f.data(), (uint32_t)f.size()); });
    return v;
  }
  static bool Hooked() { return (offldmgr_get_ctx()->data[19].vdev_bitmap >> kSta & 1) != 0; }

  // An ARP request broadcast by the access point, and an mDNS query to 224.0.0.251.
  static std::vector<uint8_t> Arp() {
    std::vector<uint8_t> f(6, 0xff);
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01});
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 10, 0, 0, 2});
    f.resize(60, 0);
    return f;
  }
  static std::vector<uint8_t> Mdns() {
    std::vector<uint8_t> f = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
    f.insert(f.end(), kBssid, kBssid + 6);
    f.insert(f.end(), {0x08, 0x00});
    const uint8_t ip[20] = {0x45, 0, 0, 40, 0, 0, 0, 0, 255, 17, 0, 0, 10, 0, 0, 1, 224, 0, 0, 251};
    f.insert(f.end(), ip, ip + 20);
    f.insert(f.end(), {0x14, 0xe9, 0x14, 0xe9, 0, 20, 0, 0});
    f.resize(f.size() + 12, 0);
    return f;
  }
  static std::vector<uint8_t> Unicast() {
    std::vector<uint8_t> f = Mdns();
    std::memcpy(f.data(), kMac, 6);
    return f;
  }
  // Passes ARP, drops everything else: ARP falls through to the zero bytes
  // behind the compare (opcode 0 passes), the rest jumps one past the end.
  static std::vector<uint8_t> ArpOnly() {
    using namespace host_bpf;
    return Asm().op(LDH, 0, 12).jcmp(JNE, 0x0806, "drop").raw(std::vector<uint8_t>(23, 0)).finish();
  }
  uint32_t peer_id = 0;
};

}  // namespace

TEST_F(BpfE2E, CapabilityReportsVersionAndMemorySize) {
  const std::vector<Event> ev = Cmd(build_bpf_get_capability(kSta));
  ASSERT_EQ(1u, ev.size());
  EXPECT_TRUE(ev[0].ok) << ev[0].error;
  const auto caps = parse_bpf_capability(ev[0]);
  ASSERT_TRUE(caps);
  EXPECT_EQ(4u, caps->version);
  EXPECT_EQ(1u, caps->word2);
  EXPECT_EQ(4096u, caps->mem_size) << "memory size 0 in the configuration means 4096";
  ExpectClean();
}

// A program loaded in two chunks hooks the filter only with its last chunk.
// With the host suspended every frame is run: an ARP broadcast passes and
// wakes the host, an mDNS frame is dropped. With the host awake and both
// modes off nothing is filtered; mode A on filters group frames only.
TEST_F(BpfE2E, ChunkedProgramPassesOnlyArpToASuspendedHost) {
  const std::vector<uint8_t> prog = ArpOnly();
  Cmd(build_bpf_load(kSta, 1, (uint32_t)prog.size(), 0, {prog.begin(), prog.begin() + 15}));
  EXPECT_FALSE(Hooked()) << "half a program";
  Cmd(build_bpf_load(kSta, 1, (uint32_t)prog.size(), 15, {prog.begin() + 15, prog.end()}));
  EXPECT_TRUE(Hooked());

  ASSERT_NO_FATAL_FAILURE(Suspend());
  EXPECT_EQ(2u, Rx(Arp()));
  EXPECT_EQ(39u, WakeReason()) << "the passed ARP wakes the host";
  EXPECT_EQ(2u, wlan_wow_get_state(g_wlan_dev)) << "waking";
  Cmd(build_wow_host_wakeup());
  ASSERT_NO_FATAL_FAILURE(Suspend());
  EXPECT_EQ(1u, Rx(Mdns()));
  EXPECT_EQ(1u, Rx(Unicast()));
  EXPECT_EQ(0xffffffffu, WakeReason()) << "dropped frames do not wake";

  Cmd(build_wow_host_wakeup());  // awake
  Cmd(build_bpf_modes(kSta, 2, 2));
  EXPECT_EQ(0u, Rx(Mdns())) << "awake, modes off: not filtered";
  EXPECT_EQ(0u, Rx(Unicast()));
  Cmd(build_bpf_modes(kSta, 4, 2));
  EXPECT_EQ(1u, Rx(Mdns())) << "mode A on: group frames filtered";
  EXPECT_EQ(0u, Rx(Unicast()));
  Cmd(build_bpf_modes(kSta, 4, 4));
  EXPECT_EQ(1u, Rx(Unicast())) << "mode B on: unicast filtered";
  Cmd(build_bpf_modes(kSta, 9, 3));  // both invalid: logged, stored modes kept
  EXPECT_EQ(1u, Rx(Unicast()));

  // Release of a runnable filter does nothing; disabled, it unhooks, and a
  // release then also leaves it unhooked.
  Cmd(build_bpf_release(kSta));
  EXPECT_TRUE(Hooked());
  Cmd(build_bpf_enable(kSta, 0));
  EXPECT_FALSE(Hooked());
  EXPECT_EQ(0u, Rx(Mdns()));
  Cmd(build_bpf_enable(kSta, 1));
  EXPECT_TRUE(Hooked());
  ExpectClean();
}

// Memory written while the filter is disabled reads back in chunks of 300,
// 300 and 100 bytes with more-follows 1, 1, 0; a write while enabled is
// refused.
TEST_F(BpfE2E, ReadBackOf700BytesComesInThreeChunks) {
  std::vector<uint8_t> data(700);
  for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 7 + 3);
  Cmd(build_bpf_write_memory(kSta, 0, 0, data));
  EXPECT_NE(0, std::memcmp(wlan_bpf_vdev_ctx_of(kSta)->memory, data.data(), 700)) << "refused while enabled";
  Cmd(build_bpf_enable(kSta, 0));
  Cmd(build_bpf_write_memory(kSta, 0, 0, data));
  const std::vector<Event> ev = Cmd(build_bpf_read_memory(kSta, 0, 700));
  std::vector<BpfReadoutChunk> chunks;
  for (const Event& e : ev) {
    EXPECT_TRUE(e.ok) << e.error;
    if (auto c = parse_bpf_readout(e)) chunks.push_back(*c);
  }
  ASSERT_EQ(3u, chunks.size());
  const uint32_t offs[] = {0, 300, 600}, lens[] = {300, 300, 100}, more[] = {1, 1, 0};
  std::vector<uint8_t> back;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kSta, chunks[i].vdev);
    EXPECT_EQ(offs[i], chunks[i].offset);
    EXPECT_EQ(lens[i], chunks[i].length);
    EXPECT_EQ(more[i], chunks[i].more);
    back.insert(back.end(), chunks[i].data.begin(), chunks[i].data.end());
  }
  EXPECT_EQ(data, back);
  // The read-out ended: the next one runs again.
  EXPECT_EQ(1u, Cmd(build_bpf_read_memory(kSta, 100, 4)).size());
  ExpectClean();
}

// Every length the host states is checked against the memory, without
// 32-bit wrap, and against the bytes the command carried; a refused command
// changes nothing.
TEST_F(BpfE2E, StatedLengthsBeyondTheArrayOrTheMemoryAreRefused) {
  const std::vector<uint8_t> prog = ArpOnly();
  const std::vector<uint8_t> few(8, 0x55);
  const struct {
    const char* what;
    std::vector<uint8_t> cmd;
  } loads[] = {
      {"chunk of length 0", build_bpf_load(kSta, 1, 30, 0, {})},
      {"chunk longer than the array", build_bpf_load(kSta, 1, 30, 0, few, 30)},
      {"total above the memory", build_bpf_load(kSta, 1, 4097, 0, few)},
      {"offset + chunk wraps", build_bpf_load(kSta, 1, 30, 0xfffffffc, few)},
      {"continuation without a load", build_bpf_load(kSta, 1, 30, 8, few)},
  };
  wlan_bpf_vdev_ctx* c = wlan_bpf_vdev_ctx_of(kSta);
  for (const auto& l : loads) {
    Cmd(l.cmd);
    EXPECT_EQ(0u, c->prog_len) << l.what;
    EXPECT_EQ(0u, c->loaded) << l.what;
    EXPECT_FALSE(Hooked()) << l.what;
  }
  // A continuation out of order is refused and the load stays open.
  Cmd(build_bpf_load(kSta, 1, 30, 0, {prog.begin(), prog.begin() + 10}));
  Cmd(build_bpf_load(kSta, 1, 30, 12, {prog.begin() + 12, prog.end()}));
  EXPECT_FALSE(Hooked());
  Cmd(build_bpf_load(kSta, 1, 30, 10, {prog.begin() + 10, prog.end()}));
  EXPECT_TRUE(Hooked());

  Cmd(build_bpf_enable(kSta, 0));
  const std::vector<uint8_t> before(c->memory, c->memory + 64);
  const struct {
    const char* what;
    std::vector<uint8_t> cmd;
  } writes[] = {
      {"length longer than the array", build_bpf_write_memory(kSta, 30, 0, few, 64)},
      {"offset + length wraps", build_bpf_write_memory(kSta, 30, 0xfffffffc, few)},
      {"past the memory's end", build_bpf_write_memory(kSta, 30, 4092, few)},
  };
  for (const auto& w : writes) {
    Cmd(w.cmd);
    EXPECT_EQ(before, std::vector<uint8_t>(c->memory, c->memory + 64)) << w.what;
    EXPECT_EQ(30u, c->prog_len) << w.what;
  }
  const struct {
    const char* what;
    uint32_t offset, length;
  } reads[] = {{"offset + length wraps", 0xfffffff0, 0x20}, {"past the memory's end", 4000, 200}, {"length 0", 0, 0}};
  for (const auto& r : reads) EXPECT_TRUE(Cmd(build_bpf_read_memory(kSta, r.offset, r.length)).empty()) << r.what;
  EXPECT_EQ(1u, Cmd(build_bpf_read_memory(kSta, 4000, 96)).size()) << "the read-outs above ended";
  // Commands for a vdev without filter context are logged and ignored.
  Cmd(build_bpf_enable(7, 1));
  Cmd(build_bpf_modes(7, 4, 4));
  EXPECT_EQ(0u, Cmd(build_bpf_read_memory(7, 0, 4)).size());
  ExpectClean();
}

// Unit-test module 18, sub-command 0: test 1 loads the fixed 32-byte
// program (hooking the filter), test 18 disables it, test 17 writes the
// generated pattern (byte i = (i + i / 255) mod 256) and test 16 reads it
// back; sub-command 5 is the WoW data module's test filter on slot 20.
TEST_F(BpfE2E, OffloadUnitTestCommandRoutesBySubCommand) {
  auto ut = [&](std::vector<uint32_t> args) { return Cmd(build_unit_test(kSta, 18, 0, args)); };
  ut({1});
  EXPECT_TRUE(Hooked());
  const uint8_t fixed[8] = {0x01, 0x02, 0x00, 0x0c, 0x08, 0x04, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(wlan_bpf_vdev_ctx_of(kSta)->memory, fixed, 8));
  EXPECT_EQ(32u, wlan_bpf_vdev_ctx_of(kSta)->prog_len);
  ut({18, 0});
  EXPECT_FALSE(Hooked());
  ut({17, 250, 10, 32});
  const std::vector<Event> ev = ut({16, 250, 10});
  ASSERT_EQ(1u, ev.size());
  const auto chunk = parse_bpf_readout(ev[0]);
  ASSERT_TRUE(chunk);
  const std::vector<uint8_t> want = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(want, chunk->data) << "the pattern's first ten bytes, written at offset 250";
  ut({14, 101, 0, 5});  // 101 and 0 are refused and kept
  EXPECT_EQ(80u, wlan_bpf_vdev_ctx_of(kSta)->pass_pct_limit);
  EXPECT_EQ(10u, wlan_bpf_vdev_ctx_of(kSta)->min_unicast);
  EXPECT_EQ(5u, wlan_bpf_vdev_ctx_of(kSta)->traffic_threshold);

  // Mode 4 drops a broadcast ARP but passes a unicast one; mode 2 drops the
  // frames to 33:33:00:00:00:01 until mode 0 removes the filter.
  auto slot20 = [] { return (offldmgr_get_ctx()->data[20].vdev_bitmap >> kSta & 1) != 0; };
  ut({5u << 16 | 4});
  ASSERT_TRUE(slot20());
  std::vector<uint8_t> arp = Arp();
  EXPECT_EQ(1u, Rx(arp));
  std::memcpy(arp.data(), kMac, 6);
  EXPECT_EQ(2u, Rx(arp));
  std::vector<uint8_t> m6 = Mdns();
  const uint8_t all_nodes[6] = {0x33, 0x33, 0, 0, 0, 1};
  std::memcpy(m6.data(), all_nodes, 6);
  ut({5u << 16 | 2});
  EXPECT_EQ(1u, Rx(m6));
  ut({5u << 16 | 0});
  EXPECT_FALSE(slot20());
  EXPECT_EQ(0u, Rx(m6));
  ut({9u << 16});  // not routed here: logged
  ExpectClean();
}

// Adaptive unicast mode (mode B 8): each second, more than 80 % of at least
// 10 unicast frames passing gives the unicast filter back to the host (80 %
// exactly keeps it); with traffic below the threshold the next second
// installs it again.
TEST_F(BpfE2E, AdaptiveModeGivesTheUnicastFilterBackWhenMostFramesPass) {
  const std::vector<uint8_t> prog = ArpOnly();
  Cmd(build_bpf_load(kSta, 1, (uint32_t)prog.size(), 0, prog));
  ASSERT_TRUE(Hooked());
  Cmd(build_bpf_modes(kSta, 2, 8));
  wlan_bpf_vdev_ctx* c = wlan_bpf_vdev_ctx_of(kSta);
  ASSERT_TRUE(c->adaptive_active);
  auto unicast_installed = [&] { return (c->installed & 2) != 0; };
  ASSERT_TRUE(unicast_installed()) << "mode 8 starts with the unicast filter";
  std::vector<uint8_t> uarp = Arp();
  std::memcpy(uarp.data(), kMac, 6);
  auto second = [&](uint32_t passing, uint32_t dropped) {
    for (uint32_t i = 0; i < passing; ++i) EXPECT_EQ(2u, Rx(uarp));
    for (uint32_t i = 0; i < dropped; ++i) EXPECT_EQ(1u, Rx(Unicast()));
    RunOn(WLAN_THREAD_BE, [&] { wlan_bpf_adaptive_tick(c); });
  };
  second(8, 2);
  EXPECT_TRUE(unicast_installed()) << "80 % of 10 is not above the limit";
  second(8, 1);
  EXPECT_TRUE(unicast_installed()) << "9 frames are fewer than the minimum";
  second(9, 1);
  EXPECT_FALSE(unicast_installed()) << "90 % of 10 passed";
  EXPECT_EQ(0u, Rx(Unicast())) << "unicast frames go to the host unfiltered";
  RunOn(WLAN_THREAD_BE, [&] { wlan_bpf_adaptive_tick(c); });
  EXPECT_TRUE(unicast_installed()) << "light traffic: filtered again";
  Cmd(build_bpf_modes(kSta, 2, 2));
  EXPECT_FALSE(c->adaptive_active);
  EXPECT_FALSE(unicast_installed());
  ExpectClean();
}

// The whole device, both ways, on one processor: 1,500-byte MSDUs (IPv4
// packets of 1,500 bytes) from the host through HTC, HTT, the firmware's
// threads, the transmit path and the MAC model to the peer station model on
// the air, and from the peer through the MAC model's receive, the receive
// path and HTT to the host's receive ring. The process is the one the
// end-to-end tests run (tests/e2e/e2e_data_steps.h): the firmware booted
// over the control service and WMI, HTT connected, an access point on
// channel 1 with an associated HT QoS station that is the peer station
// model; block-ack agreements are set up over the air both ways by a first
// round before the timed runs.
//
// Each iteration sends a batch of MSDUs host -> peer and waits until the
// host has every completion and the peer delivered every MSDU, then a
// batch peer -> host and waits until the host was told of every MSDU and
// has posted its buffers again. The host polls its rings once the firmware
// is idle and moves the virtual clock on only while nothing arrives. The
// two halves are timed apart: h2p_msdus and p2h_msdus are MSDUs per second
// of wall time each way, h2p_msdus_cpu and p2h_msdus_cpu per second of the
// process's processor time (what a core of its own would carry);
// memcpy_msdus is the memcpy of the same bytes (both batches' MSDUs) in
// the same run; h2p_mpdus_per_ppdu the mean MPDUs per data PPDU the device
// sent in the first iteration (its A-MPDUs' size). The benchmark pins itself (and every thread it starts) to
// one processor.
#include <sched.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "core/sim_intr.h"
#include "core/sim_mem.h"
#include "ctrl/wlfw_client.h"
#include "host/htt/htt_tx_frames.h"
#include "htt/htt_host.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_peer.h"
#include "tests/e2e/e2e_data_steps.h"
#include "wmi/wmi_bringup.h"

// The memcpy the device's MSDUs are compared with (memcpy_msdus): its own
// function, which scripts/bench-icount leaves out of the process's count.
__attribute__((noinline)) void bench_e2e_memcpy_reference(uint8_t* dst, const uint8_t* src, size_t n) {
  std::memcpy(dst, src, n);
  benchmark::DoNotOptimize(dst);
  benchmark::ClobberMemory();
}

namespace {

namespace hh = htt_host;
namespace txf = htt_host::txf;
namespace peer_sta = sim::hw::peer;
namespace steps = e2e::steps;

constexpr uint32_t kBatch = 32;            // MSDUs each way per iteration
constexpr uint32_t kIpBytes = 1500;        // the MSDU's IPv4 packet
constexpr uint32_t kRingLen = 128, kRxBuf = 2048;
constexpr uint64_t kFramesPhys = 0x64000000;  // host memory of the frames the host sends
constexpr uint32_t kSlot = 0x800;
constexpr uint32_t kHttPipe = 4;  // the host-to-target pipe HTT is connected on
constexpr uint16_t kFirstId = 0x100;
constexpr uint8_t kQosData = 0x88;  // the first byte of a QoS data frame's frame control
constexpr uint8_t kPktEthernet = 2;
const steps::Mac6 kSta = {0x02, 0x00, 0x00, 0x00, 0x0c, 0x01};
const steps::Mac6 kVdevMac = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x10};
const txf::Mac kBridged = {0x02, 0x44, 0x00, 0x00, 0x00, 0x0a};  // a source behind the access point

struct Rig {
  std::unique_ptr<host::ctrl::WlfwClient> client;
  std::unique_ptr<host::wmi::WmiBringup> wmi;
  uint8_t ep = 0xff;
  steps::RxRing ring;
  uint32_t host_wr = 0;  // the host's write index of its receive ring
  sim::MemBlock frames{};
  std::vector<hh::Bytes> tx_msgs;        // the HTT transmit message of each MSDU of a batch
  std::vector<hh::Bytes> tx_frames;      // ... each in its HTC frame
  std::vector<peer_sta::Bytes> peer_msdus;
  std::string error;
};

std::string host_to_peer(Rig& r);
std::string peer_to_host(Rig& r, bool one_by_one);

std::string set_up(Rig& r) {
  steps::process_mode();
  host::wmi::WmiBringup::prepare();
  if (std::string e = steps::start_firmware(); !e.empty()) return e;
  r.client = std::make_unique<host::ctrl::WlfwClient>([](const std::string&) {});
  if (!r.client->connect(0)) return "control client not connected";
  r.wmi = std::make_unique<host::wmi::WmiBringup>(*r.client, [](const std::string&) {});
  host::wmi::BringupOptions opt;
  opt.services = {{0x300, kHttPipe, 0x8}};
  // The reorder time-outs of the four access categories (ms).
  for (uint32_t ac = 0; ac < 4; ++ac) opt.init.cfg.set(0x28 + 4 * ac, 100);
  if (std::string e = r.wmi->boot(opt); !e.empty()) return "bring-up: " + e;
  r.ep = r.wmi->endpoint_of(0x300);
  if (r.ep == 0xff) return "HTT not connected";
  auto& w = *r.wmi;
  if (std::string e = steps::create_vdev(w, r.ep, 0, wmi_host::kVdevAp); !e.empty()) return e;
  if (std::string e = steps::host_rx_ring(w, r.ep, kRingLen, kRingLen - 1, true, kRxBuf, &r.ring); !e.empty())
    return e;
  r.host_wr = kRingLen - 1;
  uint16_t peer_id = 0;
  if (std::string e = steps::create_peer_learn_id(w, r.ep, kSta, wmi_host::kPeerSta, peer_id); !e.empty()) return e;
  if (std::string e = steps::associate_station(w, kSta, 0x1 | 0x2 | 0x1000); !e.empty()) return e;
  sim::hw::mac::set_irq_handler([](uint32_t intr) { sim::intr_fire_async(intr); });
  if (std::string e = steps::start_vdev(w); !e.empty()) return e;
  steps::drain(w, r.ep);
  r.frames = sim::mem_block("bench.e2e.frames", kBatch * kSlot, kFramesPhys);
  if (r.frames.phys != kFramesPhys) return "no host memory for the frames";
  sim::hw::mac::sched::clear_ppdus(0);
  peer_sta::attach(0, kSta.data(), kVdevMac.data());

  // The host's frames (Ethernet II, an IPv4 UDP packet of 1,500 bytes to
  // the station) in its memory, and their transmit messages.
  txf::Mac sta;
  std::memcpy(sta.data(), kSta.data(), 6);
  for (uint32_t i = 0; i < kBatch; ++i) {
    const hh::Bytes f = txf::eth2(sta, kBridged, txf::kIpv4, txf::ipv4(txf::kUdp, 0, (uint16_t)i, 80, 0, kIpBytes - 28));
    std::memcpy(reinterpret_cast<void*>(r.frames.virt + (uintptr_t)i * kSlot), f.data(), f.size());
    hh::TxDesc d;
    d.pkt_type = kPktEthernet;
    d.msdu_id = (uint16_t)(kFirstId + i);
    d.buf_addr = (uint32_t)(kFramesPhys + (uint64_t)i * kSlot);
    d.frame_len = (uint16_t)f.size();
    d.frame.assign(f.begin(), f.begin() + 96);
    r.tx_msgs.push_back(hh::with_tx_tail(hh::build_tx(d)));
    r.tx_frames.push_back(host::htc::htc_frame(r.ep, 0, r.tx_msgs.back()));
  }
  // The peer's MSDUs: LLC/SNAP of IPv4 and a packet of 1,500 bytes.
  for (uint32_t i = 0; i < kBatch; ++i) {
    peer_sta::Bytes m = {0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
    m.insert(m.end(), kIpBytes, (uint8_t)i);
    r.peer_msdus.push_back(std::move(m));
  }
  // The block-ack agreements both ways are set up over the air by a first
  // round (the peer's frames one by one: the first opens its agreement).
  if (std::string e = host_to_peer(r); !e.empty()) return "first round, host -> peer: " + e;
  if (std::string e = peer_to_host(r, true); !e.empty()) return "first round, peer -> host: " + e;
  sim::hw::mac::sched::clear_ppdus(0);
  return "";
}

// Set up once for the process (the firmware runs on for every run).
Rig& rig() {
  static Rig* r = [] {
    auto* x = new Rig();
    x->error = set_up(*x);
    return x;
  }();
  return *r;
}

// Host -> peer: the batch's 32 transmit messages handed over at once (their
// HTC frames written in one go, as a host driver writes its descriptors and
// then the write index once), then until every MSDU id completed and the
// peer delivered every MSDU (the clock moving on by the completion's
// delivery timer where the firmware waits for it). "" or what went wrong.
std::string host_to_peer(Rig& r) {
  auto& w = *r.wmi;
  uint32_t done = 0, delivered = 0;
  auto take = [&] {
    while (auto m = w.htc().take(r.ep))
      if (auto c = hh::parse_tx_compl(m->payload)) done += (uint32_t)c->ids.size();
    delivered += (uint32_t)peer_sta::take_delivered(0, 0).size();
  };
  if (!w.ce().send_many(kHttPipe, r.tx_frames)) return "HTT transmit batch not sent";
  w.poll();
  take();
  // The clock moves on only while nothing more arrives.
  for (int round = 0; round < 128 && (done < kBatch || delivered < kBatch); ++round) {
    const uint32_t before = done + delivered;
    w.poll();
    take();
    if (done + delivered == before) sim::clock_advance_us(500);
  }
  if (done != kBatch) return std::to_string(done) + " completions of " + std::to_string(kBatch);
  if (delivered != kBatch) return std::to_string(delivered) + " MSDUs delivered of " + std::to_string(kBatch);
  return "";
}

// Peer -> host: the batch from the peer (in the first round one MSDU at a
// time: the first opens the peer's agreement), then until the host was told
// of every MSDU; the host posts the buffers it was told of again (its write
// index).
std::string peer_to_host(Rig& r, bool one_by_one) {
  auto& w = *r.wmi;
  uint32_t indicated = 0;
  auto take = [&] {
    while (auto m = w.htc().take(r.ep))
      if (auto ind = hh::parse_rx_ind(m->payload)) indicated += (uint32_t)ind->msdus.size();
  };
  if (one_by_one) {
    for (const auto& m : r.peer_msdus) {
      peer_sta::send(0, 0, {m}, kVdevMac.data(), kSta.data());
      w.poll();
      take();
    }
  } else {
    peer_sta::send(0, 0, r.peer_msdus, kVdevMac.data(), kSta.data());
  }
  for (int round = 0; round < 128 && indicated < kBatch; ++round) {
    const uint32_t before = indicated;
    w.poll();
    take();
    if (indicated == before) {
      // Time on (the firmware refills its receive ring from the host's on a
      // timer), and the frames the MAC refused meanwhile (its receive ring
      // was full) go again.
      sim::clock_advance_us(500);
      peer_sta::pump(0);
    }
  }
  if (indicated != kBatch) return std::to_string(indicated) + " MSDUs indicated of " + std::to_string(kBatch);
  r.host_wr = (r.host_wr + indicated) % kRingLen;
  std::memcpy(w.ce().virt(r.ring.idx), &r.host_wr, 4);
  return "";
}

// Processor time of the whole process (every thread), seconds.
double process_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

void E2e_DataBothWays(benchmark::State& st) {
  // Before the firmware starts: its threads inherit the processor.
  wlan_bench::pin_to_one_cpu();
  Rig* r = &rig();
  if (!r->error.empty()) {
    st.SkipWithError(("set-up failed: " + r->error).c_str());
    return;
  }
  using clock = std::chrono::steady_clock;
  std::chrono::duration<double> h2p{0}, p2h{0}, copy{0};
  double h2p_cpu = 0, p2h_cpu = 0;
  uint64_t data_ppdus = 0, data_mpdus = 0;
  std::vector<uint8_t> src(kBatch * 2 * kIpBytes, 0x5a), dst(src.size());
  for (auto _ : st) {
    const auto t0 = clock::now();
    const double c0 = process_cpu_s();
    if (std::string e = host_to_peer(*r); !e.empty()) {
      st.SkipWithError(("host -> peer: " + e).c_str());
      return;
    }
    const auto t1 = clock::now();
    const double c1 = process_cpu_s();
    if (std::string e = peer_to_host(*r, false); !e.empty()) {
      st.SkipWithError(("peer -> host: " + e).c_str());
      return;
    }
    const auto t2 = clock::now();
    const double c2 = process_cpu_s();
    bench_e2e_memcpy_reference(dst.data(), src.data(), src.size());
    const auto t3 = clock::now();
    // The device's QoS data PPDUs on the air and their MPDUs (the mean
    // MPDUs per A-MPDU), counted in the first iteration's batch only: the
    // air log's copy costs more than the firmware's work per MSDU, and once
    // per run it cancels out of scripts/bench-icount's count.
    if (!data_ppdus)
      for (const sim::hw::mac::sched::Ppdu& pp : sim::hw::mac::sched::ppdus(0))
        if (!pp.from_peer && !pp.mpdus.empty() && !pp.mpdus[0].frame.empty() && pp.mpdus[0].frame[0] == kQosData) {
          ++data_ppdus;
          data_mpdus += pp.mpdus.size();
        }
    h2p += t1 - t0;
    p2h += t2 - t1;
    copy += t3 - t2;
    h2p_cpu += c1 - c0;
    p2h_cpu += c2 - c1;
  }
  const double n = (double)st.iterations() * kBatch;
  auto rate = [](double msdus, double s) { return benchmark::Counter(s > 0 ? msdus / s : 0); };
  st.counters["h2p_msdus"] = rate(n, h2p.count());
  st.counters["p2h_msdus"] = rate(n, p2h.count());
  // The same per second of the process's processor time (every thread): the
  // rate of a core the process had to itself.
  st.counters["h2p_msdus_cpu"] = rate(n, h2p_cpu);
  st.counters["p2h_msdus_cpu"] = rate(n, p2h_cpu);
  st.counters["memcpy_msdus"] = rate(2 * n, copy.count());
  st.counters["h2p_mpdus_per_ppdu"] = benchmark::Counter(data_ppdus ? (double)data_mpdus / (double)data_ppdus : 0);
  st.SetItemsProcessed(st.iterations() * kBatch * 2);
}
WLAN_BENCHMARK(E2e_DataBothWays)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

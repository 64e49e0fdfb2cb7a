// The flow wlan-sim runs against the firmware, as a host driver would, kept
// in a header so that the end-to-end tests run exactly the same steps.
//
// Default flow (mission mode):
//   bring-up over the remote-region path (connect, indication registration,
//   0x2D/0x2E, capability query); the cold start with the default board
//   file: board-data download 0x25, calibration report 0x26 (the cold-boot
//   calibration in driver mode 5), pin status 0x2C and firmware ready 0x21;
//   the mission start: WLAN configuration 0x23 and driver mode 0 (0x22),
//   then the host's WMI bring-up (host/wmi/wmi_bringup.h): HTC READY,
//   CONNECT 0x100 and 0x600, SETUP COMPLETE, the start-up events, WMI init,
//   ready and the calibration data, each event printed as one line;
//   then N restarts (one unless told otherwise): the firmware's restart path
//   is triggered, the host takes indication 0x39 and answers 0x3A, takes
//   firmware ready and starts the mission again, WMI bring-up included.
// Without indication 0x28 (--no-cal-ind): the same default flow, but the host
//   leaves indication 0x28 off in its registration and reports calibration
//   file 0 as held; the cold-boot calibration never asks for it (the
//   firmware fills its database itself), so the cold start ends as usual.
// Endpoint-ping flow (--ping):
//   the same bring-up and cold start, then driver mode 2 instead of mode 0;
//   the host ends of the copy engines and HTC wait for READY, connect the six
//   ping services, send SETUP COMPLETE and exchange a few pings. No restart
//   unless asked for; each restart comes back in driver mode 2 (the pings
//   run once, before the first restart).
// The HTC capture (--capture) records every HTC message in both directions:
// in the endpoint-ping flow up to the end of the pings, in the default flow
// through every restart to the end; a write that fails fails the run.
// --board FILE downloads that file instead of the default one; a file the
// firmware refuses fails the cold start.
// The flow drives the firmware only through the host's ends of its
// interfaces and the hardware models; a step whose effect only an unbuilt
// part can produce prints "-- skipped: ... (needs ...)" instead.
//
// Every control-service message and every step is handed to the sink as one
// line. Every wait is bounded (the idle waits of the virtual clock time out).
#pragma once
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bdf/bdf_image.h"
#include "capture/air_pcap.h"
#include "capture/pcapng_capture.h"
#include "ce/ce_host.h"
#include "core/sim_core.h"
#include "core/sim_xri.h"
#include "ctrl/ctrl_bdf.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/ctrl_restart.h"
#include "ctrl/wlfw_client.h"
#include "halphy/halphy_rfa.h"
#include "htc/ep_ping_host.h"
#include "htc/htc_host.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_sched.h"
#include "hw/sim_rf.h"
#include "htt/htt_host.h"
#include "apps/wlan-sim/wlan_sim_ipa.h"
#include "wal/core/wal_soc_dp.h"
#include "platform/plat_main.h"
#include "platform/plat_restart.h"
#include "wmi/wmi_bringup.h"
#include "apps/wlan-sim/wlan_sim_msgsvc.h"
#include "apps/wlan-sim/wlan_sim_pdev.h"
#include "apps/wlan-sim/wlan_sim_vdev.h"

namespace wlan_sim {

using Sink = std::function<void(const std::string&)>;

constexpr uint32_t kControlService = 0x45;
constexpr uint32_t kIdleWaitMs = 5000;
constexpr uint32_t kMaxRestarts = 1000;
constexpr uint32_t kDefaultRestarts = 1;

// The restart request wlan-sim makes: the subsystem, cause, line and
// function name the indication 0x39 carries back.
constexpr uint8_t kRestartSubsystem = 3;
constexpr uint8_t kRestartCause = 1;
constexpr uint16_t kRestartLine = 42;
constexpr const char* kRestartFunction = "wlan_sim";

// The calibration file the host of --no-cal-ind reports holding.
constexpr uint32_t kHeldCalFile = 0;

constexpr const char* kUsage =
    "usage: wlan-sim [--restart N] [--ping | --ipa] [--board FILE] [--capture FILE] [--air FILE]\n"
    "                [--no-cal-ind] [--remote-region] [--rf-chip ID] [--help]\n"
    "  (default)        bring-up over the remote-region path (0x2D, 0x2E, capability 0x24),\n"
    "                   the cold start with the board file (download 0x25, calibration\n"
    "                   report 0x26 with the cold-boot calibration in driver mode 5, pin\n"
    "                   status 0x2C, firmware ready 0x21), WLAN configuration 0x23 and\n"
    "                   driver mode 0, the WMI bring-up (HTC READY, CONNECT 0x100, 0x600\n"
    "                   and 0x300, SETUP COMPLETE, the start-up events, WMI init to the\n"
    "                   ready event), HTT's version, receive-ring and statistics exchange,\n"
    "                   the WLAN, location and sensor services, an access point (its\n"
    "                   beacons at three TBTTs) and a station vdev through their\n"
    "                   lifecycles with peers, a key and a\n"
    "                   management frame, a wake-on-WLAN suspend of the up station\n"
    "                   woken by its access point's frame on the air (0x13004, 0x13005,\n"
    "                   0x13001), the device commands (a parameter, hardware\n"
    "                   mode, suspend and resume, a temperature window), then one restart\n"
    "                   (0x39, 0x3A, firmware ready, 0x23, driver mode 0 and the WMI\n"
    "                   bring-up again). Steps that wait for a part not built yet are\n"
    "                   printed as \"-- skipped: ... (needs ...)\"\n"
    "  --restart N      N restarts after the mission start (0 to 1000; default 1,\n"
    "                   0 with --ping); each comes back in the driver mode asked for\n"
    "  --ping           driver mode 2 (endpoint ping) instead of mode 0: HTC READY,\n"
    "                   six service connections (0x100 to 0x104 and 0x300), SETUP\n"
    "                   COMPLETE and a few pings; no WMI\n"
    "  --ipa            the default flow with the IP-accelerator offload on: after the\n"
    "                   HTT steps its rings configured over HTT, transmit to completion,\n"
    "                   transmit and receive suspended and resumed, a station's frames\n"
    "                   from the air in its buffers and indication ring, a quota set\n"
    "                   and reached (op 7) by the 5000000 bytes its station vdev\n"
    "                   receives from an access point on the air (not with --ping:\n"
    "                   the offload needs WMI and HTT)\n"
    "  --board FILE     the board file to download instead of the default one (for\n"
    "                   example one written by bdf-gen); a file the firmware refuses\n"
    "                   (a total it cannot hold or an odd one, 16-bit words that do not\n"
    "                   XOR to 0xFFFF, board values such as an all-ones MAC address)\n"
    "                   fails the cold start (exit status 1); a size other than the\n"
    "                   board image's 26328 bytes is warned about on stderr\n"
    "  --capture FILE   writes every HTC message in both directions to FILE (pcapng,\n"
    "                   timestamps from the virtual clock: the same run writes the same\n"
    "                   file)\n"
    "  --air FILE       writes every MPDU the MAC put on the air to FILE (pcap, 802.11\n"
    "                   behind radiotap, timestamps from the virtual clock), for an\n"
    "                   independent decoder such as tshark\n"
    "  --no-cal-ind     the host reports calibration file 0 held but never enables\n"
    "                   indication 0x28: the cold-boot calibration never asks for\n"
    "                   the file and the cold start goes on\n"
    "  --rf-chip ID     the RF companion chip the hardware presents: 0x4001 (revision\n"
    "                   0x300, package 4), 0x4002, 0x4007 (revision 0x5120) or 0x4019;\n"
    "                   without it the chip reads no identity (id 0)\n"
    "  --remote-region  accepted for compatibility: the remote-region path is always\n"
    "                   taken (driver mode 2 needs its memory for the copy engines)\n"
    "  A relative FILE is taken from the directory wlan-sim (or scripts/run) was\n"
    "  started in. Lines starting with -> went to the firmware, <- came from it.\n"
    "  One file may not serve two of --board, --capture and --air.\n"
    "exit status: 0 every step succeeded, 1 a step failed or the trace could not be\n"
    "written, 2 bad usage\n";

struct Options {
  bool help = false;  // print the usage and leave with 0
  bool ping = false;
  bool ipa = false;                  // the IP-accelerator offload on, its steps after HTT's
  bool no_cal_ind = false;           // the host never enables indication 0x28
  std::optional<uint32_t> restarts;  // unset: the flow's default
  std::string capture_path;
  std::string air_path;              // empty: no air capture
  std::string board_path;            // empty: the default board file of bdf-gen
  uint32_t rf_chip = 0;              // the RF chip the model presents (0: no identity)
  uint32_t restart_count() const { return restarts ? *restarts : (ping ? 0 : kDefaultRestarts); }
  uint32_t driver_mode() const { return ping ? 2 : 0; }
};

// Parses the arguments (without the program name); nullopt on bad usage with
// the reason in `error`. An option's value is never another option: a file
// name that starts with '-' is refused (write ./-name for such a file).
inline std::optional<Options> parse_args(const std::vector<std::string>& args, std::string& error) {
  Options o;
  // The value of option `a` at args[i + 1]; false (with the reason) when it
  // is missing, empty or looks like an option.
  const auto file_value = [&](size_t i, const std::string& a, std::string& out) {
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1][0] == '-') {
      error = a + " needs a file name" +
              (i + 1 < args.size() && !args[i + 1].empty() ? " (not the option '" + args[i + 1] + "')" : "");
      return false;
    }
    out = args[i + 1];
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--remote-region") {
      continue;
    } else if (a == "--ping") {
      o.ping = true;
    } else if (a == "--ipa") {
      o.ipa = true;
    } else if (a == "--no-cal-ind") {
      o.no_cal_ind = true;
    } else if (a == "--capture") {
      if (!file_value(i++, a, o.capture_path)) return std::nullopt;
    } else if (a == "--air") {
      if (!file_value(i++, a, o.air_path)) return std::nullopt;
    } else if (a == "--board") {
      if (!file_value(i++, a, o.board_path)) return std::nullopt;
    } else if (a == "--rf-chip") {
      const std::string v = i + 1 < args.size() ? args[++i] : "";
      const struct {
        const char* name;
        uint32_t id;
      } chips[] = {{"0x4001", 0x4001}, {"0x4002", 0x4002}, {"0x4007", 0x4007}, {"0x4019", 0x4019}};
      bool known = false;
      for (const auto& c : chips)
        if (v == c.name) o.rf_chip = c.id, known = true;
      if (!known) {
        error = "--rf-chip takes 0x4001, 0x4002, 0x4007 or 0x4019, not '" + v + "'";
        return std::nullopt;
      }
    } else if (a == "--restart") {
      if (i + 1 >= args.size()) {
        error = "--restart needs a count";
        return std::nullopt;
      }
      const std::string& n = args[++i];
      if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(n) > kMaxRestarts) {
        error = "--restart takes a count from 0 to " + std::to_string(kMaxRestarts) + ", not '" + n + "'";
        return std::nullopt;
      }
      o.restarts = (uint32_t)std::stoul(n);
    } else {
      error = "unknown argument '" + a + "'";
      return std::nullopt;
    }
  }
  // The offload's steps run over HTT after WMI ready in driver mode 0; the
  // endpoint-ping mode has neither.
  if (o.ping && o.ipa) {
    error = "--ipa runs in driver mode 0 (after WMI and HTT) and --ping in driver mode 2: choose one";
    return std::nullopt;
  }
  return o;
}

// "" or why the options name one file in two roles (an output that would
// overwrite an input or another output): the same name, or two names of one
// existing file.
inline std::string path_conflict(const Options& o) {
  const std::pair<const char*, const std::string*> roles[] = {
      {"--board", &o.board_path}, {"--capture", &o.capture_path}, {"--air", &o.air_path}};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = i + 1; j < 3; ++j) {
      const std::string& a = *roles[i].second;
      const std::string& b = *roles[j].second;
      if (a.empty() || b.empty()) continue;
      struct stat sa {}, sb {};
      const bool same = a == b || (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
                                   sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
      if (same)
        return std::string(roles[i].first) + " " + a + " and " + roles[j].first + " " + b +
               " name one file: give each its own";
    }
  return "";
}

namespace detail {
// The host ends of a run of the flow, made on first use and kept for the rest
// of the process (the firmware's threads outlive the flow); prepare() leaves
// them to the earlier firmware, so that a new run makes its own.
struct PingHost;
inline host::wmi::WmiBringup* g_wmi_host_end = nullptr;
inline PingHost* g_ping_host = nullptr;
inline std::vector<void*>* g_kept_host_ends = new std::vector<void*>();  // the earlier runs' ends
}  // namespace detail

// Before the firmware starts: the virtual clock, the copy-engine interrupt
// path and the host's remote region.
// The RF chip's identity in the hardware model: id, revision and, for 0x4001,
// package code 4 (efuse byte 41).
struct RfChipIdentity {
  uint32_t id, rev;
  uint8_t package;
};
inline RfChipIdentity rf_chip_identity(uint32_t id) {
  switch (id) {
    case 0x4001: return {0x4001, 0x300, 4};
    case 0x4002: return {0x4002, 0x100, 0};
    case 0x4007: return {0x4007, 0x5120, 0};
    case 0x4019: return {0x4019, 0x10000, 0};
    default: return {0, 0, 0};
  }
}
inline void prepare_rf_chip(uint32_t id) {
  if (!id) return;
  const RfChipIdentity c = rf_chip_identity(id);
  sim::hw::rf::set_identity(c.id, c.rev);
  sim::hw::rf::set_efuse(41, c.package);
}

inline void prepare() {
  for (void* e : {(void*)detail::g_wmi_host_end, (void*)detail::g_ping_host})
    if (e) detail::g_kept_host_ends->push_back(e);
  detail::g_wmi_host_end = nullptr;
  detail::g_ping_host = nullptr;
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version: the device steps use both MACs
  host::wmi::WmiBringup::prepare();
}

// Starts the firmware's process image on a thread of its own (it never
// returns: the platform thread serves the control service) and waits until
// the control service is registered.
inline bool start_firmware(const Sink& line) {
  std::thread([] { plat_process_main(); }).detach();
  if (!sim::xri_wait_service(kControlService, 0)) return false;
  line("firmware up: control service 0x45 registered");
  return true;
}

namespace detail {

constexpr uint16_t kPingServices[6] = {0x101, 0x102, 0x103, 0x104, 0x100, 0x300};
constexpr uint32_t kTxPipes[] = {0, 3, 4};
constexpr uint32_t kRxPipes[] = {1, 2, 11};

// The whole of file `path`; false when it cannot be read.
inline bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

inline std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// The host ends of the copy engines and HTC.
struct PingHost {
  host::ce::CeHost ce;
  bool stalled = false;
  host::htc::HtcHost htc{
      [this](uint32_t pipe, const host::htc::Bytes& f) { return ce.send(pipe, f.data(), (uint32_t)f.size()); },
      [this] { pump(); }};

  // Lets the firmware run and hands what it sent to the host end.
  void pump() {
    for (int round = 0; round < 3; round++) {
      if (!sim::wait_idle(kIdleWaitMs)) stalled = true;
      for (uint32_t p : kRxPipes)
        for (auto& m : ce.reap_rx(p)) htc.on_frame(p, m.bytes.data(), m.bytes.size());
      for (uint32_t p : kTxPipes) ce.reap_tx(p);
      sim::clock_advance_us(1);
    }
  }
};

// The capture file of either flow; kept for the rest of the process.
inline wlan_capture::PcapngWriter* capture_writer() {
  static wlan_capture::PcapngWriter* w = new wlan_capture::PcapngWriter;
  return w;
}

// The failure of a cold start that got no pin status 0x2C after the
// calibration report. The indication carries only the pin tests' results and
// is sent when the cold-boot calibration ends; a board file whose values the
// firmware refuses (an all-ones MAC address, a phy without a band) keeps the
// WLAN stack down, so the calibration never runs and neither 0x2C nor
// firmware ready comes. The firmware's trace says which value it refused:
// its error lines are named here.
inline std::string no_pin_status() {
  std::string why;
  bool refused = false;
  for (const sim::DiagLine& d : sim::diag_lines()) {
    if (d.ss_mask < MSG_LEGACY_ERROR) continue;
    if (d.text.find("the board data was refused") != std::string::npos) refused = true;
    // The first board-data error before the refusal is its cause (without
    // the reporting function's name).
    if (!refused && why.empty() &&
        (d.text.find("bdf") != std::string::npos || d.text.find("BDF") != std::string::npos ||
         d.text.find("board") != std::string::npos)) {
      const size_t colon = d.text.find(": ");
      why = colon == std::string::npos ? d.text : d.text.substr(colon + 2);
    }
  }
  if (!refused)
    return "cold start failed at PIN_CONNECT_RESULT: no pin status 0x2C after the calibration report";
  return "cold start failed: the firmware refused the board data (no pin status 0x2C nor firmware ready: the "
         "cold-boot calibration never ran)" +
         (why.empty() ? std::string() : ": " + why);
}

// Every message the copy-engine host end moves goes to the capture, when open.
// The host ends of wlan-sim also let the firmware take each doorbell before
// the next step (see CeHost::set_wait_for_target): the same run is the same
// exchange.
// The accelerator's transmit descriptors among the captured packets.
inline uint64_t g_capture_ipa_descs = 0;
inline void capture_to(host::ce::CeHost& ce) {
  ce.set_wait_for_target(true);
  static wlan_capture::PcapngWriter* capture = capture_writer();
  if (!capture->is_open()) return;
  ce.set_capture([](uint32_t pipe, wlan_capture::Direction dir, const uint8_t* data, size_t len) {
    capture->record((uint8_t)pipe, dir, data, len, sim::ticks_to_us(sim::clock_ticks()));
    if (pipe == ipa::g_tx_pipe && dir == wlan_capture::Direction::HostToTarget) ++g_capture_ipa_descs;
  });
}

// The capture's closing line, when there is one; "" or the failure to
// write the file (a full disk, an I/O error), which fails the run.
inline std::string capture_close(const Options& opt, const Sink& line) {
  wlan_capture::PcapngWriter* capture = capture_writer();
  if (!capture->is_open()) return "";
  const uint64_t n = capture->packets(), descs = g_capture_ipa_descs;
  if (!capture->close()) return "writing the capture file " + opt.capture_path + " failed";
  line("-- capture: " + std::to_string(n - descs) + " HTC messages" +
       (descs ? " and " + std::to_string(descs) + " IP-accelerator transmit descriptors" : std::string()) +
       " written to " + opt.capture_path);
  return "";
}

// The air capture of either flow; kept for the rest of the process.
inline wlan_capture::AirPcapWriter* air_writer() {
  static wlan_capture::AirPcapWriter* w = new wlan_capture::AirPcapWriter;
  return w;
}
// Moves what the MACs put on the air so far into the air capture, when open
// (before a restart, whose new start may clear the MAC model's log, and at
// the end).
inline void air_flush() {
  wlan_capture::AirPcapWriter* air = air_writer();
  if (!air->is_open()) return;
  namespace sched = sim::hw::mac::sched;
  air->ppdus(wlan_capture::in_air_order(sched::ppdus(0), sched::ppdus(1)));
  for (uint32_t mac = 0; mac < 2; ++mac) sched::clear_ppdus(mac);
}
// The air capture's closing line, when there is one; "" or the failure to
// write the file, which fails the run.
inline std::string air_close(const Options& opt, const Sink& line) {
  wlan_capture::AirPcapWriter* air = air_writer();
  if (!air->is_open()) return "";
  air_flush();
  const uint64_t n = air->packets();
  // The model keeps a bounded log: frames it dropped before a flush took
  // them are missing from the capture.
  namespace sched = sim::hw::mac::sched;
  const uint64_t lost = sched::dropped_ppdus(0) + sched::dropped_ppdus(1);
  if (!air->close()) return "writing the air capture file " + opt.air_path + " failed";
  if (lost) return "the air capture misses " + std::to_string(lost) + " PPDUs the MAC model dropped before they were written";
  line("-- air: " + std::to_string(n) + " MPDUs written to " + opt.air_path);
  return "";
}

// The WMI bring-up of mode 0: the host's WMI end, kept for the rest of the
// process (the firmware's threads outlive the flow).
inline host::wmi::WmiBringup& wmi_host_end(host::ctrl::WlfwClient& client, const Sink& line) {
  if (!g_wmi_host_end) {
    g_wmi_host_end = new host::wmi::WmiBringup(client, line);
    capture_to(g_wmi_host_end->ce());
  }
  return *g_wmi_host_end;
}

// HTT after WMI ready: the version request and its reply, the receive ring
// configuration (a host ring and write-index word in host memory, which the
// firmware reads over its memory-copy engine) and a statistics request with
// its answer. "" or the failed step.
inline std::string run_htt(host::wmi::WmiBringup& w, const Sink& line) {
  namespace hh = htt_host;
  const uint8_t ep = w.endpoint_of(0x300);
  if (ep == 0xff) return "HTT service 0x300 not connected";
  auto ask = [&](const hh::Bytes& m, uint8_t type) -> std::optional<hh::Bytes> {
    if (!w.htc().send(ep, m)) return std::nullopt;
    for (int round = 0; round < 8; ++round) {
      w.pump();
      while (auto r = w.htc().take(ep))
        if (!r->payload.empty() && r->payload[0] == type) return r->payload;
    }
    return std::nullopt;
  };
  line("-> HTT VERSION_REQ endpoint=" + std::to_string(ep));
  auto v = ask(hh::build_version_req(), 0);
  auto ver = v ? hh::parse_version(*v) : std::nullopt;
  if (!ver) return "HTT version reply";
  line("<- HTT VERSION_CONF " + hex(hh::get32(v->data())) + " (major " + std::to_string(ver->major) + ", minor " +
       std::to_string(ver->minor) + ")");
  constexpr uint16_t kRing = kHttHostRing;
  uint64_t& ring = g_htt_host_ring;
  uint64_t& idx = g_htt_host_idx;
  if (!ring) ring = w.ce().alloc(kRing * 8), idx = w.ce().alloc(64);
  if (!ring || !idx) return "host memory for the HTT receive ring";
  for (uint32_t i = 0; i < kRing; ++i) {
    const uint64_t a = 0x50000000ull + 0x800ull * i;
    std::memcpy(w.ce().virt(ring) + 8 * i, &a, 8);
  }
  const uint32_t posted = kRing - 1;
  std::memcpy(w.ce().virt(idx), &posted, 4);
  hh::RingCfg c;
  c.idx_addr = idx;
  c.ring_addr = ring;
  c.ring_len = kRing;
  c.buf_size = 2048;
  c.enables = 0x3ff;
  if (!w.htc().send(ep, hh::build_ring_cfg(c))) return "HTT receive ring configuration";
  w.pump();
  line("-> HTT RX_RING_CFG ring=" + std::to_string(kRing) + " entries buf_size=2048 host write index " +
       std::to_string(posted));
  auto st = ask(hh::build_stats_req(0x3, 0, 0x5157), 9);
  auto stats = st ? hh::parse_stats(*st) : std::nullopt;
  if (!stats || stats->cookie != 0x5157) return "HTT statistics answer";
  std::string secs;
  for (const auto& x : stats->sections)
    secs += " type" + std::to_string(x.type) + "/status" + std::to_string(x.status);
  line("<- HTT STATS_CONF cookie=" + hex((uint32_t)stats->cookie) + secs);
  for (const auto& e : w.errors()) return "host saw: " + e;
  return "";
}

// Mode 0 from firmware ready: WLAN configuration, driver mode, HTC (with
// HTT's service 0x300, no credit flow, its own receive buffers) and WMI to
// the ready event, then HTT. "" or the failed step.
inline std::string run_mission(host::ctrl::WlfwClient& client, const Sink& line) {
  host::wmi::WmiBringup& w = wmi_host_end(client, line);
  w.restart();
  host::wmi::BringupOptions bo;
  bo.services = {{0x300, 4, 0x8}};
  std::string f = w.start(bo);
  if (!f.empty()) return f;
  for (const auto& e : w.errors()) return "host saw: " + e;
  const auto& r = *w.ready();
  line("-- WMI ready: status " + std::to_string(r.status) + ", " + std::to_string(w.startup_events().size()) +
       " start-up events, calibration data of " + std::to_string(w.cal_data()->data_len) + " bytes");
  f = run_htt(w, line);
  if (!f.empty()) return f;
  return "";
}

// The endpoint-ping exchange after driver mode 2; "" or the failed step.
inline std::string run_ping(const Options& opt, const Sink& line) {
  using namespace host::htc;
  // Kept for the rest of the process: the firmware's threads outlive the flow.
  if (!g_ping_host) g_ping_host = new PingHost;
  PingHost* h = g_ping_host;
  capture_to(h->ce);
  for (uint32_t p : kTxPipes) h->ce.open(p);
  for (uint32_t p : kRxPipes) {
    h->ce.open(p);
    h->ce.post_rx(p, 32);
  }
  h->htc.set_tx_pipe(0x0001, 0);
  for (uint16_t s : {0x100, 0x101, 0x102, 0x103, 0x104}) h->htc.set_tx_pipe(s, 3);
  h->htc.set_tx_pipe(0x300, 4);
  if (!h->htc.wait_ready()) return "no HTC READY";
  const auto& rd = *h->htc.ready();
  line("<- HTC READY credits=" + std::to_string(rd.credit_count) + " credit_size=" + std::to_string(rd.credit_size) +
       " max_endpoints=" + std::to_string(rd.max_endpoints) + " version=" + std::to_string(rd.version));
  uint8_t ep[6] = {};
  for (uint32_t i = 0; i < 6; i++) {
    line("-> HTC CONNECT service=" + hex(kPingServices[i]) + " rx_buffers=4");
    auto c = h->htc.connect(kPingServices[i], 4 << 8);
    if (!c) return "no CONNECT RESPONSE for service " + hex(kPingServices[i]);
    line("<- HTC CONNECT RESPONSE service=" + hex(c->service) + " status=" + std::to_string(c->status) +
         " endpoint=" + std::to_string(c->endpoint) + " max_msg=" + std::to_string(c->max_msg));
    if (c->status != 0) return "service " + hex(kPingServices[i]) + " refused";
    ep[i] = c->endpoint;
  }
  line("-> HTC SETUP COMPLETE credit_flow=on");
  if (!h->htc.setup_complete()) return "SETUP COMPLETE not sent";

  // A few pings: echoes across and within services, a CRC check and the statistics.
  struct Step {
    uint32_t svc;
    uint8_t dest;
    uint16_t cmd;
    uint32_t len;
    bool crc;
  };
  const Step steps[] = {{0, 0, kPingEcho, 64, false},
                        {0, 4, kPingEcho, 200, false},
                        {1, 1, kPingCheckCrc, 300, true},
                        {1, 1, kPingStats, 0, false},
                        {5, 5, kPingEcho, 100, false}};
  const char* names[] = {"", "ECHO", "RESET", "STATS", "CHECK_CRC", "BURST", "STOP_ECHO"};
  for (const Step& s : steps) {
    PingHdr p;
    p.dest_svc = s.dest;
    p.cmd = s.cmd;
    Bytes payload(s.len);
    for (uint32_t i = 0; i < s.len; i++) payload[i] = (uint8_t)(i * 7 + s.cmd);
    line("-> PING " + std::string(names[s.cmd]) + " service=" + hex(kPingServices[s.svc]) +
         " endpoint=" + std::to_string(ep[s.svc]) + " dest_index=" + std::to_string(s.dest) +
         " payload=" + std::to_string(s.len) + (s.crc ? " crc" : ""));
    if (!h->htc.send(ep[s.svc], ping_encode(p, payload, s.crc))) return "no credit to send the ping";
    h->pump();
    if (h->stalled) return "the firmware did not become idle";
    if (s.cmd == kPingCheckCrc) continue;  // not echoed
    auto m = h->htc.take(ep[s.dest]);
    if (!m) return "no answer to the ping";
    auto d = ping_decode(m->payload);
    if (!d) return "answer shorter than the ping header";
    std::string l = "<- PING " + std::string(names[d->cmd < 7 ? d->cmd : 0]) +
                    " endpoint=" + std::to_string(m->endpoint) + " seq=" + std::to_string(m->seq) +
                    " sent_index=" + std::to_string(d->sent_svc) + " recv_index=" + std::to_string(d->recv_svc) +
                    " bytes=" + std::to_string(m->payload.size());
    if (d->cmd == kPingStats) l += " received=" + std::to_string(d->stat_rx) + " errors=" + std::to_string(d->stat_err);
    if (!m->credits.empty()) {
      l += " credits";
      for (auto [e, c] : m->credits) l += " " + std::to_string(e) + ":" + std::to_string(c);
    }
    line(l);
    if (d->cmd == kPingEcho && Bytes(m->payload.begin() + kPingHdrLen, m->payload.end()) != payload)
      return "echo payload differs";
  }
  if (!h->htc.errors.empty()) return "host HTC saw: " + h->htc.errors.front();
  if (std::string f = capture_close(opt, line); !f.empty()) return f;
  if (std::string f = air_close(opt, line); !f.empty()) return f;
  line("-- endpoint ping done");
  return "";
}

// After the firmware asked for a restart (indication 0x39 taken): the
// acknowledgement 0x3A, firmware ready, the WLAN configuration and the
// driver mode the flow runs in. "" or the failed step.
inline std::string restart_cycle(host::ctrl::WlfwClient& client, uint32_t mode, const Sink& line) {
  using namespace host::ctrl;
  if (!client.request(kRejuvenateAck, build_rejuvenate_ack()).success()) return "REJUVENATE_ACK";
  if (!client.take_indication(kFwReadyInd)) return "FW_READY";
  if (mode == 0) return run_mission(client, line);
  if (!client.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) return "WLAN_CFG";
  if (!client.request(kWlanMode, build_wlan_mode(mode)).success()) return "WLAN_MODE";
  return "";
}

}  // namespace detail

// Runs the flow on a connected-or-not client of the firmware's control
// service (the firmware started, its service registered). Returns "" when
// every step succeeded, otherwise what failed.
inline std::string run_flow(const Options& opt, host::ctrl::WlfwClient& client, const Sink& line) {
  using namespace host::ctrl;
  // The SoC's offload flag, read when WMI init sets the HTT paths up: a
  // property of the SoC the firmware runs on, set before the stack starts
  // (no host message carries it), like the hardware version of prepare().
  if (opt.ipa) wal_soc_ipa_offload_enable = 1;
  // The board file is read before any output is created, so that no output
  // can overwrite it first (path_conflict refuses one path in two roles).
  std::vector<uint8_t> board;
  if (opt.board_path.empty()) {
    board = host::bdf::default_image();
  } else if (!detail::read_file(opt.board_path, board)) {
    return "cannot read board file " + opt.board_path;
  } else if (const std::string w = host::bdf::size_warning(board.size()); !w.empty()) {
    std::fprintf(stderr, "wlan-sim: warning: board file %s: %s\n", opt.board_path.c_str(), w.c_str());
  }
  // A capture file that cannot be written fails before the first step.
  ipa::g_tx_pipe = 0xff;
  detail::g_capture_ipa_descs = 0;
  if (!opt.capture_path.empty()) {
    errno = 0;
    if (!detail::capture_writer()->open(opt.capture_path))
      return "cannot create capture file " + opt.capture_path + (errno ? ": " + std::string(std::strerror(errno)) : "");
  }
  if (!opt.air_path.empty()) {
    errno = 0;
    if (!detail::air_writer()->open(opt.air_path))
      return "cannot create air capture file " + opt.air_path + (errno ? ": " + std::string(std::strerror(errno)) : "");
  }
  BringupOptions bo;
  bo.remote_region = true;
  bo.cal_download_ind = !opt.no_cal_ind;
  BringupResult r = ctrl_bringup_steps(client, bo);
  if (!r.ok) return "bring-up failed at " + r.failure;
  line(std::string("-- bring-up done (remote-region path") +
       (opt.no_cal_ind ? "; indication 0x28 not enabled)" : ")"));

  uint32_t segments = (uint32_t)((board.size() + kSegmentMax - 1) / kSegmentMax);
  line("-- cold start: " + (opt.board_path.empty() ? std::string("default board file") : "board file " + opt.board_path) +
       ", " + std::to_string(board.size()) + " bytes in " +
       std::to_string(segments) + " segments, 16-bit words XOR " + detail::hex(board_file_xor(board)) +
       "; then the calibration report starts the cold-boot calibration in driver mode 5");
  ColdStartOptions cs;
  if (opt.no_cal_ind) {
    cs.held_cal_files = {kHeldCalFile};
    line("-- cold start: the calibration report names calibration file " + std::to_string(kHeldCalFile) +
         " as held; nobody will be told when the firmware asks for it");
  }
  std::string f = ctrl_cold_start(client, board, cs);
  if (f == "BDF_DOWNLOAD") return "cold start failed: the firmware refused the board file (0x25 answered with an error)";
  if (f == "PIN_CONNECT_RESULT") return detail::no_pin_status();
  if (!f.empty()) return "cold start failed at " + f;
  if (opt.no_cal_ind) {
    if (sim::diag_contains("cal fetch"))
      return "the cold-boot calibration asked the host for a calibration file";
    line("-- cold start: calibration file " + std::to_string(kHeldCalFile) + " was never asked for");
  }
  line("-- cold start done: cold-boot calibration ended, pin status 0x2C and firmware ready 0x21 received");

  if (opt.ping) {
    if (!client.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) return "WLAN configuration refused";
    if (!client.request(kWlanMode, build_wlan_mode(2)).success()) return "driver mode 2 refused";
    line("-- driver mode 2: endpoint-ping service started");
    f = detail::run_ping(opt, line);
    if (!f.empty()) return f;
  } else {
    line("-- mission start: WLAN configuration 0x23 and driver mode 0, then HTC and WMI to the ready event");
    f = detail::run_mission(client, line);
    if (!f.empty()) return "mission start failed at " + f;
    if (opt.ipa) {
      f = ipa::run_steps(detail::wmi_host_end(client, line), line);
      if (!f.empty()) return "IP-accelerator steps failed at " + f;
    }
    line("-- mission mode: driver mode 0, WMI ready");
    f = msgsvc::run_steps(line);
    if (!f.empty()) return "message-service steps failed at " + f;
    f = run_vdev_steps(detail::wmi_host_end(client, line), line, true);
    if (!f.empty()) return "vdev steps failed at " + f;
    f = pdev::run_steps(detail::wmi_host_end(client, line), line);
    if (!f.empty()) return "device steps failed: " + f;
  }

  if (opt.rf_chip) {
    // After the start the firmware's RF chip drivers have picked the chip's
    // tables: its variant and process bin come from their own queries.
    const RfChipIdentity c = rf_chip_identity(opt.rf_chip);
    line("-- RF chip: id " + detail::hex(c.id) + " revision " + detail::hex(c.rev) + " package " +
         std::to_string(c.package) + " in the hardware; the capability reports chip id " +
         (r.cap.chip_id ? detail::hex(*r.cap.chip_id) : std::string("none")) + ", RF chip value " +
         (r.cap.rf_chip_value ? std::to_string(*r.cap.rf_chip_value) : std::string("none")) +
         "; the firmware's chip variant " + std::to_string(halphy_rfa_efuse_GetChipVariant(0)) + ", process bin " +
         std::to_string(halphy_rfa_bkp_Op1(0, 0)));
  }

  const uint32_t n = opt.restart_count();
  for (uint32_t i = 1; i <= n; ++i) {
    const std::string tag = "-- restart " + std::to_string(i) + "/" + std::to_string(n);
    line(tag + ": restart requested (subsystem " + std::to_string(kRestartSubsystem) + ", cause " +
         std::to_string(kRestartCause) + ", line " + std::to_string(kRestartLine) + ", function " + kRestartFunction +
         ")");
    // The firmware's own restart request, as its assert path makes it after
    // a failure: no host message asks for a restart, and a failure the host
    // provokes (the recovery-test command, an engine error) takes the restart
    // path only where the platform's recovery flags allow it, which nothing
    // outside the tests sets yet.
    detail::air_flush();
    plat_set_rejuvenate_signal(kRestartSubsystem, kRestartCause, kRestartLine, kRestartFunction);
    if (!sim::wait_idle(kIdleWaitMs)) return "the firmware did not become idle after the restart request";
    auto ind = client.take_indication(kRejuvenateInd);
    if (!ind) return "no restart indication 0x39";
    auto ri = parse_rejuvenate_ind(*ind);
    if (!ri) return "malformed restart indication 0x39";
    if (ri->subsystem != kRestartSubsystem || ri->cause != kRestartCause || ri->line != kRestartLine ||
        ri->function_name != std::string(kRestartFunction))
      return "restart indication 0x39 does not carry the request's cause";
    line(tag + ": indication 0x39 cause=" + std::to_string(*ri->cause) + " subsystem=" +
         std::to_string(*ri->subsystem) + " line=" + std::to_string(*ri->line) + " function=" + *ri->function_name +
         "; acknowledging with 0x3A (the stack is torn down, its data restored)");
    f = detail::restart_cycle(client, opt.driver_mode(), line);
    if (!f.empty()) return "restart " + std::to_string(i) + " failed at " + f;
    line(tag + " done: firmware ready again, WLAN configuration and driver mode " + std::to_string(opt.driver_mode()) +
         " accepted" + (opt.ping ? " (the pings ran before the first restart)" : ", WMI ready again"));
  }
  f = detail::capture_close(opt, line);
  if (!f.empty()) return f;
  f = detail::air_close(opt, line);
  if (!f.empty()) return f;

  if (sim::fatal_count() != 0) return "the firmware stopped with a fatal error";
  line("-- all steps done");
  return "";
}

}  // namespace wlan_sim

// The host driver's mode-0 bring-up of WMI (see wmi_bringup.h).
#include "wmi/wmi_bringup.h"

#include <cstdio>

#include "core/sim_core.h"
#include "ctrl/ctrl_bdf.h"
#include "wmi/wmi_host_mgmt.h"
#include "wmi/wmi_host_pdev.h"
#include "wmi/wmi_host_peer.h"
#include "wmi/wmi_host_roam.h"
#include "wmi/wmi_host_vdev.h"
#include "wmi/wmi_host_wow.h"

namespace host::wmi {

namespace {
using namespace host::ctrl;

// Brings the link up in steps, each returning an empty string or the reason it failed, so that
// start() and boot() can chain them and stop at the first failure. Received frames go from the
// copy engine's pipes into HTC, and take_received() then drains the connected endpoints, parses
// the WMI events, records the start-up ones and queues them. Commands go the other way through
// send(), which pumps while it waits for a credit. Most steps wait by pumping a fixed number of
// times and looking at the recorded state again. The order is mode_request(), connect(), init(),
// and restart() clears the HTC and WMI state for another run.
constexpr uint32_t kIdleWaitMs = 5000;
constexpr int kPumpRounds = 3;        // idle waits per pump
constexpr int kStartupRounds = 8;     // pumps for the start-up events
constexpr int kCreditRounds = 4;      // pumps for a credit
constexpr uint32_t kMaxWmiRxBufs = 32;
constexpr uint8_t kHtcNeedCredits = 0x01;  // header flag: the host asks for a credit report

// The typical configuration's pipes (WlanCfgReq::typical): host to target
// 0 control, 3 WMI, 4 HTT; target to host 1 HTT, 2 control and WMI, 11
// packet log.
constexpr uint32_t kTxPipes[] = {0, 3, 4};
constexpr uint32_t kRxPipes[] = {1, 2, 11};
constexpr uint32_t kCtrlTxPipe = 0, kWmiTxPipe = 3;
constexpr uint32_t kRxPosted = 32;
constexpr uint16_t kSvcCtrl = 0x0001;

// The services that announce the optional start-up events.
constexpr uint32_t kSvcExtReady = 77, kSvcExt2Ready = 220;

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

bool has(const std::vector<wmi_host::Event>& evs, uint32_t id) {
  for (const auto& e : evs)
    if (e.id == id) return true;
  return false;
}
}  // namespace

namespace {
// The copy-engine host ends made so far: the engines' model keeps their
// buffers posted for the rest of the process, so they are never freed.
host::ce::CeHost* kept_ce_host() {
  // The vector is on the heap and never deleted, so no static destructor touches the host ends at
  // process exit. Each call adds a new one, so every WmiBringup has its own.
  static auto* kept = new std::vector<host::ce::CeHost*>;
  kept->push_back(new host::ce::CeHost);
  return kept->back();
}
}  // namespace

// ce_ is set before restart() runs, and restart() does the rest of the set-up, so a new object and
// a restarted one begin in the same HTC and WMI state.
WmiBringup::WmiBringup(WlfwClient& client, Sink line) : client_(client), line_(std::move(line)), ce_(kept_ce_host()) {
  restart();
}

void WmiBringup::prepare() {
  host::ce::connect_target_interrupts();
  host::ce::make_remote_region(host::ctrl::BringupOptions().region_size);
}

// Both callbacks capture this, so the object must stay at its address while htc_ lives. posted_ is
// deliberately not reset: ce_ survives a restart with its buffers still posted.
void WmiBringup::restart() {
  htc_ = std::make_unique<host::htc::HtcHost>(
      [this](uint32_t pipe, const host::htc::Bytes& f) { return ce_->send(pipe, f.data(), (uint32_t)f.size()); },
      [this] { pump(); });
  htc_->set_tx_pipe(kSvcCtrl, kCtrlTxPipe);
  htc_->set_tx_pipe(kSvcWmi, kWmiTxPipe);
  // 0xff marks an endpoint as not connected; take_received() and send() test for it.
  wmi_ep_ = pktlog_ep_ = 0xff;
  pktlog_rx_.clear();
  queue_.clear();
  startup_.clear();
  service_ready_.reset();
  service_available_.reset();
  ready_.reset();
  cal_data_.reset();
  ready_count_ = cal_count_ = 0;
  bad_events_.clear();
}

// One pass may not be enough, since handling a frame can set off more traffic; hence three idle
// waits, each followed by 1 us of virtual time. HtcHost also gets this function as its wait
// callback, so it can run in the middle of a connect.
void WmiBringup::pump() {
  for (int round = 0; round < kPumpRounds; round++) {
    if (!sim::wait_idle(kIdleWaitMs)) stalled_ = true;
    // The receive ticks travel with the frame, so an event later carries the time of its arrival
    // and not that of its parsing.
    for (uint32_t p : kRxPipes)
      for (auto& m : ce_->reap_rx(p)) htc_->on_frame(p, m.bytes.data(), m.bytes.size(), m.ticks);
    for (uint32_t p : kTxPipes) ce_->reap_tx(p);
    sim::clock_advance_us(1);
  }
  take_received();
}

void WmiBringup::poll() {
  if (!sim::wait_idle(kIdleWaitMs)) stalled_ = true;
  for (uint32_t p : kRxPipes)
    for (auto& m : ce_->reap_rx(p)) htc_->on_frame(p, m.bytes.data(), m.bytes.size(), m.ticks);
  for (uint32_t p : kTxPipes) ce_->reap_tx(p);
  take_received();
}

namespace {
// One line for event `e`: the vdev, peer, management-frame and device
// events by their decoded fields (the wake-up event too), the rest as the
// generic decoder gives them.
std::string describe_event(const wmi_host::Event& e) {
  // Each of these describers returns an empty string for an event it does not handle, so the first
  // non-empty line wins.
  for (auto d : {wmi_host::describe_vdev, wmi_host::describe_peer, wmi_host::describe_mgmt})
    if (std::string l = d(e); !l.empty()) return l;
  if (auto h = wmi_host::parse_pdev_hw_mode_resp(e))
    return "WMI PDEV_SET_HW_MODE_RESP: status " + std::to_string(h->status) + " mode " + std::to_string(h->index) +
           ", " + std::to_string(h->vdevs.size()) + " vdevs";
  if (auto r = wmi_host::parse_pdev_resume(e)) return "WMI PDEV_RESUME: pdev " + std::to_string(*r);
  if (auto t = wmi_host::parse_thermal_temperature(e)) return "WMI THERMAL_TEMPERATURE: " + std::to_string(*t);
  if (auto l = wmi_host::parse_roam_scan_channel_list(e))
    return "WMI ROAM_SCAN_CHANNEL_LIST: vdev " + std::to_string(l->vdev) + " reason " + std::to_string(l->reason) + ", " +
           std::to_string(l->freqs.size()) + " channels";
  // A roam event that does not parse falls through to the later checks and can still get the
  // generic line.
  if (e.id == wmi_host::WMI_ROAM_EVENTID_HOST)
    if (auto r = wmi_host::parse_roam_event(e))
      return "WMI ROAM_EVENT: vdev " + std::to_string(r->vdev) + " reason " + std::to_string(r->reason) + " rssi " +
             std::to_string(r->rssi) + " notification " + std::to_string(r->notif) + " parameter " +
             std::to_string(r->param);
  if (e.id == wmi_host::WMI_ROAM_STATS_EVENTID_HOST)
    if (auto st = wmi_host::parse_roam_stats(e))
      return "WMI ROAM_STATS: vdev " + std::to_string(st->vdev) + ", " + std::to_string(st->records.size()) +
             " records, " + std::to_string(st->chan_mhz.size()) + " channels, " + std::to_string(st->frames.size()) +
             " frames";
  if (auto w = wmi_host::parse_wow_wakeup(e))
    return "WMI WOW_WAKEUP_HOST: vdev " + std::to_string(w->vdev) + " reason " + std::to_string(w->reason) +
           ", wake packet of " + std::to_string(w->packet.size()) + " bytes";
  return wmi_host::describe(e);
}
}  // namespace

void WmiBringup::take_received() {
  if (pktlog_ep_ != 0xff)
    while (auto m = htc_->take(pktlog_ep_)) {
      pktlog_msgs_++;
      pktlog_rx_.push_back(std::move(m->payload));
    }
  // Until WMI is connected its messages are left with htc_. connect() calls this function again
  // after the set-up completion to collect them.
  if (wmi_ep_ == 0xff) return;
  while (auto m = htc_->take(wmi_ep_)) {
    wmi_host::Event e = wmi_host::parse_event(m->payload.data(), m->payload.size());
    e.rx_ticks = m->ticks;
    say("<- " + describe_event(e));
    // A malformed event is printed and recorded for errors(), but it changes no state and is never
    // queued, so wait_event() cannot return it.
    if (!e.ok) {
      bad_events_.push_back(hex(e.id) + ": " + e.error);
      continue;
    }
    switch (e.id) {
      // continue acts on the while loop and skips the push_back below, whereas break only leaves
      // the switch and lets the event be queued.
      case wmi_host::WMI_DEBUG_MESG_EVENTID: debug_log_events_++; continue;
      case wmi_host::WMI_SERVICE_READY_EVENTID: service_ready_ = wmi_host::parse_service_ready(e); break;
      case wmi_host::WMI_SERVICE_AVAILABLE_EVENTID: service_available_ = wmi_host::parse_service_available(e); break;
      case wmi_host::WMI_READY_EVENTID:
        ready_ = wmi_host::parse_ready(e);
        // The count lets init() tell a new ready event from one that an earlier init left in
        // ready_.
        ready_count_++;
        break;
      case wmi_host::WMI_PDEV_COLD_BOOT_CAL_DATA_EVENTID:
        cal_data_ = wmi_host::parse_cal_data(e);
        cal_count_++;
        break;
      default: break;
    }
    queue_.push_back(std::move(e));
  }
}

// Both sources start empty after restart(), so the list covers only the time since then.
std::vector<std::string> WmiBringup::errors() const {
  std::vector<std::string> all;
  for (const auto& e : bad_events_) all.push_back("WMI event " + e);
  for (const auto& e : htc_->errors) all.push_back("HTC: " + e);
  return all;
}

std::string WmiBringup::to_fw_ready(const BringupOptions& opt) {
  // Works on a copy because the remote-region path is forced on whatever the caller set.
  BringupOptions o = opt;
  o.ctrl.remote_region = true;
  BringupResult r = ctrl_bringup_steps(client_, o.ctrl);
  if (!r.ok) return "bring-up failed at " + r.failure;
  if (!o.board.empty() && !download_bdf(client_, 0, o.board).success()) return "BDF_DOWNLOAD";
  // Calibration file 0 to 4 not held: the cold-boot calibration runs and
  // ends with firmware ready.
  if (!client_.request(kCalReport, MsgWriter().tlv(0x01, ValueWriter().count(0, 5)).bytes()).success())
    return "CAL_REPORT";
  if (!sim::wait_idle(kIdleWaitMs)) return "the firmware did not become idle after the calibration report";
  ctrl_cold_boot_cal_wait();
  if (!client_.take_indication(kFwReadyInd)) return "FW_READY";
  return "";
}

std::string WmiBringup::mode_request(uint32_t mode) {
  if (!client_.request(kWlanCfg, build_wlan_cfg(WlanCfgReq::typical())).success()) return "WLAN_CFG";
  if (!client_.request(kWlanMode, build_wlan_mode(mode)).success()) return "WLAN_MODE";
  // The mode switch powered the core up afresh: the host enables its side
  // of the engines again; its receive buffers stay posted from the first time.
  for (uint32_t p : kTxPipes) ce_->open(p);
  for (uint32_t p : kRxPipes) ce_->open(p);
  // The three receive pipes get 32 buffers each, 96 in all, once in the life of this object.
  // Without the flag a mode request after restart() would post another 96 on top of those still
  // there.
  if (!posted_)
    for (uint32_t p : kRxPipes) ce_->post_rx(p, kRxPosted);
  posted_ = true;
  return "";
}

// The high byte of flags is the number of receive buffers asked for: 0x2000 asks for 32. *ep is
// written only on status 0, so a refused service leaves its endpoint at 0xff. With a null ep the
// endpoint is found later through endpoint_of().
std::string WmiBringup::connect_one(uint16_t service, uint16_t flags, uint8_t* ep) {
  say("-> HTC CONNECT service=" + hex(service) + " rx_buffers=" + std::to_string(flags >> 8));
  auto c = htc_->connect(service, flags);
  if (!c) return "no CONNECT RESPONSE for service " + hex(service);
  say("<- HTC CONNECT RESPONSE service=" + hex(c->service) + " status=" + std::to_string(c->status) +
      " endpoint=" + std::to_string(c->endpoint) + " max_msg=" + std::to_string(c->max_msg));
  if (c->status != 0) return "service " + hex(service) + " refused with status " + std::to_string(c->status);
  if (ep) *ep = c->endpoint;
  return "";
}

// Looks at the state before each pump, so events that connect() has already taken cost no further
// wait.
std::string WmiBringup::wait_startup_events() {
  // Service available and service ready always come; the two extended
  // events when service ready (77) and service available (220) announce them.
  for (int i = 0; i < kStartupRounds; i++) {
    const bool base = service_ready_ && service_available_;
    // base comes first in both conditions because it guards the dereference of the optionals;
    // until both base events are in, neither extended event is asked for.
    const bool want_ext = base && wmi_host::service_ready_has(*service_ready_, kSvcExtReady);
    const bool want_ext2 = base && service_available_->has(kSvcExt2Ready);
    // A copy, so the start-up events stay in queue_ for take_events().
    std::vector<wmi_host::Event> seen(queue_.begin(), queue_.end());
    if (base && (!want_ext || has(seen, wmi_host::WMI_SERVICE_READY_EXT_EVENTID)) &&
        (!want_ext2 || has(seen, wmi_host::WMI_SERVICE_READY_EXT2_EVENTID))) {
      startup_ = seen;
      return "";
    }
    pump();
  }
  if (!service_available_) return "no service available event";
  if (!service_ready_) return "no service ready event";
  return "the extended service-ready events did not all come";
}

std::string WmiBringup::connect(const BringupOptions& opt) {
  if (!htc_->wait_ready()) return "no HTC READY";
  const auto& rd = *htc_->ready();
  say("<- HTC READY credits=" + std::to_string(rd.credit_count) + " credit_size=" + std::to_string(rd.credit_size) +
      " max_endpoints=" + std::to_string(rd.max_endpoints) + " version=" + std::to_string(rd.version));
  // READY counts the receive buffers pooled so far; the control endpoint
  // keeps one of them, the rest can go to WMI.
  if (rd.credit_count < 2) return "HTC READY announced " + std::to_string(rd.credit_count) + " receive buffers";
  uint32_t want = rd.credit_count - 1u;
  if (want > kMaxWmiRxBufs) want = kMaxWmiRxBufs;
  // The buffer count goes into bits 8 to 15. A READY with 20 credits asks for 19, flags 0x1300;
  // one with 64 gives 63, is capped to 32 and sends 0x2000.
  std::string f = connect_one(kSvcWmi, (uint16_t)(want << 8), &wmi_ep_);
  if (!f.empty()) return f;
  // The assignment runs only when the packet log is wanted; otherwise f keeps the empty string of
  // the WMI connect.
  if (opt.pktlog && !(f = connect_one(kSvcPktlog, 0, &pktlog_ep_)).empty()) return f;
  for (const ServiceConnect& s : opt.services) {
    // The transmit pipe is set first, so it is already known when the service gets its endpoint.
    htc_->set_tx_pipe(s.service, s.tx_pipe);
    if (!(f = connect_one(s.service, s.flags, nullptr)).empty()) return f;
  }
  say("-> HTC SETUP COMPLETE credit_flow=on");
  if (!htc_->setup_complete()) return "SETUP COMPLETE not sent";
  take_received();
  return wait_startup_events();
}

std::string WmiBringup::init(const wmi_host::InitCmd& cmd) {
  // The counts are taken before sending because send() pumps itself, and the ready event may
  // already have arrived when it returns.
  const uint32_t readies = ready_count_, cals = cal_count_;
  say("-> WMI INIT vdevs=" + std::to_string(cmd.cfg.get(wmi_host::kCfgVdevs)) +
      " peers=" + std::to_string(cmd.cfg.get(wmi_host::kCfgPeers)) + " chunks=" + std::to_string(cmd.chunks.size()) +
      (cmd.hw_mode ? " hw_mode=" + std::to_string(*cmd.hw_mode) : std::string()) +
      " band_to_mac=" + std::to_string(cmd.band_to_mac.size()));
  if (!send(wmi_host::build_init(cmd))) return "no credit to send WMI init";
  for (int i = 0; i < kStartupRounds && ready_count_ == readies; i++) pump();
  if (ready_count_ == readies) return "no ready event";
  // The calibration data follows the ready event of the first accepted init.
  if (cals == 0)
    for (int i = 0; i < kCreditRounds && cal_count_ == cals; i++) pump();
  return "";
}

std::string WmiBringup::start(const BringupOptions& opt) {
  std::string f = mode_request(opt.driver_mode);
  if (!f.empty()) return f;
  if (!(f = connect(opt)).empty()) return f;
  if (!(f = init(opt.init)).empty()) return f;
  // init() accepts a ready event of any status, so the status is judged here.
  if (ready_->status != 0) return "ready with status " + std::to_string(ready_->status);
  if (!cal_data_) return "no calibration data event";
  if (stalled_) return "the firmware did not become idle";
  return "";
}

std::string WmiBringup::boot(const BringupOptions& opt) {
  std::string f = to_fw_ready(opt);
  return f.empty() ? start(opt) : f;
}

// True means the command was handed to HTC, not that the firmware accepted it. With no credit it
// pumps up to four times before giving up, and those pumps may queue events.
bool WmiBringup::send(const std::vector<uint8_t>& cmd) {
  if (wmi_ep_ == 0xff) return false;
  for (int i = 0; i < kCreditRounds && htc_->credits(wmi_ep_) <= 0; i++) pump();
  if (htc_->credits(wmi_ep_) <= 0) return false;
  // The last credit asks for a report, so that the buffer's return is told
  // even when no event follows.
  const uint8_t flags = htc_->credits(wmi_ep_) == 1 ? kHtcNeedCredits : 0;
  if (!htc_->send(wmi_ep_, cmd, flags)) return false;
  // Lets the firmware handle the command at once, so a prompt answer is already queued when the
  // caller looks for it.
  pump();
  return true;
}

// Does not pump: it returns what has already reached HTC or the queue and gives the firmware no
// time to send more.
std::vector<wmi_host::Event> WmiBringup::take_events() {
  take_received();
  std::vector<wmi_host::Event> out(queue_.begin(), queue_.end());
  queue_.clear();
  return out;
}

std::optional<wmi_host::Event> WmiBringup::wait_event(uint32_t id, int rounds, uint32_t wait_us) {
  constexpr uint32_t kStepUs = 10000;
  // Takes the oldest event with this id and leaves the others queued in order. erase() invalidates
  // the iterator, hence the immediate return.
  const auto take = [&]() -> std::optional<wmi_host::Event> {
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
      if (it->id == id) {
        wmi_host::Event e = std::move(*it);
        queue_.erase(it);
        return e;
      }
    return std::nullopt;
  };
  for (int i = 0; i <= rounds; i++) {
    // The first pass only looks at what is already there, so rounds = 8 means one look and then up
    // to eight pumps.
    if (i) pump();
    else take_received();
    if (auto e = take()) return e;
  }
  // The default 3000000 us gives 300 steps of 10 ms. Each pump adds 3 us that waited does not
  // count, and a wait_us that is not a multiple of the step is rounded up: 15000 takes two steps.
  // Zero skips this stage.
  for (uint32_t waited = 0; waited < wait_us; waited += kStepUs) {
    sim::clock_advance_us(kStepUs);
    pump();
    if (auto e = take()) return e;
  }
  return std::nullopt;
}

}  // namespace host::wmi

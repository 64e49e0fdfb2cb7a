// The host driver's bring-up of WMI in driver mode 0 (or 1), shared by
// wlan-sim and the end-to-end tests.
//
// From a registered control service to the WMI ready event:
//   1. control service: connect, indication registration, the remote-region
//      path, the capability query (host/ctrl/ctrl_bringup.h); the
//      calibration report, which runs the cold-boot calibration in driver
//      mode 5 and ends with firmware ready (0x21);
//   2. the WLAN configuration (0x23, the typical pipe and service maps) and
//      the driver mode (0x22);
//   3. HTC: READY, CONNECT 0x100 (WMI) asking for the receive buffers READY
//      announced less the one the control endpoint keeps, CONNECT 0x600
//      (packet log, target to host only, no buffers) and any further
//      services the caller names, SETUP COMPLETE;
//   4. the start-up events of the set-up completion: service available
//      (0x3), service ready (0x1), the extended service ready (0x4009) when
//      service 77 is announced and the second one (0x4022) when service 220
//      is;
//   5. WMI init (0x1), answered by ready (0x2) and the cold-boot calibration
//      data (0x401f).
// Every step is bounded: the host lets the firmware run until it is idle
// (virtual clock) a fixed number of times and then gives up with the name
// of the step. Each HTC step and each WMI event is printed as one line.
//
// After ready the class carries on as the host's WMI end: send a command
// (waiting for a credit, asking for a credit report when it uses the last
// one), take the events received so far, wait for an event of an id.
// Debug-log events (0x1d011) are printed and counted but not queued.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bdf/bdf_image.h"
#include "ce/ce_host.h"
#include "ctrl/ctrl_bringup.h"
#include "ctrl/wlfw_client.h"
#include "htc/htc_host.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_init.h"

namespace host::wmi {

constexpr uint16_t kSvcWmi = 0x100;
constexpr uint16_t kSvcPktlog = 0x600;

// A further HTC service to connect before SETUP COMPLETE (HTT, for
// example: {0x300, 4}). HTC's pooled receive buffers all go to WMI, so such
// a service asks for none (flags bits 8-15 clear) and posts its own at set-up
// completion; what it sends arrives on pipes 1 and 11, which pump() reaps,
// and is taken with htc().take(endpoint).
struct ServiceConnect {
  uint16_t service = 0;
  uint32_t tx_pipe = 0;       // the host-to-target pipe of the typical configuration
  uint16_t flags = 0;         // connection flags
};

struct BringupOptions {
  uint32_t driver_mode = 0;                       // 0 or 1
  host::ctrl::BringupOptions ctrl;                // the remote-region path is always taken
  wmi_host::InitCmd init = wmi_host::InitCmd::typical();
  bool pktlog = true;                             // CONNECT 0x600 as well
  std::vector<ServiceConnect> services;           // connected after 0x100 and 0x600
  // The board-data file downloaded before the calibration report (empty: none).
  std::vector<uint8_t> board = host::bdf::default_image();
};

class WmiBringup {
 public:
  using Sink = std::function<void(const std::string&)>;

  // `client` is the host's control-service client (connected by step 1 if
  // it is not); `line` gets every printed line (may be empty).
  explicit WmiBringup(host::ctrl::WlfwClient& client, Sink line = {});

  // Before the firmware starts: the copy engines' interrupts wired to the
  // platform and the host's remote region made.
  static void prepare();

  // Steps 1 to 5. "" or the failed step; a ready event with a non-zero
  // status fails too.
  std::string boot(const BringupOptions& opt = {});
  // Step 1 alone: to firmware ready.
  std::string to_fw_ready(const BringupOptions& opt = {});
  // From firmware ready: steps 2 to 5.
  std::string start(const BringupOptions& opt = {});
  // Step 2: the WLAN configuration and the driver mode request.
  std::string mode_request(uint32_t mode);
  // Steps 3 and 4 (after the driver-mode switch). The start-up events stay
  // queued for take_events.
  std::string connect(const BringupOptions& opt = {});
  // Step 5: sends `cmd` and waits for a ready event (whatever its status;
  // see ready()) and, after the first init, the calibration data. The
  // events stay queued.
  std::string init(const wmi_host::InitCmd& cmd);
  // After a firmware restart: the HTC and WMI state of the host start over
  // (the copy-engine host end and its posted buffers stay). Then
  // mode_request, connect and init again, or start.
  void restart();

  // ---- the host's WMI end --------------------------------------------------------
  // Sends a WMI command (header word and TLVs); false when no credit came.
  bool send(const std::vector<uint8_t>& cmd);
  // The WMI events received and not yet taken, oldest first.
  std::vector<wmi_host::Event> take_events();
  // Pumps until an event `id` is queued and takes it (the first one);
  // nullopt when none came. When `rounds` pumps bring nothing the host
  // waits on, as a driver does: time moves 10 ms at a time for at most
  // `wait_us` (a vdev start is answered when the scheduler gives the
  // channel, which may be after the stretch it serves now).
  std::optional<wmi_host::Event> wait_event(uint32_t id, int rounds = 8, uint32_t wait_us = 3000000);
  // Lets the firmware run until idle and takes what it sent.
  void pump();
  // One round of pump: waits until the firmware is idle once and takes
  // what it sent, without moving the clock (a host polling its rings).
  void poll();

  // ---- what the bring-up saw --------------------------------------------------------
  const std::vector<wmi_host::Event>& startup_events() const { return startup_; }
  const std::optional<wmi_host::ServiceReady>& service_ready() const { return service_ready_; }
  const std::optional<wmi_host::ServiceAvailable>& service_available() const { return service_available_; }
  const std::optional<wmi_host::Ready>& ready() const { return ready_; }
  const std::optional<wmi_host::CalData>& cal_data() const { return cal_data_; }
  uint32_t ready_count() const { return ready_count_; }
  uint32_t debug_log_events() const { return debug_log_events_; }
  // Events the host could not accept (malformed), and the HTC host's errors.
  std::vector<std::string> errors() const;
  bool stalled() const { return stalled_; }

  host::ce::CeHost& ce() { return *ce_; }
  host::htc::HtcHost& htc() { return *htc_; }
  host::ctrl::WlfwClient& client() { return client_; }
  uint8_t wmi_endpoint() const { return wmi_ep_; }
  uint8_t pktlog_endpoint() const { return pktlog_ep_; }
  // The endpoint of a further service of BringupOptions::services (0xff
  // when it was not connected).
  uint8_t endpoint_of(uint16_t service) const { return htc_->endpoint_of(service); }
  // Messages received on the packet-log endpoint, and those not yet taken
  // (their payloads, oldest first).
  uint32_t pktlog_messages() const { return pktlog_msgs_; }
  std::vector<std::vector<uint8_t>> take_pktlog() {
    std::vector<std::vector<uint8_t>> r;
    r.swap(pktlog_rx_);
    return r;
  }

 private:
  void say(const std::string& l) const {
    if (line_) line_(l);
  }
  void take_received();
  std::string connect_one(uint16_t service, uint16_t flags, uint8_t* ep);
  std::string wait_startup_events();

  host::ctrl::WlfwClient& client_;
  Sink line_;
  // Kept for the rest of the process: the firmware's threads and the
  // copy-engine model outlive the flow.
  host::ce::CeHost* ce_;
  std::unique_ptr<host::htc::HtcHost> htc_;
  bool posted_ = false;
  bool stalled_ = false;
  uint8_t wmi_ep_ = 0xff, pktlog_ep_ = 0xff;
  std::deque<wmi_host::Event> queue_;
  std::vector<wmi_host::Event> startup_;
  std::optional<wmi_host::ServiceReady> service_ready_;
  std::optional<wmi_host::ServiceAvailable> service_available_;
  std::optional<wmi_host::Ready> ready_;
  std::optional<wmi_host::CalData> cal_data_;
  uint32_t ready_count_ = 0, cal_count_ = 0, debug_log_events_ = 0, pktlog_msgs_ = 0;
  std::vector<std::vector<uint8_t>> pktlog_rx_;
  std::vector<std::string> bad_events_;
};

}  // namespace host::wmi

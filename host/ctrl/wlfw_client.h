// Host end of the firmware's control service (service 0x45): connects,
// sends requests, checks every response header and collects indications.
// The message ids, layouts and error codes are the service's, written here
// from its description and not taken from the firmware's headers.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sim_xri.h"
#include "ctrl/wlfw_tlv.h"

namespace host::ctrl {

constexpr uint32_t kWlfwServiceId = 0x45;

enum MsgId : uint16_t {
  kIndRegister = 0x20,
  kFwReadyInd = 0x21,
  kWlanMode = 0x22,
  kWlanCfg = 0x23,
  kCap = 0x24,
  kBdfDownload = 0x25,
  kCalReport = 0x26,
  kMsaReadyInd = 0x2B,
  kPinConnectResultInd = 0x2C,
  kMsaInfo = 0x2D,
  kMsaReady = 0x2E,
  kIni = 0x2F,
  kVbatt = 0x32,
  kMacAddr = 0x33,
  kHostCap = 0x34,
  kRequestMemInd = 0x35,
  kRespondMem = 0x36,
  kFwMemReadyInd = 0x37,
  kColdBootCalDoneInd = 0x38,
  kRejuvenateInd = 0x39,
  kRejuvenateAck = 0x3A,
  kFeatureMask = 0x3B,
  kDataUpload = 0x42,
  kShutdown = 0x43,
};

enum ErrCode : uint16_t {
  kErrNone = 0,
  kErrInvalidArg = 0x30,
  kErrRegionTooSmall = 0x44,
  kErrInvalidState = 0x5A,
  kErrBringupFailed = 0x77,
};

// Name of a message id ("IND_REGISTER", ...), or "MSG_0xNN".
std::string msg_name(uint16_t id);

struct Response {
  bool delivered = false;  // the service took the request
  bool decoded = false;    // the message service decoded it (false: it answered itself)
  int cb_result = -1;      // the service's callback result
  bool answered = false;   // a response came back
  bool header_ok = false;  // header TLV 0x02 present and well formed
  uint16_t result = 0;
  uint16_t error = 0;
  std::vector<Tlv> tlvs;   // every TLV of the response
  std::string problem;     // what was wrong with the response, when anything
  bool success() const { return answered && header_ok && result == 0; }
  bool failed_with(uint16_t err) const { return answered && header_ok && result == 1 && error == err; }
};

struct Indication {
  uint16_t id = 0;
  bool parsed = false;
  std::vector<Tlv> tlvs;
  Bytes raw;
};

// One readable line per message: "-> REQ ...", "<- RESP ...", "<- IND ...".
std::string describe_request(uint16_t id, const Bytes& body);
std::string describe_response(uint16_t id, const Response& r);
std::string describe_indication(const Indication& ind);

class WlfwClient {
 public:
  // Each request, response and indication is handed to `sink` as one line.
  explicit WlfwClient(std::function<void(const std::string&)> sink = nullptr) : sink_(std::move(sink)) {}
  ~WlfwClient();
  WlfwClient(const WlfwClient&) = delete;
  WlfwClient& operator=(const WlfwClient&) = delete;

  // Connects to the service instance; false when there is none or it refused
  // (connect_result() then gives the negative callback result).
  bool connect(uint32_t instance = 0);
  void disconnect();
  bool connected() const { return conn_ > 0; }
  int connect_result() const { return connect_rc_; }
  int conn_id() const { return conn_; }

  // Sends one request and waits until the firmware is idle again.
  Response request(uint16_t id, const Bytes& body);
  // Indications that arrived so far, oldest first; taken out of the queue.
  std::vector<Indication> take_indications();
  // The first waiting indication with this id (taken out), if any.
  std::optional<Indication> take_indication(uint16_t id);

 private:
  void collect();
  // Parses, prints and keeps one indication.
  void record_indication(const sim::XriHostMsg& m);
  static void check_response(const Bytes& bytes, Response& r);
  void emit(const std::string& line);
  std::function<void(const std::string&)> sink_;
  int conn_ = 0;
  int connect_rc_ = 0;
  std::vector<Indication> inds_;
};

// ---- request builders --------------------------------------------------------------------
struct IndRegisterReq {
  std::optional<uint8_t> fw_ready, cal_download, cal_upload, msa_ready, pin_connect_result;
  std::optional<uint32_t> client_id;
  std::optional<uint8_t> request_mem, fw_mem_ready, cold_boot_cal_done;
  std::optional<uint32_t> rejuvenate;
  // Every indication the bring-up uses enabled.
  static IndRegisterReq all(uint32_t client_id);
};
Bytes build_ind_register(const IndRegisterReq& r);

struct HostCapReq {
  std::optional<uint32_t> num_clients;
  std::optional<uint8_t> kvns_core_disabled;
};
Bytes build_host_cap(const HostCapReq& r);

Bytes build_msa_info(uint64_t addr, uint32_t size);

struct MemSegResp {
  uint64_t addr;
  uint32_t size;
  uint32_t type;
  uint8_t restore;
};
Bytes build_respond_mem(const std::vector<MemSegResp>& segs);

struct PipeCfg {
  uint32_t pipe, dir, entries, nbytes_max, flags;
};
struct SvcCfg {
  uint32_t service, dir, pipe;
};
struct WlanCfgReq {
  std::optional<std::string> host_version;
  std::optional<std::vector<PipeCfg>> pipes;
  std::optional<std::vector<SvcCfg>> services;
  std::optional<std::vector<std::pair<uint16_t, uint16_t>>> shadow;
  std::optional<std::vector<uint32_t>> shadow_v2;
  // The pipe configuration and service map a host driver sends by default.
  static WlanCfgReq typical();
};
Bytes build_wlan_cfg(const WlanCfgReq& r);
Bytes build_wlan_mode(uint32_t mode, std::optional<uint8_t> hw_debug = std::nullopt);
Bytes build_feature_mask(std::optional<uint64_t> mask);
Bytes build_data_upload(uint32_t seq);
Bytes build_shutdown(std::optional<uint8_t> flag);
Bytes build_vbatt(uint64_t microvolts);
Bytes build_mac_addr(const uint8_t mac[6]);

// ---- decoders ----------------------------------------------------------------------------
struct MemPart {
  uint64_t offset;
  uint32_t size;
  uint8_t secure;
};
struct MemSeg {
  uint32_t size;
  uint32_t type;
  std::vector<MemPart> parts;
};
// The segments of a memory-request indication; nullopt when malformed.
std::optional<std::vector<MemSeg>> parse_request_mem(const Indication& ind);
// The parts of a remote-region information response; nullopt when malformed.
std::optional<std::vector<MemPart>> parse_msa_info(const Response& r);

struct CapInfo {
  std::optional<uint32_t> chip_id, chip_family, board_id, soc_id, fw_version, rf_chip_value;
  std::string build_time, build_id;
};
std::optional<CapInfo> parse_cap(const Response& r);

}  // namespace host::ctrl

// Host-side clients of the WLAN service (0x39) and the location service
// (0x3a) over the message service's host edge (sim_xri.h). Messages are
// encoded and decoded here from the services' layouts, independently of
// the firmware's own tables.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ctrl/wlfw_tlv.h"

namespace host::wls {

using Bytes = std::vector<uint8_t>;

// The answer to one request.
struct Answer {
  bool delivered = false;  // the service took it
  bool answered = false;   // a response came back
  int cb_result = -1;      // the service's request callback
  uint16_t result = 0xffff, error = 0xffff;
  std::vector<host::ctrl::Tlv> tlvs;
  std::optional<uint32_t> u32(uint8_t type) const;
  std::optional<std::string> str(uint8_t type) const;
  bool ok() const { return answered && result == 0; }
};

struct Bss {
  std::array<uint8_t, 6> bssid{};
  Bytes ssid;
  uint32_t c = 0, d = 0;
};
struct ChanSet {
  std::string country;
  std::vector<uint16_t> freqs;
};
using ReportEntry = std::array<uint32_t, 7>;

struct ConnInfo {
  uint8_t a = 0;
  int8_t b = 0;
  std::array<uint8_t, 3> country{};
  uint32_t c = 0;
  std::array<uint8_t, 6> bssid{};
  Bytes ssid;
};
struct WlanReport {
  uint8_t t1 = 1, t2 = 1;
  std::optional<std::pair<uint8_t, uint32_t>> conn_state;  // key, state
  std::optional<ConnInfo> info;
  std::optional<std::vector<uint8_t>> channels;
  std::optional<std::vector<ReportEntry>> entries;
};

class WlanSvcClient {
 public:
  bool connect();
  void disconnect();
  Answer identity(uint32_t id, const std::string& s2, const std::string& s3, const std::string& s4,
                  const std::string& s5);
  Answer report(const WlanReport& r);
  // Any request, its body as given.
  Answer raw(uint16_t id, const Bytes& body);

 private:
  int conn_ = 0;
};

struct MeasureReq {
  uint32_t job_id = 1;
  uint8_t selector = 0;
  uint32_t dwell_ms = 0;
  uint32_t period_s = 10;
  std::optional<ChanSet> chans;
  std::optional<std::vector<Bytes>> ssids;
  std::optional<uint32_t> mode, t14, t15;
};
struct SubscribeReq {
  uint32_t token = 1;
  std::optional<uint8_t> enable;
  std::optional<uint64_t> mask;
  std::optional<uint32_t> filter, scan_value;
};

// A decoded indication of the location service.
// The fields of a measurement entry in the order of the entry.
struct MeasFields {
  uint8_t u8a = 0;
  uint32_t u32a = 0, u32b = 0;
  uint64_t u64b = 0;
  uint32_t u32c = 0;
  uint8_t u8b = 0, u8c = 0;
  std::array<uint8_t, 12> block{};
  uint8_t u8d = 0;
};
struct Indication {
  uint16_t id = 0;
  bool ok = false;  // decoded against the layout
  // 0x21, 0x24
  std::optional<uint64_t> source;
  std::optional<uint32_t> token, key, slot;
  std::optional<uint8_t> kind, t12, t13, value_a;
  std::optional<Bss> wlan_bss, scan_bss;
  std::optional<ChanSet> chans;
  std::vector<ReportEntry> entries;
  // 0x25
  std::optional<uint32_t> job_id, mode, value;
  std::optional<uint8_t> final_flag, completion;
  std::vector<Bss> meas;  // the BSS of each measurement entry
  std::vector<uint64_t> meas_u64a;
  std::vector<MeasFields> meas_fields;              // each entry's fields between the u64s and the words
  std::vector<std::array<uint32_t, 5>> meas_words;  // each entry's five u32
  std::vector<std::array<uint8_t, 4>> meas_bytes;   // and its four u8 after them
  std::vector<uint16_t> aux8_a;
  std::vector<uint32_t> aux24_a;
  // 0x26
  std::optional<uint32_t> reason;
  // 0x28
  Bytes data;
};
// Decodes an indication of the location service.
Indication decode_indication(uint16_t id, const Bytes& body);

class LocClient {
 public:
  // Connects; false when the service is not up or refuses (a fifth client).
  bool connect();
  void disconnect();
  int connection() const { return conn_; }
  Answer get_info();
  Answer get_report(uint32_t token, std::optional<uint32_t> selector);
  Answer measure(const MeasureReq& r);
  Answer subscribe(const SubscribeReq& r);
  Answer data(const std::optional<Bytes>& block);
  // A request of any id and body (for refusals).
  Answer raw(uint16_t id, const Bytes& body);
  // The indications received since the last call, decoded.
  std::vector<Indication> take();

 private:
  int conn_ = 0;
  std::vector<Indication> pending_;
};

// Request bodies, for tests and fuzz seeds.
Bytes encode_report(const WlanReport& r);
Bytes encode_measure(const MeasureReq& r);
Bytes encode_subscribe(const SubscribeReq& r);

}  // namespace host::wls

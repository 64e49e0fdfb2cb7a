// Host end of key installation, the crypto-engine test and the management
// frames: builders of install key 0x5009 (with its key bytes), the crypto
// test 0x501a, the frame in the command 0x7006, the beacon 0x7001 and the
// host management frames 0x7008 and 0x7009; parsers of the install answer
// 0x5003, the crypto answer 0x5007, the completions 0x7006, 0x7007 (bundle)
// and 0x7009, and the local-frame completion 0x5011.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmi/wmi_host.h"

namespace wmi_host {

struct InstallKey {
  uint32_t vdev = 0;
  uint8_t mac[6] = {};
  uint32_t key_index = 0;
  uint32_t key_flags = 0;     // bit 0: group key
  uint32_t cipher = 0;
  uint64_t rsc = 0;
  std::vector<uint8_t> key;
  uint32_t tx_mic_len = 0, rx_mic_len = 0;
  uint32_t key_len_override = ~0u;  // sent as the key length instead of key.size() when set
};
std::vector<uint8_t> build_install_key(const InstallKey& k);
// The PMF offload's SA Query settings (0x35001): {vdev id, retry interval
// in ms, maximum attempts}.
inline constexpr uint32_t WMI_PMF_OFFLOAD_SET_SA_QUERY_CMDID = 0x35001;
std::vector<uint8_t> build_pmf_set_sa_query(uint32_t vdev, uint32_t retry_ms, uint32_t max_attempts);
// The packet filter offload: configure (0x33001: {vdev id, filter id,
// action 0 delete / 1 add, filter type, field count, coalescing time} and
// ten 32-byte field slots {layer, field, length, offset, value[8],
// mask[8]}), enable (0x33002: {vdev id, enable}); the hardware data filter
// (0x3b001: {vdev id, enable, mode bits}).
inline constexpr uint32_t WMI_PKT_FILTER_CONFIG_CMDID = 0x33001, WMI_PKT_FILTER_ENABLE_CMDID = 0x33002,
                          WMI_HW_DATA_FILTER_CMDID = 0x3b001;
struct PktFilterField {
  uint32_t layer = 0, field = 0, length = 0, offset = 0;
  std::vector<uint8_t> value, mask;  // up to 8 bytes each
};
struct PktFilterConfig {
  uint32_t vdev = 0, filter_id = 0, action = 1, type = 0, coalesce = 0;
  std::vector<PktFilterField> fields;  // up to ten slots
  uint32_t field_count_override = ~0u;  // sent as the field count instead of fields.size() when set
};
std::vector<uint8_t> build_pkt_filter_config(const PktFilterConfig& c);
std::vector<uint8_t> build_pkt_filter_enable(uint32_t vdev, uint32_t enable);
std::vector<uint8_t> build_hw_data_filter(uint32_t vdev, uint32_t enable, uint32_t mode);
// The neighbor-report offload's configuration (0x3d001): {vdev id, flags}
// and, unless `with_params` is false, the 15 parameter words (periodic
// delay, RSSI offset, beacon-miss trigger, roam-scan parameter, cache
// lifetime, maximum automatic requests, SSID length, SSID); and the host's
// request (0x3d002): {vdev id, 0, SSID length, SSID}.
inline constexpr uint32_t WMI_11K_OFFLOAD_REPORT_CMDID = 0x3d001, WMI_11K_INVOKE_NEIGHBOR_REPORT_CMDID = 0x3d002;
struct Nbr11kConfig {
  uint32_t vdev = 0, flags = 1;
  uint32_t periodic_s = ~0u, rssi_offset = ~0u, bmiss_trigger = 0, roam_scan_param = ~0u, cache_lifetime_s = ~0u,
           max_auto_requests = ~0u;
  std::string ssid;
  uint32_t ssid_len_override = ~0u;
  bool with_params = true;
};
std::vector<uint8_t> build_11k_offload_config(const Nbr11kConfig& c);
std::vector<uint8_t> build_11k_nbr_rpt_req(uint32_t vdev, const std::string& ssid, uint32_t ssid_len_override = ~0u);

struct CryptoTest {
  uint32_t vdev = 0;
  uint32_t cipher = 4;
  std::vector<uint8_t> key = std::vector<uint8_t>(16, 0x11);
  uint64_t pn = 1;
  std::vector<uint8_t> header = std::vector<uint8_t>(24, 0);  // the 802.11 header (up to 32 bytes)
  std::vector<uint8_t> data;
  uint32_t data_len_override = ~0u;
  uint32_t key_len_override = ~0u;
};
std::vector<uint8_t> build_crypto_test(const CryptoTest& c);

// 0x7006: the frame in the command (its length word overridable).
std::vector<uint8_t> build_mgmt_tx_send(uint32_t vdev, const uint8_t peer[6], const std::vector<uint8_t>& frame,
                                        uint32_t len_override = ~0u);
// 0x7001: a beacon in the command.
std::vector<uint8_t> build_beacon_tx(uint32_t vdev, const std::vector<uint8_t>& beacon, uint32_t len_override = ~0u);
// 0x7008 / 0x7009: a host management frame, by value (host_addr 0: the
// frame is carried whole) or by reference (the first bytes carried).
struct MgmtTx {
  uint32_t vdev = 0;
  uint32_t desc_id = 1;
  uint32_t chan_mhz = 0;
  uint64_t host_addr = 0;
  std::vector<uint8_t> frame;       // what the command carries
  uint32_t frame_len = ~0u;         // the whole frame's length (default: frame.size())
  uint32_t carried_override = ~0u;  // the carried count word (default: frame.size())
  bool with_frame_tlv = true;
  bool with_tx_params = false;
  uint32_t tx_params = 0;           // bits 0-7 rate code, 8-11 streams, 28-31 retries
};
std::vector<uint8_t> build_mgmt_tx(uint32_t cmd_id, const MgmtTx& m);

struct InstallKeyComplete {
  uint32_t vdev, key_index, key_flags;
  uint8_t mac[6];
  uint32_t status;
};
std::optional<InstallKeyComplete> parse_install_key_complete(const Event& e);
struct CryptoResp {
  uint32_t vdev, status, data_len;
  std::vector<uint8_t> data;
};
std::optional<CryptoResp> parse_crypto_resp(const Event& e);
struct MgmtTxCompl {
  uint32_t desc_id, status, value_plus1, ppdu;
  bool has_record;
  std::vector<uint32_t> record;     // the record's words after its header
};
std::optional<MgmtTxCompl> parse_mgmt_tx_compl(const Event& e);
struct MgmtTxBundle {
  std::vector<uint32_t> desc_ids, statuses, ppdus;
  size_t records;
};
std::optional<MgmtTxBundle> parse_mgmt_tx_bundle(const Event& e);
struct MgmtTxImmediate {
  uint32_t desc_id, status, value_plus1;
};
std::optional<MgmtTxImmediate> parse_mgmt_tx_immediate(const Event& e);
struct LocalMgmtCompl {
  std::vector<uint32_t> record;
  std::vector<uint8_t> frame;       // padded to a word
};
std::optional<LocalMgmtCompl> parse_local_mgmt_compl(const Event& e);
// A received management frame (0x7001): the receive header's words and the
// frame, cut to its announced length.
struct MgmtRx {
  uint32_t channel = 0;
  int32_t snr = 0;
  uint32_t rate = 0, phy_mode = 0, frame_len = 0, status = 0;
  uint32_t chain_rssi[4] = {};
  uint32_t flags = 0;
  int32_t signal_dbm = 0;
  uint32_t tsf_delta = 0, rx_tsf = 0, pdev_id = 0;
  uint32_t reserved[2] = {};        // words 14 and 16 (offsets 60 and 68): 0
  uint32_t array_tag = 0;           // the frame's TLV: tag 17, its length a multiple of 4
  uint32_t array_len = 0;
  std::vector<uint8_t> frame;
};
std::optional<MgmtRx> parse_mgmt_rx(const Event& e);
// A phy-error report (0x4003): the fixed record (tag 39, 32 bytes), then
// the byte array that holds the report's own record of ten words and the
// report bytes, cut to the announced report length.
struct PhyErr {
  uint32_t num_reports = 0;
  uint64_t tsf = 0;             // the pdev's receive TSF
  uint32_t buf_len = 0;         // report length + 40
  uint32_t pdev_id = 0;
  uint32_t code = 0, status = 0;
  uint32_t report_tsf = 0;
  uint32_t freq_mhz = 0;        // word 1 of the record, bits 0-15
  uint32_t chan_bytes[2] = {};  // bits 16-23 and 24-31
  uint32_t rssi_comb = 0;       // word 2 bits 0-7
  uint32_t bw_code = 0;         // word 2 bits 8-15
  uint32_t chain_rssi[4] = {};
  int16_t noise_floor[4] = {};
  uint32_t report_len = 0;
  std::vector<uint8_t> report;
};
std::optional<PhyErr> parse_phyerr(const Event& e);
// A beamforming-captured frame (0x1e002): the 8 bytes that preceded the
// frame (tag 193) and the frame, padding included.
struct BfCapture {
  std::vector<uint8_t> lead;
  std::vector<uint8_t> frame;
};
std::optional<BfCapture> parse_bf_capture(const Event& e);
// One line per key or management-frame event ("" for other events).
std::string describe_mgmt(const Event& e);

}  // namespace wmi_host

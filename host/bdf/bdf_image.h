// Host side of the board data: builds the board-data image the host
// downloads (file types 0/1), the regulatory download (file type 4) and the
// CTL download (file type 5), from the image's field table. Written from the
// field layout, independently of the firmware's readers: the firmware is
// checked against the layout, not against itself.
//
// Image: 26328 bytes, 13164 little-endian 16-bit words whose XOR is 0xFFFF;
// the checksum word at offset 10 is the one's complement of the XOR of all
// words computed with it 0.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host::bdf {

constexpr uint32_t kImageBytes = 26328;
constexpr uint32_t kChecksumOffset = 10;
constexpr uint32_t kVersion = 12;
constexpr uint32_t kHeaderByte13 = 13;
constexpr uint32_t kMac = 14;
constexpr uint32_t kRegDomain = 20;
constexpr uint32_t kExtRegDomain = 22;
constexpr uint32_t kRefDesignId = 24, kCustomerId = 25, kProjectId = 26, kBoardDataRev = 27;
constexpr uint32_t kMacValid = 30;
constexpr uint32_t kHwModeDisable = 32;
constexpr uint32_t kCommonFlags = 36;
constexpr uint32_t kCalFeatureFlags = 88;
constexpr uint32_t kMiscFlags = 92;
constexpr uint32_t kFeatureBytes = 408;
constexpr uint32_t kRateCtrl442 = 442;
constexpr uint32_t kRateCtrlOverride = 483;
constexpr uint32_t kCckObsTime = 523, kCckEnable = 527, kCckBcnWait = 528, kCckSequence = 529, kCckFixed = 540;
constexpr uint32_t kPhySection = 1040, kPhySectionBytes = 144;
constexpr uint32_t kSecBand = 0, kSecExtModes = 8, kSecOptions = 9;
constexpr uint32_t kSecTxMask2g = 16, kSecRxMask2g = 18, kSecTxMask5g = 20, kSecRxMask5g = 22;
constexpr uint32_t kModal2g = 1824, kModal5g = 2080;
constexpr uint32_t kOtpPiers2g = 5576, kOtpPiers5g = 8728;
constexpr uint32_t kOtpRows2g = 5580, kOtpRows5g = 8736;
constexpr uint32_t kChanPiers2g = 4440, kChanPiers5g = 6136;
constexpr uint32_t kOtpFlags = 10233;
constexpr uint32_t kRegOverrides = 17032;
constexpr uint32_t kSarVersion = 17552, kSarFlags = 17553;
constexpr uint32_t kRegFlag = 25250;
// The regulatory download (file type 4): checked over its first 9674 words.
constexpr uint32_t kRegDownloadBytes = 20480;
constexpr uint32_t kRegDownloadCheckWords = 9674;
constexpr uint32_t kRegDownloadFlag = 18272;
// The CTL download (file type 5).
constexpr uint32_t kCtlDownloadBytes = 3500;

inline void put16(std::vector<uint8_t>& f, uint32_t off, uint16_t v) {
  f.at(off) = (uint8_t)v;
  f.at(off + 1) = (uint8_t)(v >> 8);
}
inline void put32(std::vector<uint8_t>& f, uint32_t off, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) f.at(off + i) = (uint8_t)(v >> (8 * i));
}
inline uint16_t xor_words(const std::vector<uint8_t>& f, uint32_t words) {
  uint16_t x = 0;
  for (uint32_t i = 0; i < words; ++i) x ^= (uint16_t)(f.at(2 * i) | f.at(2 * i + 1) << 8);
  return x;
}

// Stores the checksum word so that the image's words XOR to 0xFFFF.
inline void refresh_checksum(std::vector<uint8_t>& f) {
  put16(f, kChecksumOffset, 0);
  put16(f, kChecksumOffset, (uint16_t)~xor_words(f, kImageBytes / 2));
}
inline bool checksum_ok(const std::vector<uint8_t>& f) {
  return f.size() >= kImageBytes && xor_words(f, kImageBytes / 2) == 0xFFFF;
}

// What a reader of a board file says about its size: "" when the file has
// the image's size, else a warning. The firmware's download checks only that
// the bytes received are the total announced, that the total is even and fits
// its buffer, and that the 16-bit words XOR to 0xFFFF, so a file cut or
// padded with zeros can pass; the warning tells the user before that.
inline std::string size_warning(size_t bytes) {
  if (bytes == kImageBytes) return "";
  return std::to_string(bytes) + " bytes, not the " + std::to_string(kImageBytes) +
         " bytes of the board image format (the firmware checks only the announced total and the XOR of the "
         "16-bit words)";
}

// The board's values, the documented defaults of the simulated board.
struct Board {
  std::array<uint8_t, 6> mac{0x02, 0x03, 0x7F, 0x00, 0x00, 0x01};
  uint8_t mac_valid = 1;            // 1: the platform's address, when given, replaces the board's
  uint16_t reg_domain = 0;
  uint16_t ext_reg_domain = 0;
  uint8_t bdf_version = 1;
  uint8_t ref_design_id = 0x21, customer_id = 0, project_id = 1, board_data_rev = 1;
  uint32_t hw_mode_disable = 0;
  // Per phy: band bits (bit 0 5 GHz, bit 1 2 GHz) and the four chain masks.
  std::array<uint8_t, 2> band{0x03, 0x03};
  std::array<std::array<uint16_t, 4>, 2> chain_masks{{{3, 3, 3, 3}, {3, 3, 3, 3}}};
  uint8_t otp_flags = 1;            // bit 0: write one-point calibration to OTP (no OTP piers loaded)
  uint8_t sar_version = 0;
  uint8_t sar_flags = 0;
};

inline std::vector<uint8_t> build(const Board& b) {
  std::vector<uint8_t> f(kImageBytes, 0);
  f[kVersion] = b.bdf_version;
  for (uint32_t i = 0; i < 6; ++i) f[kMac + i] = b.mac[i];
  put16(f, kRegDomain, b.reg_domain);
  put16(f, kExtRegDomain, b.ext_reg_domain);
  f[kRefDesignId] = b.ref_design_id;
  f[kCustomerId] = b.customer_id;
  f[kProjectId] = b.project_id;
  f[kBoardDataRev] = b.board_data_rev;
  f[kMacValid] = b.mac_valid;
  put32(f, kHwModeDisable, b.hw_mode_disable);
  for (uint32_t p = 0; p < 2; ++p) {
    const uint32_t s = kPhySection + kPhySectionBytes * p;
    f[s + kSecBand] = b.band[p];
    const uint32_t off[4] = {kSecTxMask2g, kSecRxMask2g, kSecTxMask5g, kSecRxMask5g};
    for (uint32_t i = 0; i < 4; ++i) put16(f, s + off[i], b.chain_masks[p][i]);
  }
  // Empty pier lists are 0xFF.
  for (uint32_t i = 0; i < 4; ++i) f[kOtpPiers2g + i] = 0xFF;
  for (uint32_t i = 0; i < 8; ++i) f[kOtpPiers5g + i] = 0xFF;
  for (uint32_t i = 0; i < 14; ++i) f[kChanPiers2g + i] = 0xFF;
  for (uint32_t i = 0; i < 32; ++i) f[kChanPiers5g + i] = 0xFF;
  f[kOtpFlags] = b.otp_flags;
  f[kSarVersion] = b.sar_version;
  f[kSarFlags] = b.sar_flags;
  refresh_checksum(f);
  return f;
}
inline std::vector<uint8_t> default_image() { return build(Board{}); }

// The regulatory download (file type 4): `reg_flag` at 18272 (non-zero: it
// carries regulatory tables), checksum over the first 9674 words, its word
// 9673 the check word.
inline std::vector<uint8_t> regulatory_download(uint8_t reg_flag, uint8_t flag_a = 0, uint8_t flag_b = 0) {
  std::vector<uint8_t> f(kRegDownloadBytes, 0);
  f[kRegDownloadFlag] = reg_flag;
  f[kRegDownloadFlag + 1] = flag_a;
  f[kRegDownloadFlag + 2] = flag_b;
  const uint32_t check = 2 * (kRegDownloadCheckWords - 1);
  put16(f, check, 0);
  put16(f, check, (uint16_t)~xor_words(f, kRegDownloadCheckWords));
  return f;
}
// The CTL download (file type 5): a 4-byte header, then the CTL data (byte 1 of the data 1: use it).
inline std::vector<uint8_t> ctl_download(uint8_t use = 1) {
  std::vector<uint8_t> f(kCtlDownloadBytes, 0);
  f[4 + 1] = use;
  return f;
}

}  // namespace host::bdf

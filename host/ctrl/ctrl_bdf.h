// Host side of the board-data and calibration transfer over the control
// service: board-data download (0x25, every file type), calibration report
// (0x26), calibration download on the firmware's request (indication 0x28,
// then request 0x27 segments) and calibration upload (0x29). Written from the
// service's message layouts.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ctrl/wlfw_client.h"

namespace host::ctrl {

constexpr uint16_t kCalDownload = 0x27;
constexpr uint16_t kCalDownloadInd = 0x28;
constexpr uint16_t kCalUpload = 0x29;
constexpr uint32_t kSegmentMax = 6144;

// Error codes of the transfer.
constexpr uint16_t kErrChecksum = 0x01;
constexpr uint16_t kErrSizeShort = 0x11;
constexpr uint16_t kErrSizeLong = 0x13;
constexpr uint16_t kErrZeroSize = 0x32;

// One segment of a board-data (0x25) or calibration (0x27) download; each
// field left unset is not sent.
struct DownloadSeg {
  std::optional<uint8_t> valid = 1;
  std::optional<uint32_t> file_id, total_size, seg_id;
  std::optional<Bytes> data;
  std::optional<uint8_t> end;
  std::optional<uint8_t> type;   // board data only (TLV 0x15)
};
Bytes build_bdf_segment(const DownloadSeg& s);
Bytes build_cal_segment(const DownloadSeg& s);

// A whole file cut into segments of `seg_size` bytes (the last one with end 1).
std::vector<DownloadSeg> split_file(const Bytes& file, uint32_t file_id, uint32_t seg_size = kSegmentMax,
                                    std::optional<uint8_t> type = std::nullopt);

// Sends a board-data file; returns the response of the first segment that
// failed, or the last one.
Response download_bdf(WlfwClient& c, uint8_t type, const Bytes& file, uint32_t seg_size = kSegmentMax);
// Sends a calibration file (request 0x27 segments).
Response download_cal(WlfwClient& c, uint32_t file_id, const Bytes& file, uint32_t seg_size = kSegmentMax);

// Calibration report: the held file ids and the optional crystal trim.
Bytes build_cal_report(const std::vector<uint32_t>& file_ids, std::optional<uint8_t> xo_trim = std::nullopt);

// The file id of a calibration-download indication (0x28); nullopt when malformed.
std::optional<uint32_t> parse_cal_download_ind(const Indication& ind);

// Calibration upload request and one decoded response segment.
Bytes build_cal_upload(uint32_t file_id, uint32_t seg_id);
struct CalUploadSeg {
  std::optional<uint32_t> file_id, total_size, seg_id;
  Bytes data;
  std::optional<uint8_t> end;
};
std::optional<CalUploadSeg> parse_cal_upload(const Response& r);
// Pulls the whole calibration buffer, segment after segment, until the end
// segment (at most `max_segments`); nullopt when a response fails.
std::optional<Bytes> upload_cal(WlfwClient& c, uint32_t file_id, uint32_t max_segments = 200);

// What the host holds for the cold start: the calibration files it reports
// in 0x26, and the bytes it downloads (0x27) for each file the firmware asks
// for with indication 0x28.
struct ColdStartOptions {
  std::vector<uint32_t> held_cal_files;
  Bytes cal_file;
};
// The cold start after the capability query: board data (0x25, type 0), the
// calibration report (0x26) that starts the cold-boot calibration in driver
// mode 5, the calibration files the calibration asks for (0x28, answered
// with 0x27), then the pin status (0x2C) and firmware ready (0x21) that end
// it. Returns the failed step's name, or an empty string.
std::string ctrl_cold_start(WlfwClient& c, const Bytes& board_file, const ColdStartOptions& opt = {});
// The cold-boot calibration ends with a 200 ms sleep before the firmware
// reports: in virtual time that sleep passes only when the clock moves, so
// this moves it on by the sleep and waits until the firmware is idle again;
// in real time the sleep passes by itself and this only waits until idle.
void ctrl_cold_boot_cal_wait();

// A default board-data file: `size` bytes (even) of a repeating pattern with
// the last word chosen so that every 16-bit word XORs to 0xFFFF.
Bytes make_board_file(uint32_t size, uint8_t seed = 0);
// XOR of the 16-bit little-endian words (an odd trailing byte is ignored).
uint16_t board_file_xor(const Bytes& file);

}  // namespace host::ctrl

// Host side of the board-data and calibration transfer.
#include "ctrl/ctrl_bdf.h"

#include <algorithm>

#include "core/sim_core.h"

namespace host::ctrl {

namespace {

// TLV types of the download requests.
constexpr uint8_t kTlvValid = 0x01, kTlvFileId = 0x10, kTlvTotal = 0x11, kTlvSeg = 0x12, kTlvData = 0x13,
                  kTlvEnd = 0x14, kTlvType = 0x15;

// Writes the fields that both downloads share, in ascending TLV type. An unset field leaves no TLV
// at all, which lets a caller build a deliberately incomplete request.
MsgWriter segment_common(const DownloadSeg& s) {
  MsgWriter w;
  if (s.valid) w.u8(kTlvValid, *s.valid);
  if (s.file_id) w.u32(kTlvFileId, *s.file_id);
  if (s.total_size) w.u32(kTlvTotal, *s.total_size);
  if (s.seg_id) w.u32(kTlvSeg, *s.seg_id);
  if (s.data) w.tlv(kTlvData, ValueWriter().count((uint32_t)s.data->size(), kSegmentMax).bytes(*s.data));
  if (s.end) w.u8(kTlvEnd, *s.end);
  return w;
}

// Each segment waits for its response before the next goes out, and the first failure stops the
// transfer, so the caller sees the response that explains it.
Response send_all(WlfwClient& c, uint16_t id, const std::vector<DownloadSeg>& segs, bool bdf) {
  Response last;
  for (const auto& s : segs) {
    last = c.request(id, bdf ? build_bdf_segment(s) : build_cal_segment(s));
    if (!last.success()) break;
  }
  return last;
}

}  // namespace

Bytes build_bdf_segment(const DownloadSeg& s) {
  MsgWriter w = segment_common(s);
  if (s.type) w.u8(kTlvType, *s.type);
  return w.bytes();
}

Bytes build_cal_segment(const DownloadSeg& s) { return segment_common(s).bytes(); }

std::vector<DownloadSeg> split_file(const Bytes& file, uint32_t file_id, uint32_t seg_size,
                                    std::optional<uint8_t> type) {
  std::vector<DownloadSeg> out;
  // A size of 0 would never advance the offset and the loop below would not end.
  if (seg_size == 0) seg_size = kSegmentMax;
  size_t off = 0;
  uint32_t seg = 0;
  // The body runs at least once, so an empty file still yields one segment with total size 0 and
  // end 1. A file of 10000 bytes at 6144 per segment gives segment 0 with 6144 bytes and end 0,
  // then segment 1 with 3856 bytes and end 1.
  do {
    size_t n = std::min<size_t>(seg_size, file.size() - off);
    DownloadSeg s;
    s.file_id = file_id;
    s.total_size = (uint32_t)file.size();
    s.seg_id = seg++;
    s.data = Bytes(file.begin() + (long)off, file.begin() + (long)(off + n));
    off += n;
    s.end = off >= file.size() ? 1 : 0;
    s.type = type;
    out.push_back(std::move(s));
  } while (off < file.size());
  return out;
}

Response download_bdf(WlfwClient& c, uint8_t type, const Bytes& file, uint32_t seg_size) {
  return send_all(c, kBdfDownload, split_file(file, 0, seg_size, type), true);
}

Response download_cal(WlfwClient& c, uint32_t file_id, const Bytes& file, uint32_t seg_size) {
  return send_all(c, kCalDownload, split_file(file, file_id, seg_size), false);
}

Bytes build_cal_report(const std::vector<uint32_t>& file_ids, std::optional<uint8_t> xo_trim) {
  ValueWriter ids;
  ids.count((uint32_t)file_ids.size(), 5);
  for (uint32_t id : file_ids) ids.u32(id);
  MsgWriter w;
  w.tlv(0x01, ids);
  if (xo_trim) w.u8(0x10, *xo_trim);
  return w.bytes();
}

std::optional<uint32_t> parse_cal_download_ind(const Indication& ind) {
  if (!ind.parsed) return std::nullopt;
  const Tlv* t = find_tlv(ind.tlvs, 0x01);
  if (!t) return std::nullopt;
  ValueReader r(t->value);
  uint32_t id = r.u32();
  if (!r.done()) return std::nullopt;
  return id;
}

Bytes build_cal_upload(uint32_t file_id, uint32_t seg_id) { return MsgWriter().u32(0x01, file_id).u32(0x02, seg_id).bytes(); }

// An absent or malformed id or size only leaves its field unset, while a malformed data or end TLV
// rejects the whole response.
std::optional<CalUploadSeg> parse_cal_upload(const Response& r) {
  if (!r.success()) return std::nullopt;
  CalUploadSeg s;
  auto u32_of = [&](uint8_t type) -> std::optional<uint32_t> {
    const Tlv* t = find_tlv(r.tlvs, type);
    if (!t) return std::nullopt;
    ValueReader v(t->value);
    uint32_t x = v.u32();
    if (!v.done()) return std::nullopt;
    return x;
  };
  s.file_id = u32_of(0x10);
  s.total_size = u32_of(0x11);
  s.seg_id = u32_of(0x12);
  if (const Tlv* t = find_tlv(r.tlvs, 0x13)) {
    ValueReader v(t->value);
    uint32_t n = v.count(kSegmentMax);
    // The count comes from the message, so ok() stops the loop as soon as the value runs out of
    // bytes.
    for (uint32_t i = 0; i < n && v.ok(); ++i) s.data.push_back(v.u8());
    if (!v.done()) return std::nullopt;
  }
  if (const Tlv* t = find_tlv(r.tlvs, 0x14)) {
    ValueReader v(t->value);
    s.end = v.u8();
    if (!v.done()) return std::nullopt;
  }
  return s;
}

// Segments are requested by number from 0 and appended in that order. A response without the end
// field counts as a failure, and reaching max_segments without an end segment drops what was
// collected. The default of 200 allows up to 1,228,800 bytes.
std::optional<Bytes> upload_cal(WlfwClient& c, uint32_t file_id, uint32_t max_segments) {
  Bytes out;
  for (uint32_t seg = 0; seg < max_segments; ++seg) {
    auto s = parse_cal_upload(c.request(kCalUpload, build_cal_upload(file_id, seg)));
    if (!s || !s->end) return std::nullopt;
    out.insert(out.end(), s->data.begin(), s->data.end());
    if (*s->end) return out;
  }
  return std::nullopt;
}

std::string ctrl_cold_start(WlfwClient& c, const Bytes& board_file, const ColdStartOptions& opt) {
  if (!download_bdf(c, 0, board_file).success()) return "BDF_DOWNLOAD";
  if (!c.request(kCalReport, build_cal_report(opt.held_cal_files)).success()) return "CAL_REPORT";
  // The calibration asks for the held files one at a time; each download
  // lets it go on to the next.
  for (size_t i = 0; i <= opt.held_cal_files.size(); ++i) {
    auto ind = c.take_indication(kCalDownloadInd);
    if (!ind) break;
    auto id = parse_cal_download_ind(*ind);
    if (!id) return "CAL_DOWNLOAD_IND";
    if (!download_cal(c, *id, opt.cal_file).success()) return "CAL_DOWNLOAD";
  }
  // Must come before the two indications below are taken, since the firmware reports them only
  // after its closing sleep.
  ctrl_cold_boot_cal_wait();
  if (!c.take_indication(kPinConnectResultInd)) return "PIN_CONNECT_RESULT";
  if (!c.take_indication(kFwReadyInd)) return "FW_READY";
  return "";
}

void ctrl_cold_boot_cal_wait() {
  constexpr uint64_t kClosingSleepUs = 200000;
  if (sim::clock_mode() == sim::ClockMode::Virtual) sim::clock_advance_us(kClosingSleepUs);
  sim::wait_idle();
}

uint16_t board_file_xor(const Bytes& file) {
  uint16_t x = 0;
  // Comparing i + 1 with the size, rather than i with size - 1, keeps an empty file from wrapping
  // around. Bytes 01 02 03 04 give 0x0201 ^ 0x0403 = 0x0602.
  for (size_t i = 0; i + 1 < file.size(); i += 2) x ^= (uint16_t)(file[i] | (file[i + 1] << 8));
  return x;
}

Bytes make_board_file(uint32_t size, uint8_t seed) {
  // An odd size is rounded down, so 5 gives 4 bytes, and 0 or 1 gives an empty file.
  Bytes f(size & ~1u);
  for (size_t i = 0; i < f.size(); ++i) f[i] = (uint8_t)(i * 7 + seed);
  if (f.size() >= 2) {
    // The last word is cleared first so that the XOR below covers only the other words. For size 4
    // and seed 0 the first word is 0x0700, the last becomes 0xF8FF, and together they XOR to
    // 0xFFFF.
    f[f.size() - 2] = 0;
    f[f.size() - 1] = 0;
    uint16_t last = (uint16_t)(board_file_xor(f) ^ 0xFFFF);
    f[f.size() - 2] = (uint8_t)last;
    f[f.size() - 1] = (uint8_t)(last >> 8);
  }
  return f;
}

}  // namespace host::ctrl

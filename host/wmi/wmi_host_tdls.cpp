// Host end of TDLS (wmi_host_tdls.h).
#include "wmi/wmi_host_tdls.h"

#include <cstring>

namespace wmi_host {
namespace {
// 0xca is 202, the same number as kTagChan; one is matched in an event, the other written in
// commands.
constexpr uint32_t kTagState = 200, kTagUpdate = 201, kTagCaps = 203, kTagChan = 202, kTagEvent = 0xca, kTagOffchan = 351;
}  // namespace

std::vector<uint8_t> build_tdls_set_state(const TdlsState& s) {
  // Indexed from 0, while the header's description counts words from 1: its word 6 is w[5]. Words
  // not set here go out as zero.
  std::vector<uint32_t> w(16, 0);
  w[0] = s.vdev;
  w[1] = s.state;
  // Sent as two's complement, so -70 becomes 0xffffffba.
  w[5] = (uint32_t)s.threshold_dbm;
  w[7] = s.options;
  w[9] = s.pti_timeout_s;
  w[13] = s.stats_ms;
  w[14] = s.teardown;
  w[15] = s.hold_ms;
  return build_cmd(WMI_TDLS_SET_STATE_CMDID, TlvWriter().struc(kTagState, w).bytes());
}

std::vector<uint8_t> build_tdls_peer_update(const TdlsPeerUpdate& u) {
  // 02:00:00:0a:0b:0c gives lo 0x0a000002 and hi 0x00000c0b; parse_tdls_event undoes the same
  // packing.
  const uint32_t lo = u.peer[0] | u.peer[1] << 8 | u.peer[2] << 16 | (uint32_t)u.peer[3] << 24;
  const uint32_t hi = u.peer[4] | u.peer[5] << 8;
  std::vector<uint32_t> caps(19, 0);
  caps[1] = u.uapsd;
  caps[2] = u.qos_info;
  // Whether the override is present decides, not its value, so an explicit 0 is sent even with
  // channels listed.
  caps[5] = u.chan_count ? *u.chan_count : (uint32_t)u.chan_mhz.size();
  caps[15] = u.responder;
  caps[16] = u.pref_chan;
  caps[17] = u.bw;
  std::vector<std::vector<uint32_t>> chans;
  // Six words, 24 bytes, which with the 4-byte header make the 28-byte structure; only the
  // frequency is filled in.
  for (uint32_t mhz : u.chan_mhz) chans.push_back({mhz, 0, 0, 0, 0, 0});
  return build_cmd(WMI_TDLS_PEER_UPDATE_CMDID, TlvWriter()
                                                   .struc(kTagUpdate, {u.vdev, lo, hi, u.state})
                                                   .struc(kTagCaps, caps)
                                                   .array_struc(kTagChan, chans)
                                                   .bytes());
}

std::vector<uint8_t> build_tdls_offchan(const TdlsOffchan& o) {
  const uint32_t lo = o.peer[0] | o.peer[1] << 8 | o.peer[2] << 16 | (uint32_t)o.peer[3] << 24;
  const uint32_t hi = o.peer[4] | o.peer[5] << 8;
  // The ninth word is always zero, and the channel array is written even though it has no entries.
  return build_cmd(WMI_TDLS_SET_OFFCHAN_MODE_CMDID,
                   TlvWriter()
                       .struc(kTagOffchan, {o.vdev, o.action, lo, hi, o.responder, o.chan, o.bw, o.op_class, 0})
                       .array_struc(kTagChan, {})
                       .bytes());
}

std::optional<TdlsEvent> parse_tdls_event(const Event& e) {
  if (e.id != WMI_TDLS_PEER_EVENTID || !e.ok || e.tlvs.empty() || e.tlvs[0].tag != kTagEvent) return std::nullopt;
  const auto& t = e.tlvs[0];
  TdlsEvent r;
  const uint32_t lo = t.word(0), hi = t.word(1);
  // The lowest byte of lo is the first address byte. Only the low 16 bits of hi are used; the rest
  // is ignored.
  for (int i = 0; i < 4; ++i) r.peer[i] = (uint8_t)(lo >> (8 * i));
  r.peer[4] = (uint8_t)hi;
  r.peer[5] = (uint8_t)(hi >> 8);
  r.type = t.word(2);
  r.reason = t.word(3);
  r.vdev = t.word(4);
  return r;
}

}  // namespace wmi_host

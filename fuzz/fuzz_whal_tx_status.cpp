// Fuzz target of the transmit-status decoder (whalProcTxDesc and the
// failure bitmap): a PPDU's user block and its 0x86 and 0x7b status TLVs
// built from the input, decoded into a whal_tx_status as the transmit
// completion does. The peer's share of the status (the block-ack start
// sequence and bitmap) and everything else the hardware copies through are
// taken as they come; the hardware's own fields are kept in range as the
// MAC writes them: the rate entry used (0 to 3) and the MPDU count (at most
// the MPDUs the sent bitmap holds); the end reasons that are the hardware's
// own fatal reports (9, 18, 23, 24, 27 to 31, 36 to 39, and 32 or 14 with
// code 7 while the MAC's TLVs are not ready, as in the model) are left out:
// on them the firmware stops on purpose (the tracer's software event with
// assert). No input may end in an assert, a hang or
// a sanitizer finding, and the decoded record must hold together: failures
// only among the MPDUs sent, no more failed MPDUs than counted.
//
// Input:
//   byte 0      bits 0-1 the user (0 to 2), bit 2: decode no 0x86 status,
//               bit 3: decode no 0x7b status
//   then        user block words 0, 1, 2 and 16, the 35 words of the 0x86
//               payload and the 6 words of the 0x7b payload, little-endian;
//               missing bytes read 0
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sim_core.h"
#include "os/cmnos_allocram.h"
#include "os/wlan_bits.h"
#include "tests/support/fw_boot.h"
#include "whal/whal_main.h"
#include "whal/whal_xmit.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t off = 0;
  uint32_t u32() {
    uint8_t b[4] = {};
    for (uint8_t& x : b) x = off < n ? p[off++] : 0;
    return wlan_get_le32(b);
  }
};

whal_ppdu_desc* g_desc;

void fail(const char* what) {
  std::fprintf(stderr, "fuzz_whal_tx_status: %s\n", what);
  std::abort();
}

void boot() {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  if (!test_boot::os_boot()) fail("no system timer");
  whal_tx_state_init();
  g_desc = static_cast<whal_ppdu_desc*>(cmnos_allocram_base(CMNOS_ARENA_SHARED, sizeof(whal_ppdu_desc)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool booted = (boot(), true);
  (void)booted;
  Reader r{data, size};
  const uint8_t mode = size ? data[r.off++] : 0;
  const uint32_t user = (mode & 3) % WHAL_PPDU_USERS;

  whal_ppdu_desc* d = g_desc;
  std::memset(d, 0, sizeof *d);
  whalResetPpduDesc(d, 1, 1);
  uint8_t* ub = whal_ppdu_user_block(d);
  for (uint32_t w : {0u, 1u, 2u, 16u}) wlan_put_le32(ub + 4 * w, r.u32());

  uint8_t st[4 + 4 * 35] = {};
  wlan_put_le32(st, 0x86u << 16 | 35 * 4);
  for (uint32_t i = 0; i < 35; ++i) wlan_put_le32(st + 4 + 4 * i, r.u32());
  // The hardware's own fields: the rate entry used (bits 21-23, or 0-2 for
  // status 1) is 0 to 3, and the MPDU count fits the sent bitmap.
  uint32_t p21 = wlan_get_le32(st + 4 + 4 * 21);
  p21 &= ~(4u << 21 | 4u);
  wlan_put_le32(st + 4 + 4 * 21, p21);
  const uint64_t sent = wlan_get_le32(st + 4 + 16) | (uint64_t)wlan_get_le32(st + 4 + 20) << 32;
  const uint32_t bits = (uint32_t)__builtin_popcountll(sent);
  uint32_t p2 = wlan_get_le32(st + 4 + 8);
  const uint32_t count = (p2 >> 9 & 0x7f) % (bits + 1);
  p2 = (p2 & ~(0x7fu << 9)) | count << 9;
  wlan_put_le32(st + 4 + 8, p2);

  uint8_t end[4 + 4 * 6] = {};
  wlan_put_le32(end, 0x7bu << 16 | 6 * 4);
  for (uint32_t i = 0; i < 6; ++i) wlan_put_le32(end + 4 + 4 * i, r.u32());
  constexpr uint64_t kFatalReasons = 1ull << 9 | 1ull << 18 | 1ull << 23 | 1ull << 24 | 0x1full << 27 | 0xfull << 36;
  const uint32_t code = wlan_get_le32(end + 4) >> 28, e5 = wlan_get_le32(end + 4 + 20);
  const uint32_t reason = e5 >> 8 & 0xff, r7 = reason & 0x7f;
  if ((r7 < 64 && (kFatalReasons >> r7 & 1)) || (code == 7 && (reason == 32 || reason == 14)))
    wlan_put_le32(end + 4 + 20, e5 & ~(0x7fu << 8));

  whal_tx_status out{};
  whal_mac_ctx* mac = &g_whal_mac_ctx[0];
  if (!(mode & 4)) whalProcTxDesc(mac, d, st, &out, user);
  if (!(mode & 8)) whalProcTxDesc(mac, d, end, &out, user);
  if (out.status_count) {
    if (out.fail_bitmap & ~out.sent_bitmap) fail("a failure outside the MPDUs sent");
    if (out.failed_mpdus > out.mpdu_count || out.mpdu_count > 64) fail("failed MPDUs beyond the count");
  }
  return 0;
}

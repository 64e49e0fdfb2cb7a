// DISA frame test.
//
// The test command's frame goes out as one PHY PPDU: the buffer descriptor
// points at the frame (physical address, bits 32-36 and the length in word
// 7), the ring descriptor at the buffer descriptor, and the ring
// descriptor's first three words land in the SoC's descriptor ring entry
// it names. When the transmission completes while the request is busy, the
// bytes the transmit PCU sent are read back word by word into the buffer,
// their CRC-32 follows them (least significant byte first) and the
// completion gets the frame with the CRC; reception resumes and the sender
// waiting on the barrier goes on.
#include "wal/core/wal_disa.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/rx/wal_rx_msdu.h"
#include "wal/datapath/tx/tx_send.h"
#include "whal/whal_main.h"
#include "whal/whal_xmit.h"

CMNOS_ASSERT_FILE("wal_disa");

namespace {
constexpr uint32_t kCrcPoly = 0xedb88320;  // IEEE 802.3, reflected
constexpr uint32_t kRingWord0Clear = 0x1fffff, kRingLenShift = 16, kRingLenMask = 0x3fffu << 16;
constexpr uint32_t kAddrHighMask = 0x1f, kRingIndexWord = 13, kRingLenWord = 11;

struct crc_table {
  uint32_t v[256];
};
constexpr crc_table make_table() {
  crc_table t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrcPoly ^ (c >> 1) : c >> 1;
    t.v[i] = c;
  }
  return t;
}
constexpr crc_table kCrcTable = make_table();
}  // namespace

uint32_t wal_disa_crc32(uint32_t len, const uint8_t* bytes) {
  if (!len || !bytes) return 0;
  uint32_t c = 0xffffffffu;
  for (uint32_t i = 0; i < len; ++i) c = kCrcTable.v[(c ^ bytes[i]) & 0xff] ^ (c >> 8);
  c = ~c;
  WLAN_MSG(MSG_LEGACY_LOW, "wal_disa_crc32: %u bytes crc 0x%08x", len, c);
  return c;
}

void wal_disa_msg_hdlr(void*, uint32_t, uint64_t, void* pdev, void*) {
  auto* p = static_cast<wal_pdev*>(pdev);
  if (!p || !p->disa) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_disa_msg_hdlr: no request");
    return;
  }
  wal_disa_send_frame(p, p->disa);
}

uint32_t wal_disa_send_frame(wal_pdev* pdev, wal_disa_req* r) {
  if (!pdev || !r || !r->buf || !r->buf_desc || !r->ring_desc) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_disa_send_frame: no frame or descriptors");
    return WAL_DISA_REFUSED;
  }
  CMNOS_ASSERT_THREAD_WHEN_RUN(pdev->pause_thread);
  // The test command's length: the read-back of (length + 3) / 4 words and
  // the CRC after them must fit the transmit PCU buffer and the frame buffer.
  if (r->len > WAL_DISA_MAX_FRAME || r->buf_size < wal_disa_buf_bytes(r->len)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_disa_send_frame: length %u, buffer %u bytes: refused", r->len, r->buf_size);
    return WAL_DISA_REFUSED;
  }
  const uint32_t index = r->ring_desc[kRingIndexWord];
  if (!r->ring || index >= r->ring_entries) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_disa_send_frame: ring entry %u of %u: refused", index, r->ring_entries);
    return WAL_DISA_REFUSED;
  }
  uint32_t* bd = r->buf_desc;
  const uint64_t frame_pa = convert_virt_to_phys((uintptr_t)r->buf);
  bd[6] = (uint32_t)frame_pa;
  bd[7] = (uint32_t)((frame_pa >> 32) & kAddrHighMask) | (uint32_t)r->len << 16;
  bd[8] = bd[9] = 0;
  uint32_t* rd = r->ring_desc;
  rd[0] &= ~kRingWord0Clear;
  rd[kRingLenWord] = (rd[kRingLenWord] & ~kRingLenMask) | (((uint32_t)r->len + WAL_DISA_CRC_BYTES) << kRingLenShift &
                                                            kRingLenMask);
  const uint64_t bd_pa = convert_virt_to_phys((uintptr_t)bd);
  rd[1] = (uint32_t)bd_pa;
  rd[2] = (rd[2] & ~kAddrHighMask) | (uint32_t)((bd_pa >> 32) & kAddrHighMask);
  memcpy(r->ring + WAL_DISA_RING_ENTRY_WORDS * index, rd, WAL_DISA_RING_ENTRY_WORDS * 4);
  r->ring_index = index;
  // The frame goes out as one PHY PPDU whose MPDU is the ring entry, the
  // CRC included in its length.
  auto* ctx = static_cast<wal_tx_pdev*>(pdev->tx_send);
  const wal_tx_halphy_ppdu_req ppdu{0, 0, 0, 1, (uint16_t)index, (uint16_t)(r->len + WAL_DISA_CRC_BYTES)};
  r->busy = 1;
  pdev->disa = r;
  if (!ctx || wal_tx_send_halphy_ppdu(pdev, ctx->halphy_rec, &ppdu) != WAL_TX_HALPHY_POSTED) {
    r->busy = 0;
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_disa_send_frame: the PHY PPDU was not posted");
    return WAL_DISA_REFUSED;
  }
  return WAL_DISA_OK;
}

uint32_t wal_disa_loopback_done(wal_pdev* pdev, int32_t status) {
  const wal_disa_req* r = pdev ? pdev->disa : nullptr;
  if (!r || !r->busy) return 0;
  wal_disa_tx_done_check(pdev, status);
  return 1;
}

void wal_disa_tx_done_check(wal_pdev* pdev, int32_t status) {
  wal_disa_req* r = pdev ? pdev->disa : nullptr;
  if (!r || !r->busy) return;
  uint8_t* buf = nullptr;
  uint32_t len = 0;
  if (status == 0) {
    const uint32_t words = ((uint32_t)r->len + 3) / 4;
    // The send bounded both; a request changed since is not read back.
    if (r->len <= WAL_DISA_MAX_FRAME && r->buf_size >= wal_disa_buf_bytes(r->len)) {
      whalReadTxpcuBuffer(pdev->mac_ctx->mac_regs, words, r->buf);
      const uint32_t crc = wal_disa_crc32(r->len, r->buf);
      wlan_put_le32(r->buf + r->len, crc);
      r->len = (uint16_t)(r->len + WAL_DISA_CRC_BYTES);
      buf = r->buf;
      len = r->len;
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_disa_tx_done_check: length %u does not fit %u bytes", r->len, r->buf_size);
    }
  }
  if (r->cb) r->cb(r->cb_arg, buf, len);
  r->busy = 0;
  rx_resume(pdev, WAL_DISA_RX_RESUME_REASON, 0);
  if (r->barrier) cmnos_barrier_wait(r->barrier);
}

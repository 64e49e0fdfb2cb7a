// Board data and calibration data transfer.
//
// Board data (0x25): the host sends each file in segments of at most 6144
// bytes. The file type selects one of four records:
//   types 0, 1            -> record 0, board-data buffer (0xB000)
//   types 2, 3 and > 5    -> record 1, the same buffer
//   type 4                -> record 2, second buffer (0x5000)
//   type 5 (CTL segment)  -> record 3, third buffer (0xDAC)
// Segment 0 starts a download of its record; every later segment must
// continue that same download (the write pointer stays inside the record's
// buffer), otherwise it is refused with 0x30 and the host restarts from
// segment 0. The end segment checks the byte count against the announced
// total (0x13 more, 0x11 fewer) and the checksum: the 16-bit little-endian
// words of the file XOR to 0xFFFF (0x01 otherwise).
//
// Calibration: the host reports the calibration files it holds and the
// crystal trim (0x26); in driver mode 5 that report starts the cold-boot
// calibration. The calibrating thread fetches a file by sending indication
// 0x28 and waiting until the host's download (0x27) completed or failed;
// the host pulls the calibration buffer back in segments (0x29).
#include "platform/plat_bdf.h"

#include <string.h>

#include "npa.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_assert.h"
#include "os/plat_mem_region.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "rfa/rfa_api.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "platform/plat_log.h"
#include "platform/plat_main.h"
#include "platform/plat_soc.h"
#include "platform/wlfw/wlfw_svc.h"
#include "tovu_mem.h"

CMNOS_ASSERT_FILE("plat_bdf");

// Board data and calibration data live for the process: a WLAN teardown
// keeps them, so a restarted stack finds what the host downloaded.
alignas(8) WLAN_PERSIST uint8_t plat_bdf_main_buf[PLAT_BDF_MAIN_SIZE];
alignas(8) WLAN_PERSIST uint8_t plat_bdf_second_buf[PLAT_BDF_SECOND_SIZE];
alignas(8) WLAN_PERSIST uint8_t plat_bdf_ctl_buf[PLAT_BDF_CTL_SIZE];
alignas(8) WLAN_PERSIST uint8_t plat_cal_buf[PLAT_CAL_BUF_SIZE];
// The board-data write pointer and the record whose download it belongs to.
WLAN_PERSIST uint8_t* plat_bdf_wr_ptr;
WLAN_PERSIST uint32_t plat_bdf_wr_record;
WLAN_PERSIST uint32_t plat_cal_held_mask;
WLAN_PERSIST plat_cal_download plat_cal_dl;
WLAN_PERSIST plat_cal_upload plat_cal_ul;
// Client of the crystal-oscillator trim resource, created once.
WLAN_PERSIST npa_client_handle plat_xo_trim_client;
// The image's static area of the general arena (memory region 3).
alignas(64) WLAN_BSS uint8_t plat_static_area[PLAT_MEM_REGION_STATIC_SIZE];
// The two data blocks of the RF layer and the count of later accessor calls.
alignas(8) WLAN_PERSIST uint8_t plat_rf_data_blocks[2][PLAT_RF_DATA_BLOCK_SIZE];
// The hand-out record lives with the block: both survive a firmware restart.
WLAN_PERSIST uint32_t plat_rf_data_block_calls;
WLAN_PERSIST uint8_t plat_rf_data_block_given;

namespace {

constexpr char k_xo_resource[] = "/pmic/xo/cap_fine_adj";
constexpr char k_xo_client[] = "wlan_fw";
constexpr uint32_t PLAT_XO_QUERY_STATE = 2;
constexpr uint32_t PLAT_CAL_SIG_DONE = 0x1;

struct bdf_record_desc {
  uint8_t* buf;
  uint32_t max_size;
};

bdf_record_desc bdf_desc(uint32_t rec) {
  switch (rec) {
    case 2: return {plat_bdf_second_buf, PLAT_BDF_SECOND_SIZE};
    case 3: return {plat_bdf_ctl_buf, PLAT_BDF_CTL_SIZE};
    default: return {plat_bdf_main_buf, PLAT_BDF_MAIN_SIZE};
  }
}

uint32_t answer(xri_req_handle req_handle, uint16_t msg_id, uint32_t err) {
  wlfw_send_simple_resp(req_handle, msg_id, err ? WLFW_RESULT_FAILURE : WLFW_RESULT_SUCCESS, err);
  return err;
}

// Ends the board-data download of `rec` and points the write pointer back at
// its buffer, so the host can restart from segment 0.
void bdf_reset(uint32_t rec) {
  plat_bdf_record& r = g_plat_ctxt.bdf_records[rec];
  plat_bdf_wr_ptr = bdf_desc(rec).buf;
  plat_bdf_wr_record = PLAT_BDF_NO_RECORD;
  r.received = 0;
}

void cal_fail_file(uint32_t file_id) {
  if (file_id < PLAT_CAL_MASK_BITS) plat_cal_held_mask &= ~(1u << file_id);
  plat_cal_dl.in_progress = 0;
  plat_cal_dl.wr_ptr = plat_cal_buf;
  tovu_anysignal_set(&plat_cal_dl.signal, PLAT_CAL_SIG_DONE);
}

void xo_trim_apply(uint8_t trim) {
  PLAT_LOG("XO cal data received, value = 0x%x", trim);
  if (!plat_xo_trim_client)
    plat_xo_trim_client = npa_create_sync_client_ex(k_xo_resource, k_xo_client, NPA_CLIENT_REQUIRED, 0, nullptr);
  if (!plat_xo_trim_client) {
    PLAT_ERR("XO cal: no client of %s", k_xo_resource);
    return;
  }
  npa_issue_scalar_request(plat_xo_trim_client, trim);
  npa_query_type q = {};
  npa_query_status st = npa_query_by_name(k_xo_resource, PLAT_XO_QUERY_STATE, &q);
  if (st == NPA_QUERY_SUCCESS)
    PLAT_LOG("XO cal readback value = 0x%x", q.data.value);
  else
    PLAT_ERR("XO cal readback failed, status = 0x%x", (uint32_t)st);
}

}  // namespace

void plat_bdf_init(void) {
  for (plat_bdf_record& r : g_plat_ctxt.bdf_records) r.status = PLAT_BDF_STATUS_FAILED;
  plat_bdf_wr_record = PLAT_BDF_NO_RECORD;
  plat_cal_dl.status = PLAT_BDF_STATUS_FAILED;
  plat_cal_dl.in_progress = 0;
  tovu_anysignal_init(&plat_cal_dl.signal);
  tovu_sem_init(&plat_cal_ul.done, 0);
}

uint32_t plat_bdf_record_for_type(uint32_t type) {
  if (type <= 1) return 0;
  if (type == 4) return 2;
  if (type == 5) return 3;
  return 1;
}

bool plat_bdf_checksum_ok(const uint8_t* data, uint32_t len) {
  if (len == 0 || (len & 1) || !data) return false;
  uint16_t x = 0;
  for (uint32_t i = 0; i < len; i += 2) x ^= wlan_get_le16(data + i);
  return x == PLAT_BDF_CHECKSUM;
}

// ---- 0x25 board-data download --------------------------------------------------------

uint32_t wlfw_handle_bdf_download_req(xri_req_handle req_handle, const wlfw_bdf_download_req_msg* req, uint32_t len) {
  plat_set_stage(&plat_bdf_stage, 1);
  bool present = req && len;
  uint32_t type = present && req->bdf_type_valid ? req->bdf_type : 0;
  uint32_t rec = plat_bdf_record_for_type(type);
  plat_bdf_record& r = g_plat_ctxt.bdf_records[rec];
  bdf_record_desc d = bdf_desc(rec);
  bool store = true;

  if (!r.buf) {
    bool total_valid = present && req->total_size_valid;
    if (g_plat_ctxt.restart_indicator == 2) {
      // A restart that keeps the board data already held: set the record up
      // and store nothing.
      r.buf = (uintptr_t)d.buf;
      r.file_type = type == 1 ? 0 : type;
      if (total_valid) r.capacity = req->total_size;
      store = false;
    } else if (total_valid) {
      r.buf = (uintptr_t)d.buf;
      r.file_type = type;
      r.capacity = req->total_size;
    }
  }

  if (store) {
    plat_set_stage(&plat_bdf_stage, 2);
    if (present && req->total_size_valid && req->total_size == 0) {
      PLAT_ERR("bdf: record %u total size 0", rec);
      r.status = PLAT_BDF_STATUS_FAILED;
      bdf_reset(rec);
      return answer(req_handle, WLFW_BDF_DOWNLOAD_REQ, WLFW_ERR_ZERO_SIZE);
    }
    bool seg0 = present && req->seg_id_valid && req->seg_id == 0;
    if (seg0) {
      r.received = 0;
      plat_bdf_wr_ptr = d.buf;
      plat_bdf_wr_record = rec;
    }
    bool ok = present && req->valid && req->file_id_valid && req->total_size_valid && req->seg_id_valid &&
              req->data_valid && req->end_valid && req->total_size <= d.max_size && req->data_len <= WLFW_DATA_MAX;
    // A later segment must continue the download of this record that began
    // with segment 0, with the write pointer inside the record's buffer.
    if (ok && plat_bdf_wr_record != rec) {
      PLAT_ERR("bdf: segment %u of record %u without its segment 0", req->seg_id, rec);
      ok = false;
    }
    if (ok && (plat_bdf_wr_ptr < d.buf || plat_bdf_wr_ptr > d.buf + d.max_size ||
               req->data_len > (uint32_t)(d.buf + d.max_size - plat_bdf_wr_ptr)))
      ok = false;
    if (!ok) {
      PLAT_ERR("bdf: invalid segment for record %u (type %u)", rec, type);
      bdf_reset(rec);
      return answer(req_handle, WLFW_BDF_DOWNLOAD_REQ, WLFW_ERR_INVALID_ARG);
    }
    if (seg0) {
      // A new file replaces the record: it is not complete until its end.
      r.status = PLAT_BDF_STATUS_FAILED;
      r.file_type = type;
      r.capacity = req->total_size;
      memset(d.buf, 0, r.capacity);
    }
    memcpy(plat_bdf_wr_ptr, req->data, req->data_len);
    plat_bdf_wr_ptr += req->data_len;
    r.received += req->data_len;
    PLAT_LOG("bdf: record %u segment %u, %u bytes, %u of %u", rec, req->seg_id, req->data_len, r.received,
             req->total_size);
  }

  if (!present || !req->end_valid || req->end == 0) return answer(req_handle, WLFW_BDF_DOWNLOAD_REQ, WLFW_ERR_NONE);

  // The end of the file.
  uint32_t total = req->total_size;
  uint32_t got = r.received;
  plat_bdf_wr_ptr = d.buf;
  plat_bdf_wr_record = PLAT_BDF_NO_RECORD;
  if (got != total) {
    uint32_t err = got > total ? WLFW_ERR_SIZE_LONG : WLFW_ERR_SIZE_SHORT;
    PLAT_ERR("bdf: record %u received %u bytes, announced %u", rec, got, total);
    return answer(req_handle, WLFW_BDF_DOWNLOAD_REQ, err);
  }
  if (!plat_bdf_checksum_ok(d.buf, got)) {
    PLAT_ERR("bdf: record %u checksum failure (%u bytes)", rec, got);
    return answer(req_handle, WLFW_BDF_DOWNLOAD_REQ, WLFW_ERR_CHECKSUM);
  }
  g_plat_ctxt.dl_bdf_checksum_good = 1;
  g_plat_ctxt.bdf_valid = 1;
  r.status = PLAT_BDF_STATUS_GOOD;
  PLAT_LOG("bdf: record %u complete, %u bytes", rec, got);
  return answer(req_handle, WLFW_BDF_DOWNLOAD_REQ, WLFW_ERR_NONE);
}

// ---- accessors -----------------------------------------------------------------------

void* platform_get_bdf_addr(void) { return reinterpret_cast<void*>(g_plat_ctxt.bdf_records[0].buf); }

void* platform_get_ctl_bdf(uint32_t* size) {
  const plat_bdf_record& r = g_plat_ctxt.bdf_records[3];
  uint32_t n = 0;
  if (r.status != PLAT_BDF_STATUS_FAILED) {
    n = r.received;
    PLAT_LOG("get ctl bdf size = 0x%x", n);
  }
  if (size) *size = n;
  return reinterpret_cast<void*>(r.buf);
}

uint32_t platform_get_rf_data_block(void** addr) {
  uint32_t which = halphy_rfa_config_device_GetChipId() == PLAT_RF_CHIP_SECOND_BLOCK ? 1 : 0;
  if (addr) *addr = plat_rf_data_blocks[which];
  if (!plat_rf_data_block_given) {
    plat_rf_data_block_given = 1;
    return 0;
  }
  ++plat_rf_data_block_calls;
  return 1;
}

// ---- 0x26 calibration report ---------------------------------------------------------

uint32_t wlfw_handle_cal_report_req(xri_req_handle req_handle, const wlfw_cal_report_req_msg* req, uint32_t len) {
  if (!req || !len || req->meta_data_len > WLFW_CAL_FILES_MAX)
    return answer(req_handle, WLFW_CAL_REPORT_REQ, WLFW_ERR_INVALID_ARG);
  // Every id must fit the held mask before any is used.
  for (uint32_t i = 0; i < req->meta_data_len; ++i) {
    if (req->meta_data[i] >= PLAT_CAL_MASK_BITS) {
      PLAT_ERR("cal report: file id %u out of range", req->meta_data[i]);
      return answer(req_handle, WLFW_CAL_REPORT_REQ, WLFW_ERR_INVALID_ARG);
    }
  }
  for (uint32_t i = 0; i < req->meta_data_len; ++i) plat_cal_held_mask |= 1u << req->meta_data[i];
  if (req->xo_cal_data_valid) xo_trim_apply(req->xo_cal_data);
  answer(req_handle, WLFW_CAL_REPORT_REQ, WLFW_ERR_NONE);

  if (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL && cmnos_thread_count()) {
    // The stack of an earlier report is still calibrating: starting it a
    // second time over the running one would make its threads again.
    PLAT_ERR("cal report: the cold-boot calibration runs already, not started again");
  } else if (plat_get_driver_mode() == PLAT_DRIVER_MODE_COLD_BOOT_CAL) {
    PLAT_LOG("cal report: cold-boot calibration");
    __atomic_store_n(&plat_cal_dl.fetch_closed, 0, __ATOMIC_SEQ_CST);
    uintptr_t area = (uintptr_t)plat_static_area;
    bool window_at_phys = tovu_lookup_physaddr_64(plat_reg_base) == PLAT_MEM_REGION_WINDOW_PHYS;
    plat_mem_region_fill_wlan(area, tovu_lookup_physaddr_64(area), plat_reg_base, window_at_phys,
                              plat_init_num_macs());
    // The report is answered already: a failed bring-up can only be logged.
    if (platform_init(1) != 0) PLAT_ERR("cal report: platform_init failed, no cold-boot calibration");
  }
  return 0;
}

// ---- calibration-file fetch ----------------------------------------------------------

void* platform_cal_file_fetch(uint32_t file_id, uint32_t* size) {
  uint32_t n = 0;
  if (file_id < PLAT_CAL_FILE_MAX && (plat_cal_held_mask & (1u << file_id))) {
    plat_cal_dl.status = PLAT_BDF_STATUS_FAILED;
    wlfw_cal_download_ind_msg ind = {};
    ind.cal_id = file_id;
    if (wlfw_send_ind(WLFW_CAL_DOWNLOAD_IND, &ind, sizeof(ind)) != XRI_CSI_NO_ERR) {
      PLAT_ERR("cal fetch: indication for file %u not sent, size 0", file_id);
    } else {
      // The flag before the closed check, the close the other way round:
      // either the close sees this fetch waiting and releases it, or the
      // fetch sees the close and does not wait.
      __atomic_store_n(&plat_cal_dl.fetch_waiting, 1, __ATOMIC_SEQ_CST);
      if (__atomic_load_n(&plat_cal_dl.fetch_closed, __ATOMIC_SEQ_CST)) {
        PLAT_ERR("cal fetch: file %u not waited for, the device shuts down", file_id);
      } else {
        PLAT_LOG("cal fetch: waiting for file %u", file_id);
        tovu_anysignal_wait(&plat_cal_dl.signal, PLAT_CAL_SIG_DONE);
      }
      __atomic_store_n(&plat_cal_dl.fetch_waiting, 0, __ATOMIC_SEQ_CST);
      tovu_anysignal_clear(&plat_cal_dl.signal, PLAT_CAL_SIG_DONE);
      PLAT_LOG("cal fetch: file %u, %u bytes received", file_id, plat_cal_dl.received);
      if (plat_cal_dl.status == PLAT_BDF_STATUS_FAILED)
        plat_cal_held_mask &= ~(1u << file_id);
      else
        n = plat_cal_dl.received;
    }
  }
  if (size) *size = n;
  return plat_cal_buf;
}

void plat_cal_fetch_close(void) {
  __atomic_store_n(&plat_cal_dl.fetch_closed, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&plat_cal_dl.fetch_waiting, __ATOMIC_SEQ_CST)) {
    PLAT_ERR("cal fetch: shutdown while waiting for a file, the calibration goes on without it");
    tovu_anysignal_set(&plat_cal_dl.signal, PLAT_CAL_SIG_DONE);
  }
}

// ---- 0x27 calibration download -------------------------------------------------------

uint32_t wlfw_handle_cal_download_req(xri_req_handle req_handle, const wlfw_cal_download_req_msg* req,
                                      uint32_t len) {
  PLAT_LOG("cal download: segment %u", req && len ? req->seg_id : 0);
  if (!req || !len) {
    cal_fail_file(PLAT_CAL_MASK_BITS);
    return answer(req_handle, WLFW_CAL_DOWNLOAD_REQ, WLFW_ERR_INVALID_ARG);
  }
  if (req->file_id_valid && req->file_id >= PLAT_CAL_MASK_BITS) {
    PLAT_ERR("cal download: file id %u out of range", req->file_id);
    cal_fail_file(req->file_id);
    return answer(req_handle, WLFW_CAL_DOWNLOAD_REQ, WLFW_ERR_INVALID_ARG);
  }
  uint32_t file = req->file_id_valid ? req->file_id : PLAT_CAL_MASK_BITS;
  if (req->total_size_valid && req->total_size == 0) {
    cal_fail_file(file);
    return answer(req_handle, WLFW_CAL_DOWNLOAD_REQ, WLFW_ERR_ZERO_SIZE);
  }
  bool ok = req->valid && req->file_id_valid && req->total_size_valid && req->seg_id_valid && req->data_valid &&
            req->end_valid && req->total_size <= PLAT_CAL_BUF_SIZE && req->data_len <= WLFW_DATA_MAX;
  bool seg0 = ok && req->seg_id == 0;
  // A later segment continues the download of the same file begun with segment 0.
  if (ok && !seg0 && (!plat_cal_dl.in_progress || plat_cal_dl.cur_file_id != req->file_id)) {
    PLAT_ERR("cal download: segment %u of file %u without its segment 0", req->seg_id, req->file_id);
    ok = false;
  }
  uint8_t* wr = seg0 ? plat_cal_buf : plat_cal_dl.wr_ptr;
  if (ok && (wr < plat_cal_buf || wr > plat_cal_buf + PLAT_CAL_BUF_SIZE ||
             req->data_len > (uint32_t)(plat_cal_buf + PLAT_CAL_BUF_SIZE - wr)))
    ok = false;
  if (!ok) {
    PLAT_ERR("cal download: invalid segment for file %u", file);
    cal_fail_file(file);
    return answer(req_handle, WLFW_CAL_DOWNLOAD_REQ, WLFW_ERR_INVALID_ARG);
  }
  if (seg0) {
    memset(plat_cal_buf, 0, PLAT_CAL_BUF_SIZE);
    plat_cal_dl.received = 0;
    plat_cal_dl.wr_ptr = plat_cal_buf;
    plat_cal_dl.cur_file_id = req->file_id;
    plat_cal_dl.in_progress = 1;
  }
  memcpy(plat_cal_dl.wr_ptr, req->data, req->data_len);
  plat_cal_dl.wr_ptr += req->data_len;
  plat_cal_dl.received += req->data_len;
  PLAT_LOG("cal download: file %u, %u of %u bytes", req->file_id, plat_cal_dl.received, req->total_size);
  if (!req->end) return answer(req_handle, WLFW_CAL_DOWNLOAD_REQ, WLFW_ERR_NONE);

  plat_cal_dl.wr_ptr = plat_cal_buf;
  plat_cal_dl.in_progress = 0;
  if (plat_cal_dl.received != req->total_size) {
    // The waiter keeps waiting: the host restarts from segment 0.
    uint32_t err = plat_cal_dl.received > req->total_size ? WLFW_ERR_SIZE_LONG : WLFW_ERR_SIZE_SHORT;
    PLAT_ERR("cal download: file %u received %u bytes, announced %u", req->file_id, plat_cal_dl.received,
             req->total_size);
    return answer(req_handle, WLFW_CAL_DOWNLOAD_REQ, err);
  }
  plat_cal_dl.file_id = req->file_id;
  plat_cal_dl.status = PLAT_BDF_STATUS_GOOD;
  tovu_anysignal_set(&plat_cal_dl.signal, PLAT_CAL_SIG_DONE);
  return answer(req_handle, WLFW_CAL_DOWNLOAD_REQ, WLFW_ERR_NONE);
}

// ---- 0x29 calibration upload ---------------------------------------------------------

uint32_t wlfw_handle_cal_upload_req(xri_req_handle req_handle, const wlfw_cal_upload_req_msg* req, uint32_t len) {
  wlfw_cal_upload_resp_msg& resp = g_plat_ctxt.large_resp.cal_upload;
  memset(&g_plat_ctxt.large_resp, 0, sizeof(g_plat_ctxt.large_resp));
  PLAT_LOG("cal upload: file %u segment %u", req && len ? req->file_id : 0, req && len ? req->seg_id : 0);
  uint32_t err = WLFW_ERR_NONE;
  if (!req || !len) {
    err = WLFW_ERR_INVALID_ARG;
  } else if (req->file_id >= PLAT_CAL_MASK_BITS) {
    PLAT_ERR("cal upload: file id %u out of range", req->file_id);
    err = WLFW_ERR_INVALID_ARG;
  }
  if (err) {
    resp.resp.result = WLFW_RESULT_FAILURE;
    resp.resp.error = err;
    tovu_sem_post(&plat_cal_ul.done);
    plat_cal_ul.src = nullptr;
    plat_cal_ul.remaining = 0;
    xri_csi_send_resp(req_handle, WLFW_CAL_UPLOAD_REQ, &resp, sizeof(resp));
    return err;
  }
  if (req->seg_id == 0) {
    plat_cal_ul.src = plat_cal_buf;
    plat_cal_ul.remaining = plat_cal_dl.received;
  }
  uint32_t n = plat_cal_ul.remaining;
  bool end = n <= WLFW_DATA_MAX;
  if (!end) n = WLFW_DATA_MAX;
  if (end) {
    // The buffer now belongs to the file the host took it as, and the host holds it.
    plat_cal_dl.file_id = req->file_id;
    plat_cal_held_mask |= 1u << req->file_id;
  }
  resp.file_id_valid = 1;
  resp.file_id = req->file_id;
  resp.total_size_valid = 1;
  resp.total_size = plat_cal_dl.received;
  resp.seg_id_valid = 1;
  resp.seg_id = req->seg_id;
  resp.data_valid = 1;
  resp.data_len = n;
  if (n && plat_cal_ul.src) memcpy(resp.data, plat_cal_ul.src, n);
  resp.end_valid = 1;
  resp.end = end ? 1 : 0;
  if (plat_cal_ul.src) plat_cal_ul.src += n;
  plat_cal_ul.remaining -= n;
  if (end) tovu_sem_post(&plat_cal_ul.done);
  xri_csi_send_resp(req_handle, WLFW_CAL_UPLOAD_REQ, &resp, sizeof(resp));
  return 0;
}

// Board data and calibration data transfer over the host control service.
//
// The host downloads the board data (request 0x25) into four typed records
// and the calibration files (request 0x27, on indication 0x28) into one
// calibration buffer; it reports which calibration files it holds and the
// crystal-oscillator trim (0x26) and pulls calibration data back (0x29).
// Every handler runs on the platform thread; the calibration-file fetch runs
// on the calibrating thread and waits for the platform thread.
#pragma once
#include <stdint.h>

#include "platform/wlfw/wlfw_svc_idl.h"
#include "tovu.h"
#include "xri.h"

enum : uint32_t {
  PLAT_BDF_MAIN_SIZE = 0xB000,      // records 0 and 1 (board-data buffer)
  PLAT_BDF_SECOND_SIZE = 0x5000,    // record 2 (type 4)
  PLAT_BDF_CTL_SIZE = 0xDAC,        // record 3 (type 5, the CTL segment)
  PLAT_BDF_STATUS_GOOD = 0,
  PLAT_BDF_STATUS_FAILED = 0xFF,
  PLAT_BDF_NO_RECORD = 0xFF,        // no download in progress
  PLAT_BDF_CHECKSUM = 0xFFFF,       // XOR of all 16-bit words of a good file
  PLAT_CAL_BUF_SIZE = 0xA5800,      // the calibration buffer
  PLAT_CAL_FILE_MAX = 6,            // the fetch asks only for files 0..5
  PLAT_CAL_MASK_BITS = 32,          // file ids that fit the held mask
  PLAT_RF_DATA_BLOCK_SIZE = 512,
  PLAT_RF_CHIP_SECOND_BLOCK = 0x4007,
};

// The calibration buffer and its download state.
struct plat_cal_download {
  uint8_t* wr_ptr;            // next byte to write; null while no download runs
  uint32_t received;          // bytes of the last (or current) download
  uint32_t file_id;           // file id of the last complete download or upload
  uint32_t cur_file_id;       // file of the download in progress
  uint8_t in_progress;        // 1 between segment 0 and the end of a download
  uint8_t status;             // 0 complete, 0xFF while no complete download
  tovu_anysignal_t signal;    // bit 0: download finished (or failed)
  uint8_t fetch_waiting;      // 1 while a fetch waits for the host's download
  uint8_t fetch_closed;       // 1 after a shutdown: no fetch waits for the host
};
// The calibration upload (0x29) in progress.
struct plat_cal_upload {
  const uint8_t* src;
  uint32_t remaining;
  tovu_sem_t done;            // released when the last segment went out
};

extern uint8_t plat_bdf_main_buf[PLAT_BDF_MAIN_SIZE];
extern uint8_t plat_bdf_second_buf[PLAT_BDF_SECOND_SIZE];
extern uint8_t plat_bdf_ctl_buf[PLAT_BDF_CTL_SIZE];
extern uint8_t plat_cal_buf[PLAT_CAL_BUF_SIZE];
extern uint32_t plat_cal_held_mask;
extern plat_cal_download plat_cal_dl;
extern plat_cal_upload plat_cal_ul;
extern uint32_t plat_rf_data_block_calls;

// Start-up: the four records not complete, the download signal and the
// upload semaphore (platform thread step 18).
void plat_bdf_init(void);

// The handlers (after the dispatcher's state check for 0x25 and 0x26). Each
// answers its request and returns the error code it answered (0: success).
uint32_t wlfw_handle_bdf_download_req(xri_req_handle req_handle, const wlfw_bdf_download_req_msg* req, uint32_t len);
uint32_t wlfw_handle_cal_report_req(xri_req_handle req_handle, const wlfw_cal_report_req_msg* req, uint32_t len);
uint32_t wlfw_handle_cal_download_req(xri_req_handle req_handle, const wlfw_cal_download_req_msg* req, uint32_t len);
uint32_t wlfw_handle_cal_upload_req(xri_req_handle req_handle, const wlfw_cal_upload_req_msg* req, uint32_t len);

// A shutdown while the calibration on "WLAN RT" waits for a held file: the
// host will not send it, so the waiting fetch ends with size 0 and no later
// fetch of this start waits (the shutdown meets "WLAN RT" only after its
// calibration). A calibration report that starts the stack opens it again.
void plat_cal_fetch_close(void);

// The record index for a board-data file type.
uint32_t plat_bdf_record_for_type(uint32_t type);
// The checksum rule: even, non-zero length and all 16-bit little-endian words XOR to 0xFFFF.
bool plat_bdf_checksum_ok(const uint8_t* data, uint32_t len);

// The buffer of record 0 (null before any board-data download).
void* platform_get_bdf_addr(void);
// The buffer of record 3; *size gets its byte count once a CTL download
// completed (0 otherwise).
void* platform_get_ctl_bdf(uint32_t* size);
// Stores the address of one of the two 512-byte data blocks (the second for
// RF chip 0x4007); returns 0 on the first call of a bring-up, 1 on later ones.
uint32_t platform_get_rf_data_block(void** addr);

// Asks the host for calibration file `file_id` (indication 0x28) and waits
// until the platform thread stored a complete download (or a failed one).
// *size gets the bytes received, 0 when the host does not hold the file, the
// indication could not be sent or the download failed. Returns the
// calibration buffer in every case. Runs on the calibrating thread.
void* platform_cal_file_fetch(uint32_t file_id, uint32_t* size);

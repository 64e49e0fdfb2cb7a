// The PHY's state-machine recorder and the factory test's waveform player.
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"

enum : uint32_t {
  HALPHY_SMREC_BUF_WORDS = 1024,
  HALPHY_SMREC_ENTRIES = 257,        // window words read by a dump (0x40F00..0x41300)
  HALPHY_SMREC_NO_ACCESS_ADDR = 222,  // last entry address while access is refused
  HALPHY_PLAYBACK_ENTRIES_PHY0 = 512,
  HALPHY_PLAYBACK_ENTRIES_PHY1 = 256,
  HALPHY_PLAYBACK_ENTRY_BYTES = 6,    // I, Q, control word (u16 each, little-endian)
};

// What the last dump of each phy saw: control word after and before
// stopping (bits 0-27), last entry address.
struct halphy_smrecorder_phy_status {
  uint32_t ctrl_after;
  uint32_t ctrl_before;
  uint32_t last_entry;
};
struct halphy_smrecorder_status_t {
  halphy_smrecorder_phy_status phy[2];
};
extern halphy_smrecorder_status_t halphy_smrecorder_status;
// Trace buffers: entry i (words 2i, 2i+1) = {lower half, upper half} of
// window word i. Phy 0 also keeps the second window (0x47E00); the
// last-dump buffer holds the 0x40F00 window of whichever phy was dumped last.
extern uint32_t halphy_smrecorder_trace_buf[2][HALPHY_SMREC_BUF_WORDS];
extern uint32_t halphy_smrecorder_trace2_buf[HALPHY_SMREC_BUF_WORDS];
extern uint32_t halphy_smrecorder_last_dump[2 * HALPHY_SMREC_ENTRIES];

void halphy_smrecorder_device_Start(halphy_phy_handle* phy);
void halphy_smrecorder_device_Rearm(halphy_phy_handle* phy);
void halphy_smrecorder_device_Disable(halphy_phy_handle* phy);
void halphy_smrecorder_device_Dump(halphy_phy_handle* phy);

// Waveform player. `table`: `count` entries of HALPHY_PLAYBACK_ENTRY_BYTES
// (read for op 0 only; the caller bounds the count by the capacity).
void halphy_playback_device_Setup(halphy_phy_handle* phy, uint8_t a, uint8_t b, uint16_t count);
void halphy_playback_device_LoadTable(halphy_phy_handle* phy, uint16_t chain_mask, uint16_t count,
                                      const uint8_t* table);
void halphy_playback_device_Start(halphy_phy_handle* phy, uint16_t chain_mask);
void halphy_playback_device_Stop(halphy_phy_handle* phy, uint16_t chain_mask);
// Capacity of the phy's playback memory in entries.
uint32_t halphy_playback_capacity(const halphy_phy_handle* phy);


// The chip PAPRD layer's training frame, capture and readout: the frame the
// lower MAC sends for a training, the wait for the training engine's done
// bit, the loopback readings, the 64 capture bins and the training quality,
// and, for memory-DPD trainings, the debug capture path that writes the raw
// samples into the capture buffer.
#pragma once
#include <stdint.h>

#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"

struct halphy_phy_handle;

// The training request handed to the lower MAC (one record for both phys),
// and the capture buffer's addresses (the bus address is 0 until the first
// memory capture is armed).
extern halphy_paprd_train_req halphy_paprd_train_request;
extern uint8_t* memcap_buf;
extern uint64_t memcap_ddr_base;
enum : uint32_t { HALPHY_PAPRD_MEMCAP_BYTES = 123904 };

// Sends the training frame through the phy's transmit service; 0 (a
// service that fails is fatal).
uint32_t halphy_paprd_device_XmitTrainingFrame(halphy_phy_handle* phy);
void halphy_paprd_device_CaptureTraining(halphy_phy_handle* phy);
void halphyPaprdAdcCaptInMemConfig(halphy_phy_handle* phy);
// 1 once the engine reported the training done (its readings are then in
// the state), 0 after four polls without it.
uint32_t halphy_paprd_device_WaitTrainingDone(halphy_phy_handle* phy, uint32_t elapsed);
void halphy_paprd_device_ReadTrainingResult(uint32_t phy_id);
void halphy_paprd_device_DumpTrainingStatus(void);
// The 64 bin triples (each array 64 words).
void halphy_paprd_device_ReadCaptureBins(halphy_phy_handle* phy, uint32_t* words1, uint32_t* words2,
                                         uint32_t* words3);
// The training quality of a capture; 999 for an over-driven loopback (RF
// chips other than 0x4019).
uint16_t halphy_paprd_device_GetTrainingQuality(halphy_phy_handle* phy, const uint32_t* words1,
                                                const uint32_t* words2, const uint32_t* words3);
void halphy_paprd_device_StopTraining(halphy_phy_handle* phy);

// Opening, writing and closing a recording during a run: the raw file of ksn_file.h
// and, through the processors' own FileOpen/FileClose, the per-object files of the
// recording folder (carpeta.h). Everything here runs on the processing thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recording {

// Opens every file of the recording, after the front end has accepted the start time
// in its OnSaveInit handler. False on a refusal or on the first file that cannot be
// opened or written; what was opened before is closed by KSNFileClose at the end of
// the run. Also drops the points' pending DC events and the pending gap marks: what
// happened before the recording is not logged.
bool KSNFileOpen();

// Closes the raw file and every processor's record files. Safe in any state.
void KSNFileClose();

// Appends `bytes` of frames to the raw file; false when the write fails or is short.
// Allocation-free.
bool KSNFileWriteFrames(const uint8_t* frames, size_t bytes);

// Appends one event to the log: Tipo is a TipoDeLogg code; for the DC events (below
// 3) PntIdx names the point, whose channel is logged with it. Counts the entry in
// m_LoggCtr whether or not the write succeeds.
void KSNInsertLogg(int32_t Tipo, int32_t PntIdx);

// Appends one tachometer repair to the log: trigger TrgIdx (0-based) had `Reparados`
// edges repaired in the update interval.
void KSNInsertLoggDeReparacion(int32_t TrgIdx, int32_t Reparados);

}  // namespace recording

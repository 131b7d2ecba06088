// The reader's process-wide state, shared by the files of this folder: the test
// description and recording folder of the last Init, and the open raw file with its
// header, input words and geometry. Operations use it on the caller's thread only (a
// threaded Procesar reads the raw file ahead on a thread of its own while it runs).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "entities/ensayo.h"
#include "platform/file.h"
#include "recording/ksn_file.h"

namespace processing {
class GrupoDeHilos;
}

namespace offline {

using Corvel::Brantel::Analyzer::Entitys::Ensayo;

inline constexpr int64_t kBloque = 16384;  // entries per read of a long operation

extern std::shared_ptr<Ensayo> m_Esy;
extern std::filesystem::path n_PathName;
extern platform::File m_KSNFile;
extern std::filesystem::path m_KSNFileName;  // the open raw file's path, for messages
extern recording::tagKSNFileHeader m_KSNHeader;
extern std::array<uint16_t, recording::kMaxTriggers> m_TriggerInput;
extern std::array<uint16_t, recording::kMaxCanales> m_CanalInput;
extern int64_t m_KSNDataInicio;  // byte offset of frame 0
extern int32_t m_FrameSize;      // [bytes]
// Block buffer of Procesar and CopiarKSN: kBloque frames of the largest layout.
extern uint8_t m_FrameBuffer[kBloque * recording::kMaxFrameBytes];
extern std::string m_UltimoError;

// Byte offset of channel Chn's field (1-based channel number) in a frame, or -1.
int32_t PLBGetChannelIndex(int32_t Chn);
// Byte offset of a trigger's field in a frame, or -1 when the recording has no such
// trigger of that kind: UsarChn, taken from measurement channel Chn; else trigger
// input Trg, analog samples (TrgAnl) or edge words.
int32_t PLBGetTriggerIndex(bool UsarChn, bool TrgAnl, int32_t Trg, int32_t Chn);

// Creates the derived files of the offline model in `Carpeta`, replacing earlier ones.
// False when the model has no points and no triggers or at the first file that cannot
// be created (the files opened before it stay open: run PLBFileClose).
bool PLBFileOpen(const std::filesystem::path& Carpeta);
// Hands what their writes gathered to the kernel; false when any of it could not be
// stored. With a pool, as its tasks (one object per task).
bool PLBFileFlush(processing::GrupoDeHilos* grupo = nullptr);
// Closes them; with a pool, as its tasks (one object per task).
void PLBFileClose(processing::GrupoDeHilos* grupo = nullptr);

}  // namespace offline

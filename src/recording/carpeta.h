// The recording's names: the raw file as the front end gave it, the folder beside it
// (the raw file's directory joined with its name without extension) and the notes and
// log files inside the folder. Save sets them; they stay set after the run, so notes
// and the log remain readable and writable until the next Save. Paths have no length
// limit.
//
// The names are read by the processing thread (opening the files, logging) and by the
// front end's threads (notes, log reading) while a Save may change them; one lock
// guards them. It is taken once per file operation, never per frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boundary/entities.h"
#include "recording/loggs.h"

namespace recording {

// Requests a recording into raw file `FileName`: sets the names, creates the folder
// (an existing one is kept), deletes its old notes, log and side files, and sets
// m_Grabar. Does
// nothing while a recording is already requested. A FileName that names no file ("",
// a folder) sets m_Grabar with empty names: the recording fails to open.
void KSNSave(const std::string& FileName);

struct NombresDeGrabacion {
  std::filesystem::path FileName;  // the raw file
  std::filesystem::path PathName;  // the recording folder
  std::string Descripcion;         // JSON text of the configured description (see Describir)
};

// The JSON text of the description the engine is configured with, stored in the folder
// of every recording it opens (archivos_laterales.h); empty: none is stored.
void DescribirGrabacion(std::string Texto);
// A copy of the current names, for opening the recording.
NombresDeGrabacion Nombres();

// Notes and log of the recording named by the last Save.
bool KSNInsertNota(Corvel::Brantel::Analyzer::Entitys::KSNNota& Nota);
std::vector<std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::KSNNota>> KSNGetNotas();
std::optional<ListaDeLoggs> KSNGetLoggs(int32_t Inicio, int32_t Len);
int32_t KSNCantidadDeLoggs();
// Appends to the log, failing silently. Allocates nothing.
void AnexarAlLog(const tagKSNFileLogg& Registro);

}  // namespace recording

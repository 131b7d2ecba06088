// PFdo: one waveform channel. From one point's value it derives a conditioned signal,
// band-pass only (Modo 0), integrated once (1) or twice (2), or the envelope of a
// carrier band (3), decimated to the waveform's own rate. Every waveform, whatever its
// rate, has the latency of the trigger edges, 15 × (256·Fs/24000 − 1) acquisition
// samples (3825 at 24000 samples/s): an alignment delay at the acquisition rate makes
// up what the decimator's own 15 × (Fd − 1) samples leave.
//
// Record file (entry k is waveform sample k of the recording; no header, little-endian):
//   "<folder>/<N>.wf"  f32 per waveform sample
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/file.h"
#include "processing/cadena.h"
#include "processing/decimador.h"
#include "processing/decimador_bloque.h"
#include "processing/delay.h"
#include "processing/demodulador.h"
#include "processing/filtro_o2.h"
#include "processing/integrador.h"
#include "processing/p_punto.h"
#include "processing/registro.h"

namespace processing {

// Lanes of a group of waveforms whose envelope sections run side by side.
inline constexpr int32_t kMaxCarriles = 4;

// Working room of one waveform's block, or of a group's; one per thread that runs waveforms.
struct BorradorDeFdo {
  // Per lane, the aligned (and, in Modo 3, rectified) input; a waveform alone uses the first.
  alignas(64) std::array<double, kMaxBloque> Entrada[kMaxCarriles];
  BorradorDeDecimacion Decimacion;
};

class PFdo {
 public:
  static constexpr int32_t kPasaBanda = 0;
  static constexpr int32_t kUnaIntegracion = 1;
  static constexpr int32_t kDosIntegraciones = 2;
  static constexpr int32_t kEnvolvente = 3;

  // Configures the chain for the fields already set, at the acquisition rate
  // FsAdquisicion [samples/s]; must follow any change of the fields. Keeps the memory
  // of the filters and integrators.
  void Init(float FsAdquisicion);

  // One acquisition frame: reads the point's `Valor`; sets `NuevaMuestra` and, when a
  // waveform sample is due, `Valor`. Lock- and allocation-free.
  void Procesar() noexcept {
    const double x = Retardo.Procesar(Punto != nullptr ? Punto->Valor : 0.0);
    NuevaMuestra = false;
    switch (Modo) {
      case kPasaBanda:
      case kUnaIntegracion:
      case kDosIntegraciones:
        if (!Decimador.Procesar(x)) return;
        Valor = CadenaTrasDecimador().Procesar(Modo, Decimador.Salida());
        break;
      case kEnvolvente: {
        // Band-pass, rectify and peak-hold at the acquisition rate, then decimate.
        const double e = Demodulador.Procesar(PasaBajo1.Procesar(PasaAlto1.Procesar(x)));
        if (!Decimador.Procesar(e)) return;
        Valor = PasaBajo2.Procesar(PasaAlto2.Procesar(Decimador.Salida()));
        break;
      }
      default:
        return;
    }
    NuevaMuestra = true;
    AnotarEntrada(Buffer, CantBuffer, Desbordado, static_cast<float>(Valor));
  }

  // Procesar over n frames (n ≤ kMaxBloque), with exactly its arithmetic in its order:
  // x[f] is the point's `Valor` at frame f. Writes the block's new samples to salida and
  // the frame of each to posiciones (room for n each), and returns how many: the list a
  // MuestrasNuevas takes, with the `Valor` held before the block as its Previo.
  // `NuevaMuestra` and `Valor` end as after the last frame. Lock- and allocation-free.
  int32_t ProcesarBloque(const double* x, int32_t n, double* salida, int32_t* posiciones, BorradorDeFdo& b) noexcept;

  // ProcesarBloque in steps, so that a group of waveforms can run the recurrences in
  // lanes: the alignment delay into entrada[0 .. n−1]; in Modo 3 the band-pass and
  // detector at the acquisition rate, in place; the decimator, into salida and
  // posiciones, returning how many; the sections after it over salida, in place; and
  // the close of the block: the outputs to the record buffer, `Valor` and
  // `NuevaMuestra` as after its last frame.
  void AlinearBloque(const double* x, int32_t n, double* entrada) noexcept { Retardo.ProcesarBloque(x, entrada, n); }
  void EnvolventeBloque(double* entrada, int32_t n) noexcept;
  int32_t DecimarBloqueDe(const double* entrada, int32_t n, double* salida, int32_t* posiciones,
                          BorradorDeDecimacion& b) noexcept {
    return Modo >= kPasaBanda && Modo <= kEnvolvente ? DecimarBloque(Decimador, entrada, n, salida, posiciones, b) : 0;
  }
  void SeccionesTrasDecimador(double* salida, int32_t salidas) noexcept;
  void CerrarBloque(const double* salida, const int32_t* posiciones, int32_t salidas, int32_t n) noexcept;

  // Starts recording into "<Path>/<Idx>.wf"; Idx is the waveform's position plus one.
  // False, with nothing left open, when the buffer cannot be allocated or the file
  // cannot be created.
  bool FileOpen(const std::filesystem::path& Path, int32_t Idx);
  // Writes what was buffered since the last call. False when the write fails or is
  // short, or samples were lost for want of room (more than a second between calls);
  // the buffered samples are discarded either way.
  bool FileWrite();
  // Stops recording; safe in any state.
  void FileClose() noexcept;
  // accion(file) for its record file, open or not.
  template <typename Accion>
  void ParaCadaArchivo(Accion&& accion) {
    accion(Archivo);
  }

  float Fs = 24000;          // waveform rate [samples/s]
  float Fmin = 5;            // lower band edge [Hz]; in Modo 3 also the release rate [1/s]
  float Fmax = 10000;        // upper band edge [Hz]
  float DemFmin = 1000;      // envelope band, Modo 3 [Hz]
  float DemFmax = 5000;
  float Ganancia1 = 9810;    // first integration [output unit per input unit·s], 9810 mm/s² per g
  float Ganancia2 = 1000;    // second integration, likewise; 1000 µm per mm
  int32_t Modo = kPasaBanda;
  const PPunto* Punto = nullptr;  // the source point
  bool NuevaMuestra = false;      // the last Procesar produced a sample
  double Valor = 0;               // latest output sample [output units]
  processing::Decimador Decimador;
  FiltroO2 PasaAlto1, PasaAlto2, PasaAlto3, PasaBajo1, PasaBajo2;
  Integrador Integrador1, Integrador2;
  processing::Demodulador Demodulador;
  Delay Retardo;  // alignment delay at the acquisition rate
  platform::File Archivo;
  std::vector<float> Buffer;  // empty when not recording
  int32_t CantBuffer = 0;
  bool Desbordado = false;    // samples lost since the last FileWrite

 private:
  // Modes 0 to 2 are the number of integrations of the chain after the decimator.
  static_assert(kPasaBanda == 0 && kUnaIntegracion == 1 && kDosIntegraciones == 2);
  Cadena CadenaTrasDecimador() noexcept {
    return {PasaBajo1, PasaAlto1, PasaAlto2, PasaAlto3, Integrador1, Integrador2};
  }
};

}  // namespace processing

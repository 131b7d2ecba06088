#include "processing/trk_filter.h"

#include <algorithm>
#include <cmath>

#include "processing/butterworth.h"
#include "processing/registro.h"
#include "processing/ticks.h"

namespace processing {
namespace {

constexpr double kPi = 3.141592653589793;
// Per-section factors that put the −3 dB point of two or three identical high-pass
// sections at Fmin, as the waveform's own chain does (single-precision values).
constexpr double kCascadaDos = 0.8022432923316956;
constexpr double kCascadaTres = 0.7140199542045593;
constexpr float kDosRaizDos = 2.8284270763397217f;  // 2√2, peak-to-peak to RMS

float Escalar(float Fc, double factor) { return static_cast<float>(Fc * factor); }

// Brings F [degrees] into [Fp − 180, Fp + 180) by whole turns: the same result as
// stepping by 360 while outside, but in one step however far the phase has run.
float Desenrollar(float F, float Fp) {
  const double vueltas = std::ceil((static_cast<double>(Fp) - F - 180.0) / 360.0);
  double resultado = F + 360.0 * vueltas;
  if (resultado - Fp >= 180.0) resultado -= 360.0;  // rounding at the upper bound
  return static_cast<float>(resultado);
}

}  // namespace

void TrkFilter::Config(float fs, const PFdo* fdo, const PTrigger* trg, int32_t ciclos,
                       int32_t orden, int32_t presentacion, float faseOffset, float refAmp,
                       float refFase) {
  TicksPorMuestra = processing::TicksPorMuestra(fs);
  TicksPorMuestraFdo = processing::TicksPorMuestra(fdo->Fs);
  Modo = fdo->Modo;
  Fdo = fdo;
  Trg = trg;
  Orden = orden;
  Presentacion = presentacion;
  // A ring needs at least one slot; the configuration refuses Ciclos below 1 anyway.
  ciclos = std::max(ciclos, 1);
  if (ciclos != Ciclos) {
    Ciclos = ciclos;
    CicloRe.assign(static_cast<size_t>(ciclos), 0.0);
    CicloIm.assign(static_cast<size_t>(ciclos), 0.0);
    CicloPeriodo.assign(static_cast<size_t>(ciclos), 0);
  }

  const float fsFdo = fdo->Fs;
  double offset = faseOffset;
  switch (Modo) {
    case PFdo::kPasaBanda:
      PasaAlto1C.Config(kPasaAlto, fdo->Fmin, fsFdo);
      PasaBajoC.Config(kPasaBajo, fdo->Fmax, fsFdo);
      break;
    case PFdo::kUnaIntegracion:
      PasaAlto1C.Config(kPasaAlto, Escalar(fdo->Fmin, kCascadaDos), fsFdo);
      PasaAlto2C.Config(kPasaAlto, Escalar(fdo->Fmin, kCascadaDos), fsFdo);
      PasaBajoC.Config(kPasaBajo, fdo->Fmax, fsFdo);
      Integrador1C.Init(fdo->Ganancia1, fdo->Fmin, fsFdo);
      offset += 90;
      break;
    case PFdo::kDosIntegraciones:
      PasaAlto1C.Config(kPasaAlto, Escalar(fdo->Fmin, kCascadaTres), fsFdo);
      PasaAlto2C.Config(kPasaAlto, Escalar(fdo->Fmin, kCascadaTres), fsFdo);
      PasaAlto3C.Config(kPasaAlto, Escalar(fdo->Fmin, kCascadaTres), fsFdo);
      PasaBajoC.Config(kPasaBajo, fdo->Fmax, fsFdo);
      Integrador1C.Init(fdo->Ganancia1, fdo->Fmin, fsFdo);
      Integrador2C.Init(fdo->Ganancia2, fdo->Fmin, fsFdo);
      offset += 180;
      break;
    default:  // envelope: only the filters after the decimation are reproduced
      PasaAlto1C.Config(kPasaAlto, fdo->DemFmin, fsFdo);
      PasaBajoC.Config(kPasaBajo, fdo->DemFmax, fsFdo);
      break;
  }
  // The S copies are configured exactly like the C copies; copying the coefficients
  // and keeping each copy's own memory does just that.
  const auto copiarDiseno = [](const FiltroO2& c, FiltroO2& s) {
    s.A1 = c.A1, s.A2 = c.A2, s.B0 = c.B0, s.B1 = c.B1, s.B2 = c.B2;
  };
  copiarDiseno(PasaBajoC, PasaBajoS);
  copiarDiseno(PasaAlto1C, PasaAlto1S);
  copiarDiseno(PasaAlto2C, PasaAlto2S);
  copiarDiseno(PasaAlto3C, PasaAlto3S);
  Integrador1S.Realim = Integrador1C.Realim, Integrador1S.Ganancia = Integrador1C.Ganancia;
  Integrador2S.Realim = Integrador2C.Realim, Integrador2S.Ganancia = Integrador2C.Ganancia;

  CosOffset = std::cos(offset * kPi / 180);
  SinOffset = std::sin(offset * kPi / 180);
  RefRe = refAmp * std::cos(refFase * kPi / 180);
  RefIm = refAmp * std::sin(refFase * kPi / 180);

  IdxCiclo = 0;
  Reiniciar();
  // Every revolution is at least kMuestrasMinimas acquisition samples long, so one
  // second holds at most this many records.
  Registros.assign(static_cast<size_t>(EntradasPorSegundo(fs) / kMuestrasMinimas + 1), tagVector{});
  CantRegistros = 0;
}

double TrkFilter::Cadena(int32_t modo, double r, FiltroO2& pasaBajo, FiltroO2& pasaAlto1,
                         FiltroO2& pasaAlto2, FiltroO2& pasaAlto3, Integrador& integrador1,
                         Integrador& integrador2) noexcept {
  switch (modo) {
    case PFdo::kPasaBanda:
      return pasaBajo.Procesar(pasaAlto1.Procesar(r));
    case PFdo::kUnaIntegracion:
      return pasaAlto2.Procesar(integrador1.Procesar(pasaAlto1.Procesar(pasaBajo.Procesar(r))));
    case PFdo::kDosIntegraciones:
      return pasaAlto3.Procesar(integrador2.Procesar(
          pasaAlto2.Procesar(integrador1.Procesar(pasaAlto1.Procesar(pasaBajo.Procesar(r))))));
    default:
      return pasaBajo.Procesar(pasaAlto1.Procesar(r));
  }
}

void TrkFilter::CerrarCiclo(int32_t n, int32_t P, uint64_t Tick) noexcept {
  const double omega = 2 * kPi * Orden / P;  // [rad/tick]
  // The edge words carry the half-tick convention: a sample stored w ticks after the
  // edge word w lies on average w − 0.5 ticks after the edge.
  double phi = (static_cast<double>(TicksPrimeraMuestra) - 0.5) * omega;
  const double delta = TicksPorMuestraFdo * omega;
  double Sc = 0, Ss = 0, Scc = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double c = Cadena(Modo, std::cos(phi), PasaBajoC, PasaAlto1C, PasaAlto2C, PasaAlto3C,
                            Integrador1C, Integrador2C);
    const double s = Cadena(Modo, std::sin(phi), PasaBajoS, PasaAlto1S, PasaAlto2S, PasaAlto3S,
                            Integrador1S, Integrador2S);
    const double x = BufferCiclo[static_cast<size_t>(i)];
    Sc += x * c;
    Ss += x * s;
    Scc += c * c;
    phi += delta;
  }
  // Sc/N and Ss/N: a vector twice the component's amplitude (peak-to-peak) at minus
  // its phase relative to the reference.
  const double N = std::sqrt(n * Scc * 0.125);
  if (++IdxCiclo >= Ciclos) IdxCiclo = 0;
  const auto slot = static_cast<size_t>(IdxCiclo);
  CicloRe[slot] = Sc / N;
  CicloIm[slot] = Ss / N;
  CicloPeriodo[slot] = P;
  if (CiclosAcumulados < Ciclos) {
    ++CiclosAcumulados;
    return;
  }
  Publicar(Tick);
}

void TrkFilter::Publicar(uint64_t Tick) noexcept {
  double Re = 0, Im = 0, Ptot = 0;
  for (size_t k = 0; k < static_cast<size_t>(Ciclos); ++k) {
    Re += CicloRe[k];
    Im += CicloIm[k];
    Ptot += CicloPeriodo[k];
  }
  Re /= Ciclos;
  Im /= Ciclos;
  const double u = CosOffset * Re - SinOffset * Im - RefRe;
  const double v = SinOffset * Re + CosOffset * Im - RefIm;
  auto A = static_cast<float>(std::sqrt(v * v + u * u));
  auto F = static_cast<float>(std::atan2(v, u) * 180 / kPi);
  if (Presentacion == kRms) {
    A = A / kDosRaizDos;
  } else if (Presentacion == kPico) {
    A = A * 0.5f;
  }
  F = Desenrollar(F, Rpm != 0 ? Fase : 0.0f);
  Amplitud = A;
  Fase = F;
  Rpm = static_cast<float>(Orden * 1440000.0 * Ciclos / Ptot);  // 1440000 = 60 × 24000
  if (Archivo.IsOpen()) Registrar({Amplitud, Fase, Rpm, Tick});
}

void TrkFilter::Registrar(const tagVector& registro) noexcept {
  // Only an update interval longer than a second can fill the buffer; the records then
  // go out at once rather than being lost.
  if (static_cast<size_t>(CantRegistros) == Registros.size() && !VolcarRegistros()) {
    EscrituraOk = false;
  }
  if (static_cast<size_t>(CantRegistros) < Registros.size()) {
    Registros[static_cast<size_t>(CantRegistros++)] = registro;
  }
}

bool TrkFilter::VolcarRegistros() noexcept {
  const auto bytes = static_cast<size_t>(CantRegistros) * sizeof(tagVector);
  CantRegistros = 0;
  if (bytes == 0) return true;
  return Archivo.IsOpen() && Archivo.Write(Registros.data(), bytes) == static_cast<int64_t>(bytes);
}

bool TrkFilter::FileOpen(const std::filesystem::path& Path, int32_t Idx) {
  FileClose();
  EscrituraOk = true;
  CantRegistros = 0;
  return CrearArchivo(Archivo, NombreDeArchivo(Path, Idx, ".vc"));
}

bool TrkFilter::FileWrite() {
  if (!VolcarRegistros()) EscrituraOk = false;
  return EscrituraOk;
}

void TrkFilter::FileClose() noexcept {
  if (Archivo.IsOpen()) VolcarRegistros();
  Archivo.Close();
  CantRegistros = 0;
}

}  // namespace processing

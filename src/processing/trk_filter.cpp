#include "processing/trk_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "processing/correlacion.h"
#include "processing/registro.h"
#include "processing/ticks.h"

namespace processing {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kDosRaizDos = 2.8284270763397217f;  // 2√2, peak-to-peak to RMS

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
                       float refFase, bool exacto) {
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
    CicloVelocidad.assign(static_cast<size_t>(ciclos), 0.0);
  }
  Exacto = exacto;
  if (Exacto) Exacta.Config(orden, TicksPorMuestraFdo);

  // The waveform's chain after its decimator, in both copies. Of an envelope only its
  // band-pass after the decimator is reproduced, DemFmin to DemFmax: the rectifier in
  // front of the decimator is not linear and has no gain and phase to copy.
  const bool integra = Modo == PFdo::kUnaIntegracion || Modo == PFdo::kDosIntegraciones;
  const bool envolvente = !integra && Modo != PFdo::kPasaBanda;
  const int32_t integraciones = integra ? Modo : 0;
  const float fmin = envolvente ? fdo->DemFmin : fdo->Fmin;
  const float fmax = envolvente ? fdo->DemFmax : fdo->Fmax;
  for (Cadena cadena : {CadenaC(), CadenaS()}) {
    cadena.Config(integraciones, fmin, fmax, fdo->Ganancia1, fdo->Ganancia2, fdo->Fs);
  }
  // Each integration turns the phase of the quantity by 90°.
  const double offset = static_cast<double>(faseOffset) + 90.0 * integraciones;
  CosOffset = std::cos(offset * kPi / 180);
  SinOffset = std::sin(offset * kPi / 180);
  RefRe = refAmp * std::cos(refFase * kPi / 180);
  RefIm = refAmp * std::sin(refFase * kPi / 180);

  Referencias.Config();
  IdxCiclo = 0;
  Reiniciar();
  // Every revolution is at least kMuestrasMinimas acquisition samples long, so one
  // second holds at most this many records.
  Registros.assign(static_cast<size_t>(EntradasPorSegundo(fs) / kMuestrasMinimas + 1), tagVector{});
  CantRegistros = 0;
}

void TrkFilter::CerrarCiclo(int32_t n, int32_t P, uint64_t Tick) noexcept {
  const double omega = 2 * kPi * Orden / P;  // [rad/tick]
  // The edge words carry the half-tick convention: a sample stored w ticks after the
  // edge word w lies on average w − 0.5 ticks after the edge.
  double phi = (static_cast<double>(TicksPrimeraMuestra) - 0.5) * omega;
  const double delta = TicksPorMuestraFdo * omega;
  // Modes other than 1 and 2 run the band-pass alone, as Config designed it.
  const double* referencia = Referencias.Buscar(TicksPrimeraMuestra, P, n, phi, delta);
  const auto [Sc, Ss, Scc] = referencia != nullptr
                                 ? Correlacionar(CadenaC(), CadenaS(), Modo, BufferCiclo.data(), n, referencia)
                                 : Correlacionar(CadenaC(), CadenaS(), Modo, BufferCiclo.data(), n, phi, delta);
  // Sc/N and Ss/N: a vector twice the component's amplitude (peak-to-peak) at minus
  // its phase relative to the reference.
  const double N = std::sqrt(n * Scc * 0.125);
  GuardarCiclo(Sc / N, Ss / N, P, 0.0, Tick);
}

void TrkFilter::GuardarCiclo(double re, double im, int32_t P, double velocidad, uint64_t Tick,
                             bool registrar) noexcept {
  if (++IdxCiclo >= Ciclos) IdxCiclo = 0;
  const auto slot = static_cast<size_t>(IdxCiclo);
  CicloRe[slot] = re;
  CicloIm[slot] = im;
  CicloPeriodo[slot] = P;
  CicloVelocidad[slot] = velocidad;
  if (CiclosAcumulados < Ciclos) {
    ++CiclosAcumulados;
    return;
  }
  Publicar(Tick, registrar);
}

// Exact tracking: the tracked order's coefficient of the fit, turned back by the
// chain's phase at the order's frequency (from the speed at the revolution's centre),
// which is what the correlation's reference chains cancel: the phase keeps their
// convention, and the amplitude is that of the waveform.
void TrkFilter::CerrarCicloExacto(int32_t n, int32_t P, uint16_t w, uint64_t Tick) noexcept {
  // The edge word w: the edge lies w − 1 to w ticks before this frame.
  const double instante = static_cast<double>(Reloj) - w + 0.5;
  if (DescartarCiclo) {
    DescartarCiclo = false;
    Exacta.Descartar(instante);
  } else if (n < kMuestrasMinimas) {
    Reiniciar();
    Exacta.Reiniciar(instante);
  } else {
    Exacta.Cerrar(instante, n, static_cast<double>(TicksPrimeraMuestra) - 0.5, P, Tick,
                  Archivo.IsOpen() ? Grabacion : 0);
  }
  TrkExacto::Ciclo ciclo;
  while (Exacta.Siguiente(ciclo, CadenaC(), Modo, Fdo->Fs)) {
    if (ciclo.empezar) CiclosAcumulados = 0;
    const double omega = 2 * kPi * Orden * ciclo.velocidad * kTicksPorSegundo / Fdo->Fs;  // [rad per sample]
    const std::complex<double> h = CadenaC().Respuesta(Modo, omega);
    std::complex<double> v = 2.0 * ciclo.orden;  // peak-to-peak
    if (std::abs(h) > 0) v *= h / std::abs(h);
    // A revolution that closed before these files opened has no place in them: its
    // instant lies before their first tick, and Tick (unsigned) cannot say so.
    const bool registrar = ciclo.grabacion != 0 && ciclo.grabacion == Grabacion;
    GuardarCiclo(v.real(), v.imag(), ciclo.periodo, ciclo.velocidad, ciclo.tick, registrar);
  }
}

void TrkFilter::Publicar(uint64_t Tick, bool registrar) noexcept {
  double Re = 0, Im = 0, Ptot = 0, Vtot = 0;
  for (size_t k = 0; k < static_cast<size_t>(Ciclos); ++k) {
    Re += CicloRe[k];
    Im += CicloIm[k];
    Ptot += CicloPeriodo[k];
    Vtot += CicloVelocidad[k];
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
  TickPublicado = Tick;
  // 1440000 = 60 × 24000. The exact fit knows each revolution's speed to a fraction of
  // a tick; the edges alone give whole periods.
  Rpm = static_cast<float>(Exacto ? Orden * 1440000.0 * Vtot / Ciclos : Orden * 1440000.0 * Ciclos / Ptot);
  if (registrar && Archivo.IsOpen()) Registrar({Amplitud, Fase, Rpm, Tick});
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
  ++Grabacion;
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

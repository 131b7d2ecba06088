/*
 * Closes the DC window that the inline sample methods fill, turning its mean into a status and, on
 * a change, a queued event code; it also solves the weights of a virtual probe. Init must run
 * before the first sample, since it sets the window length and the delay.
 */
#include "processing/p_punto.h"

#include <cmath>

#include "processing/ticks.h"

namespace processing {

void PPunto::Init(float Fs) {
  SumaVdc = 0;
  ContVdc = 0;
  MuestrasVdc = TruncarEntero(Fs);
  Vdc = 0.0f;
  Estado = NoMedido;
  CantEventos = 0;
  // 14 samples more than the triggers and waveforms at 24000 samples per second.
  Retardo.Config(TruncarEntero((static_cast<double>(Fs) * 256 / 24000) * 15 - 1));
}

void PPunto::CerrarVentanaVdc() noexcept {
  const float vdc = static_cast<float>(SumaVdc / ContVdc);
  Vdc = vdc;
  SumaVdc = 0;
  ContVdc = 0;
  // Without supervision EstadoAnterior stays as it was, so the next supervised window is compared
  // with the last supervised status.
  if (!VdcCheck) {
    Estado = Bien;
    return;
  }
  const int32_t estado = vdc > VdcHigh ? TensionAlta : vdc < VdcLow ? TensionBaja : Bien;
  Estado = estado;
  if (estado != EstadoAnterior) AnotarEvento(estado);
  EstadoAnterior = estado;
}

void PPunto::AnotarEvento(int32_t estado) noexcept {
  if (CantEventos >= MaxEventos) return;  // full: dropped until the engine takes them
  const int32_t codigo = estado == TensionAlta   ? EventoTensionAlta
                         : estado == TensionBaja ? EventoTensionBaja
                                                 : EventoNormal;
  Eventos[static_cast<size_t>(CantEventos++)] = codigo;
}

bool CoeficientesDeRotacion(double AnguloPropio, double AnguloAsociado, double AnguloVirtual,
                            double& CoefPropio, double& CoefAsociado) noexcept {
  const double grados = 3.141592653589793 / 180;
  const double thetaP = (AnguloPropio - AnguloVirtual) * grados;
  const double thetaA = (AnguloAsociado - AnguloVirtual) * grados;
  const double D = (-std::cos(thetaA)) * std::sin(thetaP) - std::sin(thetaA) * (-std::cos(thetaP));
  // Opposite angles leave D at rounding level (about 1e-16), not exactly 0.
  if (!(std::fabs(D) > 1e-9)) return false;
  // For probes at 0 and 90 degrees and a virtual one at 45, D is 1 and the weights are 0.707 and
  // -0.707.
  CoefPropio = std::sin(thetaA) / D;
  CoefAsociado = std::sin(thetaP) / D;
  return true;
}

}  // namespace processing

// PPunto: one measurement point. It scales a channel's raw samples [mV] to engineering
// units, watches the sensor's DC bias once per second (status and a short list of status
// changes for the event log), optionally combines two probes into a virtual probe at
// another angle, and keeps a delayed copy of its value for the variables.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "processing/delay.h"
#include "processing/relaxed.h"

namespace processing {

class PPunto {
 public:
  // Status values (`Estado`, numerically the facade's PuntoStatus).
  static constexpr int32_t NoMedido = 0;
  static constexpr int32_t Bien = 1;
  static constexpr int32_t TensionBaja = 2;
  static constexpr int32_t TensionAlta = 3;
  // Event codes (`Eventos`, numerically the event log's TipoDeLogg).
  static constexpr int32_t EventoNormal = 0;
  static constexpr int32_t EventoTensionBaja = 1;
  static constexpr int32_t EventoTensionAlta = 2;
  static constexpr int32_t MaxEventos = 64;

  // Prepares a run at the acquisition rate Fs [samples/s]: clears the DC window, the
  // status and the events, and sizes the alignment delay.
  void Init(float Fs);

  // First pass of a frame: the raw sample X [mV]. Lock- and allocation-free.
  void ProcesarMuestra(float X) noexcept {
    Muestra = X;
    SumaVdc += X;
    ++ContVdc;
    if (ContVdc >= MuestrasVdc) CerrarVentanaVdc();
    Escalado = (static_cast<double>(Offset) + X) * Escala;
  }

  // ProcesarMuestra of K points over n frames: point k's raw sample of frame f is the f32
  // at frames + f·paso + campos[k] bytes (any alignment), its `Escalado` goes to
  // escalado[k][f]. Each point's DC sum is a chain of additions: one loop over the
  // frames runs the K chains side by side, where one point at a time would wait out
  // each addition's latency, and the window's checks come only at the frames where one
  // closes. Every point does ProcesarMuestra's operations in its order. Lock- and
  // allocation-free.
  template <int32_t K>
  static void ProcesarMuestrasBloque(PPunto* const* p, const uint8_t* frames, const int32_t* campos, size_t paso,
                                     int32_t n, double* const* escalado) noexcept {
    for (int32_t f = 0; f < n;) {
      // Up to the next frame at which a window closes, no window closes.
      int32_t cierre = n - 1;
      for (int32_t k = 0; k < K; ++k) {
        cierre = std::min(cierre, f + std::max(0, p[k]->MuestrasVdc - p[k]->ContVdc - 1));
      }
      // Locals, unrolled: the sums then stay in registers.
      double suma[K];
      float offset[K], escala[K];
      int32_t campo[K];
      double* salida[K];
      for (int32_t k = 0; k < K; ++k) {
        suma[k] = p[k]->SumaVdc;
        offset[k] = p[k]->Offset;
        escala[k] = p[k]->Escala;
        campo[k] = campos[k];
        salida[k] = escalado[k];
      }
      for (int32_t j = f; j < cierre; ++j) {
        const uint8_t* frame = frames + static_cast<size_t>(j) * paso;
#pragma GCC unroll 4
        for (int32_t k = 0; k < K; ++k) {
          float X;
          std::memcpy(&X, frame + campo[k], sizeof X);
          suma[k] += X;
          salida[k][j] = (static_cast<double>(offset[k]) + X) * escala[k];
        }
      }
      // The frame `cierre`, as ProcesarMuestrasBloque takes it, window check included.
      const uint8_t* frame = frames + static_cast<size_t>(cierre) * paso;
      for (int32_t k = 0; k < K; ++k) {
        PPunto& q = *p[k];
        float X;
        std::memcpy(&X, frame + campos[k], sizeof X);
        q.SumaVdc = suma[k] + X;
        q.ContVdc += cierre - f + 1;
        q.Muestra = X;
        if (q.ContVdc >= q.MuestrasVdc) q.CerrarVentanaVdc();
        escalado[k][cierre] = (static_cast<double>(offset[k]) + X) * escala[k];
        q.Escalado = escalado[k][cierre];
      }
      f = cierre + 1;
    }
  }

  // First pass of a frame that stood in for lost data, when the test treats gaps: the
  // last real sample again, so that no step to 0 and back runs through the filters.
  void RetenerMuestra() noexcept { ProcesarMuestra(Muestra); }

  // Second pass of a frame, once every point has taken its sample: rotation and delay.
  void ProcesarPunto() noexcept {
    // A rotated point left without its partner (the configuration binds it) keeps its
    // own value rather than reading through a null reference.
    if (RotacionVirtualHabilitada && PuntoAsociado != nullptr) {
      Valor = Escalado * CoefPropio - *PuntoAsociado * CoefAsociado;
    } else {
      Valor = Escalado;
    }
    ValorRetardado = Retardo.Procesar(Valor);
  }

  // ProcesarPunto over n frames: escalado[f] is the frame's `Escalado`, asociado[f] the
  // associated point's (null: the point is not rotated); `ValorRetardado` into
  // retardado[f] (null: nobody reads them, only the field is kept). Returns the frames'
  // `Valor`: rotado[f], or escalado itself when the point is not rotated. Lock- and
  // allocation-free.
  const double* ProcesarPuntoBloque(const double* escalado, const double* asociado, int32_t n, double* rotado,
                                    double* retardado) noexcept {
    const double* valor = escalado;
    if (asociado != nullptr) {
      for (int32_t f = 0; f < n; ++f) rotado[f] = escalado[f] * CoefPropio - asociado[f] * CoefAsociado;
      valor = rotado;
    }
    if (n <= 0) return valor;
    if (retardado != nullptr) {
      Retardo.ProcesarBloque(valor, retardado, n);
      ValorRetardado = retardado[n - 1];
    } else {
      ValorRetardado = Retardo.AvanzarBloque(valor, n);
    }
    Valor = valor[n - 1];
    return valor;
  }

  int32_t Canal = 0;       // acquisition channel, 0-based live
  bool Iepe = true;        // sensor needs constant-current supply
  bool VdcCheck = true;    // DC-level supervision
  float VdcHigh = 16000;   // upper DC limit [mV]
  float VdcLow = 8000;     // lower DC limit [mV]
  float Escala = 100;      // [engineering units per mV]
  float Offset = 0;        // added before scaling [mV]
  bool RotacionVirtualHabilitada = false;
  const double* PuntoAsociado = nullptr;  // the associated point's `Escalado`
  double CoefPropio = 1;    // virtual rotation: weight of the own sample
  double CoefAsociado = 0;  // virtual rotation: weight of the associated sample
  float Muestra = 0;          // the last raw sample [mV]
  double Escalado = 0;        // current sample [engineering units]
  double Valor = 0;           // rotated, or equal to `Escalado` [engineering units]
  double ValorRetardado = 0;  // `Valor` after `Retardo`
  Relaxed<float> Vdc;                  // mean raw level over the last second [mV]
  Relaxed<int32_t> Estado{NoMedido};   // read by the facade from other threads
  int32_t EstadoAnterior = NoMedido;   // status at the previous evaluation
  int32_t CantEventos = 0;             // pending status-change events
  std::array<int32_t, MaxEventos> Eventos{};
  double SumaVdc = 0;       // [mV]
  int32_t MuestrasVdc = 0;  // DC window [samples]
  int32_t ContVdc = 0;
  Delay Retardo;

 private:
  void CerrarVentanaVdc() noexcept;
  void AnotarEvento(int32_t estado) noexcept;
};

// Virtual-rotation coefficients for a probe at `AnguloPropio` combined with one at
// `AnguloAsociado` into a virtual probe at `AnguloVirtual` [degrees]: CoefPropio =
// sin θa / D, CoefAsociado = sin θp / D with θp = a − v, θa = b − v, D = sin(θa − θp).
// False (coefficients untouched) when the two probes are parallel, equal or opposite
// angles, where D = 0 and no virtual probe can be formed.
bool CoeficientesDeRotacion(double AnguloPropio, double AnguloAsociado, double AnguloVirtual,
                            double& CoefPropio, double& CoefAsociado) noexcept;

}  // namespace processing

/*
 * Runs the filter sections of several waveforms together by copying their state into lanes,
 * stepping all lanes one sample at a time, and copying the state back. ProcesarGrupoDeFdo drives
 * it: each waveform is aligned, decimated and closed on its own, and the kernel runs before the
 * decimators for envelopes and after them for the other modes. Samples are overwritten in place,
 * so each step reads what the previous one left in the same buffer. The mode of the first waveform
 * decides for the whole group.
 */
#include "processing/grupo_de_fdo.h"

#include "processing/carriles.h"

namespace processing {
namespace {

// The member pointer picks which section of every waveform to gather. Lanes from cant to N − 1
// have no waveform and keep their value-initialized contents.
template <int32_t N>
SeccionEnCarriles<N> Cargar(PFdo* const* fdo, int32_t cant, FiltroO2 PFdo::*seccion) noexcept {
  SeccionEnCarriles<N> s{};
  for (int32_t l = 0; l < cant; ++l) s.Cargar(l, fdo[l]->*seccion);
  return s;
}

// Writes back the real lanes only. `procesada` passes on whether the block held at least one
// sample.
template <int32_t N>
void Guardar(const SeccionEnCarriles<N>& s, PFdo* const* fdo, int32_t cant, FiltroO2 PFdo::*seccion,
             bool procesada) noexcept {
  for (int32_t l = 0; l < cant; ++l) s.Guardar(l, fdo[l]->*seccion, procesada);
}

template <int32_t N>
IntegradorEnCarriles<N> Cargar(PFdo* const* fdo, int32_t cant, Integrador PFdo::*integrador) noexcept {
  IntegradorEnCarriles<N> s{};
  for (int32_t l = 0; l < cant; ++l) s.Cargar(l, fdo[l]->*integrador);
  return s;
}

template <int32_t N>
void Guardar(const IntegradorEnCarriles<N>& s, PFdo* const* fdo, int32_t cant, Integrador PFdo::*integrador) noexcept {
  for (int32_t l = 0; l < cant; ++l) s.Guardar(l, fdo[l]->*integrador);
}

// PFdo::SeccionesTrasDecimador of cant ≤ N waveforms of Modo 0 to 2 in N lanes over
// salida[l][0 .. salidas−1], in Cadena::Procesar's order of sections.
template <int32_t N, int32_t Modo>
[[gnu::always_inline]] inline void Cadenas(PFdo* const* fdo, double* const* salida, int32_t cant,
                                           int32_t salidas) noexcept {
  // All six sections are loaded whatever the mode, but only those the mode runs are stored at the
  // end, so the state of an unused section in the waveform stays untouched.
  SeccionEnCarriles<N> pb = Cargar<N>(fdo, cant, &PFdo::PasaBajo1);
  SeccionEnCarriles<N> pa1 = Cargar<N>(fdo, cant, &PFdo::PasaAlto1);
  SeccionEnCarriles<N> pa2 = Cargar<N>(fdo, cant, &PFdo::PasaAlto2);
  SeccionEnCarriles<N> pa3 = Cargar<N>(fdo, cant, &PFdo::PasaAlto3);
  IntegradorEnCarriles<N> i1 = Cargar<N>(fdo, cant, &PFdo::Integrador1);
  IntegradorEnCarriles<N> i2 = Cargar<N>(fdo, cant, &PFdo::Integrador2);
  double* s[N];
  for (int32_t l = 0; l < N; ++l) s[l] = salida[l < cant ? l : 0];  // an idle lane reads lane 0
  for (int32_t r = 0; r < salidas; ++r) {
    Carriles<N> v;
    for (int32_t l = 0; l < N; ++l) v[l] = s[l][r];
    // The order differs by mode: high-pass first for the band-pass, low-pass first when
    // integrating. Swapping two sections would change the rounding and break bit equality with the
    // scalar path.
    if constexpr (Modo == PFdo::kPasaBanda) {
      pa1.Procesar(v);
      pb.Procesar(v);
    } else {
      pb.Procesar(v);
      pa1.Procesar(v);
      i1.Procesar(v);
      pa2.Procesar(v);
      if constexpr (Modo == PFdo::kDosIntegraciones) {
        i2.Procesar(v);
        pa3.Procesar(v);
      }
    }
    // Stops at cant, not N: with three waveforms in four lanes, the pointer of lane 3 is that of
    // lane 0, and storing it would overwrite the result of lane 0.
    for (int32_t l = 0; l < cant; ++l) s[l][r] = v[l];
  }
  const bool procesada = salidas > 0;
  Guardar(pb, fdo, cant, &PFdo::PasaBajo1, procesada);
  Guardar(pa1, fdo, cant, &PFdo::PasaAlto1, procesada);
  if constexpr (Modo != PFdo::kPasaBanda) {
    Guardar(i1, fdo, cant, &PFdo::Integrador1);
    Guardar(pa2, fdo, cant, &PFdo::PasaAlto2, procesada);
  }
  if constexpr (Modo == PFdo::kDosIntegraciones) {
    Guardar(i2, fdo, cant, &PFdo::Integrador2);
    Guardar(pa3, fdo, cant, &PFdo::PasaAlto3, procesada);
  }
}

// Turns the run-time mode into a template argument, so the sample loop has no mode branches. Every
// value not named falls to the double integration; envelopes must therefore be sent elsewhere
// first, as Kernel does.
template <int32_t N>
[[gnu::always_inline]] inline void CadenasDe(int32_t modo, PFdo* const* fdo, double* const* salida, int32_t cant,
                                             int32_t salidas) noexcept {
  switch (modo) {
    case PFdo::kPasaBanda:
      Cadenas<N, PFdo::kPasaBanda>(fdo, salida, cant, salidas);
      break;
    case PFdo::kUnaIntegracion:
      Cadenas<N, PFdo::kUnaIntegracion>(fdo, salida, cant, salidas);
      break;
    default:
      Cadenas<N, PFdo::kDosIntegraciones>(fdo, salida, cant, salidas);
      break;
  }
}

// PFdo::EnvolventeBloque of cant ≤ N waveforms in N lanes over entrada[l][0 .. n−1].
template <int32_t N>
[[gnu::always_inline]] inline void Envolventes(PFdo* const* fdo, double* const* entrada, int32_t cant,
                                               int32_t n) noexcept {
  SeccionEnCarriles<N> pa1 = Cargar<N>(fdo, cant, &PFdo::PasaAlto1);
  SeccionEnCarriles<N> pb1 = Cargar<N>(fdo, cant, &PFdo::PasaBajo1);
  Carriles<N> env{}, dec{};
  for (int32_t l = 0; l < cant; ++l) env[l] = fdo[l]->Demodulador.Envolvente, dec[l] = fdo[l]->Demodulador.Decaimiento;
  double* e[N];
  for (int32_t l = 0; l < N; ++l) e[l] = entrada[l < cant ? l : 0];  // an idle lane reads lane 0
  Bits<N> sinSigno;
  for (int32_t l = 0; l < N; ++l) sinSigno[l] = 0x7fffffffffffffffLL;
  for (int32_t f = 0; f < n; ++f) {
    Carriles<N> y;
    for (int32_t l = 0; l < N; ++l) y[l] = e[l][f];
    pa1.Procesar(y);
    pb1.Procesar(y);
    // Demodulador::Procesar: fabs clears the sign bit; then the rectified sample where
    // it exceeds the envelope (a comparison false on NaN, as the scalar one), else the
    // decayed envelope.
    const Carriles<N> rect = (Carriles<N>)((Bits<N>)y & sinSigno);
    // A lane's comparison gives all ones or all zeros, which the next line uses as a bit mask.
    // With envelope 2 and decay 0.5, a sample of −3 gives 3; a following 0.5 does not exceed it,
    // so the envelope falls to 1.5.
    const Bits<N> mayor = rect > env;
    env = (Carriles<N>)((mayor & (Bits<N>)rect) | (~mayor & (Bits<N>)(dec * env)));
    for (int32_t l = 0; l < cant; ++l) e[l][f] = env[l];
  }
  Guardar(pa1, fdo, cant, &PFdo::PasaAlto1, n > 0);
  Guardar(pb1, fdo, cant, &PFdo::PasaBajo1, n > 0);
  // The decay factor is only read in the loop, so the envelope is the detector's only state to
  // return.
  for (int32_t l = 0; l < cant; ++l) fdo[l]->Demodulador.Envolvente = env[l];
}

// A kernel: Modo 3's sections over entrada, or Modo 0 to 2's over the decimator's
// outputs, of `cant` waveforms over `muestras` samples each.
using KernelFn = void (*)(int32_t modo, PFdo* const* fdo, double* const* muestras, int32_t cant,
                          int32_t cuantas) noexcept;

// Forced inlining makes the lane code take on the instruction set of the function that calls it;
// as a separate function it would be compiled for the baseline alone.
template <int32_t N>
[[gnu::always_inline]] inline void Kernel(int32_t modo, PFdo* const* fdo, double* const* muestras, int32_t cant,
                                          int32_t cuantas) noexcept {
  if (modo == PFdo::kEnvolvente) {
    Envolventes<N>(fdo, muestras, cant, cuantas);
  } else {
    CadenasDe<N>(modo, fdo, muestras, cant, cuantas);
  }
}

// Four lanes: compiled for AVX2 and for the baseline, chosen once by the processor, the
// lanes' results the same either way. Two lanes fill one baseline register.
[[gnu::target("avx2")]] void CuatroAvx2(int32_t modo, PFdo* const* fdo, double* const* m, int32_t cant,
                                        int32_t c) noexcept {
  Kernel<4>(modo, fdo, m, cant, c);
}

void CuatroBase(int32_t modo, PFdo* const* fdo, double* const* m, int32_t cant, int32_t c) noexcept {
  Kernel<4>(modo, fdo, m, cant, c);
}

void Dos(int32_t modo, PFdo* const* fdo, double* const* m, int32_t cant, int32_t c) noexcept {
  Kernel<2>(modo, fdo, m, cant, c);
}

KernelFn ElegirCuatro() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? CuatroAvx2 : CuatroBase;
}

// Filled during static initialization, so no other file's initializer may process a group of three
// or four waveforms before this one has run.
const KernelFn Cuatro = ElegirCuatro();

}  // namespace

void ProcesarGrupoDeFdo(PFdo* const* fdo, const double* const* x, int32_t cant, int32_t n, double* const* salida,
                        int32_t* const* posiciones, int32_t* salidas, BorradorDeFdo& b) noexcept {
  // Three waveforms also take the four-lane kernel, with one lane idle.
  const KernelFn kernel = cant <= 2 ? Dos : Cuatro;
  const int32_t modo = fdo[0]->Modo;
  double* entrada[kMaxCarriles] = {};
  for (int32_t l = 0; l < cant; ++l) {
    entrada[l] = b.Entrada[static_cast<size_t>(l)].data();
    fdo[l]->AlinearBloque(x[l], n, entrada[l]);
  }
  // The detector must see the full acquisition rate, so it overwrites the aligned input with the
  // envelope before the decimators read it.
  if (modo == PFdo::kEnvolvente) kernel(modo, fdo, entrada, cant, n);
  bool iguales = true;
  for (int32_t l = 0; l < cant; ++l) {
    // The decimators run one after another because they share the scratch space b.Decimacion.
    salidas[l] = fdo[l]->DecimarBloqueDe(entrada[l], n, salida[l], posiciones[l], b.Decimacion);
    // Over 10 inputs, a decimator by 4 yields two or three values depending on its phase, so
    // counts can differ within a group.
    iguales = iguales && salidas[l] == salidas[0];
  }
  // The kernel advances all lanes by one common count. Equal counts are enough even if the
  // positions differ, since the sections depend only on the sequence of values. Envelopes always
  // take the other branch.
  if (modo != PFdo::kEnvolvente && iguales) {
    kernel(modo, fdo, salida, cant, salidas[0]);
  } else {
    for (int32_t l = 0; l < cant; ++l) fdo[l]->SeccionesTrasDecimador(salida[l], salidas[l]);
  }
  // Closing comes last because it is given the finished outputs, and it runs even for a waveform
  // that yielded none.
  for (int32_t l = 0; l < cant; ++l) fdo[l]->CerrarBloque(salida[l], posiciones[l], salidas[l], n);
}

}  // namespace processing

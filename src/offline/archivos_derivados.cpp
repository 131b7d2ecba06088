/*
 * Turns instants into entry indices of the derived files and reads entries from those files.
 * Referencia holds the origin and rates that DelEnsayo takes from the shared description m_Esy,
 * and its methods scale an instant's distance from that origin. The file helpers build on each
 * other: a name from the shared folder n_PathName, a read-only open, a seek to an entry, then an
 * exact read. LeerFloats and BuscarFlancos combine them and return nothing rather than a partial
 * result.
 */
#include "offline/archivos_derivados.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "offline/plb_estado.h"

namespace offline {

namespace {
constexpr double k100nsPorSegundo = 1e7;
}  // namespace

// Casting a double outside the int64 range is undefined in C++, so the ends are cut off first, at
// 9.2e18, a little below 2^63 (about 9.223e18). NaN is the one value that differs from itself.
int64_t Truncar(double v) noexcept {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

std::optional<Referencia> Referencia::DelEnsayo() {
  if (!m_Esy) return std::nullopt;
  const float fs = m_Esy->Fs();
  // Written as a negated range so that a NaN rate is refused too.
  if (!(fs > 0.0f && fs <= 24000.0f)) return std::nullopt;
  Referencia r;
  r.Origen = m_Esy->FechaInicial().Ticks();
  r.Fs = fs;
  r.Tact = m_Esy->TiempoDeActualizacion();
  // Whole ticks only: 6000 samples/s gives 4, and 7000 gives 3 with the fraction dropped.
  r.T = static_cast<int32_t>(24000.0 / fs);
  return r;
}

int64_t Referencia::Muestra(platform::DateTime X) const {
  // At 6000 samples/s, half a second is 5,000,000 ticks and gives sample 3000. An instant less
  // than one sample before Origen gives 0, not -1, because truncation goes toward zero.
  return Truncar(static_cast<double>(X.Ticks() - Origen) * Fs / k100nsPorSegundo);
}

int64_t Referencia::MuestraFdo(platform::DateTime X, float FsFdo) const {
  return Truncar(static_cast<double>(X.Ticks() - Origen) * FsFdo / k100nsPorSegundo);
}

int64_t Referencia::Intervalo(platform::DateTime X) const {
  return Truncar(static_cast<double>(X.Ticks() - Origen) / (static_cast<double>(Tact) * 10000.0));
}

int64_t Referencia::Tick(platform::DateTime X) const {
  // Multiplied before dividing, as every index here: 24000 / 1e7 has no exact binary form.
  return Truncar(static_cast<double>(X.Ticks() - Origen) * 24000.0 / k100nsPorSegundo);
}

int64_t Referencia::MuestrasPorIntervalo() const {
  return Tact > 0 ? Truncar(static_cast<double>(Fs) * Tact / 1000.0) : 0;
}

platform::DateTime Referencia::MasMuestras(platform::DateTime X, int64_t Muestras) const {
  // The result is cut to whole 100 ns, so converting it back can land one sample lower: at 24000
  // samples/s one sample is 416 ticks, and Muestra turns 416 ticks into 0.9984, hence 0.
  return X.AddTicks(Truncar(static_cast<double>(Muestras) * k100nsPorSegundo / Fs));
}

std::filesystem::path ArchivoDerivado(int32_t Indice, const char* Extension) {
  // File names count from 1, so index 0 with ".tr" is "1.tr". Widening before the addition keeps
  // the largest int32 from overflowing.
  return n_PathName / (std::to_string(int64_t{Indice} + 1) + Extension);
}

bool AbrirDerivado(platform::File& Archivo, const std::filesystem::path& Nombre) {
  return Archivo.Open(Nombre, platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                      platform::File::Share::ReadWrite);
}

int64_t EntradasEnArchivo(const platform::File& Archivo, int64_t Bytes) {
  const int64_t tamano = Archivo.Size();
  return tamano < 0 ? -1 : tamano / Bytes;
}

bool IrAEntrada(platform::File& Archivo, int64_t Desde, int64_t Bytes) {
  // Dividing the limit instead of multiplying Desde tests for overflow without causing it.
  if (Desde < 0 || Desde > INT64_MAX / Bytes) return false;
  return Archivo.Seek(Desde * Bytes, platform::File::From::Begin) >= 0;
}

bool LeerExacto(platform::File& Archivo, void* Destino, int64_t Cant, int64_t Bytes) {
  // Zero entries succeed without touching the file; a negative count fails.
  if (Cant <= 0) return Cant == 0;
  const auto total = static_cast<size_t>(Cant * Bytes);
  return Archivo.Read(Destino, total) == static_cast<int64_t>(total);
}

std::optional<std::vector<float>> LeerFloats(platform::File& Archivo, int64_t Desde, int64_t Cant) {
  if (Cant < 0 || !IrAEntrada(Archivo, Desde, 4)) return std::nullopt;
  // A count beyond the file would be a short read anyway: refuse it before allocating.
  const int64_t enArchivo = EntradasEnArchivo(Archivo, 4);
  // With Desde past the end the right side is negative, so even a count of 0 is refused.
  if (enArchivo < 0 || Cant > enArchivo - Desde) return std::nullopt;
  std::vector<float> valores(static_cast<size_t>(Cant));
  if (!LeerExacto(Archivo, valores.data(), Cant, 4)) return std::nullopt;
  return valores;
}

std::optional<std::vector<Flanco>> BuscarFlancos(int32_t Trg, int64_t Desde, int64_t Cantidad, int64_t Silencio) {
  platform::File archivo;
  if (!AbrirDerivado(archivo, ArchivoDerivado(Trg, ".tr"))) return std::nullopt;
  const int64_t palabras = EntradasEnArchivo(archivo, 2);
  if (palabras < 0 || !IrAEntrada(archivo, Desde, 2)) return std::nullopt;
  std::vector<Flanco> flancos;
  // The reservation is capped at one block, so a huge Cantidad does not allocate memory before any
  // edge is found.
  flancos.reserve(static_cast<size_t>(std::clamp<int64_t>(Cantidad, 0, kBloque)));
  std::array<uint16_t, kBloque> bloque;
  // Kept outside the block loop so that a silence spanning two blocks is counted whole. With
  // Silencio 3, the third zero word in a row ends the search.
  int64_t ceros = 0;
  for (int64_t j = Desde; j < palabras && static_cast<int64_t>(flancos.size()) < Cantidad;) {
    const int64_t n = std::min(kBloque, palabras - j);
    if (!LeerExacto(archivo, bloque.data(), n, 2)) return std::nullopt;
    for (int64_t i = 0; i < n && static_cast<int64_t>(flancos.size()) < Cantidad; ++i, ++j) {
      const uint16_t palabra = bloque[static_cast<size_t>(i)];
      if (palabra != 0) {
        flancos.push_back({j, palabra});
        ceros = 0;
      } else if (++ceros >= Silencio) {
        return std::nullopt;
      }
    }
  }
  if (static_cast<int64_t>(flancos.size()) < Cantidad) return std::nullopt;
  return flancos;
}

}  // namespace offline

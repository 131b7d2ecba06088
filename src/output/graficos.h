// The pictures of a recording, each into a PNG, SVG or PDF file chosen by the file's
// extension. Every picture carries its title, the recording's name and the instant or
// range it shows (Rotulo), and axis labels with units. A failure (a file that cannot
// be written, nothing to draw) throws ErrorDeSalida naming the file; the destination
// is then untouched.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "analysis/cascada.h"
#include "analysis/espectro.h"
#include "analysis/mapa_de_ordenes.h"
#include "output/grafico.h"

namespace output {

// A waveform block: valores[k] at t0 + k / fs [s].
struct Traza {
  std::string nombre;  // e.g. "waveform 1"
  std::string unidad;
  double t0 = 0;       // [s]
  double fs = 1;       // [samples/s]
  std::vector<float> valores;
};

// One or two waveforms, one panel each on a shared time axis, with the trigger's
// edges (marcas [s], same clock as the traces) as vertical marks.
void GraficarFormaDeOnda(const std::filesystem::path& archivo, const Rotulo& rotulo, std::span<const Traza> trazas,
                         std::span<const double> marcas);

// A variable over time: its values (or means) as a line, and where given its min/max
// envelope as a band.
struct Tendencia {
  std::string nombre, unidad;
  std::vector<double> t, valores;              // [s], [unit]
  std::vector<double> tEnvolvente, minimo, maximo;
};
void GraficarTendencia(const std::filesystem::path& archivo, const Rotulo& rotulo, const Tendencia& tendencia);

// A shaft orbit in the machine's x (0°) and y (90°), with the keyphasor's positions.
struct DatosDeOrbita {
  std::string unidad;
  std::vector<double> x, y;
  std::vector<double> xMarca, yMarca;  // the orbit at each once-per-revolution mark
};
void GraficarOrbita(const std::filesystem::path& archivo, const Rotulo& rotulo, const DatosDeOrbita& orbita);

// A tracked order against speed: amplitude, phase lag [degrees] and speed [rev/min].
struct CurvaDeBode {
  std::string unidad;  // of the amplitude, e.g. "µm pp"
  std::vector<double> rpm, amplitud, fase;
};
// Amplitude and phase against speed, two panels.
void GraficarBode(const std::filesystem::path& archivo, const Rotulo& rotulo, const CurvaDeBode& curva);
// The vector's tip over the run: radius the amplitude, angle the phase lag, 0° up and
// lag growing clockwise; the first and last points named with their speeds.
void GraficarPolar(const std::filesystem::path& archivo, const Rotulo& rotulo, const CurvaDeBode& curva);

// A spectrum against frequency (or order: ejeX names the abscissa with its unit).
void GraficarEspectro(const std::filesystem::path& archivo, const Rotulo& rotulo, const analysis::Espectro& espectro,
                      const std::string& unidad, const std::string& ejeX = "frequency [Hz]");
// Spectra of successive rows drawn in depth, against speed or time.
void GraficarCascada(const std::filesystem::path& archivo, const Rotulo& rotulo, const analysis::Cascada& cascada,
                     const std::string& unidad, bool porVelocidad);
// Amplitude as colour against order and speed.
void GraficarMapaDeOrdenes(const std::filesystem::path& archivo, const Rotulo& rotulo,
                           const analysis::MapaDeOrdenes& mapa, const std::string& unidad);

// The amplitude axis's label: "amplitude, peak [µm]", "amplitude, RMS [dB re 1 µm]".
std::string EjeDeAmplitud(analysis::Escala escala, bool db, double referencia, const std::string& unidad);

}  // namespace output

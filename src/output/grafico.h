// What every picture carries, and the picture formats.
#pragma once

#include <filesystem>
#include <string>

namespace output {

enum class FormatoDeImagen { Png, Svg, Pdf };

// By the file's extension (.png, .svg, .pdf, any case); throws ErrorDeSalida otherwise.
FormatoDeImagen FormatoDeImagenDe(const std::filesystem::path& archivo);

// The texts at the top of a picture: what it shows, and of which recording when.
struct Rotulo {
  std::string titulo;     // e.g. "Waveform 1: point 1, displacement"
  std::string grabacion;  // the recording's name
  std::string instante;   // the instant or range shown (ISO-8601)
};

// "name [unit]", or the name alone without a unit.
std::string ConUnidad(const std::string& nombre, const std::string& unidad);

}  // namespace output

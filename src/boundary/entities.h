// Small value classes that cross the boundary to the front end: the connected
// instrument, instruments found on the network, recording notes and log entries.
// Text properties hold text or nothing. Equipo, KsnEty and QraEty are created only
// inside the library (entity_factory.h); notes and log entries by anyone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "boundary/property.h"
#include "platform/datetime.h"

namespace Corvel::Brantel::Analyzer::Entitys {

using Text = std::optional<std::string>;
using platform::DateTime;

class Equipo {
 public:
  enum class TipoDeEquipos : int32_t { None = 0, KSN = 1, Halden = 2, Quorra = 3 };
  enum class TipoDeTriggers : int32_t { None = 0, Digital = 1, Analogico = 2 };

  void Dispose() {}

  BRT_PROPERTY(Text, Nombre, std::nullopt)
  BRT_PROPERTY(TipoDeEquipos, TipoDeEquipo, TipoDeEquipos::None)
  BRT_PROPERTY(int32_t, Channels, 0)
  BRT_PROPERTY(int32_t, Triggers, 0)
  BRT_PROPERTY(TipoDeTriggers, TipoDeTrigger, TipoDeTriggers::None)
  BRT_PROPERTY(float, Fs, 0.0f)
  BRT_PROPERTY(float, MaxFs, 0.0f)
  BRT_PROPERTY(bool, AllChnAtMaxFs, false)

 private:
  Equipo() = default;
  friend std::shared_ptr<Equipo> NewEquipo();
};

class KsnEty {
 public:
  void Dispose() {}
  // Whether the serial number is well formed for the unit's hardware generation,
  // so that the front end offers only such units for address assignment.
  bool ValidSerialNumber() const;

  BRT_PROPERTY(Text, Marca, std::nullopt)
  BRT_PROPERTY(Text, Modelo, std::nullopt)
  BRT_PROPERTY(Text, Hardware, std::nullopt)
  BRT_PROPERTY(Text, Firmware, std::nullopt)
  BRT_PROPERTY(Text, SerialNumber, std::nullopt)
  BRT_PROPERTY(Text, Ip, std::nullopt)
  BRT_PROPERTY(Text, Mac, std::nullopt)
  BRT_PROPERTY(int32_t, Channels, 0)
  BRT_PROPERTY(int32_t, Triggers, 0)

 private:
  KsnEty() = default;
  friend std::shared_ptr<KsnEty> NewKsnEty();
};

class QraEty {
  BRT_PROPERTY(Text, Hardware, std::nullopt)
  BRT_PROPERTY(int32_t, HardwareVersion, 0)
  BRT_PROPERTY(Text, Firmware, std::nullopt)
  BRT_PROPERTY(Text, FirmwareVersion, std::nullopt)
  BRT_PROPERTY(Text, Ip, std::nullopt)
  BRT_PROPERTY(Text, Nombre, std::nullopt)
  BRT_PROPERTY(Text, Estado, std::nullopt)
  BRT_PROPERTY(int32_t, NumSerie, 0)
  BRT_PROPERTY(bool, Analisis, false)

 private:
  QraEty() = default;
  friend std::shared_ptr<QraEty> NewQraEty();
};

class KSNNota {
 public:
  KSNNota() = default;
  void Dispose() {}

  // Position of the note's record in the notes file; -1 until stored. Set only by the
  // library, when it stores or reads a note (entity_factory.h).
  int32_t Id() const { return m_Id; }

  BRT_PROPERTY(Text, Titulo, std::nullopt)
  BRT_PROPERTY(Text, Descripcion, std::nullopt)
  BRT_PROPERTY(DateTime, Fecha, DateTime{})

 private:
  friend void SetNotaId(KSNNota& nota, int32_t id);
  int32_t m_Id = -1;
};

class KSNLogg {
 public:
  // ReparacionDeTacometro: Punto is the trigger's index, Canal the edges repaired in one
  // update interval (a trigger's ToleranciaDeReparacion).
  enum class TipoDeLogg : int32_t {
    Normal = 0,
    TensionBaja = 1,
    TensionAlta = 2,
    ErrorDeComunicacion = 3,
    ReparacionDeTacometro = 4,
  };

  KSNLogg() = default;
  void Dispose() {}

  BRT_PROPERTY(TipoDeLogg, Logg, TipoDeLogg::Normal)
  BRT_PROPERTY(int32_t, Punto, 0)
  BRT_PROPERTY(int32_t, Canal, 0)
  BRT_PROPERTY(DateTime, Fecha, DateTime{})
};

}  // namespace Corvel::Brantel::Analyzer::Entitys

/*
 * Turns a test description into JSON text and back. Reading parses the text, creates the objects
 * of all four lists, fills them field by field and last, unless told to keep them, refuses
 * enumeration numbers the format does not list. Writing maps the objects to their list positions,
 * then builds the whole text, which is returned or replaces a file. References cross between the
 * two forms as positions, so both directions need the complete lists before they handle the first
 * reference. The read and write functions of an entity use the same field names and must change
 * together.
 */
#include "entities/ensayo_json.h"

#include <string>
#include <vector>

#include "entities/description_rules.h"
#include "entities/json_fields.h"
#include "entities/text_file.h"

namespace Corvel::Brantel::Analyzer::Entitys {
namespace {

using entities::FieldReader;
using entities::FieldWriter;
using entities::Json;
using entities::ListPositions;
using entities::Check;
using entities::Fault;
using entities::FaultList;
using entities::kFormat;
using entities::ListedValue;

std::string Entry(const char* list, size_t position) {
  return std::string(list) + "[" + std::to_string(position) + "]";
}

// ---- reading ----

// The four lists, created before any field is read so that a reference may name an
// object that comes later (a point's PuntoAsociado may stand after it).
struct Lists {
  Ensayo::ListaDePuntos puntos;
  Ensayo::ListaDeTriggers triggers;
  Ensayo::ListaDeFormasDeOnda formas_de_onda;
  Ensayo::ListaDeVariables variables;
};

// Makes one default object per JSON entry without looking into the entry. The counts therefore
// match exactly, which ReadList relies on when it indexes both by i; an empty list gives an empty
// vector.
template <class T>
std::vector<std::shared_ptr<T>> CreateObjects(const Json& list) {
  std::vector<std::shared_ptr<T>> objects;
  objects.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) objects.push_back(std::make_shared<T>());
  return objects;
}

// Each read passes the point's present value as the fallback, so a field missing from the entry
// keeps the entity's default. Every field of the format has to be asked for here, because ReadList
// then refuses the ones that were not.
void ReadPunto(FieldReader& r, Punto& p, const Lists& lists) {
  p.Canal(r.Int32("Canal", p.Canal()));
  p.Iepe(r.Bool("Iepe", p.Iepe()));
  p.VdcCheck(r.Bool("VdcCheck", p.VdcCheck()));
  p.VdcHigh(r.Float("VdcHigh", p.VdcHigh()));
  p.VdcLow(r.Float("VdcLow", p.VdcLow()));
  // An unlisted number is not refused at this point: EnsayoFromJson checks them all together on
  // the finished test, so that UnlistedValues::Keep can let them through.
  p.Sensor(r.Enum("Sensor", p.Sensor()));
  p.Sensibilidad(r.Float("Sensibilidad", p.Sensibilidad()));
  p.Gap(r.Float("Gap", p.Gap()));
  p.Unidad(r.Text("Unidad", p.Unidad()));
  p.Tension1(r.Float("Tension1", p.Tension1()));
  p.Tension2(r.Float("Tension2", p.Tension2()));
  p.Valor1(r.Float("Valor1", p.Valor1()));
  p.Valor2(r.Float("Valor2", p.Valor2()));
  p.RotacionVirtualHabilitada(r.Bool("RotacionVirtualHabilitada", p.RotacionVirtualHabilitada()));
  // The target exists already but may not be filled yet: with three points, point 0 may name point
  // 2, whose fields are read two rounds later. Only the pointer may be used here, not the target's
  // values.
  p.PuntoAsociado(r.Reference("PuntoAsociado", lists.puntos, "Puntos"));
  p.AnguloDelSensor(r.Float("AnguloDelSensor", p.AnguloDelSensor()));
  p.AnguloVirtual(r.Float("AnguloVirtual", p.AnguloVirtual()));
  p.Angulo(r.Float("Angulo", p.Angulo()));
  p.Trigger(r.Reference("Trigger", lists.triggers, "Triggers"));
}

// A trigger refers to no other object. The unused parameter stays because ReadList calls all four
// read functions with the same arguments.
void ReadTrigger(FieldReader& r, Trigger& t, const Lists& /*lists*/) {
  t.TipoDeEnt(r.Enum("TipoDeEnt", t.TipoDeEnt()));
  t.TriggerIndex(r.Int32("TriggerIndex", t.TriggerIndex()));
  t.Canal(r.Int32("Canal", t.Canal()));
  t.Flanco(r.Enum("Flanco", t.Flanco()));
  t.NivelDeDisparo(r.Float("NivelDeDisparo", t.NivelDeDisparo()));
  t.NivelDeHisteresis(r.Float("NivelDeHisteresis", t.NivelDeHisteresis()));
  t.TensionMinima(r.Float("TensionMinima", t.TensionMinima()));
  t.Angulo(r.Float("Angulo", t.Angulo()));
  t.TipoDeTrg(r.Enum("TipoDeTrg", t.TipoDeTrg()));
  t.ToleranciaDeReparacion(r.Float("ToleranciaDeReparacion", t.ToleranciaDeReparacion()));
}

void ReadFormaDeOnda(FieldReader& r, FormaDeOnda& f, const Lists& lists) {
  f.Punto(r.Reference("Punto", lists.puntos, "Puntos"));
  f.Fs(r.Float("Fs", f.Fs()));
  f.Fmin(r.Float("Fmin", f.Fmin()));
  f.Fmax(r.Float("Fmax", f.Fmax()));
  f.DemFmin(r.Float("DemFmin", f.DemFmin()));
  f.DemFmax(r.Float("DemFmax", f.DemFmax()));
  f.Magnitud(r.Enum("Magnitud", f.Magnitud()));
}

void ReadVariable(FieldReader& r, Variable& v, const Lists& lists) {
  v.Tipo(r.Enum("Tipo", v.Tipo()));
  v.Fdo(r.Reference("Fdo", lists.formas_de_onda, "FormasDeOnda"));
  v.Punto(r.Reference("Punto", lists.puntos, "Puntos"));
  v.Trigger(r.Reference("Trigger", lists.triggers, "Triggers"));
  v.Orden(r.Int32("Orden", v.Orden()));
  v.Ciclos(r.Int32("Ciclos", v.Ciclos()));
  v.Presentacion(r.Enum("Presentacion", v.Presentacion()));
  v.RefAmp(r.Float("RefAmp", v.RefAmp()));
  v.RefFase(r.Float("RefFase", v.RefFase()));
  v.SeguimientoExacto(r.Bool("SeguimientoExacto", v.SeguimientoExacto()));
}

template <class T, class ReadFields>
void ReadList(const Json& list, const char* name, const std::vector<std::shared_ptr<T>>& objects,
              const Lists& lists, const std::string& source, ReadFields read_fields) {
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each entry gets its own reader, so that messages name the entry, such as "Triggers[2]", and
    // the fields asked for are counted afresh.
    FieldReader reader(list[i], source, Entry(name, i));
    read_fields(reader, *objects[i], lists);
    // Has to follow read_fields: the reader learns the known names only by being asked for them
    // and would otherwise refuse valid fields.
    reader.RejectUnknownFields();
  }
}

void ReadTiming(FieldReader& r, Ensayo& e) {
  e.Fs(r.Float("Fs", e.Fs()));
  e.TiempoDeMedicion(r.Int32("TiempoDeMedicion", e.TiempoDeMedicion()));
  e.TiempoDeActualizacion(r.Int32("TiempoDeActualizacion", e.TiempoDeActualizacion()));
  e.TiempoDeEstablecimiento(r.Int32("TiempoDeEstablecimiento", e.TiempoDeEstablecimiento()));
  e.GrabarSensores(r.Bool("GrabarSensores", e.GrabarSensores()));
  e.TratarHuecos(r.Bool("TratarHuecos", e.TratarHuecos()));
  e.FechaInicial(r.Date("FechaInicial", e.FechaInicial()));
  e.ProcesarTodo(r.Bool("ProcesarTodo", e.ProcesarTodo()));
  e.ProcesarDesde(r.Date("ProcesarDesde", e.ProcesarDesde()));
  e.ProcesarHasta(r.Date("ProcesarHasta", e.ProcesarHasta()));
  e.Duracion(r.Int64("Duracion", e.Duracion()));
}

// ---- writing ----

// An enumeration as the format lists it: a value the format does not list is written as
// the listed value of the same meaning, so that the file loads again.
template <class E>
void Listed(FieldWriter& w, const char* field, const char* name, E value) {
  // The enumeration is named twice at each call: `field` is its path in the rule table, `name` its
  // key in the file. If a rule listed 0 to 4 with 0 as its `otherwise`, a stored 9 would be
  // written as 0 and a stored 3 as 3.
  w.Int(name, ListedValue(field, static_cast<int32_t>(value)));
}

struct Positions {
  ListPositions<Punto> puntos;
  ListPositions<Trigger> triggers;
  ListPositions<FormaDeOnda> formas_de_onda;
};

// Writes the fields that ReadPunto asks for. A key added here alone would make the saved file fail
// to load, as an unknown field.
void WritePunto(FieldWriter& w, const Punto& p, const Positions& positions) {
  w.Int("Canal", p.Canal());
  w.Bool("Iepe", p.Iepe());
  w.Bool("VdcCheck", p.VdcCheck());
  w.Float("VdcHigh", p.VdcHigh());
  w.Float("VdcLow", p.VdcLow());
  Listed(w, "Puntos[].Sensor", "Sensor", p.Sensor());
  w.Float("Sensibilidad", p.Sensibilidad());
  w.Float("Gap", p.Gap());
  if (p.Unidad()) w.Text("Unidad", *p.Unidad());  // only where set, so that other files stay as they were
  w.Float("Tension1", p.Tension1());
  w.Float("Tension2", p.Tension2());
  w.Float("Valor1", p.Valor1());
  w.Float("Valor2", p.Valor2());
  w.Bool("RotacionVirtualHabilitada", p.RotacionVirtualHabilitada());
  w.Reference("PuntoAsociado", p.PuntoAsociado(), positions.puntos);
  w.Float("AnguloDelSensor", p.AnguloDelSensor());
  w.Float("AnguloVirtual", p.AnguloVirtual());
  w.Float("Angulo", p.Angulo());
  w.Reference("Trigger", p.Trigger(), positions.triggers);
}

void WriteTrigger(FieldWriter& w, const Trigger& t, const Positions& /*positions*/) {
  Listed(w, "Triggers[].TipoDeEnt", "TipoDeEnt", t.TipoDeEnt());
  w.Int("TriggerIndex", t.TriggerIndex());
  w.Int("Canal", t.Canal());
  Listed(w, "Triggers[].Flanco", "Flanco", t.Flanco());
  w.Float("NivelDeDisparo", t.NivelDeDisparo());
  w.Float("NivelDeHisteresis", t.NivelDeHisteresis());
  w.Float("TensionMinima", t.TensionMinima());
  w.Float("Angulo", t.Angulo());
  Listed(w, "Triggers[].TipoDeTrg", "TipoDeTrg", t.TipoDeTrg());
  // Any value other than 0 is written, negative ones included.
  if (t.ToleranciaDeReparacion() != 0) w.Float("ToleranciaDeReparacion", t.ToleranciaDeReparacion());
}

void WriteFormaDeOnda(FieldWriter& w, const FormaDeOnda& f, const Positions& positions) {
  w.Reference("Punto", f.Punto(), positions.puntos);
  w.Float("Fs", f.Fs());
  w.Float("Fmin", f.Fmin());
  w.Float("Fmax", f.Fmax());
  w.Float("DemFmin", f.DemFmin());
  w.Float("DemFmax", f.DemFmax());
  Listed(w, "FormasDeOnda[].Magnitud", "Magnitud", f.Magnitud());
}

void WriteVariable(FieldWriter& w, const Variable& v, const Positions& positions) {
  Listed(w, "Variables[].Tipo", "Tipo", v.Tipo());
  w.Reference("Fdo", v.Fdo(), positions.formas_de_onda);
  w.Reference("Punto", v.Punto(), positions.puntos);
  w.Reference("Trigger", v.Trigger(), positions.triggers);
  w.Int("Orden", v.Orden());
  w.Int("Ciclos", v.Ciclos());
  Listed(w, "Variables[].Presentacion", "Presentacion", v.Presentacion());
  w.Float("RefAmp", v.RefAmp());
  w.Float("RefFase", v.RefFase());
  if (v.SeguimientoExacto()) w.Bool("SeguimientoExacto", true);
}

// Builds the array in list order, so that an object's place in the file equals the position its
// references carry. Entries are dereferenced without a test, because DocumentText has refused
// empty ones before it calls this.
template <class T, class WriteFields>
Json WriteList(const std::vector<std::shared_ptr<T>>& objects, const char* name,
               const Positions& positions, const std::string& source, WriteFields write_fields) {
  Json list = Json::array();
  for (size_t i = 0; i < objects.size(); ++i) {
    FieldWriter writer(source, Entry(name, i));
    write_fields(writer, *objects[i], positions);
    list.push_back(writer.Take());
  }
  return list;
}

void WriteTiming(FieldWriter& w, const Ensayo& e) {
  w.Float("Fs", e.Fs());
  w.Int("TiempoDeMedicion", e.TiempoDeMedicion());
  w.Int("TiempoDeActualizacion", e.TiempoDeActualizacion());
  w.Int("TiempoDeEstablecimiento", e.TiempoDeEstablecimiento());
  w.Bool("GrabarSensores", e.GrabarSensores());
  if (e.TratarHuecos()) w.Bool("TratarHuecos", true);
  w.Date("FechaInicial", e.FechaInicial());
  w.Bool("ProcesarTodo", e.ProcesarTodo());
  w.Date("ProcesarDesde", e.ProcesarDesde());
  w.Date("ProcesarHasta", e.ProcesarHasta());
  w.Int("Duracion", e.Duracion());
}

// The document's text; `source` names the target in error messages (empty for none).
std::string DocumentText(const Ensayo& ensayo, const std::string& source) {
  // Building the positions first also refuses empty entries and repeated objects in
  // the lists that no reference names.
  const Positions positions{{ensayo.Puntos(), "Puntos", source},
                            {ensayo.Triggers(), "Triggers", source},
                            {ensayo.FormasDeOnda(), "FormasDeOnda", source}};
  // Not used for any lookup, as nothing refers to a variable. Constructing it runs the checks on
  // this list, without which WriteList could dereference an empty entry.
  const ListPositions<Variable> variables(ensayo.Variables(), "Variables", source);

  FieldWriter writer(source, "");
  WriteTiming(writer, ensayo);
  writer.List("Puntos", WriteList(ensayo.Puntos(), "Puntos", positions, source, WritePunto));
  writer.List("Triggers", WriteList(ensayo.Triggers(), "Triggers", positions, source, WriteTrigger));
  writer.List("FormasDeOnda",
              WriteList(ensayo.FormasDeOnda(), "FormasDeOnda", positions, source, WriteFormaDeOnda));
  writer.List("Variables",
              WriteList(ensayo.Variables(), "Variables", positions, source, WriteVariable));
  constexpr int kIndent = 2;  // spaces
  return writer.Take().dump(kIndent) + "\n";
}

}  // namespace

// The order matters: the objects of all lists are created before the first reference is read, and
// the enumeration check runs last, on the finished test. A fault at any step throws, so the caller
// gets a complete description or none.
std::shared_ptr<Ensayo> EnsayoFromJson(const std::string& text, const std::string& sourceName, UnlistedValues unlisted) {
  const Json document = entities::ParseDocument(text, sourceName);
  FieldReader top(document, sourceName, "");
  const Json& puntos = top.List("Puntos");
  const Json& triggers = top.List("Triggers");
  const Json& formas_de_onda = top.List("FormasDeOnda");
  const Json& variables = top.List("Variables");
  auto ensayo = std::make_shared<Ensayo>();
  ReadTiming(top, *ensayo);
  // Comes after the four List calls as well as ReadTiming, or "Puntos" and the other lists would
  // count as unknown fields.
  top.RejectUnknownFields();

  const Lists lists{CreateObjects<Punto>(puntos), CreateObjects<Trigger>(triggers),
                    CreateObjects<FormaDeOnda>(formas_de_onda), CreateObjects<Variable>(variables)};
  ReadList(puntos, "Puntos", lists.puntos, lists, sourceName, ReadPunto);
  ReadList(triggers, "Triggers", lists.triggers, lists, sourceName, ReadTrigger);
  ReadList(formas_de_onda, "FormasDeOnda", lists.formas_de_onda, lists, sourceName, ReadFormaDeOnda);
  ReadList(variables, "Variables", lists.variables, lists, sourceName, ReadVariable);

  // The vectors are copied but the objects are shared, so the references set while reading still
  // point at the very objects the test lists.
  ensayo->Puntos(lists.puntos);
  ensayo->Triggers(lists.triggers);
  ensayo->FormasDeOnda(lists.formas_de_onda);
  ensayo->Variables(lists.variables);
  // Only the format's rules run here. Limits that belong to the other scopes can still be broken
  // in a test that loads.
  if (unlisted == UnlistedValues::Refuse) {
    const std::vector<Fault> faults = Check(*ensayo, kFormat);
    // One exception carries all the faults, so a file with three unlisted numbers reports the
    // three at once.
    if (!faults.empty()) throw TestDescriptionError(entities::Place(sourceName, FaultList(faults)));
  }
  return ensayo;
}

// Refuses the same descriptions as SaveEnsayo, since both go through DocumentText.
std::string EnsayoToJson(const Ensayo& ensayo) { return DocumentText(ensayo, ""); }

std::shared_ptr<Ensayo> LoadEnsayo(const std::filesystem::path& path, UnlistedValues unlisted) {
  return EnsayoFromJson(entities::ReadTextFile(path), path.string(), unlisted);
}

void SaveEnsayo(const Ensayo& ensayo, const std::filesystem::path& path) {
  // The whole text is built before the file is touched, so a refused description
  // leaves the old file as it was.
  entities::ReplaceFile(path, DocumentText(ensayo, path.string()));
}

}  // namespace Corvel::Brantel::Analyzer::Entitys

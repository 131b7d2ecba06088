// Writes the test-description reference with its rule-derived parts filled in from the
// rules table, so that the ranges and enumeration values the page documents are the
// ones the loader and the configuration apply.
//
//   brt-reference-page PAGE OUT
//
// PAGE is the hand-written page. Between a line
// "<!-- generated from the rules table: values FIELD -->" (an enumeration's values) or
// "<!-- generated from the rules table: rules -->" (every rule with its range) and the
// next "<!-- end of generated part -->", whatever stands is replaced. Every enumeration
// of the table must have its place on the page. OUT may be PAGE.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "entities/description_rules.h"

namespace {

const std::string kBegin = "<!-- generated from the rules table: ";
const std::string kEnd = "<!-- end of generated part -->";

std::string ValuesTable(const entities::Rule& rule) {
  std::string table = "| number | name | meaning |\n|---|---|---|\n";
  for (const entities::AllowedValue& v : rule.values)
    table += "| " + std::to_string(v.value) + " | `" + v.name + "` | " + v.meaning + " |\n";
  return table;
}

std::string RulesTable() {
  std::string table =
      "| rule | field | applied by | range | requirement |\n|---|---|---|---|---|\n";
  for (const entities::Rule& rule : entities::Rules()) {
    const std::string range = rule.values.empty() ? entities::BoundsText(rule.bounds) : "listed values";
    table += std::string("| ") + rule.id + " | `" + rule.field + "` | " + entities::ScopeText(rule.scope) + " | " +
             range + " | " + rule.meaning + " |\n";
  }
  return table;
}

const entities::Rule& EnumerationOf(const std::string& field) {
  for (const entities::Rule& rule : entities::Rules())
    if (!rule.values.empty() && field == rule.field) return rule;
  throw std::runtime_error("no enumeration rule for the field \"" + field + "\"");
}

std::string Generated(const std::string& what, std::set<std::string>& placed) {
  if (what == "rules") return RulesTable();
  if (what.rfind("values ", 0) == 0) {
    const entities::Rule& rule = EnumerationOf(what.substr(7));
    placed.insert(rule.field);
    return ValuesTable(rule);
  }
  throw std::runtime_error("unknown generated part \"" + what + "\"");
}

std::string Fill(std::istream& page, const std::string& name) {
  std::string out;
  std::set<std::string> placed;
  int number = 0;
  for (std::string line; std::getline(page, line);) {
    ++number;
    out += line + "\n";
    if (line.rfind(kBegin, 0) != 0) continue;
    const auto close = line.rfind(" -->");
    if (close == std::string::npos || close < kBegin.size())
      throw std::runtime_error(name + ":" + std::to_string(number) + ": marker without \" -->\"");
    out += Generated(line.substr(kBegin.size(), close - kBegin.size()), placed);
    const int opened = number;
    bool closed = false;
    while (!closed && std::getline(page, line)) {
      ++number;
      closed = line == kEnd;
    }
    if (!closed) throw std::runtime_error(name + ":" + std::to_string(opened) + ": generated part has no end marker");
    out += kEnd + "\n";
  }
  for (const entities::Rule& rule : entities::Rules())
    if (!rule.values.empty() && placed.count(rule.field) == 0)
      throw std::runtime_error(name + ": the enumeration " + rule.field + " has no generated part");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PAGE OUT\n", argv[0]);
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string(argv[1]) + ": cannot open");
    const std::string text = Fill(in, argv[1]);
    in.close();
    std::ofstream out(argv[2], std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw std::runtime_error(std::string(argv[2]) + ": cannot write");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brt-reference-page: %s\n", e.what());
    return 1;
  }
  return 0;
}

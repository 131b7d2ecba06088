// A property of an entity class: a getter and a setter of the same name over one
// private field with its initial value. Used by every class that crosses the boundary.
#pragma once

#include <utility>

#define BRT_PROPERTY(Type, Name, Initial)                 \
 public:                                                  \
  const Type& Name() const { return m_##Name; }           \
  void Name(Type value) { m_##Name = std::move(value); }  \
                                                          \
 private:                                                 \
  Type m_##Name = Initial;

// SPDX-License-Identifier: MIT
#include "link/driver_library.h"

#include "driver_api/entry_points.h"
#include "platform/dynamic_library.h"

namespace zmr {
namespace {

// Looks up one entry point; null when the library lacks it.
template <typename Fn>
Fn Lookup(const platform::DynamicLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(library.Symbol(name));
}

}  // namespace

CDriverLibrary::CDriverLibrary() = default;

// The library goes with the holder; the entry-point fields are not touched.
CDriverLibrary::~CDriverLibrary() = default;

bool CDriverLibrary::Bind(const char* name) {
  if (module_ || !name) return false;
  module_ = platform::DynamicLibrary::Open(name);
  if (!module_) return false;
#define ZMR_LOOK_UP(name) name = Lookup<name##Fn>(*module_, #name);
  ZMR_ZUSBXPIF_ENTRY_POINTS(ZMR_LOOK_UP)
#undef ZMR_LOOK_UP
  // A library that lacks an entry point stays loaded; the caller refuses to run with it.
  return AllBound();
}

bool CDriverLibrary::AllBound() const {
  bool all = true;
#define ZMR_IS_SET(name) all = all && static_cast<bool>(name);
  ZMR_ZUSBXPIF_ENTRY_POINTS(ZMR_IS_SET)
#undef ZMR_IS_SET
  return all;
}

CDriverLibrary& TheDriverLibrary() {
  static CDriverLibrary library;
  return library;
}

}  // namespace zmr

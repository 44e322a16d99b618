// Functions that some supported Windows versions lack, looked up at run time: a program that
// imported one would not start at all where it is missing. The caller checks for null and keeps
// a way that works without it.
#pragma once

#include <windows.h>

#include <type_traits>

namespace quorvel {

// The function `name` of a loaded module, typed as Function (a pointer to the documented
// signature), or null where the module or the function is missing.
template <typename Function>
[[nodiscard]] Function LookUp(HMODULE module, const char* name) {
  static_assert(std::is_pointer_v<Function> && std::is_function_v<std::remove_pointer_t<Function>>,
                "LookUp gives a pointer to a function");
  if (module == nullptr) return nullptr;
  // GetProcAddress answers with a generic function pointer; going through void(*)() is the cast
  // GCC accepts between unrelated function types without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The same from a module that every process has loaded already (kernel32.dll, ntdll.dll,
// user32.dll in a program with windows), by its name. Never loads a module.
template <typename Function>
[[nodiscard]] Function LookUp(const char* module, const char* name) {
  return LookUp<Function>(GetModuleHandleA(module), name);
}

}  // namespace quorvel

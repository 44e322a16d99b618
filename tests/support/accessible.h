// What a screen reader reads of a window through MSAA, from this process or another, and the
// name changes raised in this process.
#pragma once

#include <windows.h>
#include <oleacc.h>

#include <map>
#include <string>

namespace quorvel::testing {

// mingw's import library carries another value under this name: with it every
// AccessibleObjectFromWindow answers E_NOINTERFACE.
inline constexpr IID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct AccessibleReading {
  bool ok = false;
  std::string why;  // what failed, when not ok
  LONG role = 0;
  std::wstring name;
};

// The role and name of a window's client area, as assistive technology asks for them.
inline AccessibleReading ReadAccessible(HWND hwnd) {
  AccessibleReading read;
  IAccessible* object = nullptr;
  const HRESULT got = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                                 reinterpret_cast<void**>(&object));
  if (FAILED(got) || object == nullptr) {
    read.why = "AccessibleObjectFromWindow: " + std::to_string(static_cast<unsigned long>(got));
    return read;
  }
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role{};
  BSTR name = nullptr;
  if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) {
    read.role = role.lVal;
    read.ok = true;
  } else {
    read.why = "no role";
  }
  VariantClear(&role);
  if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) read.name.assign(name, SysStringLen(name));
  SysFreeString(name);
  object->Release();
  return read;
}

// Counts EVENT_OBJECT_NAMECHANGE for the client area of each window of this process while it lives.
// The events arrive as the thread handles its messages.
class NameChanges {
 public:
  NameChanges() {
    counts_ = &seen_;
    hook_ = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, &Record, GetCurrentProcessId(),
                            0, WINEVENT_OUTOFCONTEXT);
  }
  NameChanges(const NameChanges&) = delete;
  NameChanges& operator=(const NameChanges&) = delete;
  ~NameChanges() {
    if (hook_ != nullptr) UnhookWinEvent(hook_);
    counts_ = nullptr;
  }
  bool Listening() const { return hook_ != nullptr; }
  int For(HWND hwnd) const {
    const auto found = seen_.find(hwnd);
    return found != seen_.end() ? found->second : 0;
  }

 private:
  static void CALLBACK Record(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    if (counts_ != nullptr && object == OBJID_CLIENT && child == CHILDID_SELF) ++(*counts_)[hwnd];
  }
  static inline std::map<HWND, int>* counts_ = nullptr;
  std::map<HWND, int> seen_;
  HWINEVENTHOOK hook_ = nullptr;
};

}  // namespace quorvel::testing

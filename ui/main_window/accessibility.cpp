#include "ui/main_window/accessibility.h"

#include <oleacc.h>

#include <string>
#include <string_view>

#include "common/code_page.h"
#include "common/system_function.h"
#include "common/system_library.h"

namespace quorvel::ui::accessibility {
namespace {

// mingw's import library carries another value under this name; the interface's own IID.
constexpr IID kIAccessible = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr CLSID kAccPropServicesClass = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kIAccPropServices = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
// UI Automation's LiveSetting property, which the system's bridge from MSAA reads as an annotation.
constexpr GUID kLiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kPolite = 1;
constexpr DWORD kLiveRegionChanged = 0x8019;  // EVENT_OBJECT_LIVEREGIONCHANGED, Windows 8 on

// The accessibility library is loaded on the first request for an accessible object, never at
// start: most runs have no assistive technology, and the window opens as fast as a bare one.
struct Oleacc {
  using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
  using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
  using LoadTypeLibFn = HRESULT(WINAPI*)(LPCOLESTR, ITypeLib**);
  using DispGetIDsOfNamesFn = HRESULT(WINAPI*)(ITypeInfo*, LPOLESTR*, UINT, DISPID*);
  using DispInvokeFn = HRESULT(WINAPI*)(void*, ITypeInfo*, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*);
  CreateStdAccessibleObjectFn create_std_accessible_object = nullptr;
  LresultFromObjectFn lresult_from_object = nullptr;
  SysAllocStringLenFn sys_alloc_string_len = nullptr;
  LoadTypeLibFn load_type_lib = nullptr;
  DispGetIDsOfNamesFn disp_get_ids_of_names = nullptr;
  DispInvokeFn disp_invoke = nullptr;

  bool Usable() const {
    return create_std_accessible_object != nullptr && lresult_from_object != nullptr && sys_alloc_string_len != nullptr;
  }
};

const Oleacc& Library() {
  static const Oleacc library = [] {
    Oleacc found;
    // Both stay loaded for the life of the process. From the system folder only: a screen reader
    // asks on behalf of no file that lies beside the program.
    HMODULE oleacc = LoadSystemLibrary(L"oleacc.dll");
    HMODULE oleaut = LoadSystemLibrary(L"oleaut32.dll");
    found.create_std_accessible_object =
        LookUp<Oleacc::CreateStdAccessibleObjectFn>(oleacc, "CreateStdAccessibleObject");
    found.lresult_from_object = LookUp<Oleacc::LresultFromObjectFn>(oleacc, "LresultFromObject");
    found.sys_alloc_string_len = LookUp<Oleacc::SysAllocStringLenFn>(oleaut, "SysAllocStringLen");
    found.load_type_lib = LookUp<Oleacc::LoadTypeLibFn>(oleaut, "LoadTypeLib");
    found.disp_get_ids_of_names = LookUp<Oleacc::DispGetIDsOfNamesFn>(oleaut, "DispGetIDsOfNames");
    found.disp_invoke = LookUp<Oleacc::DispInvokeFn>(oleaut, "DispInvoke");
    return found;
  }();
  return library;
}

// The description of IAccessible, from the type library inside the system's oleacc.dll, named by
// its full path in the system folder. Loaded on the first call through IDispatch and kept for the
// life of the process; null when it cannot be had.
ITypeInfo* AccessibleTypeInfo() {
  static ITypeInfo* const info = []() -> ITypeInfo* {
    const Oleacc& library = Library();
    if (library.load_type_lib == nullptr) return nullptr;
    static constexpr wchar_t kName[] = L"\\oleacc.dll";
    constexpr UINT kNameLength = sizeof(kName) / sizeof(kName[0]);  // with its terminating null
    wchar_t path[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length > MAX_PATH - kNameLength) return nullptr;
    for (UINT n = 0; n < kNameLength; ++n) path[length + n] = kName[n];
    ITypeLib* type_library = nullptr;
    if (FAILED(library.load_type_lib(path, &type_library)) || type_library == nullptr) return nullptr;
    ITypeInfo* found = nullptr;
    if (FAILED(type_library->GetTypeInfoOfGuid(kIAccessible, &found))) found = nullptr;
    type_library->Release();
    return found;
  }();
  return info;
}

// The child argument as the system's object takes it. A client through IDispatch that leaves
// out the optional argument hands over VT_ERROR with DISP_E_PARAMNOTFOUND, and some callers pass
// VT_EMPTY; both mean the object itself, but the system's object accepts only VT_I4. Every call
// that goes on to it is made with the argument made so first, so a field this object replaces and
// one it passes on answer alike however the object itself was asked for.
VARIANT Child(const VARIANT& child) {
  if (child.vt == VT_EMPTY || (child.vt == VT_ERROR && child.scode == DISP_E_PARAMNOTFOUND)) {
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
  }
  return child;
}

// The object itself, once the argument is made as the system's object takes it.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The system's accessible object with the role and the name replaced for the object itself; its
// children, its places, its actions and every other interface are the system's.
class OverridingAccessible final : public IAccessible, public IOleWindow {
 public:
  OverridingAccessible(IAccessible* inner, Overrides overrides) : inner_(inner), overrides_(std::move(overrides)) {
    inner_->AddRef();
    if (FAILED(inner_->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&inner_window_)))) {
      inner_window_ = nullptr;
    }
  }
  OverridingAccessible(const OverridingAccessible&) = delete;
  OverridingAccessible& operator=(const OverridingAccessible&) = delete;

  // Every interface handed out is one of this object's, so each leads back to the same IUnknown
  // and answers with the role and name given here: the system's object is never handed out.
  // What else a screen reader asks for is the window behind the object (IOleWindow), passed
  // on to the system's object where it has it; the children's enumeration (IEnumVARIANT) is
  // refused, and a reader then asks for each child by its index, which the system's object
  // answers through get_accChild.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIAccessible)) {
      *object = static_cast<IAccessible*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) && InnerWindow() != nullptr) {
      *object = static_cast<IOleWindow*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleWindow: the system's answer.
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* hwnd) override {
    IOleWindow* window = InnerWindow();
    return window != nullptr ? window->GetWindow(hwnd) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL enter) override {
    IOleWindow* window = InnerWindow();
    return window != nullptr ? window->ContextSensitiveHelp(enter) : E_FAIL;
  }

  // IDispatch is answered by this object, against IAccessible's own description: a client that
  // asks through Invoke reaches the methods below and gets the same role and name as one that
  // calls them. Without the description the object has no IDispatch answers at all, rather than
  // the system object's, which would differ.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = AccessibleTypeInfo() != nullptr ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT n, LCID /*locale*/, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (n != 0) return DISP_E_BADINDEX;
    ITypeInfo* described = AccessibleTypeInfo();
    if (described == nullptr) return E_NOTIMPL;
    described->AddRef();
    *info = described;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID /*locale*/,
                                          DISPID* ids) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* described = AccessibleTypeInfo();
    if (described == nullptr || Library().disp_get_ids_of_names == nullptr) return E_NOTIMPL;
    return Library().disp_get_ids_of_names(described, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID /*locale*/, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* wrong_argument) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* described = AccessibleTypeInfo();
    if (described == nullptr || Library().disp_invoke == nullptr) return E_NOTIMPL;
    return Library().disp_invoke(static_cast<IAccessible*>(this), described, id, flags, params, result, exception,
                                 wrong_argument);
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return inner_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return inner_->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    return inner_->get_accChild(child, object);
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    const VARIANT asked = Child(child);
    if (!IsSelf(asked) || !overrides_.name) return inner_->get_accName(asked, name);
    if (name == nullptr) return E_POINTER;
    const std::string text = overrides_.name();
    const std::wstring wide = WideFrom(text);
    *name = Library().sys_alloc_string_len(wide.c_str(), static_cast<UINT>(wide.size()));
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return inner_->get_accValue(Child(child), value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    return inner_->get_accDescription(Child(child), description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    const VARIANT asked = Child(child);
    if (!IsSelf(asked) || overrides_.role == 0) return inner_->get_accRole(asked, role);
    if (role == nullptr) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = overrides_.role;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    return inner_->get_accState(Child(child), state);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return inner_->get_accHelp(Child(child), help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return inner_->get_accHelpTopic(file, Child(child), topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return inner_->get_accKeyboardShortcut(Child(child), shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return inner_->get_accFocus(child); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override { return inner_->get_accSelection(children); }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return inner_->get_accDefaultAction(Child(child), action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return inner_->accSelect(flags, Child(child));
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    return inner_->accLocation(left, top, width, height, Child(child));
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return inner_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return inner_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return inner_->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return inner_->put_accName(Child(child), name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return inner_->put_accValue(Child(child), value);
  }

 private:
  ~OverridingAccessible() {  // only the last Release ends it
    if (inner_window_ != nullptr) inner_window_->Release();
    inner_->Release();
  }

  // The system object's IOleWindow; null where it has none.
  IOleWindow* InnerWindow() const { return inner_window_; }

  IAccessible* inner_;
  IOleWindow* inner_window_ = nullptr;
  Overrides overrides_;
  LONG references_ = 1;
};

bool HasLiveRegions() {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwMajorVersion = 6;
  wanted.dwMinorVersion = 2;
  DWORDLONG condition = 0;
  condition = VerSetConditionMask(condition, VER_MAJORVERSION, VER_GREATER_EQUAL);
  condition = VerSetConditionMask(condition, VER_MINORVERSION, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, condition) != FALSE;
}

}  // namespace

std::optional<LRESULT> AnswerGetObject(HWND hwnd, WPARAM wparam, LPARAM lparam, const Overrides& overrides) {
  if (static_cast<LONG>(lparam) != OBJID_CLIENT) return std::nullopt;
  const Oleacc& library = Library();
  if (!library.Usable()) return std::nullopt;
  IAccessible* system = nullptr;
  if (FAILED(
          library.create_std_accessible_object(hwnd, OBJID_CLIENT, kIAccessible, reinterpret_cast<void**>(&system))) ||
      system == nullptr) {
    return std::nullopt;
  }
  auto* overriding = new OverridingAccessible(system, overrides);
  system->Release();
  // The answer holds a reference of its own; ours goes here.
  const LRESULT answer = library.lresult_from_object(kIAccessible, wparam, static_cast<IAccessible*>(overriding));
  overriding->Release();
  // A failure comes back as a negative HRESULT, which is no answer to the message: the system's
  // own object is then better than none.
  if (answer < 0) return std::nullopt;
  return answer;
}

void AnnounceNameChange(HWND hwnd, bool live_region) {
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
  static const bool live_regions = HasLiveRegions();
  if (live_region && live_regions) NotifyWinEvent(kLiveRegionChanged, hwnd, OBJID_CLIENT, CHILDID_SELF);
}

void MakePoliteLiveRegion(HWND hwnd) {
  static const bool live_regions = HasLiveRegions();
  if (!live_regions) return;
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER, kIAccPropServices,
                              reinterpret_cast<void**>(&services))) ||
      services == nullptr) {
    return;
  }
  VARIANT polite{};
  polite.vt = VT_I4;
  polite.lVal = kPolite;
  // A refusal leaves the label an ordinary one: the name change still reaches screen readers.
  (void)services->SetHwndProp(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kLiveSettingProperty, polite);
  services->Release();
}

}  // namespace quorvel::ui::accessibility

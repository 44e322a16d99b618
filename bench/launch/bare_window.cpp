// The floor for quorvel.exe's start: a window of the same size, centred, in a process that does
// the platform work quorvel.exe cannot avoid. OLE is initialised on the window's thread (the
// drop target needs it), comdlg32 and shell32 are loaded with the process (the open-file dialog
// and DragQueryFileA are imported), and the same manifest asks for the common controls 6.
// Nothing else: no controls, no texts, no icon, no fonts.
//
// Built a second time with QUORVEL_BARE_WINDOW_CONTROLS, it also does the system's part of what
// quorvel.exe's window is made of, with none of the program's own code: the icon set at 32 and
// 16 pixels with WM_SETICON, a themed push button and a sunken text box of the same sizes and
// fonts, and a drop target registered for the text box. The difference between the two shows
// what that platform work costs; the difference to quorvel.exe, what the program adds.
#include <windows.h>
#include <commdlg.h>
#include <ole2.h>
#include <shellapi.h>

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

#ifdef QUORVEL_BARE_WINDOW_CONTROLS
// A drop target that takes nothing: only its registration is timed.
class RefusingDropTarget final : public IDropTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // static: never freed
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override { return Refuse(effect); }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override { return Refuse(effect); }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    (void)Refuse(effect);
    return E_FAIL;
  }

 private:
  static HRESULT Refuse(DWORD* effect) {
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
};

RefusingDropTarget g_drop_target;

HFONT Font(int height) {
  LOGFONTA font{};
  font.lfHeight = height;
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  return CreateFontIndirectA(&font);
}

// The system's part of quorvel.exe's window, in the order quorvel.exe asks for it.
void AddWhatTheWindowIsMadeOf(HINSTANCE instance, HWND window) {
  SendMessageA(window, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR)));
  SendMessageA(window, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(LoadImageA(instance, "DEFAULT_ICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR)));
  HWND button = CreateWindowExA(0, "BUTTON", "Choose", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 280, 32, 80, 40, window,
                                reinterpret_cast<HMENU>(100), instance, nullptr);
  HWND text_box = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                  WS_CHILD | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 8, 32, 264, 48,
                                  window, reinterpret_cast<HMENU>(120), instance, nullptr);
  SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  SendMessageA(text_box, WM_SETFONT, reinterpret_cast<WPARAM>(Font(-14)), FALSE);
  ShowWindow(button, SW_SHOWNA);
  ShowWindow(text_box, SW_SHOWNA);
  (void)RegisterDragDrop(text_box, &g_drop_target);
}
#endif

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Never true, but the compiler cannot know: both imports stay, so the loader maps comdlg32 and
  // shell32 at start as it does for quorvel.exe.
  if (GetSystemMetrics(SM_CXSCREEN) < 0) {
    (void)GetOpenFileNameA(nullptr);
    (void)DragQueryFileA(nullptr, 0, nullptr, 0);
  }
  (void)OleInitialize(nullptr);
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  window_class.lpszClassName = "QuorvelBareWindow";
  if (RegisterClassExA(&window_class) == 0) return 1;
  const int width = 377;
  const int height = 197;
  HWND window = CreateWindowExA(0, window_class.lpszClassName, "Quorvel", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                                width, height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
#ifdef QUORVEL_BARE_WINDOW_CONTROLS
  AddWhatTheWindowIsMadeOf(instance, window);
#endif
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message{};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  OleUninitialize();
  return 0;
}

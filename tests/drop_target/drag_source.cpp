// A drag source in a process of its own: a window that starts an OLE drag of files when the
// left mouse button goes down on it. The drag test moves the X pointer from here onto the
// window that holds the drop target.
//
//   drag_source LIST REPORT LEFT TOP WIDTH HEIGHT [wide] [delete-moved | CALL WINDOW]
// LIST holds the paths to offer, one a line; it is read again at every drag. Without "wide" the
// lines are ANSI bytes, offered as they are in an ANSI file list, as a program that runs in the
// system's code page (this one has no manifest) sends them. With "wide" the lines are UTF-8 and
// offered as a wide (UTF-16) list, as the shell sends them.
// With "delete-moved" the source behaves like the many that look only at the effect handed back:
// when it says DROPEFFECT_MOVE, the offered files are deleted, whatever DoDragDrop answered.
// After each drag a line "done N hr=0x........ effect=E shown=S" is appended to REPORT: DoDragDrop's
// answer, the effect it handed back, and the effect the target showed last before the drop (as
// GiveFeedback saw it; the cursor a user would have seen).
// With CALL and WINDOW (a window handle, in decimal), the data object sends WM_CLOSE to WINDOW
// from inside its first call of that kind in each drag, before answering it, as any process
// may do while the receiver waits for the answer. CALL is QueryGetData or GetData, or
// GetData:F for the first GetData that asks for format number F. The report line then ends in
// " closed=1" when the window answered the close, " closed=0" when it did not.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/drop_target/test_data_object.h"

namespace {

constexpr char kClassName[] = "QuorvelDragSource";
constexpr UINT_PTR kLifetimeTimer = 1;
constexpr UINT kLifetimeMs = 180000;  // never outlive a run that forgot to close this window

std::filesystem::path g_list;
std::filesystem::path g_report;
bool g_delete_moved = false;
bool g_wide = false;
int g_drags = 0;

using Call = quorvel::testing::TestDataObject::Call;
struct CloseRequest {
  bool wanted = false;
  Call call = Call::GetData;
  CLIPFORMAT format = 0;  // 0: any
  HWND window = nullptr;
};
CloseRequest g_close;

bool ParseClose(const std::string& call, const char* window, CloseRequest& close) {
  const std::size_t colon = call.find(':');
  const std::string name = call.substr(0, colon);
  if (name == "QueryGetData") {
    close.call = Call::QueryGetData;
  } else if (name == "GetData") {
    close.call = Call::GetData;
  } else {
    return false;
  }
  if (colon != std::string::npos) close.format = static_cast<CLIPFORMAT>(std::atoi(call.c_str() + colon + 1));
  close.window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::atoll(window)));
  close.wanted = true;
  return true;
}

class DropSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
      *object = static_cast<IDropSource*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references_)); }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return (keys & MK_LBUTTON) == 0 ? DRAGDROP_S_DROP : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
    shown_ = effect;
    return DRAGDROP_S_USEDEFAULTCURSORS;
  }

  DWORD Shown() const { return shown_; }

 private:
  LONG references_ = 1;
  DWORD shown_ = DROPEFFECT_NONE;
};

std::vector<std::string> ReadPaths() {
  std::ifstream in(g_list, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> paths;
  std::string line;
  for (const char c : all) {
    if (c == '\n') {
      if (!line.empty()) paths.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
    }
  }
  if (!line.empty()) paths.push_back(line);
  return paths;
}

std::wstring WideFromUtf8(const std::string& utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units : 0), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

void Report(HRESULT answer, DWORD effect, DWORD shown, int closed) {
  char line[160];
  std::snprintf(line, sizeof line, "done %d hr=0x%08lx effect=%lu shown=%lu%s\n", g_drags,
                static_cast<unsigned long>(answer), static_cast<unsigned long>(effect),
                static_cast<unsigned long>(shown), closed < 0 ? "" : closed > 0 ? " closed=1" : " closed=0");
  std::ofstream out(g_report, std::ios::binary | std::ios::app);
  out << line;
}

void Drag() {
  ++g_drags;
  quorvel::testing::TestDataObject data(/*counted=*/false);
  const std::vector<std::string> paths = ReadPaths();
  if (g_wide) {
    std::vector<std::wstring> wide;
    for (const std::string& path : paths) wide.push_back(WideFromUtf8(path));
    data.Offer(CF_HDROP, quorvel::testing::WideDropFilesBlock(wide));
  } else {
    data.Offer(CF_HDROP, quorvel::testing::DropFilesBlock(paths));
  }
  int closed = g_close.wanted ? 0 : -1;
  bool sent = false;
  data.OnEachCall([&](Call call, CLIPFORMAT format) {
    if (!g_close.wanted || sent || call != g_close.call || (g_close.format != 0 && format != g_close.format)) return;
    sent = true;
    // Sent, not posted: the receiver handles it inside the very call it is waiting on.
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(g_close.window, WM_CLOSE, 0, 0, SMTO_NORMAL, 15000, &result) != 0) closed = 1;
  });
  DropSource source;
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT answer = DoDragDrop(&data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
  if (g_delete_moved && (effect & DROPEFFECT_MOVE) != 0) {
    for (const std::string& path : paths) (void)DeleteFileA(path.c_str());
  }
  Report(answer, effect, source.Shown(), closed);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_LBUTTONDOWN:
      Drag();
      return 0;
    case WM_TIMER:
      if (wparam == kLifetimeTimer) (void)DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool usable = argc >= 7;
  for (int i = 7; usable && i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "wide") {
      g_wide = true;
    } else if (option == "delete-moved") {
      g_delete_moved = true;
    } else {
      usable = i + 1 < argc && ParseClose(option, argv[i + 1], g_close);
      ++i;
    }
  }
  if (!usable) {
    std::fprintf(stderr, "usage: drag_source LIST REPORT LEFT TOP WIDTH HEIGHT [wide] [delete-moved | CALL WINDOW]\n");
    return 2;
  }
  // The two files' paths come from the wide command line: this program runs in the system's code
  // page, which may lack characters of the folder they lie in.
  int count = 0;
  LPWSTR* wide_argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide_argv == nullptr || count < 3) return 2;
  g_list = wide_argv[1];
  g_report = wide_argv[2];
  LocalFree(wide_argv);
  if (FAILED(OleInitialize(nullptr))) return 3;

  WNDCLASSA window_class{};
  window_class.lpfnWndProc = &WindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kClassName;
  if (RegisterClassA(&window_class) == 0) return 4;
  const HWND window =
      CreateWindowExA(0, kClassName, "drag source", WS_POPUP | WS_BORDER | WS_VISIBLE, std::atoi(argv[3]),
                      std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), nullptr, nullptr,
                      GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return 5;
  (void)SetTimer(window, kLifetimeTimer, kLifetimeMs, nullptr);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    (void)TranslateMessage(&message);
    (void)DispatchMessageA(&message);
  }
  OleUninitialize();
  return 0;
}

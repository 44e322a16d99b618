#include "ui/drop_target/drop_target.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/code_page.h"
#include "common/unique_handle.h"
#include "ui/drop_target/path_list.h"

namespace quorvel::ui {

static_assert(sizeof(DROPFILES) == kDropFilesHeaderSize);
static_assert(offsetof(DROPFILES, pFiles) == kDropFilesListOffsetAt);
static_assert(offsetof(DROPFILES, fWide) == kDropFilesWideAt);

namespace {

FORMATETC HGlobalFormat(UINT format) {
  return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// One medium from GetData, released with ReleaseStgMedium exactly once.
class medium_scope {
 public:
  medium_scope() = default;
  medium_scope(const medium_scope&) = delete;
  medium_scope& operator=(const medium_scope&) = delete;
  ~medium_scope() { Release(); }

  STGMEDIUM* out() { return &medium_; }
  const STGMEDIUM& get() const { return medium_; }
  void Obtained() { held_ = true; }
  void Release() {
    if (held_) ReleaseStgMedium(&medium_);
    held_ = false;
  }

 private:
  STGMEDIUM medium_{};
  bool held_ = false;
};

// Asks the data object for `format` as global memory. A medium of another kind is released
// and passed over, as if the format were not there.
bool GetHGlobal(IDataObject* data, UINT format, medium_scope& medium) {
  FORMATETC request = HGlobalFormat(format);
  if (data->GetData(&request, medium.out()) != S_OK) return false;
  medium.Obtained();
  if (medium.get().tymed != TYMED_HGLOBAL || medium.get().hGlobal == nullptr) {
    medium.Release();
    return false;
  }
  return true;
}

// The bytes of the memory block up to the first NUL, never past the block's end.
std::string TextUpToNul(HGLOBAL memory) {
  const global_lock lock(memory);
  const auto* bytes = static_cast<const char*>(lock.data());
  if (bytes == nullptr) return {};
  return std::string(bytes, strnlen(bytes, lock.size()));
}

// DragQueryFileA walks the path list by its NULs alone, with no bound: Wine's, asked about an
// empty list closed by a single NUL, counts on into whatever bytes follow the block, and a list
// from another program that never closes leads it as far. So the names are counted first,
// inside the block, and DragQueryFileA is asked only for those.
//
// Every path of the drop, each at its full length, in the process code page. One path alone;
// several each followed by CR LF; none gives the empty text.
//
// A wide list, which is what the shell sends, DragQueryFileA makes into the process code page;
// each path is asked for at its full length first, so nothing is cut at MAX_PATH, and since some
// systems count that length in UTF-16 units, the buffer holds that many units in bytes. A list in
// the ANSI form comes from a program that runs in the system's code page, whatever the manifest
// made this process's; DragQueryFileA may read its bytes in the process's code page and lose
// them, so they are taken from the block as they stand and read in the system's.
std::string DroppedPaths(HGLOBAL memory, UINT ansi_list_code_page) {
  std::vector<std::string> paths;
  bool wide = false;
  UINT names = 0;
  {
    const global_lock lock(memory);
    const auto* block = static_cast<const unsigned char*>(lock.data());
    names = NamesInPathList(block, lock.size());
    wide = IsWidePathList(block, lock.size());
    if (!wide) paths = AnsiNamesInPathList(block, lock.size());
  }
  if (wide) {
    const auto drop = static_cast<HDROP>(memory);
    for (UINT i = 0; i < names; ++i) {
      const UINT length = DragQueryFileA(drop, i, nullptr, 0);
      const std::size_t size = BytesForUnits(length) + 1;
      std::vector<char> path(size, '\0');
      (void)DragQueryFileA(drop, i, path.data(), static_cast<UINT>(size));
      paths.emplace_back(path.data(), strnlen(path.data(), size));
    }
  } else if (ansi_list_code_page != GetACP()) {
    for (std::string& path : paths) path = ConvertCodePage(path, ansi_list_code_page, CP_ACP);
  }
  if (paths.size() == 1) return paths.front();
  std::string text;
  for (const std::string& path : paths) text += path + "\r\n";
  return text;
}

// "HTML Format" is UTF-8 on the clipboard and in drags; the program's texts are ANSI.
std::string HtmlText(HGLOBAL memory, UINT /*ansi_list_code_page*/) {
  return ConvertCodePage(TextUpToNul(memory), CP_UTF8, CP_ACP);
}

std::string PlainText(HGLOBAL memory, UINT /*ansi_list_code_page*/) { return TextUpToNul(memory); }

// What a drop delivers for one event: the accept setting that turns it on, the format asked for,
// how the format's memory becomes the event's text, and the event.
struct Delivery {
  bool DropTargetSettings::*accept;
  UINT format;
  // A format whose presence in the drop means this one is not delivered; 0 for none.
  UINT unless_offered;
  std::string (*text)(HGLOBAL memory, UINT ansi_list_code_page);
  DropTarget::Event event;
};

// One row per event, row i for event i: the order of the event numbers, in which a drop raises them.
std::array<Delivery, DropTarget::kEventCount> Deliveries(const DropTarget& target) {
  return {{
      // A drop that carries HTML shows up as HTML only, not a second time as its plain text.
      {&DropTargetSettings::AcceptText, CF_TEXT, target.HtmlFormat(), PlainText, DropTarget::TextReceived},
      {&DropTargetSettings::AcceptHtml, target.HtmlFormat(), 0, HtmlText, DropTarget::HtmlReceived},
      {&DropTargetSettings::AcceptUrl, target.UrlFormat(), 0, PlainText, DropTarget::UrlReceived},
      {&DropTargetSettings::AcceptFiles, CF_HDROP, 0, DroppedPaths, DropTarget::FilesReceived},
  }};
}

// The order in which DragEnter asks whether the drop offers an accepted format.
constexpr DropTarget::Event kAskedAtEnter[] = {DropTarget::TextReceived, DropTarget::FilesReceived,
                                               DropTarget::UrlReceived, DropTarget::HtmlReceived};

// The text of one delivery, or none when the drop does not deliver it. The medium is released
// before this returns, so a handler given the text never runs while a medium of the drop is held.
std::optional<std::string> Delivered(IDataObject* data, const Delivery& delivery, UINT ansi_list_code_page) {
  if (delivery.unless_offered != 0) {
    medium_scope other;
    if (GetHGlobal(data, delivery.unless_offered, other)) return std::nullopt;
  }
  medium_scope medium;
  if (!GetHGlobal(data, delivery.format, medium)) return std::nullopt;
  return delivery.text(medium.get().hGlobal, ansi_list_code_page);
}

}  // namespace

DWORD DropEffectFor(bool accepted, DWORD key_state, DWORD allowed) {
  if (!accepted) return DROPEFFECT_NONE;
  const bool control = (key_state & MK_CONTROL) != 0;
  const bool shift = (key_state & MK_SHIFT) != 0;
  if (control && shift) return DROPEFFECT_NONE;
  if (control) return (allowed & DROPEFFECT_COPY) != 0 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (shift) return (allowed & DROPEFFECT_MOVE) != 0 ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
  for (const DWORD effect : {DWORD{DROPEFFECT_COPY}, DWORD{DROPEFFECT_MOVE}, DWORD{DROPEFFECT_LINK}}) {
    if ((allowed & effect) != 0) return effect;
  }
  return DROPEFFECT_NONE;
}

DropTarget::DropTarget(const DropTargetSettings& settings)
    : settings_(settings),
      ansi_list_code_page_(SystemAnsiCodePage()),
      url_format_(RegisterClipboardFormatA("UniformResourceLocator")),
      html_format_(RegisterClipboardFormatA("HTML Format")),
      target_(new TargetObject(*this)) {}

DropTarget::~DropTarget() {
  // A registered window lets OLE keep calling the target; the binding must not outlive it.
  Revoke(bound_);
  // OLE may still hold references; whatever it calls from now on must not reach this component.
  target_.get()->Detach();
}

bool DropTarget::Register(HWND window) {
  if (bound_ != nullptr) return false;
  bound_ = window;
  return RegisterDragDrop(window, target_.get()) == S_OK;
}

void DropTarget::Revoke(HWND) {
  if (bound_ == nullptr) return;
  if (target_.get()->InCall()) binding_ended_during_a_call_ = true;
  (void)RevokeDragDrop(bound_);  // nothing to do about a refusal: the binding ends either way
  bound_ = nullptr;
}

void DropTarget::SetHandler(Event event, Handler handler) {
  handlers_.at(static_cast<std::size_t>(event)) = std::move(handler);
}

void DropTarget::Raise(Event event, const char* text) const {
  const Handler& handler = handlers_[static_cast<std::size_t>(event)];
  if (handler) handler(text);
}

bool DropTarget::Offers(IDataObject* data) const {
  if (data == nullptr) return false;
  const auto deliveries = Deliveries(*this);
  for (const Event event : kAskedAtEnter) {
    const Delivery& delivery = deliveries[event];
    if (!(settings_.*delivery.accept)) continue;
    FORMATETC request = HGlobalFormat(delivery.format);
    if (data->QueryGetData(&request) == S_OK) return true;
  }
  return false;
}

HRESULT DropTarget::TargetObject::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DropTarget::TargetObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

// While the component exists it holds a reference, so only a detached object can reach 0.
ULONG DropTarget::TargetObject::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT DropTarget::TargetObject::DragEnter(IDataObject* data, DWORD key_state, POINTL, DWORD* effect) {
  const call_scope call(*this);
  // Without its component a drop would deliver nothing: no new drag is accepted then.
  accepted_ = owner_ != nullptr && owner_->Offers(data);
  if (effect == nullptr) return E_INVALIDARG;
  *effect = DropEffectFor(accepted_, key_state, *effect);
  return S_OK;
}

HRESULT DropTarget::TargetObject::DragOver(DWORD key_state, POINTL, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  *effect = DropEffectFor(accepted_, key_state, *effect);
  return S_OK;
}

HRESULT DropTarget::TargetObject::DragLeave() {
  accepted_ = false;
  return S_OK;
}

HRESULT DropTarget::TargetObject::Drop(IDataObject* data, DWORD key_state, POINTL, DWORD* effect) {
  const call_scope call(*this);
  const DWORD allowed = effect != nullptr ? *effect : DROPEFFECT_NONE;
  const DWORD chosen = DropEffectFor(accepted_, key_state, allowed);
  // Nothing is ever taken, whatever the drag showed: a source that reads only the effect would
  // delete the files of a "move" that Quorvel merely read.
  if (effect != nullptr) *effect = DROPEFFECT_NONE;
  if (chosen == DROPEFFECT_NONE || data == nullptr || owner_ == nullptr) return E_FAIL;

  // Always in the order of the event numbers. Each step copies what it needs and releases the
  // medium, and only then raises its event.
  for (const Delivery& delivery : Deliveries(*owner_)) {
    if (!(owner_->settings_.*delivery.accept)) continue;
    const std::optional<std::string> text = Delivered(data, delivery, owner_->ansi_list_code_page_);
    if (text) owner_->Raise(delivery.event, text->c_str());
  }
  // The drop is never reported as done: the source must not delete or move what it offered.
  return E_FAIL;
}

}  // namespace quorvel::ui

// The drop target component: binds one window to OLE drag and drop and hands what is dropped on
// it to the owner's handlers as texts.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <array>
#include <functional>

#include "common/unique_handle.h"
#include "ui/drop_target/drop_target_settings.h"

namespace quorvel::ui {

// The effect a drag is shown with. Only Ctrl and Shift of the key state count; `allowed` is
// what the drag source offers. DROPEFFECT_NONE whenever the drag is not accepted.
[[nodiscard]] DWORD DropEffectFor(bool accepted, DWORD key_state, DWORD allowed);

class DropTarget {
 public:
  // The events a drop raises, one for each kind of data it takes; the numbers are the events'
  // own, the ones the window description's handlers stand for.
  enum Event : int {
    TextReceived = 0,
    HtmlReceived = 1,
    UrlReceived = 2,
    FilesReceived = 3,
  };
  static constexpr int kEventCount = 4;

  // A handler gets the text for the length of its call only.
  using Handler = std::function<void(const char* text)>;

  explicit DropTarget(const DropTargetSettings& settings);
  ~DropTarget();
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // True when `window` is now registered for drops on this target. False, with nothing
  // changed, while a window is bound. The handle is recorded before the system is asked and
  // kept when it refuses, so a later `Register` answers false and `Revoke` undoes that attempt.
  [[nodiscard]] bool Register(HWND window);
  // Ends the binding of whatever window is bound; the handle given is not looked at.
  void Revoke(HWND window);
  HWND BoundWindow() const { return bound_; }
  // True once the binding ended while one of OLE's calls on the target was still running: a
  // close that came while DragEnter or Drop waited on the drag source.
  bool BindingEndedDuringACall() const { return binding_ended_during_a_call_; }

  void SetHandler(Event event, Handler handler);

  // The object that OLE calls. The component holds its first reference for the component's
  // whole life, so the references OLE takes never end it then. It is counted on its own: OLE may
  // give its last reference back after the component has gone (a drop that closed the window
  // is still on the stack when the binding ends). Cut off from the component by then, it raises
  // nothing and touches nothing of it, and answers as before: no new drag is accepted, every
  // Drop is answered with E_FAIL.
  IDropTarget* Target() { return target_.get(); }

  UINT UrlFormat() const { return url_format_; }
  // The code page in which file lists of the ANSI form are read: the system's, since the
  // programs that send them run in it. Tests name one.
  UINT AnsiListCodePage() const { return ansi_list_code_page_; }
  void SetAnsiListCodePage(UINT code_page) { ansi_list_code_page_ = code_page; }
  UINT HtmlFormat() const { return html_format_; }

 private:
  class TargetObject final : public IDropTarget {
   public:
    explicit TargetObject(DropTarget& owner) : owner_(&owner) {}
    TargetObject(const TargetObject&) = delete;
    TargetObject& operator=(const TargetObject&) = delete;
    void Detach() { owner_ = nullptr; }
    // True while DragEnter or Drop runs: both call the data object in the source's process and
    // handle sent messages while they wait.
    bool InCall() const { return calls_ > 0; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD key_state, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD key_state, POINTL point, DWORD* effect) override;

   private:
    // Counts one of OLE's calls for as long as it runs.
    class call_scope {
     public:
      explicit call_scope(TargetObject& target) : target_(target) { ++target_.calls_; }
      ~call_scope() { --target_.calls_; }
      call_scope(const call_scope&) = delete;
      call_scope& operator=(const call_scope&) = delete;

     private:
      TargetObject& target_;
    };

    ~TargetObject() = default;  // only the last Release ends it

    DropTarget* owner_;  // null once the component has gone
    // The drag in progress was accepted: set by DragEnter, cleared by DragLeave.
    bool accepted_ = false;
    LONG references_ = 1;
    int calls_ = 0;
  };

  bool Offers(IDataObject* data) const;
  void Raise(Event event, const char* text) const;

  DropTargetSettings settings_;
  UINT ansi_list_code_page_;
  UINT url_format_;
  UINT html_format_;
  HWND bound_ = nullptr;
  bool binding_ended_during_a_call_ = false;
  std::array<Handler, kEventCount> handlers_;
  com_ptr<TargetObject> target_;
};

}  // namespace quorvel::ui

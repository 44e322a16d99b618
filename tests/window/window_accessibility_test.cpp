// What assistive technology reads of the window: the role and name of the labels and the text
// box through MSAA, and the colours the window takes under high contrast.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ui/main_window/main_window.h"
#include "ui/main_window/window_description.h"
#include "tests/support/accessible.h"
#include "tests/support/expected_texts.h"
#include "tests/window/pixels.h"
#include "tests/window/window_test_support.h"

namespace quorvel::testing {
namespace {

namespace entry = ui::entry;

class AccessibilityTest : public MainWindowTest {
 protected:
  void SetUp() override { LoadWindow(); }
};

// An object's role and name for itself, to tell two objects apart.
using ReadNames = std::pair<LONG, std::wstring>;

VARIANT SelfAsChildId() {
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

// The role and name of the object itself, called directly with `self` as the child.
ReadNames ReadNamesOf(IAccessible* object, const VARIANT& self = SelfAsChildId()) {
  VARIANT role{};
  BSTR name = nullptr;
  ReadNames read{0, L"?"};
  if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) read.first = role.lVal;
  if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) read.second.assign(name, SysStringLen(name));
  VariantClear(&role);
  SysFreeString(name);
  return read;
}

std::wstring Wide(const char* utf8) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units > 0 ? units - 1 : 0), L'\0');
  if (units > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), units);
  return wide;
}

TEST_F(AccessibilityTest, LabelsAreStaticTextAndTheTextBoxIsNamedByItsHint) {
  const auto& description = ui::MainWindowDescription();
  const char* hint = std::get<ui::LabelSettings>(description.Find(entry::透明标签2)->settings).Caption;
  const char* answer = std::get<ui::LabelSettings>(description.Find(entry::透明标签1)->settings).Caption;
  struct Case {
    std::uint32_t control;
    LONG role;
    std::wstring name;
  };
  for (const Case& c : {Case{entry::透明标签2, ROLE_SYSTEM_STATICTEXT, Wide(hint)},
                        Case{entry::透明标签1, ROLE_SYSTEM_STATICTEXT, Wide(answer)},
                        Case{entry::编辑框1, ROLE_SYSTEM_TEXT, Wide(hint)},
                        // The system's own button; Wine 8's proxy gives it the role "client".
                        Case{entry::按钮1, 0, L"\u9009\u62e9\u6587\u4ef6"}}) {
    const AccessibleReading read = ReadAccessible(Control(c.control));
    ASSERT_TRUE(read.ok) << read.why;
    if (c.role != 0) {
      EXPECT_EQ(read.role, c.role) << std::hex << c.control;
    }
    EXPECT_EQ(read.name, c.name) << std::hex << c.control;
  }
  // The answer's name follows its caption.
  const std::string shown = testing::Utf8TitleFor("64");
  window_->WriteCaption(entry::透明标签1, shown.c_str());
  EXPECT_EQ(ReadAccessible(Control(entry::透明标签1)).name, Wide(shown.c_str()));
}

// The role and name for the object itself asked through IDispatch, as a script or an automation
// client asks: by the property's number, and by its name through GetIDsOfNames; with `self` as the
// child argument, or with the argument left out where `self` is null.
ReadNames ReadNamesThroughDispatch(IAccessible* object, bool by_name, const VARIANT* self) {
  ReadNames read{0, L"?"};
  DISPID role_id = DISPID_ACC_ROLE;
  DISPID name_id = DISPID_ACC_NAME;
  if (by_name) {
    wchar_t role_name[] = L"accRole";
    wchar_t name_name[] = L"accName";
    LPOLESTR names[] = {role_name};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &role_id))) return read;
    names[0] = name_name;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &name_id))) return read;
  }
  VARIANT argument = self != nullptr ? *self : VARIANT{};
  DISPPARAMS arguments{self != nullptr ? &argument : nullptr, nullptr, self != nullptr ? 1u : 0u, 0};
  VARIANT role{};
  if (SUCCEEDED(object->Invoke(role_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &arguments, &role, nullptr,
                               nullptr)) &&
      role.vt == VT_I4) {
    read.first = role.lVal;
  }
  VariantClear(&role);
  VARIANT name{};
  if (SUCCEEDED(object->Invoke(name_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &arguments, &name, nullptr,
                               nullptr)) &&
      name.vt == VT_BSTR && name.bstrVal != nullptr) {
    read.second.assign(name.bstrVal, SysStringLen(name.bstrVal));
  }
  VariantClear(&name);
  return read;
}

// Both ways of asking an object give the same role and name: its methods, and IDispatch by number
// and by name, whichever way the object itself is named as the child (CHILDID_SELF, VT_EMPTY, the
// left-out argument's VT_ERROR, or no argument at all through IDispatch). The description behind
// IDispatch is IAccessible's own.
TEST_F(AccessibilityTest, DispatchAnswersAsTheMethodsDo) {
  struct Self {
    const char* what;
    VARTYPE type;
    LONG value;
  };
  const Self kSelves[] = {{"CHILDID_SELF", VT_I4, CHILDID_SELF},
                          {"VT_EMPTY", VT_EMPTY, 0},
                          {"DISP_E_PARAMNOTFOUND", VT_ERROR, DISP_E_PARAMNOTFOUND}};
  for (const std::uint32_t control : {entry::透明标签2, entry::透明标签1, entry::编辑框1}) {
    SCOPED_TRACE(control);
    IAccessible* object = nullptr;
    ASSERT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(Control(control), static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                                     reinterpret_cast<void**>(&object))));
    ASSERT_NE(object, nullptr);
    const ReadNames direct = ReadNamesOf(object);
    EXPECT_NE(direct.first, ROLE_SYSTEM_CLIENT) << "the role is the control's, not the system's";
    EXPECT_NE(direct.first, 0) << "no role";
    EXPECT_NE(direct.second, L"?") << "no name";
    for (const Self& form : kSelves) {
      VARIANT self{};
      self.vt = form.type;
      if (form.type == VT_ERROR) {
        self.scode = form.value;
      } else {
        self.lVal = form.value;
      }
      EXPECT_EQ(ReadNamesOf(object, self), direct) << form.what << ", called";
      EXPECT_EQ(ReadNamesThroughDispatch(object, false, &self), direct) << form.what << ", by number";
      EXPECT_EQ(ReadNamesThroughDispatch(object, true, &self), direct) << form.what << ", by name";
    }
    EXPECT_EQ(ReadNamesThroughDispatch(object, false, nullptr), direct) << "no argument, by number";
    EXPECT_EQ(ReadNamesThroughDispatch(object, true, nullptr), direct) << "no argument, by name";
    UINT count = 0;
    EXPECT_TRUE(SUCCEEDED(object->GetTypeInfoCount(&count)));
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    ASSERT_TRUE(SUCCEEDED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)));
    TYPEATTR* attributes = nullptr;
    ASSERT_TRUE(SUCCEEDED(info->GetTypeAttr(&attributes)));
    EXPECT_TRUE(IsEqualIID(attributes->guid, kIAccessible));
    info->ReleaseTypeAttr(attributes);
    info->Release();
    object->Release();
  }
}

TEST_F(AccessibilityTest, EachNewCaptionIsAnnouncedAsANameChange) {
  NameChanges changes;
  ASSERT_TRUE(changes.Listening());
  window_->WriteCaption(entry::透明标签1, "  64");
  window_->WriteCaption(entry::透明标签1, "  32");
  Pump(layer_, std::chrono::milliseconds(100));
  EXPECT_EQ(changes.For(Control(entry::透明标签1)), 2);
}

// COM's rules for the objects handed out for the labels and the text box: every interface leads
// back to one IUnknown, none of them is the system's object without our name and role, and what
// a screen reader asks for besides IAccessible is either ours or refused.
TEST_F(AccessibilityTest, EveryInterfaceOfAnObjectLeadsBackToItsOneIdentity) {
  // IEnumVARIANT, IOleWindow, IServiceProvider: asked for by readers; the last is never answered.
  const IID kIEnumVariant = {0x00020404, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  const IID kIServiceProvider = {0x6d5140c1, 0x7436, 0x11ce, {0x80, 0x34, 0x00, 0xaa, 0x00, 0x60, 0x09, 0xfa}};
  for (const std::uint32_t control : {entry::透明标签1, entry::透明标签2, entry::编辑框1}) {
    SCOPED_TRACE(std::to_string(control));
    IAccessible* object = nullptr;
    ASSERT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(Control(control), static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                                     reinterpret_cast<void**>(&object))));
    IUnknown* identity = nullptr;
    ASSERT_TRUE(SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))));
    const ReadNames expected = ReadNamesOf(object);
    for (const IID& iid : {IID_IDispatch, kIAccessible, IID_IOleWindow, kIEnumVariant, kIServiceProvider}) {
      IUnknown* other = nullptr;
      if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&other)))) {
        EXPECT_EQ(other, nullptr);
        continue;
      }
      IUnknown* back = nullptr;
      ASSERT_TRUE(SUCCEEDED(other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back))));
      EXPECT_EQ(back, identity) << "an interface of another object";
      IAccessible* again = nullptr;
      ASSERT_TRUE(SUCCEEDED(other->QueryInterface(kIAccessible, reinterpret_cast<void**>(&again))));
      EXPECT_EQ(ReadNamesOf(again), expected) << "the role and name of another object";
      again->Release();
      back->Release();
      other->Release();
    }
    IOleWindow* window = nullptr;
    ASSERT_TRUE(SUCCEEDED(object->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window))));
    HWND behind = nullptr;
    EXPECT_TRUE(SUCCEEDED(window->GetWindow(&behind)));
    EXPECT_EQ(behind, Control(control));
    window->Release();
    identity->Release();
    object->Release();
  }
}

// A screen reader may keep an object after the window is gone and call it then: every call
// answers without touching what went with the window, and the last Release frees it.
TEST_F(AccessibilityTest, AnObjectKeptAfterTheWindowIsGoneAnswersSafely) {
  std::vector<IAccessible*> kept;
  for (const std::uint32_t control : {entry::透明标签1, entry::透明标签2, entry::编辑框1}) {
    IAccessible* object = nullptr;
    ASSERT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(Control(control), static_cast<DWORD>(OBJID_CLIENT), kIAccessible,
                                                     reinterpret_cast<void**>(&object))));
    kept.push_back(object);
  }
  layer_.Release();  // the window, its controls and the objects behind them
  ASSERT_FALSE(IsWindow(Main()));
  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  for (IAccessible* object : kept) {
    BSTR text = nullptr;
    if (SUCCEEDED(object->get_accName(self, &text))) SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(object->get_accValue(self, &text))) SysFreeString(text);
    VARIANT answer{};
    (void)object->get_accRole(self, &answer);
    VariantClear(&answer);
    (void)object->get_accState(self, &answer);
    VariantClear(&answer);
    LONG left = 0, top = 0, width = 0, height = 0;
    (void)object->accLocation(&left, &top, &width, &height, self);
    IDispatch* parent = nullptr;
    if (SUCCEEDED(object->get_accParent(&parent)) && parent != nullptr) parent->Release();
    IOleWindow* window = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
      HWND behind = nullptr;
      (void)window->GetWindow(&behind);
      window->Release();
    }
    EXPECT_EQ(object->Release(), 0u) << "the reader held the last reference";
  }
}

// The windows of this thread that were sent WM_SYSCOLORCHANGE.
std::vector<HWND> told_colour_change;
LRESULT CALLBACK NoteColourChange(int code, WPARAM wparam, LPARAM lparam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && sent->message == WM_SYSCOLORCHANGE) told_colour_change.push_back(sent->hwnd);
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A change of the system's colours reaches the common controls through their top-level window,
// and the window reads high contrast again.
TEST_F(AccessibilityTest, AChangeOfTheSystemsColoursIsPassedOnToTheControls) {
  told_colour_change.clear();
  static int contrast_reads = 0;
  HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, &NoteColourChange, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  window_->SetContrastSource([] {
    ++contrast_reads;
    return true;
  });
  const int reads_before = contrast_reads;
  SendMessageA(Main(), WM_SYSCOLORCHANGE, 0, 0);
  UnhookWindowsHookEx(hook);
  for (const std::uint32_t control : {entry::编辑框1, entry::按钮1}) {
    EXPECT_NE(std::find(told_colour_change.begin(), told_colour_change.end(), Control(control)),
              told_colour_change.end())
        << std::hex << control;
  }
  EXPECT_EQ(contrast_reads, reads_before + 1);
  EXPECT_TRUE(window_->HighContrast());
  window_->SetContrastSource([] { return false; });
}

// The window drawn with high contrast forced on, then off again: under it the labels and the
// text box take the system's text and window colours, without it their own.
TEST_F(AccessibilityTest, HighContrastDrawsInTheSystemsColoursAndOffRestoresTheDescribedOnes) {
  window_->WriteContent("WWWWWWWW");
  const auto settle = [this] {
    UpdateWindow(Main());
    Pump(layer_, std::chrono::milliseconds(80));
  };
  const auto label_area = [](std::uint32_t number) {
    const ui::Entry& e = *ui::MainWindowDescription().Find(number);
    return RECT{std::max(e.left, 0), e.top, e.left + e.width, e.top + e.height};
  };
  const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
  const auto is_text = [text](COLORREF c) { return c == text; };

  window_->SetContrastSource([] { return true; });
  settle();
  EXPECT_TRUE(window_->HighContrast());
  Image image = Capture(Main(), false);
  EXPECT_EQ(image.At(4, 4), GetSysColor(COLOR_BTNFACE));
  for (const std::uint32_t label : {entry::透明标签1, entry::透明标签2}) {
    EXPECT_TRUE(Find(image, label_area(label), Reddish).Empty()) << std::hex << label;
    EXPECT_TRUE(Find(image, label_area(label), Greenish).Empty()) << std::hex << label;
    EXPECT_GT(Find(image, label_area(label), is_text).count, 50) << std::hex << label;
  }
  Image box = Capture(Control(entry::编辑框1), false);
  EXPECT_EQ(box.At(box.width - 3, box.height - 3), GetSysColor(COLOR_WINDOW));
  EXPECT_TRUE(Find(box, RECT{0, 0, box.width, box.height}, Reddish).Empty());
  EXPECT_GT(Find(box, RECT{0, 0, box.width, box.height}, is_text).count, 20);

  window_->SetContrastSource([] { return false; });
  settle();
  image = Capture(Main(), false);
  EXPECT_GT(Find(image, label_area(entry::透明标签1), Reddish).count, 50);
  EXPECT_GT(Find(image, label_area(entry::透明标签2), Greenish).count, 50);
  box = Capture(Control(entry::编辑框1), false);
  EXPECT_EQ(box.At(box.width - 3, box.height - 3), RGB(255, 255, 255));
  EXPECT_GT(Find(box, RECT{0, 0, box.width, box.height}, Reddish).count, 20);
}

}  // namespace
}  // namespace quorvel::testing

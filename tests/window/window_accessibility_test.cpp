// What assistive technology reads of the window: the role and name of the labels and the text
// box through MSAA, and the colours the window takes under high contrast.
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>

#include "main_window/main_window.h"
#include "main_window/window_description.h"
#include "accessible.h"
#include "expected_texts.h"
#include "pixels.h"
#include "window_test_support.h"

namespace quorvel::testing {
namespace {

namespace entry = ui::entry;

class AccessibilityTest : public MainWindowTest {
 protected:
  void SetUp() override { LoadWindow(); }
};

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

TEST_F(AccessibilityTest, EachNewCaptionIsAnnouncedAsANameChange) {
  NameChanges changes;
  ASSERT_TRUE(changes.Listening());
  window_->WriteCaption(entry::透明标签1, "  64");
  window_->WriteCaption(entry::透明标签1, "  32");
  Pump(layer_, std::chrono::milliseconds(100));
  EXPECT_EQ(changes.For(Control(entry::透明标签1)), 2);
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

// The drop target as OLE calls it, with a data object built by hand, and its binding to real
// windows.
#include "ui/drop_target/drop_target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/drop_target/test_data_object.h"

namespace quorvel::ui {
namespace {

using namespace std::string_literals;
using testing::DropFilesBlock;
using testing::TestDataObject;
using testing::WideDropFilesBlock;
using Medium = TestDataObject::Medium;

constexpr DWORD kAll = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
constexpr POINTL kPoint{10, 10};

DropTargetSettings AllOn() { return DropTargetSettings{true, true, true, true}; }

using E = DropTarget::Event;

struct Raised {
  E event;
  std::string text;
  bool operator==(const Raised&) const = default;
};

void PrintTo(const Raised& r, std::ostream* out) { *out << "{" << r.event << ", \"" << r.text << "\"}"; }

class DropTargetTest : public ::testing::Test {
 protected:
  DropTargetTest() { Listen(); }

  // Records every event and whether the data object had all its media back by then.
  void Listen() {
    for (int n = 0; n < DropTarget::kEventCount; ++n) {
      const auto event = static_cast<E>(n);
      target_.SetHandler(event, [this, event](const char* text) {
        raised_.push_back(Raised{event, text});
        EXPECT_EQ(data_.handed_out(), data_.released()) << "a medium was still held while event " << event << " ran";
      });
    }
  }

  // One whole drag: enter, one move, drop. Returns Drop's answer; `effect` gets what Drop wrote.
  HRESULT Drag(DWORD keys, DWORD allowed, DWORD* effect) {
    DWORD entered = allowed;
    EXPECT_EQ(target_.Target()->DragEnter(&data_, keys, kPoint, &entered), S_OK);
    DWORD over = allowed;
    EXPECT_EQ(target_.Target()->DragOver(keys, kPoint, &over), S_OK);
    EXPECT_EQ(over, entered);
    *effect = allowed;
    return target_.Target()->Drop(&data_, keys, kPoint, effect);
  }

  // A drag shown with the copy effect; the drop itself reports that nothing was taken.
  std::vector<Raised> DropWithCopy() {
    DWORD effect = 0;
    EXPECT_EQ(Drag(0, kAll, &effect), E_FAIL);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    return raised_;
  }

  TestDataObject data_;
  DropTarget target_{AllOn()};
  std::vector<Raised> raised_;
};

// The effect rule: keys x allowed effects x whether the data offers an accepted format.
struct EffectCase {
  const char* name;
  bool offered;
  DWORD keys;
  DWORD allowed;
  DWORD effect;
};

class DropEffectTest : public DropTargetTest, public ::testing::WithParamInterface<EffectCase> {};

// Enter and Over show the rule's effect; Drop delivers only when there is one, and always
// writes back DROPEFFECT_NONE: nothing was taken, so a source must not delete what it offered.
TEST_P(DropEffectTest, EnterOverShowTheRuleAndDropDeliversOnlyWithAnEffectButReportsNone) {
  const EffectCase& c = GetParam();
  if (c.offered) data_.Offer(CF_HDROP, DropFilesBlock({"C:\\a.exe"}));

  DWORD entered = c.allowed;
  ASSERT_EQ(target_.Target()->DragEnter(&data_, c.keys, kPoint, &entered), S_OK);
  EXPECT_EQ(entered, c.effect);
  DWORD over = c.allowed;
  ASSERT_EQ(target_.Target()->DragOver(c.keys, kPoint, &over), S_OK);
  EXPECT_EQ(over, c.effect);
  DWORD dropped = c.allowed;
  EXPECT_EQ(target_.Target()->Drop(&data_, c.keys, kPoint, &dropped), E_FAIL);
  EXPECT_EQ(dropped, static_cast<DWORD>(DROPEFFECT_NONE));

  if (c.effect == DROPEFFECT_NONE) {
    EXPECT_TRUE(raised_.empty());
    EXPECT_TRUE(data_.fetched().empty()) << "nothing may be taken from a drop without an effect";
  } else {
    EXPECT_EQ(raised_, (std::vector<Raised>{{E::FilesReceived, "C:\\a.exe"}}));
  }
  EXPECT_EQ(DropEffectFor(c.offered, c.keys, c.allowed), c.effect);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DropEffectTest,
    ::testing::Values(
        EffectCase{"NoKeyAllThree", true, 0, kAll, DROPEFFECT_COPY},
        EffectCase{"NoKeyMoveLink", true, 0, DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_MOVE},
        EffectCase{"NoKeyLinkOnly", true, 0, DROPEFFECT_LINK, DROPEFFECT_LINK},
        EffectCase{"NoKeyNothingAllowed", true, 0, DROPEFFECT_NONE, DROPEFFECT_NONE},
        EffectCase{"NoKeyScrollAndCopy", true, 0, DROPEFFECT_SCROLL | DROPEFFECT_COPY, DROPEFFECT_COPY},
        EffectCase{"CtrlCopyAllowed", true, MK_CONTROL, kAll, DROPEFFECT_COPY},
        EffectCase{"CtrlCopyNotAllowed", true, MK_CONTROL, DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_NONE},
        EffectCase{"ShiftMoveAllowed", true, MK_SHIFT, kAll, DROPEFFECT_MOVE},
        EffectCase{"ShiftMoveNotAllowed", true, MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_LINK, DROPEFFECT_NONE},
        EffectCase{"CtrlShift", true, MK_CONTROL | MK_SHIFT, kAll, DROPEFFECT_NONE},
        EffectCase{"CtrlShiftWithButton", true, MK_CONTROL | MK_SHIFT | MK_LBUTTON, kAll, DROPEFFECT_NONE},
        EffectCase{"AltDoesNotCount", true, MK_ALT, kAll, DROPEFFECT_COPY},
        EffectCase{"AltWithCtrl", true, MK_ALT | MK_CONTROL, DROPEFFECT_COPY | DROPEFFECT_LINK, DROPEFFECT_COPY},
        EffectCase{"ButtonsDoNotCount", true, MK_LBUTTON | MK_RBUTTON | MK_MBUTTON, DROPEFFECT_MOVE | DROPEFFECT_LINK,
                   DROPEFFECT_MOVE},
        EffectCase{"NotOffered", false, 0, kAll, DROPEFFECT_NONE},
        EffectCase{"NotOfferedCtrl", false, MK_CONTROL, DROPEFFECT_COPY, DROPEFFECT_NONE}),
    [](const ::testing::TestParamInfo<EffectCase>& row) { return std::string(row.param.name); });

// What one drop delivers, by what the data object offers.
struct DeliveryCase {
  const char* name;
  std::vector<std::pair<E, std::pair<std::string, Medium>>> offers;  // the event the format raises, bytes, medium
  std::vector<Raised> raised;
};

std::pair<E, std::pair<std::string, Medium>> Offer(E kind, std::string bytes, Medium medium = Medium::HGlobal) {
  return {kind, {std::move(bytes), medium}};
}

const std::string kLong = "C:\\" + std::string(150, 'd') + "\\" + std::string(150, 'f') + ".exe";  // 308 bytes
// "C:\测试\程序.exe" in GBK
const std::string kGbkPath = "C:\\\xB2\xE2\xCA\xD4\\\xB3\xCC\xD0\xF2.exe";

class DropDeliveryTest : public DropTargetTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(DropDeliveryTest, RaisesTheEventsInOrderAndReleasesEveryMedium) {
  for (const auto& [kind, offer] : GetParam().offers) {
    const UINT format = kind == E::TextReceived   ? CF_TEXT
                        : kind == E::HtmlReceived ? target_.HtmlFormat()
                        : kind == E::UrlReceived  ? target_.UrlFormat()
                                                  : CF_HDROP;
    data_.Offer(format, offer.first, offer.second);
  }
  EXPECT_EQ(DropWithCopy(), GetParam().raised);
  EXPECT_GT(data_.handed_out(), 0);
  EXPECT_EQ(data_.released(), data_.handed_out());
  EXPECT_EQ(data_.references(), 1) << "the data object must not be kept";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DropDeliveryTest,
    ::testing::Values(
        DeliveryCase{"OneFileHasNoLineBreak", {Offer(E::FilesReceived, DropFilesBlock({"C:\\dir\\a.exe"}))}, {{E::FilesReceived, "C:\\dir\\a.exe"}}},
        DeliveryCase{"ThreeFilesEachEndInCrLf",
                     {Offer(E::FilesReceived, DropFilesBlock({"C:\\b.exe", "C:\\a b\\c.dll", "D:\\z.exe"}))},
                     {{E::FilesReceived, "C:\\b.exe\r\nC:\\a b\\c.dll\r\nD:\\z.exe\r\n"}}},
        DeliveryCase{"TwoFiles", {Offer(E::FilesReceived, DropFilesBlock({"C:\\1", "C:\\2"}))}, {{E::FilesReceived, "C:\\1\r\nC:\\2\r\n"}}},
        DeliveryCase{"NoFileGivesTheEmptyText", {Offer(E::FilesReceived, DropFilesBlock({}))}, {{E::FilesReceived, ""}}},
        // A list that does not close inside its block is not read at all.
        DeliveryCase{"AListNeverClosedGivesTheEmptyText",
                     {Offer(E::FilesReceived, DropFilesBlock({"C:\\a.exe", "C:\\b.exe"}).substr(0, sizeof(DROPFILES) + 18))},
                     {{E::FilesReceived, ""}}},
        DeliveryCase{"WidePathsInTheAnsiCodePage", {Offer(E::FilesReceived, WideDropFilesBlock({L"C:\\a.exe", L"C:\\x\\b.dll"}))},
                     {{E::FilesReceived, "C:\\a.exe\r\nC:\\x\\b.dll\r\n"}}},
        DeliveryCase{"AFolderLikeAFile", {Offer(E::FilesReceived, DropFilesBlock({"C:\\windows\\system32"}))},
                     {{E::FilesReceived, "C:\\windows\\system32"}}},
        DeliveryCase{"ALongPathIsNotCut", {Offer(E::FilesReceived, DropFilesBlock({kLong, "C:\\x"}))}, {{E::FilesReceived, kLong + "\r\nC:\\x\r\n"}}},
        DeliveryCase{"GbkPathAsItIs", {Offer(E::FilesReceived, DropFilesBlock({kGbkPath}))}, {{E::FilesReceived, kGbkPath}}},
        DeliveryCase{"TextUpToItsFirstNul", {Offer(E::TextReceived, "plain text\0rest\0"s)}, {{E::TextReceived, "plain text"}}},
        DeliveryCase{"HtmlSuppressesText",
                     {Offer(E::TextReceived, "plain\0"s), Offer(E::HtmlReceived, "<b>bold</b>\0"s)},
                     {{E::HtmlReceived, "<b>bold</b>"}}},
        DeliveryCase{"UrlUpToItsFirstNul", {Offer(E::UrlReceived, "http://example.com/\0junk"s)}, {{E::UrlReceived, "http://example.com/"}}},
        DeliveryCase{"EveryFormatInEventOrder",
                     {Offer(E::FilesReceived, DropFilesBlock({"C:\\f.exe"})), Offer(E::UrlReceived, "http://u/\0"s), Offer(E::HtmlReceived, "<i>h</i>\0"s),
                      Offer(E::TextReceived, "t\0"s)},
                     {{E::HtmlReceived, "<i>h</i>"}, {E::UrlReceived, "http://u/"}, {E::FilesReceived, "C:\\f.exe"}}},
        DeliveryCase{"TextUrlAndFiles",
                     {Offer(E::FilesReceived, DropFilesBlock({"C:\\f.exe"})), Offer(E::UrlReceived, "http://u/\0"s), Offer(E::TextReceived, "t\0"s)},
                     {{E::TextReceived, "t"}, {E::UrlReceived, "http://u/"}, {E::FilesReceived, "C:\\f.exe"}}},
        // Media that are not global memory are passed over, and the formats after them still tried.
        DeliveryCase{"StreamTextPassedOver", {Offer(E::TextReceived, "t\0"s, Medium::Stream), Offer(E::FilesReceived, DropFilesBlock({"C:\\f"}))},
                     {{E::FilesReceived, "C:\\f"}}},
        DeliveryCase{"StreamHtmlSuppressesNothing", {Offer(E::TextReceived, "t\0"s), Offer(E::HtmlReceived, "<p>\0"s, Medium::Stream)},
                     {{E::TextReceived, "t"}}},
        DeliveryCase{"StreamFilesPassedOver",
                     {Offer(E::UrlReceived, "http://u/\0"s), Offer(E::FilesReceived, DropFilesBlock({"C:\\f"}), Medium::Stream)},
                     {{E::UrlReceived, "http://u/"}}}),
    [](const ::testing::TestParamInfo<DeliveryCase>& row) { return std::string(row.param.name); });

TEST_F(DropTargetTest, HtmlArrivesInTheAnsiCodePage) {
  // "<b>程序</b>" as UTF-8, the encoding of "HTML Format".
  data_.Offer(target_.HtmlFormat(), "<b>\xE7\xA8\x8B\xE5\xBA\x8F</b>\0"s);
  const wchar_t wide[] = L"<b>\x7A0B\x5E8F</b>";
  char ansi[64] = {};
  ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr), 0);
  EXPECT_EQ(DropWithCopy(), (std::vector<Raised>{{E::HtmlReceived, ansi}}));
  if (GetACP() == 936) {
    EXPECT_EQ(std::string(ansi), "<b>\xB3\xCC\xD0\xF2</b>");
  }
}

// A character the ANSI code page lacks arrives as '?', never as a look-alike that says something
// else: in GBK the system's best fit would make "Ā" the "ā" it holds and "þ" a "t".
TEST_F(DropTargetTest, HtmlCharactersTheAnsiCodePageLacksBecomeQuestionMarks) {
  // "<p>Āþő中</p>" as UTF-8.
  data_.Offer(target_.HtmlFormat(), "<p>\xC4\x80\xC3\xBE\xC5\x91\xE4\xB8\xAD</p>\0"s);
  const std::vector<Raised> raised = DropWithCopy();
  ASSERT_EQ(raised.size(), 1u);
  ASSERT_EQ(raised[0].event, DropTarget::HtmlReceived);
  const std::wstring sent = L"<p>\x0100\x00FE\x0151\x4E2D</p>";
  const std::string& text = raised[0].text;
  std::wstring back(text.size(), L'\0');
  back.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), back.data(), static_cast<int>(back.size()))));
  ASSERT_EQ(back.size(), sent.size()) << text;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(back[i] == sent[i] || back[i] == L'?') << "character " << i << " of " << text;
  }
  if (GetACP() == 936) {
    EXPECT_EQ(text, "<p>???\xD6\xD0</p>");
  } else if (GetACP() == 1252) {
    EXPECT_EQ(text, "<p>?\xFE?" "?</p>");  // split: "??<" would be a trigraph
  }
}

// A wide list with Chinese names, made into the process code page (no manifest here: the
// system's) at its full length: in GBK each character takes two bytes where UTF-16 takes one
// unit, and no byte may be cut.
TEST_F(DropTargetTest, WideChinesePathsComeWholeInTheProcessCodePage) {
  const wchar_t* paths[] = {L"C:\\测试 目录\\程序.exe", L"C:\\中文\\说明文件.txt"};
  data_.Offer(CF_HDROP, WideDropFilesBlock({paths[0], paths[1]}));
  std::string expected;
  for (const wchar_t* path : paths) {
    char ansi[128] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof ansi, nullptr, nullptr), 0);
    expected += std::string(ansi) + "\r\n";
  }
  EXPECT_EQ(DropWithCopy(), (std::vector<Raised>{{E::FilesReceived, expected}}));
  if (GetACP() == 936) {
    EXPECT_EQ(expected.substr(0, 17), "C:\\\xB2\xE2\xCA\xD4 \xC4\xBF\xC2\xBC\\\xB3\xCC\xD0\xF2");
  }
}

TEST_F(DropTargetTest, FormatsAreAskedInOrderUntilOneAnswers) {
  data_.Offer(target_.HtmlFormat(), "<p>\0"s);
  DWORD effect = kAll;
  ASSERT_EQ(target_.Target()->DragEnter(&data_, 0, kPoint, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

  const std::vector<UINT> order{CF_TEXT, CF_HDROP, target_.UrlFormat(), target_.HtmlFormat()};
  ASSERT_EQ(data_.queried().size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const FORMATETC& asked = data_.queried()[i];
    EXPECT_EQ(asked.cfFormat, order[i]) << i;
    EXPECT_EQ(asked.ptd, nullptr);
    EXPECT_EQ(asked.dwAspect, static_cast<DWORD>(DVASPECT_CONTENT));
    EXPECT_EQ(asked.lindex, -1);
    EXPECT_EQ(asked.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  }

  // Text answers first, so nothing after it is asked.
  TestDataObject everything;
  everything.Offer(CF_TEXT, "t\0"s);
  everything.Offer(CF_HDROP, DropFilesBlock({"C:\\f"}));
  ASSERT_EQ(target_.Target()->DragEnter(&everything, 0, kPoint, &effect), S_OK);
  ASSERT_EQ(everything.queried().size(), 1u);
  EXPECT_EQ(everything.queried()[0].cfFormat, CF_TEXT);
}

TEST_F(DropTargetTest, FormatsWhoseSettingIsOffAreNeitherAskedNorDelivered) {
  DropTarget files_only(DropTargetSettings{false, false, false, true});
  std::vector<Raised> raised;
  for (int n = 0; n < DropTarget::kEventCount; ++n) {
    const auto event = static_cast<E>(n);
    files_only.SetHandler(event, [&raised, event](const char* text) { raised.push_back(Raised{event, text}); });
  }
  data_.Offer(CF_TEXT, "t\0"s);
  data_.Offer(target_.UrlFormat(), "http://u/\0"s);
  data_.Offer(target_.HtmlFormat(), "<p>\0"s);
  DWORD effect = kAll;
  ASSERT_EQ(files_only.Target()->DragEnter(&data_, 0, kPoint, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "only formats whose setting is on make a drag acceptable";
  ASSERT_EQ(data_.queried().size(), 1u);
  EXPECT_EQ(data_.queried()[0].cfFormat, CF_HDROP);

  data_.Offer(CF_HDROP, DropFilesBlock({"C:\\f"}));
  effect = kAll;
  ASSERT_EQ(files_only.Target()->DragEnter(&data_, 0, kPoint, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = kAll;
  EXPECT_EQ(files_only.Target()->Drop(&data_, 0, kPoint, &effect), E_FAIL);
  EXPECT_EQ(raised, (std::vector<Raised>{{E::FilesReceived, "C:\\f"}}));
  EXPECT_EQ(data_.fetched(), (std::vector<CLIPFORMAT>{CF_HDROP}));
}

TEST_F(DropTargetTest, DragLeaveEndsTheAcceptance) {
  data_.Offer(CF_HDROP, DropFilesBlock({"C:\\f"}));
  DWORD effect = kAll;
  ASSERT_EQ(target_.Target()->DragEnter(&data_, 0, kPoint, &effect), S_OK);
  ASSERT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  EXPECT_EQ(target_.Target()->DragLeave(), S_OK);
  effect = kAll;
  EXPECT_EQ(target_.Target()->DragOver(0, kPoint, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  effect = kAll;
  EXPECT_EQ(target_.Target()->Drop(&data_, 0, kPoint, &effect), E_FAIL);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(raised_.empty());

  // A later drag with nothing acceptable is refused although the one before was accepted.
  TestDataObject nothing;
  effect = kAll;
  ASSERT_EQ(target_.Target()->DragEnter(&data_, 0, kPoint, &effect), S_OK);
  ASSERT_EQ(target_.Target()->DragEnter(&nothing, 0, kPoint, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
}

TEST_F(DropTargetTest, EveryDropIsAnsweredWithFailureAndNeedsNoHandler) {
  DropTarget silent(AllOn());
  data_.Offer(CF_TEXT, "t\0"s);
  data_.Offer(CF_HDROP, DropFilesBlock({"C:\\f"}));
  for (const DWORD keys : {DWORD{0}, DWORD{MK_CONTROL}, DWORD{MK_SHIFT}, DWORD{MK_CONTROL | MK_SHIFT}}) {
    DWORD effect = kAll;
    ASSERT_EQ(silent.Target()->DragEnter(&data_, keys, kPoint, &effect), S_OK);
    effect = kAll;
    EXPECT_EQ(silent.Target()->Drop(&data_, keys, kPoint, &effect), E_FAIL) << keys;
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << keys;
  }
  EXPECT_EQ(data_.released(), data_.handed_out());
}

// Global memory whose last byte is the last byte of a page with no page mapped after it, so that
// any read past the block's end faults at once. Blocks this large come straight from the
// system's virtual memory: the one allocation that ends where its pages end is found by asking
// once how much room the pages leave after a first block.
class GuardedBlock {
 public:
  explicit GuardedBlock(const std::string& fill) {
    constexpr SIZE_T kFirstTry = SIZE_T{1} << 20;
    SIZE_T size = kFirstTry;
    for (int attempt = 0; attempt < 4 && memory_ == nullptr; ++attempt) {
      HGLOBAL candidate = GlobalAlloc(GMEM_FIXED, size);
      if (candidate == nullptr) break;
      auto* start = static_cast<char*>(static_cast<void*>(candidate));
      MEMORY_BASIC_INFORMATION region{};
      VirtualQuery(start, &region, sizeof region);
      char* const region_end = static_cast<char*>(region.BaseAddress) + region.RegionSize;
      MEMORY_BASIC_INFORMATION after{};
      const bool nothing_after = VirtualQuery(region_end, &after, sizeof after) == sizeof after &&
                                 after.State != MEM_COMMIT;
      if (start + size == region_end && nothing_after && GlobalSize(candidate) == size) {
        memory_ = candidate;
        size_ = size;
      } else {
        size += static_cast<SIZE_T>(region_end - (start + size));
        (void)GlobalFree(candidate);
      }
    }
    if (memory_ == nullptr) return;
    char* bytes = static_cast<char*>(static_cast<void*>(memory_));
    for (SIZE_T i = 0; i < size_; ++i) bytes[i] = fill[i % fill.size()];
  }
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  ~GuardedBlock() {
    if (memory_ != nullptr) (void)GlobalFree(memory_);
  }

  HGLOBAL get() const { return memory_; }
  std::string Contents() const { return std::string(static_cast<const char*>(static_cast<void*>(memory_)), size_); }
  const char* End() const { return static_cast<const char*>(static_cast<void*>(memory_)) + size_; }

 private:
  HGLOBAL memory_ = nullptr;
  SIZE_T size_ = 0;
};

// A read of the page after a guarded block ends the test process at once with a clear message,
// instead of leaving it to the system's crash handling.
class ReadPastTheEndAlarm {
 public:
  explicit ReadPastTheEndAlarm(const GuardedBlock& block) {
    guarded_end_ = block.End();
    handler_ = AddVectoredExceptionHandler(1, &Alarm);
  }
  ReadPastTheEndAlarm(const ReadPastTheEndAlarm&) = delete;
  ReadPastTheEndAlarm& operator=(const ReadPastTheEndAlarm&) = delete;
  ~ReadPastTheEndAlarm() {
    if (handler_ != nullptr) (void)RemoveVectoredExceptionHandler(handler_);
    guarded_end_ = nullptr;
  }

 private:
  static LONG CALLBACK Alarm(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2 &&
        reinterpret_cast<const char*>(record.ExceptionInformation[1]) >= guarded_end_ &&
        reinterpret_cast<const char*>(record.ExceptionInformation[1]) < guarded_end_ + 4096) {
      std::fprintf(stderr, "read %td bytes past the end of the block\n",
                   reinterpret_cast<const char*>(record.ExceptionInformation[1]) - guarded_end_ + 1);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 4);
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }

  static inline const char* guarded_end_ = nullptr;
  void* handler_ = nullptr;
};

// Text, a link and HTML without a terminating NUL: each ends where its block ends, and nothing
// past the block is read (the page after it is not mapped: a read there ends the test process).
TEST_F(DropTargetTest, TextWithoutANulEndsAtTheEndOfItsBlock) {
  struct Case {
    const char* what;
    E event;
    UINT format;
  };
  const Case cases[] = {
      {"CF_TEXT", DropTarget::TextReceived, CF_TEXT},
      {"UniformResourceLocator", DropTarget::UrlReceived, target_.UrlFormat()},
      {"HTML Format", DropTarget::HtmlReceived, target_.HtmlFormat()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GuardedBlock block("<p>http://q/x</p> ");
    ASSERT_NE(block.get(), nullptr) << "no block could be placed right before an unmapped page";
    const ReadPastTheEndAlarm alarm(block);
    data_.Clear();
    data_.OfferGlobal(c.format, block.get());
    raised_.clear();
    DWORD effect = kAll;
    ASSERT_EQ(target_.Target()->DragEnter(&data_, 0, kPoint, &effect), S_OK);
    effect = kAll;
    EXPECT_EQ(target_.Target()->Drop(&data_, 0, kPoint, &effect), E_FAIL);
    ASSERT_EQ(raised_.size(), 1u);
    EXPECT_EQ(raised_[0].event, c.event);
    const std::string expected = block.Contents();
    EXPECT_EQ(raised_[0].text.size(), expected.size());
    EXPECT_TRUE(raised_[0].text == expected) << "the text is not the block's bytes";
  }
  EXPECT_EQ(data_.released(), data_.handed_out());
}

TEST_F(DropTargetTest, ReferenceCountStartsAtOneAndADragLeavesItThere) {
  IDropTarget* object = target_.Target();
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);

  void* unknown = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(unknown, static_cast<void*>(object));
  void* drop_target = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IDropTarget, &drop_target), S_OK);
  EXPECT_EQ(drop_target, static_cast<void*>(object));
  EXPECT_EQ(object->Release(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  for (const IID& other : {IID_IDataObject, IID_IDropSource, IID_IMarshal, IID_IClassFactory}) {
    void* out = &unknown;
    EXPECT_EQ(object->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }

  data_.Offer(CF_HDROP, DropFilesBlock({"C:\\f"}));
  (void)DropWithCopy();
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
}

// OLE may give back its last reference after the component has gone: the object lives until
// then. A drag in progress goes on with the effects of the rule but delivers nothing, a new one
// is not accepted, and the last Release ends the object.
TEST_F(DropTargetTest, TheObjectOutlivesItsComponentAndThenDeliversNothing) {
  data_.Offer(CF_HDROP, DropFilesBlock({"C:\\f"}));
  auto component = std::make_unique<DropTarget>(AllOn());
  int delivered = 0;
  component->SetHandler(DropTarget::FilesReceived, [&delivered](const char*) { ++delivered; });
  IDropTarget* object = component->Target();
  EXPECT_EQ(object->AddRef(), 2u);  // as a registration holds it
  DWORD effect = kAll;
  ASSERT_EQ(object->DragEnter(&data_, 0, kPoint, &effect), S_OK);
  ASSERT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

  component.reset();
  effect = kAll;
  EXPECT_EQ(object->DragOver(MK_SHIFT, kPoint, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
  effect = kAll;
  EXPECT_EQ(object->Drop(&data_, 0, kPoint, &effect), E_FAIL);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "a drop never reports anything taken";
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(data_.fetched().empty()) << "nothing is asked for on behalf of a component that is gone";

  effect = kAll;
  EXPECT_EQ(object->DragEnter(&data_, 0, kPoint, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(object->Release(), 0u);
}

// Binding to real windows needs OLE on this thread.
class DropTargetBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    for (HWND& window : windows_) {
      window = CreateWindowExA(0, "EDIT", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
      ASSERT_NE(window, nullptr);
    }
  }
  void TearDown() override {
    for (HWND window : windows_) {
      (void)RevokeDragDrop(window);
      (void)DestroyWindow(window);
    }
    OleUninitialize();
  }

  // Whether OLE holds a registration for the window: a second registration is refused then.
  static bool Registered(HWND window) {
    DropTarget probe(AllOn());
    const HRESULT answer = RegisterDragDrop(window, probe.Target());
    if (answer == S_OK) (void)RevokeDragDrop(window);
    return answer == DRAGDROP_E_ALREADYREGISTERED;
  }

  static ULONG References(IDropTarget* object) {
    const ULONG count = object->AddRef();
    (void)object->Release();
    return count - 1;
  }

  HWND windows_[2] = {};
};

TEST_F(DropTargetBindingTest, RegisterBindsOneWindowAndRevokeEndsItWhateverHandleIsGiven) {
  DropTarget target(AllOn());
  EXPECT_FALSE(Registered(windows_[0]));
  EXPECT_TRUE(target.Register(windows_[0]));
  EXPECT_TRUE(Registered(windows_[0]));
  EXPECT_GT(References(target.Target()), 1u) << "a registration keeps a reference";

  // A second Register changes nothing, for the bound window and for another.
  EXPECT_FALSE(target.Register(windows_[0]));
  EXPECT_FALSE(target.Register(windows_[1]));
  EXPECT_EQ(target.BoundWindow(), windows_[0]);
  EXPECT_TRUE(Registered(windows_[0]));
  EXPECT_FALSE(Registered(windows_[1]));

  // The handle given to Revoke is not looked at.
  target.Revoke(windows_[1]);
  EXPECT_EQ(target.BoundWindow(), nullptr);
  EXPECT_FALSE(Registered(windows_[0]));
  EXPECT_EQ(References(target.Target()), 1u);

  target.Revoke(windows_[0]);  // nothing bound: nothing happens
  EXPECT_EQ(References(target.Target()), 1u);

  EXPECT_TRUE(target.Register(windows_[1]));
  EXPECT_TRUE(Registered(windows_[1]));
  target.Revoke(nullptr);
  EXPECT_FALSE(Registered(windows_[1]));
}

TEST_F(DropTargetBindingTest, AFailedRegistrationStaysRecordedUntilRevoke) {
  // Declared first so that it outlives every registration made for it below.
  DropTarget someone_else(AllOn());
  DropTarget target(AllOn());
  ASSERT_EQ(RegisterDragDrop(windows_[0], someone_else.Target()), S_OK);
  EXPECT_FALSE(target.Register(windows_[0]));
  EXPECT_EQ(target.BoundWindow(), windows_[0]);
  EXPECT_FALSE(target.Register(windows_[1])) << "a recorded window answers false without trying";
  EXPECT_FALSE(Registered(windows_[1]));
  EXPECT_EQ(References(target.Target()), 1u);

  target.Revoke(windows_[1]);  // undoes the attempt, that is: ends the window's registration
  EXPECT_EQ(target.BoundWindow(), nullptr);
  EXPECT_FALSE(Registered(windows_[0]));
  EXPECT_TRUE(target.Register(windows_[0]));
}

TEST_F(DropTargetBindingTest, RegisterFailsForAHandleThatIsNoWindow) {
  DropTarget target(AllOn());
  EXPECT_FALSE(target.Register(nullptr));
  target.Revoke(nullptr);
  EXPECT_TRUE(target.Register(windows_[0]));
}

TEST_F(DropTargetBindingTest, DestroyingTheComponentEndsItsBinding) {
  {
    DropTarget target(AllOn());
    ASSERT_TRUE(target.Register(windows_[0]));
  }
  EXPECT_FALSE(Registered(windows_[0]));
}

}  // namespace
}  // namespace quorvel::ui

// The built-in description of the main window. Every number, place, text and setting of the
// window lives here and nowhere else.
#include "ui/main_window/window_description.h"

#include <utility>

#include "common/program_texts.h"

namespace quorvel::ui {
namespace {

// A stored font: only the height differs between the controls. The character set, precisions,
// quality and pitch stored here are replaced when a font is made, so the system's font mapper
// picks the face (the face name is empty).
constexpr LOGFONTA StoredFont(LONG height) {
  return LOGFONTA{height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                  GB2312_CHARSET, OUT_STROKE_PRECIS, CLIP_STROKE_PRECIS, DRAFT_QUALITY,
                  VARIABLE_PITCH | FF_SWISS, {}};
}

// The texts are those of the process's code page, which live for the whole run.
WindowDescription MakeMainWindow(const ProgramTexts& texts) {
  return WindowDescription{
    kMainWindowNumber,
    Entry{entry::MainWindow, "", EntryKind::Window, 50, 50, 377, 197, "", true, false, false, 0,
          MousePointer::Default,
          WindowSettings{
              "Quorvel", Border::Fixed, kSystemDefaultColour, "", PictureLayout::Tiled, "",
              SoundPlayMode::Loop,
              /*control_box=*/true, /*maximise_button=*/false, /*minimise_button=*/true,
              StartPosition::CentredOnScreen, /*movable=*/true, /*icon=*/"",
              /*enter_moves_focus=*/false, /*esc_closes=*/true, /*f1_opens_help=*/false,
              /*help_file=*/"", /*help_topic=*/0, /*shown_in_taskbar=*/true,
              /*drag_from_anywhere=*/false, Shape::Rectangle, /*always_on_top=*/false,
              /*caption_kept_active=*/false, /*window_class_name=*/""},
          {}},
    {{
        Entry{entry::透明标签2, texts.透明标签2.c_str(),
              EntryKind::TransparentLabel, 16, 0, 352, 32, "", true, false, false, 0,
              MousePointer::Default,
              LabelSettings{
                  texts.instruction.c_str(),
                  LabelEffect::None, StoredFont(-16), 0x00008000, HorizontalAlignment::Left,
                  /*word_wrap=*/false, VerticalAlignment::Centre},
              {}},
        Entry{entry::拖放对象, texts.拖放对象.c_str(),
              EntryKind::DropTarget, 120, 40, 48, 24, "", false, false, false, 0,
              MousePointer::Default,
              DropTargetSettings{/*AcceptText=*/true, /*AcceptHtml=*/true, /*AcceptUrl=*/true,
                                 /*AcceptFiles=*/true},
              {}},
        Entry{entry::透明标签1, texts.透明标签1.c_str(),
              EntryKind::TransparentLabel, -8, 96, 384, 56, "", true, false, false, 0,
              MousePointer::Default,
              LabelSettings{
                  texts.first_result.c_str(),
                  LabelEffect::None, StoredFont(-24), 0x000000FF, HorizontalAlignment::Left,
                  /*word_wrap=*/false, VerticalAlignment::Centre},
              {}},
        Entry{entry::编辑框1, texts.编辑框1.c_str(),
              EntryKind::TextBox, 8, 32, 264, 48, "", true, false, true, 0,
              MousePointer::Default,
              TextBoxSettings{
                  /*Content=*/"", TextBoxBorder::Sunken, 0x000000FF, 0x00FFFFFF, StoredFont(-14),
                  /*hide_selection=*/true, /*maximum_length=*/0, /*multi_line=*/true,
                  ScrollBars::Vertical, HorizontalAlignment::Left, InputMode::Normal,
                  /*password_character=*/"*", CaseConversion::None, /*spin_adjuster=*/false,
                  /*adjuster_minimum=*/0, /*adjuster_maximum=*/100, /*selection_start=*/0,
                  /*selection_length=*/0, /*data_source=*/"", /*data_column=*/""},
              {}},
        Entry{entry::通用对话框1, texts.通用对话框1.c_str(),
              EntryKind::FileChooser, 256, 88, 72, 32, "", false, false, false, 0,
              MousePointer::Default,
              ChooserSettings{/*DialogTitle=*/"", /*FileName=*/"", /*Filter=*/"*.exe",
                              /*FilterIndex=*/0, /*InitialDirectory=*/"", /*DefaultExtension=*/"",
                              /*CreatePrompt=*/false, /*FileMustExist=*/true,
                              /*OverwritePrompt=*/true, /*PathMustExist=*/true,
                              /*NoChangeDirectory=*/false},
              {}},
        Entry{entry::按钮1, texts.按钮1.c_str(),
              EntryKind::PushButton, 280, 32, 80, 40, "", true, false, true, 0,
              MousePointer::Default,
              ButtonSettings{/*picture=*/"", ButtonType::Normal,
                             texts.choose_file.c_str(),
                             HorizontalAlignment::Centre, VerticalAlignment::Centre,
                             /*font=*/std::nullopt},
              {}},
    }}};
}

}  // namespace

Entry* WindowDescription::Find(std::uint32_t entry_number) {
  return const_cast<Entry*>(std::as_const(*this).Find(entry_number));
}

const Entry* WindowDescription::Find(std::uint32_t entry_number) const {
  if (window.number == entry_number) return &window;
  for (const Entry& control : controls) {
    if (control.number == entry_number) return &control;
  }
  return nullptr;
}

const WindowDescription& MainWindowDescription() {
  static const WindowDescription description = MakeMainWindow(Texts());
  return description;
}

std::span<const WindowDescription> BuiltInDescriptions() { return {&MainWindowDescription(), 1}; }

}  // namespace quorvel::ui

// quorvel-probe --details: the fields it adds to each line, their words, and the --require
// conditions on them. The reading itself is probe::ProbeImage.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "probe/image_details.h"
#include "probe/probe.h"

namespace quorvel::cli {

// The fields, in the order they follow the other columns.
enum class DetailField : std::uint8_t { kMachine, kKind, kSubsystem, kClr, kRunsAs, kRunsAsArm64, kLayout };
inline constexpr std::size_t kDetailFieldCount = 7;

// Each field's word for one answer; "-" where the field does not apply (not a PE32 or PE32+
// image, no CLR header) or could not be read.
struct DetailWords {
  std::array<std::string, kDetailFieldCount> words;
  const std::string& operator[](DetailField field) const { return words[static_cast<std::size_t>(field)]; }
};

[[nodiscard]] std::string_view DetailFieldName(DetailField field);

// The words for an answer. The details count only where the probe found a PE32 or PE32+ image.
[[nodiscard]] DetailWords DescribeDetails(const probe::ProbeOutcome& outcome, const probe::ImageDetails& details);

// The words of an answer that has no details: every field "-".
[[nodiscard]] const DetailWords& NoDetails();

// Appends the fields: in TSV a tab before each word, in JSON lines ,"name":"word" for each, with
// null for "-". The words are plain ASCII and need no escaping.
void AppendDetailFields(std::string& out, const DetailWords& words, bool json);

// --require FIELD=VALUE[,VALUE]...: the field's word must be one of the values.
struct FieldCondition {
  DetailField field = DetailField::kMachine;
  std::vector<std::string> values;

  friend bool operator==(const FieldCondition&, const FieldCondition&) = default;
};

// Whether text has the form of a field condition (holds '='); then ParseFieldCondition decides.
[[nodiscard]] bool LooksLikeFieldCondition(std::string_view text);
// False with a one-line error for an unknown field or a word the field never takes.
[[nodiscard]] bool ParseFieldCondition(std::string_view text, FieldCondition& condition, std::string& error);
[[nodiscard]] bool Meets(const std::vector<FieldCondition>& conditions, const DetailWords& words);

}  // namespace quorvel::cli

/*
 * Records for the two rich-text shapes a reply sends, each naming its reply keys and the codec and
 * presence of every member in fields(). Run text is a list of RichTextRun, each with its own link
 * and style flags. Attributed text is one content string with three run lists that point into it
 * by start and length. The json::ClosedSet specializations map style and icon spellings onto small
 * enums through parallel spelling and value arrays. text_codecs.cpp turns RichTextInternal and
 * AttributedText into components and plain strings.
 */
#pragma once
// The rich text shapes of replies as decoded: runs (pieces of text, some linked) and
// attributed text (one string with command, style and attachment runs that point into it by
// position). Turning them into the client's rich text is text_codecs.h's, beside this one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/endpoint.h"

namespace quarnet::response {

// One run of rich text.
struct RichTextRun {
  std::string text;
  // A link that fits no endpoint shape leaves the run without a link rather than failing it:
  // real bylines carry dialogs and pop-ups there.
  std::optional<NavigationEndpoint> navigation_endpoint;
  // The three flags are read as Defaulted, so a run that omits one keeps these false initializers.
  bool bold = false;
  bool italic = false;
  bool strikethrough = false;

  static constexpr std::string_view kName = "RichTextRun";
  static constexpr auto fields() {
    return std::tuple{
        field<&RichTextRun::text>("text"),
        field<&RichTextRun::navigation_endpoint, DefaultOnError<OptCodec<SelfCodec<NavigationEndpoint>>>>(
            "navigationEndpoint", Presence::Defaulted),
        field<&RichTextRun::bold>("bold", Presence::Defaulted),
        field<&RichTextRun::italic>("italic", Presence::Defaulted),
        field<&RichTextRun::strikethrough>("strikethrough", Presence::Defaulted)};
  }
  bool operator==(const RichTextRun&) const = default;
};

// Rich text as runs; one failing run fails it.
struct RichTextInternal {
  // Defaulted, so a text object without a "runs" key decodes to no runs. RichComponentsCodec turns
  // that into no components, while RichFirstCodec rejects it as an invalid length ("at least 1").
  std::vector<RichTextRun> runs;

  static constexpr std::string_view kName = "RichTextInternal";
  static constexpr auto fields() { return std::tuple{field<&RichTextInternal::runs>("runs", Presence::Defaulted)}; }
  bool operator==(const RichTextInternal&) const = default;
};

// The label is required under "accessibilityLabel" and is reached from a command run through
// onTapOptions → accessibilityInfo.
struct AccessibilityInfo {
  DocText accessibility_label;

  static constexpr std::string_view kName = "AccessibilityInfo";
  static constexpr auto fields() {
    return std::tuple{field<&AccessibilityInfo::accessibility_label>("accessibilityLabel")};
  }
  bool operator==(const AccessibilityInfo&) const = default;
};

struct AttributedTextOnTapOptions {
  AccessibilityInfo accessibility_info;

  static constexpr std::string_view kName = "AttributedTextOnTapOptions";
  static constexpr auto fields() {
    return std::tuple{field<&AttributedTextOnTapOptions::accessibility_info>("accessibilityInfo")};
  }
  bool operator==(const AttributedTextOnTapOptions&) const = default;
};

struct AccessibilityData {
  DocText label;

  static constexpr std::string_view kName = "AccessibilityData";
  static constexpr auto fields() { return std::tuple{field<&AccessibilityData::label>("label")}; }
  bool operator==(const AccessibilityData&) const = default;
};

// Together with AccessibilityData, this mirrors the reply's accessibilityData → label nesting; the
// like button's ToggleButton reads its spoken label through it.
struct AccessibilityText {
  AccessibilityData accessibility_data;

  static constexpr std::string_view kName = "AccessibilityText";
  static constexpr auto fields() {
    return std::tuple{field<&AccessibilityText::accessibility_data>("accessibilityData")};
  }
  bool operator==(const AccessibilityText&) const = default;
};

// A link or command over a span of the content (positions in UTF-16 code units).
struct CommandRun {
  // Both positions are required and read through UsizeCodec, so a run missing either one fails and
  // is dropped from commandRuns without failing the whole text.
  std::size_t start_index = 0;
  std::size_t length = 0;
  OnTap on_tap;
  // Optional, so an absent key leaves nullopt; but a present onTapOptions without
  // accessibilityInfo fails, and with it the whole command run.
  std::optional<AttributedTextOnTapOptions> on_tap_options;

  static constexpr std::string_view kName = "CommandRun";
  static constexpr auto fields() {
    return std::tuple{field<&CommandRun::start_index, UsizeCodec>("startIndex"),
                      field<&CommandRun::length, UsizeCodec>("length"), field<&CommandRun::on_tap>("onTap"),
                      field<&CommandRun::on_tap_options>("onTapOptions", Presence::Optional)};
  }
  bool operator==(const CommandRun&) const = default;
};

// Only FONT_WEIGHT_MEDIUM is named. kCatchAll and kDefault are both Other, so a style run ends up
// with Medium or Other.
enum class WeightLabel : std::uint8_t { Medium, Other };
}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::WeightLabel> {
  using WeightLabel = quarnet::response::WeightLabel;
  // kSpellings and kValues are parallel: spelling i decodes to value i. A new spelling therefore
  // needs its value at the same index, and both array sizes raised.
  static constexpr std::array<std::string_view, 1> kSpellings{"FONT_WEIGHT_MEDIUM"};
  static constexpr std::array<WeightLabel, 1> kValues{WeightLabel::Medium};
  static constexpr WeightLabel kCatchAll = WeightLabel::Other;
  static constexpr WeightLabel kDefault = WeightLabel::Other;
};

namespace quarnet::response {

enum class Strikethrough : std::uint8_t { Single, Other };
}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::Strikethrough> {
  using Strikethrough = quarnet::response::Strikethrough;
  // Same layout as the WeightLabel set: LINE_STYLE_SINGLE is the one named spelling, and Other
  // stands for everything else.
  static constexpr std::array<std::string_view, 1> kSpellings{"LINE_STYLE_SINGLE"};
  static constexpr std::array<Strikethrough, 1> kValues{Strikethrough::Single};
  static constexpr Strikethrough kCatchAll = Strikethrough::Other;
  static constexpr Strikethrough kDefault = Strikethrough::Other;
};

namespace quarnet::response {

// Styling over a span of the content (positions in UTF-16 code units).
struct StyleRun {
  std::size_t start_index = 0;
  std::size_t length = 0;
  // These are Defaulted, and their initializers equal the ClosedSet kDefault values, so an absent
  // key and a default-built run agree.
  WeightLabel weight_label = WeightLabel::Other;
  bool italic = false;
  Strikethrough strikethrough = Strikethrough::Other;

  static constexpr std::string_view kName = "StyleRun";
  static constexpr auto fields() {
    return std::tuple{field<&StyleRun::start_index, UsizeCodec>("startIndex"),
                      field<&StyleRun::length, UsizeCodec>("length"),
                      field<&StyleRun::weight_label>("weightLabel", Presence::Defaulted),
                      field<&StyleRun::italic>("italic", Presence::Defaulted),
                      field<&StyleRun::strikethrough>("strikethrough", Presence::Defaulted)};
  }
  bool operator==(const StyleRun&) const = default;
};

// Unlike the other two sets in this file, its ClosedSet sets neither kCatchAll nor kDefault.
enum class IconName : std::uint8_t { CheckCircleFilled, MusicFilled };
}  // namespace quarnet::response

template <>
struct json::ClosedSet<quarnet::response::IconName> {
  using IconName = quarnet::response::IconName;
  // Three spellings map onto two values: AUDIO_BADGE and MUSIC_FILLED both decode to MusicFilled,
  // so the enum cannot tell which one was sent.
  static constexpr std::array<std::string_view, 3> kSpellings{"CHECK_CIRCLE_FILLED", "AUDIO_BADGE", "MUSIC_FILLED"};
  static constexpr std::array<IconName, 3> kValues{IconName::CheckCircleFilled, IconName::MusicFilled,
                                                   IconName::MusicFilled};
};

namespace quarnet::response {

// The attachment chain: an inline image (a verification mark after a channel name).
struct ClientResource {
  // Required. The initializer only serves default construction and is not a fallback for a missing
  // imageName.
  IconName image_name = IconName::CheckCircleFilled;

  static constexpr std::string_view kName = "ClientResource";
  static constexpr auto fields() { return std::tuple{field<&ClientResource::image_name>("imageName")}; }
  bool operator==(const ClientResource&) const = default;
};

struct AttachmentRunElementImageSource {
  ClientResource client_resource;

  static constexpr std::string_view kName = "AttachmentRunElementImageSource";
  static constexpr auto fields() {
    return std::tuple{field<&AttachmentRunElementImageSource::client_resource>("clientResource")};
  }
  bool operator==(const AttachmentRunElementImageSource&) const = default;
};

struct AttachmentRunElementImage {
  // A source whose clientResource does not decode is dropped, rather than failing the image.
  std::vector<AttachmentRunElementImageSource> sources;

  static constexpr std::string_view kName = "AttachmentRunElementImage";
  static constexpr auto fields() {
    return std::tuple{field<&AttachmentRunElementImage::sources, SkipList<RecordCodec<AttachmentRunElementImageSource>>>(
        "sources")};
  }
  bool operator==(const AttachmentRunElementImage&) const = default;
};

struct AttachmentRunElementImageType {
  AttachmentRunElementImage image;

  static constexpr std::string_view kName = "AttachmentRunElementImageType";
  static constexpr auto fields() { return std::tuple{field<&AttachmentRunElementImageType::image>("image")}; }
  bool operator==(const AttachmentRunElementImageType&) const = default;
};

struct AttachmentRunElementType {
  AttachmentRunElementImageType image_type;

  static constexpr std::string_view kName = "AttachmentRunElementType";
  static constexpr auto fields() { return std::tuple{field<&AttachmentRunElementType::image_type>("imageType")}; }
  bool operator==(const AttachmentRunElementType&) const = default;
};

struct AttachmentRunElement {
  AttachmentRunElementType type;

  static constexpr std::string_view kName = "AttachmentRunElement";
  static constexpr auto fields() { return std::tuple{field<&AttachmentRunElement::type>("type")}; }
  bool operator==(const AttachmentRunElement&) const = default;
};

// Only the image chain is kept, and no start or length is read for attachment runs. A run whose
// element path does not decode is dropped from attachmentRuns.
struct AttachmentRun {
  AttachmentRunElement element;

  static constexpr std::string_view kName = "AttachmentRun";
  static constexpr auto fields() { return std::tuple{field<&AttachmentRun::element>("element")}; }
  bool operator==(const AttachmentRun&) const = default;
};

// One string with ranges; runs that fail are dropped and the rest remain.
struct AttributedText {
  // Required, and the only member without Defaulted, so a text without "content" fails as a whole.
  DocText content;
  // Each of the three lists is Defaulted and a SkipList: an absent key gives an empty list, and a
  // failing run is dropped on its own. AttributedPlainCodec returns content directly, without
  // copying into the arena, when this list is empty.
  std::vector<CommandRun> command_runs;
  std::vector<StyleRun> style_runs;
  std::vector<AttachmentRun> attachment_runs;

  static constexpr std::string_view kName = "AttributedText";
  static constexpr auto fields() {
    return std::tuple{
        field<&AttributedText::content>("content"),
        field<&AttributedText::command_runs, SkipList<RecordCodec<CommandRun>>>("commandRuns", Presence::Defaulted),
        field<&AttributedText::style_runs, SkipList<RecordCodec<StyleRun>>>("styleRuns", Presence::Defaulted),
        field<&AttributedText::attachment_runs, SkipList<RecordCodec<AttachmentRun>>>("attachmentRuns",
                                                                                      Presence::Defaulted)};
  }
  bool operator==(const AttributedText&) const = default;
};

}  // namespace quarnet::response

// The watch-page reply: primary results, item sections, engagement panels and chapters over
// toy replies, then every recorded watch page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "quarnet/src/client/response/video_details.h"
#include "tests/quarnet/response/decode_helpers.h"
#include "tests/quarnet/response/reply_files.h"
#include "tests/support/paths.h"

namespace r = quarnet::response;
using quarnet_test::decode;
using quarnet_test::decode_with;
using quarnet_test::error_of;

namespace {

// A videoActions member whose menu has an empty topLevelButtons list. The failure cases below
// reject primary information without videoActions, so every primary reply built here needs at
// least this.
constexpr const char* kNoButtons = R"("videoActions":{"menuRenderer":{"topLevelButtons":[]}})";
// A like button view model nested down to its accessibilityText. Primary information keeps this
// button as the first of three, and the test reads the text back through every one of these
// wrapper levels.
constexpr const char* kLikeViewModel = R"({"segmentedLikeDislikeButtonViewModel":{"likeButtonViewModel":{"likeButtonViewModel":
    {"toggleButtonViewModel":{"toggleButtonViewModel":{"defaultButtonViewModel":{"buttonViewModel":
    {"accessibilityText":"like this video along with 7 other people"}}}}}}}})";
// An owner whose title has two runs, the first linked to browse id UC1. The secondary test expects
// only "Chan" and its link, so only the first run survives. The empty thumbnail has to stay,
// because an owner without one fails with "missing field `thumbnail`".
constexpr const char* kOwner = R"("owner":{"videoOwnerRenderer":{"title":{"runs":[{"text":"Chan",
    "navigationEndpoint":{"browseEndpoint":{"browseId":"UC1"}}},{"text":" and others"}]},"thumbnail":{}}})";

// Callers pass members without braces, joined by commas. Each helper wraps them in the single-key
// object that selects that variant of VideoResultsItem.
std::string primary(const std::string& members) { return R"({"videoPrimaryInfoRenderer":{)" + members + "}}"; }
std::string secondary(const std::string& members) { return R"({"videoSecondaryInfoRenderer":{)" + members + "}}"; }

// The title is accepted both as a simpleText object (bare) and as a plain string (full and the
// failure cases).
TEST(WatchRecords, PrimaryInformation) {
  // The smallest accepted primary information: a title and the empty button menu, with no view
  // count or date.
  const auto bare = decode<r::VideoResultsItem>(primary(std::string(R"("title":{"simpleText":"t"},)") + kNoButtons));
  ASSERT_TRUE(bare.has_value()) << bare.error();
  const auto& info = std::get<r::VideoPrimaryInfoRenderer>(bare->value);
  EXPECT_EQ(info.title, "t");
  EXPECT_FALSE(info.view_count.has_value());
  EXPECT_FALSE(info.date_text.has_value());
  EXPECT_TRUE(info.video_actions.menu_renderer.top_level_buttons.empty());

  const auto full = decode<r::VideoResultsItem>(primary(R"("title":"t","dateText":{"simpleText":"1 Jan 2020"},
      "viewCount":{"videoViewCountRenderer":{"viewCount":{"runs":[{"text":"12"},{"text":" watching"}]},"isLive":true}},
      "videoActions":{"menuRenderer":{"topLevelButtons":[{"buttonViewModel":{}},)" +
                                                        std::string(kLikeViewModel) + R"(,
        {"toggleButtonRenderer":{"defaultIcon":{"iconType":"LIKE"}}},
        {"toggleButtonRenderer":{"defaultIcon":{"iconType":"LIKE"},"accessibilityData":{"accessibilityData":{"label":"older"}}}},
        {"segmentedLikeDislikeButtonRenderer":{"likeButton":{"toggleButtonRenderer":{"defaultIcon":{"iconType":"LIKE"},
          "accessibilityData":{"accessibilityData":{"label":"segmented"}}}}}},
        {"flagButtonRenderer":{}}]}})"));
  // The view count's runs are joined in order, so "12" and " watching" become "12 watching".
  // isLive is read from the same renderer.
  ASSERT_TRUE(full.has_value()) << full.error();
  const auto& f = std::get<r::VideoPrimaryInfoRenderer>(full->value);
  EXPECT_EQ(f.date_text, "1 Jan 2020");
  ASSERT_TRUE(f.view_count.has_value());
  EXPECT_EQ(f.view_count->video_view_count_renderer.view_count, "12 watching");
  EXPECT_TRUE(f.view_count->video_view_count_renderer.is_live);
  // Only like buttons remain, in order; a toggle button without its spoken label is dropped.
  const auto& buttons = f.video_actions.menu_renderer.top_level_buttons;
  // Six buttons go in and three come out: the empty buttonViewModel, the unlabelled toggle and the
  // flagButtonRenderer are gone.
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(std::get<r::SegmentedLikeDislikeButtonViewModel>(buttons[0].value)
                .like_button_view_model.like_button_view_model.toggle_button_view_model.toggle_button_view_model
                .default_button_view_model.button_view_model.accessibility_text,
            "like this video along with 7 other people");
  EXPECT_EQ(std::get<r::ToggleButton>(buttons[1].value).accessibility_data.accessibility_data.label, "older");
  EXPECT_EQ(std::get<r::SegmentedLikeDislikeButtonRenderer>(buttons[2].value)
                .like_button.toggle_button_renderer.accessibility_data.accessibility_data.label,
            "segmented");

  // Each pair is an input and its exact error text. An empty videoViewCountRenderer is reported
  // against the outer viewCount field. The positional array form counts its elements, so two of
  // the four is too few.
  const std::pair<std::string, const char*> failures[] = {
      {primary(R"("title":"t")"), "missing field `videoActions`"},
      {primary(kNoButtons), "missing field `title`"},
      {primary(std::string(R"("title":"t","viewCount":{"videoViewCountRenderer":{}},)") + kNoButtons),
       "missing field `viewCount`"},
      {R"({"videoPrimaryInfoRenderer":["t",null]})",
       "invalid length 2, expected struct variant VideoResultsItem::VideoPrimaryInfoRenderer with 4 elements"},
  };
  // The failing JSON is streamed after the comparison so a mismatch shows which case broke.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::VideoResultsItem>(json)), want) << json;
  // The positional form may leave out the date at the end.
  EXPECT_TRUE(decode<r::VideoResultsItem>(R"({"videoPrimaryInfoRenderer":["t",null,{"menuRenderer":{"topLevelButtons":[]}}]})")
                  .has_value());
}

// The owner is required. Description, attributed description and the metadata row container are
// optional, and a broken container does not fail the whole record.
TEST(WatchRecords, SecondaryInformation) {
  // The description has a plain run and a linked run. The metadata container holds one row of
  // three contents (text, a run with only bold, no runs) and one row of an unknown kind.
  const auto info = decode<r::VideoResultsItem>(secondary(std::string(kOwner) + R"(,
      "description":{"runs":[{"text":"a "},{"text":"link","navigationEndpoint":{"urlEndpoint":{"url":"https://x.test"}}}]},
      "attributedDescription":{"content":"a link"},
      "metadataRowContainer":{"metadataRowContainerRenderer":{"rows":[
        {"metadataRowRenderer":{"contents":[{"runs":[{"text":"Music"}]},{"runs":[{"bold":true}]},{"runs":[]}]}},
        {"somethingElse":{}}]}})"));
  ASSERT_TRUE(info.has_value()) << info.error();
  const auto& s = std::get<r::VideoSecondaryInfoRenderer>(info->value);
  // The owner's title keeps its first run with the link to the channel.
  EXPECT_EQ(s.owner.video_owner_renderer.title.text, "Chan");
  ASSERT_TRUE(s.owner.video_owner_renderer.title.link.has_value());
  EXPECT_EQ(s.owner.video_owner_renderer.title.link->browse()->browse_id, "UC1");
  EXPECT_FALSE(s.owner.video_owner_renderer.subscriber_count_text.has_value());
  // Both description runs are kept in order, and only the second carries a link.
  ASSERT_TRUE(s.description.has_value());
  ASSERT_EQ(s.description->size(), 2u);
  EXPECT_TRUE((*s.description)[1].link.has_value());
  // The attributedDescription content becomes a run list whose first run holds the whole text "a
  // link".
  ASSERT_TRUE(s.attributed_description.has_value());
  EXPECT_EQ(s.attributed_description->at(0).text, "a link");
  // A malformed run drops that value only; a row of another kind is dropped.
  ASSERT_TRUE(s.metadata_row_container.has_value());
  const auto& rows = s.metadata_row_container->metadata_row_container_renderer.rows;
  // Two rows go in and one is kept. Three contents go in and two are kept; the first keeps its
  // text and the second is empty.
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].metadata_row_renderer.contents.size(), 2u);
  EXPECT_EQ(rows[0].metadata_row_renderer.contents[0].at(0).text, "Music");
  EXPECT_TRUE(rows[0].metadata_row_renderer.contents[1].empty());

  // A malformed row container is no container; the secondary information still decodes.
  for (const char* container : {R"({"metadataRowContainerRenderer":{"collapsedItemCount":0}})", "5", "null"}) {
    // An object without rows, a number and null each decode to an absent container instead of an
    // error.
    const auto d = decode<r::VideoResultsItem>(secondary(std::string(kOwner) + R"(,"metadataRowContainer":)" + container));
    // The container text is streamed first so a failure names the input.
    ASSERT_TRUE(d.has_value()) << container << ": " << d.error();
    EXPECT_FALSE(std::get<r::VideoSecondaryInfoRenderer>(d->value).metadata_row_container.has_value()) << container;
  }

  // An owner title must have at least one run. The attributedTitle and avatarStack form has no
  // title and is rejected. Without an owner the whole secondary information fails.
  const std::pair<std::string, const char*> failures[] = {
      {secondary(R"("owner":{"videoOwnerRenderer":{"title":{"runs":[]},"thumbnail":{}}})"),
       "invalid length 0, expected at least 1"},
      {secondary(R"("owner":{"videoOwnerRenderer":{"attributedTitle":{"content":"A and B"},"avatarStack":{}}})"),
       "missing field `title`"},
      {secondary(R"("owner":{"videoOwnerRenderer":{"title":{"runs":[{"text":"c"}]}}})"), "missing field `thumbnail`"},
      {secondary(R"("description":{"runs":[]})"), "missing field `owner`"},
  };
  // The same check as the primary failures, with each input streamed for context.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::VideoResultsItem>(json)), want) << json;
}

TEST(WatchRecords, ResultsElementsAndItemSections) {
  using Section = r::ItemSection;
  // This wraps the JSON under itemSectionRenderer and decodes it as a results item. On failure it
  // records the error and returns a default Section, so the std::get calls after it never see an
  // empty result.
  const auto section_of = [](const std::string& json) -> Section {
    const auto item = decode<r::VideoResultsItem>(R"({"itemSectionRenderer":)" + json + "}");
    EXPECT_TRUE(item.has_value()) << json << ": " << item.error();
    return item ? std::get<Section>(item->value) : Section{};
  };
  // Of the two contents, only the header is kept, so the count list has one entry, "1.2K".
  const auto entry = section_of(R"({"sectionIdentifier":"comments-entry-point","contents":[
      {"commentsEntryPointHeaderRenderer":{"commentCount":{"simpleText":"1.2K"}}},{"commentsEntryTeaser":{}}]})");
  const auto& counts = std::get<Section::CommentsEntryPoint>(entry.value).contents;
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].comments_entry_point_header_renderer.comment_count, "1.2K");

  // The identifier comes after contents, so the tag is found whatever the key order.
  const auto comments = section_of(R"({"contents":[{"continuationItemRenderer":{"continuationEndpoint":
      {"continuationCommand":{"token":"first-page"}}}}],"sectionIdentifier":"comment-item-section"})");
  // The comment section's single entry is the continuation holding the first page's token.
  const auto& first = std::get<Section::CommentItemSection>(comments.value).contents;
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(std::get<r::ContinuationCommandWrap>(first[0].continuation_item_renderer.continuation_endpoint.value)
                .continuation_command.token,
            "first-page");

  // Whatever fails in a section, the section is `None`.
  for (const char* json : {R"({"sectionIdentifier":"none","contents":5})", R"({"sectionIdentifier":"x"})",
                           R"({"contents":[]})", R"({"sectionIdentifier":"comment-item-section"})",
                           R"({"sectionIdentifier":7})", "[]", "null"})
    EXPECT_TRUE(std::holds_alternative<Section::None>(section_of(json).value)) << json;

  // The section on its own is strict.
  const std::pair<const char*, const char*> strict[] = {
      {R"({"sectionIdentifier":"x"})",
       "unknown variant `x`, expected one of `comments-entry-point`, `comment-item-section`, `none`"},
      {R"({"contents":[]})", "missing field `sectionIdentifier`"},
      {R"({"sectionIdentifier":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"[]", "invalid type: sequence, expected internally tagged enum ItemSection"},
      {R"({"sectionIdentifier":"comments-entry-point"})", "missing field `contents`"},
  };
  // SelfCodec decodes the section alone, without the None fallback. The inputs that fell back to
  // None above fail here with these messages.
  for (const auto& [json, want] : strict) EXPECT_EQ(error_of(decode_with<r::SelfCodec<Section>>(json)), want) << json;
  // An integer identifier is taken as a variant index: 1 selects comment-item-section, the second
  // in the listed order. 3 is out of range, as shown above.
  EXPECT_TRUE(std::holds_alternative<Section::CommentItemSection>(
      decode_with<r::SelfCodec<Section>>(R"({"sectionIdentifier":1,"contents":[]})").value().value));

  // Elements of other kinds are `Other`, whatever they hold; the one-key rule holds.
  for (const char* json : {R"({"compositeVideoPrimaryInfoRenderer":{}})", R"({"merchandiseShelfRenderer":[1,2]})",
                           R"({"x":null})"})
    EXPECT_TRUE(std::holds_alternative<r::VideoResultsItem::Other>(decode<r::VideoResultsItem>(json).value().value)) << json;
  // A results element must be an object with exactly one key, or a bare string. A string naming a
  // struct variant, or naming an unknown kind (which is Other, a newtype variant), fails because
  // the variant needs content.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"videoPrimaryInfoRenderer":{},"x":{}})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
      {R"("videoPrimaryInfoRenderer")", "invalid type: unit variant, expected struct variant"},
      {R"("somethingElse")", "invalid type: unit variant, expected newtype variant"},
  };
  // Each case's JSON is streamed for context.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::VideoResultsItem>(json)), want) << json;
}

// `start` is spliced in as raw JSON text, so out-of-range or fractional numbers can be tried.
// Passing an empty title string (title[0] is zero) leaves out the title member, which makes the
// item fail.
std::string chapter(const std::string& start, const char* title = R"("title":{"simpleText":"c"})") {
  return R"({"macroMarkersListItemRenderer":{"onTap":{"watchEndpoint":{"startTimeSeconds":)" + start + "}}" +
         (title[0] ? std::string(",") + title : "") + "}}";
}
// This places `list` as the macroMarkersListRenderer of a panel whose targetId selects the
// chapters variant.
std::string chapter_panel(const std::string& list) {
  return R"({"engagementPanelSectionListRenderer":{"targetId":"engagement-panel-macro-markers-description-chapters",
      "content":{"macroMarkersListRenderer":)" + list + "}}}";
}

TEST(WatchRecords, EngagementPanelsAndChapters) {
  // Six chapters start at 0, 60 (untitled), 4294967295, -1, 4294967296 and 1.5. Only 0 and
  // 4294967295, the largest 32-bit unsigned value, fit the field and have a title.
  const auto chapters = decode<r::EngagementPanel>(chapter_panel(
      R"({"contents":[)" + chapter("0") + "," + chapter("60", "") + "," + chapter("4294967295") + "," + chapter("-1") +
      "," + chapter("4294967296") + "," + chapter("1.5") + "]}"));
  ASSERT_TRUE(chapters.has_value()) << chapters.error();
  const auto& list = std::get<r::EngagementPanelMacroMarkersDescriptionChapters>(
                         chapters->engagement_panel_section_list_renderer.value)
                         .content.macro_markers_list_renderer.contents;
  // The two good items keep their order, and the bad ones do not stop the list.
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].macro_markers_list_item_renderer.on_tap.watch_endpoint.start_time_seconds, 0u);
  EXPECT_EQ(list.items[0].macro_markers_list_item_renderer.title, "c");
  EXPECT_EQ(list.items[1].macro_markers_list_item_renderer.on_tap.watch_endpoint.start_time_seconds, 4294967295u);
  ASSERT_EQ(list.warnings.size(), 4u);  // no title; below 0; above u32; a fraction
  // A warning is the prefix followed by the failing item's JSON as written, here exactly
  // chapter("60", "").
  EXPECT_EQ(list.warnings[0], "error deserializing item: " + chapter("60", ""));

  // The list may sit under "items" instead of "contents". Giving both keys is a duplicate field,
  // as the failures below show.
  const auto under_items = decode<r::EngagementPanel>(chapter_panel(R"({"items":[)" + chapter("5") + "]}"));
  ASSERT_TRUE(under_items.has_value()) << under_items.error();
  EXPECT_EQ(std::get<r::EngagementPanelMacroMarkersDescriptionChapters>(under_items->engagement_panel_section_list_renderer.value)
                .content.macro_markers_list_renderer.contents.items.size(),
            1u);

  // The first sub menu item has no serviceEndpoint and is dropped, so only "Newest" remains.
  const auto sort_menu = decode<r::EngagementPanel>(R"({"engagementPanelSectionListRenderer":{
      "targetId":"engagement-panel-comments-section","header":{"engagementPanelTitleHeaderRenderer":{"menu":
      {"sortFilterSubMenuRenderer":{"subMenuItems":[{"title":"Top"},
        {"title":"Newest","serviceEndpoint":{"continuationCommand":{"token":"newest"}}}]}}}}}})");
  ASSERT_TRUE(sort_menu.has_value()) << sort_menu.error();
  const auto& entries = std::get<r::EngagementPanelCommentsSection>(sort_menu->engagement_panel_section_list_renderer.value)
                            .header.engagement_panel_title_header_renderer.menu.sort_filter_sub_menu_renderer.sub_menu_items;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::get<r::ContinuationCommandWrap>(entries[0].service_endpoint.value).continuation_command.token, "newest");

  // Any other target is `Other`, its content unread.
  for (const char* json : {R"({"engagementPanelSectionListRenderer":{"targetId":"engagement-panel-ads","content":5}})",
                           R"({"engagementPanelSectionListRenderer":{"targetId":9}})"})
    EXPECT_TRUE(std::holds_alternative<r::EngagementPanelRenderer::Other>(
        decode<r::EngagementPanel>(json).value().engagement_panel_section_list_renderer.value))
        << json;

  // The comments panel requires a header. The list renderer's array form needs one element, and
  // "contents" must be an array.
  const std::pair<std::string, const char*> failures[] = {
      {R"({"engagementPanelSectionListRenderer":{"header":{}}})", "missing field `targetId`"},
      {chapter_panel(R"({"contents":[],"items":[]})"), "duplicate field `contents`"},
      {chapter_panel("[]"), "invalid length 0, expected struct ContentsRendererLogged with 1 element"},
      {chapter_panel(R"({"contents":{}})"), "invalid type: map, expected a sequence"},
      {R"({"engagementPanelSectionListRenderer":[]})",
       "invalid type: sequence, expected internally tagged enum EngagementPanelRenderer"},
      {R"({"engagementPanelSectionListRenderer":{"targetId":"engagement-panel-comments-section"}})",
       "missing field `header`"},
  };
  // Each case's JSON is streamed for context.
  for (const auto& [json, want] : failures) EXPECT_EQ(error_of(decode<r::EngagementPanel>(json)), want) << json;
}

TEST(WatchReplies, ReplyLevelRules) {
  // engagementPanels and responseContext are the two required fields. Without contents, both
  // accessors return null instead of failing.
  const auto bare = r::decode_video_details(R"({"engagementPanels":[],"responseContext":{}})");
  ASSERT_TRUE(bare.has_value()) << bare.error().message;
  EXPECT_FALSE(bare->contents.has_value());
  EXPECT_EQ(bare->primary_results(), nullptr);
  EXPECT_EQ(bare->related_items(), nullptr);

  // currentVideoEndpoint is optional, but once present it requires watchEndpoint. The array form
  // of the whole reply needs four elements.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"responseContext":{}})", "missing field `engagementPanels`"},
      {R"({"engagementPanels":[]})", "missing field `responseContext`"},
      {R"({"engagementPanels":[],"responseContext":{},"currentVideoEndpoint":{"clickTrackingParams":"x"}})",
       "missing field `watchEndpoint`"},
      {R"({"engagementPanels":{},"responseContext":{}})", "invalid type: map, expected a sequence"},
      {R"({"engagementPanels":[],"responseContext":{},"contents":{"twoColumnWatchNextResults":{}}})",
       "missing field `results`"},
      {"[]", "invalid length 0, expected struct VideoDetails with 4 elements"},
  };
  // Reply errors carry their text in `message`, not in the error itself.
  for (const auto& [json, want] : failures) EXPECT_EQ(r::decode_video_details(json).error().message, want) << json;

  // One failure of each list, in document order: a primary element, a related item, a panel
  // and a chapter. An item section with an unknown identifier is `None`, not a warning.
  const auto reply = r::decode_video_details(R"({"responseContext":{"visitorData":"V"},
    "currentVideoEndpoint":{"watchEndpoint":{"videoId":"vid"}},
    "contents":{"twoColumnWatchNextResults":{
      "results":{"results":{"contents":[
        {"videoPrimaryInfoRenderer":{"title":"t"}},
        {"itemSectionRenderer":{"sectionIdentifier":"related-items","contents":[]}},
        {"compositeVideoPrimaryInfoRenderer":{}}]}},
      "secondaryResults":{"secondaryResults":{
        "results":[{"compactVideoRenderer":{"videoId":"r1","thumbnail":{},"title":"R"}},{"compactVideoRenderer":{}}],
        "continuations":[{"nextContinuationData":{"continuation":"more"}},{"x":1}]}}}},
    "engagementPanels":[
      {"engagementPanelSectionListRenderer":{"panelIdentifier":"in-this-video"}},
      )" + chapter_panel(R"({"contents":[)" + chapter("1", "") + "]}") +
                                           "]}");
  // The reply decodes although four items inside it fail, and each failure becomes a warning.
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->current_video_endpoint->watch_endpoint.video_id, "vid");
  ASSERT_NE(reply->primary_results(), nullptr);
  // Three primary contents go in and two come out. The primary information without videoActions is
  // dropped, the related-items section becomes None and the composite becomes Other.
  ASSERT_EQ(reply->primary_results()->items.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<r::ItemSection::None>(std::get<r::ItemSection>(reply->primary_results()->items[0].value).value));
  ASSERT_NE(reply->related_items(), nullptr);
  // Of the two compact videos, the empty one is dropped, leaving one.
  EXPECT_EQ(reply->related_items()->items.size(), 1u);
  const auto& continuations = reply->contents->two_column_watch_next_results.secondary_results->secondary_results.continuations;
  ASSERT_TRUE(continuations.has_value());
  // The unknown {"x":1} continuation is dropped without a warning. Only the nextContinuationData
  // entry remains, and warnings_of lists nothing for it.
  ASSERT_EQ(continuations->size(), 1u);
  EXPECT_EQ((*continuations)[0].next_continuation_data.continuation, "more");
  // warnings_of gathers the lists in order: primary results, related items, panels, then each
  // chapter list. The panel warning comes from a panel without targetId.
  EXPECT_EQ(r::warnings_of(*reply),
            (std::vector<std::string>{
                R"(error deserializing item: {"videoPrimaryInfoRenderer":{"title":"t"}})",
                R"(error deserializing item: {"compactVideoRenderer":{}})",
                R"(error deserializing item: {"engagementPanelSectionListRenderer":{"panelIdentifier":"in-this-video"}})",
                "error deserializing item: " + chapter("1", ""),
            }));
}

// ---- Recorded watch pages

struct WatchExpectation {
  const char* file;
  // The accessibility text of the page's only like view model button.
  const char* like_label;
  bool first_comments;        // the comments item section holds the first page's request
  std::size_t none_sections;  // item sections without an identifier
  std::size_t chapters;       // 0: no chapter panel
  // The total from warnings_of. A value of 2 marks the page that also loses its secondary
  // information, so the checks below branch on it.
  std::size_t warnings;
};

// Ten recorded pages. Their count must equal the JSON files present, so a page added without an
// entry fails the test.
constexpr WatchExpectation kWatchPages[] = {
    {"stream_youtubestreamextractorcollaborators_8.json", "like this video along with 31,009 other people", true, 0, 0, 2},
    {"stream_youtubestreamextractordefault_cclicensed_8.json", "like this video along with 72 other people", false, 0, 0, 1},
    {"stream_youtubestreamextractordefault_descriptionpewdiepie_8.json",
     "like this video along with 5,471,574 other people", true, 0, 0, 1},
    {"stream_youtubestreamextractordefault_ratingsdisabled_8.json", "Like", false, 1, 0, 1},
    {"stream_youtubestreamextractordefault_streamsegmentsmailab_8.json", "like this video along with 73,111 other people",
     true, 1, 7, 1},
    {"stream_youtubestreamextractorlivestream_8.json", "like this video along with 5,366 other people", false, 1, 0, 0},
    {"youtubecommentsextractor_formatting_2.json", "like this video along with 13,756 other people", true, 1, 69, 1},
    {"youtubecommentsextractor_pinned_2.json", "like this video along with 16,805 other people", true, 0, 0, 1},
    {"youtubecommentsextractor_replies_2.json", "like this video along with 561,259 other people", true, 0, 0, 1},
    {"youtubemixplaylistextractor_mix_2.json", "like this video along with 9,574 other people", true, 0, 0, 1},
};

// The string must match whole: "3:07", "12:34" and "1:02:03" pass, while "3:7" and "123:45" do
// not.
bool is_duration_or_live(std::string_view badge) {
  // Static, so the pattern is compiled once for every badge of every page.
  static const std::regex kDuration("([0-9]+:)?[0-9]{1,2}:[0-9]{2}");
  return badge == "LIVE" || std::regex_match(badge.begin(), badge.end(), kDuration);
}

TEST(WatchReplies, EveryRecordedWatchPage) {
  // Binds `shared`, the base path the fixture paths below are joined to.
  ORBA_REQUIRE_SHARED(shared);
  const auto dir = shared / "fixtures/innertube/watch";
  const auto requests = quarnet_test::recorded_requests(shared / "fixtures/innertube/index.tsv");
  ASSERT_EQ(quarnet_test::json_files(dir).size(), std::size(kWatchPages));
  for (const auto& want : kWatchPages) {
    // Failures inside the loop are tagged with the page's file name.
    SCOPED_TRACE(want.file);
    const auto reply = r::decode_video_details(orba_test::read_file(dir / want.file));
    ASSERT_TRUE(reply.has_value()) << reply.error().message;

    // Warnings: the "In this video" panel has no target; the collaborators' page also loses its
    // secondary information (its owner has no "title").
    const auto warnings = r::warnings_of(*reply);
    EXPECT_EQ(warnings.size(), want.warnings);
    // Every page with any warning has exactly one panel warning. It is identified by the "In this
    // video" text and by having no targetId.
    if (want.warnings > 0) {
      ASSERT_EQ(reply->engagement_panels.warnings.size(), 1u);
      EXPECT_NE(reply->engagement_panels.warnings[0].find(R"("text":"In this video")"), std::string::npos);
      EXPECT_EQ(reply->engagement_panels.warnings[0].find(R"("targetId")"), std::string::npos);
    }
    // On the two-warning page, the second warning is the dropped secondary information.
    if (want.warnings == 2) {
      ASSERT_EQ(reply->primary_results()->warnings.size(), 1u);
      EXPECT_TRUE(reply->primary_results()->warnings[0].starts_with(
          R"(error deserializing item: {"videoSecondaryInfoRenderer":)"));
    }

    ASSERT_TRUE(reply->current_video_endpoint.has_value());
    // The decoded video id must equal the id in the request that fetched this page.
    EXPECT_EQ("videoId=" + std::string(reply->current_video_endpoint->watch_endpoint.video_id),
              requests.at("watch/" + std::string(want.file)));

    // Primary results: the like label; the item sections as recorded.
    std::vector<std::string> labels;
    // Tallies over the primary results, compared with the page's expected values after the loop.
    std::size_t secondary = 0, other = 0, none_sections = 0, first_page_tokens = 0;
    for (const auto& item : reply->primary_results()->items) {
      if (const auto* p = std::get_if<r::VideoPrimaryInfoRenderer>(&item.value)) {
        EXPECT_FALSE(p->title.empty());
        // Only view model like buttons are collected, so each page must yield exactly its one
        // expected label.
        for (const auto& b : p->video_actions.menu_renderer.top_level_buttons)
          if (const auto* vm = std::get_if<r::SegmentedLikeDislikeButtonViewModel>(&b.value))
            labels.emplace_back(vm->like_button_view_model.like_button_view_model.toggle_button_view_model
                                 .toggle_button_view_model.default_button_view_model.button_view_model.accessibility_text);
      } else if (const auto* s = std::get_if<r::VideoSecondaryInfoRenderer>(&item.value)) {
        ++secondary;
        EXPECT_FALSE(s->owner.video_owner_renderer.title.text.empty());
        EXPECT_TRUE(s->attributed_description.has_value());
      } else if (const auto* section = std::get_if<r::ItemSection>(&item.value)) {
        // The bool adds 1 for each None section.
        none_sections += std::holds_alternative<r::ItemSection::None>(section->value);
        // The comment section's contents hold the first page's request, so their size counts the
        // first-page tokens.
        if (const auto* c = std::get_if<r::ItemSection::CommentItemSection>(&section->value))
          first_page_tokens += c->contents.size();
      } else {
        ++other;  // the composite primary information and the merchandise shelf
      }
    }
    EXPECT_EQ(labels, std::vector<std::string>{want.like_label});
    // Secondary information is present once, except on the page where it failed.
    EXPECT_EQ(secondary, want.warnings == 2 ? 0u : 1u);
    EXPECT_GE(other, 1u);
    EXPECT_EQ(first_page_tokens, want.first_comments ? 1u : 0u);
    EXPECT_EQ(none_sections, want.none_sections);

    // Related: 20 lockups; every video carries a duration or "LIVE" badge.
    std::size_t lockups = 0, videos = 0, with_badge = 0;
    // Related items that are not lockups are skipped. Every page is expected to have 20 lockups.
    r::for_each_item(*reply->related_items(), [&](const r::YouTubeListItem& i) {
      const auto* l = std::get_if<r::LockupViewModel>(&i.value);
      if (!l) return;
      ++lockups;
      if (l->content_type != r::LockupContentType::Video) return;
      ++videos;
      bool badge = false;
      // One matching badge on any overlay is enough, and the badge flag is added to with_badge as
      // 0 or 1.
      for (const auto& o : std::get<r::ImageViewOl>(l->content_image.value).overlays)
        for (const auto& b : o.thumbnail_overlay_badge_view_model.thumbnail_badges)
          badge |= is_duration_or_live(b.thumbnail_badge_view_model.text);
      with_badge += badge;
    });
    EXPECT_EQ(lockups, 20u);
    // On the mix pages, 17 of the 20 lockups are videos; on the others, all 20 are.
    EXPECT_EQ(videos, std::string_view(want.file).starts_with("youtubemix") ? 17u : 20u);
    // Every video lockup must carry a duration or LIVE badge.
    EXPECT_EQ(with_badge, videos);

    // Panels: the chapters, and the comments' two sort orders wherever that panel exists.
    std::size_t chapters = 0;
    // Chapters are summed over every chapter panel. Each comments panel is checked for its two
    // sort orders.
    for (const auto& panel : reply->engagement_panels.items) {
      const auto& v = panel.engagement_panel_section_list_renderer.value;
      if (const auto* c = std::get_if<r::EngagementPanelMacroMarkersDescriptionChapters>(&v)) {
        const auto& list = c->content.macro_markers_list_renderer.contents;
        chapters += list.items.size();
        // The recorded chapters decode with no item warnings.
        EXPECT_TRUE(list.warnings.empty());
      } else if (const auto* m = std::get_if<r::EngagementPanelCommentsSection>(&v)) {
        EXPECT_EQ(m->header.engagement_panel_title_header_renderer.menu.sort_filter_sub_menu_renderer.sub_menu_items.size(), 2u);
      }
    }
    // Pages marked 0 have no chapter panel at all.
    EXPECT_EQ(chapters, want.chapters);
  }
}

// This uses the one recorded page with chapters, where the table expects seven.
TEST(WatchReplies, RecordedChaptersStartInOrder) {
  ORBA_REQUIRE_SHARED(shared);
  const auto reply = r::decode_video_details(
      orba_test::read_file(shared / "fixtures/innertube/watch/stream_youtubestreamextractordefault_streamsegmentsmailab_8.json"));
  ASSERT_TRUE(reply.has_value());
  // The start times are read as 32-bit unsigned seconds, matching the range tested with toy
  // chapters.
  std::vector<std::uint32_t> starts;
  for (const auto& panel : reply->engagement_panels.items)
    if (const auto* c = std::get_if<r::EngagementPanelMacroMarkersDescriptionChapters>(&panel.engagement_panel_section_list_renderer.value))
      for (const auto& ch : c->content.macro_markers_list_renderer.contents.items) {
        starts.push_back(ch.macro_markers_list_item_renderer.on_tap.watch_endpoint.start_time_seconds);
        EXPECT_FALSE(ch.macro_markers_list_item_renderer.title.empty());
        // Every recorded chapter also carries a title and at least one thumbnail.
        EXPECT_FALSE(ch.macro_markers_list_item_renderer.thumbnail.thumbnails.empty());
      }
  // Seven chapters, the first at 0, with later starts never earlier (is_sorted allows equal
  // neighbours).
  ASSERT_EQ(starts.size(), 7u);
  EXPECT_EQ(starts.front(), 0u);
  EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
}

}  // namespace

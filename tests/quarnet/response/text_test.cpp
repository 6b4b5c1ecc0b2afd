// Text shapes, runs, attributed text and their conversion into the client's rich text.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lib/json/read.h"
#include "lib/text/debug.h"
#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/list_item.h"
#include "quarnet/src/client/response/rich_text.h"
#include "quarnet/src/client/response/text_codecs.h"
#include "tests/quarnet/response/decode_helpers.h"
#include "tests/support/paths.h"

namespace r = quarnet::response;
using quarnet::TextComponent;
using quarnet::TextComponents;
using quarnet::Verification;
using quarnet_test::decode;
using quarnet_test::decode_with;
using quarnet_test::error_of;

namespace {

TEST(TextShapes, PlainText) {
  const std::pair<const char*, const char*> ok[] = {
      {R"({"simpleText":"a"})", "a"},
      {R"({"text":"a"})", "a"},
      {R"({"content":"a","styleRuns":[]})", "a"},
      {R"("a")", "a"},
      {R"({"runs":[{"text":"x"},{"text":"y","bold":true},"z"]})", "xyz"},
      {R"({"runs":[{"runs":[{"text":"p"},"q"]},"r"]})", "pqr"},
      {R"({"runs":[]})", ""},
      {R"({"text":"t","runs":[{"text":"r"}]})", "t"},
      {R"({"accessibility":{},"simpleText":"2:16"})", "2:16"},
  };
  for (const auto& [json, want] : ok) EXPECT_EQ(decode<r::Text>(json).value().value, want) << json;

  for (const char* bad : {"5", "null", "true", R"(["a"])", R"({"label":"a"})", R"({"runs":[5]})",
                          R"({"simpleText":"a","text":"b"})", R"({"text":{"runs":[]}})"})
    EXPECT_EQ(error_of(decode<r::Text>(bad)), "data did not match any variant of untagged enum Text") << bad;

  // An optional text: absent or null is none.
  EXPECT_EQ(decode_with<r::OptPlainTextCodec>("null").value(), std::nullopt);
  EXPECT_EQ(decode_with<r::OptPlainTextCodec>(R"({"simpleText":"s"})").value(), "s");
}

TEST(TextShapes, RichTextRuns) {
  EXPECT_EQ(error_of(decode<r::RichTextRun>(R"({"bold":true})")), "missing field `text`");
  const auto plain = decode<r::RichTextRun>(R"({"text":"a"})");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, (r::RichTextRun{"a", std::nullopt, false, false, false}));

  // A link that fits no endpoint shape leaves the run without a link.
  const auto dialog = decode<r::RichTextRun>(
      R"({"text":"A and B","navigationEndpoint":{"showDialogCommand":{"panelLoadingStrategy":{}}},"italic":true})");
  ASSERT_TRUE(dialog.has_value()) << dialog.error();
  EXPECT_FALSE(dialog->navigation_endpoint.has_value());
  EXPECT_TRUE(dialog->italic);

  const auto linked = decode<r::RichTextRun>(R"({"text":"Chan","navigationEndpoint":{
      "commandMetadata":{"webCommandMetadata":{"url":"/@chan","webPageType":"WEB_PAGE_TYPE_CHANNEL"}},
      "browseEndpoint":{"browseId":"UCx","canonicalBaseUrl":"/@chan"}}})");
  ASSERT_TRUE(linked.has_value()) << linked.error();
  ASSERT_TRUE(linked->navigation_endpoint.has_value());
  ASSERT_NE(linked->navigation_endpoint->browse(), nullptr);
  EXPECT_EQ(linked->navigation_endpoint->browse()->browse_id, "UCx");

  // A run list is strict: one bad run fails it.
  EXPECT_EQ(error_of(decode<r::RichTextInternal>(R"({"runs":[{"text":"a"},{"bold":true}]})")), "missing field `text`");
  EXPECT_TRUE(decode<r::RichTextInternal>("{}").value().runs.empty());
}

// Finds the first video item whose short byline run links to a dialog, in a recorded reply.
std::optional<std::string> first_dialog_byline_item(json::Element e) {
  using T = simdjson::dom::element_type;
  if (e.type() == T::ARRAY) {
    json::Array arr = e.get_array().value_unsafe();
    for (auto v : arr)
      if (auto found = first_dialog_byline_item(v)) return found;
    return std::nullopt;
  }
  if (e.type() != T::OBJECT) return std::nullopt;
  json::Object obj = e.get_object().value_unsafe();
  if (auto video = json::member(obj, "videoRenderer")) {
    if (auto byline = video->at_pointer("/shortBylineText/runs/0/navigationEndpoint/showDialogCommand");
        byline.error() == simdjson::SUCCESS)
      return "{\"videoRenderer\":" + json::to_compact(*video) + "}";
  }
  for (auto kv : obj)
    if (auto found = first_dialog_byline_item(kv.value)) return found;
  return std::nullopt;
}

TEST(TextShapes, RealBylineWithADialogLinkKeepsItsItem) {
  ORBA_REQUIRE_SHARED(shared);
  const auto body =
      orba_test::read_file(shared / "fixtures/innertube/browse_channel_tab/youtubechannelextractor_carouselheader_2.json");
  auto doc = json::parse(body);
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const auto item_json = first_dialog_byline_item(doc->root());
  ASSERT_TRUE(item_json.has_value()) << "the recorded reply has no video with a dialog byline";

  const auto item = decode<r::YouTubeListItem>(*item_json);
  ASSERT_TRUE(item.has_value()) << item.error();
  const auto& video = std::get<r::VideoRenderer>(item->value);
  ASSERT_TRUE(video.short_byline_text.has_value());
  EXPECT_EQ(video.short_byline_text->text, "TNT Sports and Eurosport Tennis");
  EXPECT_FALSE(video.short_byline_text->link.has_value());
}

TEST(TextShapes, AttributedTextDropsFailingRuns) {
  const auto t = decode<r::AttributedText>(R"({"content":"abc",
      "commandRuns":[
        {"startIndex":0,"length":1,"onTap":{"innertubeCommand":{"watchEndpoint":{"videoId":"v"}}}},
        {"startIndex":1,"length":1},
        {"startIndex":2,"length":1,"onTap":{"innertubeCommand":{"urlEndpoint":{"url":"https://e.org"}}},
         "onTapOptions":{"accessibilityInfo":{"accessibilityLabel":"L"}}}],
      "styleRuns":[{"startIndex":0,"length":3,"weightLabel":"FONT_WEIGHT_NORMAL"},{"startIndex":3},
                   {"startIndex":0,"length":1,"strikethrough":"LINE_STYLE_SINGLE"}],
      "attachmentRuns":[{"element":{"type":{"imageType":{"image":{"sources":[
          {"clientResource":{"imageName":"PLAYLISTS"}},{"clientResource":{"imageName":"AUDIO_BADGE"}}]}}}}},
        {"startIndex":3}]})");
  ASSERT_TRUE(t.has_value()) << t.error();
  ASSERT_EQ(t->command_runs.size(), 2u);
  EXPECT_EQ(t->command_runs[1].start_index, 2u);
  ASSERT_TRUE(t->command_runs[1].on_tap_options.has_value());
  EXPECT_EQ(t->command_runs[1].on_tap_options->accessibility_info.accessibility_label, "L");
  ASSERT_EQ(t->style_runs.size(), 2u);  // the one without "length" is dropped
  EXPECT_EQ(t->style_runs[0].weight_label, r::WeightLabel::Other);
  EXPECT_EQ(t->style_runs[1].strikethrough, r::Strikethrough::Single);
  ASSERT_EQ(t->attachment_runs.size(), 1u);
  const auto& sources = t->attachment_runs[0].element.type.image_type.image.sources;
  ASSERT_EQ(sources.size(), 1u);  // the unknown image name is dropped
  EXPECT_EQ(sources[0].client_resource.image_name, r::IconName::MusicFilled);

  EXPECT_EQ(error_of(decode<r::AttributedText>(R"({"commandRuns":[]})")), "missing field `content`");
  // Options that do not decode fail their command run, which is then dropped.
  const auto bad_options = decode<r::AttributedText>(R"({"content":"a","commandRuns":[{"startIndex":0,"length":1,
      "onTap":{"innertubeCommand":{"watchEndpoint":{"videoId":"v"}}},"onTapOptions":{}}]})");
  ASSERT_TRUE(bad_options.has_value());
  EXPECT_TRUE(bad_options->command_runs.empty());
}

std::string watch_link(const char* id) {
  return std::string(R"({"innertubeCommand":{"watchEndpoint":{"videoId":")") + id + R"("}}})";
}

TextComponents components(const std::string& attributed_json) {
  const auto t = decode<r::AttributedText>(attributed_json);
  EXPECT_TRUE(t.has_value()) << t.error();
  return t ? quarnet::components_from_attributed(*t).components : TextComponents{};
}

std::vector<std::string> texts(const TextComponents& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.text);
  return out;
}

TEST(RichText, AttributedTextToComponents) {
  // A no-break space inside a command run becomes a plain space; the run carries its link.
  const auto nbsp = components(std::string(R"({"content":"x a\u00a0b y","commandRuns":[{"startIndex":2,"length":3,"onTap":)") +
                               watch_link("v1") + "}]}");
  EXPECT_EQ(texts(nbsp), (std::vector<std::string>{"x ", "a b", " y"}));
  ASSERT_TRUE(nbsp[1].link.has_value());
  EXPECT_EQ(nbsp[1].link->watch()->video_id, "v1");
  EXPECT_FALSE(nbsp[0].link.has_value());

  // An emoji counts two positions: the run starts right after it.
  const auto emoji = components(std::string(R"({"content":"😀go!","commandRuns":[{"startIndex":2,"length":2,"onTap":)") +
                                watch_link("v2") + "}]}");
  EXPECT_EQ(texts(emoji), (std::vector<std::string>{"😀", "go", "!"}));

  // Command runs given out of order are applied in start order.
  const auto ordered = components(std::string(R"({"content":"ab cd","commandRuns":[)") +
                                  R"({"startIndex":3,"length":2,"onTap":)" + watch_link("second") + "}," +
                                  R"({"startIndex":0,"length":2,"onTap":)" + watch_link("first") + "}]}");
  ASSERT_EQ(texts(ordered), (std::vector<std::string>{"ab", " ", "cd"}));
  EXPECT_EQ(ordered[0].link->watch()->video_id, "first");
  EXPECT_EQ(ordered[2].link->watch()->video_id, "second");

  // Overlapping runs: the second yields only what is left of it; positions past the end stop
  // at the end.
  const auto overlap = components(std::string(R"({"content":"abcdef","commandRuns":[)") +
                                  R"({"startIndex":0,"length":4,"onTap":)" + watch_link("a") + "}," +
                                  R"({"startIndex":2,"length":99,"onTap":)" + watch_link("b") + "}]}");
  EXPECT_EQ(texts(overlap), (std::vector<std::string>{"abcd", "ef"}));

  // Style: only bold, italic or struck-through runs count.
  const auto styled = components(R"({"content":"plain BOLD it","styleRuns":[
      {"startIndex":0,"length":13,"weightLabel":"FONT_WEIGHT_NORMAL"},
      {"startIndex":6,"length":4,"weightLabel":"FONT_WEIGHT_MEDIUM"},
      {"startIndex":11,"length":2,"italic":true}]})");
  ASSERT_EQ(texts(styled), (std::vector<std::string>{"plain ", "BOLD", " ", "it"}));
  EXPECT_FALSE(styled[0].bold);
  EXPECT_TRUE(styled[1].bold);
  EXPECT_FALSE(styled[2].bold || styled[2].italic);
  EXPECT_TRUE(styled[3].italic);

  EXPECT_TRUE(components(R"({"content":""})").empty());

  // The verification mark comes from the first attachment run.
  const auto marked = decode<r::AttributedText>(R"({"content":"Chan","attachmentRuns":[
      {"element":{"type":{"imageType":{"image":{"sources":[{"clientResource":{"imageName":"CHECK_CIRCLE_FILLED"}}]}}}}}]})");
  ASSERT_TRUE(marked.has_value());
  EXPECT_EQ(quarnet::components_from_attributed(*marked).verification, Verification::Verified);
}

TEST(RichText, StylesFollowEveryOverlappingSpan) {
  // Random contents (one- and two-unit characters; a stray byte counts as one replacement
  // character) and random overlapping style runs, against the definition: each character
  // takes the style of every span that covers its position, and equal neighbours form one
  // component.
  std::mt19937 random(11);
  const char* chars[] = {"a", "b", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xFF"};
  for (int round = 0; round < 200; ++round) {
    r::AttributedText text;
    std::string content;  // what text.content views
    std::vector<std::pair<std::string, std::size_t>> cps;  // character, its UTF-16 position
    std::size_t units = 0;
    for (int i = static_cast<int>(random() % 40); i > 0; --i) {
      const std::string c = chars[random() % 5];
      cps.emplace_back(c, units);
      content += c;
      units += c.size() == 4 ? 2 : 1;
    }
    text.content = content;
    std::vector<quarnet::StyleSpan> spans;
    for (int i = static_cast<int>(random() % 8); i > 0; --i) {
      r::StyleRun run;
      run.start_index = random() % (units + 3);
      run.length = random() % 3 == 0 ? std::numeric_limits<std::size_t>::max() : random() % (units + 3);
      run.weight_label = random() % 2 ? r::WeightLabel::Medium : r::WeightLabel::Other;
      run.italic = random() % 2 == 0;
      run.strikethrough = random() % 3 == 0 ? r::Strikethrough::Single : r::Strikethrough::Other;
      text.style_runs.push_back(run);
      spans.push_back({run.start_index, run.length, run.weight_label == r::WeightLabel::Medium, run.italic,
                       run.strikethrough == r::Strikethrough::Single});
    }
    TextComponents want;
    for (const auto& [c, pos] : cps) {
      TextComponent style{c, std::nullopt};
      for (const auto& sp : spans) {
        if (pos < sp.start || pos - sp.start >= sp.length) continue;
        style.bold |= sp.bold;
        style.italic |= sp.italic;
        style.strikethrough |= sp.strikethrough;
      }
      if (!want.empty() && want.back().bold == style.bold && want.back().italic == style.italic &&
          want.back().strikethrough == style.strikethrough)
        want.back().text += c;
      else
        want.push_back(style);
    }
    EXPECT_EQ(quarnet::components_from_attributed(text).components, want) << text.content;
  }
}

TEST(RichText, LinkedRunsCutTheTextAtTheirPositions) {
  // Random contents (long ASCII words, two-byte and four-byte characters, no-break spaces, a
  // stray byte) and random command runs that do not overlap, in order or shuffled, against
  // the definition: the characters whose UTF-16 position a run covers form its component (a
  // no-break space read as a space), the stretches between runs form plain ones. A text used
  // up gives the same components with its links, and its first N when asked for N.
  std::mt19937 random(23);
  const char* chars[] = {"abcdefghij", "k", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xC2\xA0", "\xFF", "0123456789abcdefg"};
  for (int round = 0; round < 300; ++round) {
    std::string content;
    std::vector<std::pair<std::string, std::size_t>> cps;  // character, its UTF-16 position
    std::size_t units = 0;
    for (int i = static_cast<int>(random() % 12); i > 0; --i) {
      const std::string word = chars[random() % 7];
      // Words of ASCII are characters each; the others are one character.
      const bool ascii = static_cast<unsigned char>(word[0]) < 0x80;
      for (std::size_t b = 0; b < word.size(); b += ascii ? 1 : word.size()) {
        const std::string c = ascii ? word.substr(b, 1) : word;
        cps.emplace_back(c, units);
        content += c;
        units += c.size() == 4 ? 2 : 1;
      }
    }
    // Sorted cut points at characters' positions make runs that never overlap; some lie past
    // the end.
    std::vector<std::size_t> at = {units, units + 1, units + 2};
    for (const auto& cp : cps) at.push_back(cp.second);
    std::vector<std::size_t> cuts;
    for (int i = static_cast<int>(random() % 7) * 2; i > 0; --i) cuts.push_back(at[random() % at.size()]);
    std::sort(cuts.begin(), cuts.end());
    struct Span {
      std::size_t start, end;
      std::string id;
    };
    std::vector<Span> spans;
    for (std::size_t i = 0; i + 1 < cuts.size(); i += 2)
      if (cuts[i] < cuts[i + 1]) spans.push_back({cuts[i], cuts[i + 1], "v" + std::to_string(i)});

    // The definition: each character goes to the first run not yet ended whose start it
    // reaches; characters before that run's start go to a plain stretch.
    TextComponents want;
    std::size_t next = 0;
    std::string plain;
    for (std::size_t k = 0; k < cps.size();) {
      while (next < spans.size() && spans[next].end <= cps[k].second) ++next;
      if (next < spans.size() && cps[k].second >= spans[next].start) {
        if (!plain.empty()) want.push_back(TextComponent{std::exchange(plain, {}), std::nullopt});
        std::string piece;
        for (; k < cps.size() && cps[k].second < spans[next].end; ++k)
          piece += cps[k].first == "\xC2\xA0" ? std::string(" ") : cps[k].first;
        r::NavigationEndpoint link;
        link.value.emplace<r::NavWatch>().watch_endpoint.video_id = spans[next].id;
        want.push_back(TextComponent{piece, link});
        ++next;
      } else {
        plain += cps[k++].first;
      }
    }
    if (!plain.empty()) want.push_back(TextComponent{plain, std::nullopt});

    r::AttributedText made;
    made.content = content;
    // Half the texts list their runs in position order, half shuffled.
    if (round % 2 == 1) std::shuffle(spans.begin(), spans.end(), random);
    for (const auto& sp : spans) {
      r::CommandRun run;
      run.start_index = sp.start;
      run.length = sp.end - sp.start;
      run.on_tap.innertube_command.value.emplace<r::NavWatch>().watch_endpoint.video_id = sp.id;
      made.command_runs.push_back(run);
    }
    const std::optional<r::AttributedText> text = made;
    const std::string shown = ::text::debug_quote(content);
    EXPECT_EQ(quarnet::components_from_attributed(*text).components, want) << shown;
    r::AttributedText used = *text;
    EXPECT_EQ(quarnet::components_from_attributed(std::move(used)).components, want) << shown;
    for (std::size_t limit : {std::size_t{1}, std::size_t{2}}) {
      r::AttributedText first = *text;
      const TextComponents prefix(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(std::min(limit, want.size())));
      EXPECT_EQ(quarnet::components_from_attributed(std::move(first), limit).components, prefix) << shown;
    }
  }
}

TEST(RichText, SingleComponentFieldsNeedAtLeastOne) {
  EXPECT_EQ(error_of(decode_with<r::RichFirstCodec>(R"({"runs":[]})")), "invalid length 0, expected at least 1");
  EXPECT_EQ(decode_with<r::RichFirstCodec>(R"({"runs":[{"text":"a"},{"text":"b"},{"text":"c"}]})").value().text, "a");
  EXPECT_TRUE(decode_with<r::RichComponentsCodec>(R"({"runs":[]})").value().empty());
  EXPECT_EQ(decode_with<r::RichComponentsCodec>(R"({"runs":[{"text":"a"},{"text":"b","bold":true}]})").value().size(), 2u);

  EXPECT_EQ(error_of(decode<r::TextComponentBox>(R"({"text":{"content":""}})")), "invalid length 0, expected at least 1");
  EXPECT_EQ(decode<r::TextComponentBox>(R"({"text":{"content":"3 videos"}})").value().text.text, "3 videos");
  // The box holds attributed text, not runs.
  EXPECT_EQ(error_of(decode<r::TextComponentBox>(R"({"text":{"runs":[{"text":"a"}]}})")), "missing field `content`");

  // Attributed text as a plain string: the component texts joined.
  EXPECT_EQ(decode_with<r::AttributedPlainCodec>(std::string(R"({"content":"by a\u00a0b","commandRuns":[{"startIndex":3,"length":3,"onTap":)") +
                                                  watch_link("v") + "}]}")
                .value(),
            "by a b");
  EXPECT_EQ(decode_with<r::AttributedPlainCodec>(R"({"content":"a\u00a0b"})").value(), "a\u00a0b");
}

TEST(RichText, PlainTextRenderings) {
  auto link = [](const char* json) { return decode<r::NavigationEndpoint>(json).value(); };
  const quarnet::RichText text{{
      TextComponent{"See ", std::nullopt},
      TextComponent{"0:35", link(R"({"watchEndpoint":{"videoId":"vid","startTimeSeconds":35}})")},
      TextComponent{", ", std::nullopt},
      TextComponent{"example.org/lo...", link(R"({"urlEndpoint":{"url":"https://www.site.test/redirect?event=x&q=https%3A%2F%2Fexample.org%2Flong%20path&v=vid"}})")},
      TextComponent{" ", std::nullopt},
      TextComponent{"@chan", link(R"({"browseEndpoint":{"browseId":"UCabc"}})")},
      TextComponent{" ", std::nullopt},
      TextComponent{"https://www.site.test/watch?v=other", link(R"({"watchEndpoint":{"videoId":"other"}})")},
      TextComponent{" ", std::nullopt},
      TextComponent{"docs", link(R"({"urlEndpoint":{"url":"/about"}})")},
  }};
  EXPECT_EQ(text.to_plaintext(), "See 0:35, example.org/lo... @chan https://www.site.test/watch?v=other docs");
  // Every link shows its address: time stamps and mentions too; outside links unwrapped.
  EXPECT_EQ(text.to_plaintext_yt_host("https://www.site.test"),
            "See https://www.site.test/watch?v=vid&t=35s, https://example.org/long path "
            "https://www.site.test/channel/UCabc https://www.site.test/watch?v=other https://www.site.test/about");
  // A link that leads to no page keeps its text.
  const quarnet::RichText create{{TextComponent{"new list", link(R"({"createPlaylistEndpoint":{}})")}}};
  EXPECT_EQ(create.to_plaintext_yt_host("https://www.site.test"), "new list");

  const std::pair<const char*, const char*> addresses[] = {
      {R"({"watchEndpoint":{"videoId":"v","playlistId":"PL1","startTimeSeconds":5}})", "H/watch?v=v&list=PL1&t=5s"},
      {R"({"browseEndpoint":{"browseId":"VLPL1","browseEndpointContextSupportedConfigs":{"browseEndpointContextMusicConfig":{"pageType":"MUSIC_PAGE_TYPE_PLAYLIST"}}}})",
       "H/playlist?list=PL1"},
      {R"({"browseEndpoint":{"browseId":"FEhashtag"}})", "H/browse/FEhashtag"},
      {R"({"watchPlaylistEndpoint":{"playlistId":"PL2"}})", "H/playlist?list=PL2"},
      {R"({"urlEndpoint":{"url":"https://other.test/x"}})", "https://other.test/x"},
  };
  for (const auto& [json, want] : addresses)
    EXPECT_EQ(quarnet::endpoint_address(link(json), "H"), want) << json;
  EXPECT_EQ(quarnet::endpoint_address(link(R"({"createPlaylistEndpoint":{}})"), "H"), std::nullopt);
}

}  // namespace

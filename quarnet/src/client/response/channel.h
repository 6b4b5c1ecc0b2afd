/*
 * Describes the channel reply as records that each list their JSON keys, codecs and presence rules
 * in fields(). Records with kKeys and a decode instead read a single-key object whose key picks
 * the variant slot. Many records stand for just one JSON nesting level, so a long path such as the
 * page header's title becomes a chain of small types. Failure is contained at chosen points: the
 * header, the page-header title, each tab's lists and the alerts fall back to none or empty.
 * channel.cpp holds the one copy of each decoder listed at the end.
 */
#pragma once
// The channel reply: the header (in one of three layouts), the channel's metadata and
// keywords, alerts, and the tabs, whose selected tab holds the list of uploads.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarnet/src/client/response/common.h"
#include "quarnet/src/client/response/decode.h"
#include "quarnet/src/client/response/list_item.h"
#include "quarnet/src/client/response/text.h"
#include "quarnet/src/client/response/text_codecs.h"

namespace quarnet::response {

namespace channel {

// The classic header.
struct HeaderRenderer {
  std::optional<DocText> subscriber_count_text;
  Thumbnails avatar;
  std::vector<ChannelBadge> badges;
  Thumbnails banner;

  static constexpr std::string_view kName = "HeaderRenderer";
  // The avatar, the badges and the banner take their defaults when missing. A badge that fails to
  // decode is skipped rather than failing the classic header.
  static constexpr auto fields() {
    using R = HeaderRenderer;
    return std::tuple{
        field<&R::subscriber_count_text, OptPlainTextCodec>("subscriberCountText", Presence::DefaultedNone),
        field<&R::avatar>("avatar", Presence::Defaulted),
        field<&R::badges, SkipList<RecordCodec<ChannelBadge>>>("badges", Presence::Defaulted),
        field<&R::banner>("banner", Presence::Defaulted)};
  }
  bool operator==(const HeaderRenderer&) const = default;
};

// A topic channel's details in the carousel header.
struct TopicChannelDetailsRenderer {
  std::optional<DocText> subscriber_count_text;
  std::optional<DocText> subtitle;
  Thumbnails avatar;

  // The name is qualified by the item it sits in, and kStructVariant here agrees with the first
  // entry of CarouselHeaderRendererItem::kStructVariant, the slot this record fills.
  static constexpr std::string_view kName = "CarouselHeaderRendererItem::TopicChannelDetailsRenderer";
  static constexpr bool kStructVariant = true;
  static constexpr auto fields() {
    using R = TopicChannelDetailsRenderer;
    return std::tuple{
        field<&R::subscriber_count_text, OptPlainTextCodec>("subscriberCountText", Presence::DefaultedNone),
        field<&R::subtitle, OptPlainTextCodec>("subtitle", Presence::DefaultedNone),
        field<&R::avatar>("avatar", Presence::Defaulted)};
  }
  bool operator==(const TopicChannelDetailsRenderer&) const = default;
};

// An item of the carousel header; any other key is `Other`, its value not looked at.
struct CarouselHeaderRendererItem {
  using Other = Ignored;
  using Value = std::variant<TopicChannelDetailsRenderer, Other>;
  Value value;

  static constexpr std::string_view kName = "CarouselHeaderRendererItem";
  // Keys map to variant slots through kKeyVariant, so "topicChannelDetailsRenderer" picks slot 0.
  // kCatchAll names slot 1, so any other key decodes as Other and the item does not fail.
  static constexpr std::array<std::string_view, 1> kKeys{"topicChannelDetailsRenderer"};
  static constexpr std::array<std::size_t, 1> kKeyVariant{0};
  static constexpr std::array<std::string_view, 1> kVariantKeys = kKeys;
  // There is one flag per variant slot, so two entries, while the key arrays have one entry
  // because Other has no key of its own.
  static constexpr std::array<bool, 2> kStructVariant{true, false};
  static constexpr std::size_t kCatchAll = 1;
  static bool decode(Element e, CarouselHeaderRendererItem& out, Ctx& ctx) {
    return decode_single_key<CarouselHeaderRendererItem>(e, out.value, ctx);
  }
  bool operator==(const CarouselHeaderRendererItem&) const = default;
};

// The page header's title view, read for its attachment runs (the verification mark); the
// title string itself is the metadata's.
struct PhTitleView3 {
  // Runs that fail to decode are skipped, so one odd run does not cost the whole title view.
  std::vector<AttachmentRun> attachment_runs;

  static constexpr std::string_view kName = "PhTitleView3";
  static constexpr auto fields() {
    return std::tuple{field<&PhTitleView3::attachment_runs, SkipList<RecordCodec<AttachmentRun>>>("attachmentRuns")};
  }
  bool operator==(const PhTitleView3&) const = default;
};

struct PhTitleView2 {
  PhTitleView3 text;

  static constexpr std::string_view kName = "PhTitleView2";
  static constexpr auto fields() { return std::tuple{field<&PhTitleView2::text>("text")}; }
  bool operator==(const PhTitleView2&) const = default;
};

// PhTitleView, PhTitleView2 and PhTitleView3 follow the nesting title → dynamicTextViewModel →
// text → attachmentRuns, one record per JSON level. A chain that does not decode is caught by the
// DefaultOnError on PageHeaderRendererInner::title.
struct PhTitleView {
  PhTitleView2 dynamic_text_view_model;

  static constexpr std::string_view kName = "PhTitleView";
  static constexpr auto fields() { return std::tuple{field<&PhTitleView::dynamic_text_view_model>("dynamicTextViewModel")}; }
  bool operator==(const PhTitleView&) const = default;
};

struct PhAvatarView2 {
  AvatarViewModel avatar;

  static constexpr std::string_view kName = "PhAvatarView2";
  static constexpr auto fields() { return std::tuple{field<&PhAvatarView2::avatar>("avatar")}; }
  bool operator==(const PhAvatarView2&) const = default;
};

// PhAvatarView and PhAvatarView2 follow image → decoratedAvatarViewModel → avatar.
struct PhAvatarView {
  PhAvatarView2 decorated_avatar_view_model;

  static constexpr std::string_view kName = "PhAvatarView";
  static constexpr auto fields() {
    return std::tuple{field<&PhAvatarView::decorated_avatar_view_model>("decoratedAvatarViewModel")};
  }
  bool operator==(const PhAvatarView&) const = default;
};

// The banner sits under imageBannerViewModel; in the page header its key may be missing, and then
// the banner takes its default.
struct PhBannerView {
  ImageView image_banner_view_model;

  static constexpr std::string_view kName = "PhBannerView";
  static constexpr auto fields() { return std::tuple{field<&PhBannerView::image_banner_view_model>("imageBannerViewModel")}; }
  bool operator==(const PhBannerView&) const = default;
};

// The page-header view model of a channel. The "title" key must be there, but a title that
// does not decode is none.
struct PageHeaderRendererInner {
  std::optional<PhTitleView> title;
  PhAvatarView image;
  PhMetadataView metadata;  // rows with the handle and the subscriber count
  PhBannerView banner;

  static constexpr std::string_view kName = "PageHeaderRendererInner";
  static constexpr auto fields() {
    using R = PageHeaderRendererInner;
    // Only the title is wrapped in DefaultOnError. Image and metadata have neither a fallback nor
    // a presence rule, so a failure in them fails this record and with it the page-header layout.
    return std::tuple{field<&R::title, DefaultOnError<OptCodec<RecordCodec<PhTitleView>>>>("title"),
                      field<&R::image>("image"), field<&R::metadata>("metadata"),
                      field<&R::banner>("banner", Presence::Defaulted)};
  }
  bool operator==(const PageHeaderRendererInner&) const = default;
};

using PageHeader = ContentRenderer<PageHeaderRendererContent<PageHeaderRendererInner>>;

// The header in one of its three layouts, keyed by its single key.
struct Header {
  using Value = std::variant<HeaderRenderer, ContentsRenderer<CarouselHeaderRendererItem>, PageHeader>;
  Value value;

  static constexpr std::string_view kName = "Header";
  static constexpr std::array<std::string_view, 3> kKeys{"c4TabbedHeaderRenderer", "carouselHeaderRenderer",
                                                         "pageHeaderRenderer"};
  // Each key picks the variant slot of the same index: "c4TabbedHeaderRenderer" gives
  // HeaderRenderer, "carouselHeaderRenderer" the carousel's ContentsRenderer, and
  // "pageHeaderRenderer" gives PageHeader. There is no kCatchAll, so an unknown key fails the
  // header, which Channel's DefaultOnError then turns into none.
  static constexpr std::array<std::size_t, 3> kKeyVariant{0, 1, 2};
  static constexpr std::array<std::string_view, 3> kVariantKeys = kKeys;
  static constexpr std::array<bool, 3> kStructVariant{false, false, false};
  // Defined in channel.cpp, next to the one instantiation of this record's decoder.
  static bool decode(Element e, Header& out, Ctx& ctx);
  bool operator==(const Header&) const = default;
};

}  // namespace channel

// ---- Metadata and keywords

struct ChannelMetadataRenderer {
  DocText title;
  DocText external_id;  // the channel id
  DocText description;
  // The only member of the metadata record that may be absent; title, externalId and description
  // carry no presence rule.
  std::optional<DocText> vanity_channel_url;

  static constexpr std::string_view kName = "ChannelMetadataRenderer";
  static constexpr auto fields() {
    using R = ChannelMetadataRenderer;
    return std::tuple{field<&R::title>("title"), field<&R::external_id>("externalId"),
                      field<&R::description>("description"),
                      field<&R::vanity_channel_url>("vanityChannelUrl", Presence::Optional)};
  }
  bool operator==(const ChannelMetadataRenderer&) const = default;
};

struct MicroformatDataRenderer {
  // A missing "tags" key gives an empty list.
  std::vector<DocText> tags;

  static constexpr std::string_view kName = "MicroformatDataRenderer";
  static constexpr auto fields() { return std::tuple{field<&MicroformatDataRenderer::tags>("tags", Presence::Defaulted)}; }
  bool operator==(const MicroformatDataRenderer&) const = default;
};

namespace channel {

struct Metadata {
  ChannelMetadataRenderer channel_metadata_renderer;

  static constexpr std::string_view kName = "Metadata";
  static constexpr auto fields() { return std::tuple{field<&Metadata::channel_metadata_renderer>("channelMetadataRenderer")}; }
  bool operator==(const Metadata&) const = default;
};

struct Microformat {
  MicroformatDataRenderer microformat_data_renderer;

  static constexpr std::string_view kName = "Microformat";
  static constexpr auto fields() {
    return std::tuple{field<&Microformat::microformat_data_renderer>("microformatDataRenderer")};
  }
  bool operator==(const Microformat&) const = default;
};

}  // namespace channel

// ---- Tabs

struct ChannelTabWebCommandMetadata {
  DocText url;  // the tab's path: which tab it is

  static constexpr std::string_view kName = "ChannelTabWebCommandMetadata";
  static constexpr auto fields() { return std::tuple{field<&ChannelTabWebCommandMetadata::url>("url")}; }
  bool operator==(const ChannelTabWebCommandMetadata&) const = default;
};

struct ChannelTabCommandMetadata {
  ChannelTabWebCommandMetadata web_command_metadata;

  static constexpr std::string_view kName = "ChannelTabCommandMetadata";
  static constexpr auto fields() {
    return std::tuple{field<&ChannelTabCommandMetadata::web_command_metadata>("webCommandMetadata")};
  }
  bool operator==(const ChannelTabCommandMetadata&) const = default;
};

// ChannelTabEndpoint, ChannelTabCommandMetadata and ChannelTabWebCommandMetadata follow endpoint →
// commandMetadata → webCommandMetadata → url to reach the tab's path.
struct ChannelTabEndpoint {
  ChannelTabCommandMetadata command_metadata;

  static constexpr std::string_view kName = "ChannelTabEndpoint";
  static constexpr auto fields() { return std::tuple{field<&ChannelTabEndpoint::command_metadata>("commandMetadata")}; }
  bool operator==(const ChannelTabEndpoint&) const = default;
};

// A tab's list, in the section or the grid layout; each is none when it does not decode.
struct TabContent {
  std::optional<YouTubeListRenderer> section_list_renderer;
  std::optional<YouTubeListRenderer> rich_grid_renderer;

  static constexpr std::string_view kName = "TabContent";
  static constexpr auto fields() {
    using Codec = DefaultOnError<OptCodec<RecordCodec<YouTubeListRenderer>>>;
    return std::tuple{field<&TabContent::section_list_renderer, Codec>("sectionListRenderer", Presence::DefaultedNone),
                      field<&TabContent::rich_grid_renderer, Codec>("richGridRenderer", Presence::DefaultedNone)};
  }
  bool operator==(const TabContent&) const = default;
};

struct TabRenderer {
  std::optional<TabContent> content;
  std::optional<ChannelTabEndpoint> endpoint;

  static constexpr std::string_view kName = "TabRenderer";
  static constexpr auto fields() {
    // A tab with no "content" key keeps none, which warnings_of skips. The endpoint, when present,
    // tells which tab this is.
    return std::tuple{field<&TabRenderer::content>("content", Presence::DefaultedNone),
                      field<&TabRenderer::endpoint>("endpoint", Presence::Optional)};
  }
  bool operator==(const TabRenderer&) const = default;
};

struct TabRendererWrap {
  TabRenderer tab_renderer;

  static constexpr std::string_view kName = "TabRendererWrap";
  static constexpr auto fields() {
    // A tab arrives under either "tabRenderer" or "expandableTabRenderer" and decodes into the
    // same TabRenderer either way.
    return std::tuple{field<&TabRendererWrap::tab_renderer>("tabRenderer").also("expandableTabRenderer")};
  }
  bool operator==(const TabRendererWrap&) const = default;
};

// ---- The reply

// The channel reply. A header that does not decode, and alerts that do not, are left out;
// tabs that do not decode are dropped from the tab list.
struct Channel {
  std::optional<channel::Header> header;
  std::optional<TwoColumnBrowseResults<TabRendererWrap>> contents;
  std::optional<channel::Metadata> metadata;
  std::optional<channel::Microformat> microformat;
  std::vector<Alert> alerts;
  ResponseContext response_context;

  static constexpr std::string_view kName = "Channel";
  static constexpr auto fields() {
    using R = Channel;
    // Only the header and the alerts fall back on a decode failure. Contents, metadata and
    // microformat may be absent but are not wrapped in DefaultOnError, and responseContext carries
    // no presence rule.
    return std::tuple{
        field<&R::header, DefaultOnError<OptCodec<SelfCodec<channel::Header>>>>("header", Presence::DefaultedNone),
        field<&R::contents>("contents", Presence::Optional), field<&R::metadata>("metadata", Presence::Optional),
        field<&R::microformat>("microformat", Presence::Optional),
        field<&R::alerts, DefaultOnError<ListCodec<RecordCodec<Alert>>>>("alerts", Presence::Defaulted),
        field<&R::response_context>("responseContext")};
  }
  bool operator==(const Channel&) const = default;

  // The tabs, empty without contents.
  const std::vector<TabRendererWrap>& tabs() const noexcept;
};

// A thin entry point over decode_text<Channel>, using the instantiation made in channel.cpp.
std::expected<Decoded<Channel>, DecodeError> decode_channel(json::Input body);

// Every warning of the tabs' item lists (nested lists after their own), tab by tab.
std::vector<std::string> warnings_of(const Channel& reply);

// Decoders of the records inside the reply, instantiated once in channel.cpp.
extern template std::expected<Decoded<Channel>, DecodeError> decode_text<Channel>(json::Input);
// Other translation units that include this header use the instantiations in channel.cpp instead
// of making their own, so a record added to this list needs a matching explicit instantiation
// there.
extern template std::expected<Decoded<channel::Header>, DecodeError> decode_text<channel::Header>(json::Input);
extern template std::expected<Decoded<TabRendererWrap>, DecodeError> decode_text<TabRendererWrap>(json::Input);

}  // namespace quarnet::response

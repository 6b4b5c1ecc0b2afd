/*
 * Copies the shared library document into AppModel. map_under, bool_under and text_under turn a
 * failed lookup, an absent key and a value of another kind all into nullopt.
 * load_shared_library_state finds "orba" and hands each section found there to its reader. Each
 * reader builds a fresh value and stores it through replace_if_different, so the result reports
 * only real changes. Two index tables translate switches and segment modes to and from document
 * text.
 */
#include "src/library/read.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "src/model/model.h"

namespace orba {
namespace {

using automerge::AutoCommit;
using automerge::ObjId;

constexpr std::array<std::string_view, 7> kSettingKeys = {
    "sponsorblock",   "dearrow",  "dearrow_titles", "dearrow_thumbnails",
    "return_dislike", "autoplay", "show_comments",
};
// The assert checks only the count. shared_setting_key indexes this table by the toggle's enum
// value, so the order must follow FeatureToggle.
static_assert(kSettingKeys.size() == kFeatureToggles.size());

// Indexed by SegmentAction's value in both directions.
constexpr std::array<std::string_view, 3> kModeTexts = {"skip", "show", "disabled"};

template <class T>
bool replace_if_different(T& field, T value) {
  // Equal values are left alone and answer false, so an unchanged section is not reported as a
  // change.
  if (field == value) return false;
  field = std::move(value);
  return true;
}

// Liked ids follow the model's video order; likes of videos the model lacks are not taken.
bool read_likes(AppModel& m, const AutoCommit& doc, ObjId likes) {
  std::vector<std::string> liked;
  for (const Video& v : m.videos) {
    // Comparing the optional with true treats an absent, false or non-boolean like as not liked.
    if (bool_under(doc, likes, v.id) == true) liked.push_back(v.id);
  }
  return replace_if_different(m.liked_videos, std::move(liked));
}

bool read_comment_likes(AppModel& m, const AutoCommit& doc, ObjId map) {
  auto keys = doc.keys(map);
  // A failed key listing leaves the field untouched and reports no change.
  if (!keys) return false;
  std::map<std::string, bool> likes;
  for (std::string& k : *keys) {
    // False likes are kept as entries, and non-boolean values are left out.
    if (auto b = bool_under(doc, map, k)) likes.emplace(std::move(k), *b);
  }
  return replace_if_different(m.comment_likes, std::move(likes));
}

// The keys set to true, in the document's key order.
bool read_true_keys(std::vector<std::string>& field, const AutoCommit& doc, ObjId map) {
  auto keys = doc.keys(map);
  if (!keys) return false;
  std::vector<std::string> ids;
  for (std::string& k : *keys) {
    if (bool_under(doc, map, k) == true) ids.push_back(std::move(k));
  }
  return replace_if_different(field, std::move(ids));
}

// The entries' times that are whole numbers; a value of another kind counts as no time.
bool read_times(std::map<std::string, std::int64_t>& field, const AutoCommit& doc, ObjId map) {
  auto keys = doc.keys(map);
  if (!keys) return false;
  std::map<std::string, std::int64_t> times;
  for (std::string& k : *keys) {
    auto v = doc.get(map, k);
    // Failed lookups and absent values are skipped.
    if (!v || !*v) continue;
    const auto* scalar = (*v)->scalar();
    if (!scalar) continue;
    // Only values as_int accepts are taken, so a text such as "1700" is not a time.
    if (auto n = scalar->as_int()) times.emplace(std::move(k), *n);
  }
  return replace_if_different(field, std::move(times));
}

bool read_settings(AppSettings& s, const AutoCommit& doc, ObjId settings) {
  bool changed = false;
  for (FeatureToggle t : kFeatureToggles) {
    // An absent or non-boolean switch leaves the model's flag as it was.
    if (auto b = bool_under(doc, settings, shared_setting_key(t))) {
      changed |= replace_if_different(feature_flag(s, t), *b);
    }
  }
  if (auto q = text_under(doc, settings, kPreferredQualityKey);
      q && std::ranges::find(kPreferredQualities, *q) != kPreferredQualities.end()) {
    changed |= replace_if_different(s.preferred_quality, std::move(*q));
  }
  if (auto categories = map_under(doc, settings, kSponsorCategoriesKey)) {
    for (SegmentCategory c : kSegmentCategories) {
      const std::string_view name = sponsor_category_api_name(c);
      auto text = text_under(doc, *categories, name);
      auto mode = text ? parse_shared_segment_mode(*text) : std::nullopt;
      // Unknown mode texts and missing categories are skipped.
      if (!mode) continue;
      auto it = s.sponsor_categories.find(std::string(name));
      // A category the model lacks is inserted, which counts as a change.
      if (it == s.sponsor_categories.end()) {
        s.sponsor_categories.emplace(std::string(name), *mode);
        changed = true;
      } else {
        changed |= replace_if_different(it->second, *mode);
      }
    }
  }
  return changed;
}

}  // namespace

std::optional<ObjId> map_under(const AutoCommit& doc, ObjId parent, std::string_view key) {
  auto v = doc.get(parent, key);
  if (!v || !*v) return std::nullopt;
  return (*v)->as_map();
}

std::optional<ObjId> shared_section(const AutoCommit& doc, std::string_view key) {
  auto root = map_under(doc, automerge::ROOT, kSharedRootKey);
  if (!root) return std::nullopt;
  return map_under(doc, *root, key);
}

std::optional<bool> bool_under(const AutoCommit& doc, ObjId parent, std::string_view key) {
  auto v = doc.get(parent, key);
  if (!v || !*v) return std::nullopt;
  return (*v)->as_bool();
}

std::optional<std::string> text_under(const AutoCommit& doc, ObjId parent, std::string_view key) {
  auto v = doc.get(parent, key);
  if (!v || !*v) return std::nullopt;
  auto text = (*v)->as_str();
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::string_view shared_setting_key(FeatureToggle t) noexcept {
  return kSettingKeys[static_cast<std::size_t>(t)];
}

std::string_view shared_segment_mode(SegmentAction a) noexcept {
  return kModeTexts[static_cast<std::size_t>(a)];
}

std::optional<SegmentAction> parse_shared_segment_mode(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kModeTexts.size(); ++i) {
    // The match is exact: "show" gives the SegmentAction with value 1, and "Show" gives nothing.
    if (kModeTexts[i] == text) return static_cast<SegmentAction>(i);
  }
  return std::nullopt;
}

bool load_shared_library_state(AppModel& model, const AutoCommit& doc) {
  auto root = map_under(doc, automerge::ROOT, kSharedRootKey);
  // Without the "orba" map, no field is read and the answer is false.
  if (!root) return false;
  bool changed = false;
  if (auto likes = map_under(doc, *root, kLikesKey)) changed |= read_likes(model, doc, *likes);
  if (auto cl = map_under(doc, *root, kCommentLikesKey)) changed |= read_comment_likes(model, doc, *cl);
  // A section that is absent or not a map leaves its model field as it was.
  if (auto subs = map_under(doc, *root, kSubscriptionsKey))
    changed |= read_true_keys(model.subscriptions, doc, *subs);
  if (auto times = map_under(doc, *root, kSubscriptionTimesKey))
    changed |= read_times(model.subscription_times, doc, *times);
  if (auto queue = map_under(doc, *root, kQueueKey)) changed |= read_true_keys(model.queue, doc, *queue);
  if (auto settings = map_under(doc, *root, kSettingsKey))
    changed |= read_settings(model.settings, doc, *settings);
  return changed;
}

}  // namespace orba

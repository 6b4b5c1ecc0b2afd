#pragma once
// Small hand-made models for the screen tests: two channels, three videos, no history, queue or
// subscriptions unless a test adds them.

#include <string>

#include <vector>

#include "src/model/model.h"
#include "src/widgets/mod.h"
#include "vesk/ui/widgets/scrollable.h"

namespace orba_test {

inline orba::Video test_video(std::string id, std::string title, std::string channel_id, std::string channel_name,
                              std::uint64_t views) {
  orba::Video v;
  v.id = id;
  v.title = std::move(title);
  v.channel_id = std::move(channel_id);
  v.channel_name = std::move(channel_name);
  v.channel_seed = v.channel_id;
  v.views = views;
  v.published = "1 week ago";
  v.duration = 300;
  v.description = "About " + id;
  v.likes = 40;
  v.seed = id;
  v.category = "Music";
  return v;
}

inline orba::Channel test_channel(std::string id, std::string name, std::string handle) {
  orba::Channel c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.handle = std::move(handle);
  c.subscribers = 12'000;
  c.seed = c.id;
  return c;
}

// A list of Flex values (an initializer list would copy them).
template <class... F>
std::vector<orba::Flex> flex_list(F&&... items) {
  std::vector<orba::Flex> out;
  (out.push_back(std::forward<F>(items)), ...);
  return out;
}

// The page column inside a screen's scroll view.
inline orba::Flex& page_of(vesk_ui::Scrollable& scroll) { return dynamic_cast<orba::Flex&>(*scroll.children_mut().at(0)); }

inline orba::AppModel screen_model() {
  orba::AppModel m;
  m.channels = {test_channel("UCa", "Alpha Channel", "@alpha"), test_channel("UCb", "Beta Channel", "@beta")};
  m.videos = {test_video("vid_a1", "Original title", "UCa", "Alpha Channel", 500),
              test_video("vid_b1", "Second video", "UCb", "Beta Channel", 9000),
              test_video("vid_a2", "Third video", "UCa", "Alpha Channel", 500)};
  return m;
}

}  // namespace orba_test

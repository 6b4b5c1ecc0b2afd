#pragma once
// The application's reader of the shared library document: reads it into the model on each
// frame unless nothing could have changed since the last read, and keeps the subscriptions the
// model was built with when the document's first write of them would drop them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/automerge/types.h"
#include "src/model/settings.h"

namespace automerge {
class AutoCommit;
}
namespace vesk_actions {
class ActionHost;
}

namespace orba {

struct AppModel;

// What the last read of the shared library document left in the model, and the document's
// heads then. While both still hold, reading again could change nothing, so an idle frame
// skips the read.
struct SharedReadMemo {
  const automerge::AutoCommit* document = nullptr;
  std::vector<automerge::ChangeHash> heads;
  std::vector<std::string> video_ids;  // the likes read depend on which videos the model holds
  std::vector<std::string> liked_videos;
  std::vector<std::string> subscriptions;
  std::map<std::string, std::int64_t> subscription_times;
  std::vector<std::string> queue;
  std::map<std::string, bool> comment_likes;
  AppSettings settings;
};

class SharedLibraryReader {
 public:
  // Reads the document into `m`; true when the model changed. The shown subscriptions are
  // written first when needed (see the .cpp), as actions on `host`.
  bool read(automerge::AutoCommit& document, AppModel& m, vesk_actions::ActionHost& host);

 private:
  void adopt_shown_subscriptions(automerge::AutoCommit& document, const AppModel& m, vesk_actions::ActionHost& host);

  std::optional<SharedReadMemo> memo_;
  // The document held no subscriptions at the last read, so the model's list is the one it
  // was built with (the sample catalogue's, a preset's).
  bool subscriptions_unwritten_ = false;
};

}  // namespace orba

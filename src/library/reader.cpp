// Reading the shared library document into the model, skipped while nothing could change.
#include "src/library/reader.h"

#include <algorithm>
#include <utility>

#include "lib/automerge/document.h"
#include "src/actions/typed_dispatch.h"
#include "src/library/read.h"
#include "src/model/model.h"

namespace orba {

namespace {

bool same_video_ids(const std::vector<Video>& videos, const std::vector<std::string>& ids) {
  return std::ranges::equal(videos, ids, [](const Video& v, const std::string& id) { return v.id == id; });
}

}  // namespace

// Until the document holds a subscription, the model shows the list it was built with (the
// sample catalogue's). The first write of the section, from any control, the palette or a
// device-sync import, leaves the document with that one entry, and reading it would replace
// the list the user was looking at. So the shown entries that write did not mention are
// written too, before the read: what the user saw stays theirs, also after a restart.
void SharedLibraryReader::adopt_shown_subscriptions(automerge::AutoCommit& document, const AppModel& m,
                                                    vesk_actions::ActionHost& host) {
  const auto section = shared_section(document, kSubscriptionsKey);
  const bool first_write = section && subscriptions_unwritten_;
  subscriptions_unwritten_ = !section;
  if (!first_write) return;
  for (const std::string& id : m.subscriptions) {
    if (bool_under(document, *section, id)) continue;  // the write's own choice stands
    const OrbaAction action(OrbaAction::SetSubscription{id, true});
    dispatch_with_context(host, document, kOrbaActionKind, action,
                          action_context_for(kOrbaApplicationId, kOrbaContextLabel, action));
  }
}

bool SharedLibraryReader::read(automerge::AutoCommit& document, AppModel& m, vesk_actions::ActionHost& host) {
  adopt_shown_subscriptions(document, m, host);
  // Reading a large document costs far more than a frame should; it is skipped when the
  // document has not changed and the model still holds what the last read left and read from
  // (so a preset's new model, new videos, or an optimistic change the document refused are
  // still read over).
  const bool settled = document.pending_ops() == 0;
  std::vector<automerge::ChangeHash> heads;
  if (settled) heads = document.get_heads();
  if (settled && memo_ && memo_->document == &document && memo_->heads == heads &&
      memo_->liked_videos == m.liked_videos && memo_->subscriptions == m.subscriptions &&
      memo_->subscription_times == m.subscription_times && memo_->queue == m.queue &&
      memo_->comment_likes == m.comment_likes && memo_->settings == m.settings && same_video_ids(m.videos, memo_->video_ids)) {
    return false;
  }
  const bool changed = load_shared_library_state(m, document);
  if (!settled) {
    memo_.reset();
    return changed;
  }
  SharedReadMemo memo{&document,       std::move(heads), {},       m.liked_videos, m.subscriptions,
                      m.subscription_times, m.queue,           m.comment_likes, m.settings};
  memo.video_ids.reserve(m.videos.size());
  for (const Video& v : m.videos) memo.video_ids.push_back(v.id);
  memo_ = std::move(memo);
  return changed;
}

}  // namespace orba

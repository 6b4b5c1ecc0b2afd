/*
 * Instantiates the comments reply's decoders once and reads a decoded reply: mutations() reaches
 * the entity mutations through the optional framework updates, and warnings_of copies the warnings
 * out of each lenient list in turn.
 */
#include "quarnet/src/client/response/comments.h"

namespace quarnet::response {

template std::expected<Decoded<VideoComments>, DecodeError> decode_text<VideoComments>(json::Input);
template std::expected<Decoded<CommentsContItem>, DecodeError> decode_text<CommentsContItem>(json::Input);
template std::expected<Decoded<CommentListItem>, DecodeError> decode_text<CommentListItem>(json::Input);

const FrameworkUpdateMutations& VideoComments::mutations() const noexcept {
  // A static empty set lets a reply without framework updates still answer by reference, so
  // warnings_of reads the mutations without a check.
  static const FrameworkUpdateMutations kNone;
  return framework_updates ? framework_updates->entity_batch_update.mutations : kNone;
}

std::expected<Decoded<VideoComments>, DecodeError> decode_video_comments(json::Input body) {
  return response::decode_text<VideoComments>(body);
}

std::vector<std::string> warnings_of(const VideoComments& reply) {
  std::vector<std::string> out;
  const auto& endpoints = reply.on_response_received_endpoints;
  out.insert(out.end(), endpoints.warnings.begin(), endpoints.warnings.end());
  for (const auto& endpoint : endpoints.items) {
    const auto& items = endpoint.append_continuation_items_action.continuation_items;
    out.insert(out.end(), items.warnings.begin(), items.warnings.end());
  }
  const auto& mutations = reply.mutations();
  out.insert(out.end(), mutations.warnings.begin(), mutations.warnings.end());
  return out;
}

}  // namespace quarnet::response

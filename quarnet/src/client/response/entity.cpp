#include "quarnet/src/client/response/entity.h"

namespace quarnet::response {

template bool decode_record_entry<FrameworkUpdates>(Element, FrameworkUpdates&, Ctx&);
template std::expected<FrameworkUpdates, DecodeError> decode_text<FrameworkUpdates>(std::string_view);
template std::expected<EntityMutation, DecodeError> decode_text<EntityMutation>(std::string_view);

}  // namespace quarnet::response

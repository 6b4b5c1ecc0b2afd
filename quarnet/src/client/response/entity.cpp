/*
 * Instantiates the decoders of the entity-mutation records that entity.h declares extern, so other
 * files reuse these instantiations instead of making their own.
 */
#include "quarnet/src/client/response/entity.h"

template bool json::decode_record_entry<quarnet::response::FrameworkUpdates>(
    json::Element, quarnet::response::FrameworkUpdates&, json::Ctx&);

namespace quarnet::response {

template std::expected<Decoded<FrameworkUpdates>, DecodeError> decode_text<FrameworkUpdates>(json::Input);
template std::expected<Decoded<EntityMutation>, DecodeError> decode_text<EntityMutation>(json::Input);

}  // namespace quarnet::response

#pragma once
// The catalogue client's public model as JSON, every field present: absent values are null,
// tokens "present" or null, picture lists by their length, rich text as its plain text.

#include <string>
#include <vector>

#include "lib/json/write.h"
#include "quarnet/src/client/model.h"

namespace quarnet_map {

void write(json::Writer& w, const quarnet::SearchResult& v);
void write(json::Writer& w, const std::vector<quarnet::VideoItem>& v);
void write(json::Writer& w, const quarnet::VideoDetails& v);
void write(json::Writer& w, const quarnet::Paginator<quarnet::Comment>& v);
void write(json::Writer& w, const quarnet::Channel& v);
void write(json::Writer& w, const quarnet::Playlist& v);

}  // namespace quarnet_map

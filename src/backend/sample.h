#pragma once
// The offline sample catalogue, and a backend that answers from one model without network.

#include <memory>
#include <string>

#include "src/backend/backend.h"
#include "src/model/model.h"

namespace orba {

// The status label of the sample catalogue.
inline constexpr std::string_view kSampleStatusLabel = "offline — sample data";

// A complete, believable model without network: 6 channels, 12 videos with skip segments and
// comments, 3 subscriptions, 2 history entries and 5 dislike counts; no playlists. Every call
// builds a fresh copy.
AppModel sample_catalogue();

// Answers searches, videos, channels, related videos and trending from its own model's lists;
// never changes the model. Playlists, comments, playback and the rest are the defaults.
class SampleBackend final : public Backend {
 public:
  explicit SampleBackend(AppModel model) : model_(std::move(model)) {}
  // Over the sample catalogue.
  static std::unique_ptr<SampleBackend> create();

  const AppModel& model() const noexcept { return model_; }

  std::string name() const override;
  CatalogueAnswer search(std::string_view query) override;
  CatalogueAnswer video(std::string_view video_id) override;
  CatalogueAnswer channel(std::string_view channel_id) override;
  CatalogueAnswer related(std::string_view video_id) override;
  // Every video, most viewed first; equal counts keep model order.
  CatalogueAnswer trending() override;

 private:
  AppModel model_;
};

}  // namespace orba

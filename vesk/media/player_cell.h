#pragma once
// `PlayerCell`: the one shared home of the application's `VideoPlayer`. The root widget holds a
// handle, and so does every player host a screen builds, so the player (and its playback) outlives
// each rebuilt tree.
//
// Single-thread, not locked: borrows are checked at run time instead. Any number of shared
// borrows may be out at once, or one exclusive borrow and nothing else. A borrow that conflicts
// stops the program with a message naming the caller's source location and where the
// outstanding exclusive borrow was taken: it is a broken invariant (the frame loop never nests
// these calls), not a condition to recover from.
//
//   auto player = vesk::media::PlayerCell::make(VideoPlayer().with_engine(std::move(engine)));
//   player->borrow_mut()->play();                 // exclusive, for this statement only
//   bool playing = player->borrow()->is_playing();  // shared
//
// Hold a borrow only for the length of one call; never keep one across frames.

#include <cstdint>
#include <memory>
#include <source_location>
#include <utility>

#include "vesk/media/video_player.h"

namespace vesk::media {

class PlayerCell {
 public:
  // A shared borrow: reading the player.
  class Ref {
   public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    ~Ref();
    const VideoPlayer& operator*() const noexcept { return cell_->player_; }
    const VideoPlayer* operator->() const noexcept { return &cell_->player_; }

   private:
    friend class PlayerCell;
    explicit Ref(const PlayerCell* cell) noexcept : cell_(cell) {}
    const PlayerCell* cell_;
  };

  // The exclusive borrow: changing the player.
  class RefMut {
   public:
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    RefMut(RefMut&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
    RefMut& operator=(RefMut&&) = delete;
    ~RefMut();
    VideoPlayer& operator*() const noexcept { return cell_->player_; }
    VideoPlayer* operator->() const noexcept { return &cell_->player_; }

   private:
    friend class PlayerCell;
    explicit RefMut(PlayerCell* cell) noexcept : cell_(cell) {}
    PlayerCell* cell_;
  };

  explicit PlayerCell(VideoPlayer player) : player_(std::move(player)) {}
  // A new cell behind a shared handle.
  static std::shared_ptr<PlayerCell> make(VideoPlayer player = VideoPlayer());
  PlayerCell(const PlayerCell&) = delete;
  PlayerCell& operator=(const PlayerCell&) = delete;

  // Stops the program while the player is exclusively borrowed.
  Ref borrow(std::source_location caller = std::source_location::current()) const;
  // Stops the program while the player is borrowed at all.
  RefMut borrow_mut(std::source_location caller = std::source_location::current());

  bool is_borrowed_mut() const noexcept { return borrows_ < 0; }
  // Shared borrows out now.
  std::uint32_t shared_borrows() const noexcept { return borrows_ > 0 ? static_cast<std::uint32_t>(borrows_) : 0; }

 private:
  [[noreturn]] void conflict(const char* wanted, std::source_location caller) const;

  VideoPlayer player_;
  // > 0: that many shared borrows; -1: one exclusive borrow; 0: free.
  mutable std::int64_t borrows_ = 0;
  // Where the exclusive borrow out now was taken.
  std::source_location exclusive_at_;
};

// The handle the root and the player hosts share.
using SharedPlayer = std::shared_ptr<PlayerCell>;

}  // namespace vesk::media

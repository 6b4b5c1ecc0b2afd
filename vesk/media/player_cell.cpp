/*
 * Runtime borrow checking for the shared player: borrow and borrow_mut adjust one counter, the
 * guards' destructors undo it, and any conflicting request prints both source locations to stderr
 * and aborts instead of returning.
 */
#include "vesk/media/player_cell.h"

#include <cstdio>
#include <cstdlib>

namespace vesk::media {

std::shared_ptr<PlayerCell> PlayerCell::make(VideoPlayer player) {
  return std::make_shared<PlayerCell>(std::move(player));
}

PlayerCell::Ref PlayerCell::borrow(std::source_location caller) const {
  if (borrows_ < 0) conflict("a shared", caller);
  ++borrows_;
  return Ref(this);
}

PlayerCell::RefMut PlayerCell::borrow_mut(std::source_location caller) {
  // Any nonzero count refuses: -1 means an exclusive borrow is out, a positive value means shared
  // ones are.
  if (borrows_ != 0) conflict("an exclusive", caller);
  borrows_ = -1;
  exclusive_at_ = caller;
  return RefMut(this);
}

PlayerCell::Ref::~Ref() {
  if (cell_) --cell_->borrows_;
}

PlayerCell::RefMut::~RefMut() {
  // Setting 0 is enough because an exclusive borrow is always the only one; a moved-from guard
  // holds a null cell and changes nothing.
  if (cell_) cell_->borrows_ = 0;
}

void PlayerCell::conflict(const char* wanted, std::source_location caller) const {
  if (borrows_ < 0) {
    std::fprintf(stderr,
                 "player cell: %s borrow at %s:%u (%s) while it is exclusively borrowed at %s:%u (%s)\n", wanted,
                 caller.file_name(), static_cast<unsigned>(caller.line()), caller.function_name(),
                 exclusive_at_.file_name(), static_cast<unsigned>(exclusive_at_.line()),
                 exclusive_at_.function_name());
  } else {
    std::fprintf(stderr, "player cell: %s borrow at %s:%u (%s) while %lld shared borrows are out\n", wanted,
                 caller.file_name(), static_cast<unsigned>(caller.line()), caller.function_name(),
                 static_cast<long long>(borrows_));
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace vesk::media

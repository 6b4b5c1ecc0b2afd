#pragma once
// A stop token set as soon as either of two others is: the end of a piece of work that stops
// with its owner and with what it serves (a page, a request), whichever goes first.

#include <stop_token>

namespace vesk {

class EitherStop {
 public:
  // Either token may have no stop state (a default token): it then never sets this one.
  EitherStop(const std::stop_token& a, const std::stop_token& b) : on_a_(a, End{&ends_}), on_b_(b, End{&ends_}) {}
  EitherStop(const EitherStop&) = delete;
  EitherStop& operator=(const EitherStop&) = delete;

  std::stop_token token() const { return ends_.get_token(); }

 private:
  struct End {
    std::stop_source* ends;
    void operator()() const { (void)ends->request_stop(); }
  };
  std::stop_source ends_;
  std::stop_callback<End> on_a_;  // after ends_: removed before it goes
  std::stop_callback<End> on_b_;
};

}  // namespace vesk

#pragma once
// The clipboard as widgets reach it through the event context. The window supplies the
// system's; tests and offscreen runs use a clipboard in memory.

#include <optional>
#include <string>
#include <string_view>

namespace vesk_ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; nothing when it holds none.
  virtual std::optional<std::string> text() = 0;
  virtual void set_text(std::string_view text) = 0;
};

class MemoryClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override { return text_; }
  void set_text(std::string_view text) override { text_ = std::string(text); }

 private:
  std::optional<std::string> text_;
};

}  // namespace vesk_ui

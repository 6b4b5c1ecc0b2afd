// The settings page's pairing-invite field in a real window on a private X server: a whole
// invite pasted from the real clipboard lands in the device-sync handle's buffer, the rebuilt
// field shows it, taking it empties the buffer, and the invite shows up in no log line (at
// DEBUG), saved field state, text review or accessibility value.

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/model/model.h"
#include "src/screens/settings.h"
#include "src/sync/handle.h"
#include "tests/support/log_capture.h"
#include "tests/support/paths.h"
#include "tests/support/sdl_click.h"
#include "tests/support/window_tree.h"
#include "tests/support/window_xvfb.h"
#include "vesk/core/log.h"
#include "vesk/ui/launch.h"
#include "vesk/ui/theme.h"
#include "vesk/ui/tree_walk.h"
#include "vesk/ui/widgets/text_input.h"

namespace orba_test {
namespace {

using namespace orba;

constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::size_t kInviteBytes = 16'384;
// Distinctive enough that a stray copy anywhere is found.
constexpr std::string_view kMarker = "S3CRETPAIRINGCODE";

// "grayjay://" and base64-like characters with the marker inside, 16,384 bytes in all.
std::string long_invite() {
  std::string invite = "grayjay://";
  invite += kMarker;
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; invite.size() < kInviteBytes; ++i) invite += alphabet[(i * 7 + 3) % alphabet.size()];
  return invite;
}

// The clipboard's form: line breaks around and inside, as a copy out of a wrapped text gives.
std::string wrapped(std::string_view invite) {
  std::string out = "\r\n";
  for (std::size_t i = 0; i < invite.size(); i += 76) {
    out += invite.substr(i, 76);
    out += "\n";
  }
  return out;
}

void push_sdl(SDL_Event e) { ASSERT_EQ(orba_test::push_sdl_event(e), 1) << orba_test::window_sdl().get_error(); }

void click_at(double x, double y) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = static_cast<Sint32>(x);
  move.motion.y = static_cast<Sint32>(y);
  push_sdl(move);
  for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<Sint32>(x);
    e.button.y = static_cast<Sint32>(y);
    push_sdl(e);
  }
}

void paste_shortcut() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_v;
  e.key.keysym.scancode = SDL_SCANCODE_V;
  e.key.keysym.mod = KMOD_LCTRL;
  push_sdl(e);
}

vesk_ui::TextInput* invite_field(TestRoot& root) {
  if (!root.child) return nullptr;
  return dynamic_cast<vesk_ui::TextInput*>(vesk_ui::find_by_id(*root.child, kInviteFieldId));
}

TEST(InviteFieldWindow, PastedInviteReachesTheBufferAndNothingElse) {
  if (auto why = Xvfb::unavailable()) ORBA_MISSING(*why);
  Xvfb server;
  ASSERT_TRUE(server.running());
  server.use();

  // Every target that could write a line, at DEBUG.
  std::vector<std::unique_ptr<LogCapture>> captures;
  for (const char* target : {"orba::app", "orba::sync", "vesk::ui", "vesk::actions", "vesk::text"}) {
    vesk::log(target)->set_level(spdlog::level::debug);
    captures.push_back(std::make_unique<LogCapture>(target));
  }

  DeviceSyncHandle handle = demo_device_sync_state(kNow);
  const std::string invite = long_invite();
  ASSERT_EQ(invite.size(), kInviteBytes);
  AppModel model;
  ActionQueue queue;
  // The page scrolled as the device-sync preset scrolls it, so the field is in view.
  auto offset = std::make_shared<vesk_ui::ScrollOffset>();
  offset->y = 930;
  TestRoot* root = nullptr;

  struct Seen {
    std::string buffer_after_paste;
    std::string field_after_rebuild;
    std::optional<std::string> taken;
    std::string buffer_after_take;
    std::optional<std::string> trimmed;
    bool field_clean = true;
  } seen;

  vesk_ui::launch::LaunchDescription d;
  d.application_id = "dev.vesk.invite-test";
  d.make_app = [&]() -> std::unique_ptr<vesk_ui::Widget> {
    auto r = std::make_unique<TestRoot>([&]() -> std::unique_ptr<vesk_ui::Widget> {
      return std::make_unique<vesk_ui::Scrollable>(
          settings_screen(model, vesk_ui::Theme::dark(), queue, &handle.status, handle.pairing_invite,
                          [] { return kNow; })
              .with_persisted_offset(offset));
    });
    root = r.get();
    return r;
  };
  vesk_ui::launch::TestHook hook;
  hook.frames = 14;
  hook.on_frame = [&](const vesk_ui::LoopStats& s) {
    ASSERT_NE(root, nullptr);
    root->dirty = true;  // rebuild every frame, as the application does while things change
    vesk_ui::TextInput* field = invite_field(*root);
    ASSERT_NE(field, nullptr);
    switch (s.frames) {
      case 1: {
        const vesk_ui::Rect r = field->bounds();
        ASSERT_GT(r.width(), 0);
        click_at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        break;
      }
      case 3:
        ASSERT_TRUE(field->is_focused());
        ASSERT_EQ(orba_test::window_sdl().set_clipboard_text(wrapped(invite).c_str()), 0)
            << orba_test::window_sdl().get_error();
        paste_shortcut();
        break;
      case 6:
        seen.buffer_after_paste = handle.pairing_invite->read();
        seen.field_after_rebuild = std::string(field->text());
        // What a field could let out: saved state, text review, accessibility value.
        if (auto state = field->get_state(); state && state->data.find(kMarker) != std::string::npos) {
          seen.field_clean = false;
        }
        if (field->text_review() || (field->accessibility() && field->accessibility()->value)) seen.field_clean = false;
        seen.taken = std::string(take_pairing_invite(handle).view());
        seen.buffer_after_take = handle.pairing_invite->read();
        // A short invite with spaces round it comes back trimmed.
        ASSERT_EQ(orba_test::window_sdl().set_clipboard_text("  grayjay://short-invite  "), 0)
            << orba_test::window_sdl().get_error();
        paste_shortcut();
        break;
      case 10: seen.trimmed = std::string(take_pairing_invite(handle).view()); break;
      default: break;
    }
  };
  d.test_hook = hook;
  const auto ran = vesk_ui::launch::run_with(std::move(d), {"test", "--window-size", "1280x860"});
  ASSERT_TRUE(ran) << ran.error().debug();

  // Compared without printing: a failure must not spill 16 KiB of invite into the log.
  EXPECT_EQ(seen.buffer_after_paste.size(), kInviteBytes) << "line breaks stripped, nothing cut";
  EXPECT_TRUE(seen.buffer_after_paste == invite);
  EXPECT_TRUE(seen.field_after_rebuild == invite) << "the rebuilt field reads the buffer";
  EXPECT_TRUE(seen.field_clean);
  EXPECT_TRUE(seen.taken == invite);
  EXPECT_EQ(seen.buffer_after_take, "");
  EXPECT_TRUE(seen.trimmed == "grayjay://short-invite") << "size " << seen.trimmed.value_or("").size();
  EXPECT_EQ(handle.pairing_invite->read(), "");

  for (const auto& capture : captures) {
    for (const LoggedLine& line : capture->lines()) {
      EXPECT_EQ(line.message.find(kMarker), std::string::npos) << line.message.substr(0, 200);
      EXPECT_EQ(line.message.find("short-invite"), std::string::npos) << line.message.substr(0, 200);
    }
  }
}

}  // namespace
}  // namespace orba_test

// What a fresh profile shows (the sample catalogue's subscriptions and watch history) stays
// after the user's first change and after a restart: the launch factory's application in a
// frame loop, on the platform's persisted shared document and the owner's history file, each
// test in folders of its own. None of it reaches the live application started on the same
// folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/actions/registry.h"
#include "src/actions/typed_dispatch.h"
#include "src/app/texts.h"
#include "src/history/document.h"
#include "src/library/read.h"
#include "src/modes/launch.h"
#include "src/screens/watch.h"
#include "tests/src/modes/private_home.h"
#include "tests/support/scoped_env.h"
#include "vesk/actions/registry.h"
#include "vesk/core/atomic_file.h"
#include "vesk/core/clock.h"
#include "vesk/persist/persist.h"
#include "vesk/ui/frame_loop.h"
#include "vesk/ui/tree_walk.h"
#include "src/widgets/mod.h"

namespace orba {
namespace {

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new orba_test::PrivateHome);

// The XDG folders of one test: a profile nobody used yet. The previous values come back after.
class FreshProfile {
 public:
  FreshProfile() {
    for (const char* var : kVars) {
      const auto path = dir_ / var;
      std::filesystem::create_directories(path);
      vars_.push_back(std::make_unique<orba_test::ScopedEnv>(var, path.string()));
    }
  }

 private:
  static constexpr const char* kVars[] = {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};
  orba_test::TempDir dir_;
  std::vector<std::unique_ptr<orba_test::ScopedEnv>> vars_;
};

// Opens the shared document on the run's clock (in place of the launcher's opener).
using DocumentOpen = std::function<std::unique_ptr<vesk_ui::SharedDocument>(const vesk::Clock&)>;

// One run of the program: "orba --route ROUTE" from the launch factory, the shared document
// from the launcher's opener (or `open`), frames from a frame loop. Dropping it ends the run.
struct Session {
  vesk::ManualClock clock;
  std::unique_ptr<vesk_ui::SharedDocument> document;
  vesk_actions::ActionRegistry registry;
  OrbaApp* app = nullptr;
  std::unique_ptr<vesk_ui::FrameLoop> loop;

  explicit Session(const std::string& route, const DocumentOpen& open = {}) {
    const auto d = launch_description();
    auto args = vesk_ui::launch::parse_args({"orba", "--route", route}, d.flags, d.value_options);
    EXPECT_TRUE(args);
    if (open) {
      document = open(clock);
    } else {
      // The document the launcher opens for these arguments.
      auto opened = vesk_ui::launch::open_document_for(d, *args);
      EXPECT_TRUE(opened && *opened);
      document = std::move(**opened);
    }
    auto made = d.make_launched_app(*args);
    EXPECT_TRUE(made);
    app = dynamic_cast<OrbaApp*>(made->get());
    EXPECT_NE(app, nullptr);
    register_orba_action_kind(registry);
    loop = std::make_unique<vesk_ui::FrameLoop>(std::move(*made), clock);
    loop->set_registry(&registry);
    loop->set_document(document.get());
    loop->set_viewport(1280, 800, 1.0);
    loop->run_frame();
  }

  // Focuses the control with this id and presses Enter, as the keyboard would.
  void press(std::string_view id) {
    auto* control = dynamic_cast<Flex*>(vesk_ui::find_by_id(*app, id));
    ASSERT_NE(control, nullptr) << id;
    control->set_focus(true);
    loop->dispatch({vesk_ui::ev::KeyDown{vesk_ui::Key{vesk_ui::NamedKey::Enter}, false}, {}});
    loop->run_frame();
    loop->run_frame();
  }
  void run(AppAction action) {
    push_app_action(app->actions(), std::move(action));
    loop->dispatch({vesk_ui::ev::FocusLost{}, {}});
    loop->run_frame();
  }
  // An action as the palette or another surface of the platform dispatches it: on the shared
  // document, past the root's own controls.
  void dispatch_on_document(const OrbaAction& action) {
    ASSERT_TRUE(dispatch_typed_entry(app->document_host(), *document->doc(), kOrbaActionKind, action,
                                     action_context_for(kOrbaApplicationId, kOrbaContextLabel, action)));
    loop->run_frame();
  }
};

using Ids = std::vector<std::string>;

Ids sorted(Ids ids) {
  std::ranges::sort(ids);
  return ids;
}

TEST(FreshProfile, SubscriptionsShownBeforeTheFirstChangeStay) {
  const Ids sample = {"ch_circuit", "ch_orbit", "ch_tempo"};
  const struct {
    std::string name;
    std::function<void(Session&)> change;
    Ids after;
  } cases[] = {
      {"Subscribe on the Sourdough video's page",
       [](Session& run) {
         run.run(AppAction::OpenVideo{"vid_sourdough"});
         run.press(kSubscribeButtonId);
       },
       {"ch_circuit", "ch_kiln", "ch_orbit", "ch_tempo"}},
      {"Unsubscribe from the palette", [](Session& run) { run.dispatch_on_document(OrbaAction::SetSubscription{"ch_orbit", false}); },
       {"ch_circuit", "ch_tempo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProfile profile;
    {
      Session first("subs");
      EXPECT_EQ(sorted(first.app->model().subscriptions), sample);
      c.change(first);
      EXPECT_EQ(sorted(first.app->model().subscriptions), c.after);
    }
    Session restarted("subs");
    EXPECT_EQ(sorted(restarted.app->model().subscriptions), c.after);
  }
}

TEST(FreshProfile, HistoryShownBeforeTheFirstChangeStays) {
  const Ids sample = {"vid_orbit_math", "vid_sourdough"};
  const struct {
    std::string name;
    AppAction change;
    Ids after;  // newest first
  } cases[] = {
      {"open another video", AppAction::OpenVideo{"vid_mars_landing"},
       {"vid_mars_landing", "vid_orbit_math", "vid_sourdough"}},
      {"open a video the list holds", AppAction::OpenVideo{"vid_sourdough"}, {"vid_sourdough", "vid_orbit_math"}},
      {"clear", AppAction::ClearHistory{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProfile profile;
    {
      Session first("history");
      EXPECT_EQ(first.app->model().history, sample);
      first.run(c.change);
      EXPECT_EQ(first.app->model().history, c.after);
    }
    Session restarted("history");
    EXPECT_EQ(restarted.app->model().history, c.after);
  }
}

// The offline sample (`make run`, every preset) keeps what is done in it in a folder of its
// own: the live application started afterwards on the same folders, as the launcher builds it
// (the application factory on the launcher's document), holds none of its subscriptions or
// history, so device sync never sends them either.
TEST(FreshProfile, TheSampleKeepsItsStateApartFromTheLiveApplication) {
  FreshProfile profile;
  const orba_test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");  // device sync of the live start stays off
  {
    Session sample("home");
    sample.run(AppAction::OpenVideo{"vid_sourdough"});
    sample.press(kSubscribeButtonId);
    EXPECT_EQ(sorted(sample.app->model().subscriptions), (Ids{"ch_circuit", "ch_kiln", "ch_orbit", "ch_tempo"}));
  }
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  EXPECT_TRUE(std::filesystem::exists(data / "vesk" / "orba" / "sample" / "library.automerge"));
  EXPECT_TRUE(std::filesystem::is_directory(data / "vesk" / "orba" / "sample" / "history"));

  const auto d = launch_description();
  auto args = vesk_ui::launch::parse_args({"orba"}, d.flags, d.value_options);
  ASSERT_TRUE(args);
  ASSERT_FALSE(vesk_ui::launch::uses_launch_factory(d, *args));
  auto opened = vesk_ui::launch::open_document_for(d, *args);
  ASSERT_TRUE(opened && *opened);
  AppModel library = initial_model();
  load_shared_library_state(library, *(**opened)->doc());
  EXPECT_EQ(library.subscriptions, Ids{});

  auto made = d.make_app();
  auto* live = dynamic_cast<OrbaApp*>(made.get());
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(live->live());
  const auto history = owner_visible_history(live->history_store_mut());
  EXPECT_TRUE(!history || history->empty()) << history->begin()->first;
  EXPECT_FALSE(std::filesystem::exists(data / "vesk" / "orba" / "history")) << "nothing written for the live owner";
}

// A library save that failed is tried again when its back-off ends, without any input: in the
// offline sample too (which has no worker to wake it), "Library not saved" goes by itself once
// the disk takes the file again.
TEST(FreshProfile, AFailedLibrarySaveIsTriedAgainWithoutInput) {
  FreshProfile profile;
  bool disk_full = true;
  Session run("home", [&disk_full](const vesk::Clock& clock) {
    vesk::persist::Options options;
    options.app_id = std::string(kApplicationId);
    options.data_home = vesk::persist::data_home(vesk::persist::process_env());
    options.clock = &clock;
    options.subfolder = std::string(kSampleStateFolder);
    options.write = [&disk_full](const std::filesystem::path& path, std::string_view bytes,
                                 mode_t mode) -> std::expected<void, vesk::IoError> {
      if (disk_full) return std::unexpected(vesk::IoError{ENOSPC, "write " + path.string()});
      return vesk::write_creating_parent_with_mode(path, bytes, mode);
    };
    return std::make_unique<vesk::persist::Store>(vesk::persist::open_with(options));
  });
  const auto settle = [&run] {
    for (int i = 0; i < 10 && run.loop->step(); ++i) {
    }
  };
  run.dispatch_on_document(OrbaAction::SetSubscription{"ch_kiln", true});
  settle();
  ASSERT_EQ(run.app->model().library_problem, std::string(kLibrarySaveRetrying));
  ASSERT_FALSE(run.app->has_fetch_worker()) << "nothing else wakes the loop";

  disk_full = false;
  EXPECT_FALSE(run.loop->step()) << "not before the back-off ends";
  const auto wake = run.loop->next_wake();
  ASSERT_TRUE(wake) << "the loop waits for the retry";
  ASSERT_GT(*wake, run.clock.now());
  EXPECT_LE(*wake - run.clock.now(), std::chrono::seconds(2));
  run.clock.advance(*wake - run.clock.now());
  EXPECT_TRUE(run.loop->step());
  settle();
  EXPECT_EQ(run.app->model().library_problem, std::nullopt);
  EXPECT_EQ(run.document->save_state(), vesk_ui::DocumentSaveState::Saved);
  EXPECT_FALSE(run.loop->next_wake()) << "nothing more to wait for";
}

}  // namespace
}  // namespace orba

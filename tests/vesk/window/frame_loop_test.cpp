// The frame loop without a window: the order of a frame, when frames and idle ticks run (and
// when nothing runs), control invocations, the shared document, focus, tooltips, cursors, and
// an orderly shutdown.

#include "vesk/ui/frame_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <deque>
#include <thread>

#include "tests/support/long_texts.h"
#include "tests/support/window_tree.h"
#include "vesk/actions/registry.h"
#include "vesk/ui/instant.h"
#include "vesk/core/shared_document.h"
#include "vesk/ui/tree_walk.h"
#include "vesk/ui/widgets/text.h"
#include "vesk/ui/widgets/text_input.h"

namespace vesk_ui {
namespace {

using namespace std::chrono_literals;
using orba_test::LoopHarness;
using orba_test::TestBox;

using Log = std::vector<std::string>;

// A root that writes down what the loop asks of it.
struct Recorder : Widget {
  Log* log;
  automerge::AutoCommit* seen_document = nullptr;
  DocumentSaveState seen_save_state = DocumentSaveState::Saved;
  const vesk_actions::ActionRegistry* seen_registry = nullptr;
  bool dirty_next = false;
  int dirty_after_apply = 0;
  bool idle = false, animating = false, measure = false;
  std::optional<Instant> deadline;
  std::deque<ControlInvocation> invocations;
  Rect rect;

  explicit Recorder(Log* l) : log(l) {}
  ~Recorder() override { log->push_back("root dropped"); }

  void sync(State&, SyncCtx& ctx) override {
    log->push_back("sync");
    seen_document = ctx.document;
    seen_save_state = ctx.document_state;
  }
  bool take_structure_dirty() override {
    log->push_back("take");
    return std::exchange(dirty_next, false);
  }
  layout::NodeId build_layout(LayoutCtx& ctx) override {
    log->push_back("build");
    layout::Style s;
    s.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
    return ctx.tree.new_leaf(s);
  }
  void apply_layout(const layout::Tree& tree, layout::NodeId node, double, double) override {
    log->push_back("apply");
    const auto l = tree.layout(node);
    rect = {0, 0, l->size.width, l->size.height};
    if (dirty_after_apply > 0) {
      --dirty_after_apply;
      dirty_next = true;
    }
  }
  void draw(Scene&, const Theme&, TextRenderer&, State&, const DrawCtx&) override { log->push_back("draw"); }
  void mark_drawn() override { log->push_back("mark_drawn"); }
  void refresh_control_action_availability(const AvailabilityCtx& ctx) override {
    log->push_back("refresh");
    seen_registry = ctx.registry;
  }
  std::optional<ControlInvocation> take_control_invocation() override {
    if (invocations.empty()) return std::nullopt;
    auto i = invocations.front();
    invocations.pop_front();
    return i;
  }
  std::string_view type_name() const override { return "Recorder"; }
  Rect bounds() const override { return rect; }
  bool needs_idle_sync() const override { return idle; }
  bool needs_animation_frame() const override { return animating; }
  std::optional<Instant> next_wake_deadline() const override { return deadline; }
  bool layout_needs_measure() const override { return measure; }
};

struct FakeDocument : SharedDocument {
  Log* log;
  int token = 0;
  explicit FakeDocument(Log* l) : log(l) {}
  automerge::AutoCommit* doc() override { return reinterpret_cast<automerge::AutoCommit*>(&token); }
  DocumentSaveState state = DocumentSaveState::Saved;
  DocumentSaveState after_save = DocumentSaveState::Saved;
  void save_if_changed() override {
    log->push_back("save");
    state = after_save;
  }
  DocumentSaveState save_state() const noexcept override { return state; }
};

struct RecorderLoop {
  Log log;
  vesk::ManualClock clock;
  FakeDocument document{&log};
  Recorder* root;
  FrameLoop loop;

  RecorderLoop() : root(new Recorder(&log)), loop(std::unique_ptr<Widget>(root), clock) {
    loop.set_document(&document);
    loop.set_viewport(800, 600, 1.0);
  }
  Log take_log() { return std::exchange(log, {}); }
};

TEST(FrameLoop, OrderOfAFrame) {
  RecorderLoop r;
  r.loop.run_frame();
  EXPECT_EQ(r.take_log(), (Log{"sync", "take", "build", "apply", "take", "draw", "mark_drawn", "refresh", "save"}));
  EXPECT_EQ(r.root->seen_document, r.document.doc());

  // Nothing changed: no rebuild and no layout pass, but placement and drawing as before.
  r.loop.run_frame();
  EXPECT_EQ(r.take_log(), (Log{"sync", "take", "apply", "take", "draw", "mark_drawn", "refresh", "save"}));
  EXPECT_EQ(r.loop.stats().layouts, 1u);
  r.root->measure = true;
  r.loop.run_frame();
  EXPECT_EQ(r.loop.stats().layouts, 2u);
  EXPECT_EQ(r.loop.stats().builds, 1u);
}

// apply_layout marking the root dirty is answered within the same frame; a root that never stops
// doing so is given its further passes at the animation rate, not in a busy loop.
TEST(FrameLoop, DirtyAfterApplyRebuildsAtOnce) {
  RecorderLoop r;
  r.root->dirty_after_apply = 1;
  r.loop.run_frame();
  EXPECT_EQ(r.loop.stats().builds, 2u);
  EXPECT_EQ(r.loop.stats().frames, 1u);

  // The first pass of a frame only rebuilds once apply_layout has asked for it.
  r.root->dirty_after_apply = 1000;
  r.loop.run_frame();
  EXPECT_EQ(r.loop.stats().builds, 2u + FrameLoop::kMaxPassesPerFrame - 1);
  EXPECT_EQ(r.loop.next_wake(), r.clock.now() + FrameLoop::kAnimationInterval);
}

// A save that fails (or comes right again) after a frame is news for the root: another frame
// follows at once, and its sync carries the document's save state.
TEST(FrameLoop, AChangeInTheDocumentsSaveStateBringsAFrame) {
  RecorderLoop r;
  r.loop.run_frame();
  EXPECT_EQ(r.loop.next_wake(), std::nullopt);
  for (const DocumentSaveState state : {DocumentSaveState::Retrying, DocumentSaveState::Saved}) {
    r.document.after_save = state;
    r.loop.run_frame();  // its save changes the state
    EXPECT_EQ(r.loop.next_wake(), r.clock.now());
    EXPECT_TRUE(r.loop.step());
    EXPECT_EQ(r.root->seen_save_state, state);
    EXPECT_EQ(r.loop.next_wake(), std::nullopt) << "the same state again: nothing more";
  }
}

TEST(FrameLoop, IdleWindowWaitsForInput) {
  RecorderLoop r;
  r.loop.run_frame();
  EXPECT_EQ(r.loop.next_wake(), std::nullopt);
  r.clock.advance(10s);
  EXPECT_FALSE(r.loop.step());
  EXPECT_EQ(r.loop.stats().frames, 1u);

  r.loop.dispatch(orba_test::move_to(10, 10));
  EXPECT_EQ(r.loop.next_wake(), r.clock.now());
  EXPECT_TRUE(r.loop.step());
  EXPECT_EQ(r.loop.stats().frames, 2u);
}

// A root waiting on workers gets idle ticks that sync without drawing, and a frame once its
// structure changes.
TEST(FrameLoop, IdleSyncTicksDrawOnlyOnChange) {
  RecorderLoop r;
  r.root->idle = true;
  r.loop.run_frame();
  r.take_log();
  const auto first = r.clock.now();
  EXPECT_EQ(r.loop.next_wake(), first + FrameLoop::kIdleSyncInterval);
  r.clock.advance(FrameLoop::kIdleSyncInterval - 1ms);
  EXPECT_FALSE(r.loop.step());
  r.clock.advance(1ms);
  EXPECT_FALSE(r.loop.step());
  EXPECT_EQ(r.take_log(), (Log{"sync", "take", "save"}));
  EXPECT_EQ(r.loop.stats().idle_ticks, 1u);
  EXPECT_EQ(r.loop.stats().frames, 1u);

  r.root->dirty_next = true;
  r.clock.advance(FrameLoop::kIdleSyncInterval);
  EXPECT_TRUE(r.loop.step());
  EXPECT_EQ(r.loop.stats().builds, 2u);
  EXPECT_EQ(r.loop.stats().frames, 2u);
}

TEST(FrameLoop, AnimationFramesAndWakeDeadlines) {
  RecorderLoop r;
  r.root->animating = true;
  r.loop.run_frame();
  EXPECT_EQ(r.loop.next_wake(), r.clock.now() + FrameLoop::kAnimationInterval);
  EXPECT_FALSE(r.loop.step());
  r.clock.advance(FrameLoop::kAnimationInterval);
  EXPECT_TRUE(r.loop.step());

  r.root->animating = false;
  r.root->deadline = add(to_instant(r.clock.now()), 250ms);
  r.loop.run_frame();
  EXPECT_EQ(r.loop.next_wake(), to_time_point(*r.root->deadline));
  r.clock.advance(249ms);
  EXPECT_FALSE(r.loop.step());
  r.root->deadline.reset();
  r.clock.advance(1ms);
  EXPECT_TRUE(r.loop.step());
  EXPECT_EQ(r.loop.next_wake(), std::nullopt);
}

TEST(FrameLoop, ControlInvocationsGoToTheSinkEachFrame) {
  RecorderLoop r;
  vesk_actions::ActionRegistry registry;
  r.loop.set_registry(&registry);
  std::vector<std::string> got;
  r.loop.set_invocation_sink([&](Widget& root, ControlInvocation inv) {
    EXPECT_EQ(&root, r.root);
    got.push_back(inv.action);
  });
  r.root->invocations = {{"orba.current:x", "play-pause", {}, "{}"}, {"orba.current:x", "share", {}, "{}"}};
  r.loop.run_frame();
  EXPECT_EQ(got, (std::vector<std::string>{"play-pause", "share"}));
  EXPECT_EQ(r.root->seen_registry, &registry);
  // What ran may have changed the application: another frame follows.
  EXPECT_EQ(r.loop.next_wake(), r.clock.now());
}

// ---- focus, tooltips, cursors ----

struct FocusPage {
  TestBox *a = nullptr, *b = nullptr, *anonymous = nullptr;
  bool with_b = true;

  std::unique_ptr<Widget> build() {
    auto page = TestBox::page();
    auto add_box = [&](std::optional<std::string> id, float y) {
      auto box = TestBox::row();
      box->style.position = layout::Position::Absolute;
      box->style.inset = {layout::Dimension::points(0), layout::Dimension::auto_(), layout::Dimension::points(y),
                          layout::Dimension::auto_()};
      box->style.size = {layout::Dimension::points(100), layout::Dimension::points(40)};
      box->focusable = true;
      box->id = std::move(id);
      box->tip = "Tip " + box->id.value_or("none");
      return &page->add(std::move(box));
    };
    a = add_box("a", 0);
    b = with_b ? add_box("b", 50) : nullptr;
    anonymous = add_box(std::nullopt, 100);
    auto holder = TestBox::row();
    holder->style.position = layout::Position::Absolute;
    holder->style.inset = {layout::Dimension::points(0), layout::Dimension::auto_(), layout::Dimension::points(150),
                           layout::Dimension::auto_()};
    holder->style.size.width = layout::Dimension::points(200);
    holder->add(TextInput::local().with_id("field"));
    page->add(std::move(holder));
    return page;
  }
};

TEST(FrameLoop, TabTraversalAndFocusByIdAcrossRebuilds) {
  FocusPage page;
  LoopHarness h([&] { return page.build(); });
  auto focused_id = [&] { return h.loop->focused_id().value_or("<none>"); };
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    h.send(orba_test::key(NamedKey::Tab));
    seen.push_back(h.loop->focused() == page.anonymous ? "anonymous" : focused_id());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "anonymous", "field", "a"}));
  h.send(orba_test::key(NamedKey::Tab, orba_test::kShift));
  EXPECT_EQ(focused_id(), "field");
  EXPECT_FALSE(page.a->focused);

  // Focus follows the id into the rebuilt tree...
  h.send(orba_test::press(10, 60));
  EXPECT_EQ(focused_id(), "b");
  h.rebuild();
  EXPECT_TRUE(page.b->focused);
  EXPECT_EQ(h.loop->focused(), page.b);
  // ...and is gone when the id is.
  page.with_b = false;
  h.rebuild();
  EXPECT_EQ(h.loop->focused(), nullptr);
  EXPECT_FALSE(h.loop->focused_id());
  // A widget without an id cannot be found again.
  h.send(orba_test::press(10, 110));
  EXPECT_TRUE(page.anonymous->focused);
  h.rebuild();
  EXPECT_EQ(h.loop->focused(), nullptr);
  // A click on nothing focusable takes the focus away.
  h.send(orba_test::press(10, 10));
  h.send(orba_test::press(300, 250));
  EXPECT_FALSE(page.a->focused);
  EXPECT_EQ(h.loop->focused(), nullptr);
}

// An open dialog (a child that captures every event) keeps Tab inside it: the controls beneath
// it would never get the key that activates them.
TEST(FrameLoop, TabStaysInsideACapturingDialog) {
  FocusPage page;
  bool dialog_open = true;
  LoopHarness h([&] {
    auto root = page.build();
    if (!dialog_open) return root;
    auto dialog = TestBox::column();
    dialog->capture = true;
    dialog->style.position = layout::Position::Absolute;
    dialog->style.inset = {layout::Dimension::points(200), layout::Dimension::auto_(), layout::Dimension::points(0),
                           layout::Dimension::auto_()};
    for (const char* id : {"d1", "d2"}) {
      auto button = TestBox::row();
      button->style.size = {layout::Dimension::points(80), layout::Dimension::points(30)};
      button->focusable = true;
      button->id = id;
      dialog->add(std::move(button));
    }
    static_cast<TestBox&>(*root).add(std::move(dialog));
    return root;
  });
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    h.send(orba_test::key(NamedKey::Tab));
    seen.push_back(h.loop->focused_id().value_or("<none>"));
  }
  h.send(orba_test::key(NamedKey::Tab, orba_test::kShift));
  seen.push_back(h.loop->focused_id().value_or("<none>"));
  EXPECT_EQ(seen, (std::vector<std::string>{"d1", "d2", "d1", "d2"}));
  EXPECT_FALSE(page.a->focused);
  // Closed, the page beneath takes Tab again.
  dialog_open = false;
  h.rebuild();
  h.send(orba_test::key(NamedKey::Tab));
  EXPECT_EQ(h.loop->focused_id(), "a");
}

// A focus that came from the keyboard is drawn; one a click put there is not.
TEST(FrameLoop, OnlyKeyboardFocusIsDrawn) {
  FocusPage page;
  LoopHarness h([&] { return page.build(); });
  h.send(orba_test::key(NamedKey::Tab));
  h.loop->run_frame();
  ASSERT_TRUE(page.a->focused);
  EXPECT_TRUE(h.loop->focus_visible());
  EXPECT_TRUE(page.a->drawn_focus_visible);
  h.send(orba_test::press(10, 60));
  h.loop->run_frame();
  ASSERT_TRUE(page.b->focused);
  EXPECT_FALSE(h.loop->focus_visible());
  EXPECT_FALSE(page.b->drawn_focus_visible);
  h.rebuild();
  EXPECT_FALSE(page.b->drawn_focus_visible) << "nor after the rebuild that follows a click";
  h.send(orba_test::key(NamedKey::Tab, orba_test::kShift));
  h.loop->run_frame();
  EXPECT_TRUE(page.a->focused);
  EXPECT_TRUE(page.a->drawn_focus_visible);
}

// A press or a key hides the tooltip, and it stays hidden while the same thing rests under the
// pointer (the frames after them find the hover again); a move brings it back.
TEST(FrameLoop, TooltipAppearsAfterADelayAndGoesOnPress) {
  FocusPage page;
  LoopHarness h([&] { return page.build(); });
  h.send(orba_test::move_to(20, 20));
  h.loop->run_frame();
  EXPECT_FALSE(h.loop->shown_tooltip());
  const auto due = h.clock.now() + FrameLoop::kTooltipDelay;
  EXPECT_EQ(h.loop->next_wake(), due);
  h.send(orba_test::move_to(25, 22));  // moving within the same widget keeps the timer
  h.loop->run_frame();
  h.clock.advance(FrameLoop::kTooltipDelay);
  EXPECT_TRUE(h.loop->step());
  ASSERT_TRUE(h.loop->shown_tooltip());
  EXPECT_EQ(h.loop->shown_tooltip()->text, "Tip a");
  bool drawn = false;
  for (const Command& c : h.loop->scene().commands()) {
    if (const auto* t = std::get_if<cmd::Text>(&c)) drawn = drawn || t->layout->text() == "Tip a";
  }
  EXPECT_TRUE(drawn);
  h.send(orba_test::press(25, 22));
  EXPECT_FALSE(h.loop->shown_tooltip());
  for (const auto& after : {orba_test::release(25, 22), orba_test::key(NamedKey::Escape)}) {
    h.send(after);
    h.loop->run_frame();
    h.clock.advance(2 * FrameLoop::kTooltipDelay);
    h.loop->step();
    EXPECT_FALSE(h.loop->shown_tooltip()) << "the tooltip came back with the pointer at rest";
  }
  h.send(orba_test::move_to(26, 22));
  h.loop->run_frame();
  h.clock.advance(FrameLoop::kTooltipDelay);
  h.loop->step();
  EXPECT_TRUE(h.loop->shown_tooltip());
}

// A window resized step by step lays its texts out anew at each width. The layouts of the widths
// it left are handed back a while after the last frame (the one it shows stays), and then
// nothing more wakes the window.
TEST(FrameLoop, LayoutsOfWidthsLeftGoBackWhenTheFramesStop) {
  const std::string title = orba_test::mixed_title(vesk_ui::TextRenderer::kMaxTextBytes);
  LoopHarness h([&] {
    auto page = TestBox::page();
    page->add(Text(title).with_size(14.5f));
    return page;
  });
  const TextRenderer& text = h.loop->text_renderer();
  for (int step = 1; step <= 20; ++step) {
    h.loop->set_viewport(400.0f - static_cast<float>(step), 300, 1.0);
    EXPECT_TRUE(h.loop->step());
  }
  const std::size_t shown = text.cache_bytes() - text.unused_bytes();
  ASSERT_GE(text.unused_bytes(), FrameLoop::kUnusedTextBytes);
  const auto last_frame = h.clock.now();
  EXPECT_EQ(h.loop->next_wake(), last_frame + FrameLoop::kUnusedTextDelay);
  h.clock.advance(FrameLoop::kUnusedTextDelay - 1ms);
  EXPECT_FALSE(h.loop->step());
  EXPECT_GE(text.unused_bytes(), FrameLoop::kUnusedTextBytes) << "not while the resize may go on";
  h.clock.advance(1ms);
  EXPECT_FALSE(h.loop->step()) << "no frame for it";
  EXPECT_EQ(text.unused_bytes(), 0u);
  EXPECT_EQ(text.cache_bytes(), shown);
  EXPECT_EQ(h.loop->next_wake(), std::nullopt);
  const auto misses = text.cache_misses();
  h.loop->request_frame();
  h.loop->step();
  EXPECT_EQ(text.cache_misses(), misses) << "what the window shows was kept";
}

TEST(FrameLoop, CursorAndInputAreaFollowThePointerAndFocus) {
  FocusPage page;
  LoopHarness h([&] { return page.build(); });
  struct Case {
    Point at;
    std::optional<CursorShape> shape;
  };
  const Case cases[] = {{{10, 10}, CursorShape::Pointer}, {{300, 10}, std::nullopt}};
  for (const Case& c : cases) {
    h.send(orba_test::move_to(c.at.x, c.at.y));
    EXPECT_EQ(h.loop->cursor(), c.shape);
  }
  Widget* field = find_by_id(*h.root, "field");
  ASSERT_NE(field, nullptr);
  const Point mid = field->bounds().center();
  h.send(orba_test::move_to(mid.x, mid.y));
  EXPECT_EQ(h.loop->cursor(), CursorShape::Text);
  EXPECT_FALSE(h.loop->ime_rect());
  h.send(orba_test::press(mid.x, mid.y));
  const auto area = h.loop->ime_rect();
  ASSERT_TRUE(area);
  EXPECT_GE(area->y0, field->bounds().y0);
  EXPECT_LE(area->y1, field->bounds().y1);
}

// Published texts wake the loop from other threads while it runs, and are refused once it has
// shut down; the root is gone by then.
TEST(FrameLoop, ShutdownClosesPublicationAndDropsTheRoot) {
  vesk::ManualClock clock;
  auto cell = vesk::PublishedText::create();
  std::atomic<int> wakes{0};
  bool dropped = false;
  struct Root : orba_test::TestRoot {
    bool* dropped;
    Root(std::function<std::unique_ptr<Widget>()> m, bool* d) : TestRoot(std::move(m)), dropped(d) {}
    ~Root() override { *dropped = true; }
  };
  FrameLoop loop(std::make_unique<Root>([cell] { return std::make_unique<TextInput>(TextInput::from_state(cell)); },
                                        &dropped),
                 clock, [&wakes] { ++wakes; });
  loop.set_viewport(300, 100, 1.0);
  loop.run_frame();  // builds the field
  loop.run_frame();  // syncs it: its cell now wakes the loop
  std::thread([cell] { EXPECT_TRUE(cell->publish("from elsewhere").accepted); }).join();
  EXPECT_EQ(wakes.load(), 1);
  loop.shutdown();
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(cell->publish("too late").accepted);
  EXPECT_EQ(cell->read(), "from elsewhere");
}

// Several threads publish while the loop runs only when woken, as the window's loop does: once
// every publisher is done and the loop has gone idle, the field shows the last published text.
TEST(FrameLoop, WokenFramesShowTheLastPublication) {
  vesk::ManualClock clock;
  auto cell = vesk::PublishedText::create();
  std::mutex mutex;
  std::condition_variable posted;
  bool signalled = false;
  FrameLoop loop(std::make_unique<orba_test::TestRoot>(
                     [cell] { return std::make_unique<TextInput>(TextInput::from_state(cell)); }),
                 clock, [&] {
                   std::lock_guard lock(mutex);
                   signalled = true;
                   posted.notify_one();
                 });
  loop.set_viewport(300, 100, 1.0);
  loop.run_frame();  // builds the field and adopts its cell
  ASSERT_FALSE(loop.step()) << "nothing is due before a publication";
  auto* root = static_cast<orba_test::TestRoot*>(loop.root());
  auto* field = dynamic_cast<TextInput*>(root->child.get());
  ASSERT_NE(field, nullptr);

  constexpr int kPublishers = 4, kEach = 300;
  std::atomic<int> done{0};
  std::vector<std::thread> publishers;
  for (int t = 0; t < kPublishers; ++t) {
    publishers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) cell->publish("t" + std::to_string(t) + " #" + std::to_string(i));
      ++done;
    });
  }
  int frames = 0;
  for (bool finished = false; !finished;) {
    {
      std::unique_lock lock(mutex);
      if (!posted.wait_for(lock, 5s, [&] { return signalled || done.load() == kPublishers; })) {
        ADD_FAILURE() << "no wake within 5 s";
        break;
      }
      // Every publication has woken the loop by the time its publisher counts itself done.
      finished = done.load() == kPublishers && !signalled;
      signalled = false;
    }
    if (loop.step()) ++frames;
  }
  for (auto& p : publishers) p.join();
  EXPECT_GE(frames, 1);
  EXPECT_EQ(field->text(), cell->read());
  EXPECT_FALSE(loop.step()) << "every wake was taken";
}

}  // namespace
}  // namespace vesk_ui

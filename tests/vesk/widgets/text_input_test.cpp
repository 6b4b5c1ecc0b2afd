// Text inputs in a running frame loop: editing keys, selection, clipboard, composition, the
// three sources (own buffer, published text, external locked buffer), focus and caret across
// rebuilds, and what a sensitive field keeps to itself.

#include "vesk/ui/widgets/text_input.h"

#include <gtest/gtest.h>

#include "lib/text/utf8.h"
#include "tests/support/window_tree.h"
#include "vesk/ui/scene.h"
#include "vesk/ui/text.h"

namespace vesk_ui {
namespace {

using orba_test::kCtrl;
using orba_test::kShift;
using orba_test::LoopHarness;
using orba_test::TestBox;

// A page with one field 300 wide at the top left; clicking at (10, 5) focuses it.
struct FieldPage {
  std::function<TextInput()> make_field;
  TextInput* field = nullptr;

  std::unique_ptr<Widget> build() {
    auto page = TestBox::page();
    auto row = TestBox::row();
    row->style.size.width = layout::Dimension::points(300);
    field = &row->add(make_field());
    page->add(std::move(row));
    return page;
  }
};

struct Fixture {
  FieldPage page;
  std::unique_ptr<LoopHarness> h;

  explicit Fixture(std::function<TextInput()> make) {
    page.make_field = std::move(make);
    h = std::make_unique<LoopHarness>([this] { return page.build(); });
  }
  TextInput& field() { return *page.field; }
  void focus() {
    h->send(orba_test::press(10, 5));
    h->send(orba_test::release(10, 5));
  }
  void send(Event e) {
    h->send(std::move(e));
    h->loop->run_frame();
  }
};

TEST(TextInput, EditingKeysTable) {
  struct Step {
    Event event;
    std::string_view text;
    std::size_t caret;
    std::size_t selection_start;
  };
  Fixture f([] { return TextInput::local(); });
  f.focus();
  ASSERT_TRUE(f.field().is_focused());
  const Step steps[] = {
      {orba_test::typed("héllo wörld"), "héllo wörld", 13, 13},
      {orba_test::key(NamedKey::Backspace), "héllo wörl", 12, 12},
      {orba_test::key(NamedKey::ArrowLeft, kCtrl), "héllo wörl", 7, 7},
      {orba_test::key(NamedKey::ArrowLeft), "héllo wörl", 6, 6},
      {orba_test::key(NamedKey::ArrowLeft, kShift), "héllo wörl", 5, 5},
      {orba_test::typed("_"), "héll_ wörl", 6, 6},  // the selected "o" is replaced
      {orba_test::key(NamedKey::Home), "héll_ wörl", 0, 0},
      {orba_test::key(NamedKey::Delete), "éll_ wörl", 0, 0},
      {orba_test::key(NamedKey::ArrowRight, kShift), "éll_ wörl", 2, 0},
      {orba_test::typed("E"), "Ell_ wörl", 1, 1},
      {orba_test::key(NamedKey::End, kShift), "Ell_ wörl", 10, 1},
      {orba_test::key(NamedKey::Backspace), "E", 1, 1},
      {orba_test::key_char("a", kCtrl), "E", 1, 0},
      {orba_test::typed("tab\there\nnew"), "tabherenew", 10, 10},
      {orba_test::key(NamedKey::Backspace, kCtrl), "", 0, 0},
  };
  for (const Step& s : steps) {
    f.send(s.event);
    EXPECT_EQ(f.field().text(), s.text);
    EXPECT_EQ(f.field().caret(), s.caret) << s.text;
    EXPECT_EQ(f.field().selection_start(), s.selection_start) << s.text;
  }
}

// A character the user sees as one (a letter with its mark, a joined emoji, a flag, a Hangul
// syllable of jamo) is stepped over, erased, selected and clicked as one: the caret never
// stands inside it, whichever way it got there.
TEST(TextInput, CaretNeverStandsInsideACluster) {
  struct Cluster {
    std::string_view name;
    std::string text;
  };
  const Cluster clusters[] = {
      {"letter and combining acute", "e\u0301"},
      {"family joined by ZWJ", "\U0001F469\u200D\U0001F469\u200D\U0001F467"},
      {"flag", "\U0001F1EB\U0001F1F7"},
      {"emoji presentation selector", "\u2764\uFE0F"},
      {"emoji and skin tone", "\U0001F44D\U0001F3FD"},
      {"Hangul jamo L V T", "\u1100\u1161\u11A8"},
  };
  // Where the caret is, in "a", the cluster, "b": before the cluster or after it.
  enum class At { Before, After };
  struct Step {
    std::string_view name;
    At from;
    Event event;
    bool erases;  // the text left is "ab"
    At caret, anchor;
  };
  const Step steps[] = {
      {"Left", At::After, orba_test::key(NamedKey::ArrowLeft), false, At::Before, At::Before},
      {"Right", At::Before, orba_test::key(NamedKey::ArrowRight), false, At::After, At::After},
      {"Shift+Left", At::After, orba_test::key(NamedKey::ArrowLeft, kShift), false, At::Before, At::After},
      {"Shift+Right", At::Before, orba_test::key(NamedKey::ArrowRight, kShift), false, At::After, At::Before},
      {"Backspace", At::After, orba_test::key(NamedKey::Backspace), true, At::Before, At::Before},
      {"Delete", At::Before, orba_test::key(NamedKey::Delete), true, At::Before, At::Before},
  };
  Fixture f([] { return TextInput::local(); });
  f.focus();
  const std::string key = std::string(TextInput::kPresencePrefix) + "text_input";
  auto place = [&](std::size_t caret, std::size_t anchor) {
    f.field().set_state({key, std::to_string(caret) + " " + std::to_string(anchor)});
  };
  auto anchor = [&] {
    const TextInput& t = f.field();
    return t.caret() == t.selection_start() ? t.selection_end() : t.selection_start();
  };
  for (const Cluster& c : clusters) {
    SCOPED_TRACE(c.name);
    const std::string text = "a" + c.text + "b";
    auto at = [&](At where) -> std::size_t { return where == At::Before ? 1 : 1 + c.text.size(); };
    auto start = [&](std::size_t caret) {
      f.send(orba_test::key_char("a", kCtrl));
      f.send(orba_test::typed(text));
      place(caret, caret);
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      start(at(s.from));
      f.send(s.event);
      EXPECT_EQ(f.field().text(), s.erases ? "ab" : text);
      EXPECT_EQ(f.field().caret(), at(s.caret));
      EXPECT_EQ(anchor(), at(s.anchor));
    }

    // A click halfway across the cluster lands at one of its edges.
    start(0);
    const auto laid = f.h->loop->text_renderer().layout(text, TextInput::kDefaultTextSize, 0, std::nullopt);
    const double x = f.field().bounds().x0 + (laid->x_of(at(At::Before)) + laid->x_of(at(At::After))) / 2;
    f.h->send(orba_test::press(x, 5));
    f.h->send(orba_test::release(x, 5));
    EXPECT_TRUE(f.field().caret() == at(At::Before) || f.field().caret() == at(At::After)) << f.field().caret();

    // A saved state with positions inside the cluster (after its first character) is read back
    // at its start.
    const std::size_t inside = 1 + text::decode_at(c.text, 0)->length;
    start(0);
    place(inside, inside);
    EXPECT_EQ(f.field().caret(), at(At::Before));
    EXPECT_EQ(anchor(), at(At::Before));
  }

  // A word ends at a cluster's edge (a space that carries a mark is a space, mark and all), and
  // an edit that joins what is left into one cluster leaves the caret after it.
  struct Edit {
    std::string text;
    std::size_t from;
    Event event;
    std::string_view result;
    std::size_t caret;
  };
  const Edit edits[] = {
      {"ab \u0301cd", 7, orba_test::key(NamedKey::ArrowLeft, kCtrl), "ab \u0301cd", 5},
      {"ab \u0301cd", 7, orba_test::key(NamedKey::Backspace, kCtrl), "ab \u0301", 5},
      {"\u0301b", 0, orba_test::typed("e"), "e\u0301b", 3},
      {"\u1100x\u1161", 3, orba_test::key(NamedKey::Delete), "\u1100\u1161", 6},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.text);
    f.send(orba_test::key_char("a", kCtrl));
    f.send(orba_test::typed(e.text));
    place(e.from, e.from);
    f.send(e.event);
    EXPECT_EQ(f.field().text(), e.result);
    EXPECT_EQ(f.field().caret(), e.caret);
  }
}

// Enter and Escape are the application's; a key press with Control (other than the editing
// shortcuts) too. Typing keys are the field's while it is focused.
TEST(TextInput, LeavesApplicationKeysUnhandled) {
  struct Case {
    Event event;
    bool handled;
  };
  const Case cases[] = {
      {orba_test::key(NamedKey::Enter), false},  {orba_test::key(NamedKey::Escape), false},
      {orba_test::key_char("k", kCtrl), false},  {orba_test::key_char("k"), true},
      {orba_test::key(NamedKey::ArrowLeft), true}, {orba_test::typed("x"), true},
  };
  TextInput field = TextInput::local("abc");
  field.set_focus(true);
  for (const Case& c : cases) {
    Event e = c.event;
    field.handle_event(e, EventCtx{});
    EXPECT_EQ(e.handled, c.handled) << e.data.index();
  }
  // Unfocused, nothing is the field's.
  field.set_focus(false);
  Event e = orba_test::typed("x");
  field.handle_event(e, EventCtx{});
  EXPECT_FALSE(e.handled);
  EXPECT_EQ(field.text(), "abxc");
}

TEST(TextInput, ClipboardCopyCutAndBoundedPaste) {
  Fixture f([] { return TextInput::local("copy me"); });
  f.focus();
  f.send(orba_test::key_char("a", kCtrl));
  f.send(orba_test::key_char("c", kCtrl));
  EXPECT_EQ(f.h->clipboard.text(), "copy me");
  f.send(orba_test::key_char("x", kCtrl));
  EXPECT_EQ(f.field().text(), "");

  // Line breaks go, and a paste longer than the bound is cut to it.
  f.h->clipboard.set_text("one\r\ntwo\n");
  f.send(orba_test::key_char("v", kCtrl));
  EXPECT_EQ(f.field().text(), "onetwo");
  f.send(orba_test::key_char("a", kCtrl));
  f.h->clipboard.set_text(std::string(TextInput::kMaxPasteBytes + 100, 'z'));
  f.send(orba_test::key_char("v", kCtrl));
  EXPECT_EQ(f.field().text().size(), TextInput::kMaxPasteBytes);
}

TEST(TextInput, CompositionShowsAtTheCaretUntilCommitted) {
  TextInput field = TextInput::local("ab");
  field.set_focus(true);
  Event pre = orba_test::event_of(ev::TextPreedit{"にほ", 3});
  field.handle_event(pre, EventCtx{});
  EXPECT_TRUE(pre.handled);
  EXPECT_EQ(field.preedit(), "にほ");
  EXPECT_TRUE(field.flag_53());
  EXPECT_EQ(field.text(), "ab");
  Event commit = orba_test::typed("日本");
  field.handle_event(commit, EventCtx{});
  EXPECT_EQ(field.text(), "ab日本");
  EXPECT_TRUE(field.preedit().empty());
}

TEST(TextInput, PublishesEditsAndFollowsOutsidePublications) {
  auto cell = vesk::PublishedText::create("query");
  Fixture f([cell] { return TextInput::from_state(cell).with_kind(2); });
  f.focus();
  f.send(orba_test::key(NamedKey::End));
  f.send(orba_test::typed("!"));
  EXPECT_EQ(cell->read_versioned(), std::make_pair(std::string("query!"), std::uint64_t{1}));

  // Someone else publishes a shorter text: the field shows it and its caret stays inside.
  ASSERT_TRUE(cell->publish("ab").accepted);
  f.h->loop->run_frame();
  EXPECT_EQ(f.field().text(), "ab");
  EXPECT_EQ(f.field().caret(), 2u);

  // Once the loop has shut the handle, edits are refused and the field keeps the cell's text.
  vesk::WakeHandle(cell->wake()).close();
  f.send(orba_test::typed("zzz"));
  EXPECT_EQ(cell->read(), "ab");
  EXPECT_EQ(f.field().text(), "ab");
}

TEST(TextInput, ExternalBufferIsTheSourceWhenBound) {
  auto buffer = std::make_shared<secret::LockedText>();
  Fixture f([buffer] { return TextInput::local().with_id("grayjay_pairing_invite").with_external_buffer(buffer); });
  f.focus();
  f.send(orba_test::typed("grayjay://pair"));
  EXPECT_EQ(buffer->read(), "grayjay://pair");
  EXPECT_EQ(buffer->take().view(), "grayjay://pair");
  f.h->loop->run_frame();
  EXPECT_EQ(f.field().text(), "");
  EXPECT_EQ(f.field().caret(), 0u);

  // Taken between two events of one frame (no sync in between): the next edit starts from the
  // emptied buffer instead of writing the field's old copy back.
  f.send(orba_test::typed("grayjay://first"));
  EXPECT_EQ(buffer->take().view(), "grayjay://first");
  f.h->send(orba_test::typed("x"));
  EXPECT_EQ(buffer->read(), "x");
}

// The tree is rebuilt: the new field with the same id has the focus and the caret, and its text
// comes from the source, not from the old widget.
TEST(TextInput, FocusAndCaretSurviveRebuildsById) {
  auto cell = vesk::PublishedText::create("hello world");
  Fixture f([cell] { return TextInput::from_state(cell).with_id("search_input"); });
  f.focus();
  f.send(orba_test::key(NamedKey::Home));
  f.send(orba_test::key(NamedKey::ArrowRight, kCtrl));
  f.send(orba_test::key(NamedKey::ArrowRight, kShift));
  TextInput* before = &f.field();
  ASSERT_TRUE(cell->publish("hello there").accepted);
  f.h->rebuild();
  ASSERT_NE(&f.field(), before);
  EXPECT_TRUE(f.field().is_focused());
  EXPECT_EQ(f.h->loop->focused(), &f.field());
  EXPECT_EQ(f.field().text(), "hello there");
  EXPECT_EQ(f.field().caret(), 6u);
  EXPECT_EQ(f.field().selection_start(), 5u);
  f.send(orba_test::typed("_"));
  EXPECT_EQ(cell->read(), "hello_there");
}

// A saved state whose positions cannot be read still brings its text, and the caret stays
// inside that text: what is typed next goes at its end.
TEST(TextInput, ASavedStateWithoutPositionsKeepsTheCaretInItsText) {
  TextInput field = TextInput::local("a longer text");
  field.set_focus(true);
  field.set_state({std::string(TextInput::kPresencePrefix) + "text_input", "no positions\nshort"});
  EXPECT_EQ(field.text(), "short");
  EXPECT_LE(field.caret(), field.text().size());
  Event typed{ev::TextInput{"!"}, {}, false};
  field.handle_event(typed, EventCtx{});
  EXPECT_EQ(field.text(), "short!");
}

TEST(TextInput, IdentifierDefaultsToTextInput) {
  EXPECT_EQ(TextInput::local().widget_id(), "text_input");
  EXPECT_EQ(TextInput::local().with_id("palette_input").widget_id(), "palette_input");
}

// Whether its text lives in a shared buffer or in the field itself, a sensitive field keeps
// it out of the clipboard, the saved state, the accessibility value, text review and drawing.
TEST(TextInput, SensitiveFieldKeepsItsText) {
  const std::string secret = "grayjay://s3cret-code";
  for (const bool shared_buffer : {true, false}) {
    SCOPED_TRACE(shared_buffer ? "with an external buffer" : "local text");
    auto buffer = std::make_shared<secret::LockedText>();
    Fixture f([buffer, shared_buffer] {
      auto field = TextInput::local().with_id("invite");
      if (shared_buffer) field = std::move(field).with_external_buffer(buffer);
      return std::move(field).with_sensitive().with_label("Invite");
    });
    f.focus();
    f.send(orba_test::typed(secret));
    ASSERT_EQ(shared_buffer ? buffer->read() : std::string(f.field().text()), secret);
    f.h->clipboard.set_text("untouched");
    f.send(orba_test::key_char("a", kCtrl));
    f.send(orba_test::key_char("c", kCtrl));
    f.send(orba_test::key_char("x", kCtrl));
    EXPECT_EQ(f.h->clipboard.text(), "untouched");
    EXPECT_EQ(f.field().text(), secret);

    const TextInput& field = f.field();
    EXPECT_FALSE(field.text_review().has_value());
    const auto node = field.accessibility();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name, "Invite");
    EXPECT_FALSE(node->value.has_value());
    // Not even its length: no caret or selection to count by.
    EXPECT_FALSE(node->caret || node->selection_start || node->selection_end);
    EXPECT_TRUE(node->secret);
    const auto state = field.get_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->data.find("s3cret"), std::string::npos);

    // Nothing shaped or drawn carries the text.
    for (const Command& c : f.h->loop->scene().commands()) {
      if (const auto* t = std::get_if<cmd::Text>(&c)) {
        EXPECT_EQ(t->layout->text().find("s3cret"), std::string::npos);
      }
    }
  }
  // The plain field offers all of it.
  TextInput plain = TextInput::local(secret);
  EXPECT_EQ(plain.accessibility()->value, secret);
  EXPECT_EQ(plain.text_review()->text, secret);
}

}  // namespace
}  // namespace vesk_ui

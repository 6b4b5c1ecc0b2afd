#pragma once
// SDL opens Xlib's input method while it starts, and Xlib then parses the locale's whole compose
// table (thousands of lines, most of the work of SDL_Init) before the first frame can be drawn.
// The window module therefore stands in for the few Xlib input-method calls SDL makes: while
// SDL starts, it hands out placeholders and remembers what was asked; the real input method and
// input contexts are made from that record when the first frame has been shown, or at the first
// key event if one comes earlier. Typed text, dead keys and compose sequences behave as before.
// Xlib's locale modifiers, which SDL sets around its open, are kept the same way until then:
// setting them loads Xlib's locale database.

namespace vesk_ui::native {

// Opens the input method SDL asked for, if it is still waiting, and gives each window SDL made
// meanwhile its real input context. Called on the thread that runs SDL's events.
void open_deferred_input_method();

// Whether a placeholder still stands in for SDL's input method (for the tests).
bool input_method_deferred();

}  // namespace vesk_ui::native

#pragma once
// The shared library document as the window loop reaches it: each frame the document goes to
// the root's `sync`, and after the frame the loop asks for it to be saved if it changed. The
// persistence layer implements this; the launcher opens it through the description's opener.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace automerge {
class AutoCommit;
}  // namespace automerge

namespace vesk_ui {

class SharedDocument {
 public:
  virtual ~SharedDocument() = default;
  // The document, or null when there is none to offer this frame.
  virtual automerge::AutoCommit* doc() = 0;
  // Writes the document out when it changed since the last save. Failures are the
  // implementation's to report; the loop goes on.
  virtual void save_if_changed() = 0;
};

// Opens the document of the application with the given identifier.
using DocumentOpener =
    std::function<std::expected<std::unique_ptr<SharedDocument>, std::string>(std::string_view application_id)>;

}  // namespace vesk_ui

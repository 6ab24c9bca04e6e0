// libdcafft-editable.so's entry point: the writers of editable.h, each
// call made with the caller's held-exception slot.
#include "render/editable/editable_plugin.h"

#include <optional>
#include <utility>

#include "render/plugin_lending.h"

namespace dcafft::host {
namespace {

// Wraps a writer so that its constructor, destructor, Take and Finish each run with held_ lent.
template <typename Writer>
class Lending final : public EditableWriter {
 public:
  Lending(std::exception_ptr* held, Sink& out, const EditableDocument& document) : held_(held) {
    LentHeldSlot lent(held_);
    // Built here and not in the initialiser list, so that the slot is already lent while the
    // writer's constructor runs.
    writer_.emplace(out, document);
  }
  ~Lending() override {
    LentHeldSlot lent(held_);
    // Destroys the writer while lent still stands; left to the member's own destructor, it would
    // go after the guard had ended.
    writer_.reset();
  }
  void Take(const Paragraph& paragraph) override {
    LentHeldSlot lent(held_);
    writer_->Take(paragraph);
  }
  bool Finish() override {
    LentHeldSlot lent(held_);
    return writer_->Finish();
  }
  const Failure& failure() const override { return writer_->failure(); }
  bool outputRefused() const override { return writer_->outputRefused(); }

 private:
  std::exception_ptr* const held_;
  std::optional<Writer> writer_;
};

template <typename Writer>
std::unique_ptr<EditableWriter> Make(std::exception_ptr* held, Sink& out, const EditableDocument& document) {
  return std::make_unique<Lending<Writer>>(held, out, document);
}

// Both entries have the same type, so a swapped pair would still compile: the order must follow
// the struct's fields.
constexpr EditablePlugin kEditable{Make<OdtWriter>, Make<DocxWriter>};

}  // namespace
}  // namespace dcafft::host

extern "C" __attribute__((visibility("default"))) const dcafft::host::EditablePlugin* dcafft_editable_plugin_1(void) {
  return &dcafft::host::kEditable;
}

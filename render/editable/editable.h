// ODT and DOCX: the document's paragraphs (render/paragraphs.h) as the
// text an office suite edits again, with its character and paragraph
// formatting, page breaks, paper and metadata.  Both writers are
// ParagraphSinks: each paragraph is written as it comes, through
// package.h's streams, so memory stays flat whatever the document.
//
// What the two share: the face is Liberation Mono, declared fixed-pitch so
// that a system without it falls back to Courier New or another
// fixed-pitch face; the lines' height is exact, the document's spacing but
// never less than the paragraph's largest font (as the pages draw them);
// tab stops and indents are measured from the left margin.  Formatting is
// shared: ODT names each distinct paragraph and run formatting once as an
// automatic style, DOCX keeps its defaults in the styles part and gives a
// paragraph or run only what differs from them.
//
// The writers live in libdcafft-editable.so, loaded by the library on the
// first ODT or DOCX conversion (editable_plugin.h); tests and the fuzzers
// link them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/formats.h"
#include "render/paper.h"
#include "render/paragraphs.h"
#include "system/failure.h"
#include "system/sink.h"

namespace dcafft::host {

struct EditableDocument {
  std::string title;     // the metadata's title; "" for none
  std::string language;  // of the text, a BCP 47 tag; "" for none
  PageSetup setup;       // the paper and its margins
  std::optional<int64_t> date;  // created and modified, seconds since 1970; none: not dated
};

// The tool that made a document, as the metadata names it: "dcafft 0.1.0".
std::string EditableCreator();

// The lines' exact height in twips.
int32_t LineHeightTwips(const Paragraph& paragraph);

// A font size the writers give a run, in half-points: the one it has,
// or 24 (12 pt) for one no page sets (below 1 pt or above 200 pt).
uint16_t UsableFontSize(uint16_t halfPoints);

// A writer of a package: Finish writes it to the output; false when it
// could not be made or written: failure() says why, outputRefused()
// whether the output refused it.
class EditableWriter : public ParagraphSink {
 public:
  virtual const Failure& failure() const = 0;
  virtual bool outputRefused() const = 0;
};

class OdtWriter final : public EditableWriter {
 public:
  OdtWriter(Sink& out, const EditableDocument& document);
  ~OdtWriter() override;
  void Take(const Paragraph& paragraph) override;
  bool Finish() override;
  const Failure& failure() const override;
  bool outputRefused() const override;

  static constexpr size_t kMaxSharedStyles = 1 << 16;  // distinct formattings remembered for sharing

 private:
  struct State;
  std::unique_ptr<State> s_;
};

class DocxWriter final : public EditableWriter {
 public:
  DocxWriter(Sink& out, const EditableDocument& document);
  ~DocxWriter() override;
  void Take(const Paragraph& paragraph) override;
  bool Finish() override;
  const Failure& failure() const override;
  bool outputRefused() const override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The formats, written by the writers above as libdcafft-editable.so
// holds them (editable_plugin.h, editable_loader.cpp), so that the library
// links no libxml2 or libzip.
Conversion RenderOdt(const RenderJob& job);
Conversion RenderDocx(const RenderJob& job);

}  // namespace dcafft::host

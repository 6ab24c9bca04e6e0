/*
 * Writes a conversion's events as JSON, one object to a line, instead of laying them out on pages.
 * RunRenderer is given the renderer, whose handlers each format their arguments through Line, and
 * Line appends to the output buffer shared by them all. Nothing is kept from one event to the
 * next.
 */
#include "render/formats.h"
#include "render/renderers.h"

#include <cstdarg>
#include <cstdio>

namespace dcafft::host {

void TraceRenderer::Line(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // n is the length the whole text needs, not what fitted, so a format must stay below 160
  // characters with its longest numbers. The longest, SoTabStop, has 70 fixed characters and four
  // numbers of up to 11: 114.
  out_.text().append(line, static_cast<size_t>(n));
  out_.text() += '\n';
  out_.MaybeFlush();
}

void TraceRenderer::OnChar(uint16_t code) { Line(R"({"routine":"SoChar","code":%u})", code); }
void TraceRenderer::OnSpecial(uint16_t code) { Line(R"({"routine":"SoSpecial","code":%u})", code); }
void TraceRenderer::OnFontSize(uint16_t size) { Line(R"({"routine":"SoFontSize","size":%u})", size); }
void TraceRenderer::OnTabStop(const TabStopDef* d) {
  Line(R"({"routine":"SoTabStop","kind":%d,"alignChar":%d,"leader":%d,"stopPosition":%d})",
       d->kind, d->alignChar, d->leader, d->stopPosition);
}
// The one handler with a result: 0, whatever the kind.
uint16_t TraceRenderer::OnBreak(uint16_t kind, int32_t zero) {
  Line(R"({"routine":"SoBreak","kind":%u,"arg":%d})", kind, zero);
  return 0;
}
void TraceRenderer::OnSectionStart(int32_t a, int32_t b, int32_t c) {
  Line(R"({"routine":"SoSectionStart","a":%d,"b":%d,"c":%d})", a, b, c);
}
void TraceRenderer::OnDataEnd(uint16_t value) { Line(R"({"routine":"SoDataEnd","value":%u})", value); }
void TraceRenderer::OnFontId(uint16_t font) { Line(R"({"routine":"SoFontId","font":%u})", font); }
// The parameters' names suggest fixed values, but none is checked: what arrives is what the trace
// shows.
void TraceRenderer::OnSpacing(uint16_t three, int32_t twips, int32_t zero1, int32_t zero2) {
  Line(R"({"routine":"SoSpacing","a":%u,"twips":%d,"c":%d,"d":%d})", three, twips, zero1, zero2);
}
void TraceRenderer::OnCharSet(uint32_t set) { Line(R"({"routine":"SoCharSet","set":%u})", set); }
void TraceRenderer::OnFormat(int32_t kind, int32_t a, int32_t b, int32_t c) {
  Line(R"({"routine":"SoFormat","kind":%d,"a":%d,"b":%d,"c":%d})", kind, a, b, c);
}

Conversion RenderTrace(const RenderJob& job) {
  TraceRenderer renderer(job.sink);
  return RunRenderer(job, renderer);
}

}  // namespace dcafft::host

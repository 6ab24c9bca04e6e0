/*
 * Opens an input through the conversion library and words what messages say of it; a library
 * exception ends here as text in *reason, with an empty Document returned.
 */
#include "command/document.h"

#include <unistd.h>

#include <cstdio>

#include "system/file_names.h"

namespace dcafft::command {

Document OpenDocument(const std::string& path, const std::string& modulePath, std::string* reason) {
  const char* module = modulePath.empty() ? nullptr : modulePath.c_str();
  try {
    if (path != "-") return Document::OpenPath(path, module);
    Document opened = Document::OpenFd(STDIN_FILENO, module);
    opened.SetName("-");
    return opened;
  } catch (const dcafft::Error& e) {
    *reason = e.what();
    return {};
  }
}

std::string VerdictText(int verdict, double confidence) {
  // Two decimals, so 0.974 shows as 0.97; snprintf cuts a longer number short rather than overrun
  // the buffer.
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.2f", confidence);
  return std::string(dcafft_verdict_text(verdict)) + " (confidence " + shown + ")";
}

std::string ShownName(const std::string& path) { return host::ShellQuoted(path); }

std::string Line(const std::string& path, const std::string& reason) {
  return "dcafft: " + ShownName(path) + ": " + reason;
}

}  // namespace dcafft::command

#include "command/document.h"

#include <unistd.h>

#include <cstdio>

#include "system/file_names.h"

namespace dcafft::command {

Document OpenDocument(const std::string& path, const std::string& modulePath, std::string* reason) {
  const char* module = modulePath.empty() ? nullptr : modulePath.c_str();
  dcafft_doc* doc = nullptr;
  int status = path == "-" ? dcafft_open_fd(&doc, STDIN_FILENO, module)
                           : dcafft_open_path(&doc, path.c_str(), module);
  if (status == DCAFFT_OK && path == "-") status = dcafft_set_name(doc, "-");
  Document opened(doc);
  if (status == DCAFFT_OK) return opened;
  *reason = doc != nullptr ? dcafft_errmsg(doc) : dcafft_status_name(status);
  return nullptr;
}

std::string VerdictText(int verdict, double confidence) {
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.2f", confidence);
  return std::string(dcafft_verdict_text(verdict)) + " (confidence " + shown + ")";
}

std::string ShownName(const std::string& path) { return host::ShellQuoted(path); }

std::string Line(const std::string& path, const std::string& reason) {
  return "dcafft: " + ShownName(path) + ": " + reason;
}

}  // namespace dcafft::command

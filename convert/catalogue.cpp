// libdcafft-convert: what never depends on a document: the formats, the
// code pages, the version and the names of statuses and verdicts.
#include <map>
#include <new>
#include <string>
#include <vector>

#include "codepages/code_page.h"
#include "convert/document.h"

namespace dcafft::library {

// A format this build makes; null for another name.
const FormatInfo* FormatNamed(const char* name) {
  // A row of the table may have no renderer. It counts here as no format at all, so that Convert
  // can call render on the result without a test of its own.
  const FormatInfo* format = FindFormat(name);
  return format != nullptr && format->render != nullptr ? format : nullptr;
}

}  // namespace dcafft::library

using namespace dcafft::library;

namespace {

// The names of the formats this build makes, in the table's order, ending
// in null.
const std::vector<const char*>& FormatNames() {
  // Built on the first call and kept until the process ends, so the array dcafft_formats hands out
  // stays valid. The strings are those of the format table.
  static const std::vector<const char*> names = [] {
    std::vector<const char*> made;
    size_t count = 0;
    const FormatInfo* formats = Formats(&count);
    for (size_t i = 0; i < count; ++i)
      if (formats[i].render != nullptr) made.push_back(formats[i].name);
    // dcafft_formats gives no count: a C caller walks the array until this null.
    made.push_back(nullptr);
    return made;
  }();
  return names;
}

// The code pages by name, with their aliases, as C arrays that end in null.
struct CodePageTable {
  // Owns the text that names and aliases point into with c_str(). It must not change once the
  // constructor has run, and a copy of the table would still point into the first one.
  std::vector<CodePageName> pages;
  std::vector<const char*> names;
  // std::less<> lets dcafft_codepage_aliases look up a string_view without building a std::string,
  // an allocation that could fail.
  std::map<std::string, std::vector<const char*>, std::less<>> aliases;

  CodePageTable() : pages(EbcdicCodePages()) {
    for (const CodePageName& page : pages) {
      names.push_back(page.name.c_str());
      // The entry is made even for a page without aliases. Its list is then the null alone, which
      // a caller can tell from the null pointer an unknown name gets.
      std::vector<const char*>& list = aliases[page.name];
      for (const std::string& alias : page.aliases) list.push_back(alias.c_str());
      list.push_back(nullptr);
    }
    names.push_back(nullptr);
  }
};

const CodePageTable* CodePages() {
  try {
    // A static whose constructor throws stays unbuilt. The exception is caught here because the
    // callers are C functions, which report the failure as null.
    static const CodePageTable table;
    return &table;
  } catch (const std::bad_alloc&) {
    return nullptr;  // tried again on the next call
  }
}

}  // namespace

extern "C" {

const char* dcafft_version(void) { return DCAFFT_VERSION_STRING; }

const char* dcafft_status_name(int status) {
  switch (status) {
    case DCAFFT_OK: return "ok";
    case DCAFFT_ERR_ARGUMENT: return "invalid argument";
    case DCAFFT_ERR_NOMEM: return "out of memory";
    case DCAFFT_ERR_MODULE: return "cannot load the module";
    case DCAFFT_ERR_OPEN: return "cannot open";
    case DCAFFT_ERR_READ: return "cannot read";
    case DCAFFT_ERR_WRITE: return "cannot write";
    case DCAFFT_ERR_FORMAT: return "no such format";
    case DCAFFT_ERR_CODEPAGE: return "no such code page";
    case DCAFFT_ERR_NOT_FFT: return "not Final-Form Text";
    case DCAFFT_ERR_EXISTS: return "output exists";
    case DCAFFT_ERR_STOPPED: return "stopped";
    case DCAFFT_ERR_ABANDONED: return "outputs abandoned";
    default: return "unknown status";
  }
}

// Null for a number that is no verdict, which dcafft_verdict_text uses as its range check.
const char* dcafft_verdict_name(int verdict) {
  switch (verdict) {
    case DCAFFT_FINAL_FORM_TEXT: return VerdictName(Verdict::kFinalFormText);
    case DCAFFT_EBCDIC_TEXT: return VerdictName(Verdict::kEbcdicText);
    case DCAFFT_NOT_FINAL_FORM_TEXT: return VerdictName(Verdict::kNotFinalFormText);
    case DCAFFT_EMPTY: return VerdictName(Verdict::kEmpty);
    default: return nullptr;
  }
}

const char* dcafft_verdict_text(int verdict) {
  if (dcafft_verdict_name(verdict) == nullptr) return nullptr;
  // The cast needs each DCAFFT_ verdict constant to equal its Verdict enumerator, which the case
  // by case mapping of dcafft_verdict_name does not.
  return VerdictText(static_cast<Verdict>(verdict));
}

const char* const* dcafft_formats(void) { return FormatNames().data(); }

const char* dcafft_format_extension(const char* format) {
  // Asks FindFormat, not FormatNamed, so a format listed without a renderer still has its
  // extension told.
  const FormatInfo* row = format == nullptr ? nullptr : FindFormat(format);
  return row == nullptr ? nullptr : row->extension;
}

const char* dcafft_format_summary(const char* format) {
  const FormatInfo* row = format == nullptr ? nullptr : FindFormat(format);
  return row == nullptr ? nullptr : row->summary;
}

int dcafft_format_is_text(const char* format) {
  const FormatInfo* row = format == nullptr ? nullptr : FindFormat(format);
  // 1 for yes, 0 for no and -1 for a null or unknown name, so a caller must not take every nonzero
  // answer as yes.
  return row == nullptr ? -1 : row->text ? 1 : 0;
}

int dcafft_format_pages_as_files(const char* format) {
  const FormatInfo* row = format == nullptr ? nullptr : FindFormat(format);
  return row == nullptr ? -1 : row->filePerPage ? 1 : 0;
}

int dcafft_check_codepage(const char* name, char** why) {
  // Cleared before anything can fail: *why holds a text only when DCAFFT_ERR_CODEPAGE is returned.
  if (why != nullptr) *why = nullptr;
  if (name == nullptr) return DCAFFT_ERR_ARGUMENT;
  try {
    std::string error;
    if (SharedCodePage(name, &error) != nullptr) return DCAFFT_OK;
    if (why != nullptr && (*why = CopyOut(error)) == nullptr) return DCAFFT_ERR_NOMEM;
  } catch (const std::bad_alloc&) {
    return DCAFFT_ERR_NOMEM;
  }
  return DCAFFT_ERR_CODEPAGE;
}

const char* const* dcafft_codepages(void) {
  const CodePageTable* table = CodePages();
  return table == nullptr ? nullptr : table->names.data();
}

const char* const* dcafft_codepage_aliases(const char* name) {
  const CodePageTable* table = CodePages();
  if (table == nullptr || name == nullptr) return nullptr;
  // The keys are the page names, compared byte by byte; an alias is not a key.
  const auto found = table->aliases.find(std::string_view(name));
  return found == table->aliases.end() ? nullptr : found->second.data();
}

}  // extern "C"

// Writes a benchmark document: make_document KIND SIZE FILE, SIZE in MiB,
// or in KiB with a K after it (4K: a small document)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/document_generator.h"

int main(int argc, char** argv) {
  dcafft::bench::DocumentKind kind;
  if (argc != 4 || !dcafft::bench::KindFromName(argv[1], &kind)) {
    std::fprintf(stderr, "usage: make_document realistic|characters|controls|hostile|blank_runs|short_lengths|tab_lists MIB|KIBK FILE\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  // Written a mebibyte at a time so that a 1 GiB document needs no 1 GiB buffer.
  const std::string size = argv[2];
  if (!size.empty() && size.back() == 'K') {
    const auto doc = dcafft::bench::MakeDocument(kind, static_cast<size_t>(std::atol(argv[2])) << 10);
    std::fwrite(doc.data(), 1, doc.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
  }
  const long mib = std::atol(argv[2]);
  const auto doc = dcafft::bench::MakeDocument(kind, size_t{1} << 20);
  for (long i = 0; i < mib; ++i) std::fwrite(doc.data(), 1, doc.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}

// The same through the C++ wrapper: converts FILE to FORMAT on standard output.
#include <dcafft/convert.hpp>
#include <iostream>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: consumer_cpp FILE [FORMAT]\n";
    return 2;
  }
  try {
    dcafft::Document doc = dcafft::Document::OpenPath(argv[1]);
    doc.Convert({.format = argc > 2 ? argv[2] : ""}, [](std::string_view piece) { std::cout << piece; });
  } catch (const dcafft::Error& e) {
    std::cerr << "consumer_cpp: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return std::cout.flush() ? 0 : 1;
}

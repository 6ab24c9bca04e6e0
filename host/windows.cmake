# dcafft.exe, the converter for Windows (included from the top level): the
# sources of host/ with the Windows module loader, the code page tables in
# place of ICU (there is no mingw-w64 ICU) and a console that passes bytes
# unchanged.  A source added to dcafft_host in host/CMakeLists.txt belongs
# here too.
add_executable(dcafft
  host/main.cpp
  host/module.cpp
  host/module_windows.cpp
  host/file_source.cpp
  host/code_page_builtin.cpp
  host/layout.cpp
  host/renderers.cpp
  host/convert.cpp
  host/binary_console.cpp)
target_include_directories(dcafft PRIVATE ${CMAKE_SOURCE_DIR})
# GCC 12 warns falsely about std::string copies at -O3 (-Wrestrict).
target_compile_options(dcafft PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror -Wno-restrict)
target_link_libraries(dcafft PRIVATE dcafft_codepages hostutil)
add_dependencies(dcafft dcafft_module)
install(TARGETS dcafft RUNTIME DESTINATION bin)

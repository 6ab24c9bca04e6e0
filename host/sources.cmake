# host/'s sources, for the Linux build (host/CMakeLists.txt), the Windows
# one (host/windows.cmake) and the web page (web/).  Code that runs on all
# goes in the portable lists; code for one system has a counterpart named
# *_windows.cpp (or *_posix.cpp) in the lists of each.
set(dir ${CMAKE_CURRENT_LIST_DIR})

# The system's side: file and process calls, output files, paper sizes.
# All the command needs of host/ besides the conversion library.
set(DCAFFT_SYSTEM_SOURCES
  ${dir}/paper.cpp
  ${dir}/output_file.cpp
  ${dir}/temp_file_registry.cpp
  ${dir}/file_names.cpp)
set(DCAFFT_SYSTEM_POSIX_SOURCES ${dir}/os_calls_posix.cpp)
set(DCAFFT_SYSTEM_WINDOWS_SOURCES ${dir}/os_calls_windows.cpp)

# What the conversion library is made of: the module loader, the file
# object, code pages, identify and info, the renderers.
set(DCAFFT_HOST_SOURCES
  ${dir}/module.cpp
  ${dir}/file_source.cpp
  ${dir}/code_page_common.cpp
  ${dir}/layout.cpp
  ${dir}/page_layout.cpp
  ${dir}/text_renderer.cpp
  ${dir}/html_renderer.cpp
  ${dir}/trace_renderer.cpp
  ${dir}/convert.cpp
  ${dir}/identify.cpp
  ${dir}/identify_json.cpp
  ${dir}/control_census.cpp
  ${dir}/info.cpp)
set(DCAFFT_HOST_POSIX_SOURCES
  ${dir}/module_posix.cpp
  ${dir}/code_page.cpp
  ${dir}/digest.cpp)
# PDF and PNG, drawn by cairo: Linux only (there is no mingw-w64 cairo).
set(DCAFFT_HOST_SHEET_SOURCES
  ${dir}/sheet_drawer.cpp
  ${dir}/pdf_renderer.cpp
  ${dir}/png_renderer.cpp)
set(DCAFFT_HOST_WINDOWS_SOURCES
  ${dir}/module_windows.cpp
  ${dir}/code_page_builtin.cpp
  ${dir}/digest_windows.cpp)

# The WebAssembly build (web/): the module linked in, code pages from the
# tables, POSIX's file calls (Emscripten's); no signals, no outputs of files.
set(DCAFFT_HOST_WEB_SOURCES
  ${DCAFFT_SYSTEM_SOURCES}
  ${dir}/module_static.cpp
  ${dir}/code_page_builtin.cpp
  ${dir}/os_calls_posix.cpp)

# GCC 12 warns falsely about std::string copies at -O3 (-Wrestrict).
set(DCAFFT_HOST_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
unset(dir)

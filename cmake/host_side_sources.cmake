# The host side's sources, folder by folder, for the Linux build (each
# folder's CMakeLists.txt), the Windows one (host_side_windows.cmake) and
# the web page (web/).  Code that runs on all goes in a folder's portable
# list; code for one system has a counterpart named *_windows.cpp (or
# *_posix.cpp) in the lists of each.
set(root ${CMAKE_CURRENT_LIST_DIR}/..)

# system/: file and process calls, output files, names, digests.
set(DCAFFT_SYSTEM_SOURCES
  ${root}/system/output_file.cpp
  ${root}/system/temp_file_registry.cpp
  ${root}/system/file_names.cpp
  ${root}/system/times.cpp)
set(DCAFFT_SYSTEM_POSIX_SOURCES ${root}/system/os_calls_posix.cpp ${root}/system/digest.cpp)
set(DCAFFT_SYSTEM_WINDOWS_SOURCES ${root}/system/os_calls_windows.cpp ${root}/system/digest_windows.cpp)
set(DCAFFT_SYSTEM_WEB_SOURCES ${root}/system/os_calls_posix.cpp)  # Emscripten's calls; no digest

# host/: the host engine: the module loaded, the file object it reads.
set(DCAFFT_HOST_SOURCES ${root}/host/module.cpp ${root}/host/file_source.cpp)
set(DCAFFT_HOST_POSIX_SOURCES ${root}/host/module_posix.cpp)
set(DCAFFT_HOST_WINDOWS_SOURCES ${root}/host/module_windows.cpp)
set(DCAFFT_HOST_WEB_SOURCES ${root}/host/module_static.cpp)  # the module linked in

# codepages/: EBCDIC code pages by name, through ICU or the fixed tables.
set(DCAFFT_CODE_PAGE_SOURCES ${root}/codepages/code_page_common.cpp ${root}/codepages/run_map.cpp)
set(DCAFFT_CODE_PAGE_POSIX_SOURCES ${root}/codepages/code_page.cpp)
set(DCAFFT_CODE_PAGE_WINDOWS_SOURCES ${root}/codepages/code_page_builtin.cpp)
set(DCAFFT_CODE_PAGE_WEB_SOURCES ${root}/codepages/code_page_builtin.cpp)

# analyze/: what a file is (identify) and what is in it (info).
set(DCAFFT_ANALYZE_SOURCES
  ${root}/analyze/identify.cpp
  ${root}/analyze/identify_json.cpp
  ${root}/analyze/control_census.cpp
  ${root}/analyze/info.cpp
  ${root}/analyze/well_formed.cpp
  ${root}/analyze/inventory.cpp)

# render/: the table of formats, the page layout and the renderers;
# render/sheets/, PDF and PNG drawn by cairo, Linux only (there is no
# mingw-w64 cairo); render/editable/, ODT and DOCX, Linux only too.
set(DCAFFT_RENDER_SOURCES
  ${root}/render/formats.cpp
  ${root}/render/layout.cpp
  ${root}/render/accents.cpp
  ${root}/render/page_layout.cpp
  ${root}/render/paragraphs.cpp
  ${root}/render/sheet_flow.cpp
  ${root}/render/declared_code_page.cpp
  ${root}/render/text_renderer.cpp
  ${root}/render/reflow_renderer.cpp
  ${root}/render/html_renderer.cpp
  ${root}/render/trace_renderer.cpp)
# The paper apart: the command parses its --paper and --margin with it.
set(DCAFFT_PAPER_SOURCES ${root}/render/paper.cpp)
# render/editable/, ODT and DOCX: the package written by libzip and
# libxml2, Linux only like the sheets.  The writers are the shared object
# libdcafft-editable.so (editable_plugin.h), which the library loads on the
# first ODT or DOCX conversion (editable_loader.cpp).
set(DCAFFT_EDITABLE_SOURCES
  ${root}/render/editable/package.cpp
  ${root}/render/editable/editable.cpp
  ${root}/render/editable/odt_renderer.cpp
  ${root}/render/editable/docx_renderer.cpp
  ${root}/render/editable/editable_plugin.cpp)
set(DCAFFT_EDITABLE_LOADER_SOURCES ${root}/render/editable/editable_loader.cpp)
# render/sheets/, PDF and PNG drawn by cairo: the drawers are the shared
# object libdcafft-sheets.so (sheets_plugin.h), which the library loads on
# the first conversion that draws (sheets_loader.cpp); PDF/A draws with
# them too (pdfa.cpp).
set(DCAFFT_SHEET_SOURCES
  ${root}/render/sheets/sheet_drawer.cpp
  ${root}/render/sheets/pdf_renderer.cpp
  ${root}/render/sheets/png_renderer.cpp
  ${root}/render/sheets/png_file.cpp
  ${root}/render/sheets/font_caches.cpp
  ${root}/render/sheets/sheets_plugin.cpp)
set(DCAFFT_SHEET_LOADER_SOURCES
  ${root}/render/sheets/sheets_loader.cpp
  ${root}/render/sheets/pdfa.cpp
  ${root}/render/sheets/pdfa_loader.cpp)
# What the sheets' plugin takes of the layout, compiled into it too: the
# flow onto sheets, and the line's height (Line::HeightPoints: the rest of
# page_layout.cpp is collected away by the linker).
set(DCAFFT_SHEETS_PLUGIN_SOURCES ${root}/render/sheet_flow.cpp ${root}/render/page_layout.cpp)
# The plugins loaded by dlopen from the private folder beside the library.
set(DCAFFT_PLUGIN_LOADER_SOURCES ${root}/render/plugin_loader.cpp)
# PDF/A's pass through qpdf, the shared object libdcafft-pdfa.so that the
# library loads on the first PDF/A conversion (render/sheets/pdfa_plugin.h),
# built as C++17 (pdfa_pass.cpp says why).
set(DCAFFT_PDFA_PASS_SOURCES ${root}/render/sheets/pdfa_pass.cpp)

# Every folder's portable and Windows sources, for a build that compiles
# the host side as one (Windows, the web page).
set(DCAFFT_HOST_SIDE_SOURCES ${DCAFFT_SYSTEM_SOURCES} ${DCAFFT_HOST_SOURCES} ${DCAFFT_CODE_PAGE_SOURCES}
    ${DCAFFT_ANALYZE_SOURCES} ${DCAFFT_RENDER_SOURCES} ${DCAFFT_PAPER_SOURCES})
set(DCAFFT_HOST_SIDE_WINDOWS_SOURCES ${DCAFFT_SYSTEM_WINDOWS_SOURCES} ${DCAFFT_HOST_WINDOWS_SOURCES}
    ${DCAFFT_CODE_PAGE_WINDOWS_SOURCES})
set(DCAFFT_HOST_SIDE_WEB_SOURCES ${DCAFFT_SYSTEM_WEB_SOURCES} ${DCAFFT_HOST_WEB_SOURCES}
    ${DCAFFT_CODE_PAGE_WEB_SOURCES})

# GCC 12 warns falsely about std::string copies at -O3 (-Wrestrict).
set(DCAFFT_HOST_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
unset(root)

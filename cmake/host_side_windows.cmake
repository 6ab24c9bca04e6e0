# The host side for Windows (included from the top level): the sources of
# host_side_sources.cmake with their Windows counterparts: the LoadLibrary
# module loader, the code page tables in place of ICU (there is no
# mingw-w64 ICU), BCrypt's SHA-256 in place of OpenSSL's, Windows' file
# calls.  One library above system/'s, as nothing here is built apart.

# nlohmann/json is headers only, and the build machine's serve: only its
# own folder is put on the include path, not the rest of /usr/include.
find_path(DCAFFT_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(json_include ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${json_include})
file(CREATE_LINK ${DCAFFT_JSON_INCLUDE}/nlohmann ${json_include}/nlohmann SYMBOLIC)

add_library(dcafft_system STATIC ${DCAFFT_SYSTEM_SOURCES} ${DCAFFT_SYSTEM_WINDOWS_SOURCES})
target_include_directories(dcafft_system PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(dcafft_system SYSTEM PUBLIC ${json_include})
# 64-bit file offsets in the C runtime's calls (lseek, fstat) on 32-bit too.
target_compile_definitions(dcafft_system PUBLIC _FILE_OFFSET_BITS=64)
target_compile_options(dcafft_system PRIVATE ${DCAFFT_HOST_WARNINGS})
target_compile_definitions(dcafft_system PUBLIC DCAFFT_HOST_DIGEST=1)
target_link_libraries(dcafft_system PUBLIC Threads::Threads shlwapi bcrypt)

add_library(dcafft_host_side STATIC ${DCAFFT_HOST_SOURCES} ${DCAFFT_HOST_WINDOWS_SOURCES}
  ${DCAFFT_CODE_PAGE_SOURCES} ${DCAFFT_CODE_PAGE_WINDOWS_SOURCES} ${DCAFFT_ANALYZE_SOURCES}
  ${DCAFFT_RENDER_SOURCES} ${DCAFFT_PAPER_SOURCES})
target_include_directories(dcafft_host_side PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(dcafft_host_side PRIVATE ${DCAFFT_HOST_WARNINGS})
target_link_libraries(dcafft_host_side PUBLIC dcafft_system dcafft_codepages hostutil Threads::Threads)

# The module as a Windows DLL: dcafft.dll beside hostutil.dll and hostcore.dll,
# exporting exactly the names of interface/exports.txt through a .def file
# made from it at build time.
set(DCAFFT_DEF ${CMAKE_BINARY_DIR}/dcafft.def)
add_custom_command(OUTPUT ${DCAFFT_DEF}
  COMMAND ${CMAKE_COMMAND} -DEXPORTS=${CMAKE_SOURCE_DIR}/interface/exports.txt
          -DLIBRARY=dcafft.dll -DOUTPUT=${DCAFFT_DEF} -P ${CMAKE_SOURCE_DIR}/cmake/write_def.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/interface/exports.txt ${CMAKE_SOURCE_DIR}/cmake/write_def.cmake
  COMMENT "Writing dcafft.def from interface/exports.txt"
  VERBATIM)
target_sources(dcafft_module PRIVATE ${DCAFFT_DEF})
target_link_options(dcafft_module PRIVATE -Wl,--no-undefined
  # 32-bit: the .def names the undecorated entry points (VwGetRtns, not
  # VwGetRtns@8), as hosts ask for them by GetProcAddress.
  $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},i686>:-Wl,--enable-stdcall-fixup>)
set_target_properties(dcafft_module hostutil hostcore PROPERTIES PREFIX "")
set_target_properties(dcafft_module PROPERTIES OUTPUT_NAME dcafft)
install(TARGETS dcafft_module hostutil hostcore RUNTIME DESTINATION bin LIBRARY DESTINATION bin)

# cpack: a zip with the programs and the DLLs side by side, the header and a
# short readme.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME dcafft)
set(CPACK_PACKAGE_FILE_NAME dcafft-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

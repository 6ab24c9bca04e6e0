# The module as a Windows DLL: dcafft.dll beside hostutil.dll and hostcore.dll,
# exporting exactly the names of interface/exports.txt (DCAFFT_EXPORTS, read
# at configure time by the top level) through a .def file made from them.
set(DCAFFT_DEF ${CMAKE_BINARY_DIR}/dcafft.def)
list(JOIN DCAFFT_EXPORTS "\n  " DCAFFT_DEF_EXPORTS)
file(CONFIGURE OUTPUT ${DCAFFT_DEF}
  CONTENT "LIBRARY dcafft.dll\nEXPORTS\n  ${DCAFFT_DEF_EXPORTS}\n" @ONLY)
target_sources(dcafft_module PRIVATE ${DCAFFT_DEF})
target_link_options(dcafft_module PRIVATE -Wl,--no-undefined
  # 32-bit: the .def names the undecorated entry points (VwGetRtns, not
  # VwGetRtns@8), as hosts ask for them by GetProcAddress.
  $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},i686>:-Wl,--enable-stdcall-fixup>)
set_target_properties(dcafft_module hostutil hostcore PROPERTIES PREFIX "")
set_target_properties(dcafft_module PROPERTIES OUTPUT_NAME dcafft LINK_DEPENDS ${DCAFFT_DEF})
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

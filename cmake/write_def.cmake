# Writes the module's .def file from the one list of exports, one name a line:
#   cmake -DEXPORTS=interface/exports.txt -DLIBRARY=dcafft.dll -DOUTPUT=dcafft.def -P write_def.cmake
file(STRINGS ${EXPORTS} names REGEX "[^ \t]")
set(text "LIBRARY ${LIBRARY}\nEXPORTS\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  string(APPEND text "  ${name}\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)

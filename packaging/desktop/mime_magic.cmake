# Sets DCAFFT_MIME_MAGIC and DCAFFT_MIME_MAGIC_TEXT to the <match> elements
# of the MIME type: the rules of dcafft.magic that need no offset read from
# the file, those of documents that open with a control and of those that
# open with text.  shared-mime-info
# has no indirect offsets, so each length of a tab-stop list is a row of
# its own, and a control the filter does not know cannot be stepped over.

# What may follow a control at OFFSET: another control (prefix 0x2B, a
# class in 0xC0 to 0xDF), a character (0x40 up: one of two bits set) or a
# single-byte control the filter acts on.
function(dcafft_mime_after offset indent out)
  set(s "${indent}<match type=\"big16\" offset=\"${offset}\" value=\"0x2bc0\" mask=\"0xffe0\"/>\n")
  string(APPEND s "${indent}<match type=\"byte\" offset=\"${offset}\" value=\"0x40\" mask=\"0x40\"/>\n")
  string(APPEND s "${indent}<match type=\"byte\" offset=\"${offset}\" value=\"0x80\" mask=\"0x80\"/>\n")
  foreach(byte 05 06 09 0c 0d 15 16 1a 36 38 39 3a)
    string(APPEND s "${indent}<match type=\"byte\" offset=\"${offset}\" value=\"0x${byte}\"/>\n")
  endforeach()
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

# CLASS LENGTH TYPE of each fixed-length control, as in dcafft.magic.
set(rows d1:06:01 d1:07:05 d1:02:15 d1:06:75 d1:02:8a d1:02:8e d2:03:09 d2:04:0d d2:06:11 d2:04:15
         d4:04:0a d4:02:0e d4:02:47 d4:02:72 d4:02:76 d9:02:88 d9:02:89)
# Tab stops: units and entries of 3 bytes, as many as a length byte holds
# (the filter keeps 40).
foreach(entries RANGE 0 84)
  math(EXPR length "3 + 3 * ${entries}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${length}" 2 -1 length)
  string(LENGTH "${length}" digits)
  if(digits EQUAL 1)
    set(length "0${length}")
  endif()
  list(APPEND rows d2:${length}:01)
endforeach()

set(DCAFFT_MIME_MAGIC "")
set(pad "      ")
foreach(row IN LISTS rows)
  string(REPLACE ":" ";" parts "${row}")
  list(GET parts 0 class)
  list(GET parts 1 length)
  list(GET parts 2 type)
  math(EXPR next "2 + 0x${length}")
  string(APPEND DCAFFT_MIME_MAGIC
         "${pad}<match type=\"string\" offset=\"0\" value=\"\\x2b\\x${class}\\x${length}\\x${type}\">\n")
  if(row STREQUAL "d2:04:0d")
    # justification: a switch byte of 0 or 1, then the check byte 0x64
    dcafft_mime_after(${next} "${pad}      " after)
    string(APPEND DCAFFT_MIME_MAGIC
           "${pad}  <match type=\"byte\" offset=\"4\" value=\"0x00\" mask=\"0xfe\">\n"
           "${pad}    <match type=\"byte\" offset=\"5\" value=\"0x64\">\n${after}"
           "${pad}    </match>\n${pad}  </match>\n")
  else()
    dcafft_mime_after(${next} "${pad}  " after)
    string(APPEND DCAFFT_MIME_MAGIC "${after}")
  endif()
  string(APPEND DCAFFT_MIME_MAGIC "${pad}</match>\n")
endforeach()

# Opening with text: each of the first three bytes 0x40 up, that is with
# bit 0x40 or bit 0x80 set, a branch each; then an attribute on and off.
set(pairs "")
foreach(pair "d1\\x02\\x8a:d1\\x02\\x8e" "d4\\x04\\x0a:d4\\x02\\x0e")
  string(REPLACE ":" ";" ends "${pair}")
  list(GET ends 0 on)
  list(GET ends 1 off)
  string(APPEND pairs "<match type=\"string\" offset=\"0:4092\" value=\"\\x2b\\x${on}\">\n"
                      "  <match type=\"string\" offset=\"0:4092\" value=\"\\x2b\\x${off}\"/>\n"
                      "</match>\n")
endforeach()
set(DCAFFT_MIME_MAGIC_TEXT "${pairs}")
foreach(offset 2 1 0)
  string(REPLACE "\n" ";" inner "${DCAFFT_MIME_MAGIC_TEXT}")
  list(FILTER inner EXCLUDE REGEX "^$")
  set(nested "")
  foreach(line IN LISTS inner)
    string(APPEND nested "  ${line}\n")
  endforeach()
  set(DCAFFT_MIME_MAGIC_TEXT "")
  foreach(bit 0x40 0x80)
    string(APPEND DCAFFT_MIME_MAGIC_TEXT
           "<match type=\"byte\" offset=\"${offset}\" value=\"${bit}\" mask=\"${bit}\">\n${nested}</match>\n")
  endforeach()
endforeach()
string(REPLACE "\n" ";" lines "${DCAFFT_MIME_MAGIC_TEXT}")
list(FILTER lines EXCLUDE REGEX "^$")
set(DCAFFT_MIME_MAGIC_TEXT "")
foreach(line IN LISTS lines)
  string(APPEND DCAFFT_MIME_MAGIC_TEXT "      ${line}\n")
endforeach()

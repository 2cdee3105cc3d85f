# The include check of one area (run by the build with cmake -P, see CMakeLists.txt).
#   AREA     the area checked ("type")
#   ALLOWED  the areas its files may include (itself and those below it)
#   AREAS    every area of the tree
#   FILES    a file listing the area's sources and headers, one a line
#   STAMP    the file written when the check passes
# An include names an area by its first folder ("type/ZemImage.h", <node/...>). Any include
# of an area of the tree that is not allowed fails, with the file and line of each.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${FILES} files)
set(faults "")
foreach(path ${files})
  if(NOT EXISTS ${path})
    continue()
  endif()
  file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    string(REGEX MATCH "#[ \t]*include[ \t]*[\"<]([^/\">]+)/" found "${line}")
    if(NOT found)
      continue()
    endif()
    set(included ${CMAKE_MATCH_1})
    list(FIND AREAS ${included} is_area)
    list(FIND ALLOWED ${included} is_allowed)
    if(is_area GREATER -1 AND is_allowed EQUAL -1)
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${path})
      string(STRIP "${line}" line)
      string(APPEND faults "  ${rel}: ${line}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" " " allowed_text "${ALLOWED}")
  message(FATAL_ERROR "The area ${AREA}/ may include only ${allowed_text}; these includes reach above it:\n"
                      "${faults}")
endif()
file(TOUCH ${STAMP})

# The include check of one area (run by the build with cmake -P, see CMakeLists.txt).
#   AREA      the area checked ("type")
#   ALLOWED   the areas its files may include (itself and those below it)
#   PREFIXES  prefix=area pairs: a path belongs to the area of the longest prefix it starts with
#   FILES     a file listing the area's sources and headers, one a line
#   STAMP     the file written when the check passes
# An include names a file of the tree by its path below the source folder ("type/ZemImage.h",
# <node/...>). Any include of a file of an area that is not allowed fails the build, with
# the file and line of each.
cmake_minimum_required(VERSION 3.25)

function(area_of path out)
  set(best "")
  set(best_length 0)
  foreach(pair ${PREFIXES})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 prefix)
    list(GET pair 1 area)
    string(LENGTH "${prefix}" length)
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best ${area})
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(STRINGS ${FILES} files)
set(faults "")
foreach(path ${files})
  if(NOT EXISTS ${path})
    continue()
  endif()
  file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    string(REGEX MATCH "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]" found "${line}")
    if(NOT found)
      continue()
    endif()
    area_of("${CMAKE_MATCH_1}" included)
    if(included STREQUAL "")
      continue()
    endif()
    list(FIND ALLOWED ${included} is_allowed)
    if(is_allowed EQUAL -1)
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${path})
      string(STRIP "${line}" line)
      string(APPEND faults "  ${rel}: ${line} (${included} area)\n")
    endif()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" " " allowed_text "${ALLOWED}")
  message(FATAL_ERROR "The ${AREA} area may include only ${allowed_text}; these includes reach above it:\n"
                      "${faults}")
endif()
file(TOUCH ${STAMP})

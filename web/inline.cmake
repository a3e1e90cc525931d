# Puts cardview.html together from its parts: the page's HTML, CSS and
# JavaScript, the zip library and the converter module (its WebAssembly
# inlined), each where the HTML has its marker.
#
#   cmake -DSOURCE=<web dir> -DCORE=<module .js> -DZIP=<fflate umd> -DOUT=<html> -P inline.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE}/cardview.html page)
foreach(part CSS ZIP CORE PAGE)
  if(part STREQUAL "CSS")
    file(READ ${SOURCE}/cardview.css text)
  elseif(part STREQUAL "PAGE")
    file(READ ${SOURCE}/cardview.js text)
  else()
    file(READ ${${part}} text)
  endif()
  # The zip library's licence goes with it.
  if(part STREQUAL "ZIP")
    get_filename_component(package ${ZIP} DIRECTORY)
    file(READ ${package}/../LICENSE licence)
    string(REPLACE "*/" "* /" licence "${licence}")
    set(text "/* fflate, the zip library of this page:\n${licence}*/\n${text}")
  endif()
  # Nothing inside a script may end it early.
  string(REPLACE "</script" "<\\/script" text "${text}")
  string(FIND "${page}" "/*@${part}@*/" at)
  if(at LESS 0)
    message(FATAL_ERROR "cardview.html has no marker for ${part}")
  endif()
  string(REPLACE "/*@${part}@*/" "${text}" page "${page}")
endforeach()
file(WRITE ${OUT} "${page}")
